#include "magick/BlobSource.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace qoru {

// ReadBlob's count as a source's answer: nothing read is the end unless the
// blob failed (ImageMagick records a failed read on the blob).
std::int64_t CBlobSource::Answer(ssize_t got) const {
  if (got > 0) return got;
  return got < 0 || GetBlobError(image_) != MagickFalse ? -1 : 0;
}

CBlobSource::CBlobSource(Image* image) : image_(image), seekable_(IsBlobSeekable(image) != MagickFalse) {
  if (seekable_) {
    const MagickOffsetType at = TellBlob(image);
    if (at > 0) start_ = static_cast<std::uint64_t>(at);
  }
}

std::int64_t CBlobSource::Read(std::uint64_t offset, unsigned char* destination, std::size_t count) {
  const std::size_t asked = std::min<std::size_t>(count, SSIZE_MAX);
  if (seekable_) {
    // A position past what the blob's offsets hold is past any blob's end.
    if (offset > static_cast<std::uint64_t>(INT64_MAX) - start_) return 0;
    const auto at = static_cast<MagickOffsetType>(start_ + offset);
    if (TellBlob(image_) != at && SeekBlob(image_, at, SEEK_SET) != at) return -1;
    return Answer(ReadBlob(image_, asked, destination));
  }
  if (offset < kept_.size()) {
    const std::size_t take = std::min<std::uint64_t>(asked, kept_.size() - offset);
    std::memcpy(destination, kept_.data() + offset, take);
    return static_cast<std::int64_t>(take);
  }
  // Anything but the next byte of a forward-only blob is out of its reach.
  if (offset != read_) return -1;
  const std::int64_t got = Answer(ReadBlob(image_, asked, destination));
  if (got <= 0) return got;
  read_ += static_cast<std::uint64_t>(got);
  if (keeping_) kept_.insert(kept_.end(), destination, destination + got);  // bad_alloc: the lookup's OutOfMemory
  return got;
}

}  // namespace qoru
