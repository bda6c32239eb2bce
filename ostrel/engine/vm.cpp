// The interpreter: binding, loading, operands, the core instructions, the
// run loop, the skip word, return entries and traces.
#include "ostrel/engine/handlers.h"
#include "ostrel/engine/vm.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "ostrel/engine/command.h"
#include "ostrel/engine/script.h"

namespace {

// Process-wide statics of the script machine, in one place.
struct VmStatics {
  AdvWaitCallback waitCallback;
  std::atomic<int32_t> runContext;
  std::atomic<bool> fastPath{true};
  // Bumped by every load and attach: a decoded image built before is stale.
  std::atomic<uint64_t> installs{0};
  AdvScript* bound;
  AdvContext* boundCtx;
  char emptyVariable[ADV_STRING_VARIABLE_BYTES];
};
VmStatics g;

// While skipping the yield is ignored, and a script that never yields would
// never leave the slice: a script polling per frame during a skip, or a loop
// without a wait, would hang the frame. After this many instructions in one
// slice the slice ends anyway (logged); AdvScript::sliceLimit overrides it.
constexpr uint64_t kSliceLimit = 50'000'000;

inline uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline std::atomic_ref<int32_t> Running(AdvScript* s) { return std::atomic_ref<int32_t>(s->vm.running); }
inline std::atomic_ref<int32_t> Worker(AdvScript* s) { return std::atomic_ref<int32_t>(s->vm.worker); }

void Emit(const AdvScript* s, int level, const char* fmt, va_list ap) {
  char line[1024];
  vsnprintf(line, sizeof line, fmt, ap);
  if (s && s->host && s->host->debugLine) s->host->debugLine(s->host->user, level, line);
}

}  // namespace

// ---- traces -----------------------------------------------------------------

int AdvTraceOn(const AdvScript* s) {
  return s && s->host && s->host->debugIs && s->host->debugIs(s->host->user);
}

void AdvTrace(const AdvScript* s, int level, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Emit(s, level, fmt, ap);
  va_end(ap);
}

void AdvLogError(const AdvScript* s, const char* fmt, ...) {
  if (!s || !s->host || !s->host->debugLine) return;
  va_list ap;
  va_start(ap, fmt);
  Emit(s, 0, fmt, ap);
  va_end(ap);
}

void AdvDumpReturnStack(const AdvScript* s) {
  if (!AdvTraceOn(s)) return;
  const int32_t n = std::clamp<int32_t>(s->returns.count, 0, int32_t(ADV_RETURN_ENTRIES));
  for (int32_t i = 0; i < n; i++) AdvTrace(s, 10, "ret stack %08x %d/%d", s->returns.entries[i].pc, i + 1, n);
}

void AdvStopOnError(AdvScript* s, const char* fmt, ...) {
  char line[sizeof s->stopError] = {};  // zero after the text too: the record is compared whole
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  AdvLogError(s, "%s", line);
  // The game thread reads the record each frame: the work thread (worker mode) only logs.
  const bool worker = s->host && s->host->isWorkThread && s->host->isWorkThread(s->host->user);
  if (!worker && s->stopError[0] == '\0') std::memcpy(s->stopError, line, sizeof line);
}

void AdvErrorLog(const AdvScript* s, const char* fmt, ...) {
  if (!s || !s->host || !s->host->errorLine) return;
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  s->host->errorLine(s->host->user, line);
}

uint32_t AdvNow(const AdvScript* s) {
  return s->host && s->host->now ? s->host->now(s->host->user) : 0;
}

// ---- binding and statics ------------------------------------------------------

void AdvVmAttach(AdvScript* s, AdvContext* ctx, const AdvVmHost* host) {
  s->ctx = ctx;
  s->host = host;
  s->vm.labelOrigin = ADV_LABEL_ORIGIN;
  g.installs.fetch_add(1, std::memory_order_relaxed);
  g.bound = s;
  g.boundCtx = ctx;
}

AdvScript* AdvScriptOf(AdvContext* ctx) {
  (void)ctx;
  return g.bound;
}

void AdvSetWaitCallback(AdvWaitCallback fn) { g.waitCallback = fn; }
int AdvHasWaitCallback() { return g.waitCallback != nullptr; }
void AdvCallWaitCallback(AdvContext* ctx) {
  if (g.waitCallback) g.waitCallback(ctx);
}

int32_t AdvVmGetRunContext() { return g.runContext.load(std::memory_order_relaxed); }
void AdvVmSetRunContext(int32_t runContext) { g.runContext.store(runContext, std::memory_order_relaxed); }

void AdvVmSetFastPathForTests(bool on) { g.fastPath.store(on, std::memory_order_relaxed); }

void AdvVmResetStatics() {
  g.waitCallback = nullptr;
  g.runContext.store(0);
  g.fastPath.store(true);
  g.bound = nullptr;
  g.boundCtx = nullptr;
  std::memset(g.emptyVariable, 0, sizeof g.emptyVariable);
}

// ---- loading -----------------------------------------------------------------

int AdvVmLoadScript(AdvScript* s, const uint8_t* image, uint32_t size, const char** whyOut) {
  const char* why = nullptr;
  uint32_t entry = 0;
  if (!image || size == 0) why = "empty";
  else if (size < ADV_SCRIPT_HEADER) why = "too short";
  else if (std::memcmp(image, "Sv20", 4) != 0) why = "not a script (bad magic)";
  else if (size % 4 != 0) why = "cut short (code size is not a multiple of 4)";
  else {
    entry = Load32(image + 8);
    if (entry < ADV_SCRIPT_HEADER || entry > size || entry % 4 != 0) why = "bad entry pc";
  }
  if (whyOut) *whyOut = why;
  if (why) {
    AdvLogError(s, "script load error");
    AdvErrorLog(s, "script load error (%s)", why);
    return 0;
  }
  g.installs.fetch_add(1, std::memory_order_relaxed);
  s->vm.code = image;
  s->vm.size = size;
  s->vm.labelOrigin = ADV_LABEL_ORIGIN;
  s->vm.entryPc = entry;
  s->vm.pc = entry;
  s->scriptStamp = Load32(image + 4);
  s->badPcLogged = 0;
  s->bareRestarts = 0;
  s->stopError[0] = '\0';
  return 1;
}

const char* AdvTableLoadError(AdvTableKind which) {
  switch (which) {
    case ADV_TABLE_FILE: return "filelist load error";
    case ADV_TABLE_TEXT: return "textlist load error";
    case ADV_TABLE_MEM: return "tablelist load error";
    case ADV_TABLE_POINT: return "pointlist load error";
  }
  return "table load error";
}

int AdvVmLoadTable(AdvScript* s, AdvTableKind which, uint8_t* data, uint32_t size) {
  if (!data || size < ADV_TABLE_HEADER) {
    AdvLogError(s, "%s", AdvTableLoadError(which));
    return 0;
  }
  if (data[0] == '$') AdvDataUnscramble(data + ADV_TABLE_HEADER, size - ADV_TABLE_HEADER);
  g.installs.fetch_add(1, std::memory_order_relaxed);
  AdvScriptTables& t = s->tables;
  switch (which) {
    case ADV_TABLE_FILE: t.file = data; t.fileSize = size; break;
    case ADV_TABLE_TEXT: t.text = data; t.textSize = size; break;
    case ADV_TABLE_MEM: t.mem = data; t.memSize = size; break;
    case ADV_TABLE_POINT: t.point = data; t.pointSize = size; break;
  }
  return 1;
}

