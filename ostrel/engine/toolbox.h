// The script's toolbox: what the command families of groups 0x09, 0x0F and 0x12 share (argument
// decoding into bounded buffers, temp-variable and string-variable writes with checks), the
// machine services they call (clock, keys, pad, shell, dialogs, system queries) behind one
// replaceable interface, and the pure routines that tests and benchmarks use directly
// (the formatter, character counting, the data-file reader).
//
// Handlers run on the game thread (or the work thread in worker mode) inside the render lock.
// The process-wide state of these commands (memory blocks, data-file handles, the append file,
// the dialog path, the pad-poll state, the script switch, the last gesture) is process-wide,
// kept beside each family's commands; it survives a game reset and is never saved.
// AdvToolboxResetStaticsForTests clears all of it (tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kiv_input.h"

#include "ostrel/engine/args.h"
#include "ostrel/engine/context.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/vm.h"

// ---- context -------------------------------------------------------------------------------

// The engine context around the script machine, or null when the machine runs bare (tests and
// fuzzers attach a script record without an engine); commands then skip what needs the engine.
AdvContext* AdvToolboxContext(AdvScript* s);
// The task data holding that context (system data, access list), or null.
AdvTaskData* AdvToolboxTask(AdvScript* s);

// ---- arguments -------------------------------------------------------------------------------

// Stores `len` bytes of text into string variable n (0-15), cut at 2,046 bytes (a cut is logged
// once per process) and terminated. Out-of-range n is logged and ignored.
void AdvStoreString(AdvScript* s, uint32_t n, const char* text, size_t len);
inline void AdvStoreString(AdvScript* s, uint32_t n, std::string_view text) {
  AdvStoreString(s, n, text.data(), text.size());
}
// The type message of a command that needs a string variable: "<cmd> : string型以外の型を指定しました。".
void AdvLogNotString(AdvScript* s, const char* cmd);

// Size of a data file as the platform's lookup finds it (loose or in an archive), or -1.
int64_t AdvDataFileSize(const char* name);

// ---- pure routines -----------------------------------------------------------------------------

// Formats one numeric conversion `conv` ('%' through its type character) with `value` as the
// platform's wsprintf grammar does: %[-][#][0][width][.precision][l|h]type, types d i u x X c
// (D as d). Characters the grammar does not know are copied. At most 1,023 characters.
std::string AdvWsprintfOne(std::string_view conv, int32_t value);

// The wsprint formatter over an already decoded format: `text(v)` and `name(v)` decode a value
// as text or name. At most 4,095 bytes.
struct AdvFormatSource {
  const int32_t* values;
  int count;
  std::string (*text)(void* user, int32_t value);
  std::string (*name)(void* user, int32_t value);
  void* user;
};
std::string AdvWsprintFormat(const char* format, const AdvFormatSource& src);

// Character count of a string as `strcut` counts (two-byte characters, '%%', '%' + up to six
// digits and CR LF are one character each; never steps over the terminator). When cutAfter > 0
// and smaller than the count, *cutAt receives the byte offset where character cutAfter + 1
// begins.
int32_t AdvStrCutCount(const char* text, int32_t cutAfter, size_t* cutAt);

// The debug formatter (%d %x %t %f and %<digits>d over seven values), at most 2,046 bytes;
// *overflow is set when a piece did not fit.
std::string AdvDebugFormat(AdvScript* s, const char* format, const int32_t values[7], bool* overflow);

// The data-file reader: pre-pass, tokens, words and the string pool. `words` receives the
// word area (one int32 per token), `pool` the string records {u16 length, bytes}.
void AdvDataFileBuild(const uint8_t* data, size_t size, std::vector<int32_t>* words,
                      std::vector<uint8_t>* pool);

// Opens data text (bytes of a file) as a data-file handle; 0 when the table is full.
int32_t AdvDataFileOpenMemory(const uint8_t* data, size_t size);
void AdvDataFileCloseAll();

// Files: a name against a '*'/'?' pattern (ASCII case ignored); text_file_save's escapes;
// the file dialogs' filter list; a rename that refuses an existing destination.
bool AdvWildcardMatch(const char* pattern, const char* name);
std::string AdvTextFileExpand(const char* text);
std::string AdvDialogFilter(const char* ext);

// ---- machine services --------------------------------------------------------------------------

struct AdvLocalTime {
  int32_t year, month, day, hour, minute, second, millisecond;
};

struct AdvMemoryInfo {
  uint32_t loadPercent;
  uint64_t totalPhys, availPhys, totalPage, availPage, totalVirtual, availVirtual, availExtended;
};

