// Declarations of every command handler, generated from the command table.
#pragma once

#include "ostrel/engine/args.h"

struct AdvContext;

#define ADV_NO_HANDLER AdvCmdNotImplemented
#define ADV_CORE(index, name, form)
#define ADV_COMMAND(group, index, name, argc, result, pops, handler) \
  int handler(AdvContext* ctx, const AdvArgs& args);
#include "ostrel/engine/commands.def"
#undef ADV_COMMAND
#undef ADV_CORE
