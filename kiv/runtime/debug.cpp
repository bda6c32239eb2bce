// Debug windows as a model in memory, their text-log files and placements.
//
// Each named window is a record with its rows (one or two columns), its
// visibility, its placement and, for a text log, its file "<name>.txt" in the
// debug report folder. One lock guards the list of windows and the main debug
// window, so that the window thread may remove windows (end sequence) while
// the game thread writes lines: a removal never overlaps a walk.
//
// Everything here exists only in debug mode; outside it the output functions
// return at once and no window can be created.
#include "kiv_debug.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <unistd.h>

#include "kiv/runtime/core_internal.h"
#include "kiv/runtime/core_record.h"
#include "kiv/runtime/debug_internal.h"
#include "kiv/runtime/debug_view.h"
#include "kiv/runtime/file_internal.h"
#include "kiv/runtime/memory_internal.h"
#include "kiv/runtime/report_file.h"
#include "kiv_core.h"
#include "kiv_errorlog.h"
#include "kiv_memory.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/sjis.h"

namespace {

// Longest line of KivDebugPrintf, in bytes.
constexpr size_t kMaxLine = 2048;
// A log window keeps at most this many rows (the oldest go first). The
// history keeps each repeated line; the other text logs count a line equal to
// the one before, as their files do, in a row of its own below it.
constexpr int kHistoryId = 10;
constexpr size_t kLogRows = 2000;
// Longest text of an edit of a variable view.
constexpr size_t kMaxEdit = 63;
// Default placement of a window without a "setting.ini" entry.
constexpr int kDefaultW = 300;
constexpr int kDefaultH = 230;

struct Row {
  std::string first;
  std::string second;
};

struct Window {
  int id = 0;
  int kind = 0;
  int visible = 1;
  std::string title;
  int x = 0, y = 0, w = kDefaultW, h = kDefaultH;
  void* data = nullptr;
  int count = 0;
  KivReportFile log;  // a text log's file, bounded
  KivLineRepeats repeats;  // a text log's rows (not the history's)
  bool updateLocked = false;
  bool editing = false;
  std::deque<Row> rows;
  Window* next = nullptr;
};

// The separator of the "ウインドウ" menu; its command identifier is 0.
constexpr int kMenuSeparator = INT32_MIN;

struct MainWindow {
  bool exists = false;
  int x = 0, y = 0, w = kDefaultW, h = kDefaultH;
  // The "ウインドウ" menu: window ids in menu order and the separator.
  std::vector<int> menu;
};

std::mutex g_mutex;
Window* g_windows = nullptr;  // newest first; guarded by g_mutex
MainWindow g_main;            // guarded by g_mutex
std::atomic<uint32_t> g_state{0};
std::atomic<int> g_forcedMode{-1};
std::atomic<KivDebugChannelSource> g_channelSource{nullptr};

// Library-wide debug values shown by the main debug window.
std::atomic<int32_t> g_registerCount{0};
std::atomic<int32_t*> g_ebp{nullptr};
std::atomic<int32_t*> g_esp{nullptr};
std::atomic<int32_t> g_saveThumbnail{0};
std::atomic<int32_t> g_stringNo{0};
char g_actionList[32];

// Set while this thread holds g_mutex: a line logged from inside (a file
// helper reporting a failure) must not come back into KivDebugPrintf.
thread_local bool t_locked = false;

class Lock {
 public:
  Lock() : guard_(g_mutex) { t_locked = true; }
  ~Lock() { t_locked = false; }
 private:
  std::lock_guard<std::mutex> guard_;
};

Window* FindLocked(int id) {
  for (Window* w = g_windows; w; w = w->next)
    if (w->id == id) return w;
  return nullptr;
}

std::string SettingPath() {
  const char* base = KivGetFilePath();
  if (!base || !*base) return std::string();
  return KivBaseFolderJoin("setting.ini");
}

void DestroyWindow(Window* w) {
  w->log.Close();
  w->~Window();
  KivMemoryFree(w);
}

// Window `id` when its row `row` can be edited (a variable view, every id but
// the music view 15); else null.
Window* EditableLocked(int id, int row) {
  Window* w = FindLocked(id);
  if (!w || w->kind != KIV_DEBUG_VARIABLE_VIEW || id == 15) return nullptr;
  if (row < 0 || size_t(row) >= w->rows.size()) return nullptr;
  return w;
}

// Unlinks window `id` from the list; null when there is none.
Window* UnlinkLocked(int id) {
  for (Window** link = &g_windows; *link; link = &(*link)->next) {
    if ((*link)->id == id) {
      Window* w = *link;
      *link = w->next;
      w->next = nullptr;
      for (auto it = g_main.menu.begin(); it != g_main.menu.end(); ++it) {
        if (*it == id) {
          g_main.menu.erase(it);
          break;
        }
      }
      return w;
    }
  }
  return nullptr;
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return std::string();
  return std::string(buf, std::min(size_t(n), sizeof buf - 1));
}

void SetSecond(Window* w, size_t row, std::string text) {
  if (row < w->rows.size()) w->rows[row].second = std::move(text);
}

// The box that tells of a line cut at the limit: no owner, the system's
// caption, shown by the window thread (the game thread waits for it; another
// thread, which the window thread may be waiting for, leaves it there).
void LineOverBox(void*) {
  KivMessageBox("print string count over", "", plat::BoxKind::Ok, plat::BoxIcon::Info, plat::BoxAnswer::Ok);
}
void ShowLineOverBox() {
  const auto job = reinterpret_cast<uintptr_t>(&LineOverBox);
  if (!KivWindowQueue().IsOpen()) LineOverBox(nullptr);
  else if (KivIsWindowThread() || KivIsGameThread()) KivSendWindowMessage(KIV_WND_PROCESS, job, 0);
  else KivPostWindowMessage(KIV_WND_PROCESS, job, 0);
}

// A new last row of a window; a log window lets its oldest row go when it is
// full (a variable view keeps the rows of its elements).
void AddLogRowLocked(Window* w, Row row) {
  if ((w->kind & 0xFF) != KIV_DEBUG_VARIABLE_VIEW && w->rows.size() >= kLogRows) w->rows.pop_front();
  w->rows.push_back(std::move(row));
}

uint32_t HandleOfRecord(const void* data, int stride, int index) {
  uint32_t handle = 0;
  std::memcpy(&handle, static_cast<const uint8_t*>(data) + size_t(stride) * size_t(index),
              sizeof handle);
  return handle;
}

// The sound views: handle rows, then the rows of each channel of the group.
void ShowChannelsLocked(Window* w) {
  struct View {
    const char* handleText;
    int handles, stride;
    uint32_t group;
    int channels, firstRow, rowsPerChannel;
  };
  View v{};
  if (w->id == 19) v = {"bgv(%d) ch=&H%08X", 8, kKivDebugBgmRecordSize, 0x7, 8, 8, 4};
  else if (w->id == 14) v = {"se(%d) ch=&H%08X", 16, kKivDebugSeRecordSize, 0x4, 16, 16, 4};
  else v = {"bgm(%d) ch=&H%08X", 2, kKivDebugBgmRecordSize, 0x2, 2, 2, 5};
  if (!w->data) return;
  for (int i = 0; i < v.handles && i < w->count; ++i)
    SetSecond(w, size_t(i), Format(v.handleText, i, HandleOfRecord(w->data, v.stride, i)));
  KivDebugChannelSource source = g_channelSource.load();
  if (!source) return;
  for (int ch = 0; ch < v.channels; ++ch) {
    KivDebugChannelFields f{};
    if (!source(v.group, ch, &f)) continue;
    size_t r = size_t(v.firstRow + v.rowsPerChannel * ch);
    SetSecond(w, r++, Format("[%d] init=%d / play=%d / reserved=%d / loop=%d / ogg=%d / single=%d / pause=%d",
                             ch, f.loaded, f.playing, f.reserved, f.loop, f.ogg, f.ended, f.paused));
    SetSecond(w, r++, Format("    hFile=%08Xh / filename=%s", f.source, f.fileName.c_str()));
    if (w->id == 15) {
      SetSecond(w, r++, Format("    start=%d / end=%d / loop=%d / sendpos=%d", f.start, f.end,
                               f.loopPoint, f.readPos));
      SetSecond(w, r++, Format("    totalpos=%d / prevCursor=%d", f.streamPos, f.lastCursor));
    } else {
      SetSecond(w, r++, Format("    start=%d / end=%d / loop=%d / now=%d", f.start, f.end,
                               f.loopPoint, f.readPos));
    }
    SetSecond(w, r, Format("    mode=%d / type=%d / fadetype=%d / fadetime=%d / vol=%d", f.mode,
                           f.type, f.fadeState, f.fadeTime, f.volume));
  }
}

}  // namespace