void AdvVmReset(AdvScript* s) {
  std::memset(&s->wait, 0, sizeof s->wait);
  std::memset(s->vm.points, 0, sizeof s->vm.points);
  s->vm.pointCount = 0;
  s->stack.count = 0;
  s->local.frameBase = 0;
  s->local.pointer = 0;
  std::memset(&s->memoryStack, 0, sizeof s->memoryStack);
  std::memset(s->stack.slots, 0, sizeof s->stack.slots);
  std::memset(&s->regs, 0, sizeof s->regs);
  std::memset(s->local.slots, 0, sizeof s->local.slots);
  std::memset(s->user, 0, sizeof s->user);
  s->messages.anyPending = 0;
  std::memset(s->messages.slot, 0, sizeof s->messages.slot);
  std::memset(&s->thread, 0, sizeof s->thread);
  s->returns.count = 0;
  s->threadReturns.count = 0;
  s->returnFrames = 0;
  s->skip.sceneSkip = 0;
  s->skip.sceneTarget = 0;
  s->skip.historySkip = 0;
  s->skip.autoMode = 0;
  s->skip.skipMode = 0;
  s->skip.beginSkip = 0;
  s->skip.beginSkipKeys = 0;
  s->skip.loadAfterLabel = -1;
  std::memset(&s->latch, 0, sizeof s->latch);
}

void AdvVmLatchInput(AdvScript* s) {
  AdvFrameInput in{};
  if (s->host && s->host->readInput) s->host->readInput(s->host->user, &in);
  s->input = in;
}

// ---- stacks, variables, return entries --------------------------------------------

void AdvStackPush(AdvScript* s, int32_t value) {
  AdvValueStack& st = s->stack;
  if (st.count < 0 || st.count >= int32_t(ADV_STACK_SLOTS)) {
    if (st.count < 0) st.count = 0;
    AdvLogError(s, "stack over");
    return;
  }
  st.slots[st.count++] = value;
  if (st.count == int32_t(ADV_STACK_SLOTS)) AdvLogError(s, "stack over");
}

int32_t AdvStackPop(AdvScript* s) {
  AdvValueStack& st = s->stack;
  if (st.count <= 0 || st.count > int32_t(ADV_STACK_SLOTS)) {
    if (st.count > int32_t(ADV_STACK_SLOTS)) st.count = ADV_STACK_SLOTS;
    else {
      st.count = 0;
      AdvLogError(s, "not stack");
      return 0;
    }
  }
  return st.slots[--st.count];
}

void AdvSetResult(AdvScript* s, int32_t value) {
  uint32_t r = uint32_t(s->resultRegister);
  if (r >= ADV_REGISTER_COUNT) {
    AdvLogError(s, "[%d]result register out of range %d", s->vm.pc, s->resultRegister);
    return;
  }
  s->regs.r[r] = value;
}

char* AdvGetVarString(AdvScript* s, uint32_t n) {
  if (n < ADV_STRING_VARIABLES) {
    s->strings.text[n][ADV_STRING_VARIABLE_BYTES - 1] = 0;
    return s->strings.text[n];
  }
  AdvLogError(s, "AdvGetVarString(%d): Out of Range", int32_t(n));
  g.emptyVariable[0] = 0;
  return g.emptyVariable;
}

void AdvMemoryStackPush(AdvScript* s) {
  AdvMemoryStack& m = s->memoryStack;
  if (m.depth >= 0 && m.depth < int32_t(ADV_MEMORY_STACK_FRAMES)) {
    std::memcpy(m.frames[m.depth], s->temp, sizeof m.frames[0]);
    m.depth++;
  } else {
    AdvLogError(s, "push memory stack over");
  }
}

void AdvMemoryStackPop(AdvScript* s) {
  AdvMemoryStack& m = s->memoryStack;
  if (m.depth > 0 && m.depth <= int32_t(ADV_MEMORY_STACK_FRAMES)) {
    m.depth--;
    std::memcpy(s->temp, m.frames[m.depth], sizeof m.frames[0]);
    std::memset(m.frames[m.depth], 0, sizeof m.frames[0]);
  } else {
    if (m.depth < 0) m.depth = 0;
    AdvLogError(s, "pop memory stack none");
  }
}

namespace {

// The bounded stack of return entries of a tag (2, or 3 for thread frames).
struct ReturnStackRef {
  int32_t* count;
  DataEntry* entries;
  int32_t cap;
};

ReturnStackRef ReturnStackOf(AdvScript* s, int32_t tag) {
  if (tag == ADV_TAG_THREAD_RETURN)
    return {&s->threadReturns.count, s->threadReturns.entries, int32_t(ADV_THREAD_RETURN_ENTRIES)};
  return {&s->returns.count, s->returns.entries, int32_t(ADV_RETURN_ENTRIES)};
}

}  // namespace

int AdvReturnPush(AdvScript* s, int32_t tag, uint32_t pc, int32_t kind) {
  auto [count, entries, cap] = ReturnStackOf(s, tag);
  if (*count < 0) *count = 0;
  if (*count >= cap) {
    AdvErrorLog(s, "[%d]memory allocate error DataEntry", pc);
    return 0;
  }
  entries[*count] = DataEntry{pc, kind};
  ++*count;
  return 1;
}

int AdvReturnPop(AdvScript* s, int32_t tag, DataEntry* out) {
  auto [count, entries, cap] = ReturnStackOf(s, tag);
  if (*count <= 0 || *count > cap) {
    *count = 0;
    return 0;
  }
  --*count;
  if (out) *out = entries[*count];
  return 1;
}

int64_t AdvLabelOffset(const AdvScript* s, uint32_t n) {
  if (n == 0) return 0;
  const AdvScriptTables& t = s->tables;
  if (!t.point || t.pointSize < ADV_TABLE_HEADER || uint64_t(n) * 4 > t.pointSize - ADV_TABLE_HEADER) {
    AdvLogError(s, "[%d]label number out of range %u", s->vm.pc, n);
    return -1;
  }
  return Load32(t.point + t.pointSize - 4 * n);
}

bool AdvVmFindLabelPastEnd(const AdvScript* s, uint32_t* label, uint32_t* target) {
  const AdvScriptTables& t = s->tables;
  if (!t.point || t.pointSize < ADV_TABLE_HEADER) return false;
  const uint32_t count = (t.pointSize - ADV_TABLE_HEADER) / 4;
  for (uint32_t n = 1; n <= count; ++n) {
    const uint64_t pc = uint64_t(s->vm.labelOrigin) + Load32(t.point + t.pointSize - 4 * n);
    if (pc > s->vm.size) {
      *label = n;
      *target = uint32_t(std::min<uint64_t>(pc, 0xFFFFFFFFu));
      return true;
    }
  }
  return false;
}

int AdvVmJumpLabel(AdvScript* s, uint32_t label) {
  int64_t off = AdvLabelOffset(s, label);
  if (off < 0) return 0;
  uint64_t pc = uint64_t(s->vm.labelOrigin) + uint64_t(off);
  if (pc > s->vm.size || pc % 4 != 0) {
    AdvLogError(s, "[%d]label %u points outside the code (%llu)", s->vm.pc, label, (unsigned long long)pc);
    return 0;
  }
  s->vm.pc = uint32_t(pc);
  return 1;
}

// ---- skip word --------------------------------------------------------------------

uint32_t AdvSkipIs(AdvScript* s) {
  const AdvSkipState& k = s->skip;
  if (k.sceneSkip) return 0xFFFFFFDFu;
  if (k.historySkip) return 0xFFFFFFEFu;
  uint32_t r = k.skipMode ? 0x1u : 0u;
  if (int16_t(s->input.wheel) > 0) r |= 0x8;
  uint32_t keys = s->skip.buttonRelease ? s->input.keyPull : s->input.keyPush;
  if ((keys & 0x800006u) && !(s->input.keyOn & 0x20u)) {
    r |= 0x8;
    if (s->skip.beginSkip) s->skip.beginSkipKeys |= 0x8;
  }
  if (s->input.keyOn & 0x8u) r |= 0x4;
  if (g.runContext.load(std::memory_order_relaxed) == ADV_RUN_MAIN) {
    AdvClickLatch& l = s->latch;
    if (l.armed) l.latched |= (r & 0x8u);
    else l.latched = 0;
    if (l.reporting && l.armed) r |= l.latched;
  }
  if (s->skip.beginSkip) r |= s->skip.beginSkipKeys;
  return r;
}

