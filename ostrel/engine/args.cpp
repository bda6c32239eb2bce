// The argument record's checks, the argument decoders, the handlers' answer and the one
// temporary-cell writer.
#include "ostrel/engine/args.h"

#include "ostrel/engine/context.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/vm.h"

// Takes one command's arguments, refuses values out of range, and decodes the rest into names,
// string variables and label offsets. The index operator calls Take while values are pending, so
// the first read moves them from the script's stack into the record. The layer, index, graph and
// cell checks end in InRange, which logs the refused value. The button checks read v directly and
// need a filled record.
AdvArgs::AdvArgs(AdvScript* script, std::initializer_list<int32_t> values) : s(script) {
  for (int32_t x : values) {
    if (count == ADV_MAX_ARGS) break;
    v[count++] = x;
  }
}

// Clearing pending makes the pops happen once; a second round would take stack values that belong
// to something else.
void AdvArgs::Take() const {
  for (int k = 0; k < pending; k++) v[k] = AdvStackPop(s);
  count = pending;
  pending = 0;
}

bool AdvArgs::InRange(int i, int32_t lo, int32_t hi, const char* fmt) const {
  const int32_t x = (*this)[i];
  if (x >= lo && x <= hi) return true;
  AdvLogError(s, fmt, x);
  return false;
}

bool AdvArgs::Index(int i, int32_t n, const char* fmt) const { return InRange(i, 0, n - 1, fmt); }

namespace {
constexpr int32_t kLayers = 128;
}  // namespace

bool AdvArgs::Layer(int i) const { return InRange(i, 0, kLayers - 1, kGraphRangeError); }

bool AdvArgs::LayerOrAll(int i) const { return InRange(i, -1, kLayers - 1, kGraphRangeError); }

// ---- graphics commands

bool AdvArgs::GraphIndex(int i, int32_t n) const { return InRange(i, 0, n - 1, kGraphRangeError); }

bool AdvArgs::TempCells(int i, int32_t cells, const char* fmt) const {
  // With 4096 cells and a run of 3, the highest start accepted is 4093, which ends on cell 4095.
  return InRange(i, 0, int32_t(ADV_TEMP_MEMORY_CELLS) - cells, fmt);
}

char* AdvArgs::StringVariable(int i, const char* fmt) const {
  // Other high bits stay in n, so a value carrying them fails the bound below.
  const uint32_t n = u(i) & ~ADV_ARG_STRING_VARIABLE;
  if (n >= ADV_STRING_VARIABLES) {
    AdvLogError(s, fmt, v[i]);  // read by u(i) above
    return nullptr;
  }
  return AdvGetVarString(s, n);
}

const char* AdvArgName::Decode(AdvScript* s, uint32_t argument, int mark) {
  AdvGetArgFileName(s, name, argument, mark);
  // A 32-byte name fills the field without a terminator, hence the 33rd byte.
  name[32] = 0;
  return name;
}

bool AdvSetTemp(AdvScript* s, int32_t index, int32_t value, const char* fmt) {
  if (index == -1) return false;
  if (index < 0 || index >= int32_t(ADV_TEMP_MEMORY_CELLS)) {
    AdvLogError(s, fmt, index);
    return false;
  }
  s->temp[index] = value;
  return true;
}

// ---- interface commands

bool AdvArgs::IsButtonGroup(int i) const { return v[i] >= 0 && v[i] < kAdvButtonGroups; }

bool AdvArgs::IsButton(int i) const { return v[i] >= 0 && v[i] < kAdvButtonsPerGroup; }

uint32_t AdvArgs::Label(int i) const {
  const int64_t offset = AdvLabelOffset(s, u(i));
  return offset > 0 ? uint32_t(offset) : 0;
}

bool AdvArgs::Button(int g, int b) const {
  if (!IsButtonGroup(g)) {
    AdvLogError(s, "btn group over error : %d", v[g]);
    return false;
  }
  if (!IsButton(b)) {
    AdvLogError(s, "btn count over error : %d", v[b]);
    return false;
  }
  return true;
}

bool AdvArgs::Button(int g, int b, const char* cmd) const {
  if (!IsButtonGroup(g) || !IsButton(b)) {
    // A valid group here means the button was the one refused.
    AdvLogError(s, IsButtonGroup(g) ? "%s  %d, %d over NO" : "%s  %d, %d over ID", cmd, v[g], v[b]);
    return false;
  }
  return true;
}

int AdvResult(AdvScript* s, int32_t value) {
  AdvSetResult(s, value);
  return 1;
}