// ---- debug mode -------------------------------------------------------------

void KivDebugTestSetMode(int mode) { g_forcedMode.store(mode); }

int KivDebugOn() {
  int forced = g_forcedMode.load();
  if (forced >= 0) return forced;
  return KivDebugIs() ? 1 : 0;
}

// ---- output -------------------------------------------------------------------

int KivDebugPrintf(int id, const char* label, const char* format, ...) {
  if (!KivDebugOn()) return 1;
  if (t_locked) return 1;  // a line raised while this thread updates the windows
  if (id != 0 && (KivDebugWindowGetState() & 1)) return 1;

  // A line for no window, or for a hidden one, is not formatted (nor told of).
  {
    Lock lock;
    const Window* w = FindLocked(id);
    if (!w) return 0;
    if (!w->visible) return 1;
  }

  // Format before taking the lock; a line longer than the limit is cut (at a
  // character boundary), noted in the error log and told in a box.
  // One byte beyond the limit is kept, to see whether a two-byte character
  // crosses it.
  char line[kMaxLine + 2];
  int len = 0;
  if (format) {
    va_list ap;
    va_start(ap, format);
    len = std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
  }
  if (len < 0) len = 0;
  size_t n = size_t(len);
  if (n > kMaxLine) {
    n = plat::sjis::BoundaryAtOrBefore(std::string_view(line, kMaxLine + 1), kMaxLine);
    KivDebuggerOutput("print string count over\n");
    KivErrorLogPrintfBasic("print string count over");
    ShowLineOverBox();
  }
  line[n] = '\0';

  Lock lock;
  Window* w = FindLocked(id);
  if (!w) return 0;
  if (!w->visible) return 1;
  if (w->log.IsOpen()) w->log.Line(line, n);
  const int kind = w->kind & 0xFF;
  if (kind == KIV_DEBUG_TEXT_LOG && id != kHistoryId) {
    if (w->repeats.Repeat(line, n)) {
      // The count row follows the repeated line and grows with it.
      std::string note = KivLineRepeats::Note(w->repeats.Count());
      if (w->repeats.Count() > 1 && !w->rows.empty()) w->rows.back().first = std::move(note);
      else AddLogRowLocked(w, Row{std::move(note), ""});
      return 1;
    }
    (void)w->repeats.TakeNote();  // its row shows it already
  }
  if (w->kind == KIV_DEBUG_LABEL_LOG) AddLogRowLocked(w, Row{label ? label : "", std::string(line, n)});
  else AddLogRowLocked(w, Row{std::string(line, n), ""});
  return 1;
}

