#include <gtest/gtest.h>

#include "platform/bytes.h"

TEST(ByteReader, ReadsLittleEndianAndStopsAtTheEnd) {
  const uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  plat::ByteReader r(data, sizeof data);
  EXPECT_EQ(r.u32(), 0x04030201u);
  EXPECT_EQ(r.u16(), 0x0605u);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.u16(), 0u);  // only one byte left: fails, reads nothing
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.u8(), 0u);
}

TEST(ByteReader, HugeCountsNeverWrap) {
  const uint8_t data[8] = {};
  plat::ByteReader r(data, sizeof data);
  EXPECT_TRUE(r.skip(4));
  EXPECT_FALSE(r.fits(UINT64_MAX));
  EXPECT_FALSE(r.skip(UINT64_MAX - 1));
  EXPECT_FALSE(r.ok());
  plat::ByteReader r2(data, sizeof data);
  EXPECT_FALSE(r2.seek(9));
}

TEST(ByteWriter, FixedBufferRefusesOverflow) {
  uint8_t buf[6] = {};
  plat::ByteWriter w(buf, sizeof buf);
  w.u32(0xAABBCCDD);
  EXPECT_TRUE(w.ok());
  w.u32(1);
  EXPECT_FALSE(w.ok());
  EXPECT_EQ(buf[0], 0xDD);
  EXPECT_EQ(buf[4], 0);
  plat::ByteWriter g;
  g.fixedString("ABCDEF", 4);
  g.u16(0x1234);
  ASSERT_EQ(g.size(), 6u);
  EXPECT_EQ(g.data()[3], 'D');
  EXPECT_TRUE(g.patchU32(0, 0x01020304));
  EXPECT_EQ(g.data()[0], 0x04);
  EXPECT_FALSE(g.patchU32(4, 0));
}
