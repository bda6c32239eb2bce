// Small shared pieces of the sound code: skip tests, names, time, traces.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

#include "ostrel/engine/context.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/script.h"
#include "ostrel/engine/vm.h"
#include "ostrel/sound/sound.h"

namespace advsound {

// The script machine bound to the context (its own record in the engine).
inline AdvScript* Script(AdvContext* ctx) {
  AdvScript* s = AdvScriptOf(ctx);
  return s ? s : &ctx->script;
}
inline AdvSoundState& State(AdvContext* ctx) { return ctx->sound; }

// The click keys of the frame (pushed, or released when buttons react on release).
inline bool ClickKeys(AdvScript* s) {
  uint32_t keys = s->skip.buttonRelease ? s->input.keyPull : s->input.keyPush;
  return (keys & 0x800006u) != 0;
}

inline uint32_t Now() { return gKiv.KivtimeGetTime(); }

// Script values are not limited: arithmetic on them wraps as 32-bit words and float results are
// held to the int32 range before they are converted, so no value is undefined.
inline int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
inline int32_t ToInt(double v) {
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// A 32-byte name field as a terminated string.
struct Name {
  char text[33] = {};
  Name() = default;
  explicit Name(const char field[32]) { std::memcpy(text, field, 32); }
  const char* c_str() const { return text; }
  bool empty() const { return text[0] == 0; }
};

// Decodes a file argument (upper-cased; `mark` marks it seen).
inline Name DecodeName(AdvScript* s, uint32_t argument, int mark) {
  char field[32] = {};
  AdvGetArgFileName(s, field, argument, mark);
  return Name(field);
}
inline bool IsStringVariable(uint32_t argument) {
  return (argument & 0x10000000u) != 0 && argument != 0x0FFFFFFFu;
}
// Copies a name into a 32-byte field (zero-padded, unterminated only when 32 long).
inline void StoreName(char field[32], const char* name) {
  size_t n = strnlen(name, 32);
  std::memset(field, 0, 32);
  std::memcpy(field, name, n);
}

// Is the prefix field (at most 32 bytes, maybe unterminated) a prefix of the name?
bool PrefixMatch(const char prefix[32], const char* name, bool ignoreCase);

// The button dead time of a waiting command: start now, no end.
inline void StartDeadTime(AdvContext* ctx) {
  ctx->buttons.deadTimeStart = Now();
  ctx->buttons.deadTimeLength = 0xFFFFFFFFu;
}

int32_t ScreenWidth();

// Handles of the platform types (kind of a handle: its top four bits).
inline bool IsHandle(uint32_t h) { return (h >> 28) != 0; }

}  // namespace advsound

// Process-wide statics of the voice loader and the analyser (AdvSoundResetStaticsForTests).
void AdvVoiceLoaderResetStatics();
void AdvSpectrumResetStatics();
