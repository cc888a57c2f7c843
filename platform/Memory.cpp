/*
 * Sends each local and C heap allocation through a call that the unit tests can make fail or fill
 * with a set byte. Without ZVK_FAULT_SEAMS those checks are constants, so nothing fails and
 * nothing is filled.
 */
#include "platform/Memory.h"

#include <cstdlib>
#include <cstring>

#ifdef ZVK_FAULT_SEAMS
#include "platform/FaultSeams.h"
#else
namespace ifzvk::sys {
namespace {
enum class FaultKind { LocalAlloc, LocalLock, HeapAlloc };
constexpr bool FaultInjected(FaultKind) { return false; }
constexpr int NewBlockFill() { return -1; }
}  // namespace
}  // namespace ifzvk::sys
#endif

namespace ifzvk::sys {
namespace {

void* Filled(void* block, std::size_t bytes) {
  const int byte = NewBlockFill();
  if (block != nullptr && byte >= 0) std::memset(block, byte, bytes);
  return block;
}

}  // namespace

HLOCAL AllocLocal(UINT flags, SIZE_T bytes) {
  if (FaultInjected(FaultKind::LocalAlloc)) return nullptr;
  HLOCAL block = ::LocalAlloc(flags, bytes);
  // Zero-filled blocks keep their zeros; only uncleared blocks get the fill byte, which must be
  // written through a lock.
  if (block == nullptr || (flags & LMEM_ZEROINIT) != 0 || NewBlockFill() < 0) return block;
  void* start = ::LocalLock(block);
  Filled(start, bytes);
  ::LocalUnlock(block);
  return block;
}

LPVOID LockLocal(HLOCAL block) { return FaultInjected(FaultKind::LocalLock) ? nullptr : ::LocalLock(block); }

void UnlockLocal(HLOCAL block) { ::LocalUnlock(block); }

void FreeLocal(HLOCAL block) {
  if (block != nullptr) ::LocalFree(block);
}

void* AllocHeap(std::size_t bytes) {
  return FaultInjected(FaultKind::HeapAlloc) ? nullptr : Filled(std::malloc(bytes), bytes);
}

void* AllocHeapZeroed(std::size_t bytes) {
  // A request for zero bytes asks for one, so null means only failure.
  return FaultInjected(FaultKind::HeapAlloc) ? nullptr : std::calloc(1, bytes == 0 ? 1 : bytes);
}

void* ReallocHeap(void* block, std::size_t bytes) {
  // Zero becomes one byte, so realloc never frees the block here; null means failure, with the old
  // block kept.
  return FaultInjected(FaultKind::HeapAlloc) ? nullptr : std::realloc(block, bytes == 0 ? 1 : bytes);
}

void FreeHeap(void* block) { std::free(block); }

}  // namespace ifzvk::sys
