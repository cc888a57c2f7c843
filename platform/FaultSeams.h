// Seams of the allocation calls (Memory.h) for the unit tests: a call that
// fails on demand, and new blocks filled with a byte, to reach the
// out-of-memory and lock-failure paths and to see any byte the code forgets to
// write. Only the unit tests' own copy of Memory.cpp (built with
// ZVK_FAULT_SEAMS) has them; the shipped code's calls are the plain ones.
#pragma once

namespace ifzvk::sys {

enum class FaultKind { LocalAlloc, LocalLock, HeapAlloc };

// The call of the given kind that comes `nth` from now (1 = the next one)
// fails; 0 turns it off. Not for concurrent use.
void FailCall(FaultKind kind, int nth);
// New uncleared local and heap blocks are filled with this byte, as a debug
// heap would; a negative value turns it off.
void FillNewBlocks(int byte);
// Turns both off.
void ClearFaults();

// For Memory.cpp: whether this call is the one to fail, and the fill byte
// (negative for none).
bool FaultInjected(FaultKind kind);
int NewBlockFill();

}  // namespace ifzvk::sys
