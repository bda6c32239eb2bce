// Debug commands of group 0x0F (and the two formatted prints of group 0x12): printing, the
// small formatter, a message box, the value-stack count and frame base, the debug window's
// state and a dump of the interpreter. Arguments are popped in every mode; printing happens in
// debug mode only.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ostrel/engine/handlers.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/toolbox.h"

namespace {

constexpr size_t kOutMax = 2046;

// Sends a finished line to the debug output at the level (no second formatting pass, so a
// percent sign stays as it is and long lines are not cut by a format buffer).
void PrintLine(AdvScript* s, int level, const std::string& line) {
  if (s->host && s->host->debugLine) s->host->debugLine(s->host->user, level, line.c_str());
}

}  // namespace

// AdvDebugOutputCore: the format and seven values, %d %x %t %f and %<digits>d.
std::string AdvDebugFormat(AdvScript* s, const char* format, const int32_t values[7], bool* overflow) {
  std::string out;
  int next = 0;
  auto value = [&]() { return next < 7 ? values[next++] : 0; };
  *overflow = false;
  auto add = [&](const std::string& piece) {
    if (*overflow) return;
    if (out.size() + piece.size() > kOutMax) {
      *overflow = true;
      return;
    }
    out += piece;
  };
  for (const char* p = format; *p && !*overflow;) {
    if (*p != '%') {
      add(std::string(1, *p++));
      continue;
    }
    char c = p[1];
    char buf[64];
    if (c == 'd' || c == 'D') {
      snprintf(buf, sizeof buf, "%d", value());
      add(buf);
      p += 2;
    } else if (c == 'x' || c == 'X') {
      snprintf(buf, sizeof buf, "%08X", uint32_t(value()));
      add(buf);
      p += 2;
    } else if (c == 't' || c == 'T') {
      AdvArgText t;
      add(t.Decode(s, uint32_t(value())));
      p += 2;
    } else if (c == 'f' || c == 'F') {
      AdvArgName n;
      add(n.Decode(s, uint32_t(value())));
      p += 2;
    } else if (c >= '0' && c <= '9') {
      const char* q = p + 1;
      while (*q >= '0' && *q <= '9') q++;
      if (*q == 'd' && q - p + 1 <= 15) {
        // The width is kept below the output size: a wider piece overflows in any case.
        long width = std::strtol(p + 1, nullptr, 10);
        bool zero = p[1] == '0';
        if (width > long(kOutMax) + 1) width = long(kOutMax) + 1;
        std::string piece = std::to_string(value());
        if (long(piece.size()) < width) {
          size_t pad = size_t(width) - piece.size();
          if (zero) piece.insert(piece[0] == '-' ? 1 : 0, pad, '0');
          else piece.insert(0, pad, ' ');
        }
        add(piece);
        p = q + 1;
      } else {
        p += 2;  // '%' and one character: nothing, no value
      }
    } else {
      p += c ? 2 : 1;  // nothing, no value; a '%' at the very end is dropped
    }
  }
  return out;
}

namespace {

int OutputCore(AdvContext* ctx, const AdvArgs& args, int level) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t fmt = args[0];
  int32_t values[7];
  for (int k = 0; k < 7; k++) values[k] = args[1 + k];
  if (!AdvTraceOn(s)) return 1;
  AdvArgText f;
  bool overflow = false;
  std::string out = AdvDebugFormat(s, f.Decode(s, uint32_t(fmt), 4 + 515 + 1), values, &overflow);
  if (overflow) AdvLogError(s, "Error AdvDebugOutputCore szOut over size");
  PrintLine(s, level, out);
  return 1;
}

}  // namespace

int AdvCmd_debug_printf(AdvContext* ctx, const AdvArgs& args) { return OutputCore(ctx, args, 16); }
int AdvCmd_debug_printf_error(AdvContext* ctx, const AdvArgs& args) { return OutputCore(ctx, args, 0); }
int AdvCmd_debug_printf_trace(AdvContext* ctx, const AdvArgs& args) { return OutputCore(ctx, args, 10); }

