// The text field (kiv_textfield.h): its text under a lock, edited on the window
// thread from the system's text, composition and key events; read and drawn by
// the game thread.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core_record.h"
#include "input_internal.h"
#include "kiv/graphics/render_internal.h"
#include "kiv_core.h"
#include "kiv_render.h"
#include "platform/clock.h"
#include "kiv_textfield.h"
#include "platform/env.h"
#include "platform/host.h"
#include "platform/sjis.h"

namespace {

constexpr int32_t kHostKeyDelete = 127, kHostKeyHome = 0x4000004A, kHostKeyEnd = 0x4000004D;

struct Field {
  std::mutex mu;
  bool open = false;
  int32_t flags = 0;
  plat::HostRect rect;
  std::string text;         // Shift-JIS
  size_t caret = 0;         // byte offset, on a character boundary
  size_t anchor = 0;        // the selection's other end (== caret: none)
  std::string composition;  // Shift-JIS
  int32_t compositionCaret = 0;
  uint32_t changes = 0;
  uint32_t keys = 0;
  bool held = false;                          // the left button went down while open
  std::deque<KivTextFieldPointer> pointer;    // for the owner
};

constexpr size_t kMaxPointerEvents = 64;

Field& F() {
  static Field f;
  return f;
}

// Typed UTF-8 as Shift-JIS, a character at a time: characters Shift-JIS lacks
// are dropped; a line break is CR LF in a multi-line field and dropped in a
// one-line field, as are the other line-end bytes.
std::string ToSjis(const std::string& utf8, bool multiline) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    n = std::min(n, utf8.size() - i);
    if (b == '\n') {
      if (multiline) out += "\r\n";
    } else if (b != '\r') {
      std::string one;
      if (plat::sjis::FromUtf8(std::string_view(utf8).substr(i, n), &one)) out += one;
    }
    i += n;
  }
  return out;
}

// The length of the character that ends at `at` (a CR LF pair counts whole).
size_t UnitBefore(const std::string& s, size_t at) {
  size_t i = 0, last = 0;
  while (i < at) {
    last = i;
    i += s.compare(i, 2, "\r\n") == 0 ? 2 : plat::sjis::CharLen(s, i);
  }
  return at - last;
}
size_t UnitAt(const std::string& s, size_t at) {
  if (at >= s.size()) return 0;
  return s.compare(at, 2, "\r\n") == 0 ? 2 : plat::sjis::CharLen(s, at);
}

// Removes the selected text; true when there was a selection.
bool EraseSelection(Field& f) {
  if (f.anchor == f.caret) return false;
  const size_t from = std::min(f.anchor, f.caret), to = std::max(f.anchor, f.caret);
  f.text.erase(from, to - from);
  f.caret = f.anchor = from;
  ++f.changes;
  return true;
}

// An offset as a character boundary within the text (a CR LF pair stays whole).
size_t Boundary(const std::string& s, int64_t at) {
  if (at <= 0) return 0;
  size_t i = 0;
  while (i < s.size()) {
    const size_t n = s.compare(i, 2, "\r\n") == 0 ? 2 : plat::sjis::CharLen(s, i);
    if (i + n > static_cast<uint64_t>(at)) break;
    i += n;
  }
  return i;
}

// Inserts at the caret what fits the field (whole characters), in place of the selection.
void Insert(Field& f, const std::string& sjis) {
  EraseSelection(f);
  const size_t room = KIV_TEXTFIELD_MAX_BYTES - 1 - std::min<size_t>(f.text.size(), KIV_TEXTFIELD_MAX_BYTES - 1);
  std::string put = sjis.substr(0, plat::sjis::BoundaryAtOrBefore(sjis, room));
  if (put.size() >= 2 && put.back() == '\r' && put.size() < sjis.size()) put.pop_back();
  f.text.insert(f.caret, put);
  f.caret += put.size();
  f.anchor = f.caret;
  ++f.changes;
}

void RunOnWindowThread(void (*job)(void*), void* arg) {
  if (!g_core || !g_core->host) return;
  if (KivIsWindowThread() || !g_core->running.load()) job(arg);
  else KivSendWindowMessage(KIV_WND_PROCESS, reinterpret_cast<uintptr_t>(job), reinterpret_cast<intptr_t>(arg));
}

void StartJob(void* arg) { g_core->host->TextInputStart(*static_cast<plat::HostRect*>(arg)); }
void StopJob(void*) { g_core->host->TextInputStop(); }

