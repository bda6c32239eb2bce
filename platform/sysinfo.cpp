// Machine questions over sysinfo, statvfs, getifaddrs, SDL and posix_spawn.
#include "platform/sysinfo.h"

#include <SDL.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace plat::sysinfo {

bool ReadMemory(Memory* out) {
  struct ::sysinfo si {};
  if (::sysinfo(&si) != 0) return false;
  uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  out->totalPhys = uint64_t(si.totalram) * unit;
  // Page cache is in neither figure, so it counts as used in loadPercent.
  out->availPhys = (uint64_t(si.freeram) + uint64_t(si.bufferram)) * unit;
  out->totalSwap = uint64_t(si.totalswap) * unit;
  out->availSwap = uint64_t(si.freeswap) * unit;
  // 2 GB available of 8 GB gives 100 - 25 = 75; the division rounds the available share down, so 1
  // of 3 gives 67.
  out->loadPercent = out->totalPhys ? uint32_t(100 - out->availPhys * 100 / out->totalPhys) : 0;
  struct rlimit rl {};
  uint64_t space = uint64_t(1) << 47;  // the user address space of the platform
  // A limit on the process's address space lowers the figure; what is already mapped is not
  // subtracted, so total and available are equal.
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < space) space = rl.rlim_cur;
  out->totalVirtual = space;
  out->availVirtual = space;
  return true;
}

bool DiskFree(const std::string& hostPath, uint64_t* userFree, uint64_t* total, uint64_t* free) {
  struct statvfs st {};
  if (statvfs(hostPath.c_str(), &st) != 0) return false;
  // statvfs counts blocks in units of f_frsize; f_bsize stands in when that is 0. f_bavail below
  // leaves out blocks reserved for privileged users, f_bfree includes them.
  uint64_t f = st.f_frsize ? st.f_frsize : st.f_bsize;
  *userFree = uint64_t(st.f_bavail) * f;
  *total = uint64_t(st.f_blocks) * f;
  *free = uint64_t(st.f_bfree) * f;
  return true;
}

bool NetworkUp() {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  // The walk ends at the first match. IFF_RUNNING is asked beside IFF_UP because an enabled
  // interface may have no link.
  bool up = false;
  for (struct ifaddrs* a = list; a && !up; a = a->ifa_next)
    up = a->ifa_addr && (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING) && !(a->ifa_flags & IFF_LOOPBACK);
  freeifaddrs(list);
  return up;
}

namespace {
bool VideoRuns() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }
}  // namespace

int DisplayCount() {
  if (!VideoRuns()) return 0;
  int n = SDL_GetNumVideoDisplays();
  return n > 0 ? n : 0;
}

bool DisplayMode(int index, int32_t* width, int32_t* height, int32_t* refresh) {
  if (!VideoRuns() || index < 0 || index >= DisplayCount()) return false;
  SDL_DisplayMode m{};
  if (SDL_GetCurrentDisplayMode(index, &m) != 0) return false;
  *width = m.w;
  *height = m.h;
  *refresh = m.refresh_rate;
  return true;
}

bool DesktopSize(int32_t* width, int32_t* height) {
  if (!VideoRuns() || DisplayCount() < 1) return false;
  // The desktop mode of the first display, which stays the same while a fullscreen window has
  // switched the current mode.
  SDL_DisplayMode m{};
  if (SDL_GetDesktopDisplayMode(0, &m) != 0) return false;
  *width = m.w;
  *height = m.h;
  return true;
}

bool DisplayAt(int32_t x, int32_t y, int32_t rect[4]) {
  int n = DisplayCount();
  int64_t best = INT64_MAX;
  bool found = false;
  for (int i = 0; i < n; i++) {
    SDL_Rect r{};
    if (SDL_GetDisplayBounds(i, &r) != 0) continue;
    // Distance to the nearest pixel column inside, 0 within: for columns 0 to 1919, x = 1920 gives
    // 1 and x = -5 gives 5.
    int64_t dx = x < r.x ? int64_t(r.x) - x : x >= r.x + r.w ? int64_t(x) - (r.x + r.w - 1) : 0;
    int64_t dy = y < r.y ? int64_t(r.y) - y : y >= r.y + r.h ? int64_t(y) - (r.y + r.h - 1) : 0;
    int64_t d = dx * dx + dy * dy;
    // Strictly less, so of displays at equal distance the first one stays.
    if (d < best) {
      best = d;
      rect[0] = r.x, rect[1] = r.y, rect[2] = r.w, rect[3] = r.h;
      found = true;
    }
  }
  return found;
}

bool TouchPresent() { return VideoRuns() && SDL_GetNumTouchDevices() > 0; }

// Tests existence alone, not whether this user may open the device.
bool GraphicsDevicePresent() { return access("/dev/dri", F_OK) == 0 || access("/dev/nvidiactl", F_OK) == 0; }

