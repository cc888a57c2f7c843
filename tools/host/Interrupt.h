// What the tools remove when they are interrupted. On POSIX systems a handler
// for SIGINT, SIGTERM and SIGHUP removes every path registered at that moment
// (files first, then folders) and lets the signal take its usual effect, so an
// interrupted run leaves no temporary file or folder behind. On Windows the
// registrations are kept but nothing is installed.
//
// With worker threads a handler is not enough: a signal goes to any thread
// that does not block it, and a handler on one thread could run while another
// is between creating a temporary file and registering it. So while workers
// run, every thread blocks the three signals (CInterruptWait, made before the
// first worker starts, which inherits the mask), the main thread takes them
// in CInterruptWait::Wait, and does the removal there once no thread is inside
// a CSignalsHeld step, which also holds a lock that the removal takes.
#pragma once

#include <string>

#ifndef _WIN32
#include <signal.h>
#endif

namespace ifzvk::tools {

// Threads that may hold registrations at once. Each holds at most three: its
// private working folder, the module's file in it and an output's temporary
// file.
constexpr int kMaxRegisteringThreads = 64;

// Installs the handler once; a signal that the parent chose to ignore stays
// ignored. Registrations made before it count from then on.
void InstallInterruptRemoval();

// One path that the handler removes while the object holds it. The path is
// copied into storage that the handler can read without allocating.
class CInterruptRemoval {
 public:
  CInterruptRemoval() = default;
  ~CInterruptRemoval() { Clear(); }
  CInterruptRemoval(const CInterruptRemoval&) = delete;
  CInterruptRemoval& operator=(const CInterruptRemoval&) = delete;

  // False when every slot is taken or the path is too long; the path is then
  // not removed on interrupt.
  bool Set(const std::string& path, bool isFolder);
  void Clear();

 private:
  int slot_ = -1;
};

// Holds SIGINT, SIGTERM and SIGHUP back in this thread for its lifetime, and
// the removal of CInterruptWait::Wait off, so that a step and its
// registration (creating a file, renaming it into place) happen as one.
// Steps of different threads take turns.
class CSignalsHeld {
 public:
  CSignalsHeld();
  ~CSignalsHeld();
  CSignalsHeld(const CSignalsHeld&) = delete;
  CSignalsHeld& operator=(const CSignalsHeld&) = delete;

 private:
#ifndef _WIN32
  sigset_t saved_;
#endif
};

// The main thread's side while worker threads run (POSIX; nothing on
// Windows). Made before the first worker starts: blocks the three signals in
// this thread and so in every thread started while it lives. Its end unblocks
// them again, after the workers are joined; a signal that came meanwhile is
// then taken by the handler.
class CInterruptWait {
 public:
  CInterruptWait();
  ~CInterruptWait();
  CInterruptWait(const CInterruptWait&) = delete;
  CInterruptWait& operator=(const CInterruptWait&) = delete;

  // Waits up to `milliseconds` for one of the signals whose handler is
  // installed. On one, removes every registered path once no thread is in a
  // CSignalsHeld step, and ends the process as the signal would; otherwise
  // returns.
  void Wait(int milliseconds);

 private:
#ifndef _WIN32
  sigset_t saved_;
#endif
};

}  // namespace ifzvk::tools
