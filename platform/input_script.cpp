// The input script's parser (see input_script.h).
#include "platform/input_script.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/fs.h"
#include "platform/log.h"

namespace plat {

namespace {

constexpr size_t kMaxScriptBytes = 16u << 20;

// The cast to unsigned char matters: toupper is undefined for most negative values, and bytes of
// UTF-8 text can be negative as char.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Accepts a whole word only: "12x" leaves end at the x and fails, and errno catches values beyond
// long. *out is untouched on failure.
bool ToInt(const std::string& s, long lo, long hi, int32_t* out) {
  if (s.empty() || s.size() > 12) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno || !end || *end || v < lo || v > hi) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool Button(const std::string& s, int32_t* b) {
  std::string u = Upper(s);
  if (u == "LEFT") *b = 1;
  else if (u == "MIDDLE") *b = 2;
  else if (u == "RIGHT") *b = 3;
  else return false;
  return true;
}

bool UpDown(const std::string& s, bool* down) {
  std::string u = Upper(s);
  if (u == "DOWN") *down = true;
  else if (u == "UP") *down = false;
  else return false;
  return true;
}

struct PadName {
  const char* name;
  int32_t index;
};
const PadName kPadButtons[] = {
    {"A", kPadA}, {"B", kPadB}, {"X", kPadX}, {"Y", kPadY}, {"BACK", kPadBack}, {"GUIDE", kPadGuide},
    {"START", kPadStart}, {"LS", kPadLeftStick}, {"RS", kPadRightStick}, {"LB", kPadLeftShoulder},
    {"RB", kPadRightShoulder}, {"UP", kPadUp}, {"DOWN", kPadDown}, {"LEFT", kPadLeft}, {"RIGHT", kPadRight},
};
const PadName kPadAxes[] = {{"LX", kPadLX}, {"LY", kPadLY}, {"RX", kPadRX},
                            {"RY", kPadRY}, {"LT", kPadLT}, {"RT", kPadRT}};

// One line's words (after "frame N") into lines; false when malformed.
bool ParseWords(uint32_t frame, const std::vector<std::string>& w, std::vector<InputScriptLine>* out) {
  // Each branch checks its words before pushing, so a malformed line adds nothing. The word count
  // is part of the match; a known verb with the wrong count ends in the last else.
  InputScriptLine l;
  l.frame = frame;
  HostEvent& ev = l.ev;
  const std::string verb = Upper(w[0]);
  const size_t n = w.size();
  // Pushes a copy of l, so a branch can push, clear ev.down and push again for a press and its
  // release.
  auto push = [&] { out->push_back(l); };
  using T = HostEventType;
  if (verb == "KEY" && n == 3) {
    if (!InputScriptKey(w[1], &ev.key) || !UpDown(w[2], &ev.down)) return false;
    ev.type = T::Key;
    push();
  } else if (verb == "MOUSE" && n == 3) {
    if (!ToInt(w[1], -100000, 100000, &ev.x) || !ToInt(w[2], -100000, 100000, &ev.y)) return false;
    ev.type = T::MouseMove;
    push();
  } else if ((verb == "CLICK" || verb == "DBLCLICK") && n == 2) {
    if (!Button(w[1], &ev.button)) return false;
    ev.type = T::MouseButton;
    // A dblclick line carries only the second press and release; the script supplies the first
    // with a click line.
    ev.clicks = verb == "CLICK" ? 1 : 2;
    ev.down = true;
    push();
    ev.down = false;
    push();
  } else if (verb == "BUTTON" && n == 3) {
    if (!Button(w[1], &ev.button) || !UpDown(w[2], &ev.down)) return false;
    ev.type = T::MouseButton;
    ev.clicks = 1;
    push();
  } else if (verb == "WHEEL" && n == 2) {
    if (!ToInt(w[1], -1000, 1000, &ev.y) || ev.y == 0) return false;
    ev.type = T::MouseWheel;
    push();
  } else if (verb == "ALTENTER" && n == 1) {
    ev.type = T::Key;
    ev.key = kHostKeyReturn;
    // Alt travels as a modifier on Return; no Alt key event is sent.
    ev.mod = kHostModAlt;
    ev.down = true;
    push();
    ev.down = false;
    push();
  } else if (verb == "PAD" && (n == 2 || n == 3)) {
    const std::string what = Upper(w[1]);
    if (n == 2) {
      if (what != "PLUG" && what != "UNPLUG") return false;
      l.kind = InputScriptLine::PadPlug;
      l.value = what == "PLUG";
      push();
      return true;
    }
    for (const PadName& b : kPadButtons) {
      if (what != b.name) continue;
      bool down = false;
      if (!UpDown(w[2], &down)) return false;
      l.kind = InputScriptLine::PadButton;
      l.index = b.index;
      l.value = down;
      push();
      return true;
    }
    for (const PadName& a : kPadAxes) {
      if (what != a.name) continue;
      // The range is that of int16_t, so the narrowing in Frame loses nothing.
      if (!ToInt(w[2], -32768, 32767, &l.value)) return false;
      l.kind = InputScriptLine::PadAxis;
      l.index = a.index;
      push();
      return true;
    }
    return false;
  } else if (verb == "TOUCH" && (n == 3 || n == 5)) {
    if (!ToInt(w[1], 0, 9, &ev.button)) return false;
    // ev.button holds the slot. A move is sent as a down with clicks set to 1.
    if (Upper(w[2]) == "MOVE") {
      ev.down = true;
      ev.clicks = 1;
    } else if (!UpDown(w[2], &ev.down)) {
      return false;
    }
    // down and move need coordinates and up must have none: "touch 0 down" and "touch 0 up 5 5"
    // are both rejected.
    if (ev.down != (n == 5)) return false;
    if (n == 5 && (!ToInt(w[3], -100000, 100000, &ev.x) || !ToInt(w[4], -100000, 100000, &ev.y))) return false;
    ev.type = T::Touch;
    push();
  } else if (verb == "RESIZE" && n == 3) {
    if (!ToInt(w[1], 1, 100000, &ev.x) || !ToInt(w[2], 1, 100000, &ev.y)) return false;
    ev.type = T::Resized;
    push();
  } else if (verb == "FOCUS" && n == 2) {
    std::string u = Upper(w[1]);
    if (u == "IN") ev.type = T::FocusGained;
    else if (u == "OUT") ev.type = T::FocusLost;
    else return false;
    push();
  } else if (n == 1 && (verb == "CLOSE" || verb == "MINIMIZE" || verb == "MAXIMIZE" || verb == "RESTORE" ||
                        verb == "LEAVE" || verb == "ENTER")) {
    ev.type = verb == "CLOSE"      ? T::Close
              : verb == "MINIMIZE" ? T::Minimized
              : verb == "MAXIMIZE" ? T::Maximized
              : verb == "RESTORE"  ? T::Restored
              : verb == "LEAVE"    ? T::Leave
                                   : T::Enter;
    push();
  } else {
    return false;
  }
  return true;
}

// Typed text (UTF-8; "\\n" a line break, "\\\\" a backslash) as text events that each
// fit an event, cut between characters.
void TypedText(uint32_t frame, const std::string& raw, std::vector<InputScriptLine>* out) {
  std::string text;
  // Escapes are decoded before cutting, so none is split across two events. Other backslashes stay
  // as written: "\t" remains two characters.
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size() && (raw[i + 1] == 'n' || raw[i + 1] == '\\')) {
      text += raw[i + 1] == 'n' ? '\n' : '\\';
      ++i;
    } else {
      text += raw[i];
    }
  }
  size_t pos = 0;
  while (pos < text.size()) {
    // Backs up while the first byte left out is a UTF-8 continuation byte (10xxxxxx). If the limit
    // falls after two bytes of a three-byte character, take shrinks by 2 and the character opens
    // the next event. Stopping at 1 keeps the loop moving on malformed text.
    size_t take = std::min(text.size() - pos, static_cast<size_t>(kHostTextBytes - 1));
    while (take > 1 && pos + take < text.size() && (static_cast<unsigned char>(text[pos + take]) & 0xC0) == 0x80) --take;
    InputScriptLine l;
    l.frame = frame;
    l.ev.type = HostEventType::Text;
    std::memcpy(l.ev.text, text.data() + pos, take);
    out->push_back(l);
    pos += take;
  }
}

}  // namespace

