#include "tools/host/Interrupt.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <ctime>
#include <pthread.h>
#include <unistd.h>
#endif

namespace ifzvk::tools {
namespace {

// Per thread a private folder with the module's file in it, and an output's
// temporary file, at the same time; a few more for safety.
constexpr int kSlots = 3 * kMaxRegisteringThreads + 4;

// A slot is claimed by one thread (compare and exchange from Free), filled,
// then armed; the removal reads armed slots only. Lock-free atomics, so that
// the handler may read them.
enum SlotState : int { Free, Filling, Armed };

struct Slot {
  char path[4096];
  std::atomic<int> state;
  bool isFolder;
};

Slot g_slots[kSlots];

// Held by every CSignalsHeld step, and for good by the removal of
// CInterruptWait::Wait. Recursive, so that a step inside a step cannot lock
// its own thread out.
std::recursive_mutex g_stepLock;

#ifndef _WIN32

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots' states");

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The signals whose handler is installed, for CInterruptWait::Wait.
sigset_t g_handled;

// Rounds of removal before giving up on a folder that keeps filling.
constexpr int kRemovalRounds = 100;

// Removes the registered files, then the registered folders. A worker thread
// may still be running in the module, which can make its temporary file again
// between the two passes; another round removes it, and once a folder is gone
// nothing can be made in it. A single thread needs one round. Only calls that
// a signal handler may make.
void RemoveRegistered() {
  const int savedErrno = errno;
  for (int round = 0; round < kRemovalRounds; ++round) {
    bool again = false;
    for (const bool folders : {false, true}) {
      for (Slot& slot : g_slots) {
        if (slot.state.load() != Armed || slot.isFolder != folders) continue;
        if (!folders) {
          unlink(slot.path);
        } else if (rmdir(slot.path) != 0 && errno == ENOTEMPTY) {
          again = true;
        }
      }
    }
    if (!again) break;
  }
  errno = savedErrno;
}

void OnInterrupt(int signalNumber) {
  RemoveRegistered();
  // The handler was installed with SA_RESETHAND: the signal now does what it
  // would have done.
  raise(signalNumber);
}

sigset_t InterruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signalNumber : kSignals) sigaddset(&signals, signalNumber);
  return signals;
}

#endif

}  // namespace

bool CInterruptRemoval::Set(const std::string& path, bool isFolder) {
  Clear();
  if (path.size() >= sizeof g_slots[0].path) return false;
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = g_slots[i];
    int expected = Free;
    if (!slot.state.compare_exchange_strong(expected, Filling)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.isFolder = isFolder;
    slot.state.store(Armed);  // the path is complete before the removal may read it
    slot_ = i;
    return true;
  }
  return false;
}

void CInterruptRemoval::Clear() {
  if (slot_ < 0) return;
  g_slots[slot_].state.store(Free);
  slot_ = -1;
}

#ifdef _WIN32

void InstallInterruptRemoval() {}
CSignalsHeld::CSignalsHeld() {}
CSignalsHeld::~CSignalsHeld() {}
CInterruptWait::CInterruptWait() {}
CInterruptWait::~CInterruptWait() {}
void CInterruptWait::Wait(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

#else

void InstallInterruptRemoval() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  sigemptyset(&g_handled);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND;
  action.sa_mask = InterruptSignals();  // one cleanup at a time
  for (const int signalNumber : kSignals) {
    struct sigaction previous;
    if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    if (sigaction(signalNumber, &action, nullptr) == 0) sigaddset(&g_handled, signalNumber);
  }
  // Past a file size limit a write fails instead of killing the process, so
  // that the partial file is removed like any other failed write.
  signal(SIGXFSZ, SIG_IGN);
}

CSignalsHeld::CSignalsHeld() {
  const sigset_t held = InterruptSignals();
  pthread_sigmask(SIG_BLOCK, &held, &saved_);
  g_stepLock.lock();
}

CSignalsHeld::~CSignalsHeld() {
  g_stepLock.unlock();
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

CInterruptWait::CInterruptWait() {
  const sigset_t blocked = InterruptSignals();
  pthread_sigmask(SIG_BLOCK, &blocked, &saved_);
}

CInterruptWait::~CInterruptWait() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

void CInterruptWait::Wait(int milliseconds) {
  const timespec timeout{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  const int signalNumber = sigtimedwait(&g_handled, nullptr, &timeout);
  if (signalNumber <= 0) return;  // the time is up, or another signal's handler ran
  g_stepLock.lock();  // never unlocked: no thread starts a step from here on
  RemoveRegistered();
  // As the signal would have done: this thread blocks it, so it waits here
  // until unblocked and then ends the process.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  _exit(128 + signalNumber);
}

#endif

}  // namespace ifzvk::tools