int AdvVmSkipping(AdvScript* s) { return AdvSkipAny(s, ADV_SKIP_FAST); }

int AdvVmRewind(AdvScript* s) {
  if (AdvVmSkipping(s)) return 0;
  s->vm.pc -= 12;
  return 1;
}

// ---- operands ------------------------------------------------------------------------

namespace {

// An operand word naming a register (kind 4, a register number in range).
inline bool IsRegisterWord(uint32_t w) { return w - 0x40000000u < ADV_REGISTER_COUNT; }
// An operand word that is its own value (kinds 0 and 10-15).
inline bool IsImmediateWord(uint32_t w) { return (w >> 28) == 0 || (w >> 28) >= 10; }

int32_t* BadOperand(AdvScript* s, uint32_t word) {
  AdvLogError(s, "[%d]operand out of range 0x%08X", s->vm.pc, word);
  s->dummy = 0;
  return &s->dummy;
}

// A register's value used as an index (d checked).
inline bool RegIndex(AdvScript* s, uint32_t d, int64_t* out) {
  if (d >= ADV_REGISTER_COUNT) return false;
  *out = s->regs.r[d];
  return true;
}

inline int32_t* MemCell(AdvScript* s, int64_t k) {
  const AdvScriptTables& t = s->tables;
  if (!t.mem || t.memSize < ADV_TABLE_HEADER || k < 0 || k >= int64_t((t.memSize - ADV_TABLE_HEADER) / 4))
    return nullptr;
  return reinterpret_cast<int32_t*>(t.mem + ADV_TABLE_HEADER + 4 * k);
}

}  // namespace

// The cell of an operand word, or null when its index is out of range. Reads
// only (an immediate goes into the scratch cell).
static int32_t* OperandCellOrNull(AdvScript* s, uint32_t w) {
  uint32_t kind = w >> 28, i = (w >> 16) & 0xFFF, d = w & 0xFFFF;
  int64_t idx;
  switch (kind) {
    case 1:
      if (!RegIndex(s, d, &idx) || idx < 0 || idx >= ADV_USER_MEMORY_CELLS) return nullptr;
      return &s->user[idx];
    case 2:
      if (!RegIndex(s, d, &idx) || idx < 0 || idx >= ADV_SYSTEM_MEMORY_CELLS) return nullptr;
      return &s->system[idx];
    case 3:
      if (d >= ADV_STACK_SLOTS) return nullptr;
      return &s->stack.slots[d];
    case 4:
      if (d >= ADV_REGISTER_COUNT) return nullptr;
      return &s->regs.r[d];
    case 5:
      if (!RegIndex(s, d, &idx)) return nullptr;
      if (i != 0) idx += int64_t(i) + s->local.frameBase;
      if (idx < 0 || idx >= ADV_TEMP_MEMORY_CELLS) return nullptr;
      return &s->temp[idx];
    case 6:
      if (!RegIndex(s, d, &idx)) return nullptr;
      return MemCell(s, idx + i);
    case 7: {
      int32_t* ci = MemCell(s, i);
      if (!ci || !RegIndex(s, d, &idx)) return nullptr;
      int32_t j = int32_t((uint32_t(*ci) >> 16) & 0xFFF);
      return MemCell(s, idx + j);
    }
    case 8: {
      int64_t slot = int64_t(s->local.pointer) - d;
      if (slot < 0 || slot >= ADV_LOCAL_SLOTS) return nullptr;
      return &s->local.slots[slot];
    }
    case 9:
      return &s->local.frameBase;
    default:
      s->scratch = int32_t(w);
      return &s->scratch;
  }
}

// The cell of an operand word; an index out of range gives the dummy cell
// and a level-0 log.
static inline int32_t* DecodeOperand(AdvScript* s, uint32_t w) {
  int32_t* c = OperandCellOrNull(s, w);
  return c ? c : BadOperand(s, w);
}

// Fetches one word at pc (pc += 4); false at the end of the code.
static inline bool FetchWord(AdvScript* s, uint32_t* word) {
  uint32_t pc = s->vm.pc;
  if (s->vm.size < 4 || pc > s->vm.size - 4) {
    s->vm.pc = s->vm.size;
    AdvStopOnError(s, "[%d]operand past the end of the code", pc);
    return false;
  }
  *word = Load32(s->vm.code + pc);
  s->vm.pc = pc + 4;
  return true;
}

// The operand decoder of the loop: registers and immediates inline.
static inline int32_t* Operand(AdvScript* s) {
  uint32_t pc = s->vm.pc;
  if (__builtin_expect(pc <= s->vm.size - 4, 1)) {
    uint32_t w = Load32(s->vm.code + pc);
    s->vm.pc = pc + 4;
    if (IsRegisterWord(w)) return &s->regs.r[w & 0xFFFF];
    if (IsImmediateWord(w)) {
      s->scratch = int32_t(w);
      return &s->scratch;
    }
    return DecodeOperand(s, w);
  }
  uint32_t w;
  FetchWord(s, &w);
  s->dummy = 0;
  return &s->dummy;
}

// ---- core instructions ------------------------------------------------------------