bool InputScriptKey(const std::string& name, int32_t* key) {
  const std::string u = Upper(name);
  struct Named {
    const char* name;
    int32_t key;
  };
  static const Named kNames[] = {
      {"SPACE", kHostKeySpace}, {"ESCAPE", kHostKeyEscape}, {"ESC", kHostKeyEscape},
      {"RETURN", kHostKeyReturn}, {"ENTER", kHostKeyReturn}, {"KP_ENTER", kHostKeyKpEnter},
      {"TAB", kHostKeyTab}, {"BACKSPACE", kHostKeyBackspace}, {"UP", kHostKeyUp}, {"DOWN", kHostKeyDown},
      {"LEFT", kHostKeyLeft}, {"RIGHT", kHostKeyRight}, {"LCTRL", kHostKeyLCtrl}, {"CTRL", kHostKeyLCtrl},
      {"RCTRL", kHostKeyRCtrl}, {"LSHIFT", kHostKeyLShift}, {"SHIFT", kHostKeyLShift},
      {"RSHIFT", kHostKeyRShift}, {"LALT", kHostKeyLAlt}, {"ALT", kHostKeyLAlt}, {"RALT", kHostKeyRAlt},
  };
  for (const Named& k : kNames) {
    if (u == k.name) {
      *key = k.key;
      return true;
    }
  }
  // F12 gives f = 12 and key kHostKeyF1 + 11, so the F keys must be numbered consecutively. ToInt
  // alone would let F01 and F+1 through, hence the tests on u[1].
  if (u.size() >= 2 && u.size() <= 3 && u[0] == 'F') {
    int32_t f = 0;
    if (ToInt(u.substr(1), 1, 12, &f) && u[1] != '0' && u[1] != '+' && u[1] != '-') {
      *key = kHostKeyF1 + f - 1;
      return true;
    }
  }
  // Letters map to their lower-case code whatever case the script uses; a lone F lands here too.
  if (u.size() == 1 && std::isalnum(static_cast<unsigned char>(u[0]))) {
    *key = std::tolower(static_cast<unsigned char>(u[0]));
    return true;
  }
  return false;
}

