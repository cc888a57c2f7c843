// What one request adds to its process's peak memory (Linux, from
// /proc/self/status and getrusage), as zvk-bench-memory and its host
// programs report it: one line "result width height seconds rssKiB sizeKiB".
#pragma once

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace ifzvk::bench {

// One line of /proc/self/status, in KiB; 0 when missing.
inline long StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(key);
  while (std::getline(status, line))
    if (line.compare(0, length, key) == 0 && line.size() > length && line[length] == ':')
      return std::atol(line.c_str() + length + 1);
  return 0;
}

// The process's resident and mapped memory just before the request.
struct MemoryBefore {
  long rssKiB = StatusKiB("VmRSS");
  long sizeKiB = StatusKiB("VmSize");
};

// Prints the request's answer (0 for a picture) and what it added to the peaks.
inline void PrintRequest(const MemoryBefore& before, int result, long width, long height, double seconds) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const long sizePeak = StatusKiB("VmPeak");
  // Reading the figures costs a page now and then: nothing added reads as 0.
  const long rssAdded = usage.ru_maxrss > before.rssKiB ? usage.ru_maxrss - before.rssKiB : 0;
  const long sizeAdded = sizePeak > before.sizeKiB ? sizePeak - before.sizeKiB : 0;
  std::printf("%d %ld %ld %.6f %ld %ld\n", result, width, height, seconds, rssAdded, sizeAdded);
}

}  // namespace ifzvk::bench
