"""Pillow plug-in for zorvik documents (*.zvk): a document opens as its preview picture.

``import pillow_zvk`` registers the format ``ZVK`` with Pillow; then
``PIL.Image.open`` opens a zorvik document, by its path or from a binary file
object, whatever its name. Opening reads the document's header and XML
description only and reports mode ``RGB`` and the size the description
states, so Pillow's decompression-bomb guard (``Image.MAX_IMAGE_PIXELS``)
judges that size before anything else is read; ``load()`` then decodes the
preview's record. A document without a usable preview raises ``OSError``
with the reason, at open when the description already shows it, else at
load. Decoding releases the GIL, so threads decode at once.
"""

from PIL import Image, ImageFile

from . import _zvk

__all__ = ["ZvkImageFile"]

FORMAT = "ZVK"
MAGIC = b"zorvixa"


def _accept(prefix):
    return prefix[: len(MAGIC)] == MAGIC


class ZvkImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "zorvik document preview"

    def _open(self):
        self._start = self.fp.tell()
        self._size = _zvk.read_stated_size(self.fp, self._start)
        self.mode = "RGB"
        # One tile, the whole preview, which load() decodes at once.
        self.tile = [("zvk", (0, 0) + self.size, self._start, None)]

    def load(self):
        if self.tile:
            preview = _zvk.read_preview(self.fp, self._start)
            if (preview.width, preview.height) != self.size:
                msg = "The zorvik document changed after it was opened"
                raise OSError(msg)
            # The preview's pixels are in Pillow's own RGB layout: the image
            # is made over their block, read-only as Pillow's memory-mapped
            # files are, so that an edit works on a copy.
            self.im = Image.core.map_buffer(preview, self.size, "raw", 0, ("RGB", 0, 1))
            self.readonly = 1
            self.tile = []
            if self._exclusive_fp and self._close_exclusive_fp_after_loading:
                self.fp.close()
            self.fp = None
        return Image.Image.load(self)


Image.register_open(FORMAT, ZvkImageFile, _accept)
Image.register_extension(FORMAT, ".zvk")
Image.register_mime(FORMAT, "application/x-zorvik")
