// Thread messaging: per-thread message queues that keep the WM_APP numbering,
// manual-reset events, and a work gate.
//
// A queue belongs to one thread (its owner). Post never fails; Send runs the
// owner's dispatcher inline when the caller is the owner, else queues the
// message and waits for the owner to complete it. A thread that must keep its
// events flowing while it waits (the window thread) installs a wait pump: every
// wait in this file then runs it about every millisecond.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace plat {

struct Message {
  uint32_t msg = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  struct Completion* done = nullptr;  // set for sent messages
};

// The calling thread's wait pump (null: none). Runs inside every wait below.
using WaitPump = void (*)();
void SetThreadWaitPump(WaitPump pump);
WaitPump ThreadWaitPump();

class MsgQueue {
 public:
  using Dispatch = intptr_t (*)(void* ctx, const Message& m);
  using Wake = void (*)(void* ctx);

  MsgQueue() = default;
  MsgQueue(const MsgQueue&) = delete;
  MsgQueue& operator=(const MsgQueue&) = delete;
  ~MsgQueue();

  // Owner thread: binds the queue to the calling thread and its dispatcher
  // (used for inline sends). Reopens a closed queue.
  void Open(Dispatch dispatch, void* ctx);
  // Called (any thread) after every push, e.g. to wake an event loop.
  void SetWake(Wake wake, void* ctx);
  // Refuses further messages and completes every waiting send with 0. Any thread.
  void Close();
  bool IsOpen() const;
  bool IsOwner() const;

  // Any thread. Queues the message and returns true; only a closed queue
  // drops it (false).
  bool Post(uint32_t msg, uintptr_t w, intptr_t l);
  // Any thread. Inline on the owner; otherwise waits (running the caller's
  // wait pump) until the owner completes the message or closes the queue.
  // Returns the dispatcher's result, 0 when closed.
  intptr_t Send(uint32_t msg, uintptr_t w, intptr_t l);

  // Owner. Takes the next message without waiting. False when empty.
  bool Take(Message& out);
  // Owner. Waits up to timeoutMs (UINT32_MAX: no limit) for a message.
  bool Wait(Message& out, uint32_t timeoutMs);
  // Owner. Completes a taken message (a sent one wakes its sender).
  static void Complete(const Message& m, intptr_t result);
  // Owner. Takes and dispatches the messages waiting when called; those
  // posted meanwhile wait for the next call, so a queue that never runs empty
  // cannot hold the caller. Returns how many.
  int DispatchAll();
  size_t Size() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Message> q_;
  std::thread::id owner_{};
  Dispatch dispatch_ = nullptr;
  void* ctx_ = nullptr;
  Wake wake_ = nullptr;
  void* wakeCtx_ = nullptr;
  bool open_ = false;
};

// A manual-reset event.
class Event {
 public:
  void Set();
  void Reset();
  bool IsSet() const;
  // Waits up to timeoutMs (UINT32_MAX: no limit), running the caller's wait pump.
  // True when set.
  bool Wait(uint32_t timeoutMs);

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool set_ = false;
};

// A gate between jobs: a closed gate lets the running job finish but starts no
// new one until it opens again. Never waits for the running job, so it cannot
// deadlock with a job that needs a lock the closer holds.
class WorkGate {
 public:
  void Close();
  void Open();
  bool IsClosed() const;
  // Worker: waits while the gate is closed or until `stop()` returns true
  // (polled every ms). Returns false when stopped.
  bool PassOrStop(bool (*stop)(void*), void* ctx);

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
};

// Waits for `done` up to boundMs: logs once after warnMs, then keeps waiting;
// returns false when the bound passed (the caller then goes on without that
// thread's cleanup; nothing is ever killed).
bool WaitBounded(Event& done, const char* what, uint32_t warnMs, uint32_t boundMs);

}  // namespace plat
