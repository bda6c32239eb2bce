/*
 * Moves messages between threads and makes threads wait for each other, on pairs of a mutex and a
 * condition variable. A send from another thread queues a message pointing to a record on the
 * sender's stack; the owner takes it, dispatches it and fills the record in, which wakes the
 * sender. Such sends and event waits share one helper that runs the calling thread's pump between
 * short sleeps, while the queue's own wait and the gate sleep without it. A queue accepts nothing
 * until its owner has opened it.
 */
#include "platform/thread.h"

#include <chrono>

#include "platform/clock.h"
#include "platform/log.h"

namespace plat {

// Lives on the stack of the thread inside Send, so a pointer to it is good only until done has
// been seen there.
struct Completion {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  intptr_t result = 0;
};

namespace {
thread_local WaitPump t_pump = nullptr;

// Waits on cv until pred() holds or the deadline passes, running the calling
// thread's wait pump about every millisecond (without the lock held).
template <class Pred>
bool PumpedWait(std::mutex& mu, std::condition_variable& cv, uint32_t timeoutMs, Pred pred) {
  using clock = std::chrono::steady_clock;
  // Without a limit the deadline is merely the present moment; both tests below look at forever
  // first, so it has no effect.
  const bool forever = timeoutMs == UINT32_MAX;
  const auto deadline = clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  WaitPump pump = t_pump;
  std::unique_lock<std::mutex> lock(mu);
  for (;;) {
    if (pred()) return true;
    // The slice only caps one sleep, as a notify ends it early. Without a pump, a timeout of 120
    // ms sleeps at most 50, 50 and 20 ms.
    auto slice = pump ? std::chrono::milliseconds(1) : std::chrono::milliseconds(50);
    auto until = clock::now() + slice;
    if (!forever && until > deadline) until = deadline;
    cv.wait_until(lock, until, pred);
    if (pred()) return true;
    if (!forever && clock::now() >= deadline) return false;
    if (pump) {
      // The pump may itself use the object being waited on, so the lock must be free. A change
      // made meanwhile notifies nobody here; the test at the top of the loop catches it.
      lock.unlock();
      pump();
      lock.lock();
    }
  }
}
}  // namespace

void SetThreadWaitPump(WaitPump pump) { t_pump = pump; }
WaitPump ThreadWaitPump() { return t_pump; }

// ---- MsgQueue ---------------------------------------------------------------

MsgQueue::~MsgQueue() { Close(); }

void MsgQueue::Open(Dispatch dispatch, void* ctx) {
  std::lock_guard<std::mutex> lock(mu_);
  owner_ = std::this_thread::get_id();
  dispatch_ = dispatch;
  ctx_ = ctx;
  open_ = true;
}

// The hook is called with mu_ held, and that mutex is not recursive, so it must not call back into
// this queue.
void MsgQueue::SetWake(Wake wake, void* ctx) {
  std::lock_guard<std::mutex> lock(mu_);
  wake_ = wake;
  wakeCtx_ = ctx;
}

void MsgQueue::Close() {
  {
    // Refusing new messages has to come first: it is what lets the loop below reach an empty
    // queue.
    std::lock_guard<std::mutex> lock(mu_);
    open_ = false;
  }
  // What was still queued is answered one message at a time: a closed queue takes nothing new,
  // and nothing here allocates (a thread closes its queue on the way out, also when memory ran out).
  for (;;) {
    Message m;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (q_.empty()) break;
      m = q_.front();
      q_.pop_front();
    }
    // Done after mu_ is released, so the queue's lock and a sender's lock are never held together.
    // Posted messages have no sender and are dropped undispatched.
    Complete(m, 0);
  }
  cv_.notify_all();
}

bool MsgQueue::IsOpen() const {
  std::lock_guard<std::mutex> lock(mu_);
  return open_;
}

bool MsgQueue::IsOwner() const {
  std::lock_guard<std::mutex> lock(mu_);
  return owner_ == std::this_thread::get_id();
}

bool MsgQueue::Post(uint32_t msg, uintptr_t w, intptr_t l) {
  // The wake runs under the lock, so once Close has returned no poster is
  // still inside it (the woken object may then go away).
  std::lock_guard<std::mutex> lock(mu_);
  if (!open_) return false;
  q_.push_back(Message{msg, w, l, nullptr});
  cv_.notify_one();
  if (wake_) wake_(wakeCtx_);
  return true;
}