std::vector<InputScriptLine> InputScriptParse(const char* text, size_t len, const char* source) {
  std::vector<InputScriptLine> out;
  if (!text) return out;
  size_t pos = 0;
  uint32_t lineNo = 0;
  while (pos < len) {
    size_t end = pos;
    while (end < len && text[end] != '\n') ++end;
    std::string line(text + pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string word;
    while (in >> word) w.push_back(word);
    if (w.empty() || w[0][0] == '#') continue;
    int32_t frame = 0;
    bool ok = w.size() >= 3 && Upper(w[0]) == "FRAME" && ToInt(w[1], 1, 0x7FFFFFFF, &frame);
    if (ok && Upper(w[2]) == "TEXT") {
      // The text is the rest of the line after one space, as written.
      size_t at = line.find(w[1]) + w[1].size();
      at = line.find(w[2], at) + w[2].size();
      // Only one separator goes: two blanks after TEXT leave one at the start of the typed text.
      if (at < line.size()) ++at;
      TypedText(static_cast<uint32_t>(frame), line.substr(at), &out);
      continue;
    }
    if (ok) {
      std::vector<std::string> rest(w.begin() + 2, w.end());
      ok = ParseWords(static_cast<uint32_t>(frame), rest, &out);
    }
    if (!ok) {
      if (line.size() > 80) line = line.substr(0, 80) + "...";
      for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
      Log(LogLevel::Error, "%s line %u: not understood, skipped: %s", source, lineNo, line.c_str());
    }
  }
  // Stability keeps a press ahead of its release within a frame, and Frame relies on ascending
  // order to stop at the first later line.
  std::stable_sort(out.begin(), out.end(),
                   [](const InputScriptLine& a, const InputScriptLine& b) { return a.frame < b.frame; });
  // A mouse button is pressed where the pointer is, as the system's own button events carry it.
  int32_t x = 0, y = 0;
  // Runs after the sort because positions follow play order, not file order. The pointer starts at
  // (0, 0); with "mouse 100 50" at frame 3 and a click at frame 5, both button events carry (100,
  // 50).
  for (InputScriptLine& l : out) {
    if (l.ev.type == HostEventType::MouseMove) {
      x = l.ev.x;
      y = l.ev.y;
    } else if (l.ev.type == HostEventType::MouseButton) {
      l.ev.x = x;
      l.ev.y = y;
    }
  }
  return out;
}

bool InputScriptLoad(const std::string& path, std::vector<InputScriptLine>* out) {
  // Malformed lines do not make the load fail; the rest of the script is kept. On failure *out
  // stays empty.
  out->clear();
  std::vector<uint8_t> data;
  if (!fs::ReadFile(path, &data, kMaxScriptBytes)) {
    Log(LogLevel::Error, "KIV_INPUT: cannot read %s", path.c_str());
    return false;
  }
  *out = InputScriptParse(reinterpret_cast<const char*>(data.data()), data.size(), path.c_str());
  return true;
}

bool InputScriptPlayer::LoadFromEnv() {
  const char* path = std::getenv("KIV_INPUT");
  lines_.clear();
  next_ = 0;
  // An empty KIV_INPUT counts as unset. If the file cannot be read the player is still active,
  // with no lines to play.
  active_ = path && *path;
  if (active_) InputScriptLoad(path, &lines_);
  return active_;
}

// next_ only moves forward here, so each line is consumed once and frame numbers are expected to
// rise from call to call.
int InputScriptPlayer::Frame(uint32_t frame, HostEventFn fn, void* ctx, HostPad* pad) {
  int n = 0;
  while (next_ < lines_.size() && lines_[next_].frame <= frame) {
    const InputScriptLine& l = lines_[next_++];
    // With lines at frames 3 and 5 and calls for 2 and then 5, the first is skipped uncounted, and
    // a pad change in it is not applied later.
    if (l.frame < frame) continue;  // a frame that never ran
    ++n;
    switch (l.kind) {
      case InputScriptLine::Event:
        if (fn) fn(ctx, l.ev);
        break;
      case InputScriptLine::PadButton:
        // A button or axis line connects the pad by itself, so a script needs no plug line first.
        pad->connected = true;
        if (l.value) pad->buttons |= 1u << l.index;
        else pad->buttons &= ~(1u << l.index);
        break;
      case InputScriptLine::PadAxis:
        pad->connected = true;
        pad->axes[l.index] = static_cast<int16_t>(l.value);
        break;
      // Plug and unplug both start from a default HostPad, so earlier button and axis values do
      // not carry over.
      case InputScriptLine::PadPlug:
        *pad = HostPad{};
        pad->connected = l.value != 0;
        break;
    }
  }
  return n;
}

}  // namespace plat
