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
// The document is read where it lies, through the blob ImageMagick opened,
// in one pass (standard input can be read only once): ping (identify) reads
// the description alone and answers the size it states; a read asks
// ImageMagick's own limits (SetImageExtent: -limit, policy.xml) about that
// size before any record is read, then decodes the preview. Each read has its
// own state, so ImageMagick may run reads on several threads at once.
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
// sentence, as a corrupt image unless memory ran out.
void ThrowProblem(PreviewProblem problem, const ImageInfo& info, ExceptionInfo* exception) {
  const ExceptionType type = problem == PreviewProblem::OutOfMemory ? ResourceLimitError : CorruptImageError;
  const char* reason = ifzvk::DescribePreviewProblem(problem);
  if (problem == PreviewProblem::NotADocument) {
    (void)ThrowMagickException(exception, GetMagickModule(), type, reason, "`%s'", info.filename);
  } else {
    char sentence[256];
    std::snprintf(sentence, sizeof sentence, "The zorvik document has no usable preview (%s)", reason);
    (void)ThrowMagickException(exception, GetMagickModule(), type, sentence, "`%s'", info.filename);
  }
}

// The lookup asks ImageMagick's limits about the stated size before it reads
// any record: SetImageExtent (width, height, area, memory and disk from
// -limit and policy.xml) refuses it, or takes the picture's size and pixels.
struct LimitCheck {
  Image* image;
  bool refused = false;  // the reason is on the image
};

// A side of 0 is a strip one pixel wide (document/Limits.h), as the preview is.
std::size_t SideOf(int stated) { return stated > 0 ? static_cast<std::size_t>(stated) : 1; }

bool AcceptSize(void* host, ifzvk::StatedSize stated) {
  auto& check = *static_cast<LimitCheck*>(host);
  check.refused = SetImageExtent(check.image, SideOf(stated.width), SideOf(stated.height)) == MagickFalse;
  return !check.refused;
}

// Reads the document from the open blob into image in one pass: true, or
// false with the reason in exception. Ping reads the description alone.
bool ReadPreview(const ImageInfo& info, Image* image, ExceptionInfo* exception) {
  CBlobSource source(image);
  CImage32 preview;
  ifzvk::StatedSize stated;
  ifzvk::PreviewRequest request;
  LimitCheck check{image};
  const bool ping = info.ping != MagickFalse;
  if (ping) {
    request.statedSizeOnly = true;
  } else {
    request.acceptSize = AcceptSize;
    request.host = &check;
  }
  image->depth = 8;
  const PreviewProblem problem = ifzvk::ReadDocumentPreview(source, preview, request, &stated);
  if (check.refused) {
    InheritException(exception, &image->exception);
    return false;
  }
  if (problem != PreviewProblem::None) {
    ThrowProblem(problem, info, exception);
    return false;
  }
  if (ping) {
    image->columns = SideOf(stated.width);
    image->rows = SideOf(stated.height);
    return true;
  }
  // The preview has the size the limits took. Each pixel is blue, green, red
  // and an unused byte, in this order in memory.
  if (ImportImagePixels(image, 0, 0, static_cast<std::size_t>(preview.width), static_cast<std::size_t>(preview.height),
                        "BGRP", CharPixel, preview.pixels) == MagickFalse) {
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
