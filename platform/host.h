// The host: the window, its events and message boxes. Every call is made on
// the main thread (the window thread) except Wake.
//
// Two implementations behind one interface: SDL2 (a real window) and headless
// (no window; message boxes are written to stderr and answered from
// KIV_ANSWERS, in order, then the box's default). HostCreateFromEnv picks one:
// KIV_HOST=headless|sdl, else SDL when a display is available, else headless
// with one line on stderr.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct HostRect {
  int32_t x = 0, y = 0, w = 0, h = 0;
};

enum class HostEventType : uint8_t {
  None,
  Quit,          // the system asks the program to quit
  Close,         // the close button / Alt+F4
  Moved,         // x, y: new window position
  Resized,       // x, y: new client size
  Minimized,
  Maximized,
  Restored,
  FocusGained,
  FocusLost,
  Leave,         // the pointer left the client area
  Enter,
  MouseMove,     // x, y
  MouseButton,   // button 1 left, 2 middle, 3 right; down; clicks; fromTouch
  MouseWheel,    // y: >0 away from the user, <0 towards
  Key,           // key (SDL keycode), down, mod (alt = 1, ctrl = 2, shift = 4)
  Touch,         // button: finger slot (0 first finger, 1 second, ...); down; x, y client pixels;
                 // clicks 1: a finger that is down moved
  Text,          // text: typed characters (UTF-8, a piece of at most kHostTextBytes - 1 bytes)
  TextEditing,   // text: the input method's composition (UTF-8); x: caret in characters;
                 // clicks: 0 the first piece (replaces the composition), 1 a further piece
  Exposed,       // the window's picture was lost (uncovered) and is to be shown again
};

constexpr int kHostTextBytes = 64;

struct HostEvent {
  HostEventType type = HostEventType::None;
  int32_t x = 0, y = 0;
  int32_t button = 0;
  int32_t clicks = 0;
  int32_t key = 0;
  uint32_t mod = 0;
  bool down = false;
  bool fromTouch = false;
  char text[kHostTextBytes] = {};  // Text, TextEditing: zero-terminated
};

constexpr uint32_t kHostModAlt = 1, kHostModCtrl = 2, kHostModShift = 4;
constexpr int32_t kHostKeyReturn = '\r';
constexpr int32_t kHostKeyF4 = 0x4000003D;   // as SDL numbers F4
// Key numbers as SDL numbers them (letters and digits are their lower-case
// ASCII codes).
constexpr int32_t kHostKeyEscape = 27, kHostKeySpace = ' ', kHostKeyTab = '\t', kHostKeyBackspace = 8;
constexpr int32_t kHostKeyF1 = 0x4000003A;   // F1..F12 follow one by one
constexpr int32_t kHostKeyRight = 0x4000004F, kHostKeyLeft = 0x40000050, kHostKeyDown = 0x40000051,
                  kHostKeyUp = 0x40000052, kHostKeyKpEnter = 0x40000058;
constexpr int32_t kHostKeyLCtrl = 0x400000E0, kHostKeyLShift = 0x400000E1, kHostKeyLAlt = 0x400000E2,
                  kHostKeyRCtrl = 0x400000E4, kHostKeyRShift = 0x400000E5, kHostKeyRAlt = 0x400000E6;

// The first game controller in the standard layout. Buttons: bit n = button n
// of HostPadButton; axes -32768..32767 (sticks, down and right positive as
// the system reports them), triggers 0..32767.
enum HostPadButton : uint8_t {
  kPadA, kPadB, kPadX, kPadY, kPadBack, kPadGuide, kPadStart, kPadLeftStick, kPadRightStick,
  kPadLeftShoulder, kPadRightShoulder, kPadUp, kPadDown, kPadLeft, kPadRight, kPadButtonCount
};
enum HostPadAxis : uint8_t { kPadLX, kPadLY, kPadRX, kPadRY, kPadLT, kPadRT, kPadAxisCount };
struct HostPad {
  bool connected = false;
  uint32_t buttons = 0;
  int16_t axes[kPadAxisCount] = {};
};

enum class BoxKind : uint8_t { Ok, YesNo };
enum class BoxAnswer : uint8_t { Ok, Yes, No };
enum class BoxIcon : uint8_t { Info, Warning, Error, Question };

struct WindowDesc {
  const char* titleUtf8 = "";
  HostRect rect;          // client rectangle
  bool resizable = true;
  bool hidden = false;
  bool opengl = true;     // an OpenGL back end may draw into it
};

using HostEventFn = void (*)(void* ctx, const HostEvent& ev);

