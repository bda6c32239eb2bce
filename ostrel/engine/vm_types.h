// Records of the script machine: the code image and tables, the VM
// registers, the value stack, the integer memories, the local and memory
// stacks, the string variables, return entries, script points, the script
// thread, script messages and the wait state.
//
// Every record here is a plain, trivially constructible block that lives in
// the engine's zero-filled task data: all of them start valid when zeroed.
// The engine context embeds one `AdvScript`, which holds all of them; the
// VM's routines (vm.h) take that record.
#pragma once

#include <cstddef>
#include <cstdint>

struct AdvContext;  // the engine context (owned by the engine frame code)
struct AdvScript;

// ---- sizes ----------------------------------------------------------------
enum : uint32_t {
  ADV_LABEL_ORIGIN = 12,             // pc of label offset 0 (after the header)
  ADV_SCRIPT_HEADER = 12,            // "Sv20", stamp, entry pc
  ADV_TABLE_HEADER = 16,             // '$', 11 unread bytes, entry count
  ADV_STACK_SLOTS = 64,
  ADV_REGISTER_COUNT = 255,
  ADV_USER_MEMORY_CELLS = 1024,
  ADV_TEMP_MEMORY_CELLS = 4096,
  ADV_SYSTEM_MEMORY_CELLS = 1024,
  ADV_LOCAL_SLOTS = 512,
  ADV_MEMORY_STACK_FRAMES = 32,
  ADV_MEMORY_STACK_CELLS = 256,
  ADV_STRING_VARIABLES = 16,
  ADV_STRING_VARIABLE_BYTES = 2047,  // 2,046 bytes of text and a NUL
  ADV_SCRIPT_POINTS = 32,
  ADV_MESSAGE_SLOTS = 8,
  ADV_FILE_RECORD_BYTES = 32,
  // Return entries are kept in bounded stacks inside the record (no
  // allocation in the frame path); a push past the bound is the "memory
  // allocate error DataEntry" case: logged, and the jump still happens.
  ADV_RETURN_ENTRIES = 16384,
  ADV_THREAD_RETURN_ENTRIES = 1024,
};

// Argument words of text and file-name parameters.
enum : uint32_t {
  ADV_ARG_STRING_VARIABLE = 0x10000000u,  // | n: string variable n
  ADV_ARG_NONE = 0x0FFFFFFFu,             // "none": empty text or name
};

// Who runs the script right now (`AdvVmRunContext`).
enum AdvRunContext : int32_t {
  ADV_RUN_MAIN = 0,
  ADV_RUN_THREAD = 1,
  ADV_RUN_BUTTON = 2,
  ADV_RUN_SYSTEM_BUTTON = 3,
  ADV_RUN_WORKER = 4,
};

// Kinds of return entries (what `ret` does after popping one).
enum AdvReturnKind : int32_t {
  ADV_RETURN_CONTINUE = 0,  // gosub, jumps, lpush, loads: go on
  ADV_RETURN_INPUT = 1,     // button input runs: yield
  ADV_RETURN_HANDLER = 2,   // message handler, exit routine, voice hooks: yield
  ADV_RETURN_THREAD = 3,    // script thread start: yield, running counter - 1
};

// Engine-list tags (kept for the save format and the display queue owner).
enum : int32_t {
  ADV_TAG_QUEUE = 1,
  ADV_TAG_RETURN = 2,
  ADV_TAG_THREAD_RETURN = 3,
};

// ---- records ---------------------------------------------------------------

// The four table files, each read whole and unscrambled; sizes in bytes.
struct AdvScriptTables {
  uint8_t* file;
  uint8_t* text;
  uint8_t* mem;
  uint8_t* point;
  uint32_t fileSize;
  uint32_t textSize;
  uint32_t memSize;
  uint32_t pointSize;
};

// The read-text and seen-file bit sets (allocated and saved by the system
// data code; sizes in bytes; null = absent, every access is then a no-op).
struct AdvBitSets {
  uint8_t* readText;
  uint32_t readTextBytes;
  uint8_t* seenFile;
  uint32_t seenFileBytes;
};

struct AdvValueStack {
  int32_t slots[ADV_STACK_SLOTS];
  int32_t count;  // 0-64
};

struct AdvRegisters {
  int32_t r[ADV_REGISTER_COUNT];
};