namespace {

inline int32_t Wrap(uint32_t v) { return int32_t(v); }

// The two-operand instructions (destination a, source b): index and effect.
// Arithmetic wraps; division and remainder by 0 leave a, by -1 never trap.
#define ADV_DS_OPS(X)                                                       \
  X(0x01, *a = *b)                                                          \
  X(0x02, *a = Wrap(uint32_t(*a) + uint32_t(*b)))                           \
  X(0x03, *a = Wrap(uint32_t(*a) - uint32_t(*b)))                           \
  X(0x04, *a = Wrap(uint32_t(*a) * uint32_t(*b)))                           \
  X(0x05, if (*b != 0) *a = (*b == -1) ? Wrap(0u - uint32_t(*a)) : *a / *b) \
  X(0x06, *a &= *b)                                                         \
  X(0x07, *a |= *b)                                                         \
  X(0x08, *a ^= *b)                                                         \
  X(0x0C, *a = (*a == *b))                                                  \
  X(0x0D, *a = (*a != *b))                                                  \
  X(0x0E, *a = (*a <= *b))                                                  \
  X(0x0F, *a = (*a >= *b))                                                  \
  X(0x10, *a = (*a < *b))                                                   \
  X(0x11, *a = (*a > *b))                                                   \
  X(0x12, *a = (*a != 0 || *b != 0))                                        \
  X(0x13, *a = (*a != 0 && *b != 0))                                        \
  X(0x1A, if (*b != 0) *a = (*b == -1) ? 0 : *a % *b)                       \
  X(0x1B, *a = Wrap(uint32_t(*a) << (*b & 31)))                             \
  X(0x1C, *a = *a >> (*b & 31))

// Restarts in a row, with no command run between them, after which the script is stopped: it
// would only ever restart (a reset clears every register and the user memory, so the run between
// two restarts is the same each time).
constexpr uint32_t kBareRestartLimit = 100;

// `ret` with no return entry: the script starts again from its entry, after the game reset. The
// restart ends the frame, so that a script that does nothing but restart still lets frames pass
// (the frame limit, a close or a signal end it) until it is stopped as an error.
int Restart(AdvScript* s) {
  const AdvVmHost* h = s->host;
  if (h && h->restart) h->restart(h->user, s->ctx);
  else AdvVmReset(s);
  s->vm.pc = s->vm.entryPc;
  s->vm.yield = 1;
  AdvLogError(s, SJIS("戻り先がないので始めから開始します %x"), s->vm.pc);
  ADV_TRACE(s, SJIS("戻り先がないので始めから開始します %x"), s->vm.pc);
  if (++s->bareRestarts >= kBareRestartLimit) {
    AdvStopOnError(s, "[%d]the script restarted %u times in a row without running a command: script stopped",
                   s->vm.pc, kBareRestartLimit);
  }
  return 1;
}

int Ret(AdvScript* s) {
  DataEntry e;
  bool threadFrame = false;
  if (AdvReturnPop(s, ADV_TAG_THREAD_RETURN, &e)) {
    s->thread.running -= 1;
    s->vm.yield = 1;
    threadFrame = true;
  } else if (!AdvReturnPop(s, ADV_TAG_RETURN, &e)) {
    return Restart(s);
  } else if (e.kind == ADV_RETURN_INPUT || e.kind == ADV_RETURN_HANDLER) {
    s->vm.yield = 1;
  } else if (e.kind == ADV_RETURN_THREAD) {
    s->thread.running -= 1;
    s->vm.yield = 1;
    threadFrame = true;
  }
  int32_t n = s->returnFrames;
  if (n != 0) {
    if (n < 0) n = 0;
    if (n > int32_t(ADV_STACK_SLOTS)) n = ADV_STACK_SLOTS;
    for (int32_t k = 0; k < n; k++) {
      s->local.frameBase = AdvStackPop(s);
      int32_t lsp = AdvStackPop(s);
      s->local.pointer = lsp < 0 ? 0 : lsp > int32_t(ADV_LOCAL_SLOTS) ? int32_t(ADV_LOCAL_SLOTS) : lsp;
    }
    s->returnFrames = 0;
  }
  s->vm.pc = e.pc;
  if (!threadFrame && AdvTraceOn(s)) {
    AdvTrace(s, 10, "ret [%d] stack(%d)", s->vm.pc, s->stack.count);
    AdvTrace(s, 10, "%s", "");
  }
  return 1;
}

int Enter(AdvScript* s, int32_t n) {
  if (n < 0 || n > int32_t(ADV_LOCAL_SLOTS)) {
    AdvLogError(s, "[%d]enter %d out of range", s->vm.pc, n);
    n = n < 0 ? 0 : int32_t(ADV_LOCAL_SLOTS);
  }
  for (int32_t k = 0; k < n; k++) {
    int32_t v = AdvStackPop(s);
    int32_t lsp = s->local.pointer;
    if (lsp < 0 || lsp >= int32_t(ADV_LOCAL_SLOTS)) {
      AdvLogError(s, "[%d]local stack over", s->vm.pc);
      continue;
    }
    s->local.slots[lsp] = v;
    s->local.pointer = lsp + 1;
  }
  AdvStackPush(s, s->local.pointer);
  return 1;
}

int Leave(AdvScript* s, int32_t n) {
  int64_t lsp = int64_t(s->local.pointer) - n;
  if (lsp < 0 || lsp > ADV_LOCAL_SLOTS) {
    AdvLogError(s, "[%d]leave %d out of range", s->vm.pc, n);
    lsp = lsp < 0 ? 0 : int64_t(ADV_LOCAL_SLOTS);
  }
  s->local.pointer = int32_t(lsp);
  AdvStackPop(s);
  return 1;
}

int CallCommand(AdvScript* s) {
  uint32_t code, dest;
  if (!FetchWord(s, &code) || !FetchWord(s, &dest)) return 0;
  s->resultRegister = int32_t(dest);
  s->vm.currentCode = code;
  s->bareRestarts = 0;
  const AdvCommandInfo* row = AdvCommandRowFor(code);
  if (!row) return 0;
  return AdvCommandRun(s->ctx, row);
}

// Executes one group-1 instruction (its word already fetched). Returns the
// handler result: 0 logs the internal error.
__attribute__((always_inline)) inline int ExecCore(AdvScript* s, uint32_t index) {
  int32_t *a, *b;
  uint32_t w;
  switch (index) {
#define DS_OP(index, expr) \
  case index:              \
    a = Operand(s);        \
    b = Operand(s);        \
    expr;                  \
    return 1;
    ADV_DS_OPS(DS_OP)
#undef DS_OP
    case 0x09:  // jmp
      a = Operand(s);
      return AdvVmJumpLabel(s, uint32_t(*a));
    case 0x0A:  // jz
      if (!FetchWord(s, &w)) return 0;
      a = Operand(s);
      if (*a == 0) return AdvVmJumpLabel(s, w);
      return 1;
    case 0x0B: {  // gosub
      a = Operand(s);
      uint32_t back = s->vm.pc, label = uint32_t(*a);
      int64_t off = AdvLabelOffset(s, label);
      if (off < 0 || uint64_t(s->vm.labelOrigin) + uint64_t(off) > s->vm.size) return AdvVmJumpLabel(s, label);
      AdvReturnPush(s, ADV_TAG_RETURN, back, ADV_RETURN_CONTINUE);
      if (!AdvVmJumpLabel(s, label)) {
        AdvReturnPop(s, ADV_TAG_RETURN, nullptr);
        return 0;
      }
      if (AdvTraceOn(s)) {
        AdvTrace(s, 10, "%s", "");
        AdvTrace(s, 10, "gosub %d [%d] stack(%d)", back, s->vm.pc, s->stack.count);
      }
      return 1;
    }
    case 0x14:  // lnot
    case 0x1D:  // neg
      if (!FetchWord(s, &w)) return 0;
      if ((w & 0xFFFF) >= ADV_REGISTER_COUNT) {
        BadOperand(s, w);
        return 1;
      }
      if (index == 0x14) s->regs.r[w & 0xFFFF] = s->regs.r[w & 0xFFFF] == 0;
      else s->regs.r[w & 0xFFFF] = Wrap(0u - uint32_t(s->regs.r[w & 0xFFFF]));
      return 1;
    case 0x15:  // end
      if (s->host && s->host->end) s->host->end(s->host->user);
      s->vm.yield = 1;
      return 1;
    case 0x16:
      return 1;
    case 0x17:
      return CallCommand(s);
    case 0x18:
      return Ret(s);
    case 0x19:  // reset
      if (s->host && s->host->displayQueueRun) s->host->displayQueueRun(s->host->user, s->ctx);
      if (s->host && s->host->gameReset) s->host->gameReset(s->host->user, s->ctx);
      else AdvVmReset(s);
      return 1;
    case 0x1E:  // pop
      a = Operand(s);
      *a = AdvStackPop(s);
      return 1;
    case 0x1F:  // push
      a = Operand(s);
      AdvStackPush(s, *a);
      return 1;
    case 0x20:
      a = Operand(s);
      return Enter(s, *a);
    case 0x21:
      a = Operand(s);
      return Leave(s, *a);
    default:
      return 0;
  }
}

void HistorySkipEnd(AdvScript* s) {
  AdvDumpReturnStack(s);
  if (AdvTraceOn(s)) AdvTrace(s, 10, "history_skip end [%x:%x]", s->skip.historyTarget, s->vm.pc);
  if (s->host && s->host->historySkipEnd) {
    // Capture, restore, the jump-back label, the black cover and the dead
    // time belong to the save and display code.
    s->host->historySkipEnd(s->host->user, s->ctx);
  }
  s->skip.historySkip = 0;
  // The load-after label is kept as its offset from the label origin.
  const int32_t after = s->skip.loadAfterLabel;
  const uint64_t target = uint64_t(s->vm.labelOrigin) + uint32_t(after);
  if (after < 0 || target > s->vm.size || target % 4 != 0) {
    s->vm.yield = 1;
  } else {
    AdvReturnPush(s, ADV_TAG_RETURN, s->vm.pc, ADV_RETURN_CONTINUE);
    s->vm.pc = uint32_t(target);
  }
}

}  // namespace

// ---- the run loop ------------------------------------------------------------------

