// Every local-memory and heap allocation of the module goes through these
// calls, so that the unit tests can make any of them fail (FaultSeams.h).
#pragma once

#include <cstddef>

#include "platform/Win32.h"

namespace ifzvk::sys {

HLOCAL AllocLocal(UINT flags, SIZE_T bytes);
LPVOID LockLocal(HLOCAL block);
void UnlockLocal(HLOCAL block);
void FreeLocal(HLOCAL block);

// C runtime heap: blocks are released with FreeHeap or free().
void* AllocHeap(std::size_t bytes);
// A zero-filled heap block. Large blocks come as fresh pages that cost
// nothing until they are written, unlike AllocHeap followed by a fill.
void* AllocHeapZeroed(std::size_t bytes);
// Moves a heap block to a new size, keeping its first bytes; null, with the
// block left as it was, when that fails. Bytes past the old size are not
// filled. Large blocks usually grow where they lie, or have
// their pages moved rather than copied.
void* ReallocHeap(void* block, std::size_t bytes);
void FreeHeap(void* block);

}  // namespace ifzvk::sys
