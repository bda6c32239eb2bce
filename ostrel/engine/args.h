// The arguments of one command. The machine pops the row's count of values (the first pop is
// argument 0) into this record before it calls the handler, so a handler never touches the value
// stack for its arguments. A command that re-runs itself while it waits (a WAIT row) takes them
// on its first pass only: its record pops them when the handler first reads one.
//
// The checks below are the ones handlers share. Each tests one argument, logs its message when
// the value is refused and returns false (or null); a message fixed by the command's definition is
// passed as `fmt`, whose one %d receives the refused value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "ostrel/engine/script.h"
#include "ostrel/engine/vm_types.h"
#include "platform/sjis.h"

// ---- argument decoders and the temporary-cell writer (shared by every handler)

// A decoded text argument: `length` bytes of buffer (text from byte 4, always terminated).
struct AdvArgText {
  uint8_t buffer[4096];
  const char* Decode(AdvScript* s, uint32_t argument, size_t length = sizeof(buffer)) {
    if (length > sizeof buffer) length = sizeof buffer;
    return AdvGetArgTextString(s, buffer, argument, length);
  }
};
// A decoded name argument, terminated (at most 32 bytes of name).
struct AdvArgName {
  char name[33];
  const char* Decode(AdvScript* s, uint32_t argument, int mark = 0);
};

// Writes `value` into temporary cell `index` (0-4095): the one writer of the out-parameters of
// commands. -1 names no cell (nothing written); any other index outside the cells logs fmt (one
// %d: the index) and writes nothing. Returns true when written.
bool AdvSetTemp(AdvScript* s, int32_t index, int32_t value,
                const char* fmt = "temporary variable out of range %d");

enum : int { ADV_MAX_ARGS = 18 };  // the largest count of any row

struct AdvArgs {
  AdvScript* s = nullptr;  // the script the command runs on (logs, string variables)
  mutable int32_t count = 0;
  mutable int32_t v[ADV_MAX_ARGS] = {};
  // A command that re-runs itself while it waits takes its arguments on its first pass only:
  // its record holds `pending` values still on the stack, popped together when the handler
  // first reads one (a re-run pass never reads them).
  mutable int32_t pending = 0;

  AdvArgs() = default;
  // A record built by code that runs a handler itself (a command that forwards to another).
  AdvArgs(AdvScript* script, std::initializer_list<int32_t> values);

  int32_t operator[](int i) const {
    if (pending) Take();
    return v[i];
  }
  uint32_t u(int i) const { return static_cast<uint32_t>((*this)[i]); }
  // Pops the pending values (first pop = argument 0).
  void Take() const;

  // lo <= value <= hi; else logs fmt.
  bool InRange(int i, int32_t lo, int32_t hi, const char* fmt) const;
  // 0 <= value < count (a channel, a group, an entry of a table); else logs fmt.
  bool Index(int i, int32_t count, const char* fmt) const;
  // A layer 0-127; else the graph range error.
  bool Layer(int i) const;
  // A layer 0-127 or -1 for all of them; else the graph range error.
  bool LayerOrAll(int i) const;
  // A run of `cells` temporary cells starting at the value; else logs fmt.
  bool TempCells(int i, int32_t cells, const char* fmt) const;
  // The string variable a value names (0-15, with or without the string-variable bit), or null
  // after logging fmt.
  char* StringVariable(int i, const char* fmt) const;
  // Does the value name a string variable as a command that stores into one requires (the
  // string-variable bit and 0-15)? Silent: each command logs its own "string型以外" line.
  bool IsStringVariable(int i) const {
    return (u(i) & 0xF0000000u) == ADV_ARG_STRING_VARIABLE && (u(i) & 0x0FFFFFFFu) < ADV_STRING_VARIABLES;
  }
  // A text argument (a text-table entry, a string variable or none) decoded into `out`.
  const char* Text(int i, AdvArgText& out, size_t length = sizeof(AdvArgText::buffer)) const {
    return out.Decode(s, u(i), length);
  }
  // The same into a caller's buffer of `length` bytes (text from byte 4, terminated).
  const char* Text(int i, uint8_t* buffer, size_t length) const {
    return AdvGetArgTextString(s, buffer, u(i), length);
  }
  // A file-name argument decoded into `out` (upper-cased; `mark` marks it seen).
  const char* Name(int i, AdvArgName& out, int mark = 0) const { return out.Decode(s, u(i), mark); }
  // The same into a record's 32-byte name field (zero-padded, unterminated when 32 long).
  void Name(int i, char field[32], int mark) const { AdvGetArgFileName(s, field, u(i), mark); }

  // ---- engine commands

  // ---- graphics commands

  // The graph commands' message for a value out of range (one %d: the value).
  static inline const char* const kGraphRangeError = SJIS("graph error : 範囲外の値を指定しています。no = %d");

  // 0 <= value < count (a face, a child slot, an axis, a kind of a graph command); else the graph
  // range error.
  bool GraphIndex(int i, int32_t count) const;
  // lo <= value <= hi; else the graph range error.
  bool GraphRange(int i, int32_t lo, int32_t hi) const { return InRange(i, lo, hi, kGraphRangeError); }
  // A child-operation slot: 0-7, or -1 for an operation run once and not recorded.
  bool ChildSlot(int i) const { return GraphRange(i, -1, 7); }

  // ---- interface commands

  // Arguments g and b name a script button (group 0-15, button 0-127); else logs
  // "btn group over error : %d" or "btn count over error : %d".
  bool Button(int g, int b) const;
  // The same check with a command's own messages: "<cmd>  <group>, <button> over ID" for the
  // group, "... over NO" for the button.
  bool Button(int g, int b, const char* cmd) const;
  // Argument i is a script-button group (0-15) / a button of a group (0-127); nothing is logged.
  bool IsButtonGroup(int i) const;
  bool IsButton(int i) const;
  // A label-number argument as the label's offset: 0 for label 0 and for a label the point table
  // does not hold (that one logged).
  uint32_t Label(int i) const;

  // ---- sound commands

  // ---- save commands
};

// A handler's answer: writes `value` to the destination register and returns 1 (done).
int AdvResult(AdvScript* s, int32_t value);