namespace {

// Brings the record up to date for the instruction at `at` before a routine
// that may read it: the instruction's pc and word, the cleared yield flag,
// and pc (which the loop keeps in a local).
inline void SyncInstruction(AdvScript* s, uint32_t at, uint32_t word, uint32_t pcNow) {
  s->lastPc = at;
  s->vm.currentCode = word;
  s->vm.yield = 0;
  s->vm.pc = pcNow;
}

// A bad operand of the fast path: logs as the plain decoder does, with pc
// just past this operand word.
__attribute__((noinline, cold)) int32_t* BadOperandAt(AdvScript* s, uint32_t w, uint32_t pcAfter, uint32_t at,
                                                      uint32_t word) {
  SyncInstruction(s, at, word, pcAfter);
  return DecodeOperand(s, w);
}

// The operand of the fast path whose word lies inside the code: registers and
// immediates inline, every other kind through the shared decoder.
inline int32_t* FastOperand(AdvScript* s, uint32_t w, uint32_t pcAfter, uint32_t at, uint32_t word) {
  if (IsRegisterWord(w)) return &s->regs.r[w & 0xFFFF];
  if (IsImmediateWord(w)) {
    s->scratch = int32_t(w);
    return &s->scratch;
  }
  int32_t* c = OperandCellOrNull(s, w);
  return __builtin_expect(c != nullptr, 1) ? c : BadOperandAt(s, w, pcAfter, at, word);
}

// The target pc of label n, or -1 when the label number or its target is
// out of range (the caller then lets AdvVmJumpLabel log it). The point table's
// end and label count come from the loop's cache, so a jump costs one bounds
// check, one load and one target check.
inline int64_t LabelTarget(const uint8_t* pointEnd, uint32_t labelCount, uint32_t origin, uint32_t size,
                           uint32_t label) {
  uint64_t off = 0;
  if (label != 0) {
    if (label > labelCount) return -1;
    off = Load32(pointEnd - 4 * uint64_t(label));
  }
  uint64_t t = uint64_t(origin) + off;
  if (t > size || t % 4 != 0) return -1;
  return int64_t(t);
}

// What the run loop keeps in locals between two commands.
struct LoopCache {
  const uint8_t* code;
  uint32_t size;
  uint32_t top;       // pc of the top script point; 1 (never an aligned pc) when none
  bool slow;          // a skip, the click latch or a begin_skip stretch is active
  bool hist;          // history skip on
  uint32_t histTarget;
  const uint8_t* pointEnd;  // one past the point table's last word
  uint32_t labelCount;      // labels 1..labelCount are inside the point table
  uint32_t labelOrigin;
};

__attribute__((always_inline)) inline LoopCache CacheOf(const AdvScript* s) {
  LoopCache c;
  c.code = s->vm.code;
  c.size = s->vm.size;
  c.top = (s->vm.pointCount > 0 && s->vm.pointCount <= int32_t(ADV_SCRIPT_POINTS))
              ? s->vm.points[s->vm.pointCount - 1]
              : 1u;
  c.slow = (s->skip.sceneSkip | s->skip.historySkip | s->latch.armed | int32_t(s->latch.latched) |
            s->skip.beginSkip) != 0;
  c.hist = s->skip.historySkip != 0;
  c.histTarget = s->skip.historyTarget;
  const AdvScriptTables& t = s->tables;
  const bool points = t.point && t.pointSize >= ADV_TABLE_HEADER;
  c.pointEnd = points ? t.point + t.pointSize : nullptr;
  c.labelCount = points ? (t.pointSize - ADV_TABLE_HEADER) / 4 : 0;
  c.labelOrigin = s->vm.labelOrigin;
  return c;
}

// What the loop does after an instruction.
enum : int { kGoOn = 0, kEndSlice = 1, kReturnNow = 2 };

// After a command-like instruction, or any instruction while `slow` is set:
// reads the skip word and decides whether the slice goes on. `counted` is
// the slice's instruction count including this one.
inline int AfterInstruction(AdvScript* s, bool slow, uint64_t counted) {
  // The skip word has side effects (latch, begin-skip bits) only while a
  // skip, the latch or a begin_skip stretch is active; otherwise its
  // skipping bits are 0 and nothing needs computing.
  uint32_t skipping = slow ? AdvSkipIs(s) & (s->skip.sceneSkip ? 0x10u : 0x20u) : 0u;
  if (skipping) {
    if (g.waitCallback) {
      s->instructionCount += counted;
      AdvLogError(s, SJIS("★エラー スキップ中に非同期関数が動作しています!!!"));
      std::fprintf(stderr, UTF8("★エラー スキップ中に非同期関数が動作しています!!!\n"));
      return kReturnNow;
    }
    if (Worker(s).load()) return kEndSlice;
  } else {
    if (s->vm.yield) return kEndSlice;
    if (g.waitCallback) {
      s->instructionCount += counted;
      return kReturnNow;
    }
  }
  return kGoOn;
}

// ---- the decoded image ----
//
// The fast path decodes each instruction once, the first time it runs, into
// one 64-bit entry per code word: the instruction's shape (bits 0-7), its
// register operands (bits 8-15 and 16-23) and its immediate source or its
// resolved jump target (bits 32-63). Later runs take the entry instead of
// decoding the words again. The shapes are the two-operand instructions,
// nop, jmp to a fixed label, jz, and push and pop of registers and
// immediates; any other instruction is marked to take the word decoder
// below, and one the fast path does not run at all is marked as such.
//
// The code image and the point table never change while installed, so an
// entry stays right until the next load (which every loader announces through
// `g.installs`). The image is kept per thread: only the thread that runs the
// loop reads or writes it.
enum DecodedShape : uint8_t {
  kShapeUndecoded = 0,
  kShapeNotFast = 1,   // the full route runs it
  kShapeGeneral = 2,   // the fast path's word decoder runs it
  kShapeNop = 3,
  kShapeJump = 4,      // jmp with an immediate label; target in bits 32-63
  kShapeJumpZero = 5,  // jz on a register; target in bits 32-63
  kShapeEnd = 6,       // one past the last word: the run stops for its checks
  kShapeJumpZeroCell = 7,  // jz on any other operand; target in bits 32-63
  kShapePushImmediate = 8,  // push of the value in bits 32-63
  kShapePushRegister = 9,
  kShapePopRegister = 10,
  // Then three per two-operand instruction, in the table's order: destination
  // and source registers; destination register and immediate source; any
  // other operands (decoded when run).
  kShapeFirstTwoOperand = 11,
};

constexpr uint32_t kTwoOperandIndices[] = {
#define DS_INDEX(index, expr) index,
    ADV_DS_OPS(DS_INDEX)
#undef DS_INDEX
};
constexpr uint32_t kShapeCount = kShapeFirstTwoOperand + 3 * std::size(kTwoOperandIndices);

// The register-register shape of the two-operand instruction `index`; the
// register-immediate and the other-operand ones follow it.
constexpr uint32_t TwoOperandShape(uint32_t index) {
  for (uint32_t k = 0; k < std::size(kTwoOperandIndices); k++)
    if (kTwoOperandIndices[k] == index) return kShapeFirstTwoOperand + 3 * k;
  return kShapeNotFast;
}

// Code images past this size are run without a decoded image (it would take
// twice their size).
constexpr uint32_t kDecodedMaxCode = 64u << 20;

struct DecodedImage {
  const AdvScript* s = nullptr;
  const uint8_t* code = nullptr;
  uint32_t size = 0;
  uint64_t installs = ~0ull;
  std::vector<uint64_t> entries;  // one per code word, and one past the end
};
thread_local DecodedImage t_decoded;

// The decoded image of the record's code, built empty on first use after a
// load; null when the code is too large to keep one.
uint64_t* DecodedEntries(const AdvScript* s, const LoopCache& c) {
  DecodedImage& d = t_decoded;
  const uint64_t installs = g.installs.load(std::memory_order_relaxed);
  // Every load and attach bumps `installs`; the code's place and size are
  // also compared for records whose code is set by hand.
  if (d.installs != installs || d.s != s || d.code != c.code || d.size != c.size) {
    if (c.size > kDecodedMaxCode) return nullptr;
    d.entries.assign(c.size / 4 + 1, 0);
    d.entries.back() = kShapeEnd;
    d.s = s;
    d.code = c.code;
    d.size = c.size;
    d.installs = installs;
  }
  return d.entries.data();
}

inline uint64_t Entry(uint32_t shape, uint32_t a, uint32_t b, uint32_t high) {
  return uint64_t(shape) | uint64_t(a & 0xFF) << 8 | uint64_t(b & 0xFF) << 16 | uint64_t(high) << 32;
}

// The entry of the instruction at `at` (aligned, inside the code).
__attribute__((noinline)) uint64_t DecodeEntry(const LoopCache& c, uint32_t at) {
  const uint8_t* code = c.code;
  const uint64_t size = c.size;
  const uint32_t word = Load32(code + at);
  const uint32_t index = word - 0x10000u;
  if (index > 0x21u) return kShapeNotFast;
  switch (index) {
#define DECODE_DS(index, expr)                                                   \
  case index: {                                                                  \
    if (uint64_t(at) + 12 > size) return kShapeNotFast;                          \
    const uint32_t wa = Load32(code + at + 4), wb = Load32(code + at + 8);       \
    constexpr uint32_t shape = TwoOperandShape(index);                           \
    if (!IsRegisterWord(wa)) return shape + 2;                                   \
    if (IsRegisterWord(wb)) return Entry(shape, wa, wb, 0);                      \
    if (IsImmediateWord(wb)) return Entry(shape + 1, wa, 0, wb);                 \
    return shape + 2;                                                            \
  }
    ADV_DS_OPS(DECODE_DS)
#undef DECODE_DS
    case 0x09: {  // jmp
      if (uint64_t(at) + 8 > size) return kShapeNotFast;
      const uint32_t wa = Load32(code + at + 4);
      if (!IsImmediateWord(wa)) return kShapeGeneral;
      const int64_t target = LabelTarget(c.pointEnd, c.labelCount, c.labelOrigin, c.size, wa);
      return target < 0 ? uint64_t(kShapeGeneral) : Entry(kShapeJump, 0, 0, uint32_t(target));
    }
    case 0x0A: {  // jz
      if (uint64_t(at) + 12 > size) return kShapeNotFast;
      const uint32_t label = Load32(code + at + 4), wa = Load32(code + at + 8);
      const int64_t target = LabelTarget(c.pointEnd, c.labelCount, c.labelOrigin, c.size, label);
      if (target < 0) return kShapeGeneral;
      return IsRegisterWord(wa) ? Entry(kShapeJumpZero, wa, 0, uint32_t(target))
                                : Entry(kShapeJumpZeroCell, 0, 0, uint32_t(target));
    }
    case 0x16:
      return kShapeNop;
    case 0x1E: {  // pop
      if (uint64_t(at) + 8 > size) return kShapeNotFast;
      const uint32_t wa = Load32(code + at + 4);
      return IsRegisterWord(wa) ? Entry(kShapePopRegister, wa, 0, 0) : uint64_t(kShapeGeneral);
    }
    case 0x1F: {  // push
      if (uint64_t(at) + 8 > size) return kShapeNotFast;
      const uint32_t wa = Load32(code + at + 4);
      if (IsRegisterWord(wa)) return Entry(kShapePushRegister, wa, 0, 0);
      return IsImmediateWord(wa) ? Entry(kShapePushImmediate, 0, 0, wa) : uint64_t(kShapeGeneral);
    }
    default:
      return kShapeNotFast;
  }
}

// How the fast path stopped.
enum FastStop : uint32_t {
  kFastNeedsFull = 0,  // the instruction at pc is not a fast one and has not run
  kFastCheck = 1,      // an instruction ran and the loop's checks are due
};
struct FastResult {
  uint32_t pc;
  uint32_t stop;
};

// How a decoded run stopped.
enum DecodedStop : uint32_t {
  kDecodedCheck = 0,    // an instruction ran and the loop's checks are due
  kDecodedNotFast = 1,  // the instruction at pc takes the full route
  kDecodedGeneral = 2,  // the instruction at pc takes the fast path's word decoder
};
struct DecodedRun {
  uint32_t pc;
  uint32_t lastAt;
  uint32_t stop;
};

// An operand of a decoded instruction that is neither a register nor an
// immediate: its word `offset` bytes into the instruction at `at`.
__attribute__((always_inline)) inline int32_t* DecodedCell(AdvScript* s, const uint8_t* code, uint32_t at,
                                                            uint32_t offset) {
  return FastOperand(s, Load32(code + at + offset), at + offset + 4, at, Load32(code + at));
}

// After a shape's code: the checks, then the next entry's code, dispatched
// from here (each shape has its own jump, which predicts its own successors).
// A decoded entry's next pc is never past the end of the code: the entry one
// past the last word stops the run.
#define NEXT_SHAPE()                                               \
  do {                                                             \
    lastAt = here;                                                 \
    if (__builtin_expect(--left == 0 || pc == top, 0)) goto checksDue; \
    here = pc;                                                     \
    e = decoded[here >> 2];                                        \
    goto* kShapes[uint8_t(e)];                                     \
  } while (0)

// Runs decoded entries from pc (aligned, inside the code) until one that is
// not decoded into a shape of its own, the top script point, the end of the
// code or the end of the slice. Each shape's code fetches and dispatches the
// next entry itself; kept apart from the word decoder so that the loop's
// values stay in registers.
__attribute__((noinline)) DecodedRun RunDecoded(AdvScript* s, const LoopCache& c, uint64_t* decoded, uint32_t pc,
                                                uint32_t lastAt, uint64_t* remaining) {
  static void* const kShapes[] = {
      &&shapeUndecoded, &&shapeNotFast, &&shapeGeneral, &&shapeNop, &&shapeJump, &&shapeJumpZero, &&shapeEnd,
      &&shapeJumpZeroCell, &&shapePushImmediate, &&shapePushRegister, &&shapePopRegister,
#define DS_SHAPES(index, expr) &&shapeRegReg##index, &&shapeRegImm##index, &&shapeCells##index,
      ADV_DS_OPS(DS_SHAPES)
#undef DS_SHAPES
  };
  static_assert(std::size(kShapes) == kShapeCount);
  const uint8_t* const code = c.code;
  const uint32_t top = c.top;
  int32_t* const r = s->regs.r;
  uint64_t left = *remaining;
  uint32_t stop;
  // `here` is the pc of the entry being run.
  uint32_t here = pc;
  uint64_t e = decoded[here >> 2];
  goto* kShapes[uint8_t(e)];
shapeUndecoded:
  e = decoded[here >> 2] = DecodeEntry(c, here);
  goto* kShapes[uint8_t(e)];
shapeNotFast:
  stop = kDecodedNotFast;
  goto out;
shapeGeneral:
  stop = kDecodedGeneral;
  goto out;
shapeEnd:
  stop = kDecodedCheck;
  goto out;
shapeNop:
  pc = here + 4;
  NEXT_SHAPE();
shapeJump:
  pc = uint32_t(e >> 32);
  NEXT_SHAPE();
shapeJumpZero:
  pc = r[(e >> 8) & 0xFF] == 0 ? uint32_t(e >> 32) : here + 12;
  NEXT_SHAPE();
shapeJumpZeroCell:
  pc = *DecodedCell(s, code, here, 8) == 0 ? uint32_t(e >> 32) : here + 12;
  NEXT_SHAPE();
// The value stack: a push that would fill it and a pop from an empty one
// take the full route, which logs them.
shapePushImmediate:
shapePushRegister: {
  const int32_t n = s->stack.count;
  if (n < 0 || n >= int32_t(ADV_STACK_SLOTS) - 1) goto shapeNotFast;
  s->stack.slots[n] = uint8_t(e) == kShapePushImmediate ? int32_t(e >> 32) : r[(e >> 8) & 0xFF];
  s->stack.count = n + 1;
  pc = here + 8;
  NEXT_SHAPE();
}
shapePopRegister: {
  const int32_t n = s->stack.count;
  if (n <= 0 || n > int32_t(ADV_STACK_SLOTS)) goto shapeNotFast;
  r[(e >> 8) & 0xFF] = s->stack.slots[n - 1];
  s->stack.count = n - 1;
  pc = here + 8;
  NEXT_SHAPE();
}
#define DECODED_DS(index, expr)                     \
  shapeRegReg##index : {                            \
    int32_t* a = &r[(e >> 8) & 0xFF];               \
    const int32_t* b = &r[(e >> 16) & 0xFF];        \
    expr;                                           \
    pc = here + 12;                                 \
    NEXT_SHAPE();                                      \
  }                                                 \
  shapeRegImm##index : {                            \
    int32_t* a = &r[(e >> 8) & 0xFF];               \
    const int32_t source = int32_t(e >> 32);        \
    const int32_t* b = &source;                     \
    expr;                                           \
    pc = here + 12;                                 \
    NEXT_SHAPE();                                      \
  }                                                 \
  shapeCells##index : {                             \
    int32_t* a = DecodedCell(s, code, here, 4);     \
    int32_t* b = DecodedCell(s, code, here, 8);     \
    expr;                                           \
    pc = here + 12;                                 \
    NEXT_SHAPE();                                      \
  }
  ADV_DS_OPS(DECODED_DS)
