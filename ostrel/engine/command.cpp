// Generates the group handler arrays from commands.def at compile time.
#include "ostrel/engine/command.h"

#include <array>
#include <atomic>
#include <cstring>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/vm.h"

namespace {

// std::strcmp cannot be used in the constant expressions that build the table, hence this
// comparison.
constexpr bool SameText(const char* a, const char* b) {
  while (*a && *a == *b) a++, b++;
  return *a == *b;
}

// Each row packs its group and index into one code, so group 0x14 index 3 is 0x140003. The last
// field compares the handler's spelling as written in the row, since # stringises an argument
// before macro expansion; it is false for ADV_NO_HANDLER.
constexpr AdvCommandInfo kCommands[] = {
#define ADV_COMMAND(group, index, name, argc, result, pops, handler)                          \
  {uint32_t((group) << 16 | (index)), #name, argc, result, ADV_POPS_##pops, handler, \
   !SameText(#handler, "ADV_NO_HANDLER")},
#include "ostrel/engine/commands.def"
#undef ADV_COMMAND
};
constexpr size_t kCommandCount = sizeof(kCommands) / sizeof(kCommands[0]);

constexpr AdvCoreInfo kCore[] = {
#define ADV_CORE(index, name, form) {index, #name, ADV_FORM_##form},
#include "ostrel/engine/commands.def"
#undef ADV_CORE
};
constexpr size_t kCoreCount = sizeof(kCore) / sizeof(kCore[0]);

// Exclusive upper bound: the highest group is 0x17.
constexpr uint32_t kGroups = 0x18;

constexpr std::array<uint32_t, kGroups> GroupSizes() {
  std::array<uint32_t, kGroups> n{};
  for (const AdvCommandInfo& c : kCommands) {
    uint32_t g = c.code >> 16, i = c.code & 0xFFFF;
    // The size is the highest index plus one, not the number of rows, so gaps count: size 0xA6
    // means the last index is 0xA5. Groups 0 and 1 stay at size 0.
    if (g >= 2 && g < kGroups && i + 1 > n[g]) n[g] = i + 1;
  }
  return n;
}
constexpr std::array<uint32_t, kGroups> kGroupSize = GroupSizes();

constexpr std::array<uint32_t, kGroups> GroupBases() {
  std::array<uint32_t, kGroups> b{};
  uint32_t at = 0;
  for (uint32_t g = 0; g < kGroups; g++) {
    // Running sum of the sizes before this group, so index i of group g lies at b[g] + i in the
    // flat array.
    b[g] = at;
    at += kGroupSize[g];
  }
  return b;
}
constexpr std::array<uint32_t, kGroups> kGroupBase = GroupBases();
constexpr uint32_t kFlatSize = kGroupBase[kGroups - 1] + kGroupSize[kGroups - 1];

constexpr std::array<const AdvCommandInfo*, kFlatSize> Flat() {
  std::array<const AdvCommandInfo*, kFlatSize> f{};
  for (const AdvCommandInfo& c : kCommands) {
    uint32_t g = c.code >> 16, i = c.code & 0xFFFF;
    // Slots that no row claims stay null, which is how AdvCommandRowFor reports a gap.
    if (g >= 2 && g < kGroups) f[kGroupBase[g] + i] = &c;
  }
  return f;
}
constexpr std::array<const AdvCommandInfo*, kFlatSize> kFlat = Flat();

constexpr bool ArgcFits() {
  for (const AdvCommandInfo& c : kCommands)
    if (c.argc < 0 || c.argc > ADV_MAX_ARGS) return false;
  return true;
}
// AdvCommandRun fills the argument record up to argc with no bounds check of its own and depends
// on this.
static_assert(ArgcFits(), "the argument record holds every row's arguments");

constexpr bool Sorted() {
  for (size_t i = 1; i < kCommandCount; i++)
    if (kCommands[i - 1].code >= kCommands[i].code) return false;
  return true;
}
// The binary search in AdvCommandFind depends on this order.
static_assert(Sorted(), "commands.def rows must be in code order without repeats");
// Adding or removing a row means updating this count.
static_assert(kCommandCount == 756, "756 commands in groups 0x02-0x17");
static_assert(kCoreCount == 33, "33 core instructions");
static_assert(kGroupSize[0x12] == 0xA6 && kGroupSize[0x03] == 0x80, "group array sizes");

}  // namespace

const AdvCommandInfo* AdvCommandTableForTests(size_t* count) {
  if (count) *count = kCommandCount;
  return kCommands;
}

const AdvCommandInfo* AdvCommandFind(uint32_t code) {
  size_t lo = 0, hi = kCommandCount;
  // Narrows the half-open range to the first row whose code is not below the wanted one; lo may
  // end at kCommandCount, so it is tested before the row is read.
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (kCommands[mid].code < code) lo = mid + 1;
    else hi = mid;
  }
  return lo < kCommandCount && kCommands[lo].code == code ? &kCommands[lo] : nullptr;
}

const AdvCommandInfo* AdvCommandFindName(const char* name) {
  if (!name) return nullptr;
  for (const AdvCommandInfo& c : kCommands)
    if (std::strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

const AdvCommandInfo* AdvCommandFindHandler(AdvCommandHandler handler) {
  // When several rows share a handler, the one with the lowest code is returned.
  for (const AdvCommandInfo& c : kCommands)
    if (c.handler == handler) return &c;
  return nullptr;
}

const AdvCommandInfo* AdvCommandRowFor(uint32_t code) {
  uint32_t g = code >> 16, i = code & 0xFFFF;
  // The group is tested first because it indexes kGroupSize. Groups 0 and 1 have size 0, so each
  // of their indices is refused here.
  if (g >= kGroups || i >= kGroupSize[g]) return nullptr;
  return kFlat[kGroupBase[g] + i];
}

int AdvCommandRun(AdvContext* ctx, const AdvCommandInfo* row) {
  AdvArgs args;
  args.s = AdvScriptOf(ctx);
  if (row->pops == ADV_POPS_ARGS) {
    args.count = row->argc;
    // The top of the stack lands in v[0], the next value in v[1] and so on.
    for (int k = 0; k < row->argc; k++) args.v[k] = AdvStackPop(args.s);
  } else if (row->pops == ADV_POPS_WAIT) {
    // Nothing is popped for this kind; the handler only learns the argument count through pending.
    args.pending = row->argc;
  }
  return row->handler(ctx, args);
}

uint32_t AdvCommandGroupSizeForTests(uint32_t group) { return group < kGroups ? kGroupSize[group] : 0; }

const AdvCoreInfo* AdvCoreTableForTests(size_t* count) {
  if (count) *count = kCoreCount;
  return kCore;
}

const AdvCoreInfo* AdvCoreFind(uint16_t index) {
  for (const AdvCoreInfo& c : kCore)
    if (c.index == index) return &c;
  return nullptr;
}

const AdvCoreInfo* AdvCoreFindName(const char* name) {
  if (!name) return nullptr;
  for (const AdvCoreInfo& c : kCore)
    if (std::strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

namespace {
// One level-0 line per command and process; later calls trace at level 10.
std::atomic<uint8_t> gNotImplementedLogged[kCommandCount];
}  // namespace

int AdvCommandRunHandler(AdvContext* ctx, AdvCommandHandler handler) {
  // The first row with this handler decides how many arguments are popped. A handler in no row
  // returns 0 with the stack untouched.
  const AdvCommandInfo* row = AdvCommandFindHandler(handler);
  return row ? AdvCommandRun(ctx, row) : 0;
}

int AdvCmdNotImplemented(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = args.s ? args.s : AdvScriptOf(ctx);
  // The arguments don't say which command is running, so it is looked up from the code the VM
  // recorded; currentCode must therefore be set before the handler runs.
  const AdvCommandInfo* info = AdvCommandFind(s->vm.currentCode);
  if (!info) return 0;
  // Commands that yield a result report 0, so the script does not read one left by an earlier
  // command.
  if (info->result) AdvSetResult(s, 0);
  // The row's offset in kCommands selects its flag. The atomic exchange lets just one caller see 0
  // even if threads race; relaxed order is enough because the flag guards no other data.
  if (!gNotImplementedLogged[info - kCommands].exchange(1, std::memory_order_relaxed))
    AdvLogError(s, "not implemented %s (0x%06X)", info->name, info->code);
  else
    ADV_TRACE(s, "not implemented %s (0x%06X)", info->name, info->code);
  return 1;
}
