// Conventions shared by the graph commands (group 0x03): range tests, the graphic an image number
// names, skip tests and traces.
#pragma once

#include <cstdint>

#include "ostrel/engine/boot.h"
#include "ostrel/engine/context.h"
#include "ostrel/engine/kiv_binding.h"
#include "ostrel/engine/vm.h"
#include "ostrel/graphics/graphic.h"
#include "ostrel/graphics/layer.h"
#include "ostrel/graphics/queue.h"

namespace advgraph {

// The live graphic an image number names, or null.
inline AdvGraphic* Image(uint32_t imageNo) {
  AdvGraphic* g = AdvGraphicAt(AdvImageNoToIndex(imageNo));
  return g && g->lpPrev ? g : nullptr;
}

// Any skip or input bit.
inline bool AnySkip(AdvScript* s) { return AdvSkipIs(s) != 0; }

// Screen transitions are on (a library without the effects family has them on).
inline bool TransitionsOn() { return AdvKivHas("KivEffectEnableIs") ? gKiv.KivEffectEnableIs() != 0 : true; }

inline int32_t ScreenWidth() { return AdvBoot().screenWidth; }
inline int32_t ScreenHeight() { return AdvBoot().screenHeight; }

// A text of at most 32 bytes, terminated (names are kept unterminated when 32 long).
struct Name33 {
  char text[33];
  explicit Name33(const char* name32) {
    for (int i = 0; i < 32; i++) text[i] = name32[i];
    text[32] = 0;
  }
};

}  // namespace advgraph