#undef DECODED_DS
checksDue:
  stop = kDecodedCheck;
out:
  *remaining = left;
  return DecodedRun{pc, lastAt, stop};
}
#undef NEXT_SHAPE

// Runs instructions from pc while they are fast ones: two-operand
// instructions, jmp, jz, nop, and push and pop that neither fill nor empty
// the value stack, whose operand words lie inside the code.
// Registers and immediates are decoded inline, other operand kinds and bad
// labels through the full routines (same logs). The record's lastPc and
// currentCode name the last instruction run when it returns; pc is returned. Before each
// instruction after the first the caller's checks hold as long as pc is
// aligned, at least one word before `fastEnd` (<= the code size) and not the
// top script point; otherwise, or when `*remaining` reaches 0, it stops with
// kFastCheck. The yield flag is clear on entry and stays so.
__attribute__((noinline)) FastResult RunFast(AdvScript* s, const LoopCache& c, uint64_t fastEnd, uint32_t pc,
                                             uint64_t* remaining) {
  const uint8_t* const code = c.code;
  const uint64_t size = c.size;
  const uint32_t top = c.top;
  const uint8_t* const pointEnd = c.pointEnd;
  const uint32_t labelCount = c.labelCount, origin = c.labelOrigin;
  uint64_t left = *remaining;
  // The record's lastPc and currentCode are written once on the way out; the
  // routines that log from inside (bad operands, bad labels) bring them up to
  // date themselves.
  // lastAt is the pc of the last instruction run here (kNone: none yet); its
  // word is read back from the code, which never changes under the loop.
  constexpr uint32_t kNone = ~0u;
  uint32_t lastAt = kNone;
  // Decoded entries only pay off over a run of instructions.
  uint64_t* const decoded = fastEnd >= size ? DecodedEntries(s, c) : nullptr;
  for (;;) {
    uint32_t at = pc;
    uint32_t word;
    if (__builtin_expect(decoded != nullptr, 1)) {
      const DecodedRun d = RunDecoded(s, c, decoded, pc, lastAt, &left);
      pc = d.pc;
      lastAt = d.lastAt;
      if (d.stop == kDecodedCheck) goto check;
      if (d.stop == kDecodedNotFast) goto full;
      at = pc;  // kDecodedGeneral: this one through the word decoder
    }
    word = Load32(code + at);
    // Group 1 only; the index range of the switch is checked with it.
    if (__builtin_expect(word - 0x10000u > 0x21u, 0)) break;
    int32_t *a, *b;
    uint32_t label;
    switch (word - 0x10000u) {
#define FAST_DS(index, expr)                                     \
  case index:                                                    \
    if (uint64_t(at) + 12 > size) goto full;                     \
    a = FastOperand(s, Load32(code + at + 4), at + 8, at, word); \
    b = FastOperand(s, Load32(code + at + 8), at + 12, at, word);\
    expr;                                                        \
    pc = at + 12;                                                \
    goto next;
      ADV_DS_OPS(FAST_DS)
#undef FAST_DS
      case 0x09: {  // jmp
        if (uint64_t(at) + 8 > size) goto full;
        a = FastOperand(s, Load32(code + at + 4), at + 8, at, word);
        label = uint32_t(*a);
        pc = at + 8;
        int64_t target = LabelTarget(pointEnd, labelCount, origin, uint32_t(size), label);
        if (__builtin_expect(target < 0, 0)) goto badJump;
        pc = uint32_t(target);
        goto next;
      }
      case 0x0A: {  // jz
        if (uint64_t(at) + 12 > size) goto full;
        label = Load32(code + at + 4);
        a = FastOperand(s, Load32(code + at + 8), at + 12, at, word);
        pc = at + 12;
        if (*a == 0) {
          int64_t target = LabelTarget(pointEnd, labelCount, origin, uint32_t(size), label);
          if (__builtin_expect(target < 0, 0)) goto badJump;
          pc = uint32_t(target);
        }
        goto next;
      }
      case 0x16:  // nop
        pc = at + 4;
        goto next;
      case 0x1E: {  // pop (an empty stack goes the full way: it logs)
        if (uint64_t(at) + 8 > size) goto full;
        int32_t n = s->stack.count;
        if (n <= 0 || n > int32_t(ADV_STACK_SLOTS)) goto full;
        a = FastOperand(s, Load32(code + at + 4), at + 8, at, word);
        *a = s->stack.slots[n - 1];
        s->stack.count = n - 1;
        pc = at + 8;
        goto next;
      }
      case 0x1F: {  // push (one that fills the stack goes the full way: it logs)
        if (uint64_t(at) + 8 > size) goto full;
        int32_t n = s->stack.count;
        if (n < 0 || n >= int32_t(ADV_STACK_SLOTS) - 1) goto full;
        a = FastOperand(s, Load32(code + at + 4), at + 8, at, word);
        s->stack.slots[n] = *a;
        s->stack.count = n + 1;
        pc = at + 8;
        goto next;
      }
      default:
        goto full;
    }
  badJump:
    // pc is just past the operands: AdvVmJumpLabel logs the fault and leaves
    // pc there, and the failed instruction is reported.
    SyncInstruction(s, at, word, pc);
    if (!AdvVmJumpLabel(s, label)) AdvLogError(s, SJIS("[%d]内部エラー code = [0x%08X]"), s->vm.pc, s->vm.currentCode);
    pc = s->vm.pc;
  next:
    lastAt = at;
    if (__builtin_expect(--left == 0 || uint64_t(pc) + 4 > fastEnd || pc == top, 0)) {
    check:
      s->lastPc = lastAt;
      s->vm.currentCode = Load32(code + lastAt);
      *remaining = left;
      return FastResult{pc, kFastCheck};
    }
    continue;
  full:
    break;
  }
  if (lastAt != kNone) {
    s->lastPc = lastAt;
    s->vm.currentCode = Load32(code + lastAt);
  }
  *remaining = left;
  return FastResult{pc, kFastNeedsFull};
}

}  // namespace

