// Library start-up and the core record: the start record the program fills,
// start and stop, and the small accessors that hand parts of the core to the
// program.
//
// Calling order (all on the program's main thread, which becomes the window
// thread): KivDefaultCreate -> change fields -> KivInit -> KivRun (kiv_thread.h)
// -> KivGetSystemParameters -> KivUninit.
#pragma once

#include "kiv_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// The program's start function: called first on the game thread; 0 ends the program.
typedef int (*KivStartFunction)(void);
// The program's end function: called when the game thread leaves its frame loop,
// with the data block of the first top-level task (null when there is none).
typedef void (*KivEndFunction)(void* firstTaskData);

// The start record, exchanged by address. Field order is fixed; pointers are
// natural pointers in this 64-bit build.
typedef struct KivSystemParameters {
  void* instanceHandle;          // 1  the program's module handle (handed through)
  int32_t startFullScreen;       // 2  1 = full screen; the live copy is the current flag
  int32_t debugMode;             // 3  debug mode (KIV_DEBUG=1 forces it)
  const char* windowTitle;       // 4  Shift-JIS title; default "WindowTitle"
  const char* windowClassName;   // 5  default "CLASS"
  const char* iconName;          // 6  icon resource name (unused on this platform)
  const char* menuName;          // 7  menu resource name (unused on this platform)
  const char* commandLine;       // 8  handed through; returned by KivGetCmdLine
  uint32_t windowStyle;          // 9  default 0x02CF0000 (sizing frame, min/max boxes)
  int32_t frameRate;             // 10 frames per second; -1 = unlimited; default 60
  int32_t windowX;               // 11 window left (kept current)
  int32_t windowY;               // 12 window top (kept current)
  int32_t windowWidth;           // 13 client width, non-zero; default 1280
  int32_t windowHeight;          // 14 client height, non-zero; default 720
  int32_t virtualWidth;          // 15 virtual screen width; default 1280
  int32_t virtualHeight;         // 16 virtual screen height; default 720
  int32_t textureSlotCount;      // 17 default 256
  int32_t reservedCount;         // 18 default 512, read by nothing
  int32_t randomTableSize;       // 19 default 2048
  KivStartFunction startFunction;  // 20 required
  KivEndFunction endFunction;      // 21 optional
  int32_t adapterIndex;          // 22 display adapter ordinal
  uint32_t windowOptions;        // 23 bit 0: do not show the window; bit 2: refuse mode switching
  uint32_t systemFlags;          // 24 default 0x441B (see KIV_SYSFLAG_*)
  int32_t waitMode;              // 25 2 = sleep to the frame time; 1 = present synchronised
  int32_t aspectMode;            // 26 0-3, default 1
  int32_t wmvEnabled;            // 27 default 1
} KivSystemParameters;

// systemFlags bits.
#define KIV_SYSFLAG_RUN_INACTIVE 0x1u   // keep running while inactive or minimised
#define KIV_SYSFLAG_RENDER_MODE0 0x2u   // renderer mode bit 0; default of both filters
#define KIV_SYSFLAG_SCREENSAVER 0x4u    // the screen saver may start
#define KIV_SYSFLAG_3D 0x8u             // hardware back end; clear = software back end
#define KIV_SYSFLAG_FX 0x10u            // load FX effects
#define KIV_SYSFLAG_FILTER1_1 0x200u
#define KIV_SYSFLAG_FILTER1_2 0x400u
#define KIV_SYSFLAG_FILTER1_3 0x800u
#define KIV_SYSFLAG_FILTER2_1 0x2000u
#define KIV_SYSFLAG_FILTER2_2 0x4000u

// windowOptions bits.
#define KIV_WINOPT_HIDDEN 0x1u
#define KIV_WINOPT_NO_MODE_SWITCH 0x4u

// Library entry point: returns 1 for every reason (kept for the export list).
KIV_API int KivDllMain(void* module, uint32_t reason, void* reserved);

// Zero-fills *p, then writes the defaults. The desktop size comes from the fixed
// desktop when one is set, else from the host's desktop. Returns 1 (0 for null).
KIV_API int KivDefaultCreate(KivSystemParameters* p);
// Main thread. Creates the window (or the headless stand-in) and starts every
// subsystem. Returns 1 when ready, 0 on failure (a numbered message box has been
// shown and everything made so far has been released). *p stays the caller's.
KIV_API int KivInit(KivSystemParameters* p);
// Main thread, after KivRun returned. Runs every task's end procedure, stops
// every subsystem. Returns 0 when there is no core record, else 1.
KIV_API int KivUninit(void);
// Copies the live parameters out (no effect without a core record or for null).
KIV_API void KivGetSystemParameters(KivSystemParameters* out);

// Accessors: any thread, no lock; each returns 0/null without a core record.
KIV_API void* KivGetCore(void);            // the active back-end record
KIV_API void* KivGetRender(void);          // the active render list
KIV_API void* KivGetWindowHandle(void);    // the host window (null when headless)
KIV_API void* KivGetInstanceHandle(void);  // instanceHandle
KIV_API const char* KivGetCmdLine(void);   // commandLine
KIV_API int KivDebugIs(void);              // debugMode
KIV_API int Kiv3DIs(void);                 // systemFlags & 8
KIV_API int KivCheckWindowMode(void);      // current full-screen flag
KIV_API int KivCheckAspectMode(void);      // current aspect mode
KIV_API int IsActive(void);                // 0 while minimised, else the active flag
KIV_API int IsMovie(void);                 // movie playing flag
KIV_API int IsSystemEnd(void);             // set once the threads are being stopped
// Stores the flag that makes Alt+Enter ignored and closing end without the quit
// question. Returns its argument.
KIV_API int KivDisableChangeWindowMode(int value);
// The window-mode change time stamp: read it, or set it to the current time (returns the new stamp).
KIV_API uint32_t KivGetChangeWindowModeTime(void);
KIV_API uint32_t KivSetChangeWindowModeTime(void);
// Does nothing.
KIV_API void KivDebugDump(void);
// Sets the hardware back end's power-of-two texture flag (hardware mode only).
KIV_API void KivSetPow(int flag);
// The running hardware back end's largest texture side in pixels; 0 when it is not running.
KIV_API int KivGetMaxTextureSize(void);
// The texture memory available to the running hardware back end in MiB, as its driver tells it;
// 0 when the back end is not running or the driver cannot tell. Asked of the driver on the game
// thread; other threads get the last answer.
KIV_API int KivGetAvailableTextureMem(void);

#ifdef __cplusplus
}
#endif
