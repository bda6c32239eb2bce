// The render list: order, insert-next, reposition, removal during the walk,
// the render lock and the frame skip, state without a list, the target list.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kiv/graphics/render_internal.h"
#include "kiv/graphics/soft_internal.h"
#include "kiv/graphics/sprite_internal.h"
#include "kiv_memory.h"

namespace {

// A nonzero return keeps the node in the list; Record below shows the other answer.
int Keep(void*, void*) { return 1; }

// The head is a node embedded in the list that carries no entry of its own, so the walk starts at
// its successor and an empty list gives an empty vector.
std::vector<intptr_t> Order(KivRenderList* l) {
  std::vector<intptr_t> out;
  for (KivRenderNode* n = l->head.next; n; n = n->next) out.push_back(reinterpret_cast<intptr_t>(n->data));
  return out;
}

// Links are consistent both ways and priorities never increase.
void ExpectWellLinked(KivRenderList* l) {
  // The first node's prev must be the address of the embedded head, not null. The head is left out
  // of the priority comparison because it is not an entry.
  KivRenderNode* prev = &l->head;
  for (KivRenderNode* n = l->head.next; n; n = n->next) {
    EXPECT_EQ(n->prev, prev);
    if (prev != &l->head) {
      EXPECT_GE(prev->priority, n->priority);
    }
    prev = n;
  }
  EXPECT_EQ(l->head.prev, nullptr);
}

// Small integers stand in for data pointers. Keep and Record do not dereference them, and Order
// casts them back to numbers.
void* D(intptr_t v) { return reinterpret_cast<void*>(v); }

class RenderListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list_ = KivRenderInit();
    ASSERT_NE(list_, nullptr);
  }
  void TearDown() override {
    // Deactivate first, so that the list is no longer the active one when it is freed.
    KivRenderSetActive(nullptr);
    KivRenderUninit(list_);
  }
  KivRenderNode* Add(intptr_t data, int32_t priority) { return KivRenderInsert(list_, D(data), Keep, priority); }
  KivRenderList* list_ = nullptr;
};

TEST_F(RenderListTest, EqualPrioritiesKeepInsertionOrderAndLargerIsDrawnFirst) {
  Add(1, 5);
  Add(2, 3);
  Add(3, 5);
  Add(4, 7);
  Add(5, 3);
  // Data 4 leads with priority 7, 1 and 3 share 5, and 2 and 5 share 3; within each tie the
  // earlier insertion comes first.
  EXPECT_EQ(Order(list_), (std::vector<intptr_t>{4, 1, 3, 2, 5}));
  ExpectWellLinked(list_);
}

TEST_F(RenderListTest, InsertNextPlacesInFrontOfTheDataOrAtTheEnd) {
  Add(1, 5);
  Add(2, 3);
  // The position comes from the data to find, not from the priority: 100 would sort ahead of 5,
  // yet the node lands directly before data 2. The list is then no longer sorted, so
  // ExpectWellLinked would not hold here.
  KivRenderInsertNext(list_, D(9), Keep, 100, D(2));
  EXPECT_EQ(Order(list_), (std::vector<intptr_t>{1, 9, 2}));
  // No node carries 77, so the new one goes to the end.
  KivRenderInsertNext(list_, D(8), Keep, 100, D(77));
  EXPECT_EQ(Order(list_), (std::vector<intptr_t>{1, 9, 2, 8}));
  EXPECT_EQ(KivRenderInsertNext(nullptr, D(1), Keep, 1, nullptr), nullptr);
  EXPECT_EQ(KivGetLastError(), KIV_ERROR_INVALID_HANDLE);
}