int AdvVmRun(AdvScript* s) {
  if (g.waitCallback || Worker(s).load()) return 1;
  if (!s->vm.code) return 1;
  Running(s).store(1);
  const uint64_t sliceLimit = s->sliceLimit ? s->sliceLimit : kSliceLimit;
  uint64_t remaining = sliceLimit;  // instructions left before the slice is cut
  // Only commands (and end, ret, reset) change the code image, the tables,
  // script points, skip flags, the click latch, the wait callback or the
  // yield flag; the other instructions touch cells and pc only. So those are
  // cached here and refreshed after each such instruction.
  LoopCache c = CacheOf(s);
  // While `slow` is set, the skip word is read after every instruction for
  // its side effects (the click latch, the begin-skip bits) and its skipping
  // bits. Between two commands its inputs stay the same and a second reading
  // changes nothing, so the fast path reads it only once per slice (the full
  // route reads it after each instruction).
  bool skipUnread = c.slow;
  // The fast path stops after each instruction while a history skip or an
  // unread skip word needs the checks below.
  uint64_t fastEnd = (c.hist || skipUnread) ? 0 : c.size;
  // Read once per slice; off, every instruction takes the full route below.
  const bool fastOn = g.fastPath.load(std::memory_order_relaxed);
  uint32_t pc = s->vm.pc;
  for (;;) {
    // Every check before an instruction runs.
    if (pc == c.size) break;
    if (pc > c.size - 4 || (pc & 3)) {
      s->vm.pc = pc;
      if (!s->badPcLogged) AdvStopOnError(s, "[%d]pc outside the code (size %u): script stopped", pc, c.size);
      s->badPcLogged = 1;
      break;
    }
    if (pc == c.top) break;
    if (c.hist && pc - c.histTarget < 12u) {
      s->vm.pc = pc;
      s->lastPc = pc;
      HistorySkipEnd(s);
      pc = s->vm.pc;
      break;
    }
    // Each instruction starts with the yield flag clear; the fast path never
    // sets it, so this covers the run of fast instructions that follows.
    s->vm.yield = 0;
    bool external = true;
    if (!fastOn) goto full;
    if (Load32(c.code + pc) == 0x10017u) {
      // Command calls, the commonest instruction of the full route, at once.
      SyncInstruction(s, pc, 0x10017u, pc + 4);
      if (!CallCommand(s)) AdvLogError(s, SJIS("[%d]内部エラー code = [0x%08X]"), s->vm.pc, s->vm.currentCode);
      pc = s->vm.pc;
      goto after;
    }
    {
      const FastResult fast = RunFast(s, c, fastEnd, pc, &remaining);
      pc = fast.pc;
      if (fast.stop == kFastCheck) {
        if (skipUnread) {
          s->vm.pc = pc;
          skipUnread = false;
          fastEnd = c.hist ? 0 : c.size;
          int next = AfterInstruction(s, c.slow, sliceLimit - remaining);
          if (next == kEndSlice) {
            ++remaining;  // a slice that ends here does not count its last instruction
            break;
          }
          if (next == kReturnNow) return 1;
        }
        goto sliceCheck;
      }
    }
  full:
    {
      // Every other instruction, and the fast ones whose operands run past
      // the end of the code, through the full decoder.
      const uint32_t word = Load32(c.code + pc);
      SyncInstruction(s, pc, word, pc + 4);
      if ((word >> 16) == 1) {
        uint32_t index = word & 0xFFFF;
        external = index >= 0x15 && index <= 0x19 && index != 0x16;
        if (!ExecCore(s, index)) AdvLogError(s, SJIS("[%d]内部エラー code = [0x%08X]"), s->vm.pc, s->vm.currentCode);
      } else {
        external = false;
        AdvLogError(s, SJIS("[%d]内部コマンドエラー1 code = [0x%08X]"), s->vm.pc, word);
        ADV_TRACE(s, SJIS("[%d]内部コマンドエラー1 code = [0x%08X]"), s->vm.pc, word);
      }
      pc = s->vm.pc;
    }
  after:
    if (external || c.slow) {
      if (external) c = CacheOf(s);
      skipUnread = false;
      fastEnd = c.hist ? 0 : c.size;
      int next = AfterInstruction(s, c.slow, sliceLimit - remaining + 1);
      if (next == kEndSlice) break;
      if (next == kReturnNow) return 1;
      pc = s->vm.pc;
    }
    --remaining;
  sliceCheck:
    if (__builtin_expect(remaining == 0, 0)) {
      s->vm.pc = pc;
      AdvLogError(s, "[%d]slice limit reached: slice ended", s->vm.pc);
      break;
    }
  }
  s->vm.pc = pc;
  s->instructionCount += sliceLimit - remaining;
  Running(s).store(0);
  return Worker(s).load() ? 0 : 1;
}

