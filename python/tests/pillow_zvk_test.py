"""The Pillow plug-in through Debian's python3, with the build's package on
PYTHONPATH. ZVK_SAMPLE names examples/sample.zvk, ZVK_THUMB and ZVK_MAKE the
build's zvk-thumb and zvk-make: the pictures Pillow gets must be those the
plug-in module renders."""

import io
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

from PIL import Image, UnidentifiedImageError

import pillow_zvk  # noqa: F401  (registers ZVK)

SAMPLE = os.environ["ZVK_SAMPLE"]
THUMB = os.environ["ZVK_THUMB"]
MAKE = os.environ["ZVK_MAKE"]


def document(xml, bin_section=b""):
    return b"zorvixa" + bytes(5) + struct.pack("<ii", len(xml), len(bin_section)) + xml + bin_section


def stored_record(name, data):
    header = struct.pack("<4siIII", b"PAC ", 132 + len(data), 0, len(data), len(data))
    return header + bytes(48) + name.ljust(64, b"\0") + data


def thumb_xml(width, height, name=b"thumb"):
    return b'<Zorvik version="1"><Thumb width="%d" height="%d" bin="%s"/></Zorvik>' % (width, height, name)


def with_xml(doc, xml):
    (xml_size,) = struct.unpack("<i", doc[12:16])
    return doc[:12] + struct.pack("<i", len(xml)) + doc[16:20] + xml + doc[20 + xml_size :]


class Reader:
    """A file object with nothing but read, seek and tell, which can fail."""

    def __init__(self, data):
        self.data = io.BytesIO(data)
        self.failure = None

    def read(self, count=-1):
        if self.failure:
            raise self.failure
        return self.data.read(count)

    def seek(self, offset, whence=0):
        return self.data.seek(offset, whence)

    def tell(self):
        return self.data.tell()


