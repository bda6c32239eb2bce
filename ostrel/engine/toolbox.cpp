// The toolbox's shared helpers, the default machine services and the reset of its statics.
#include "ostrel/engine/toolbox.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/ui.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/host.h"
#include "platform/sjis.h"
#include "platform/sysinfo.h"

// ---- context ---------------------------------------------------------------------------------

AdvContext* AdvToolboxContext(AdvScript* s) {
  if (!s || !s->ctx) return nullptr;
  // A bare machine is attached with a context pointer that does not hold it.
  return &s->ctx->script == s ? s->ctx : nullptr;
}

// The global task data is returned only if the context embedded in it is this script's own,
// compared by address. A bare machine, or a script belonging to some other context, gets null even
// while a task exists.
AdvTaskData* AdvToolboxTask(AdvScript* s) {
  AdvContext* ctx = AdvToolboxContext(s);
  if (!ctx) return nullptr;
  AdvTaskData* td = AdvGetTaskData();
  if (td && &td->context == ctx) return td;
  return nullptr;
}

// ---- arguments -----------------------------------------------------------------------------------

namespace {
// One flag serves all string variables: after the first cut, cuts in other variables stay silent
// too, until AdvToolboxResetStaticsForTests clears it.
std::atomic<bool> gCutLogged{false};
}

void AdvStoreString(AdvScript* s, uint32_t n, const char* text, size_t len) {
  if (n >= ADV_STRING_VARIABLES) {
    AdvLogError(s, "string variable out of range %d", int32_t(n));
    return;
  }
  // One byte of the variable is kept back for the terminator, so dst[len] stays inside the buffer
  // even at the largest length.
  constexpr size_t cap = ADV_STRING_VARIABLE_BYTES - 1;
  if (len > cap) {
    // exchange sets the flag and returns its old value in one step, so if two threads cut a text
    // at once only one of them logs.
    if (!gCutLogged.exchange(true)) AdvLogError(s, "string variable %d: text of %zu bytes cut at %zu", int32_t(n), len, cap);
    len = cap;
  }
  char* dst = s->strings.text[n];
  // The source may lie inside the same variable, hence memmove. The length test keeps an empty
  // string_view, whose data pointer can be null, away from the call.
  if (len) std::memmove(dst, text, len);
  dst[len] = 0;
}

// The size comes from the region that KivFileCreate fills in while opening. The handle is needed
// only for that, and the region is a local, so it can still be read after the close.
int64_t AdvDataFileSize(const char* name) {
  if (!name || !*name) return -1;
  KivFileRegion region{};
  KivFileHandle h = gKiv.KivFileCreate(name, &region);
  if (h == KIV_INVALID_HANDLE) return -1;
  gKiv.KivFileClose(h);
  return int64_t(region.size);
}

void AdvLogNotString(AdvScript* s, const char* cmd) {
  AdvLogError(s, SJIS("%s : string型以外の型を指定しました。"), cmd);
}

// ---- default machine services ----------------------------------------------------------------

AdvLocalTime AdvToolboxSystem::LocalTime() {
  // Seconds and milliseconds come from one clock reading, so they belong to the same instant; two
  // readings could straddle a second.
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm {};
  localtime_r(&ts.tv_sec, &tm);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become year 2024, month 1.
  // Nanoseconds are divided down: 999,999,999 gives 999 ms.
  return AdvLocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                      int32_t(ts.tv_nsec / 1000000)};
}

// The platform's clock, so that a test run's manual clock governs the script's clock too.
uint32_t AdvToolboxSystem::MonotonicMs() { return gKiv.KivClockGetMs(); }

// Unlike MonotonicMs this bypasses the platform's clock, so a manual clock does not govern it. The
// starting point of the steady clock is unspecified: only differences between two readings mean
// something.
int64_t AdvToolboxSystem::SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void AdvToolboxSystem::SleepMs(uint32_t ms) { gKiv.KivClockSleep(ms); }

bool AdvToolboxSystem::KeyDown(int vk) { return plat::sysinfo::KeyHeld(vk); }

bool AdvToolboxSystem::PadRead(KivPadState* out) { return gKiv.KivInputGetPadState(out) != 0; }

