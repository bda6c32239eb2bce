// What the other library modules use of the core: the live parameters and
// flags of the core record, thread identity, messages to the game thread and
// the window thread, the device lock, and the task-list internals.
//
// Message numbers keep the platform numbering WM_APP + n (0x8000 + n).
#pragma once

#include <cstdint>

#include "kiv_core.h"
#include "kiv_task.h"
#include "kiv_thread.h"

// ---- message numbers --------------------------------------------------------
constexpr uint32_t KIV_WM_APP = 0x8000;
// Window thread (sent or posted to the main window).
constexpr uint32_t KIV_WND_MOVIE_EVENT = KIV_WM_APP + 100;
constexpr uint32_t KIV_WND_DEVICE_RESTORE = KIV_WM_APP + 101;
constexpr uint32_t KIV_WND_MODE_CHANGE = KIV_WM_APP + 102;     // wParam 1 full screen, 0 window
constexpr uint32_t KIV_WND_INSPECTOR = KIV_WM_APP + 103;       // wParam 1 sprite, 2 camera
constexpr uint32_t KIV_WND_END_SEQUENCE = KIV_WM_APP + 105;
constexpr uint32_t KIV_WND_PROCESS = KIV_WM_APP + 106;         // wParam job, lParam argument
constexpr uint32_t KIV_WND_CLIENT_SIZE = KIV_WM_APP + 107;     // wParam width, lParam height
constexpr uint32_t KIV_WND_ASPECT = KIV_WM_APP + 108;          // wParam mode
constexpr uint32_t KIV_WND_SET_CURSOR = KIV_WM_APP + 109;
constexpr uint32_t KIV_WND_SHOW_CURSOR = KIV_WM_APP + 110;     // wParam show flag
// Game thread.
constexpr uint32_t KIV_GAME_LEAVE = KIV_WM_APP + 100;
constexpr uint32_t KIV_GAME_MODE_REQUEST = KIV_WM_APP + 101;   // wParam 1 full screen, 0 window
constexpr uint32_t KIV_GAME_DEVICE_LOST = KIV_WM_APP + 102;
constexpr uint32_t KIV_GAME_SIZE_REQUEST = KIV_WM_APP + 103;   // wParam width, lParam height
constexpr uint32_t KIV_GAME_ASPECT_REQUEST = KIV_WM_APP + 104; // wParam mode
constexpr uint32_t KIV_GAME_INPUT = KIV_WM_APP + 106;          // wParam event, lParam value
constexpr uint32_t KIV_GAME_JOB = KIV_WM_APP + 107;            // wParam job, lParam argument
// Work thread.
constexpr uint32_t KIV_WORK_LEAVE = KIV_WM_APP + 100;
constexpr uint32_t KIV_WORK_JOB = KIV_WM_APP + 106;            // wParam job, lParam argument

// Input events carried by KIV_GAME_INPUT (wParam).
constexpr uint32_t KIV_INPUT_LDBLCLK = 1;
constexpr uint32_t KIV_INPUT_RDBLCLK = 2;
constexpr uint32_t KIV_INPUT_MDBLCLK = 4;
constexpr uint32_t KIV_INPUT_MODE_TOGGLE = 8;
constexpr uint32_t KIV_INPUT_WHEEL = 16;          // lParam 1 towards the user, -1 away
constexpr uint32_t KIV_INPUT_LBUTTON = 0x800000;
constexpr uint32_t KIV_INPUT_RBUTTON = 0x1000000;
constexpr uint32_t KIV_INPUT_MBUTTON = 0x2000000;

// ---- core record ------------------------------------------------------------
// All: any thread, no lock (single word reads), valid between KivInit and KivUninit.

// True while a core record exists.
bool KivCoreExists();
// The live parameters, or null without a core record. The pointer stays valid
// until KivUninit; fields are written only by the window and game threads.
KivSystemParameters* KivCoreParams();
// The active flag (window focused) and the minimised flag.
bool KivCoreIsActive();
bool KivCoreIsMinimised();
// Whether the task pass runs this frame: (active and not minimised) or
// systemFlags bit 0.
bool KivCoreRunsTasks();
// The window-mode change enabled flag (written by the window-mode code).
bool KivCoreModeChangeEnabled();
void KivCoreSetModeChangeEnabled(bool enabled);
// The flag of KivDisableChangeWindowMode.
bool KivCoreModeChangeDisabledByProgram();
// The full-screen flag (the live startFullScreen).
void KivCoreSetFullScreen(bool on);
// The movie playing flag.
void KivCoreSetMoviePlaying(bool on);
// The active render list and the active back-end record (written by the
// graphics modules once they exist).
void KivCoreSetRender(void* renderList);
void KivCoreSetBackEnd(void* backEnd);
// The executable's folder (UTF-8, with a trailing '/'), "" before KivInit.
const char* KivCoreExeFolder();
// Frames per second counted in debug mode (0 otherwise).
int KivCoreFps();

// ---- threads ----------------------------------------------------------------
bool KivIsWindowThread();
bool KivIsGameThread();
// Posts a message to the game thread's queue (never fails; dropped once the
// game thread has ended). Any thread.
void KivPostGameMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Queues job(arg) for the game thread, run between frames. False once the game thread takes no
// more messages. Any thread.
bool KivPostGameJob(void (*job)(void* arg), void* arg);
// True while the game thread takes messages.
bool KivGameThreadServes();
// Posts a message to the window thread (never fails). Any thread.
void KivPostWindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Sends a message to the window thread and waits for its result (inline on the
// window thread). Returns 0 once the window thread no longer serves messages.
intptr_t KivSendWindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);

// The device lock: work-thread code that touches back-end objects outside the
// render lock takes it shared; the window thread takes it exclusively for a
// display change. Never take the render lock while holding it.
void KivDeviceLockShared();
void KivDeviceUnlockShared();

// ---- tasks ------------------------------------------------------------------
// The root task (null without a core record) and the current task.
KivTask* KivTaskGetRoot();
KivTask* KivTaskGetCurrent();
// One pass over a list (the frame's pass is KivTaskRunList(root)).
void KivTaskRunList(KivTask* list);
// Marks every task of the list (and their subtrees) ending.
void KivTaskMarkEnding(KivTask* list);
// Calls every end procedure of the list (children first) and removes the tasks.
void KivTaskDestroyList(KivTask* list);
// The frame's task pass: the render lock around KivTaskRunList(root).
void KivTaskRunFrame();
// The live task count.
int KivTaskCount();
