// A document in the stdio stream gdk-pixbuf hands to a loader's load(),
// from the stream's position on.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

#include "document/Source.h"

namespace qoru {

// A stream that tells its position (a file, a stream in memory) is read at
// offsets, so the lookup seeks over the records it does not need; any other
// (a pipe) is read forward only. The stream is left wherever the last read
// left it: gdk-pixbuf closes it after load().
class CStdioSource final : public CDocumentSource {
 public:
  explicit CStdioSource(FILE* file) : file_(file), start_(ftello(file)) {}
  bool CanSeek() const override { return start_ >= 0; }
  std::int64_t Read(std::uint64_t offset, unsigned char* destination, std::size_t count) override;

 private:
  FILE* file_;
  const off_t start_;      // where the document starts; negative when the stream has no position
  static constexpr std::uint64_t kUnknown = UINT64_MAX;
  std::uint64_t next_ = 0;  // the offset the stream stands at, or kUnknown
};

}  // namespace qoru