// ---- windows --------------------------------------------------------------------

int KivDebugWindowCreate(int id, const char* name, int kind) {
  if (!KivDebugOn()) return 0;
  const std::string title = name ? name : "";
  const std::string ini = SettingPath();
  const std::string folder = KivDebugReportFolder();
  Lock lock;
  if (FindLocked(id)) return 0;
  void* mem = KivMemoryAlloc(sizeof(Window), KIV_MEM_ZERO);
  if (!mem) return 0;
  Window* w = new (mem) Window();
  w->id = id;
  w->kind = kind;
  w->visible = 1;
  w->title = title;
  // A text log mirrors its lines into "<name>.txt", made anew; when the file
  // cannot be made the window simply has no log.
  if ((kind & 0xFF) == KIV_DEBUG_TEXT_LOG && !folder.empty() && plat::fs::CreateFolders(folder))
    (void)w->log.Open(folder + "\\" + title + ".txt");
  if (!ini.empty()) {
    int view = plat::ini::GetInt(ini, title, "view", 1);
    w->x = plat::ini::GetInt(ini, title, "x", 0);
    w->y = plat::ini::GetInt(ini, title, "y", 0);
    w->w = plat::ini::GetInt(ini, title, "w", kDefaultW);
    w->h = plat::ini::GetInt(ini, title, "h", kDefaultH);
    if (view == 0) w->visible = 0;
  }
  // The menu item goes before the first item whose command identifier is 0:
  // the separator at first, then the "system" window's item, so the program's
  // windows stand in creation order above "system".
  if (g_main.exists) {
    auto at = g_main.menu.begin();
    while (at != g_main.menu.end() && *at != 0 && *at != kMenuSeparator) ++at;
    g_main.menu.insert(at, id);
  }
  w->next = g_windows;
  g_windows = w;
  return 1;
}

