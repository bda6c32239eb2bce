// The arguments of one command. The machine pops the row's count of values (the first pop is
// argument 0) into this record before it calls the handler, so a handler never touches the value
// stack for its arguments; only the rows the command table marks HAND pop for themselves.
//
// The checks below are the ones handlers share. Each tests one argument, logs its message when
// the value is refused and returns false (or null); a message fixed by the command's definition is
// passed as `fmt`, whose one %d receives the refused value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "ostrel/engine/vm_types.h"

enum : int { ADV_MAX_ARGS = 18 };  // the largest count of any row

struct AdvArgs {
  AdvScript* s = nullptr;  // the script the command runs on (logs, string variables)
  int32_t count = 0;
  int32_t v[ADV_MAX_ARGS] = {};

  AdvArgs() = default;
  // A record built by code that runs a handler itself (a command that forwards to another).
  AdvArgs(AdvScript* script, std::initializer_list<int32_t> values);

  int32_t operator[](int i) const { return v[i]; }
  uint32_t u(int i) const { return static_cast<uint32_t>(v[i]); }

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
  // A text argument (a text-table entry, a string variable or none) decoded into `buffer`.
  const char* Text(int i, uint8_t* buffer, size_t length) const;
  // A file-name argument decoded into a 32-byte field (upper-cased; `mark` marks it seen).
  void Name(int i, char name[32], int mark) const;

  // ---- engine commands

  // ---- graphics commands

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

// Writes temporary cell `index`; -1 names no cell (nothing written), any other value outside the
// cells logs fmt (one %d: the index) and writes nothing.
void AdvSetTemp(AdvScript* s, int32_t index, int32_t value,
                const char* fmt = "temporary variable out of range %d");