namespace {

// The display is probed only under the Auto choice; an explicit choice of host settles the answer
// by itself.
bool Headless() {
  return plat::Env().host == plat::HostChoice::Headless ||
         (plat::Env().host == plat::HostChoice::Auto && !plat::HostDisplayAvailable());
}

}  // namespace

bool AdvToolboxSystem::ShellOpen(const char* targetSjis) {
  if (Headless() || !targetSjis || !*targetSjis) return false;
  std::string target = targetSjis;
  // The first four bytes, compared with case, pick the route: an address is only converted to
  // UTF-8, while anything else must map to a host path or nothing is started.
  bool address = std::strncmp(targetSjis, "http", 4) == 0;
  std::string arg;
  if (address) arg = plat::sjis::ToUtf8Lossy(target);
  else if (!plat::fs::ToHostPath(target, &arg)) return false;
  return plat::sysinfo::SpawnDetached({"xdg-open", arg});
}

int32_t AdvToolboxSystem::MessageBox(const char* textSjis, const char* captionSjis, int32_t type) {
  // The button set sits in the low four bits, so higher flag bits are ignored: 0x24 is handled as
  // 4, kAdvMbYesNo. The UI service knows just Ok and YesNo boxes, so each two-way set is asked as
  // a YesNo box and its answer translated back.
  switch (type & 0xF) {
    case kAdvMbOkCancel:
      return AdvUi()->MessageBox(textSjis, captionSjis, AdvBoxKind::YesNo, AdvBoxIcon::Question, true) ? kAdvIdOk : kAdvIdCancel;
    case kAdvMbYesNo:
    // The box shown has two buttons, so this set answers Yes or No and never kAdvIdCancel.
    case kAdvMbYesNoCancel:
      return AdvUi()->MessageBox(textSjis, captionSjis, AdvBoxKind::YesNo, AdvBoxIcon::Question, true) ? kAdvIdYes : kAdvIdNo;
    case kAdvMbRetryCancel:
      return AdvUi()->MessageBox(textSjis, captionSjis, AdvBoxKind::YesNo, AdvBoxIcon::Warning, true) ? kAdvIdRetry : kAdvIdCancel;
    default:
      AdvUi()->MessageBox(textSjis, captionSjis, AdvBoxKind::Ok, AdvBoxIcon::Info, true);
      return kAdvIdOk;
  }
}

bool AdvToolboxSystem::FileDialog(bool save, const std::string& filterSjis, const char* titleSjis,
                                  const char* initialSjis, const std::string& folderSjis, std::string* chosen) {
  // Without a display the caller sees the same false as for a cancelled dialog.
  if (Headless()) return false;
  std::vector<std::string> argv = {"zenity", "--file-selection"};
  if (save) argv.push_back("--save");
  if (titleSjis && *titleSjis) argv.push_back("--title=" + plat::sjis::ToUtf8Lossy(titleSjis));
  std::string folder;
  if (!folderSjis.empty() && plat::fs::ToHostPath(folderSjis, &folder)) {
    // The suggested name is passed on only together with a folder that maps to a host path;
    // otherwise zenity picks its own starting place.
    std::string initial = initialSjis ? plat::sjis::ToUtf8Lossy(initialSjis) : "";
    argv.push_back("--filename=" + folder + "/" + initial);
  }
  // The filter list: pairs of zero-terminated texts (name, patterns).
  for (size_t at = 0; at < filterSjis.size();) {
    // Reading through c_str() stops at the next zero, and adding size + 1 steps over it. For
    // "Text\0*.txt\0" (11 bytes) the name moves `at` to 5 and the pattern moves it to 11, which
    // ends the loop after one filter, "Text | *.txt".
    std::string name = filterSjis.c_str() + at;
    at += name.size() + 1;
    // An empty name marks the end of the list, and a last name with no pattern after it is
    // dropped.
    if (name.empty() || at >= filterSjis.size()) break;
    std::string pattern = filterSjis.c_str() + at;
    at += pattern.size() + 1;
    argv.push_back("--file-filter=" + plat::sjis::ToUtf8Lossy(name) + " | " + pattern);
  }
  std::string out;
  // zenity exits with a non-zero code when the user cancels. `chosen` is written only after every
  // step has succeeded, so a false return leaves it as it was.
  if (plat::sysinfo::RunCapture(argv, &out, 4096) != 0) return false;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (out.empty()) return false;
  std::string sys;
  if (!plat::fs::FromHostPath(out, &sys)) return false;
  *chosen = sys;
  return true;
}