struct AdvLocalStack {
  int32_t frameBase;
  int32_t pointer;  // 0-512
  int32_t slots[ADV_LOCAL_SLOTS];
};

struct AdvMemoryStack {
  int32_t depth;  // 0-32
  int32_t frames[ADV_MEMORY_STACK_FRAMES][ADV_MEMORY_STACK_CELLS];
};

struct AdvStringVariables {
  int32_t active;  // 0-15
  char text[ADV_STRING_VARIABLES][ADV_STRING_VARIABLE_BYTES];
};

// One return entry: an absolute pc in Script.src and its kind.
struct DataEntry {
  uint32_t pc;
  int32_t kind;
};

// Return entries of one tag, newest last.
struct AdvReturnStack {
  int32_t count;
  DataEntry entries[ADV_RETURN_ENTRIES];
};
struct AdvThreadReturnStack {
  int32_t count;
  DataEntry entries[ADV_THREAD_RETURN_ENTRIES];
};

struct AdvVm {
  const uint8_t* code;  // the whole Script.src image
  uint32_t size;        // its byte size
  uint32_t pc;          // byte offset of the next word
  uint32_t labelOrigin; // 12
  uint32_t entryPc;     // from Script.src offset 8
  uint32_t currentCode; // word being executed; the command code in a call
  int32_t exitOffset;   // exit routine label offset (0: none)
  int32_t running;      // 1 while a slice or the worker runs (atomic access)
  int32_t yield;        // set to end the slice after this instruction
  int32_t worker;       // 1 while the work thread owns the VM (atomic access)
  uint32_t points[ADV_SCRIPT_POINTS];
  int32_t pointCount;   // 0-32
};

// The wait commands' state (not saved).
struct AdvWaitState {
  uint32_t start;
  int32_t duration;      // 0 none, -1 endless, else ms
  int32_t syncDuration;  // 0: no sync wait running
  uint32_t syncStart;
  int32_t pushed;
  uint32_t savedStart;
  int32_t savedDuration;
  int32_t skippable;
  int32_t cleared;
};

// The script thread (20 bytes, stored raw in saves).
struct AdvThreadState {
  int32_t created;
  int32_t enabled;
  int32_t running;       // 1 while a started pass has not returned
  uint32_t labelOffset;  // from the label origin
  int32_t labelNumber;
};

// Script messages (72 bytes).
struct AdvMessageSlot {
  int32_t pending;
  int32_t value;
};
struct AdvMessageSlots {
  int32_t anyPending;
  uint32_t handler;  // label offset; 0 = no handler
  AdvMessageSlot slot[ADV_MESSAGE_SLOTS];
};

// Skip and input state of the engine that `AdvSkipIs` reads. The engine
// frame and the message window / button code write these fields.
struct AdvSkipState {
  int32_t sceneSkip;        // scene skip on
  int32_t sceneTarget;
  uint32_t sceneStart;
  int32_t sceneSkipRun;     // scene_skip's own run of the machine is under way (a reset keeps it)
  int32_t historySkip;      // history skip on
  uint32_t historyTarget;   // absolute pc
  int32_t skipMode;         // the skip-mode byte (skip_set)
  int32_t autoMode;         // auto_set
  int32_t buttonRelease;    // buttons act on release (pull) instead of push
  int32_t beginSkip;        // inside a begin_skip stretch
  uint32_t beginSkipKeys;   // its noted key bits
  int32_t jumpLabel;        // backlog jump label (0: none), history-skip end
  int32_t loadAfterLabel;   // label offset run after a load; -1: none
};

// The message window's click latch (updated by `AdvSkipIs` in run context 0).
struct AdvClickLatch {
  int32_t armed;
  uint32_t latched;
  int32_t reporting;
};

// The message window's wait fields that the wait commands drive.
struct AdvTextWaitLink {
  int32_t mode;             // the window's mode word
  uint32_t waitStart;       // click-limit start
  int32_t waitLimit;        // click limit (ms)
  int32_t clickInProgress;  // the window reports a click in progress
  uint8_t reveal[2];        // the two reveal bytes
  int32_t interrupt;        // the window's interrupt flag
};

// The frame's input words, read once per frame through the host.
struct AdvFrameInput {
  int32_t wheel;
  uint32_t keyPull;
  uint32_t keyPush;
  uint32_t keyOn;
};

