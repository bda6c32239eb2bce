// Scripted input (KIV_INPUT=FILE): a text file of timed input lines that the
// headless host plays as the system's own events, at frame boundaries.
//
//   frame N key NAME down|up        a key (SPACE, ESCAPE, RETURN, KP_ENTER,
//                                   TAB, UP, DOWN, LEFT, RIGHT, LCTRL, RCTRL,
//                                   LSHIFT, RSHIFT, LALT, RALT, F1-F12, or a
//                                   letter or digit)
//   frame N mouse X Y               the pointer at client pixel (X, Y)
//   frame N click left|right|middle press and release
//   frame N dblclick left|right|middle   a double-click's second press
//   frame N button left|right|middle down|up
//   frame N wheel D                 D notches, positive away from the user
//   frame N altenter                Alt+Enter
//   frame N pad NAME down|up        A B X Y BACK GUIDE START LS RS LB RB UP
//                                   DOWN LEFT RIGHT
//   frame N pad LX|LY|RX|RY|LT|RT V an axis value (-32768..32767)
//   frame N pad plug|unplug
//   frame N touch SLOT down X Y | touch SLOT up
//   frame N close | minimize | maximize | restore | focus in|out | leave | enter
//   frame N resize W H              the system resized the client area
//   frame N text TEXT               types TEXT (UTF-8, the rest of the line
//                                   after one space; \n a line break, \\ a
//                                   backslash) into the text field that has
//                                   the keyboard
//
// N counts frames from 1 (the first frame). Blank lines and lines starting
// with '#' are ignored. A malformed line is logged with its number and skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

namespace plat {

struct InputScriptLine {
  enum Kind : uint8_t { Event, PadButton, PadAxis, PadPlug };
  uint32_t frame = 0;
  Kind kind = Event;
  HostEvent ev;        // Event
  int32_t index = 0;   // pad button or axis
  int32_t value = 0;   // button down (1/0), axis value, plugged (1/0)
};

// Parses a script; the lines come out ordered by frame (stable). Pure except
// for the log lines of malformed input (prefixed with `source`).
std::vector<InputScriptLine> InputScriptParse(const char* text, size_t len, const char* source = "KIV_INPUT");
// Reads and parses a file. False (logged) when it cannot be read or is larger
// than 16 MiB.
bool InputScriptLoad(const std::string& path, std::vector<InputScriptLine>* out);
// A key name of the script as an SDL key number; false when unknown.
bool InputScriptKey(const std::string& name, int32_t* key);

// Plays a script frame by frame (one thread: the window thread).
class InputScriptPlayer {
 public:
  // Loads the file named by KIV_INPUT (nothing when unset). True when set.
  bool LoadFromEnv();
  bool Active() const { return active_; }
  // Delivers the lines of frame `frame` (lines of frames already passed are
  // dropped): events to fn, pad lines into *pad. Returns the lines played.
  int Frame(uint32_t frame, HostEventFn fn, void* ctx, HostPad* pad);

 private:
  std::vector<InputScriptLine> lines_;
  size_t next_ = 0;
  bool active_ = false;
};

}  // namespace plat
