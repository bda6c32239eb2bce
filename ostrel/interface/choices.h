// Choices: up to 16 picture items with a line of text each, built by `select`, the following
// `select_item` calls and `end_select`, which runs every frame until an item is decided.
// Game thread.
#pragma once

#include "ostrel/engine/context.h"

// Shows (colours by choosability) or hides (colours 0) the items; shown = visible.
void AdvSelectShow(AdvContext* ctx, int visible);
// Ends a running choice as `reset_return` does: sprites released, dead time, system buttons
// 3, 17, 18 enabled, input cleared, script message 2 = 1.
void AdvSelectCancel(AdvContext* ctx);
// Releases every item and text sprite and zero-fills the record (reset and shut-down).
void AdvSelectRelease(AdvContext* ctx);