// A move passes equal priorities in its own direction. Lowering data 1 from 9 to 5 in {9, 5, 5, 3}
// carries it past both fives, giving 2, 3, 1, 4; raising data 4 from 3 to 5 carries it ahead of
// both, giving 1, 4, 2, 3. Removing and inserting again would put the raised node behind its
// equals, and would also disturb the unchanged case, where the first of three fives has to stay
// first.
TEST_F(RenderListTest, RepositionCases) {
  struct Case {
    const char* what;
    std::vector<int32_t> priorities;  // data 1..n in insertion order
    intptr_t moved;
    int32_t to;
    std::vector<intptr_t> order;
  };
  const Case cases[] = {
      {"last node lowered stays last", {9, 5, 3}, 3, 1, {1, 2, 3}},
      {"raised past its predecessor", {9, 5, 3}, 3, 6, {1, 3, 2}},
      {"raised past everything", {9, 5, 3}, 3, 20, {3, 1, 2}},
      {"unchanged priority", {5, 5, 5}, 1, 5, {1, 2, 3}},
      {"lowered past all later nodes", {9, 5, 3}, 1, 0, {2, 3, 1}},
      {"lowered lands behind its equals", {9, 5, 5, 3}, 1, 5, {2, 3, 1, 4}},
      {"raised lands ahead of its equals", {9, 5, 5, 3}, 4, 5, {1, 4, 2, 3}},
      {"first node lowered by one step", {9, 5}, 1, 7, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KivRenderList* l = KivRenderInit();
    std::vector<KivRenderNode*> nodes;
    for (size_t i = 0; i < c.priorities.size(); ++i)
      nodes.push_back(KivRenderInsert(l, D(static_cast<intptr_t>(i + 1)), Keep, c.priorities[i]));
    KivRenderReposition(nodes[static_cast<size_t>(c.moved - 1)], c.to);
    EXPECT_EQ(Order(l), c.order);
    ExpectWellLinked(l);
    KivRenderUninit(l);
  }
  KivRenderReposition(nullptr, 3);  // ignored
}

// A callback that removes itself on its first call and counts calls.
std::vector<intptr_t> g_calls;
// Returning 0 for data 2 asks the walk to unlink and free that node.
int Record(void*, void* data) {
  g_calls.push_back(reinterpret_cast<intptr_t>(data));
  return reinterpret_cast<intptr_t>(data) == 2 ? 0 : 1;
}

TEST_F(RenderListTest, ACallbackReturningZeroRemovesOnlyItsNodeAndTheWalkGoesOn) {
  ASSERT_NE(KivSoftDeviceCreate(8, 8), nullptr);
  for (intptr_t d = 1; d <= 3; ++d) KivRenderInsert(list_, D(d), Record, 1);
  KivRenderSetActive(list_);
  g_calls.clear();
  // Counted after the inserts, so the difference below comes from the frame alone.
  const int before = KivGetAllocCount();
  EXPECT_EQ(KivRenderFrame(), 1);
  EXPECT_EQ(g_calls, (std::vector<intptr_t>{1, 2, 3}));
  EXPECT_EQ(Order(list_), (std::vector<intptr_t>{1, 3}));
  EXPECT_EQ(KivGetAllocCount(), before - 1);  // the node was freed
  g_calls.clear();
  EXPECT_EQ(KivRenderFrame(), 1);
  EXPECT_EQ(g_calls, (std::vector<intptr_t>{1, 3}));
  KivSoftDeviceRelease(KivSoftDeviceGet());
}

TEST_F(RenderListTest, FrameIsSkippedWhileAnotherThreadHoldsTheRenderLock) {
  ASSERT_NE(KivSoftDeviceCreate(8, 8), nullptr);
  KivRenderInsert(list_, D(1), Record, 1);
  KivRenderSetActive(list_);
  // Handshake: 1 means the holder has the lock, 2 tells it to let go. Without the wait for 1, the
  // frame could be drawn before the lock is taken.
  std::atomic<int> stage{0};
  std::thread holder([&] {
    KivRenderLockEnter();
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
    KivRenderLockLeave();
  });
  while (stage.load() != 1) std::this_thread::yield();
  g_calls.clear();
  EXPECT_EQ(KivRenderLockIsBusy(), 1);
  // The frame must give up at once, not wait: the holder leaves only at stage 2, which is set
  // further down, so a blocking call would hang the test.
  EXPECT_EQ(KivRenderFrame(), 0);
  EXPECT_TRUE(g_calls.empty());
  stage = 2;
  holder.join();
  EXPECT_EQ(KivRenderLockIsBusy(), 0);
  EXPECT_EQ(KivRenderGetState(), 0);
  EXPECT_EQ(KivRenderFrame(), 1);
  EXPECT_EQ(g_calls.size(), 1u);
  KivSoftDeviceRelease(KivSoftDeviceGet());
}

TEST_F(RenderListTest, LockStateWordAndNestedEnter) {
  KivRenderSetActive(list_);
  EXPECT_EQ(KivRenderGetState(), 0);
  // Sets the state word to a chosen value without taking the lock.
  EXPECT_EQ(KivRenderMainLock(7), 1);
  EXPECT_EQ(KivRenderGetState(), 7);
  EXPECT_EQ(KivRenderLockIsBusy(), 0);  // the word alone is not the lock
  EXPECT_EQ(KivRenderUnlock(), 1);
  EXPECT_EQ(KivRenderLockWait(), 1);
  EXPECT_EQ(KivRenderLockEnter(), 1);
  EXPECT_EQ(KivRenderLockEnter(), 1);
  // The word reads 1 after two enters, so it does not count the nesting depth.
  EXPECT_EQ(KivRenderGetState(), 1);
  EXPECT_EQ(KivRenderLockLeave(), 1);
  // The busy check answers 1 even to the thread that holds the lock, and each enter needs its own
  // leave.
  EXPECT_EQ(KivRenderLockIsBusy(), 1);  // still held once
  EXPECT_EQ(KivRenderLockLeave(), 1);
  EXPECT_EQ(KivRenderLockIsBusy(), 0);
}

TEST(RenderListNoList, StateFunctionsWithoutAnActiveList) {
  KivRenderSetActive(nullptr);
  EXPECT_EQ(KivRenderGetState(), -1);
  // Without a list the lock counts as busy, not free.
  EXPECT_EQ(KivRenderLockIsBusy(), 1);
  KivSetLastError(0);
  EXPECT_EQ(KivRenderLockEnter(), 0);
  EXPECT_EQ(KivGetLastError(), KIV_ERROR_INVALID_HANDLE);
  for (int (*fn)() : {KivRenderLockLeave, KivRenderLockWait, KivRenderLock, KivRenderUnlock}) {
    // Reset before each call, so an error left by the previous function cannot satisfy the check.
    KivSetLastError(0);
    EXPECT_EQ(fn(), 0);
    EXPECT_EQ(KivGetLastError(), KIV_ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(KivRenderMainLock(3), 0);
  EXPECT_EQ(KivRenderFrame(), 0);
  EXPECT_EQ(KivTargetRenderListDraw(), 0);
  EXPECT_EQ(KivRenderInsert(nullptr, nullptr, Keep, 0), nullptr);
}

TEST_F(RenderListTest, TargetListDrawsAHiddenSprite) {
  KivSoftDevice* dev = KivSoftDeviceCreate(4, 4);
  ASSERT_NE(dev, nullptr);
  KivRenderSetActive(list_);
  KivSprite* hidden = KivSpriteCreate(list_, 2, 2, 1);
  KivSprite* other = KivSpriteCreate(list_, 2, 2, 1);
  ASSERT_NE(hidden, nullptr);
  KivSpritePaint(hidden, nullptr, 0xFFFFFFFFu);
  KivSpritePaint(other, nullptr, 0xFFFFFFFFu);
  KivSpriteSetPos(other, 2, 2, 0);
  // The frame leaves both out (hidden); the target list draws only `hidden`.
  ASSERT_EQ(KivRenderFrame(), 1);
  // The frame is cleared to opaque black, while the target list's picture starts from zero, fully
  // transparent.
  EXPECT_EQ(dev->frame.pixels[0], 0xFF000000u);
  KivTargetRenderListAdd(hidden);
  ASSERT_EQ(KivTargetRenderListDraw(), 1);
  // 255 * 255 >> 8 gives 254 for the weight m and for the colour alike, then 254 * 254 >> 8 = 252,
  // which is 0xFC.
  EXPECT_EQ(dev->target.pixels[0], 0xFFFCFCFCu);  // white at m = 254 over transparent black
  // Pixel (2, 2) belongs to `other`, which was not added to the target list.
  EXPECT_EQ(dev->target.pixels[2 * 4 + 2], 0u);
  KivTargetRenderListClear();
  // Drawing an empty target list still succeeds and wipes what the last draw left.
  ASSERT_EQ(KivTargetRenderListDraw(), 1);
  EXPECT_EQ(dev->target.pixels[0], 0u);
  KivSpriteRelease(list_, hidden);
  KivSpriteRelease(list_, other);
  KivSoftDeviceRelease(dev);
}

}  // namespace

namespace {

TEST(RenderListEnd, FreeingTheListWhileHoldingItsLock) {
  KivRenderList* l = KivRenderInit();
  KivRenderSetActive(l);
  KivRenderTaskLockEnter();
  KivRenderTaskLockEnter();
  KivRenderUninit(l);  // as an end function does while the game thread holds the lock
  // Freeing the active list also deactivates it, so the two leaves below run with no active list.
  EXPECT_EQ(KivRenderGetActive(), nullptr);
  KivRenderTaskLockLeave();  // nothing left to leave: no access to the freed list
  KivRenderTaskLockLeave();
  EXPECT_EQ(KivRenderGetState(), -1);
}

}  // namespace