namespace {

// Maps by key position: SDL scancodes name places on a US keyboard, so on another layout 'A'
// answers for the key at that place, not the one printed A. The side-less codes 0x10 to 0x12 are
// resolved in KeyHeld.
SDL_Scancode ScancodeOf(int vk) {
  if (vk >= 'A' && vk <= 'Z') return SDL_Scancode(SDL_SCANCODE_A + (vk - 'A'));
  // SDL places 0 after 9, in the digit row and on the keypad, so zero is handled apart: '3' gives
  // SDL_SCANCODE_1 + 2, and 0x65 gives SDL_SCANCODE_KP_1 + 4, keypad 5.
  if (vk >= '1' && vk <= '9') return SDL_Scancode(SDL_SCANCODE_1 + (vk - '1'));
  if (vk == '0') return SDL_SCANCODE_0;
  if (vk >= 0x70 && vk <= 0x7B) return SDL_Scancode(SDL_SCANCODE_F1 + (vk - 0x70));
  if (vk >= 0x60 && vk <= 0x69) return vk == 0x60 ? SDL_SCANCODE_KP_0 : SDL_Scancode(SDL_SCANCODE_KP_1 + (vk - 0x61));
  switch (vk) {
    case 0x08: return SDL_SCANCODE_BACKSPACE;
    case 0x09: return SDL_SCANCODE_TAB;
    case 0x0D: return SDL_SCANCODE_RETURN;
    case 0x13: return SDL_SCANCODE_PAUSE;
    case 0x14: return SDL_SCANCODE_CAPSLOCK;
    case 0x1B: return SDL_SCANCODE_ESCAPE;
    case 0x20: return SDL_SCANCODE_SPACE;
    case 0x21: return SDL_SCANCODE_PAGEUP;
    case 0x22: return SDL_SCANCODE_PAGEDOWN;
    case 0x23: return SDL_SCANCODE_END;
    case 0x24: return SDL_SCANCODE_HOME;
    case 0x25: return SDL_SCANCODE_LEFT;
    case 0x26: return SDL_SCANCODE_UP;
    case 0x27: return SDL_SCANCODE_RIGHT;
    case 0x28: return SDL_SCANCODE_DOWN;
    case 0x2C: return SDL_SCANCODE_PRINTSCREEN;
    case 0x2D: return SDL_SCANCODE_INSERT;
    case 0x2E: return SDL_SCANCODE_DELETE;
    case 0x6A: return SDL_SCANCODE_KP_MULTIPLY;
    case 0x6B: return SDL_SCANCODE_KP_PLUS;
    case 0x6D: return SDL_SCANCODE_KP_MINUS;
    case 0x6E: return SDL_SCANCODE_KP_PERIOD;
    case 0x6F: return SDL_SCANCODE_KP_DIVIDE;
    case 0xA0: return SDL_SCANCODE_LSHIFT;
    case 0xA1: return SDL_SCANCODE_RSHIFT;
    case 0xA2: return SDL_SCANCODE_LCTRL;
    case 0xA3: return SDL_SCANCODE_RCTRL;
    case 0xA4: return SDL_SCANCODE_LALT;
    case 0xA5: return SDL_SCANCODE_RALT;
    default: return SDL_SCANCODE_UNKNOWN;
  }
}

}  // namespace

bool KeyHeld(int vk) {
  if (vk < 0 || vk > 255 || !VideoRuns()) return false;
  if (vk == 1 || vk == 2 || vk == 4) {
    uint32_t b = SDL_GetMouseState(nullptr, nullptr);
    // The two numberings differ: code 2 is the right button, which is SDL's button 3 and mask 0x4.
    return (b & SDL_BUTTON(vk == 1 ? SDL_BUTTON_LEFT : vk == 2 ? SDL_BUTTON_RIGHT : SDL_BUTTON_MIDDLE)) != 0;
  }
  int n = 0;
  const uint8_t* st = SDL_GetKeyboardState(&n);
  // n bounds the index into SDL's array, which changes when events are pumped, so the answer is as
  // of the last pump.
  auto held = [&](SDL_Scancode c) { return c != SDL_SCANCODE_UNKNOWN && int(c) < n && st[c]; };
  switch (vk) {  // the side-less codes answer for either side
    case 0x10: return held(SDL_SCANCODE_LSHIFT) || held(SDL_SCANCODE_RSHIFT);
    case 0x11: return held(SDL_SCANCODE_LCTRL) || held(SDL_SCANCODE_RCTRL);
    case 0x12: return held(SDL_SCANCODE_LALT) || held(SDL_SCANCODE_RALT);
    default: return st && held(ScancodeOf(vk));
  }
}

bool SetHostWindowTitle(void* hostWindow, const char* titleUtf8) {
  if (!hostWindow || !VideoRuns()) return false;
  SDL_SetWindowTitle(static_cast<SDL_Window*>(hostWindow), titleUtf8 ? titleUtf8 : "");
  return true;
}

namespace {

// The pointers refer to the caller's strings, which must outlive the result; the null at the end
// is how the spawn call finds its length.
std::vector<char*> Argv(const std::vector<std::string>& argv) {
  std::vector<char*> v;
  for (const std::string& a : argv) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

// Children start with no signal blocked, whatever the spawning thread blocks (the game program
// holds the termination signals blocked through its start-up, and its threads inherit that).
struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() {
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // Without this flag the mask set above is ignored and the child inherits the thread's own.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

}  // namespace

bool SpawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> v = Argv(argv);
  pid_t pid = 0;
  SpawnAttr sa;
  if (posix_spawnp(&pid, v[0], nullptr, &sa.attr, v.data(), environ) != 0) return false;
  // Without a wait the ended child would stay a zombie until this process ends. The thread holds
  // pid by value, so it can outlive the call.
  std::thread([pid] {  // reaps the child when it ends
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

int RunCapture(const std::vector<std::string>& argv, std::string* out, size_t maxBytes) {
  if (argv.empty()) return -1;
  int fds[2];
  // Both ends close when the child's program starts; the copy made on descriptor 1 does not carry
  // the flag and stays open.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  std::vector<char*> v = Argv(argv);
  pid_t pid = 0;
  SpawnAttr sa;
  int rc = posix_spawnp(&pid, v[0], &fa, &sa.attr, v.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent's write end has to be closed before reading, or read would wait for more after the
  // child is done.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past maxBytes the output is still read and dropped, so the child does not block on a full
    // pipe. Text already in *out counts: from an empty one, maxBytes 5000 takes 4096 and then 904
    // bytes of two full reads.
    if (out->size() < maxBytes) out->append(buf, std::min(size_t(n), maxBytes - out->size()));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace plat::sysinfo
