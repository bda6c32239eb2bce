// The command table (commands.def) as data: lookups by code and by name,
// and the dispatch of call_command.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ostrel/engine/args.h"
#include "ostrel/engine/vm_types.h"

// How a row's arguments leave the value stack.
enum AdvCommandPops : int8_t {
  ADV_POPS_ARGS = 0,  // the machine pops argc values into the handler's record
  // The command re-runs itself while it waits and takes its arguments on its first pass only:
  // the record pops them together when the handler first reads one.
  ADV_POPS_WAIT = 1,
};

struct AdvCommandInfo {
  uint32_t code;  // group << 16 | index
  const char* name;
  int8_t argc;    // count of arguments
  int8_t result;  // 1: writes the destination register
  AdvCommandPops pops;
  AdvCommandHandler handler;
  int8_t implemented;  // 0: the "not implemented" placeholder
};

// Operand forms of the group-1 instructions.
enum AdvCoreForm { ADV_FORM_DS, ADV_FORM_OP, ADV_FORM_RO, ADV_FORM_RAW, ADV_FORM_NONE, ADV_FORM_CALL };
struct AdvCoreInfo {
  uint16_t index;
  const char* name;
  AdvCoreForm form;
};

// All commands in code order; *count receives their number.
const AdvCommandInfo* AdvCommandTableForTests(size_t* count);
// The row of a code, or null.
const AdvCommandInfo* AdvCommandFind(uint32_t code);
// The row of a name (exact), or null.
const AdvCommandInfo* AdvCommandFindName(const char* name);
// The row of a handler, or null.
const AdvCommandInfo* AdvCommandFindHandler(AdvCommandHandler handler);
// The row call_command dispatches to: null for groups 0, 1, above 0x17,
// indexes outside a group's array and empty entries.
const AdvCommandInfo* AdvCommandRowFor(uint32_t code);
// Runs a row as call_command does: pops its arguments into the record (ARGS rows) and calls
// its handler. Returns the handler's result.
int AdvCommandRun(AdvContext* ctx, const AdvCommandInfo* row);
// Runs the row of a handler (its arguments already pushed); 0 for a function without a row.
int AdvCommandRunHandler(AdvContext* ctx, AdvCommandHandler handler);
// Size of a group's handler array (0 when the group has none).
uint32_t AdvCommandGroupSizeForTests(uint32_t group);

// The 33 group-1 instructions.
const AdvCoreInfo* AdvCoreTableForTests(size_t* count);
const AdvCoreInfo* AdvCoreFind(uint16_t index);
const AdvCoreInfo* AdvCoreFindName(const char* name);

// The handler of a table row without one (ADV_NO_HANDLER): writes 0 as its
// result, logs "not implemented".
int AdvCmdNotImplemented(AdvContext* ctx, const AdvArgs& args);
