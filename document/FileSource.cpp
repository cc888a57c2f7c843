/*
 * Reads the document's bytes at start plus offset with one positional system call, returning the
 * count read, 0 at the file's end, or -1 on failure.
 */
#include "document/FileSource.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <unistd.h>
#endif

namespace qoru {

std::int64_t CFileSource::Read(std::uint64_t offset, unsigned char* destination, std::size_t count) {
  // A position past what the system's offsets hold is past any file's end.
  if (offset > INT64_MAX - start_) return 0;
  const std::uint64_t at = start_ + offset;
#ifdef _WIN32
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(at);
  place.OffsetHigh = static_cast<DWORD>(at >> 32);
  DWORD got = 0;
  // One call asks for at most 1 GiB, so a larger count comes back short.
  const DWORD asked = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
  if (ReadFile(static_cast<HANDLE>(file_), destination, asked, &got, &place)) return got;
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
#else
  const std::size_t asked = count > SSIZE_MAX ? SSIZE_MAX : count;
  for (;;) {
    const ssize_t got = ::pread(file_, destination, asked, static_cast<off_t>(at));
    if (got >= 0) return got;
    // A read cut off by a signal is retried; any other error fails.
    if (errno != EINTR) return -1;
  }
#endif
}

}  // namespace qoru
