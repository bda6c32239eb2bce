// The command table (commands.def) as data: lookups by code and by name,
// and the dispatch of call_command.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ostrel/engine/vm_types.h"

struct AdvCommandInfo {
  uint32_t code;  // group << 16 | index
  const char* name;
  int8_t argc;    // values popped
  int8_t result;  // 1: writes the destination register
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
// The handler call_command dispatches to: null for groups 0, 1, above 0x17,
// indexes outside a group's array and empty entries.
AdvCommandHandler AdvCommandHandlerFor(uint32_t code);
// Size of a group's handler array (0 when the group has none).
uint32_t AdvCommandGroupSizeForTests(uint32_t group);

// The 33 group-1 instructions.
const AdvCoreInfo* AdvCoreTableForTests(size_t* count);
const AdvCoreInfo* AdvCoreFind(uint16_t index);
const AdvCoreInfo* AdvCoreFindName(const char* name);

// The handler of a table row without one (ADV_NO_HANDLER): pops the
// command's arguments, writes 0 as its result, logs "not implemented".
int AdvCmdNotImplemented(AdvContext* ctx);
