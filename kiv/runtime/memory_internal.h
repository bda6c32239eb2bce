// Memory module: what start-up and shut-down call, and the debugger output.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the scratch block (128 MiB and one byte).
constexpr uint32_t kKivScratchSize = 0x8000001u;

// Start-up (main thread): allocates the scratch block (not counted) and resets
// the live allocation count to 0. Returns 1, or 0 when memory runs out.
int KivScratchBlockCreate();
// Shut-down (main thread): frees the scratch block. The live count is not
// touched (the block was never counted). Safe without a block.
void KivScratchBlockFree();
// Shut-down (main thread), before KivScratchBlockFree: when blocks are still
// live, writes "メモリの解放忘れが %d 個あります" (Shift-JIS) with the true
// number of live blocks to the error log (debug mode only). Returns that number.
int KivMemoryLeakReport();
// Sets the live allocation count to 0 (start-up, and tests).
void KivMemoryResetCount();
// Makes the n-th KivMemoryAlloc call from now fail (0: none), as the variable
// KIV_ALLOC_FAIL=n does from the library's load on. Tests.
void KivMemoryFailAt(uint64_t n);

// Optional guard for the scratch block's one-user-at-a-time rule: Acquire
// returns the block (null without one) and logs when another user still holds
// it; Release gives it back. `user` names the caller in that log line.
void* KivScratchAcquire(const char* user);
void KivScratchRelease();

// The debugger output: lines the library writes "to the debugger" go to
// stderr as they are (the text carries its own "\n"). A test may redirect them
// with a sink (null restores stderr). Any thread.
using KivDebuggerSink = void (*)(const char* text);
void KivDebuggerOutput(const char* text);
void KivDebuggerSetSink(KivDebuggerSink sink);
// True while a sink is set.
bool KivDebuggerSinkSet();
