// sp_load and sp_load_wait: the job decodes on a work thread and hands its sprite over; the game
// thread adopts it. Missing files end the wait at once; a layer cleared meanwhile is never written
// by the job, whose sprite is then released.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "kiv/graphics/render_internal.h"
#include "tests/ostrel/graphics/layer_fixture.h"

namespace {

// A work thread running posted jobs one after another, like the library's.
struct Worker {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::pair<KivProcessFunc, void*>> jobs;
  bool stop = false;
  std::thread t{[this] { Run(); }};

  void Run() {
    for (;;) {
      std::pair<KivProcessFunc, void*> job;
      {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [this] { return stop || !jobs.empty(); });
        if (jobs.empty()) return;
        job = jobs.front();
        jobs.pop_front();
      }
      job.first(job.second);
    }
  }
  void Post(KivProcessFunc f, void* arg) {
    {
      std::lock_guard<std::mutex> g(m);
      jobs.emplace_back(f, arg);
    }
    cv.notify_one();
  }
  ~Worker() {
    {
      std::lock_guard<std::mutex> g(m);
      stop = true;
    }
    cv.notify_one();
    t.join();
  }
};

Worker* gWorker = nullptr;
int FakeAttach(KivProcessFunc f, void* arg) {
  gWorker->Post(f, arg);
  return 1;
}

struct SpLoad : LayerTest {
  Worker worker;
  void SetUp() override {
    LayerTest::SetUp();
    gWorker = &worker;
    gKiv.KivAttachWorkProcess = FakeAttach;
    Load(".file #00000000\n.file #FF00FF00\n.file NOSUCHPICTURE\n");
  }
  void TearDown() override {
    LayerTest::TearDown();
    gWorker = nullptr;
  }
};

TEST_F(SpLoad, SyncLoadPlacesThePictureHidden) {
  ASSERT_EQ(Cmd("sp_load", {File("#FF00FF00"), 7, 1}), 1);
  AdvGraphic* g = L(7).lpImage;
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->hSprite, nullptr);
  EXPECT_EQ(g->lFileNo, File("#FF00FF00"));
  EXPECT_EQ(L(7).flags & kAdvLayerLoading, 0u);
  EXPECT_EQ(Info(g->hSprite).visible, 0);
  EXPECT_EQ(Info(g->hSprite).priority, 0 - 7 + 4999);
  EXPECT_EQ(AdvQueueCountForTests(), 0);  // the job queues nothing
  // A missing file leaves the layer empty.
  ASSERT_EQ(Cmd("sp_load", {File("NOSUCHPICTURE"), 8, 1}), 1);
  EXPECT_EQ(L(8).lpImage, nullptr);
}

TEST_F(SpLoad, FlagsSetMeanwhileSurviveTheLoad) {
  ASSERT_EQ(Cmd("sp_load", {File("#FF00FF00"), 3, 0}), 1);
  Cmd("sp_lock", {3});
  Cmd("sp_load_wait", {3});
  EXPECT_EQ(L(3).flags, kAdvLayerLocked);
  EXPECT_NE(Sprite(3), nullptr);
}

TEST_F(SpLoad, CyclesOfLoadWaitAndClsWithExistingAndMissingFiles) {
  for (int k = 0; k < 200; k++) {
    const bool missing = k % 3 == 1;
    const int layer = k % 5;
    ASSERT_EQ(Cmd("sp_load", {File(missing ? "NOSUCHPICTURE" : "#FF00FF00"), layer, 0}), 1);
    if (k % 7 == 3) {
      // Cleared before the job ends: the job's sprite goes nowhere.
      Cmd("sp_cls", {layer});
      EXPECT_EQ(L(layer).lpImage, nullptr);
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Cmd("sp_load_wait", {layer}), 1);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 1000) << k;  // a bound: never the full wait for a missing file
    if (missing) {
      EXPECT_EQ(L(layer).lpImage, nullptr) << k;
    } else {
      ASSERT_NE(Sprite(layer), nullptr) << k;
      EXPECT_EQ(Pixel(Sprite(layer), 0, 0), 0xFF00FF00u);
    }
    Cmd("sp_cls", {layer});
    if (k % 11 == 0) Cmd("run_no_wait", {});
  }
  ASSERT_TRUE(AdvLayerLoadIdle(5000));
  Cmd("run_no_wait", {});
  AdvLayerClearAll(ctx);
  EXPECT_EQ(AdvGraphicLiveCountForTests(), 0);
  // Every sprite was released: the render list is empty.
  int nodes = 0;
  for (KivRenderNode* n = list->head.next; n; n = n->next) nodes++;
  EXPECT_EQ(nodes, 0);
}

}  // namespace
