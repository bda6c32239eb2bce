// Frame animations: the cell animation and the rectangle-list animation, each
// the data of a library task stepped once per frame on the frame clock.
#include "kiv_animation.h"
#include "kiv_time.h"

namespace {

// Tags telling the two records apart behind a task handle.
constexpr uint32_t kCellTag = 0x4C4C4543u;   // "CELL"
constexpr uint32_t kTableTag = 0x4C424154u;  // "TABL"

// The record of a cell animation. The tag has to stay the first field here and in AnimationExData,
// because Cell() and Table() read it before they know which of the two records the task holds.
struct AnimationData {
  uint32_t tag;
  KivSprite* sprite;
  int32_t interval;
  uint32_t last;
  uint16_t cell;
  uint16_t count;
  uint8_t direction;  // 1 along x, 2 along y
  int32_t running;
  int32_t looped;
};

struct AnimationExData {
  uint32_t tag;
  KivSprite* sprite;
  // Only the pointer is kept, so the table must stay alive and in place for as long as the task
  // steps through it, or until KivAnimationResetEx replaces it.
  const KivAnimationEntry* entries;
  int32_t duration;
  uint32_t start;
  int32_t index;  // -1 ended
  int32_t running;
};

AnimationData* Cell(KivTask* task) {
  if (!task) return nullptr;
  auto* d = static_cast<AnimationData*>(KivTaskGetTaskData(task));
  return d && d->tag == kCellTag ? d : nullptr;
}

AnimationExData* Table(KivTask* task) {
  if (!task) return nullptr;
  auto* d = static_cast<AnimationExData*>(KivTaskGetTaskData(task));
  return d && d->tag == kTableTag ? d : nullptr;
}

void ShowCell(AnimationData* d) {
  if (d->direction == 2) KivSpriteRectSetPos(d->sprite, 0, d->cell);
  else KivSpriteRectSetPos(d->sprite, d->cell, 0);
}

// Moves at most one cell per call and drops the excess time: with an interval of 100 and 250 ms
// gone by, it advances one cell and counts again from now. The unsigned subtraction stays right
// when the clock wraps past zero.
int Step(void* data) {
  auto* d = static_cast<AnimationData*>(data);
  const uint32_t now = KivtimeGetTime();
  if (!d->running || now - d->last < static_cast<uint32_t>(d->interval)) return 1;
  d->cell = static_cast<uint16_t>(d->cell + 1);
  if (d->cell == d->count) {
    d->cell = 0;
    d->looped = 1;
  }
  ShowCell(d);
  d->last = now;
  return 1;
}

// Runs once as the task's first step, then hands over to Step. A 256 pixel image with 64 pixel
// cells gives a count of 4. The sprite's rectangle is not touched here, so it changes only when
// the first interval is over.
int First(void* data) {
  auto* d = static_cast<AnimationData*>(data);
  KivSpriteInfo info{};
  KivSpriteGetInfo(d->sprite, &info);
  // A cell size of 0 counts as 1.
  const int32_t whole = d->direction == 2 ? info.imageHeight : info.imageWidth;
  const int32_t cell = d->direction == 2 ? info.cellHeight : info.cellWidth;
  d->count = static_cast<uint16_t>(whole / (cell > 0 ? cell : 1));
  d->cell = 0;
  d->looped = 0;
  d->last = KivtimeGetTime();
  KivTaskChangeNext(&Step);
  return 1;
}

void ShowEntry(AnimationExData* d) {
  KivSpriteSetRect(d->sprite, &d->entries[d->index].rect);
}

int StepEx(void* data) {
  auto* d = static_cast<AnimationExData*>(data);
  const uint32_t now = KivtimeGetTime();
  if (!d->running || d->index == -1 || now - d->start < static_cast<uint32_t>(d->duration)) return 1;
  // Each entry names its successor, so a table loops by pointing back: 0 to 1 to 0 runs until
  // stopped, while -1 ends it.
  d->index = d->entries[d->index].next;
  if (d->index == -1) return 1;  // stays on the last rectangle
  d->duration = d->entries[d->index].duration;
  ShowEntry(d);
  d->start = now;
  return 1;
}

// The clock starts at the task's first run, not at creation, so the first rectangle gets its full
// duration.
int FirstEx(void* data) {
  auto* d = static_cast<AnimationExData*>(data);
  d->duration = d->entries[0].duration;
  d->start = KivtimeGetTime();
  KivTaskChangeNext(&StepEx);
  return 1;
}

}  // namespace

