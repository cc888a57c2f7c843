/*
 * Holds one injected failure per fault kind, plus a fill byte for new blocks, in atomics shared
 * across threads. FailCall(kind, 3) makes the third later FaultInjected(kind) answer true; the
 * calls before and after it answer false.
 */
#include "platform/FaultSeams.h"

#include <atomic>

namespace ifzvk::sys {
namespace {

std::atomic<int> countdown[3];
std::atomic<int> fillByte{-1};

}  // namespace

bool FaultInjected(FaultKind kind) {
  auto& left = countdown[static_cast<int>(kind)];
  int current = left.load(std::memory_order_relaxed);
  while (current > 0) {
    if (left.compare_exchange_weak(current, current - 1, std::memory_order_relaxed)) return current == 1;
  }
  return false;
}

int NewBlockFill() { return fillByte.load(std::memory_order_relaxed); }

void FailCall(FaultKind kind, int nth) { countdown[static_cast<int>(kind)].store(nth < 0 ? 0 : nth); }

// -1 means no fill; any other value keeps only its low byte.
void FillNewBlocks(int byte) { fillByte.store(byte < 0 ? -1 : (byte & 0xFF)); }

void ClearFaults() {
  for (auto& left : countdown) left.store(0);
  fillByte.store(-1);
}

}  // namespace ifzvk::sys