class PillowPlugin(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="pillow-zvk-")
        with open(SAMPLE, "rb") as file:
            cls.sample = file.read()
        cls.scene = os.path.join(cls.folder, "scene.zvk")
        subprocess.run([MAKE, "--scene", "97", cls.scene], check=True, stdout=subprocess.DEVNULL)
        cls.expected = {}
        for name in (SAMPLE, cls.scene):
            png = os.path.join(cls.folder, os.path.basename(name) + ".png")
            subprocess.run([THUMB, "--quiet", name, png], check=True)
            with Image.open(png) as rendered:
                cls.expected[name] = rendered.convert("RGB")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def assertPreview(self, image, expected):
        self.assertEqual((image.format, image.mode, image.size), ("ZVK", "RGB", expected.size))
        image.load()
        self.assertEqual(image.tobytes(), expected.tobytes())

    def test_sample_from_every_kind_of_file(self):
        other_name = os.path.join(self.folder, "holiday.png")
        shutil.copyfile(SAMPLE, other_name)
        openers = {
            "path": lambda: SAMPLE,
            "buffered file": lambda: open(SAMPLE, "rb"),
            "unbuffered file": lambda: open(SAMPLE, "rb", buffering=0),
            "bytes in memory": lambda: io.BytesIO(self.sample),
            "buffered bytes in memory": lambda: io.BufferedReader(io.BytesIO(self.sample)),
            "read, seek and tell only": lambda: Reader(self.sample),
            "under another name": lambda: other_name,
        }
        for kind, source in openers.items():
            with self.subTest(kind), Image.open(source()) as image:
                self.assertPreview(image, self.expected[SAMPLE])
        self.assertEqual(Image.registered_extensions()[".zvk"], "ZVK")
        self.assertEqual(Image.MIME["ZVK"], "application/x-zorvik")

    def test_thumbnail(self):
        with Image.open(SAMPLE) as image:
            image.thumbnail((64, 64))
            expected = self.expected[SAMPLE].copy()
            expected.thumbnail((64, 64))
            self.assertEqual((image.size, image.tobytes()), ((64, 64), expected.tobytes()))

    def test_no_usable_preview(self):
        broken = stored_record(b"thumb", bytes(10))
        cases = [
            # name, bytes, error, raised at, words of the message
            ("text", b"a text file, no picture\n", UnidentifiedImageError, "open", "cannot identify"),
            ("the magic alone", b"zorvixa", UnidentifiedImageError, "open", "cannot identify"),
            ("cut in the XML", self.sample[:100], OSError, "open", "section sizes do not fit"),
            ("cut in the record", self.sample[:-1000], OSError, "open", "section sizes do not fit"),
            ("XML not well-formed", with_xml(self.sample, b"<Zorvik><Thumb"), OSError, "open", "not well-formed"),
            ("no Thumb", with_xml(self.sample, b'<Zorvik version="1"/>'), OSError, "open", "names no preview"),
            ("past 32 bits", with_xml(self.sample, thumb_xml(60000, 60000)), OSError, "open", "size is not valid"),
            ("record missing", with_xml(self.sample, thumb_xml(256, 256, b"other")), OSError, "load", "record is missing"),
            ("record short", document(thumb_xml(4, 4), broken), OSError, "load", "record is damaged"),
        ]
        for name, data, error, step, words in cases:
            with self.subTest(name):
                if step == "open":
                    with self.assertRaisesRegex(error, words):
                        Image.open(io.BytesIO(data))
                    continue
                with Image.open(io.BytesIO(data)) as image:
                    with self.assertRaisesRegex(error, "The zorvik document has no usable preview .*" + words):
                        image.load()

    def test_file_object_failure_is_raised(self):
        reader = Reader(self.sample)
        with Image.open(reader) as image:
            reader.failure = ValueError("the disk went away")
            with self.assertRaisesRegex(ValueError, "the disk went away"):
                image.load()

    def test_stated_size_is_judged_before_any_record_is_read(self):
        # 900 million pixels, 3.6 GB, and no record at all.
        huge = io.BytesIO(document(thumb_xml(30000, 30000)))
        with self.assertRaises(Image.DecompressionBombError):
            Image.open(huge)
        limit, Image.MAX_IMAGE_PIXELS = Image.MAX_IMAGE_PIXELS, None
        try:
            before, started = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, time.monotonic()
            with Image.open(huge) as image:
                self.assertEqual(image.size, (30000, 30000))
                with self.assertRaisesRegex(OSError, "record is missing"):
                    image.load()
            grown_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
            self.assertLess(time.monotonic() - started, 2.0)
            self.assertLess(grown_kib, 64 * 1024)
        finally:
            Image.MAX_IMAGE_PIXELS = limit

    def test_eight_threads(self):
        def decode(round_):
            name = (SAMPLE, self.scene)[round_ % 2]
            source = io.BytesIO(self.sample) if round_ % 4 == 0 else name
            with Image.open(source) as image:
                image.load()
                return image.tobytes() == self.expected[name].tobytes()

        with ThreadPoolExecutor(8) as pool:
            self.assertTrue(all(pool.map(decode, range(96))))

    def test_decoding_lets_other_threads_run(self):
        # With a long switch interval this thread keeps the GIL through any
        # call that does not give it up: the counter then stands still. A
        # decode that gives it up lets the counter run, once the counter's
        # thread wakes before the decode ends: some decodes in a row.
        count, stop = [0], threading.Event()

        def counter():
            while not stop.is_set():
                count[0] += 1

        interval = sys.getswitchinterval()
        sys.setswitchinterval(0.5)
        thread = threading.Thread(target=counter)
        try:
            thread.start()
            before, deadline = count[0], time.monotonic() + 0.25
            while count[0] == before and time.monotonic() < deadline:
                pillow_zvk._zvk.read_preview(io.BytesIO(self.sample), 0)
            during = count[0] - before
        finally:
            stop.set()
            thread.join()
            sys.setswitchinterval(interval)
        self.assertGreater(during, 0)


if __name__ == "__main__":
    unittest.main()