int KivDebugWindowDelete(int id) {
  Window* w;
  {
    Lock lock;
    w = UnlinkLocked(id);
  }
  if (!w) return 0;
  DestroyWindow(w);
  return 1;
}

int KivDebugWindowDeleteLog(int id) {
  Lock lock;
  Window* w = FindLocked(id);
  if (!w) return 0;
  w->rows.clear();
  w->repeats.Reset();
  return 1;
}

int KivDebugSetData(int id, void* cell, int count) {
  Lock lock;
  Window* w = FindLocked(id);
  if (!w) return 0;
  w->data = cell ? *static_cast<void**>(cell) : nullptr;
  w->count = count > 0 ? count : 0;
  for (int i = 0; i < w->count; ++i) {
    Row row{std::to_string(i), ""};
    w->rows.insert(w->rows.begin() + std::min<size_t>(size_t(i), w->rows.size()), std::move(row));
  }
  return 0;
}

int KivDebugWindowToggle(int id) {
  Lock lock;
  Window* w = FindLocked(id);
  if (!w) return 0;
  w->visible = w->visible ? 0 : 1;
  return 1;
}

int KivDebugWindowToggleControl(unsigned int id) { return KivDebugWindowToggle(int(id)); }

void KivDebugWindowShowAll(int flag) {
  Lock lock;
  for (Window* w = g_windows; w; w = w->next) w->visible = flag ? 1 : 0;
}

int KivDebugWindowGetState(void) {
  Lock lock;
  return g_main.exists ? int(g_state.load()) : 0;
}

int KivDebugWindowSetState(int state) {
  Lock lock;
  if (!g_main.exists) return 0;
  g_state.store(uint32_t(state));
  return 1;
}

int KivBeginUpdate(int id) {
  if (!KivDebugOn()) return 1;
  Lock lock;
  Window* w = FindLocked(id);
  if (!w) return 0;
  w->updateLocked = true;
  return 1;
}

int KivEndUpdate(int) {
  Lock lock;
  for (Window* w = g_windows; w; w = w->next) w->updateLocked = false;
  return 1;
}

// ---- library-wide debug values ------------------------------------------------------

unsigned long KivDebugSetRegistryCount(int count) {
  g_registerCount.store(count);
  return 0;
}
unsigned long KivDebugSetEBP(int32_t* value) {
  g_ebp.store(value);
  return 0;
}
unsigned long KivDebugSetESP(int32_t* value) {
  g_esp.store(value);
  return 0;
}
int KivDebugSetSaveThumbnail(int value) {
  g_saveThumbnail.store(value);
  return 0;
}
int KivDebugSetStringNo(int number) {
  g_stringNo.store(number);
  return 0;
}

char* DebugSetActionList(const char* text) {
  Lock lock;
  std::memset(g_actionList, 0, sizeof g_actionList);
  if (text) std::strncpy(g_actionList, text, sizeof g_actionList - 1);
  return g_actionList;
}

void KivSpriteDebugList(void) {}

// ---- main debug window -------------------------------------------------------------