bool KeyDown(Field& f, const plat::HostEvent& ev, std::string* copy, bool* paste) {
  const bool ctrl = (ev.mod & plat::kHostModCtrl) != 0;
  const bool multiline = (f.flags & KIV_TEXTFIELD_MULTILINE) != 0;
  // A key that moves the caret ends the selection.
  const auto moved = [&f] {
    f.anchor = f.caret;
    ++f.changes;
  };
  switch (ev.key) {
    case plat::kHostKeyBackspace:
      if (!EraseSelection(f) && f.caret > 0) {
        const size_t n = UnitBefore(f.text, f.caret);
        f.text.erase(f.caret - n, n);
        f.caret -= n;
        moved();
      }
      return true;
    case kHostKeyDelete:
      if (!EraseSelection(f) && f.caret < f.text.size()) {
        f.text.erase(f.caret, UnitAt(f.text, f.caret));
        moved();
      }
      return true;
    case plat::kHostKeyLeft:
      if (f.caret > 0) f.caret -= UnitBefore(f.text, f.caret);
      moved();
      return true;
    case plat::kHostKeyRight:
      f.caret += UnitAt(f.text, f.caret);
      moved();
      return true;
    case kHostKeyHome: f.caret = 0; moved(); return true;
    case kHostKeyEnd: f.caret = f.text.size(); moved(); return true;
    case plat::kHostKeyReturn:
    case plat::kHostKeyKpEnter:
      if (multiline) Insert(f, "\r\n");
      else f.keys |= KIV_TEXTFIELD_KEY_ENTER;
      return true;
    case plat::kHostKeyEscape: f.keys |= KIV_TEXTFIELD_KEY_ESCAPE; return true;
    case plat::kHostKeyUp: f.keys |= KIV_TEXTFIELD_KEY_UP; return true;
    case plat::kHostKeyDown: f.keys |= KIV_TEXTFIELD_KEY_DOWN; return true;
    case plat::kHostKeyTab:
      f.keys |= (ev.mod & plat::kHostModShift) ? KIV_TEXTFIELD_KEY_BACKTAB : KIV_TEXTFIELD_KEY_TAB;
      return true;
    default: break;
  }
  if (ctrl && (ev.key == 'c' || ev.key == 'x')) {
    // The selection, or the whole text when nothing is selected.
    const bool some = f.anchor != f.caret;
    const size_t from = some ? std::min(f.anchor, f.caret) : 0;
    const size_t to = some ? std::max(f.anchor, f.caret) : f.text.size();
    *copy = plat::sjis::ToUtf8Lossy(f.text.substr(from, to - from));
    if (ev.key == 'x') {
      f.text.erase(from, to - from);
      f.caret = f.anchor = from;
      ++f.changes;
    }
  } else if (ctrl && ev.key == 'v') {
    *paste = true;
  }
  return true;
}

// The left button and the pointer while it is held, noted for the owner.
void NotePointer(Field& f, const plat::HostEvent& ev) {
  using T = plat::HostEventType;
  int32_t kind = 0;
  if (ev.type == T::MouseButton && ev.button == 1) {
    if (ev.down) {
      f.held = true;
      kind = KIV_TEXTFIELD_POINTER_PRESS;
    } else if (f.held) {
      f.held = false;
      kind = KIV_TEXTFIELD_POINTER_RELEASE;
    }
  } else if (ev.type == T::MouseMove && f.held) {
    kind = KIV_TEXTFIELD_POINTER_DRAG;
  }
  if (!kind) return;
  KivTextFieldPointer p{kind, -1, -1};
  KivMouseMap(KivInputGeometry(), ev.x, ev.y, &p.x, &p.y);
  // A run of drags keeps only its latest position.
  if (kind == KIV_TEXTFIELD_POINTER_DRAG && !f.pointer.empty() && f.pointer.back().kind == kind) f.pointer.back() = p;
  else if (f.pointer.size() < kMaxPointerEvents) f.pointer.push_back(p);
}

size_t CopyOut(const std::string& s, char* out, int32_t capacity) {
  if (!out || capacity <= 0) return 0;
  const size_t n = plat::sjis::BoundaryAtOrBefore(s, static_cast<size_t>(capacity) - 1);
  std::memcpy(out, s.data(), n);
  out[n] = 0;
  return n;
}

}  // namespace

