// The script thread, script messages and worker mode.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/ostrel/engine/vm_fixture.h"

namespace {

TEST(ScriptThread, RestartsAfterRetAndContinuesAfterAYield) {
  VmFixture f;
  ASSERT_TRUE(f.Load(R"(
  create_thread @t
main:
  add r20, #1
  wait_frame
  jmp @main
t:
  add r10, #1
  get_script_thread_id -> r12
  ret
)"));
  // The main script creates the thread during the first frame, so the thread first runs in the
  // second: three passes against the main script's four.
  f.Frames(4);
  // The thread runs once per frame before the main script, from its label.
  EXPECT_EQ(f.R(10), 3);
  EXPECT_EQ(f.R(20), 4);
  EXPECT_EQ(f.R(12), ADV_RUN_THREAD);
  EXPECT_EQ(f.s->thread.running, 0);
  // `main` is label 1 and `t` is label 2.
  EXPECT_EQ(f.s->thread.labelNumber, 2);
}

TEST(ScriptThread, EnableExitAndGet) {
  VmFixture f;
  ASSERT_TRUE(f.Load(R"(
  create_thread @t
  get_thread -> r11
  enable_thread 0 -> r12
  enable_thread 1 -> r13
  exit_thread
  get_thread -> r14
  get_script_thread_id -> r15
  end
t: ret
)"));
  // A value that get_thread must overwrite, so the 0 expected below cannot be a register that was
  // never written.
  f.s->regs.r[14] = 99;
  f.Frame();
  EXPECT_EQ(f.R(11), 1);
  // enable_thread returns the state before the call: 1 when switching off, then 0 when switching
  // on again.
  EXPECT_EQ(f.R(12), 1);
  EXPECT_EQ(f.R(13), 0);
  EXPECT_EQ(f.R(14), 0);
  EXPECT_EQ(f.R(15), ADV_RUN_MAIN);
  EXPECT_EQ(f.s->thread.created, 0);
}

TEST(Messages, PendingSlotsInOrder) {
  VmFixture f;
  ASSERT_TRUE(f.Load(R"(
  create_message @h
main:
  wait_frame
  jmp @main
h:
  get_message -> r10
  get_message_param r10 -> r11
  get_message -> r12
  get_message -> r13
  get_message_param 9 -> r14
  ret
)"));
  f.Frame();
  // Posted after the frame that installs the handler, since create_message drops what is pending.
  // The higher slot goes first, to show that get_message follows slot order (2, then 5, then -1
  // for none) and not posting order.
  AdvMessagePost(f.s.get(), 5, 55);
  AdvMessagePost(f.s.get(), 2, 22);
  f.s->regs.r[14] = 7;
  f.Frame();
  EXPECT_EQ(f.R(10), 2);
  EXPECT_EQ(f.R(11), 22);
  EXPECT_EQ(f.R(12), 5);
  EXPECT_EQ(f.R(13), -1);
  EXPECT_EQ(f.R(14), 0);
  EXPECT_TRUE(f.Logged("get_message_param: slot out of range 9"));
  EXPECT_EQ(f.s->returns.count, 0);  // the handler returned (kind 2 yields)
}

TEST(Messages, WithoutAHandlerTheyStayPending) {
  VmFixture f;
  ASSERT_TRUE(f.Load("main: wait_frame\njmp @main\nh: ret"));
  AdvMessagePost(f.s.get(), 0, 1);
  f.Frames(3);
  EXPECT_EQ(f.s->messages.anyPending, 1);
  EXPECT_EQ(f.s->messages.slot[0].pending, 1);
  // Puts the script back at its entry, so that the next frame runs create_message and not the old
  // wait loop.
  f.s->vm.pc = 12;
  ASSERT_TRUE(f.Load("create_message @h\nmain: wait_frame\njmp @main\nh: ret"));
  AdvMessagePost(f.s.get(), 0, 1);
  f.Frame();  // create_message clears the record
  EXPECT_EQ(f.s->messages.anyPending, 0);
}

TEST(Worker, BeginDoesNothingWhileInputIsReported) {
  VmFixture f;
  ASSERT_TRUE(f.Load("work_process_begin\nmov r10, #1\nend"));
  static int attached;
  // The counter is static because the lambda captures nothing, so it has to be zeroed for a
  // repeated run of the test.
  attached = 0;
  f.host.attachWork = [](void*, void (*)(void*), void*) {
    attached++;
    return 1;
  };
  // With a key reported, work_process_begin does nothing and the slice goes on, so the mov runs in
  // this same frame on the game thread.
  f.input.keyPush = 0x2;
  f.Frame();
  EXPECT_EQ(attached, 0);
  EXPECT_EQ(f.s->vm.worker, 0);
  EXPECT_EQ(f.R(10), 1);
}

TEST(Worker, RunsOnAThreadInsideTheLockAndHandsBack) {
  VmFixture f;
  ASSERT_TRUE(f.Load(R"(
  work_process_begin
  mov r10, #0
loop:
  add r10, #1
  get_script_thread_id -> r11
  mov r1, r10
  lt r1, #1000
  jz @done, r1
  jmp @loop
done:
  work_process_end
  mov r12, #7
  get_script_thread_id -> r13
  end
)"));
  static std::thread worker;
  f.host.attachWork = [](void*, void (*job)(void*), void* arg) {
    worker = std::thread(job, arg);
    return 1;
  };
  // The worker runs its commands under this lock, so while it is held here worker mode cannot
  // already have ended when the flag is checked.
  f.renderLock.lock();  // the game thread's task pass holds the lock
  f.Frame();            // begins worker mode: the slice ends
  EXPECT_EQ(f.s->vm.worker, 1);
  f.renderLock.unlock();
  // The frame step leaves the VM alone while the worker owns it.
  while (__atomic_load_n(&f.s->vm.worker, __ATOMIC_SEQ_CST)) {
    // The lock is given up on each pass, or the worker could never get in to finish.
    f.renderLock.lock();
    f.Frame();
    f.renderLock.unlock();
    std::this_thread::yield();
  }
  // Joining first makes the worker's writes visible here, and leaves the static thread ready to be
  // assigned again.
  worker.join();
  // `lt` overwrites its first operand, so the loop compares a copy in r1. It leaves when 1000 <
  // 1000 gives 0, with the count itself intact.
  EXPECT_EQ(f.R(10), 1000);
  EXPECT_EQ(f.R(11), ADV_RUN_WORKER);
  f.Frame();  // the game thread resumes at the worker's pc
  EXPECT_EQ(f.R(12), 7);
  EXPECT_EQ(f.R(13), ADV_RUN_MAIN);
  EXPECT_EQ(f.ended, 1);
}

TEST(Worker, RunningOffTheCodeEndsWorkerMode) {
  VmFixture f;
  ASSERT_TRUE(f.Load("work_process_begin\nadd r10, #1"));
  static std::thread worker;
  f.host.attachWork = [](void*, void (*job)(void*), void* arg) {
    worker = std::thread(job, arg);
    return 1;
  };
  f.Frame();
  // The lock is not held here, so the worker can run to the end of the code without further
  // frames.
  worker.join();
  // If the flag stayed set, later frames would keep leaving the script alone and it would never go
  // on.
  EXPECT_EQ(f.s->vm.worker, 0);
  EXPECT_EQ(f.R(10), 1);
  EXPECT_TRUE(f.Logged("worker ran off the code"));
}

}  // namespace
