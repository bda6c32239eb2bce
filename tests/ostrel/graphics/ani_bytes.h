// Builders of animation-script bytes for tests and the fuzz target: code, then the labels
// downwards from the trailer, 8 unread bytes and the start offset.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

struct AniBytes {
  std::vector<uint8_t> code;
  AniBytes& Op(uint8_t opcode, std::initializer_list<int32_t> operands = {}) {
    code.push_back(opcode);
    for (int32_t v : operands)
      for (int k = 0; k < 4; k++) code.push_back(uint8_t(uint32_t(v) >> (8 * k)));
    return *this;
  }
  // The file: labels 1.. (label 1 nearest the trailer), then the trailer with `start`.
  std::vector<uint8_t> File(std::initializer_list<uint32_t> labels = {}, uint32_t start = 0) const {
    std::vector<uint8_t> f = code;
    std::vector<uint32_t> l(labels);
    for (size_t i = l.size(); i-- > 0;)
      for (int k = 0; k < 4; k++) f.push_back(uint8_t(l[i] >> (8 * k)));
    for (int k = 0; k < 8; k++) f.push_back(0);
    for (int k = 0; k < 4; k++) f.push_back(uint8_t(start >> (8 * k)));
    return f;
  }
};
