#include "gdkpixbuf/ArrivingDocument.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "image/Image32.h"

namespace qoru {
namespace {

void SetNotADocument(GError** error) {
  g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "Not a zorvik document");
}

// Copies the preview into the pixbuf: blue, green and red of each 32-bit
// pixel become its R, G, B bytes; the top byte is not a colour and is dropped.
void CopyPreview(const CImage32& image, GdkPixbuf* pixbuf) {
  guchar* rows = gdk_pixbuf_get_pixels(pixbuf);
  const std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  for (int y = 0; y < image.height; ++y) {
    guchar* out = rows + static_cast<std::size_t>(y) * stride;
    const std::uint32_t* in = image.PixelAddress(0, y);
    for (int x = 0; x < image.width; ++x, out += 3) {
      out[0] = static_cast<guchar>(in[x] >> 16);
      out[1] = static_cast<guchar>(in[x] >> 8);
      out[2] = static_cast<guchar>(in[x]);
    }
  }
}

// The lookup's answer as the loader gives it: the preview as a new pixbuf,
// or null with the error that tells why there is none.
GdkPixbuf* ToPixbuf(ifzvk::PreviewProblem problem, const CImage32& image, GError** error) {
  switch (problem) {
    case ifzvk::PreviewProblem::None:
      break;
    case ifzvk::PreviewProblem::NotADocument:
      SetNotADocument(error);
      return nullptr;
    case ifzvk::PreviewProblem::OutOfMemory:
      SetOutOfMemory(error);
      return nullptr;
    case ifzvk::PreviewProblem::ReadFailed:
      g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "The zorvik document could not be read");
      return nullptr;
    default:
      g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                  "The zorvik document has no usable preview (%s)", ifzvk::DescribePreviewProblem(problem));
      return nullptr;
  }
  // gdk_pixbuf_new refuses sizes whose bytes overflow and answers null when
  // memory runs out, instead of aborting as g_malloc would.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, image.width, image.height);
  if (pixbuf == nullptr) {
    SetOutOfMemory(error);
    return nullptr;
  }
  CopyPreview(image, pixbuf);
  return pixbuf;
}

}  // namespace

void SetOutOfMemory(GError** error) {
  g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                      "Not enough memory to load the zorvik document");
}

bool CArrivingDocument::Append(const unsigned char* bytes, std::size_t count, GError** error) noexcept {
  scan_.Append(bytes, count);
  // Any other problem is told when the host stops, as the document's end
  // would tell it.
  if (scan_.Finished() && scan_.Problem() == ifzvk::PreviewProblem::NotADocument) {
    SetNotADocument(error);
    return false;
  }
  return true;
}

GdkPixbuf* CArrivingDocument::End(GError** error) noexcept {
  if (!scan_.Finished()) scan_.End();
  CImage32 image;
  const ifzvk::PreviewProblem problem = scan_.Problem();
  if (problem == ifzvk::PreviewProblem::None) scan_.TakePreview(image);
  return ToPixbuf(problem, image, error);
}

GdkPixbuf* ReadDocumentPixbuf(CDocumentSource& source, GError** error) noexcept {
  CImage32 image;
  const ifzvk::PreviewProblem problem = ifzvk::ReadDocumentPreview(source, image);
  return ToPixbuf(problem, image, error);
}

}  // namespace qoru
