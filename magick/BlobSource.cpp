#include "magick/BlobSource.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace qoru {

CBlobSource::CBlobSource(Image* image) : image_(image), seekable_(IsBlobSeekable(image) != MagickFalse) {
  if (seekable_) {
    const MagickOffsetType at = TellBlob(image);
    if (at > 0) start_ = static_cast<std::uint64_t>(at);
  }
}

// ReadBlob's count as a source's answer: nothing read is the end unless the
// blob failed (ImageMagick records a failed read on the blob).
std::int64_t CBlobSource::Answer(ssize_t got) const {
  if (got > 0) return got;
  return got < 0 || GetBlobError(image_) != MagickFalse ? -1 : 0;
}

std::int64_t CBlobSource::Read(std::uint64_t offset, unsigned char* destination, std::size_t count) {
  const std::size_t asked = std::min<std::size_t>(count, SSIZE_MAX);
  if (seekable_) {
    // A position past what the blob's offsets hold is past any blob's end.
    if (offset > static_cast<std::uint64_t>(INT64_MAX) - start_) return 0;
    const auto at = static_cast<MagickOffsetType>(start_ + offset);
    if (TellBlob(image_) != at && SeekBlob(image_, at, SEEK_SET) != at) return -1;
  }
  return Answer(ReadBlob(image_, asked, destination));
}

}  // namespace qoru
