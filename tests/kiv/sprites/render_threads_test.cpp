// A work thread creating, loading, changing and releasing sprites while this
// thread draws frames: run under ThreadSanitizer it must be clean, and the
// list must be whole afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "kiv/graphics/render_internal.h"
#include "kiv/graphics/soft_internal.h"
#include "kiv/graphics/sprite_internal.h"
#include "kiv/sprites/picture_fixtures.h"
#include "kiv_memory.h"
#include "platform/picture.h"

namespace {

TEST(RenderThreads, WorkThreadChangesTheSceneWhileFramesAreDrawn) {
  KivSoftDevice* dev = KivSoftDeviceCreate(96, 64);
  ASSERT_NE(dev, nullptr);
  KivRenderList* list = KivRenderInit();
  KivRenderSetActive(list);
  const int allocs = KivGetAllocCount();
  const std::vector<uint32_t> px = kivfix::Pattern(24, 16, true);
  std::vector<uint8_t> png;
  ASSERT_TRUE(plat::PngEncode(px.data(), 24, 16, true, &png));
  // A sprite that lives through the run and is changed under the render lock.
  KivSprite* fixed = KivSpriteCreate(list, 32, 32, 50);
  KivSpriteViewCtrl(fixed, 1);

  std::atomic<bool> done{false};
  std::thread worker([&] {
    std::vector<KivSprite*> live;
    for (int i = 0; i < 300; ++i) {
      KivSprite* s = (i % 3 == 0) ? KivSpriteLoadMemory(list, "p", png.data(), static_cast<uint32_t>(png.size()), i % 7)
                                  : KivSpriteCreate(list, 8 + i % 5, 8, i % 11);
      ASSERT_NE(s, nullptr);
      // Pixels change only between lock and unlock.
      int32_t w = 0, h = 0;
      uint32_t* p = KivSpriteLock(s, &w, &h);
      for (int k = 0; k < w * h; k += 3) p[k] = 0xFF00FF00u | static_cast<uint32_t>(i);
      KivSpriteUnlock(s);
      // Attributes change under the render lock.
      KivRenderLockEnter();
      KivSpriteViewCtrl(s, 1);
      KivSpriteSetPos(s, static_cast<float>(i % 90), static_cast<float>(i % 60), static_cast<float>(i % 3));
      KivSpriteSetRotate(s, i * 5);
      KivSpriteSetPos(fixed, static_cast<float>(i % 50), 0, 0);
      KivRenderLockLeave();
      KivSpritePaint(fixed, nullptr, 0xFF000000u | static_cast<uint32_t>(i));
      // Plain setters outside the lock are tolerated: the frame sees the old or the new value.
      KivSpriteSetColor(s, 0x80FFFFFFu | static_cast<uint32_t>(i << 24));
      KivSpriteSetScale(s, 1.0f + static_cast<float>(i % 3), 1.0f);
      KivSpriteRectSetPos(s, i % 2, 0);
      live.push_back(s);
      if (live.size() > 12) {
        KivSpriteRelease(list, live.front());  // no render lock: the iteration lock suffices
        live.erase(live.begin());
      }
      if (i % 50 == 0) KivSpriteSetOption(live.back(), 2);
    }
    for (KivSprite* s : live) KivSpriteRelease(list, s);
    done = true;
  });
  int drawn = 0;
  while (!done.load()) drawn += KivRenderFrame();
  worker.join();
  drawn += KivRenderFrame();
  EXPECT_GT(drawn, 0);
  // Only the fixed sprite's node is left, and nothing leaked.
  ASSERT_NE(list->head.next, nullptr);
  EXPECT_EQ(list->head.next->data, fixed);
  EXPECT_EQ(list->head.next->next, nullptr);
  KivSpriteRelease(list, fixed);
  EXPECT_EQ(KivGetAllocCount(), allocs);
  KivRenderSetActive(nullptr);
  KivRenderUninit(list);
  KivSoftDeviceRelease(dev);
}

// At a real screen size the frame's kept draws take long enough for a release
// on another thread to land while they are made: every sprite here is drawn
// untransformed, so each is kept for the banded pass, and the worker releases
// one (under the iteration lock only) as soon as a frame's walk has begun, so
// that the release is served the moment the walk lets the lock go. A released
// sprite's pixels and record must not be read after the release returns
// (AddressSanitizer reports the use after free, ThreadSanitizer the race).
TEST(RenderThreads, ReleaseOnAnotherThreadWhileAFullFrameIsDrawn) {
  KivSoftDevice* dev = KivSoftDeviceCreate(1280, 720);
  ASSERT_NE(dev, nullptr);
  KivRenderList* list = KivRenderInit();
  KivRenderSetActive(list);
  const int allocs = KivGetAllocCount();
  // A sprite covering the frame (the clear is owed to it) and the small ones above it.
  KivSprite* back = KivSpriteCreate(list, 1280, 720, 100);
  ASSERT_NE(back, nullptr);
  KivSpritePaint(back, nullptr, 0xFF203040u);
  KivSpriteViewCtrl(back, 1);

  // The first node of every walk notes that the walk has begun.
  static std::atomic<int> walks{0};
  walks = 0;
  KivRenderNode* mark = KivRenderInsert(list, nullptr, [](void*, void*) {
    walks.fetch_add(1);
    return 1;
  }, 1000);
  ASSERT_NE(mark, nullptr);

  std::atomic<bool> done{false};
  std::thread worker([&] {
    std::vector<KivSprite*> live;
    for (int i = 0; i < 240; ++i) {
      KivSprite* s = KivSpriteCreate(list, 24 + i % 9, 16 + i % 5, i % 13);
      ASSERT_NE(s, nullptr);
      KivSpritePaint(s, nullptr, 0xFF000000u | static_cast<uint32_t>(i * 2654435761u));
      KivRenderLockEnter();
      KivSpriteViewCtrl(s, 1);
      KivSpriteSetPos(s, static_cast<float>((i * 53) % 1250), static_cast<float>((i * 31) % 700), 0);
      KivRenderLockLeave();
      live.push_back(s);
      if (live.size() > 32) {
        const int seen = walks.load();
        while (walks.load() == seen) std::this_thread::yield();
        KivSpriteRelease(list, live.front());
        live.erase(live.begin());
      }
    }
    for (KivSprite* s : live) KivSpriteRelease(list, s);
    done = true;
  });
  while (!done.load()) KivRenderFrame();
  worker.join();
  ASSERT_EQ(KivRenderFrame(), 1);
  // The released sprites left nothing behind: the last frame is the backdrop alone, one colour.
  const uint32_t backdrop = dev->frame.pixels[0];
  EXPECT_NE(backdrop, 0xFF000000u);
  EXPECT_EQ(std::count(dev->frame.pixels.begin(), dev->frame.pixels.end(), backdrop),
            static_cast<std::ptrdiff_t>(dev->frame.pixels.size()));
  KivRenderRemove(list, nullptr);
  ASSERT_NE(list->head.next, nullptr);
  EXPECT_EQ(list->head.next->data, back);
  EXPECT_EQ(list->head.next->next, nullptr);
  KivSpriteRelease(list, back);
  EXPECT_EQ(KivGetAllocCount(), allocs);
  KivRenderSetActive(nullptr);
  KivRenderUninit(list);
  KivSoftDeviceRelease(dev);
}

}  // namespace