int AdvVmScriptStep(AdvScript* s) {
  if (g.waitCallback) {
    g.waitCallback(s->ctx);
    return 1;
  }
  if (Worker(s).load()) return 1;
  if (AdvThreadStep(s)) {
    AdvVmSetRunContext(ADV_RUN_THREAD);
    if (!AdvVmRun(s)) return 0;
  }
  AdvVmSetRunContext(ADV_RUN_MAIN);
  return AdvVmRun(s);
}

// ---- worker mode ----------------------------------------------------------------------

int AdvVmStartWorker(AdvScript* s) {
  if (AdvSkipIs(s) != 0) return 0;
  if (s->host && s->host->effectEnableIs && !s->host->effectEnableIs(s->host->user)) return 0;
  if (Worker(s).load()) return 0;
  if (!s->host || !s->host->attachWork) {
    AdvLogError(s, "[%d]work_process_begin: no work thread", s->vm.pc);
    return 0;
  }
  Worker(s).store(1);
  s->vm.yield = 1;
  if (!s->host->attachWork(s->host->user, [](void* arg) { AdvVmRunWorker(static_cast<AdvScript*>(arg)); }, s)) {
    Worker(s).store(0);
    AdvLogError(s, "[%d]work_process_begin: the work thread refused the job", s->vm.pc);
    return 0;
  }
  return 1;
}

void AdvVmEndWorker(AdvScript* s) { Worker(s).store(0); }

void AdvVmRunWorker(AdvScript* s) {
  while (Running(s).load()) {
    struct timespec ts{0, 1000000};
    nanosleep(&ts, nullptr);
  }
  AdvVmSetRunContext(ADV_RUN_WORKER);
  Running(s).store(1);
  const AdvVmHost* h = s->host;
  while (Worker(s).load()) {
    uint32_t pc = s->vm.pc;
    if (pc > s->vm.size - 4 || (pc & 3) || s->vm.size < 4) {
      AdvLogError(s, "[%d]worker ran off the code: worker mode ended", pc);
      Running(s).store(0);
      Worker(s).store(0);
      break;
    }
    // The worker looks at no yield or end, so a script that ends (or waits) in worker mode would
    // keep the work thread, and the program's shut-down, busy for ever.
    if (h && h->systemEnding && h->systemEnding(h->user)) {
      AdvLogError(s, "[%d]the program is ending: worker mode ended", pc);
      Running(s).store(0);
      Worker(s).store(0);
      break;
    }
    if (h && h->renderLockEnter) h->renderLockEnter(h->user);
    uint32_t word = Load32(s->vm.code + pc);
    s->vm.pc = pc + 4;
    s->vm.currentCode = word;
    s->lastPc = pc;
    s->instructionCount++;
    if ((word >> 16) == 1) {
      if (!ExecCore(s, word & 0xFFFF)) AdvLogError(s, SJIS("[%d]内部エラー code = [0x%08X]"), s->vm.pc, s->vm.currentCode);
    } else {
      AdvLogError(s, SJIS("[%d]内部コマンドエラー2 code = [0x%08X]"), s->vm.pc, word);
      ADV_TRACE(s, SJIS("[%d]内部コマンドエラー2 code = [0x%08X]"), s->vm.pc, word);
    }
    if (!Worker(s).load()) Running(s).store(0);
    if (h && h->renderLockLeave) h->renderLockLeave(h->user);
  }
}

int AdvCmd_work_process_begin(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  ADV_TRACE(s, "work_process_begin");
  AdvVmStartWorker(s);
  return 1;
}

int AdvCmd_work_process_end(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  ADV_TRACE(s, "work_process_end");
  AdvVmEndWorker(s);
  return 1;
}

int AdvVmExecCoreWord(AdvScript* s, uint32_t word) {
  const uint32_t index = word & 0xFFFF;
  if ((word >> 16) != 1 || index == 0x17 || !AdvCoreFind(uint16_t(index))) return 0;
  return ExecCore(s, index);
}