// Everything outside the script machine that it calls. Every pointer may be
// null: the VM then uses a harmless default (time 0, no input, no log...).
// `user` is handed back to each call. Calls happen on the thread that runs
// the VM (the game thread, or the work thread in worker mode). New entries
// are only ever added at the end, so positional initialisers stay valid.
struct AdvVmHost {
  void* user;
  uint32_t (*now)(void* user);                       // frame time in ms
  void (*readInput)(void* user, AdvFrameInput* in);  // the frame's input words
  void (*end)(void* user);                           // ask the program to end
  int (*debugIs)(void* user);                        // traces wanted?
  void (*debugLine)(void* user, int level, const char* line);
  void (*errorLine)(void* user, const char* line);   // the error log
  int32_t (*randomEx)(void* user);                   // the replayable random table
  void (*gameReset)(void* user, AdvContext* ctx);    // full game reset
  void (*displayQueueRun)(void* user, AdvContext* ctx);
  // The history skip reached its target: snapshot size 0, the capture (unless
  // locked), the backlog jump label's restore and jump, the black cover and
  // the 100 ms dead time. The VM then clears the history-skip flag and yields
  // or enters the load-after label itself.
  void (*historySkipEnd)(void* user, AdvContext* ctx);
  void (*entryFileAdd)(void* user, const char name[32]);  // access list
  void (*renderLockEnter)(void* user);               // recursive
  void (*renderLockLeave)(void* user);
  int (*attachWork)(void* user, void (*job)(void* arg), void* arg);
  int (*effectEnableIs)(void* user);
  int (*isWorkThread)(void* user);
  // Message window, voices and actions, for the wait commands.
  void (*textBeginWait)(void* user, AdvContext* ctx);
  int (*textVoicePlaying)(void* user, AdvContext* ctx);
  int (*voiceIsPlaying)(void* user, AdvContext* ctx);
  void (*actionClearReserve)(void* user, AdvContext* ctx);
  // 1 once the program is stopping its threads: the worker loop then gives the script back.
  int (*systemEnding)(void* user);
  // `ret` found no return entry: the full game reset, and what only this restart clears (the
  // system buttons). The machine then starts again at the entry pc.
  void (*restart)(void* user, AdvContext* ctx);
};

// The whole script machine, embedded once in the engine context.
struct AdvScript {
  AdvContext* ctx;          // the owning context, handed to handlers
  const AdvVmHost* host;
  AdvVm vm;
  AdvScriptTables tables;
  AdvBitSets bits;
  int32_t scratch;          // the operand scratch cell for immediates
  int32_t dummy;            // target of out-of-range operands
  uint32_t lastPc;          // pc of the instruction being executed
  int32_t resultRegister;   // destination word of the current call
  int32_t returnFrames;     // the return-frame count (lpop / ret)
  AdvValueStack stack;
  AdvRegisters regs;
  int32_t user[ADV_USER_MEMORY_CELLS];
  int32_t temp[ADV_TEMP_MEMORY_CELLS];
  int32_t system[ADV_SYSTEM_MEMORY_CELLS];
  AdvLocalStack local;
  AdvMemoryStack memoryStack;
  AdvStringVariables strings;
  AdvReturnStack returns;              // tag 2
  AdvThreadReturnStack threadReturns;  // tag 3 (thread_push_return)
  AdvWaitState wait;
  AdvThreadState thread;
  AdvMessageSlots messages;
  AdvSkipState skip;
  AdvClickLatch latch;
  AdvTextWaitLink window;
  AdvFrameInput input;
  uint64_t instructionCount;  // instructions executed (statistics)
  int32_t badPcLogged;        // one log per bad pc stretch
  // Set when the script cannot go on (an operand past the end of the code, a pc outside it):
  // the logged line, which the engine shows the player before it ends the game.
  char stopError[160];
  uint32_t scriptStamp;       // Script.src offset 4
  uint64_t sliceLimit;        // instructions per slice before it is cut (0: 50 million)
  uint32_t bareRestarts;      // restarts in a row with no command run between them
};

// Command handler: reads its arguments from the record; returns 1 when done, 0 when it failed
// (logged by the VM).
struct AdvArgs;
typedef int (*AdvCommandHandler)(AdvContext* ctx, const AdvArgs& args);