int AdvCmd_debug_print(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t text = args[0];
  if (!AdvTraceOn(s)) return 1;
  AdvArgText t;
  PrintLine(s, 16, t.Decode(s, uint32_t(text), 4 + 515 + 1));
  return 1;
}

int AdvCmd_messagebox(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvArgText t;
  const char* text = t.Decode(s, uint32_t(args[0]), 4 + 515 + 1);
  AdvToolbox()->MessageBox(text, "messagebox", kAdvMbOk);
  return 1;
}

int AdvCmd_set_all_files_seen(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (s->bits.seenFile) std::memset(s->bits.seenFile, 0xFF, s->bits.seenFileBytes);
  return 1;
}

int AdvCmd_set_debug_window_state(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t state = args[0];
  int32_t prev = gKiv.KivDebugWindowGetState();
  gKiv.KivDebugWindowSetState(state);
  AdvSetResult(s, prev);
  return 1;
}

int AdvCmd_get_debug_window_state(AdvContext* ctx, const AdvArgs&) {
  AdvSetResult(AdvScriptOf(ctx), gKiv.KivDebugWindowGetState());
  return 1;
}

int AdvCmd_get_stack_ebp(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvSetResult(s, s->local.frameBase);
  return 1;
}

int AdvCmd_get_stack_point(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  AdvSetResult(s, s->stack.count);
  return 1;
}

int AdvCmd_get_stack_size(AdvContext* ctx, const AdvArgs& args) { return AdvCmd_get_stack_point(ctx, args); }

int AdvCmd_set_stack_point(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t n = args[0];
  if (n < 0 || n > int32_t(ADV_STACK_SLOTS)) {
    AdvLogError(s, "set_stack_point : %d outside the value stack (0-%d)", n, int32_t(ADV_STACK_SLOTS));
    return 0;
  }
  s->stack.count = n;
  return 1;
}

int AdvCmd_set_stack_ebp(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v = args[0];
  if (v < 0 || v > int32_t(ADV_LOCAL_SLOTS)) {
    AdvLogError(s, "set_stack_ebp : %d outside the local stack (0-%d)", v, int32_t(ADV_LOCAL_SLOTS));
    return 0;
  }
  s->local.frameBase = v;
  return 1;
}

int AdvCmd_debug_nop(AdvContext* ctx, const AdvArgs&) {
  (void)ctx;
  return 1;
}

int AdvCmd_debug_break(AdvContext* ctx, const AdvArgs&) {
  AdvScript* s = AdvScriptOf(ctx);
  if (!AdvTraceOn(s)) return 1;
  AdvTrace(s, 10, "-- debug_break --");
  AdvTrace(s, 10, "scrpt point: 0x%X", s->vm.pc);
  AdvTrace(s, 10, "stack point: 0x%X (%d / MAX 64)", s->stack.count, s->stack.count);
  AdvTrace(s, 10, "ebp : 0x%08X (%d)", s->local.frameBase, s->local.frameBase);
  if (AdvContext* c = AdvToolboxContext(s)) {
    AdvTrace(s, 10, "btn dwInvalidTime=%d", c->buttons.deadTimeLength);
    for (int k = 0; k < 32; k++)
      AdvTrace(s, 10, "btn [%d] bInit=%d / bEnable=%d", k, c->buttons.systemButtons[k].used,
               c->buttons.systemButtons[k].enabled);
  }
  int32_t n = s->stack.count;
  if (n > int32_t(ADV_STACK_SLOTS)) n = ADV_STACK_SLOTS;
  for (int32_t k = n - 1; k >= 0; k--)
    AdvTrace(s, 10, "stack -- %d[%d (0x%08X)] --", k, s->stack.slots[k], uint32_t(s->stack.slots[k]));
  AdvDumpReturnStack(s);
  AdvTrace(s, 10, "-----------------");
  return 1;
}
