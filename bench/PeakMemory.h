// What one request adds to its process's peak memory (Linux, from
// /proc/self/status and getrusage), as zvk-bench-memory and its host
// programs report it: one line "result width height seconds rssKiB sizeKiB
// picture", picture a hash of the pixels. And what a whole program costs, run
// in a fresh process of its own.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchCases.h"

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
inline void PrintRequest(const MemoryBefore& before, int result, long width, long height, double seconds,
                         std::uint64_t picture = 0) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const long sizePeak = StatusKiB("VmPeak");
  // Reading the figures costs a page now and then: nothing added reads as 0.
  const long rssAdded = usage.ru_maxrss > before.rssKiB ? usage.ru_maxrss - before.rssKiB : 0;
  const long sizeAdded = sizePeak > before.sizeKiB ? sizePeak - before.sizeKiB : 0;
  std::printf("%d %ld %ld %.6f %ld %ld %016llx\n", result, width, height, seconds, rssAdded, sizeAdded,
              static_cast<unsigned long long>(picture));
}

// One program run to its end in a fresh process: its exit code (-1 when it
// did not exit), the wall time from start to end, the peak resident memory of
// the process and of the children it waited for, and what it printed.
struct ProcessRun {
  int exitCode = -1;
  double seconds = 0;
  long peakKiB = 0;
  std::string out;
};

inline ProcessRun RunProcess(const std::vector<std::string>& arguments) {
  ProcessRun run;
  int channel[2];
  if (arguments.empty() || pipe(channel) != 0) return run;
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    dup2(channel[1], 1);
    close(channel[0]);
    close(channel[1]);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(channel[1]);
  char piece[4096];
  for (ssize_t got; child > 0 && (got = read(channel[0], piece, sizeof piece)) != 0;) {
    if (got > 0) run.out.append(piece, static_cast<std::size_t>(got));
    else if (errno != EINTR) break;
  }
  close(channel[0]);
  int status = 0;
  rusage usage{};
  if (child > 0 && wait4(child, &status, 0, &usage) == child) {
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKiB = usage.ru_maxrss;
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  }
  return run;
}

}  // namespace ifzvk::bench