int KivDebugSystemInit() {
  if (!KivDebugOn()) return 0;
  // The base folder may only have been set since start-up tried to open the
  // error log (a program that lets the library find its folder): open it now.
  if (!KivErrorLogIsOpen()) KivErrorLogOpen();
  const std::string ini = SettingPath();
  {
    Lock lock;
    g_main = MainWindow{};
    g_main.exists = true;
    g_main.menu.push_back(kMenuSeparator);
    g_state.store(0);
    if (!ini.empty()) {
      g_main.x = std::max(0, int(plat::ini::GetInt(ini, "DebugWindow", "x", 0)));
      g_main.y = std::max(0, int(plat::ini::GetInt(ini, "DebugWindow", "y", 0)));
      g_main.w = plat::ini::GetInt(ini, "DebugWindow", "w", kDefaultW);
      g_main.h = plat::ini::GetInt(ini, "DebugWindow", "h", kDefaultH);
    }
  }
  KivDebugWindowCreate(0, "system", KIV_DEBUG_TEXT_LOG);
  return 1;
}

int KivDebugWindowSavePlacement() {
  const std::string path = SettingPath();
  std::string text;
  {
    Lock lock;
    if (!g_main.exists || path.empty()) return 0;
    // Read the file as it is, change the placement keys and write it back in
    // one atomic replacement, so every other line survives.
    std::vector<uint8_t> old;
    if (plat::fs::FileExists(path)) {
      if (!plat::fs::ReadFile(path, &old, plat::ini::kMaxFileSize)) return 0;
    }
    plat::ini::Document doc(std::string_view(reinterpret_cast<const char*>(old.data()), old.size()));
    auto put = [&doc](std::string_view section, std::string_view key, int value) {
      std::string v = std::to_string(value);
      std::string_view sv(v);
      doc.Set(section, key, &sv);
    };
    put("DebugWindow", "x", g_main.x);
    put("DebugWindow", "y", g_main.y);
    put("DebugWindow", "w", g_main.w);
    put("DebugWindow", "h", g_main.h);
    for (Window* w = g_windows; w; w = w->next) {
      std::string section = w->title.substr(0, plat::sjis::BoundaryAtOrBefore(w->title, 260));
      put(section, "view", w->visible);
      put(section, "x", w->x);
      put(section, "y", w->y);
      put(section, "w", w->w);
      put(section, "h", w->h);
    }
    text = doc.Text();
  }
  return plat::WriteFileAtomic(path, text.data(), text.size()) ? 1 : 0;
}

void KivDebugSystemEnd() {
  KivDebugViewRelease();
  {
    Lock lock;
    if (!g_main.exists) return;
  }
  KivDebugWindowSavePlacement();
  for (;;) {
    Window* w;
    {
      Lock lock;
      w = g_windows;
      if (w) g_windows = w->next;
    }
    if (!w) break;
    DestroyWindow(w);
  }
  Lock lock;
  g_main = MainWindow{};
  g_state.store(0);
}

int KivDebugMainWindowExists() {
  Lock lock;
  return g_main.exists ? 1 : 0;
}

bool KivDebugMainWindowPlacement(int* x, int* y, int* w, int* h) {
  Lock lock;
  if (!g_main.exists) return false;
  if (x) *x = g_main.x;
  if (y) *y = g_main.y;
  if (w) *w = g_main.w;
  if (h) *h = g_main.h;
  return true;
}

bool KivDebugWindowMove(int id, int x, int y, int w, int h) {
  Lock lock;
  if (id == -1) {
    if (!g_main.exists) return false;
    g_main.x = x, g_main.y = y, g_main.w = w, g_main.h = h;
    return true;
  }
  Window* win = FindLocked(id);
  if (!win) return false;
  win->x = x, win->y = y, win->w = w, win->h = h;
  return true;
}

// ---- status rows ---------------------------------------------------------------------

std::string KivDebugBinary32(uint32_t word) {
  std::string s(32, '0');
  for (int i = 0; i < 32; ++i)
    if (word & (0x80000000u >> i)) s[size_t(i)] = '1';
  return s;
}

