// A document in an open file, read at offsets (pread on POSIX, ReadFile with
// an offset on Windows): the file's own position is not used, so a document
// that starts inside a file needs no seek first. (On Windows a read with an
// offset leaves the position after the bytes read.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "document/Source.h"

namespace qoru {

class CFileSource final : public CDocumentSource {
 public:
  // The document starts `start` bytes into the file. file is a POSIX file
  // descriptor or a Windows HANDLE opened for reading (overlapped or not);
  // the caller keeps it open while the source is used, and closes it.
#ifdef _WIN32
  CFileSource(void* file, std::uint64_t start) : file_(file), start_(start) {}
#else
  CFileSource(int file, std::uint64_t start) : file_(file), start_(start) {}
#endif
  bool CanSeek() const override { return true; }
  std::int64_t Read(std::uint64_t offset, unsigned char* destination, std::size_t count) override;

 private:
#ifdef _WIN32
  void* file_;
#else
  int file_;
#endif
  std::uint64_t start_;
};

}  // namespace qoru
