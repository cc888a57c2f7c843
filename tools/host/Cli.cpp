/*
 * Shared command-line output: messages prefixed with the tool's name on stderr, plain lines on
 * stdout, and a progress line on stderr. The progress line is erased before any other line is
 * written, so that text never lands in the middle of it. One recursive mutex serialises these
 * writers. It has to be recursive because Fail and Say hold it while calling ClearProgress, which
 * locks it again.
 */
#include "tools/host/Cli.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace ifzvk::tools {
namespace {

using Clock = std::chrono::steady_clock;

// Used as the prefix until SetToolName replaces it.
const char* g_tool = "zvk";
bool g_progressOn = false;
// Zero means that nothing is drawn.
std::size_t g_progressShown = 0;  // characters of the progress line on the terminal
Clock::time_point g_progressStart;
Clock::time_point g_progressDrawn;
// One writer at a time, so that a line and the progress line's removal go
// together.
std::recursive_mutex g_outputLock;

// Progress needs a terminal, because each redraw returns to column 0 with a carriage return.
bool StderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace

void SetToolName(const char* name) { g_tool = name; }

int Fail(int code, const std::string& message) {
  const std::lock_guard<std::recursive_mutex> lock(g_outputLock);
  ClearProgress();
  std::fprintf(stderr, "%s: %s\n", g_tool, message.c_str());
  return code;
}

int Usage(const std::string& text, bool asked) {
  std::fputs(text.c_str(), asked ? stdout : stderr);
  return asked ? kDone : kUsage;
}

void Say(const std::string& line) {
  const std::lock_guard<std::recursive_mutex> lock(g_outputLock);
  ClearProgress();
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void EnableProgress(bool on) {
  g_progressOn = on && StderrIsTerminal();
  g_progressStart = Clock::now();
  g_progressDrawn = Clock::time_point();
}

void ShowProgress(std::size_t done, std::size_t count) {
  if (!g_progressOn) return;
  const std::lock_guard<std::recursive_mutex> lock(g_outputLock);
  const Clock::time_point now = Clock::now();
  // Throttles redraws to one per 100 ms, but only while a line is shown, so the first call always
  // draws.
  if (g_progressShown > 0 && now - g_progressDrawn < std::chrono::milliseconds(100)) return;
  g_progressDrawn = now;
  std::string line = "[" + std::to_string(done) + "/" + std::to_string(count) + "]";
  const double seconds = std::chrono::duration<double>(now - g_progressStart).count();
  if (done > 0 && seconds > 0) {
    const double rate = static_cast<double>(done) / seconds;
    // For example, 50 of 200 done after 10 s gives 5 documents/s and 150 / 5 = 30 s, printed as
    // "0:30 left".
    const auto left = static_cast<unsigned long>(static_cast<double>(count - done) / rate + 0.5);
    char text[80];
    std::snprintf(text, sizeof text, " %.1f documents/s, %lu:%02lu left", rate, left / 60, left % 60);
    line += text;
  }
  ClearProgress();
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  g_progressShown = line.size();
}

void ClearProgress() {
  const std::lock_guard<std::recursive_mutex> lock(g_outputLock);
  if (g_progressShown == 0) return;
  // Pads an empty string to the line's width, so the old line becomes spaces between two carriage
  // returns and the cursor ends at column 0.
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(g_progressShown), "");
  std::fflush(stderr);
  g_progressShown = 0;
}

}  // namespace ifzvk::tools