// Window thread: the field's share of the system's events. True when the event
// is the field's and goes no further.
bool KivTextFieldOnHostEvent(const plat::HostEvent& ev) {
  using T = plat::HostEventType;
  Field& f = F();
  if (ev.type == T::MouseButton || ev.type == T::MouseMove) {
    std::lock_guard<std::mutex> lock(f.mu);
    if (f.open) NotePointer(f, ev);
    return false;
  }
  if (ev.type != T::Text && ev.type != T::TextEditing && ev.type != T::Key) return false;
  std::string copy;
  bool paste = false;
  {
    std::lock_guard<std::mutex> lock(f.mu);
    if (ev.type == T::Key) {
      // Releases reach the key words (a key held before the field opened);
      // Alt combinations stay the window's (mode change, close).
      if (!f.open || !ev.down || (ev.mod & plat::kHostModAlt)) return false;
      if (!KeyDown(f, ev, &copy, &paste)) return false;
    } else if (!f.open) {
      return true;
    } else if (ev.type == T::Text) {
      const std::string text(ev.text, strnlen(ev.text, sizeof ev.text));
      Insert(f, ToSjis(text, (f.flags & KIV_TEXTFIELD_MULTILINE) != 0));
      if (!f.composition.empty()) f.composition.clear();
    } else {
      const std::string text(ev.text, strnlen(ev.text, sizeof ev.text));
      if (ev.clicks == 0) f.composition.clear();
      f.composition += ToSjis(text, false);
      if (f.composition.size() > KIV_TEXTFIELD_MAX_BYTES - 1)
        f.composition.resize(plat::sjis::BoundaryAtOrBefore(f.composition, KIV_TEXTFIELD_MAX_BYTES - 1));
      f.compositionCaret = ev.x;
      ++f.changes;
    }
  }
  if (!copy.empty() && g_core && g_core->host) g_core->host->ClipboardSet(copy.c_str());
  if (paste && g_core && g_core->host) {
    std::string utf8;
    if (g_core->host->ClipboardGet(&utf8)) {
      std::lock_guard<std::mutex> lock(f.mu);
      if (f.open) Insert(f, ToSjis(utf8, (f.flags & KIV_TEXTFIELD_MULTILINE) != 0));
    }
  }
  return true;
}

int KivTextFieldOpen(int32_t x, int32_t y, int32_t width, int32_t height, int32_t flags) {
  Field& f = F();
  plat::HostRect r{x, y, width, height};
  {
    std::lock_guard<std::mutex> lock(f.mu);
    f.open = true;
    f.flags = flags;
    f.rect = r;
    f.text.clear();
    f.caret = f.anchor = 0;
    f.composition.clear();
    f.compositionCaret = 0;
    f.keys = 0;
    ++f.changes;
  }
  RunOnWindowThread(StartJob, &r);
  return 1;
}

int KivTextFieldMove(int32_t x, int32_t y, int32_t width, int32_t height) {
  Field& f = F();
  plat::HostRect r{x, y, width, height};
  {
    std::lock_guard<std::mutex> lock(f.mu);
    if (!f.open) return 0;
    f.rect = r;
  }
  RunOnWindowThread(StartJob, &r);
  return 1;
}

int KivTextFieldClose(void) {
  Field& f = F();
  {
    std::lock_guard<std::mutex> lock(f.mu);
    if (!f.open) return 0;
    f.open = false;
    f.composition.clear();
    f.keys = 0;
    f.held = false;
    f.pointer.clear();
    ++f.changes;
  }
  RunOnWindowThread(StopJob, nullptr);
  return 1;
}

int KivTextFieldIsOpen(void) {
  Field& f = F();
  std::lock_guard<std::mutex> lock(f.mu);
  return f.open ? 1 : 0;
}

int32_t KivTextFieldSetText(const char* textSjis) {
  Field& f = F();
  std::lock_guard<std::mutex> lock(f.mu);
  std::string t = textSjis ? textSjis : "";
  t.resize(plat::sjis::BoundaryAtOrBefore(t, KIV_TEXTFIELD_MAX_BYTES - 1));
  f.text = t;
  f.caret = f.anchor = t.size();
  f.composition.clear();
  ++f.changes;
  return static_cast<int32_t>(t.size());
}

int32_t KivTextFieldGetText(char* out, int32_t capacity) {
  Field& f = F();
  std::lock_guard<std::mutex> lock(f.mu);
  CopyOut(f.text, out, capacity);
  return static_cast<int32_t>(f.text.size());
}

int32_t KivTextFieldGetCaret(void) {
  Field& f = F();
  std::lock_guard<std::mutex> lock(f.mu);
  return static_cast<int32_t>(f.caret);
}

