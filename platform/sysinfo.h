// Questions about the machine that scripts may ask (memory, disk, network, displays, keys) and
// starting helper programs, over the system's own calls. Each answers false / 0 when the system
// has no answer; none of them blocks for long (the helper-program runner waits for its child).
// Any thread unless stated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::sysinfo {

struct Memory {
  uint32_t loadPercent = 0;
  uint64_t totalPhys = 0, availPhys = 0, totalSwap = 0, availSwap = 0;
  uint64_t totalVirtual = 0, availVirtual = 0;
};
// sysinfo(2); the address space of the process as "virtual".
bool ReadMemory(Memory* out);

// statvfs of the host path: bytes free for this user, total bytes, total free bytes.
bool DiskFree(const std::string& hostPath, uint64_t* userFree, uint64_t* total, uint64_t* free);

// True when an interface other than loopback is up with an address (no traffic is sent).
bool NetworkUp();

// Displays through SDL's video subsystem when it runs in this process (else 0 / false).
int DisplayCount();
bool DisplayMode(int index, int32_t* width, int32_t* height, int32_t* refresh);
bool DesktopSize(int32_t* width, int32_t* height);
// The display containing the point, else the nearest: x, y, width, height.
bool DisplayAt(int32_t x, int32_t y, int32_t rect[4]);
// True when a touch device is known to SDL.
bool TouchPresent();
// True when the machine has a graphics device an OpenGL driver could draw on (a render node
// under /dev/dri, or the proprietary driver's control device); without one OpenGL draws on the
// processor.
bool GraphicsDevicePresent();

// Keys held now through SDL's keyboard state (video subsystem running). vk is a Windows
// virtual-key code; 1, 2 and 4 are the mouse buttons. False for codes without a key.
bool KeyHeld(int vk);

// Sets the caption of the host window (the handle the library hands out for its window). Window
// thread only. False without a window.
bool SetHostWindowTitle(void* hostWindow, const char* titleUtf8);

// Starts a program found on PATH without waiting (stdin/stdout untouched). True when started.
bool SpawnDetached(const std::vector<std::string>& argv);
// Runs a program found on PATH, waits for it and collects its standard output (at most
// maxBytes). Returns its exit status, or -1 when it could not be started.
int RunCapture(const std::vector<std::string>& argv, std::string* out, size_t maxBytes);

}  // namespace plat::sysinfo