std::vector<std::pair<std::string, std::string>> KivDebugStatusRows(const KivDebugStatus& in,
                                                                    const std::string& previousVram) {
  int32_t reg = g_registerCount.load();
  int32_t* ebp = g_ebp.load();
  int32_t* esp = g_esp.load();
  std::string vram = in.vramMB == -1 ? std::string("-")
                     : in.vramMB == -2 ? previousVram
                                       : Format("%d M", in.vramMB);
  std::string action;
  {
    Lock lock;
    action = g_actionList;
  }
  return {
      {"mouse", Format("( %d, %d )[ %d, %d ] wheel = %d", in.mouseX, in.mouseY, in.moveX, in.moveY,
                       in.wheel)},
      {"key", KivDebugBinary32(in.key)},
      {"joy", KivDebugBinary32(in.joy)},
      {"fps", Format("%d", in.fps)},
      {"task", Format("%d", in.taskCount)},
      {"VRAM", vram},
      {"mem_cnt", Format("%d", in.allocCount)},
      {"reg_cnt", Format("%d / %d", int(uint32_t(reg) & 0xFFFF), int(int16_t(uint32_t(reg) >> 16)))},
      {"ebp/esp", Format("%d / %d", ebp ? *ebp : 0, esp ? *esp : 0)},
      {"mosaic", g_saveThumbnail.load() ? std::string(SJIS("●●●")) : std::string("---")},
      {"keyrept", KivDebugBinary32(in.keyRepeat)},
      {"str_no", Format("%d", g_stringNo.load())},
      {"action", action},
  };
}

// ---- model access --------------------------------------------------------------------

bool KivDebugWindowSnapshot(int id, KivDebugWindowView* out) {
  Lock lock;
  Window* w = FindLocked(id);
  if (!w || !out) return false;
  out->id = w->id;
  out->kind = w->kind;
  out->visible = w->visible;
  out->title = w->title;
  out->x = w->x, out->y = w->y, out->w = w->w, out->h = w->h;
  out->hasLogFile = w->log.IsOpen();
  out->updateLocked = w->updateLocked;
  out->count = w->count;
  out->rows.clear();
  for (const Row& r : w->rows) out->rows.emplace_back(r.first, r.second);
  return true;
}

std::vector<int> KivDebugWindowIds() {
  Lock lock;
  std::vector<int> ids;
  for (Window* w = g_windows; w; w = w->next) ids.push_back(w->id);
  return ids;
}

std::vector<KivDebugMenuItem> KivDebugMenuItems() {
  Lock lock;
  std::vector<KivDebugMenuItem> items;
  for (int id : g_main.menu) {
    KivDebugMenuItem item;
    if (id == kMenuSeparator) {
      item.separator = true;
    } else if (Window* w = FindLocked(id)) {
      item.id = id;
      item.title = w->title;
      item.checked = w->visible != 0;
    }
    items.push_back(item);
  }
  return items;
}

void KivDebugSetChannelSource(KivDebugChannelSource source) { g_channelSource.store(source); }

void KivDebugWindowTimerTick(int id) {
  Lock lock;
  Window* w = FindLocked(id);
  if (!w || w->kind == KIV_DEBUG_TEXT_LOG || w->editing) return;
  if (id == 14 || id == 15 || id == 19) {
    ShowChannelsLocked(w);
    return;
  }
  if (!w->data) return;
  const int32_t* values = static_cast<const int32_t*>(w->data);
  for (int i = 0; i < w->count && size_t(i) < w->rows.size(); ++i)
    w->rows[size_t(i)].second = std::to_string(values[i]);
}

int KivDebugWindowEditBegin(int id, int row) {
  Lock lock;
  Window* w = EditableLocked(id, row);
  if (!w) return 0;
  w->editing = true;
  return 1;
}

void KivDebugWindowEditCancel(int id) {
  Lock lock;
  if (Window* w = FindLocked(id)) w->editing = false;
}

int KivDebugWindowEditRow(int id, int row, const char* text) {
  Lock lock;
  Window* w = EditableLocked(id, row);
  if (!w) return 0;
  w->editing = false;
  std::string value = text ? text : "";
  if (value.size() > kMaxEdit) value.resize(plat::sjis::BoundaryAtOrBefore(value, kMaxEdit));
  w->rows[size_t(row)].second = value;
  if (w->data && row < w->count)
    static_cast<int32_t*>(w->data)[row] = int32_t(std::strtol(value.c_str(), nullptr, 10));
  return 1;
}
