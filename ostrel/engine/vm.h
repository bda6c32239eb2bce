// The script machine's entry points and shared routines.
//
// Threads: everything runs on the game thread inside the render lock, except
// `AdvVmRunWorker`, which runs on the work thread (one instruction at a time
// inside the render lock). Nothing here allocates in the frame path.
//
// Binding: the engine context embeds one `AdvScript` and calls
// `AdvVmAttach(&script, ctx, host)` once before anything else. Command
// handlers receive the `AdvContext*`; `AdvScriptOf(ctx)` gives them the
// script record back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ostrel/engine/vm_types.h"
#include "platform/sjis.h"  // the debug lines' texts are written SJIS("...")

// ---- binding and life cycle --------------------------------------------------

// Binds the record to its context and host (host may be null: defaults).
// Game thread, before loading. Never fails.
void AdvVmAttach(AdvScript* s, AdvContext* ctx, const AdvVmHost* host);
// The script record of the bound context (the last `AdvVmAttach`).
AdvScript* AdvScriptOf(AdvContext* ctx);

// Installs Script.src from a byte image, used in place: the caller owns it
// and keeps it alive and unchanged while the script runs (an image changed in
// place is installed again: the loop keeps a decoded form of what it ran). Checks the size (at least the
// 12-byte header, a multiple of 4), the "Sv20" magic and the entry pc
// (aligned, inside the file). Returns 1, or 0 after logging "script load
// error" at level 0 (the caller then ends the program); *why (when given)
// then says what is wrong with the file in a few words.
int AdvVmLoadScript(AdvScript* s, const uint8_t* image, uint32_t size, const char** why = nullptr);

// Installs one table buffer (already read whole; unscrambled here when its
// first byte is '$'). `which` is one of the ADV_TABLE_* values. The buffer
// stays owned by the caller and must live, unchanged, while the script runs. Returns 1,
// or 0 after logging the table's load error ("filelist load error",
// "textlist load error", "tablelist load error", "pointlist load error")
// when it is shorter than the 16-byte header.
enum AdvTableKind { ADV_TABLE_FILE = 0, ADV_TABLE_TEXT = 1, ADV_TABLE_MEM = 2, ADV_TABLE_POINT = 3 };
int AdvVmLoadTable(AdvScript* s, AdvTableKind which, uint8_t* data, uint32_t size);
const char* AdvTableLoadError(AdvTableKind which);

// Clears what a game reset clears in the script machine: wait state, script
// points, value stack, frame base and local stack pointer, memory stack,
// registers, local slots, user memory, message flags and slots (the handler
// stays), the thread record, return entries, skip flags. Temporary and
// system memory, string variables, pc and tables stay.
void AdvVmReset(AdvScript* s);

// Reads the frame's input words through the host once; `AdvSkipIs` then
// uses them for the whole frame. Game thread, start of each frame.
void AdvVmLatchInput(AdvScript* s);

// ---- the interpreter ---------------------------------------------------------

// Runs one slice: until the end of the code, a yield, the top script point or
// an installed wait callback. Returns 1, or 0 when worker mode began.
int AdvVmRun(AdvScript* s);
// The script step of a frame without buttons: the script thread's pass (run
// context 1) and then the main script (run context 0). Returns 0 when the
// worker took the VM.
int AdvVmScriptStep(AdvScript* s);
// Unless skipping, pc -= 12 and returns 1; while skipping returns 0.
int AdvVmRewind(AdvScript* s);
// Executes one group-1 instruction whose word was just fetched (pc past it). Returns 0 for a word
// that is not a group-1 instruction with a handler, for the call instruction, or when the
// instruction failed.
int AdvVmExecCoreWord(AdvScript* s, uint32_t word);
// The bits of the skip and input word.
enum AdvSkipBit : uint32_t {
  ADV_SKIP_MODE = 0x01,     // skip mode is on
  ADV_SKIP_CTRL = 0x04,     // Ctrl is held
  ADV_SKIP_CLICK = 0x08,    // a click (or the wheel) this frame
  ADV_SKIP_SCENE = 0x10,    // a scene skip runs
  ADV_SKIP_HISTORY = 0x20,  // a history skip runs
  ADV_SKIP_FAST = ADV_SKIP_SCENE | ADV_SKIP_HISTORY,  // a fast skip: nothing is shown
  ADV_SKIP_KEYED = ADV_SKIP_MODE | ADV_SKIP_CTRL,     // skip mode or the skip key
  // Any skipping: a fast skip, skip mode or the skip key (voices and fades are not started).
  ADV_SKIP_ANY = ADV_SKIP_FAST | ADV_SKIP_KEYED,
};
// The skip and input word: ADV_SKIP_* bits (a scene or history skip sets every other bit too).
uint32_t AdvSkipIs(AdvScript* s);
// Does the skip and input word have any of `bits`? (False without a script: a bare worker.)
inline bool AdvSkipAny(AdvScript* s, uint32_t bits) { return s && (AdvSkipIs(s) & bits) != 0; }
// Is the script skipping (ADV_SKIP_FAST)?
int AdvVmSkipping(AdvScript* s);
// Jump to label n: pc = origin + label; returns 0 (and logs) when the label
// number or its target is out of range, leaving pc.
int AdvVmJumpLabel(AdvScript* s, uint32_t label);

