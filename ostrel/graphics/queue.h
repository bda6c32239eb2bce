// The display queue: commands that show, hide or release pictures, or start layer transitions,
// append an entry; `run` and its relatives execute the whole queue in one frame, so that a scene
// change made of many commands shows at once.
//
// Entries are heap blocks on the engine list under tag 1, run in push order and freed after
// execution. Game thread (or the work thread in worker mode, inside the render lock).
#pragma once

#include <cstdint>

struct AdvContext;
struct KivSprite;

// One entry: the code of the command that queued it and its words. A sprite handle travels in
// `sprite` (a pointer does not fit a 32-bit word); the codes that carry one read it from there.
struct AdvQueueEntry {
  uint32_t code;
  int32_t a[10];
  KivSprite* sprite;
};

// Appends a copy of the entry. 1, or 0 ("メモリ不足発生 : code[0x%08X]" in the error log) when no
// memory or no engine list.
int AdvQueuePush(const AdvQueueEntry& entry);
// Shortcuts: {code, a1, a2} and {code, sprite, a2}.
int AdvQueuePushLayer(uint32_t code, int32_t a1, int32_t a2 = 0);
int AdvQueuePushSprite(uint32_t code, KivSprite* sprite, int32_t a2 = 0);
// Number of queued entries (tests).
int AdvQueueCountForTests();

// Executes and frees every queued entry, then clears the message window's advance-once flag and
// the force flag. Returns 1.
void AdvDisplayQueueRun(AdvContext* ctx);
// A sprite released at once is dropped from every queued entry that names it, so that the run
// never touches it.
void AdvQueueForgetSprite(KivSprite* sprite);
// Frees every queued entry without running it (game reset, shut-down); the sprites that entries
// were to release are released, so that no picture outlives its slot.
void AdvDisplayQueueDiscard(AdvContext* ctx);
// The engine's immediate run: layer transitions at their own time.
void AdvDisplayQueueRunForced(AdvContext* ctx);