intptr_t MsgQueue::Send(uint32_t msg, uintptr_t w, intptr_t l) {
  Dispatch dispatch = nullptr;
  void* ctx = nullptr;
  Completion c;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!open_) return 0;
    if (owner_ == std::this_thread::get_id()) {
      // Copied here and called after the lock is released, so the dispatcher can post or send to
      // this same queue.
      dispatch = dispatch_;
      ctx = ctx_;
    } else {
      q_.push_back(Message{msg, w, l, &c});
      cv_.notify_one();
      if (wake_) wake_(wakeCtx_);
    }
  }
  if (dispatch) return dispatch(ctx, Message{msg, w, l, nullptr});
  PumpedWait(c.mu, c.cv, UINT32_MAX, [&] { return c.done; });
  return c.result;
}

bool MsgQueue::Take(Message& out) {
  std::lock_guard<std::mutex> lock(mu_);
  if (q_.empty()) return false;
  out = q_.front();
  q_.pop_front();
  return true;
}

bool MsgQueue::Wait(Message& out, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mu_);
  auto ready = [&] { return !q_.empty(); };
  if (timeoutMs == UINT32_MAX)
    cv_.wait(lock, ready);
  else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
    return false;
  out = q_.front();
  q_.pop_front();
  return true;
}

// Notifies while still holding the record's lock: otherwise the sender could see done, return from
// Send and destroy the condition variable before the notify.
void MsgQueue::Complete(const Message& m, intptr_t result) {
  if (!m.done) return;
  Completion* c = m.done;
  std::lock_guard<std::mutex> lock(c->mu);
  c->result = result;
  c->done = true;
  c->cv.notify_all();
}

int MsgQueue::DispatchAll() {
  int n = 0;
  Message m;
  // The count is taken once: with three messages waiting and a dispatcher that posts a fourth,
  // three are handled and one stays. Take can still end the loop early if the queue was emptied
  // meanwhile.
  for (size_t waiting = Size(); waiting > 0 && Take(m); --waiting) {
    intptr_t r = dispatch_ ? dispatch_(ctx_, m) : 0;
    Complete(m, r);
    ++n;
  }
  return n;
}

size_t MsgQueue::Size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return q_.size();
}

// ---- Event ------------------------------------------------------------------

void Event::Set() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    set_ = true;
  }
  cv_.notify_all();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(mu_);
  set_ = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lock(mu_);
  return set_;
}

bool Event::Wait(uint32_t timeoutMs) {
  return PumpedWait(mu_, cv_, timeoutMs, [&] { return set_; });
}

// ---- WorkGate ---------------------------------------------------------------

void WorkGate::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
}

void WorkGate::Open() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = false;
  }
  cv_.notify_all();
}

bool WorkGate::IsClosed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return closed_;
}

bool WorkGate::PassOrStop(bool (*stop)(void*), void* ctx) {
  std::unique_lock<std::mutex> lock(mu_);
  while (closed_) {
    // Asked with the gate's lock held, so stop must not call this gate. An open gate passes
    // without asking it.
    if (stop && stop(ctx)) return false;
    cv_.wait_for(lock, std::chrono::milliseconds(1));
  }
  return true;
}

// ---- bounded waits ----------------------------------------------------------

bool WaitBounded(Event& done, const char* what, uint32_t warnMs, uint32_t boundMs) {
  // The bound is split in two waits: warnMs 2000 and boundMs 10000 wait 2000, warn, then wait
  // 8000. With warnMs at or above boundMs there is one wait and no warning.
  if (done.Wait(warnMs < boundMs ? warnMs : boundMs)) return true;
  if (warnMs >= boundMs) {
    PLAT_ERROR("%s did not end within %u ms; going on without it", what, boundMs);
    return false;
  }
  PLAT_WARN("%s has not ended after %u ms; still waiting (up to %u ms)", what, warnMs, boundMs);
  if (done.Wait(boundMs - warnMs)) return true;
  PLAT_ERROR("%s did not end within %u ms; going on without it", what, boundMs);
  return false;
}

}  // namespace plat
