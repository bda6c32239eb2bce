// The headless host: no window and no display. The window is a recorded
// rectangle; events come from Inject and from the input script (KIV_INPUT);
// message boxes go to stderr. Full screen covers the fixed 1920 x 1080
// display; the pad is the script's (or SDL's controllers with KIV_PAD=sdl).
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/input_script.h"
#include "platform/pad_sdl.h"

namespace plat {

// Declared by hand here and again in host_sdl.cpp, so a change to the signature must be made in
// both places.
BoxAnswer HostAnswerOnStderr(const char* text, const char* caption, BoxKind kind, BoxAnswer def);

namespace {

// Inject and Wake feed PumpEvents through a queue and a flag. The mutex that guards these also
// covers the recorded rectangle, the window and full-screen flags and the clipboard; script and
// pad state is used without it.
class HeadlessHost final : public Host {
 public:
  const char* Name() const override { return "headless"; }
  bool Init() override {
    script_.LoadFromEnv();
    return true;
  }
  void Shutdown() override {
    DestroyWindow();
    PadClose();
  }
  void Desktop(HostRect* main, HostRect* all) override {
    // A fixed desktop larger than the default window, so the default window
    // size never counts as full screen.
    HostRect r = kDisplay;
    if (main) *main = r;
    if (all) *all = r;
  }
  bool CreateWindow(const WindowDesc& d) override {
    std::lock_guard<std::mutex> lock(mu_);
    rect_ = d.rect;
    window_ = true;
    return true;
  }
  void DestroyWindow() override {
    std::lock_guard<std::mutex> lock(mu_);
    window_ = false;
  }
  bool HasWindow() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return window_;
  }
  void* WindowHandle() override { return nullptr; }
  void ShowWindow(bool) override {}
  void SetWindowPos(int32_t x, int32_t y) override {
    std::lock_guard<std::mutex> lock(mu_);
    rect_.x = x;
    rect_.y = y;
  }
  void SetClientSize(int32_t w, int32_t h) override {
    std::lock_guard<std::mutex> lock(mu_);
    rect_.w = w;
    rect_.h = h;
  }
  HostRect WindowRect() override {
    std::lock_guard<std::mutex> lock(mu_);
    return rect_;
  }
  void SetMinMaxSize(int32_t, int32_t, int32_t, int32_t) override {}
  void RestoreWindow() override {}
  void SetTitle(const char*) override {}
  void AllowScreenSaver(bool) override {}
  // Sleeps only when the queue is empty, no wake is pending and waitMs is above zero, then drains
  // the queue. Events injected by the callback are delivered in the same call, and the result
  // counts them too.
  int PumpEvents(uint32_t waitMs, HostEventFn fn, void* ctx) override {
    std::unique_lock<std::mutex> lock(mu_);
    if (events_.empty() && !woken_ && waitMs > 0)
      cv_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return !events_.empty() || woken_; });
    // One pump uses up all wakes so far: three Wake calls before it cut short one wait, not three.
    woken_ = false;
    int n = 0;
    while (!events_.empty()) {
      HostEvent ev = events_.front();
      events_.pop_front();
      // The event is already copied and popped, so the lock can be dropped for the callback. The
      // mutex is not recursive: a callback that called Inject or WindowRect with it held would
      // deadlock.
      lock.unlock();
      // With a null fn the events are still removed and counted.
      if (fn) fn(ctx, ev);
      ++n;
      lock.lock();
    }
    return n;
  }
  void Wake() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Set under the lock, so a waiter cannot test the flag, miss the change and then sleep
      // through the notification.
      woken_ = true;
    }
    cv_.notify_all();
  }
  bool Inject(const HostEvent& ev) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      events_.push_back(ev);
    }
    cv_.notify_all();
    return true;
  }
  BoxAnswer MessageBox(const char* text, const char* caption, BoxKind kind, BoxIcon,
                       BoxAnswer def) override {
    return HostAnswerOnStderr(text, caption, kind, def);
  }

  bool SetFullScreen(bool on) override {
    std::lock_guard<std::mutex> lock(mu_);
    // A second switch to on must stop here, or framed_ would be overwritten with the display's
    // rectangle and the window's own lost.
    if (on == full_) return true;
    if (on) {
      // A window at 100,50 of 800 x 600 is saved here and becomes 0,0 of 1920 x 1080; switching
      // off brings back 100,50 and 800 x 600.
      framed_ = rect_;
      rect_ = kDisplay;
    } else {
      rect_ = framed_;
    }
    full_ = on;
    return true;
  }
  bool IsFullScreen() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return full_;
  }
  int MonitorAt(int32_t, int32_t, HostRect* out) override {
    if (out) *out = kDisplay;
    return 0;
  }
  void FrameBorders(int32_t* top, int32_t* left, int32_t* bottom, int32_t* right) override {
    if (top) *top = 0;
    if (left) *left = 0;
    if (bottom) *bottom = 0;
    if (right) *right = 0;
  }
  bool SetCursorImage(const uint32_t*, int32_t, int32_t, int32_t, int32_t) override { return true; }
  void SetSystemCursor(int) override {}
  void ShowCursor(bool) override {}
  // The move comes back as a MouseMove event from PumpEvents. Inject takes the lock itself, so it
  // must not be held here.
  bool WarpMouse(int32_t x, int32_t y) override {
    HostEvent ev;
    ev.type = HostEventType::MouseMove;
    ev.x = x;
    ev.y = y;
    return Inject(ev);
  }

  bool PadOpen(const char* mappingFile) override {
    const char* p = std::getenv("KIV_PAD");
    if (p && std::strcmp(p, "sdl") == 0) return sdlPad_.Open(mappingFile);
    return true;
  }
  void PadClose() override { sdlPad_.Close(); }
  bool PadRead(HostPad* out) override {
    // Decided at each read: an open SDL pad hides the script's pad, and closing it brings that one
    // back.
    if (sdlPad_.IsOpen()) return sdlPad_.Read(out);
    *out = pad_;
    return pad_.connected;
  }

  bool HasInputScript() const override { return script_.Active(); }
  int InputScriptFrame(uint32_t frame, HostEventFn fn, void* ctx) override {
    // Hands over pad_ itself, the same state PadRead copies out.
    return script_.Frame(frame, fn, ctx, &pad_);
  }

  void TextInputStart(const HostRect&) override {}
  void TextInputStop() override {}
  bool ClipboardGet(std::string* utf8) override {
    std::lock_guard<std::mutex> lock(mu_);
    *utf8 = clipboard_;
    return !clipboard_.empty();
  }
  bool ClipboardSet(const char* utf8) override {
    std::lock_guard<std::mutex> lock(mu_);
    // A std::string must not be assigned a null pointer, so null empties the clipboard, and
    // ClipboardGet then returns false.
    clipboard_ = utf8 ? utf8 : "";
    return true;
  }

 private:
  static constexpr HostRect kDisplay{0, 0, 1920, 1080};
  std::string clipboard_;  // the headless clipboard: this process's own
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<HostEvent> events_;
  HostRect rect_;
  HostRect framed_;  // the window before full screen
  bool full_ = false;
  bool window_ = false;
  // Stays set until the next PumpEvents, so a Wake that comes while nobody waits is not lost.
  bool woken_ = false;
  // Input script and pad: window thread only.
  InputScriptPlayer script_;
  HostPad pad_;
  PadSdl sdlPad_;
};

}  // namespace

Host* HostCreateHeadless() { return new HeadlessHost(); }

}  // namespace plat
