// The ImageMagick 6 coder "ZVK": convert, identify, mogrify, montage, Imagick
// and libvips's ImageMagick loader read a zorvik document as its stored
// preview picture (8-bit sRGB, no alpha). Only RegisterZVKImage and
// UnregisterZVKImage leave the module.
//
// ImageMagick finds the format by the file's name (*.zvk), by a format
// prefix (zvk:file, zvk:-), or by content through the magic.xml entry that
// the build and the install put beside the coder; libvips asks every coder's
// magic test (IsZvk) instead. A file without the magic never reaches ReadZvk
// that way, so other files are left to the other coders.
//
// The document is read where it lies, through the blob ImageMagick opened:
// first the description alone, so that ping (identify) answers the size it
// states and ImageMagick's own limits (SetImageExtent: -limit, policy.xml)
// refuse a size before anything is decoded; then the preview. Each read has
// its own state, so ImageMagick may run reads on several threads at once.
#include <cstdint>
#include <cstdio>

#include "document/Container.h"
#include "document/Preview.h"
#include "document/Source.h"
#include "image/Image32.h"
#include "magick/BlobCalls.h"
#include "magick/BlobSource.h"

namespace qoru {
namespace {

using ifzvk::PreviewProblem;

constexpr const char* kFormat = "ZVK";

MagickBooleanType IsZvk(const unsigned char* magick, const size_t length) {
  return length >= sizeof ifzvk::kDocumentMagic && ifzvk::HasDocumentMagic(magick) ? MagickTrue : MagickFalse;
}

// Why the document gives no picture, in ImageMagick's terms: the reason's
// sentence, as a corrupt image unless memory ran out or the document changed
// between the two reads to a larger preview than the limits were asked about.
void ThrowProblem(PreviewProblem problem, const ImageInfo& info, ExceptionInfo* exception) {
  ExceptionType type = CorruptImageError;
  if (problem == PreviewProblem::OutOfMemory || problem == PreviewProblem::OverHostLimit) type = ResourceLimitError;
  const char* reason = ifzvk::DescribePreviewProblem(problem);
  if (problem == PreviewProblem::NotADocument) {
    (void)ThrowMagickException(exception, GetMagickModule(), type, reason, "`%s'", info.filename);
  } else {
    char sentence[256];
    std::snprintf(sentence, sizeof sentence, "The zorvik document has no usable preview (%s)", reason);
    (void)ThrowMagickException(exception, GetMagickModule(), type, sentence, "`%s'", info.filename);
  }
}

// ImageMagick's limits on a picture of columns x rows, and its pixels: false,
// with the reason in exception, when they refuse it.
bool SetExtent(Image* image, std::size_t columns, std::size_t rows, ExceptionInfo* exception) {
  if (SetImageExtent(image, columns, rows) != MagickFalse) return true;
  InheritException(exception, &image->exception);
  return false;
}

// Reads the document from the open blob into image: true, or false with the
// reason in exception.
bool ReadPreview(const ImageInfo& info, Image* image, ExceptionInfo* exception) {
  CBlobSource source(image);
  CImage32 preview;
  ifzvk::StatedSize stated;
  ifzvk::PreviewRequest request;
  request.statedSizeOnly = true;
  PreviewProblem problem = ifzvk::ReadDocumentPreview(source, preview, request, &stated);
  if (problem != PreviewProblem::None) {
    ThrowProblem(problem, info, exception);
    return false;
  }
  // A side of 0 is a strip one pixel wide (document/Limits.h), as the preview
  // itself will be.
  const std::size_t columns = stated.width > 0 ? static_cast<std::size_t>(stated.width) : 1;
  const std::size_t rows = stated.height > 0 ? static_cast<std::size_t>(stated.height) : 1;
  image->columns = columns;
  image->rows = rows;
  image->depth = 8;
  if (info.ping != MagickFalse) return true;
  if (!SetExtent(image, columns, rows, exception)) return false;

  // The limits were asked about this size: a document that states more on
  // the second read (it changed meanwhile) is refused before its record.
  source.Rewind();
  request.statedSizeOnly = false;
  request.maxPreviewBytes = std::uint64_t{4} * columns * rows;
  problem = ifzvk::ReadDocumentPreview(source, preview, request);
  if (problem != PreviewProblem::None) {
    ThrowProblem(problem, info, exception);
    return false;
  }
  const auto width = static_cast<std::size_t>(preview.width);
  const auto height = static_cast<std::size_t>(preview.height);
  if ((width != columns || height != rows) && !SetExtent(image, width, height, exception)) return false;
  // Each pixel is blue, green, red and an unused byte, in this order in memory.
  if (ImportImagePixels(image, 0, 0, width, height, "BGRP", CharPixel, preview.pixels) == MagickFalse) {
    InheritException(exception, &image->exception);
    return false;
  }
  return true;
}

Image* ReadZvk(const ImageInfo* info, ExceptionInfo* exception) {
  Image* image = AcquireImage(info);
  if (OpenBlob(info, image, ReadBinaryBlobMode, exception) == MagickFalse) return DestroyImageList(image);
  const bool read = ReadPreview(*info, image, exception);
  (void)CloseBlob(image);
  return read ? GetFirstImageInList(image) : DestroyImageList(image);
}

}  // namespace
}  // namespace qoru

extern "C" {

ModuleExport size_t RegisterZVKImage(void) {
  MagickInfo* entry = SetMagickInfo(qoru::kFormat);
  entry->decoder = qoru::ReadZvk;
  entry->magick = qoru::IsZvk;
  entry->description = ConstantString("zorvik document preview");
  entry->mime_type = ConstantString("application/x-zorvik");
  entry->magick_module = ConstantString(qoru::kFormat);
  entry->adjoin = MagickFalse;
  // A pipe is read as it comes: ImageMagick need not copy it to a file first.
  entry->seekable_stream = MagickFalse;
  (void)RegisterMagickInfo(entry);
  return MagickImageCoderSignature;
}

ModuleExport void UnregisterZVKImage(void) { (void)UnregisterMagickInfo(qoru::kFormat); }

}  // extern "C"
