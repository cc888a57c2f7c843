// The blob calls through which an ImageMagick 6 coder reads its input.
// libMagickCore exports them to every coder, but Debian's development package
// leaves out the header that declares them (magick/blob-private.h), so they
// are declared here as ImageMagick 6.9 defines them.
#pragma once

#include <magick/MagickCore.h>

#include <sys/types.h>

extern "C" {

// ImageMagick's open modes, in its order; the coder only reads, in binary.
typedef enum {
  UndefinedBlobMode,
  ReadBlobMode,
  ReadBinaryBlobMode,
  WriteBlobMode,
  WriteBinaryBlobMode,
  AppendBlobMode,
  AppendBinaryBlobMode
} BlobMode;

MagickExport MagickBooleanType OpenBlob(const ImageInfo*, Image*, const BlobMode, ExceptionInfo*);
MagickExport MagickBooleanType CloseBlob(Image*);
MagickExport ssize_t ReadBlob(Image*, const size_t, unsigned char*);
MagickExport MagickOffsetType SeekBlob(Image*, const MagickOffsetType, const int);
MagickExport MagickOffsetType TellBlob(const Image*);

}  // extern "C"