struct AdvDisplayMode {
  int32_t width, height, refresh;
};

// Message-box button sets and answers (the platform's codes).
enum : int32_t {
  kAdvMbOk = 0, kAdvMbOkCancel = 1, kAdvMbYesNoCancel = 3, kAdvMbYesNo = 4, kAdvMbRetryCancel = 5,
  kAdvIdOk = 1, kAdvIdCancel = 2, kAdvIdRetry = 4, kAdvIdYes = 6, kAdvIdNo = 7,
};

// What the toolbox asks of the machine. The default implementation goes to the system (and the
// library's message-box service); tests install their own.
class AdvToolboxSystem {
 public:
  virtual ~AdvToolboxSystem() = default;
  virtual AdvLocalTime LocalTime();
  virtual uint32_t MonotonicMs();        // timeGetTime
  virtual int64_t SteadyNs();            // the steady clock
  virtual void SleepMs(uint32_t ms);
  // A key (Windows virtual-key code 0-255, pads excluded) held now.
  virtual bool KeyDown(int vk);
  // The first pad; false when none answers.
  virtual bool PadRead(KivPadState* out);
  // Opens a document or address with its program; true when started.
  virtual bool ShellOpen(const char* targetSjis);
  // A message box with a button set (kAdvMb*); returns the button (kAdvId*).
  virtual int32_t MessageBox(const char* textSjis, const char* captionSjis, int32_t type);
  // A file dialog; true with the chosen path (Shift-JIS) when the user confirmed.
  virtual bool FileDialog(bool save, const std::string& filterSjis, const char* titleSjis,
                          const char* initialSjis, const std::string& folderSjis, std::string* chosen);
  virtual int32_t NetworkAlive();        // 1 LAN, 2 WAN, 0 none
  virtual bool TouchPresent();
  virtual bool MemoryStatus(AdvMemoryInfo* out);
  // free for the caller, total, total free (bytes) of the file system holding the path.
  virtual bool DiskFree(const std::string& sysPath, uint64_t out[3]);
  virtual int32_t DisplayCount();
  virtual bool DisplayMode(int32_t adapter, AdvDisplayMode* out);
  // The rectangle of the monitor nearest a point (x, y, width, height).
  virtual bool MonitorAt(int32_t x, int32_t y, int32_t rect[4]);
  virtual int32_t SystemMetrics(int32_t index);
};

AdvToolboxSystem* AdvToolbox();
// Installs a system (null restores the default). Not owned.
void AdvSetToolboxForTests(AdvToolboxSystem* system);

// Clears the process-wide state of the toolbox commands (tests): memory blocks, data files,
// append and dialog paths, pad poll, script switch, gesture record, one-time logs.
void AdvToolboxResetStaticsForTests();
// The families' own parts of it.
void AdvMemBlockResetStatics();
void AdvFilesResetStatics();
void AdvSystemResetStatics();
void AdvEnvResetStatics();
void AdvMiscResetStatics();

// ---- calls into subsystems built elsewhere ---------------------------------------------------------

// Set by the message window, buttons and choices; a null entry is skipped (the command then
// does what it can without it).
struct AdvToolboxHooks {
  void (*textSelectIcon)(AdvContext* ctx, int icon);                  // click-wait icon 0-2
  KivSprite* (*buttonIcon)(AdvContext* ctx, int group, int button);   // a button's icon sprite
  void (*textEndWait)(AdvContext* ctx);
  void (*tipsCallEnd)(AdvContext* ctx);
  void (*setCaption)(const char* captionSjis);  // the main window's caption (null: AdvSetCaption)
};
AdvToolboxHooks& AdvToolboxHook();

// Sets the main window's caption (Shift-JIS; shown as UTF-8), on the window thread; nothing
// without a window. Any thread but the window thread's own jobs.
void AdvSetCaption(const char* captionSjis);

// The state of a pad key (virtual keys 195-218) in a pad state; 0 for other keys.
int AdvPadKeyState(int vk, const KivPadState& pad);

// ---- state other families read -------------------------------------------------------------------

int32_t AdvScriptSwitch();
// The gesture hook: copies the 48-byte record and, when its code is bound, pushes a return entry
// and jumps. Must run between two instructions of the script (game thread).
void AdvGestureHook(AdvScript* s, const uint8_t record[48]);
// The frame step (game thread, while it owns the script): hands the gestures the platform reported
// since the last call to AdvGestureHook, in order.
void AdvGestureDeliver(AdvScript* s);