// The answer is 1 for any network that is up; this implementation does not tell LAN from WAN.
int32_t AdvToolboxSystem::NetworkAlive() { return plat::sysinfo::NetworkUp() ? 1 : 0; }
bool AdvToolboxSystem::TouchPresent() { return plat::sysinfo::TouchPresent(); }

// The page figures are physical memory plus swap: 8 GiB of memory with 2 GiB of swap reports a
// total of 10 GiB. On failure `out` is left untouched.
bool AdvToolboxSystem::MemoryStatus(AdvMemoryInfo* out) {
  plat::sysinfo::Memory m;
  if (!plat::sysinfo::ReadMemory(&m)) return false;
  *out = AdvMemoryInfo{m.loadPercent, m.totalPhys, m.availPhys, m.totalPhys + m.totalSwap,
                       m.availPhys + m.availSwap, m.totalVirtual, m.availVirtual, 0};
  return true;
}

bool AdvToolboxSystem::DiskFree(const std::string& sysPath, uint64_t out[3]) {
  std::string host;
  // An empty path stands for the current folder.
  if (!plat::fs::ToHostPath(sysPath.empty() ? "." : sysPath, &host)) return false;
  return plat::sysinfo::DiskFree(host, &out[0], &out[1], &out[2]);
}

int32_t AdvToolboxSystem::DisplayCount() { return plat::sysinfo::DisplayCount(); }

bool AdvToolboxSystem::DisplayMode(int32_t adapter, AdvDisplayMode* out) {
  return plat::sysinfo::DisplayMode(adapter, &out->width, &out->height, &out->refresh);
}

bool AdvToolboxSystem::MonitorAt(int32_t x, int32_t y, int32_t rect[4]) { return plat::sysinfo::DisplayAt(x, y, rect); }

int32_t AdvToolboxSystem::SystemMetrics(int32_t index) {
  int32_t w = 0, h = 0;
  // Index 0 is the desktop's width and 1 its height. Other indices, and a desktop size that can't
  // be read, give 0.
  if ((index == 0 || index == 1) && plat::sysinfo::DesktopSize(&w, &h)) return index == 0 ? w : h;
  return 0;
}

namespace {
AdvToolboxSystem* gSystem = nullptr;
AdvToolboxSystem& DefaultSystem() {
  // Created on first use and never deleted, so it can still be called while other statics are
  // destroyed at exit.
  static AdvToolboxSystem* sys = new AdvToolboxSystem();
  return *sys;
}
}  // namespace

AdvToolboxSystem* AdvToolbox() { return gSystem ? gSystem : &DefaultSystem(); }
void AdvSetToolboxForTests(AdvToolboxSystem* system) { gSystem = system; }

void AdvSetCaption(const char* captionSjis) {
  void* window = gKiv.KivGetWindowHandle();
  if (!window) return;  // headless: there is no caption
  struct Job {
    void* window;
    // The title is converted into the job before the hand-over, so the window's thread never reads
    // the caller's pointer. A null caption becomes an empty title.
    std::string title;
  } job{window, plat::sjis::ToUtf8Lossy(captionSjis ? captionSjis : "")};
  // Windows belong to the thread that made them: the caption is set there, and the call waits
  // for it (so the job may live on this stack).
  gKiv.KivAttachProcess([](void* arg) {
    auto* j = static_cast<Job*>(arg);
    plat::sysinfo::SetHostWindowTitle(j->window, j->title.c_str());
  }, &job);
}

AdvToolboxHooks& AdvToolboxHook() {
  // All entries start null. As a local static it is built on first use, so a subsystem may
  // register hooks from its own static initialiser.
  static AdvToolboxHooks hooks{};
  return hooks;
}

// The installed system and the hooks are not touched directly here; a test that replaced the
// system puts the default back with AdvSetToolboxForTests(nullptr).
void AdvToolboxResetStaticsForTests() {
  gCutLogged = false;
  AdvMemBlockResetStatics();
  AdvDataFileCloseAll();
  AdvFilesResetStatics();
  AdvSystemResetStatics();
  AdvEnvResetStatics();
  AdvMiscResetStatics();
}
