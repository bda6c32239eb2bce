// The voice-loading worker: a message's voice (one file or a .mix set) is loaded on the
// platform's work thread while the game thread keeps running frames; the game thread then starts
// the loaded slots in the frame it sees the job done.
//
// Threads: the game thread posts (AdvVoiceLoadPost) and polls (AdvVoiceLoadPoll); the work
// thread runs AdvVoiceJobRun. The job's writes (voice slots, wait mask, result) are published by
// the done flag (release store) and read after it (acquire load). While a job is out the frame's
// voice upkeep keeps away from the voice slots (AdvVoiceLoadBusy).
#pragma once

#include <atomic>
#include <cstdint>

#include "ostrel/engine/context.h"

// The job record: one static instance.
struct AdvVoiceLoadJob {
  AdvSoundState* state;
  int32_t slot;                 // the message window passes 0
  const char* name;             // 32-byte name
  uint32_t flags;               // voice play flags
  int32_t fade;
  int32_t posted;               // set to 1 by the poster, not read
};

class ThreadBaseWorker {
 public:
  virtual ~ThreadBaseWorker() = default;
  virtual bool IsDone() const { return done_.load(std::memory_order_acquire); }
  virtual void SetDone(bool done) { done_.store(done, std::memory_order_release); }
  virtual int32_t GetResult() const { return result_; }
  virtual void SetResult(int32_t result) { result_ = result; }
  virtual void Reset() {
    done_.store(false, std::memory_order_relaxed);
    result_ = 0;
  }
  virtual void SetJob(AdvVoiceLoadJob* job) { job_ = job; }
  virtual AdvVoiceLoadJob* GetJob() const { return job_; }
  virtual void Run() = 0;

 private:
  std::atomic<bool> done_{true};
  int32_t result_ = 0;
  AdvVoiceLoadJob* job_ = nullptr;
};

class VoiceLoadWorker : public ThreadBaseWorker {
 public:
  void Run() override;
};

// The one worker.
VoiceLoadWorker* AdvVoiceLoadWorkerGet();
// The job's work (on the work thread): 2 when loaded, 0 when a single file failed.
int AdvVoiceLoadSet(AdvVoiceLoadJob* job);
// The function handed to the work thread (arg: the worker).
void AdvVoiceJobRun(void* worker);
// Starts the loaded slots 0-7 with the job's flags and fade time.
void AdvVoiceSetPlay(AdvVoiceLoadJob* job);

// The message window's asynchronous voice start: marks the loader busy; unless the voice is one of
// the absent optional set, ends the speaker's hook, releases slots 0-7, resumes speaker-paused
// background voices and clears the wait mask; then posts a job when the name is non-empty,
// nothing is skipped and the voice is not of the absent optional set. Returns 1 when a job was
// posted (the caller then waits with AdvVoiceLoadPoll), else 0 with the loader free again.
int AdvVoiceLoadPost(AdvContext* ctx, const char name[32]);
// Once per frame while a job is out: 0 while it runs; when done, the loader is free, a result of
// 2 starts the loaded slots and runs the speaker's start hook, and 1 is returned.
int AdvVoiceLoadPoll(AdvContext* ctx);
