// Row copies and flips.
#include <gtest/gtest.h>

#include <vector>

#include "kiv/graphics/rows.h"

TEST(Rows, CopyAndFlips) {
  const std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<uint8_t> dst(12, 0);
  // Destination rows start 5 bytes apart, so the three bytes between them keep their zeros.
  KivRowsCopy(dst.data(), 5, 2, 2, src.data(), 1, 4);  // rows of 2 bytes from offset 1, stride 4
  EXPECT_EQ(dst, (std::vector<uint8_t>{2, 3, 0, 0, 0, 6, 7, 0, 0, 0, 0, 0}));
  // Rows swap top to bottom; bytes within a row keep their order.
  KivRowsFlip(dst.data(), src.data(), 4, 3);
  EXPECT_EQ(dst, (std::vector<uint8_t>{9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4}));
  std::vector<uint32_t> px(4);
  KivRowsFlip24To32(px.data(), src.data(), 2, 2);  // rows: (1,2,3)(4,5,6) / (7,8,9)(10,11,12)
  // The first byte of a triple becomes the lowest: (7, 8, 9) gives 0x090807, with alpha set to
  // 0xFF.
  EXPECT_EQ(px, (std::vector<uint32_t>{0xFF090807u, 0xFF0C0B0Au, 0xFF030201u, 0xFF060504u}));
  const std::vector<uint32_t> p32 = {1, 2, 3, 4, 5, 6};
  std::vector<uint32_t> out(6);
  KivRowsFlip32(out.data(), p32.data(), 3, 2);
  EXPECT_EQ(out, (std::vector<uint32_t>{4, 5, 6, 1, 2, 3}));
}
