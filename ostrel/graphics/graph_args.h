// Argument checks the pixel, picture and blit commands of the graph group share: the family's
// range error for any other range (child slots, transition kinds, faces, temporary cells).
#pragma once

#include <cstdint>

#include "ostrel/engine/args.h"

namespace advgraph {

inline constexpr const char* kGraphRangeError = "graph error : 範囲外の値を指定しています。no = %d";

// lo <= argument i <= hi; else the graph range error.
inline bool GraphRange(const AdvArgs& args, int i, int32_t lo, int32_t hi) {
  return args.InRange(i, lo, hi, kGraphRangeError);
}

// A child-operation slot: 0-7, or -1 for an operation run once and not recorded.
inline bool ChildSlot(const AdvArgs& args, int i) { return GraphRange(args, i, -1, 7); }

}  // namespace advgraph
