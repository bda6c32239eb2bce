// Pass-through commands: a command that only hands its arguments to one library call (a setter)
// or answers what one call returns (a getter), with at most a trace line. A family lists such
// commands as rows of its own table and expands them with ADV_PASS_SETTER / ADV_PASS_GETTER:
//
//   #define ADV_FONT_SETTERS(X) X(set_font_type, "set_font_type %d", gKiv.KivFontSetType(a[0]))
//   ADV_FONT_SETTERS(ADV_PASS_SETTER)
//
// Each row defines the handler `AdvCmd_<name>` that the command table names, so the table stays
// the one source of a command's name and count of arguments; the handler reads them as `a[i]`.
#pragma once

#include "ostrel/engine/args.h"
#include "ostrel/engine/vm.h"

// A setter's body: the trace (its %d take the arguments in order; null: no trace), then the call.
template <class Call>
int AdvPassSet(AdvContext* ctx, const AdvArgs& a, const char* trace, Call call) {
  AdvScript* s = AdvScriptOf(ctx);
  if (trace && AdvTraceOn(s)) AdvTrace(s, 10, trace, a[0], a[1]);
  call();
  return 1;
}

// A getter's body: the call, the trace (the answer first, then the arguments; null: no trace),
// the answer as the command's result.
template <class Call>
int AdvPassGet(AdvContext* ctx, const AdvArgs& a, const char* trace, Call call) {
  AdvScript* s = AdvScriptOf(ctx);
  const int32_t v = call();
  if (trace && AdvTraceOn(s)) AdvTrace(s, 10, trace, v, a[0]);
  return AdvResult(s, v);
}

// Row expanders: (name, trace, call) for setters, (name, trace, answer) for getters; the call
// reads the arguments as a[i].
#define ADV_PASS_SETTER(name, trace, call)                      \
  int AdvCmd_##name(AdvContext* ctx, const AdvArgs& a) {        \
    return AdvPassSet(ctx, a, trace, [&] { call; });            \
  }
#define ADV_PASS_GETTER(name, trace, answer)                                          \
  int AdvCmd_##name(AdvContext* ctx, const AdvArgs& a) {                              \
    return AdvPassGet(ctx, a, trace, [&]() -> int32_t { return int32_t(answer); });   \
  }