// The asynchronous wait callback (process-wide).
typedef void (*AdvWaitCallback)(AdvContext* ctx);
void AdvSetWaitCallback(AdvWaitCallback fn);
int AdvHasWaitCallback();
void AdvCallWaitCallback(AdvContext* ctx);

// The run context (`AdvVmRunContext`), process-wide.
int32_t AdvVmGetRunContext();
void AdvVmSetRunContext(int32_t runContext);
// Clears every process-wide static of the script machine (tests).
void AdvVmResetStatics();
// Turns the run loop's fast paths (plain instructions run in a tight loop,
// command calls dispatched at once) on or off, process-wide; on by default
// and after AdvVmResetStatics. Off, every instruction goes through the general
// decoder. For comparing the two routes; they must behave identically.
void AdvVmSetFastPathForTests(bool on);

// ---- stacks, registers, variables, return entries ----------------------------

void AdvStackPush(AdvScript* s, int32_t value);
int32_t AdvStackPop(AdvScript* s);  // 0 from an empty stack ("not stack")
void AdvSetResult(AdvScript* s, int32_t value);
// String variable n (0-15); any other n: a shared empty buffer (logged).
char* AdvGetVarString(AdvScript* s, uint32_t n);
void AdvMemoryStackPush(AdvScript* s);
void AdvMemoryStackPop(AdvScript* s);
// Pushes a return entry under tag 2 or 3. Returns 1, or 0 after logging
// "[%d]memory allocate error DataEntry" to the error log when full.
int AdvReturnPush(AdvScript* s, int32_t tag, uint32_t pc, int32_t kind);
// Pops the newest entry of a tag; 0 when none.
int AdvReturnPop(AdvScript* s, int32_t tag, DataEntry* out);
// Label offset of label n (0 for n = 0); -1 (and a log) when out of range.
int64_t AdvLabelOffset(const AdvScript* s, uint32_t n);
// The first label of the point table whose target lies past the end of the code: true with its
// number and target byte (a script cut short), false when every label lies inside.
bool AdvVmFindLabelPastEnd(const AdvScript* s, uint32_t* label, uint32_t* target);

// ---- script points, thread, messages, worker ---------------------------------

int32_t AdvScriptPointPush(AdvScript* s);
int32_t AdvScriptPointPop(AdvScript* s);
int AdvThreadStep(AdvScript* s);
int AdvIsInThread(const AdvScript* s);
void AdvMessagePost(AdvScript* s, int slot, int32_t value);
// When a handler is set and a message is pending: enter the handler and run
// it at once. Returns 1 when a handler was entered.
int AdvMessageDispatch(AdvScript* s);
// Starts worker mode (the command work_process_begin). Returns 1 when started.
int AdvVmStartWorker(AdvScript* s);
// Ends worker mode (the command work_process_end, run by the worker).
void AdvVmEndWorker(AdvScript* s);
// The worker loop (runs on the work thread).
void AdvVmRunWorker(AdvScript* s);

// ---- traces ------------------------------------------------------------------

// True when traces are wanted (debug mode); test before formatting.
int AdvTraceOn(const AdvScript* s);
void AdvTrace(const AdvScript* s, int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Level-0 errors are always formatted and sent to the debug line hook.
void AdvLogError(const AdvScript* s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A level-0 error after which the script cannot go on: logged as AdvLogError does and kept in
// `stopError` (the first one only), so that the engine shows it and ends the game.
void AdvStopOnError(AdvScript* s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void AdvErrorLog(const AdvScript* s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
uint32_t AdvNow(const AdvScript* s);
// Traces the return list (tag 2), oldest first: "ret stack %08x %d/%d" (pc, position from 1,
// count) at level 10 (debug_break, the end of a history skip, the text commands' script point).
void AdvDumpReturnStack(const AdvScript* s);

#define ADV_TRACE(s, ...)                                   \
  do {                                                      \
    if (AdvTraceOn(s)) AdvTrace((s), 10, __VA_ARGS__);      \
  } while (0)