int32_t KivTextFieldGetComposition(char* out, int32_t capacity, int32_t* caret) {
  Field& f = F();
  std::lock_guard<std::mutex> lock(f.mu);
  CopyOut(f.composition, out, capacity);
  if (caret) *caret = f.compositionCaret;
  return static_cast<int32_t>(f.composition.size());
}

int KivTextFieldSelect(int32_t anchor, int32_t caret) {
  Field& f = F();
  std::lock_guard<std::mutex> lock(f.mu);
  if (!f.open) return 0;
  f.anchor = Boundary(f.text, anchor);
  f.caret = Boundary(f.text, caret);
  ++f.changes;
  return 1;
}

int32_t KivTextFieldGetAnchor(void) {
  Field& f = F();
  std::lock_guard<std::mutex> lock(f.mu);
  return static_cast<int32_t>(f.anchor);
}

int KivTextFieldTakePointer(KivTextFieldPointer* out) {
  Field& f = F();
  std::lock_guard<std::mutex> lock(f.mu);
  if (f.pointer.empty() || !out) return 0;
  *out = f.pointer.front();
  f.pointer.pop_front();
  return 1;
}

uint32_t KivTextFieldChangeCount(void) {
  Field& f = F();
  std::lock_guard<std::mutex> lock(f.mu);
  return f.changes;
}

uint32_t KivTextFieldTakeKeys(void) {
  Field& f = F();
  std::lock_guard<std::mutex> lock(f.mu);
  const uint32_t k = f.keys;
  f.keys = 0;
  return k;
}

int KivTextFieldModalFrame(void) {
  if (IsSystemEnd() || !g_core) return 0;
  // The scripted input goes on frame by frame (the dialog's frames take the script's frame
  // numbers); the frame cap also ends a dialog nobody answers.
  static uint32_t base = 0, extra = 0;
  if (KivGameFrameNumber() != base) {
    base = KivGameFrameNumber();
    extra = 0;
  }
  ++extra;
  const uint32_t cap = plat::Env().maxFrames;
  if (cap && base + extra >= cap) return 0;
  KivInputScriptFrame(base + extra + 1);
  int held = 0;
  while (KivRenderLockHeldByMe() && held < 64) {
    KivRenderLockLeave();
    ++held;
  }
  KivRenderFrame();
  plat::PaceSleepMs(16);
  for (int k = 0; k < held; ++k) KivRenderLockEnter();
  return IsSystemEnd() ? 0 : 1;
}

int KivAnswerTake(int32_t yesNo) {
  plat::BoxAnswer a = plat::BoxAnswer::Ok;
  if (!plat::HostNextAnswer(yesNo ? plat::BoxKind::YesNo : plat::BoxKind::Ok, &a)) return -1;
  return a == plat::BoxAnswer::No ? 0 : 1;
}

int KivDialogAnswer(const char* captionSjis, char* out, int32_t capacity, int32_t* fields) {
  if (fields) *fields = 0;
  if (out && capacity > 0) out[0] = 0;
  const plat::EnvSettings& env = plat::Env();
  const bool window = g_core && g_core->host && g_core->host->HasWindow() &&
                      std::strcmp(g_core->host->Name(), "headless") != 0;
  // A window, or scripted input without a list: the player answers in the dialog drawn in the
  // window (the script types into it).
  const bool script = g_core && g_core->host && g_core->host->HasInputScript();
  if ((window || script) && !env.answersSet) return -1;
  std::vector<std::string> list;
  const int a = plat::HostNextTextAnswer(&list);
  const std::string caption = plat::sjis::ToUtf8Lossy(captionSjis ? captionSjis : "");
  if (a != 1) {
    std::fprintf(stderr, "[dialog] %s -> cancel%s\n", caption.c_str(), a == 0 ? "" : " (default)");
    std::fflush(stderr);
    return 0;
  }
  size_t used = 0;
  int32_t n = 0;
  std::string shown;
  for (const std::string& field : list) {
    const std::string sjis = ToSjis(field, true);
    if (!out || capacity <= 0 || used + 1 > static_cast<size_t>(capacity)) break;
    used += CopyOut(sjis, out + used, static_cast<int32_t>(static_cast<size_t>(capacity) - used)) + 1;
    ++n;
    shown += n > 1 ? "|" : "";
    for (char c : field) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  if (fields) *fields = n;
  std::fprintf(stderr, "[dialog] %s -> ok \"%s\"\n", caption.c_str(), shown.c_str());
  std::fflush(stderr);
  return 1;
}
