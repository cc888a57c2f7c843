// What the tools share on the command line: one table of exit codes (README.md
// lists it), messages as "<tool>: <what went wrong>" on stderr, and the
// progress line that a message first wipes off the terminal. Any thread may
// call these: each line is written whole, never into the middle of another.
#pragma once

#include <cstddef>
#include <string>

namespace ifzvk::tools {

// Exit codes.
constexpr int kDone = 0;
constexpr int kUsage = 1;
constexpr int kCannotLoad = 2;  // zvk-thumb: the plug-in module; zvk-make: the input picture
constexpr int kNotADocument = 3;
constexpr int kCannotRead = 4;
constexpr int kFailed = 5;  // the plug-in failed, or memory ran out
constexpr int kCannotWrite = 6;
constexpr int kNoWorkDir = 7;
constexpr int kNoPreview = 8;

// The name that starts every message; set once by main.
void SetToolName(const char* name);

// Prints "<tool>: <message>" on stderr and returns code.
int Fail(int code, const std::string& message);

// The usage text: on stdout for --help (kDone), else on stderr (kUsage).
int Usage(const std::string& text, bool asked);

// One line of output on stdout.
void Say(const std::string& line);

// "[done/count] R documents/s, M:SS left" on stderr while on, only where
// stderr is a terminal, redrawn at most ten times a second; the rate counts
// from EnableProgress. Fail, Say and ClearProgress remove it.
void EnableProgress(bool on);
void ShowProgress(std::size_t done, std::size_t count);
void ClearProgress();

}  // namespace ifzvk::tools
