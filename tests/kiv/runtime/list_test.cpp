// Tagged singly linked lists.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kiv/runtime/memory_internal.h"
#include "kiv_list.h"
#include "kiv_memory.h"

namespace {

using Items = std::vector<std::pair<uintptr_t, int32_t>>;

// Starts at list->next because the head carries no item, so a list with nothing pushed gives an
// empty vector.
Items Contents(KivListNode* list) {
  Items out;
  for (KivListNode* n = list->next; n; n = n->next) out.emplace_back(n->data, n->id);
  return out;
}

TEST(KivList, OperationsKeepTheirOrder) {
  struct Case {
    const char* name;
    void (*run)(KivListNode*);
    Items expected;
    // Kept as uintptr_t so that data values, success flags and sums of two flags all compare
    // against one field.
    uintptr_t result;  // what the last call returned
  };
  // Static because the lambdas must convert to plain function pointers and so cannot capture a
  // local.
  static uintptr_t last;
  const Case cases[] = {
      {"push front", [](KivListNode* l) { last = uintptr_t(KivListPush(l, 1, 5) + KivListPush(l, 2, 6)); },
       {{2, 6}, {1, 5}}, 2},
      {"push last", [](KivListNode* l) { last = uintptr_t(KivListPushLast(l, 1, 5) + KivListPushLast(l, 2, 6)); },
       {{1, 5}, {2, 6}}, 2},
      {"pop by id takes the first match",
       [](KivListNode* l) {
         // Ids are 5, 6, 6: popping id 6 returns data 2, the earlier match, and leaves data 3 in
         // place.
         KivListPushLast(l, 1, 5), KivListPushLast(l, 2, 6), KivListPushLast(l, 3, 6);
         last = KivListPop(l, 6);
       },
       {{1, 5}, {3, 6}}, 2},
      {"pop by id without a match",
       [](KivListNode* l) { KivListPushLast(l, 1, 5); last = KivListPop(l, 9); }, {{1, 5}}, 0},
      {"pop first",
       [](KivListNode* l) { KivListPushLast(l, 1, 5), KivListPushLast(l, 2, 6); last = KivListPopFirst(l); },
       {{2, 6}}, 1},
      {"pop first of an empty list", [](KivListNode* l) { last = KivListPopFirst(l); }, {}, 0},
      {"delete by data",
       [](KivListNode* l) {
         // Delete matches the data, where pop matches the id. Data 8 is in twice; one call removes
         // just the first, so {8, 2} stays.
         KivListPushLast(l, 7, 1), KivListPushLast(l, 8, 1), KivListPushLast(l, 8, 2);
         last = uintptr_t(KivListDelete(l, 8));
       },
       {{7, 1}, {8, 2}}, 1},
      {"delete without a match", [](KivListNode* l) { KivListPushLast(l, 7, 1); last = uintptr_t(KivListDelete(l, 9)); },
       {{7, 1}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int before = KivGetAllocCount();
    KivListNode* list = KivListCreate();
    ASSERT_NE(list, nullptr);
    // A value no case expects, so a case that fails to set it cannot pass on the result of the one
    // before.
    last = 12345;
    c.run(list);
    EXPECT_EQ(Contents(list), c.expected);
    EXPECT_EQ(last, c.result);
    // Popped and deleted nodes must leave the count too: three pushes and one pop leave two nodes
    // and the head, before + 3.
    EXPECT_EQ(KivGetAllocCount(), before + 1 + int(c.expected.size())) << "head and nodes are counted";
    KivListRelease(list);
    EXPECT_EQ(KivGetAllocCount(), before);
  }
}

TEST(KivList, NullListIsRefused) {
  int before = KivGetAllocCount();
  EXPECT_EQ(KivListPush(nullptr, 1, 1), 0);
  EXPECT_EQ(KivListPushLast(nullptr, 1, 1), 0);
  EXPECT_EQ(KivListPopFirst(nullptr), 0u);
  KivListRelease(nullptr);
  EXPECT_EQ(KivGetAllocCount(), before);
}

TEST(KivList, FindReturnsTheNodeInFrontAndFindNextChains) {
  KivListNode* list = KivListCreate();
  KivListPushLast(list, 10, 3);
  KivListPushLast(list, 11, 4);
  KivListPushLast(list, 12, 3);
  KivListPushLast(list, 13, 3);

  // The result is the node in front of the match, so the match itself is c->next.
  KivListNode* c = KivListFind(list, 3);
  EXPECT_EQ(c, list) << "a first-node match gives the head";
  std::vector<uintptr_t> seen;
  // FindNext takes no id, just the node Find returned; the walk passes over 11, whose id is 4.
  for (; c; c = KivListFindNext(c)) seen.push_back(c->next->data);
  EXPECT_EQ(seen, (std::vector<uintptr_t>{10, 12, 13}));

  KivListNode* c4 = KivListFind(list, 4);
  ASSERT_NE(c4, nullptr);
  EXPECT_EQ(c4->next->data, 11u);
  EXPECT_EQ(KivListFindNext(c4), nullptr);
  EXPECT_EQ(KivListFind(list, 99), nullptr);
  EXPECT_EQ(KivListFindNext(nullptr), nullptr);

  EXPECT_EQ(KivListGetDataCount(list, 3), 3);
  EXPECT_EQ(KivListGetDataCount(list, 99), 0);
  // n counts from zero among the nodes with id 3 only, so n=1 is 12, not 11. Past the last match
  // or below zero the result is 0.
  const struct { int n; uintptr_t data; } get[] = {{0, 10}, {1, 12}, {2, 13}, {3, 0}, {-1, 0}};
  for (auto g : get) EXPECT_EQ(KivListGetData(list, 3, g.n), g.data) << "n=" << g.n;
  KivListRelease(list);
}

TEST(KivList, GetDataBeyondTheMatchesIsZero) {
  KivListNode* list = KivListCreate();
  // Pushing at the front makes the order 2, 1, so index 1 is the item pushed first.
  KivListPush(list, 1, 7);
  KivListPush(list, 2, 7);
  EXPECT_EQ(KivListGetData(list, 7, 2), 0u);
  EXPECT_EQ(KivListGetData(list, 7, 1), 1u);
  KivListRelease(list);
}

std::string g_out;
void Capture(const char* text) { g_out += text; }

TEST(KivList, PrintShowsEveryNodeAndSkipsNullData) {
  // The print reads the node's data as the address of these two words, so the array has to outlive
  // the call.
  int32_t entry[2] = {0x1234ABCD, -7};  // {return pointer word, data word}
  KivListNode* list = KivListCreate();
  KivListPushLast(list, reinterpret_cast<uintptr_t>(entry), 2);
  // Zero data is printed as zeros, not followed as an address. This node shows up under search id
  // 2 as well: the id does not filter the output.
  KivListPushLast(list, 0, 9);
  g_out.clear();
  KivDebuggerSetSink(&Capture);
  KivListPrint(list, 2);
  KivDebuggerSetSink(nullptr);
  EXPECT_EQ(g_out,
            "KivList ---- search id : 2\n"
            "ID=2 / Data=-7 / RetPtr=1234ABCD\n"
            "ID=9 / Data=0 / RetPtr=00000000\n");
  KivListRelease(list);
}

}  // namespace
