#include "gdkpixbuf/StdioSource.h"

#include <limits>

namespace qoru {

std::int64_t CStdioSource::Read(std::uint64_t offset, unsigned char* destination, std::size_t count) {
  if (offset != next_) {
    constexpr std::uint64_t kLastPosition = std::numeric_limits<off_t>::max();
    if (!CanSeek() || offset > kLastPosition - static_cast<std::uint64_t>(start_)) return -1;
    if (fseeko(file_, start_ + static_cast<off_t>(offset), SEEK_SET) != 0) {
      // A stream in memory refuses a position past its end, where a file
      // would answer the end at the next read: the document ends there.
      if (fseeko(file_, 0, SEEK_END) != 0 || ftello(file_) > start_ + static_cast<off_t>(offset)) return -1;
      next_ = kUnknown;
      return 0;
    }
    next_ = offset;
  }
  // fread answers fewer bytes than asked at the stream's end and on an
  // error; only the error fails the read, once no byte came.
  const std::size_t got = std::fread(destination, 1, count, file_);
  if (got == 0 && std::ferror(file_)) return -1;
  next_ += got;
  return static_cast<std::int64_t>(got);
}

}  // namespace qoru
