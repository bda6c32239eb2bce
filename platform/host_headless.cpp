// The headless host: no window and no display. The window is a recorded
// rectangle; events come only from Inject; message boxes go to stderr.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/host.h"

namespace plat {

BoxAnswer HostAnswerOnStderr(const char* text, const char* caption, BoxKind kind, BoxAnswer def);

namespace {

class HeadlessHost final : public Host {
 public:
  const char* Name() const override { return "headless"; }
  bool Init() override { return true; }
  void Shutdown() override { DestroyWindow(); }
  void Desktop(HostRect* main, HostRect* all) override {
    // A fixed desktop larger than the default window, so the default window
    // size never counts as full screen.
    HostRect r{0, 0, 1920, 1080};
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
  int PumpEvents(uint32_t waitMs, HostEventFn fn, void* ctx) override {
    std::unique_lock<std::mutex> lock(mu_);
    if (events_.empty() && !woken_ && waitMs > 0)
      cv_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return !events_.empty() || woken_; });
    woken_ = false;
    int n = 0;
    while (!events_.empty()) {
      HostEvent ev = events_.front();
      events_.pop_front();
      lock.unlock();
      if (fn) fn(ctx, ev);
      ++n;
      lock.lock();
    }
    return n;
  }
  void Wake() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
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

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<HostEvent> events_;
  HostRect rect_;
  bool window_ = false;
  bool woken_ = false;
};

}  // namespace

Host* HostCreateHeadless() { return new HeadlessHost(); }

}  // namespace plat