class Host {
 public:
  virtual ~Host() = default;
  virtual const char* Name() const = 0;
  // Starts the host (sets SDL_NO_SIGNAL_HANDLERS first). False on failure.
  virtual bool Init() = 0;
  virtual void Shutdown() = 0;
  // The desktop rectangle of the main display and the union of all displays.
  virtual void Desktop(HostRect* main, HostRect* all) = 0;
  virtual bool CreateWindow(const WindowDesc& d) = 0;
  virtual void DestroyWindow() = 0;
  virtual bool HasWindow() const = 0;
  // An opaque handle for the program (null when headless).
  virtual void* WindowHandle() = 0;
  virtual void ShowWindow(bool show) = 0;
  virtual void SetWindowPos(int32_t x, int32_t y) = 0;
  virtual void SetClientSize(int32_t w, int32_t h) = 0;
  // Window position and client size as they are now.
  virtual HostRect WindowRect() = 0;
  virtual void SetMinMaxSize(int32_t minW, int32_t minH, int32_t maxW, int32_t maxH) = 0;
  virtual void RestoreWindow() = 0;
  virtual void SetTitle(const char* titleUtf8) = 0;
  // Lets the screen saver start (true) or keeps it off (false).
  virtual void AllowScreenSaver(bool allow) = 0;
  // Delivers waiting events to fn; waits up to waitMs when there is none
  // (woken early by Wake). Returns the number of events delivered.
  virtual int PumpEvents(uint32_t waitMs, HostEventFn fn, void* ctx) = 0;
  // Any thread: ends a PumpEvents wait early.
  virtual void Wake() = 0;
  // Shows a modal box (texts UTF-8). With KIV_ANSWERS set (or headless) the box
  // is written to stderr and answered from the list, then with `def`.
  virtual BoxAnswer MessageBox(const char* text, const char* caption, BoxKind kind,
                               BoxIcon icon, BoxAnswer def) = 0;
  // Any thread: queues an event as if the system had sent it (tests, the demo's
  // scripted close). False when the host cannot.
  virtual bool Inject(const HostEvent& ev) = 0;

  // ---- screen modes ----
  // Full screen: the window becomes a borderless window covering the display
  // that holds most of it; off: back to a framed window (the caller restores
  // position and size). False when the system refused.
  virtual bool SetFullScreen(bool on) = 0;
  virtual bool IsFullScreen() const = 0;
  // The rectangle of the display nearest to the point; returns its index.
  virtual int MonitorAt(int32_t x, int32_t y, HostRect* out) = 0;
  // The frame's thickness around the client area (0 without a frame).
  virtual void FrameBorders(int32_t* top, int32_t* left, int32_t* bottom, int32_t* right) = 0;

  // ---- cursor ----
  // Shows a cursor image: w x h pixels 0xAARRGGBB, rows top-down, with the hot
  // spot; null pixels: the system arrow. False when it could not be made.
  virtual bool SetCursorImage(const uint32_t* argb, int32_t w, int32_t h, int32_t hotX, int32_t hotY) = 0;
  // A system cursor: 0 arrow, 1 hand.
  virtual void SetSystemCursor(int which) = 0;
  virtual void ShowCursor(bool show) = 0;
  // Moves the pointer to a client-area position. False without a window.
  virtual bool WarpMouse(int32_t x, int32_t y) = 0;

  // ---- game controller ----
  // Starts controller support (with an optional mapping database file, may be
  // null or missing) and opens the first controller; true when support runs
  // (also with no controller attached).
  virtual bool PadOpen(const char* mappingFile) = 0;
  virtual void PadClose() = 0;
  // The first controller now; hot-plug is handled here (an unplugged pad reads
  // disconnected, a new one is opened). False when none is connected.
  virtual bool PadRead(HostPad* out) = 0;

  // ---- scripted input (KIV_INPUT) ----
  // True when the host plays an input script.
  virtual bool HasInputScript() const = 0;
  // Delivers the script's events for frame `frame` (1 = the first frame) to fn
  // as if the system had sent them. Returns how many.
  virtual int InputScriptFrame(uint32_t frame, HostEventFn fn, void* ctx) = 0;

  // ---- text input ----
  // Starts the system's text input (the input method) for a field at `r`
  // (client pixels: the input method shows its candidates beside it), or
  // moves it there when it runs.
  virtual void TextInputStart(const HostRect& r) = 0;
  virtual void TextInputStop() = 0;
  // The clipboard's text (UTF-8). False when it holds none.
  virtual bool ClipboardGet(std::string* utf8) = 0;
  virtual bool ClipboardSet(const char* utf8) = 0;
};

enum class HostKind : uint8_t { Headless, Sdl };

// Creates a host (not yet started). Never null.
Host* HostCreate(HostKind kind);
// Picks the host from KIV_HOST and the display (see top). Never null.
Host* HostCreateFromEnv();
// The next answer from KIV_ANSWERS for a box with default `def` (any host;
// thread-safe). Returns true with *out set while the list lasts.
bool HostNextAnswer(BoxKind kind, BoxAnswer* out);
// The next answer from KIV_ANSWERS for a dialog that asks for text:
// `text:...` (OK with the text: fields separated by '|', escapes \n line
// break, \t tab, \| \, \\) gives 1 with the fields in *fields (UTF-8);
// `cancel` gives 0; the list's end or another answer (left for the next box)
// gives -1. Any thread.
int HostNextTextAnswer(std::vector<std::string>* fields);
// Where HostNextAnswer takes its answers instead of this copy's list: the game program, which
// carries its own copy of this layer, reads the library's list, so that both read one list in
// order. `source` returns 1 yes/ok, 0 no, -1 none; null restores the own list.
using HostAnswerSource = int (*)(int yesNo);
void HostSetAnswerSource(HostAnswerSource source);
// Restarts the list when KIV_ANSWERS (as Env() read it last) is not the list last started; a
// list already in use stays where it is. The library's start calls it.
void HostAnswersFollowEnv();
// Restarts the KIV_ANSWERS list (tests).
void HostResetAnswers();
// True when an X11 or Wayland display is named in the environment.
bool HostDisplayAvailable();

}  // namespace plat
