// Debug windows, debug output and error log: what start-up, the end sequence
// and shut-down call, and the model that tests and a viewer read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Name of the debug report folder in the base folder.
#define KIV_DEBUG_REPORT_FOLDER "_KIV_DEBUG_REPORT_"

// Start-up, always (main thread): routes platform-layer log lines (plat::Log):
// errors and warnings always to stderr, and in debug mode every line also to
// the error log and the "system" window (other lines are dropped outside
// debug mode). Uninit removes the route.
void KivDebugOutputInit();
void KivDebugOutputUninit();

// The debug report folder (Shift-JIS "base\_KIV_DEBUG_REPORT_"), or "" while
// there is no base folder.
std::string KivDebugReportFolder();

// Start-up, debug mode (main thread): makes sure the debug report folder
// exists in the base folder and creates "log.txt" there anew. Returns 1 when
// the log is open, 0 otherwise (no base folder, or the file cannot be made).
int KivErrorLogOpen();
// Shut-down (main thread): closes "log.txt". Safe when it is not open.
void KivErrorLogClose();
// 1 while "log.txt" is open.
int KivErrorLogIsOpen();

// Start-up, debug mode (window thread): creates the main debug window, places
// it from "setting.ini" section "DebugWindow" ("x", "y" default 0, negative
// values become 0; "w" 300, "h" 230), then creates window 0 "system" (a text
// log). Opens "log.txt" too when it is not open yet. Returns 1, or 0 when
// debug mode is off.
int KivDebugSystemInit();
// End sequence (window thread): when the main debug window exists, saves the
// placements to "setting.ini", removes every named window (closing their
// files) and destroys the main debug window. Safe to call again.
void KivDebugSystemEnd();
// Saves the main and named windows' placements to "setting.ini" (atomically).
// Returns 1, or 0 without a main debug window or when the file cannot be written.
int KivDebugWindowSavePlacement();
// Shows (1) or hides (0) every named window.
void KivDebugWindowShowAll(int flag);
// Toggles one named window. 1, or 0 for an id without a window.
int KivDebugWindowToggle(int id);

// The main debug window's status rows.
struct KivDebugStatus {
  int32_t mouseX, mouseY, moveX, moveY, wheel;
  uint32_t key, joy, keyRepeat;
  int32_t fps, taskCount;
  int32_t vramMB;        // -1: software back end ("-"); -2: no device (row unchanged)
  int32_t allocCount;
};
// The 13 (label, value) rows of the main debug window for `in` and the
// library-wide debug values (register count, EBP/ESP, save thumbnail, string
// number, action list). `previousVram` is kept when in.vramMB is -2.
std::vector<std::pair<std::string, std::string>> KivDebugStatusRows(
    const KivDebugStatus& in, const std::string& previousVram = std::string());
// 32 characters '0'/'1', most significant bit first.
std::string KivDebugBinary32(uint32_t word);

// A copy of one named window's model (for tests and a viewer).
struct KivDebugWindowView {
  int id = 0;
  int kind = 0;
  int visible = 0;
  std::string title;
  int x = 0, y = 0, w = 0, h = 0;
  bool hasLogFile = false;
  bool updateLocked = false;
  int count = 0;
  std::vector<std::pair<std::string, std::string>> rows;  // (first, second column)
};
// Fills `out` for window `id`; false when there is none.
bool KivDebugWindowSnapshot(int id, KivDebugWindowView* out);
// Ids of the named windows, newest first.
std::vector<int> KivDebugWindowIds();
// One item of the main debug window's "ウインドウ" menu: a named window
// (checked while it is shown) or the separator.
struct KivDebugMenuItem {
  int id = 0;
  std::string title;
  bool checked = false;
  bool separator = false;
};
// The menu in order (empty without a main debug window).
std::vector<KivDebugMenuItem> KivDebugMenuItems();
// 1 while the main debug window exists.
int KivDebugMainWindowExists();
// Placement of the main debug window (false without one).
bool KivDebugMainWindowPlacement(int* x, int* y, int* w, int* h);
// Moves a window (tests, a viewer): id -1 is the main debug window.
bool KivDebugWindowMove(int id, int x, int y, int w, int h);

// A variable view's timer tick: for every element the value ("%d") goes to
// the second column of its row; the sound views (ids 14, 15, 19) show their
// channels instead. Skipped while an edit is open.
void KivDebugWindowTimerTick(int id);
// The start of an edit of row `row` in a variable view (every id but 15): the
// timer ticks leave the view alone until the edit ends. Returns 1, or 0 when
// the row cannot be edited.
int KivDebugWindowEditBegin(int id, int row);
// An edit given up: the row keeps its value.
void KivDebugWindowEditCancel(int id);
// The end of an edit of row `row` in a variable view (every id but 15): the
// text (at most 63 characters) goes to the second column and is read as a
// signed decimal into element [row]. Returns 1, or 0 when not editable.
int KivDebugWindowEditRow(int id, int row, const char* text);

// The fields of one sound channel that the sound views (ids 14, 15, 19) show.
struct KivDebugChannelFields {
  int loaded, playing, reserved, loop, ogg, ended, paused;
  uint32_t source;
  std::string fileName;
  int start, end, loopPoint, readPos;
  int mode, type, fadeState, fadeTime, volume;
  int streamPos, lastCursor;
};
// Fills `out` for channel `index` of group `group` (0x2, 0x4, 0x7); false when
// there is no such channel. The sound module installs it (any thread; the
// views call it from the timer tick).
using KivDebugChannelSource = bool (*)(uint32_t group, int index, KivDebugChannelFields* out);
void KivDebugSetChannelSource(KivDebugChannelSource source);
// Size of the program's sound records the views read the channel handle from
// (the handle is the first 32-bit field of each record).
constexpr int kKivDebugSeRecordSize = 64;
constexpr int kKivDebugBgmRecordSize = 92;

// Tests only: forces debug mode on (1) or off (0) for this module, or back to
// KivDebugIs (-1).
void KivDebugTestSetMode(int mode);
// 1 when debug output is active: the forced mode, else KivDebugIs().
int KivDebugOn();