KivTask* KivAnimation(KivSprite* sprite, int32_t direction, int32_t interval) {
  if (!sprite) return nullptr;
  void* mem = nullptr;
  KivTask* t = KivTaskCreate(&First, nullptr, sizeof(AnimationData), &mem, KIV_TASK_CHILD, nullptr, "Animation");
  if (!t) return nullptr;
  auto* d = static_cast<AnimationData*>(mem);
  d->tag = kCellTag;
  d->sprite = sprite;
  d->interval = interval;
  // Only the low two bits count: 6 becomes 2 (along y), while 0 and 3 both end up as 1 (along x).
  d->direction = (direction & 3) == 0 ? 1 : static_cast<uint8_t>(direction & 3);
  if (d->direction == 3) d->direction = 1;
  d->running = 1;
  return t;
}

KivTask* KivAnimationEx(KivSprite* sprite, const KivAnimationEntry* table) {
  if (!sprite || !table) return nullptr;
  void* mem = nullptr;
  KivTask* t =
      KivTaskCreate(&FirstEx, nullptr, sizeof(AnimationExData), &mem, KIV_TASK_CHILD, nullptr, "KivAnimationEx");
  if (!t) return nullptr;
  auto* d = static_cast<AnimationExData*>(mem);
  d->tag = kTableTag;
  d->sprite = sprite;
  d->entries = table;
  d->index = 0;
  d->running = 1;
  ShowEntry(d);
  return t;
}

int KivAnimationRelease(KivTask* task) { return task ? KivTaskFree(task) : 0; }

// The time of the last step is left alone, so a pause counts as elapsed time: stopped for longer
// than the interval, the animation moves on at its next step.
int KivAnimationStart(KivTask* task) {
  AnimationData* d = Cell(task);
  if (!d) return 0;
  d->running = 1;
  return 1;
}

int KivAnimationStop(KivTask* task) {
  AnimationData* d = Cell(task);
  if (!d) return 0;
  d->running = 0;
  return 1;
}

int KivAnimationStartEx(KivTask* task) {
  AnimationExData* d = Table(task);
  if (!d) return 0;
  d->running = 1;
  return 1;
}

int KivAnimationStopEx(KivTask* task) {
  AnimationExData* d = Table(task);
  if (!d) return 0;
  d->running = 0;
  return 1;
}

int32_t KivAnimationGetTime(KivTask* task) {
  AnimationData* d = Cell(task);
  return d ? d->interval : -1;
}

int KivAnimationSetTime(KivTask* task, int32_t ms) {
  AnimationData* d = Cell(task);
  if (!d) return 0;
  d->interval = ms;
  d->last = KivtimeGetTime();
  return 1;
}

// Leaves the running flag as it is, so a stopped animation stays stopped at cell 0.
// KivAnimationResetEx differs: it also starts the animation.
int KivAnimationReset(KivTask* task) {
  AnimationData* d = Cell(task);
  if (!d) return 0;
  KivSpriteRectSetPos(d->sprite, 0, 0);
  d->last = KivtimeGetTime();
  d->cell = 0;
  d->looped = 0;
  return 1;
}

// Reading clears the flag, so several wraps between two calls are reported once.
int KivAnimationLoopIs(KivTask* task) {
  AnimationData* d = Cell(task);
  if (!d || !d->looped) return 0;
  d->looped = 0;
  return 1;
}

// Also revives an ended animation, since the index goes from -1 back to 0.
int KivAnimationResetEx(KivTask* task, const KivAnimationEntry* table) {
  AnimationExData* d = Table(task);
  if (!d || !table) return 0;
  d->entries = table;
  d->index = 0;
  d->running = 1;
  ShowEntry(d);
  d->duration = table[0].duration;
  d->start = KivtimeGetTime();
  return 1;
}

// -1 means either that the animation has ended or that the task is not a rectangle-list animation.
int32_t KivAnimationGetAnimationPoint(KivTask* task) {
  AnimationExData* d = Table(task);
  return d ? d->index : -1;
}
