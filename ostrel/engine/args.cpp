// The argument record's checks, the handlers' answer and the temporary-cell writer.
#include "ostrel/engine/args.h"

#include "ostrel/engine/context.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/vm.h"

AdvArgs::AdvArgs(AdvScript* script, std::initializer_list<int32_t> values) : s(script) {
  for (int32_t x : values) {
    if (count == ADV_MAX_ARGS) break;
    v[count++] = x;
  }
}

bool AdvArgs::InRange(int i, int32_t lo, int32_t hi, const char* fmt) const {
  if (v[i] >= lo && v[i] <= hi) return true;
  AdvLogError(s, fmt, v[i]);
  return false;
}

bool AdvArgs::Index(int i, int32_t n, const char* fmt) const { return InRange(i, 0, n - 1, fmt); }

namespace {
constexpr const char* kGraphRangeError = "graph error : 範囲外の値を指定しています。no = %d";
constexpr int32_t kLayers = 128;
}  // namespace

bool AdvArgs::Layer(int i) const { return InRange(i, 0, kLayers - 1, kGraphRangeError); }

bool AdvArgs::LayerOrAll(int i) const { return InRange(i, -1, kLayers - 1, kGraphRangeError); }

bool AdvArgs::TempCells(int i, int32_t cells, const char* fmt) const {
  return InRange(i, 0, int32_t(ADV_TEMP_MEMORY_CELLS) - cells, fmt);
}

char* AdvArgs::StringVariable(int i, const char* fmt) const {
  const uint32_t n = u(i) & ~ADV_ARG_STRING_VARIABLE;
  if (n >= ADV_STRING_VARIABLES) {
    AdvLogError(s, fmt, v[i]);
    return nullptr;
  }
  return AdvGetVarString(s, n);
}

const char* AdvArgs::Text(int i, uint8_t* buffer, size_t length) const {
  return AdvGetArgTextString(s, buffer, u(i), length);
}

void AdvArgs::Name(int i, char name[32], int mark) const { AdvGetArgFileName(s, name, u(i), mark); }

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
    AdvLogError(s, IsButtonGroup(g) ? "%s  %d, %d over NO" : "%s  %d, %d over ID", cmd, v[g], v[b]);
    return false;
  }
  return true;
}

int AdvResult(AdvScript* s, int32_t value) {
  AdvSetResult(s, value);
  return 1;
}

void AdvSetTemp(AdvScript* s, int32_t index, int32_t value, const char* fmt) {
  if (index == -1) return;
  if (index < 0 || index >= int32_t(ADV_TEMP_MEMORY_CELLS)) {
    AdvLogError(s, fmt, index);
    return;
  }
  s->temp[index] = value;
}
