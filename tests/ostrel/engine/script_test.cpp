// Table scrambling, labels, argument decoders, the file-name search and the
// read-text / seen-file bit sets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ostrel/engine/script_keys.h"
#include "tests/ostrel/engine/vm_fixture.h"

namespace {

TEST(Script, ScrambleRoundTripsAndKeepsTheTail) {
  // Lengths 0 to 40 cover each remainder modulo 4. Only whole 4-byte words are scrambled: with
  // length 10, bytes 0 to 7 take part and bytes 8 and 9 stay plain.
  for (size_t len = 0; len <= 40; len++) {
    std::vector<uint8_t> plain(len);
    for (size_t k = 0; k < len; k++) plain[k] = uint8_t(k * 37 + 11);
    std::vector<uint8_t> v = plain;
    AdvDataScramble(v.data(), len);
    for (size_t k = len / 4 * 4; k < len; k++) EXPECT_EQ(v[k], plain[k]) << len;
    if (len >= 4) {
      EXPECT_NE(v, plain) << len;
    }
    AdvDataUnscramble(v.data(), len);
    EXPECT_EQ(v, plain) << len;
  }
}

TEST(Script, UnscrambleWordRule) {
  // Word i: rotate the first byte left by (i + 4) % 8, then XOR both masks.
  uint8_t w[8 * 4] = {};
  // 0x81 has both its top and bottom bit set, so bits lost instead of wrapped around by the
  // rotation would show.
  for (int i = 0; i < 8; i++) w[4 * i] = 0x81;
  AdvDataUnscramble(w, sizeof w);
  uint32_t m = kAdvScrambleMask1 ^ kAdvScrambleMask2;
  for (int i = 0; i < 8; i++) {
    unsigned r = (i + 4) % 8;
    // For i = 0 the rotation is 4: 0x81 << 4 gives 0x810, 0x81 >> 4 gives 0x08, and the low byte
    // of the two together is 0x18. For i = 4 the rotation is 0 and the byte stays 0x81.
    uint8_t b0 = r ? uint8_t(0x81 << r | 0x81 >> (8 - r)) : 0x81;
    EXPECT_EQ(w[4 * i], uint8_t(b0 ^ m)) << i;
    // This byte starts as 0, so what remains is the second-lowest byte of the combined mask: the
    // word is masked in little-endian order.
    EXPECT_EQ(w[4 * i + 1], uint8_t(m >> 8)) << i;
  }
}

TEST(Script, ScrambledTablesLoadLikePlainOnes) {
  // One register checks two tables. r10 first gets the value from the memory table, and the jump
  // must then find label x, or the second mov would set r10 back to 0.
  const char* src = "mov r1, #0\nmov r10, m[r1+1]\njmp @x\nmov r10, #0\nx: end\n.mem 5, 0x7654321\n";
  for (bool scramble : {false, true}) {
    VmFixture f;
    ASSERT_TRUE(f.Load(src, scramble));
    // A leading '$' is what tells a scrambled label table from a plain one.
    EXPECT_EQ(f.img.point[0] == '$', scramble);
    f.Frame();
    EXPECT_EQ(f.R(10), 0x7654321) << scramble;
  }
}

TEST(Script, Labels) {
  VmFixture f;
  // Labels are numbered from 1 in source order, and each nop takes 4 bytes, so a, b and c lie at
  // 0, 4 and 8. Number 0 gives offset 0 as well.
  ASSERT_TRUE(f.Load("a: nop\nb: nop\nc: end"));
  EXPECT_EQ(AdvLabelOffset(f.s.get(), 0), 0);
  EXPECT_EQ(AdvLabelOffset(f.s.get(), 1), 0);
  EXPECT_EQ(AdvLabelOffset(f.s.get(), 2), 4);
  EXPECT_EQ(AdvLabelOffset(f.s.get(), 3), 8);
  // Label 1 is the last word of Point.dat.
  const std::vector<uint8_t>& p = f.img.point;
  EXPECT_EQ(p[p.size() - 4], 0);
  EXPECT_EQ(p[p.size() - 8], 4);
  EXPECT_EQ(AdvLabelOffset(f.s.get(), 4), -1);  // would read the header
  // Times 4 in 32 bits this number wraps around to 4, the same as label 1, so the range check must
  // not rely on the wrapped product.
  EXPECT_EQ(AdvLabelOffset(f.s.get(), 0x40000001u), -1);
}

TEST(Script, TextArguments) {
  VmFixture f;
  ASSERT_TRUE(f.Load(".text 7 \"hello\"\n.text \"end\"\nend"));
  AdvScript* s = f.s.get();
  std::strcpy(AdvGetVarString(s, 3), "variable text");
  // Four bytes of id leave eight for the text with its NUL, which is why "variable text" is cut to
  // seven characters.
  uint8_t b[12];
  struct Case {
    uint32_t arg;
    uint32_t id;
    const char* text;
  } cases[] = {
      {16, 7, "hello"},
      {ADV_ARG_STRING_VARIABLE | 3, 0, "variabl"},  // cut to fit 12 bytes with the NUL
      {ADV_ARG_NONE, 0, ""},
      {ADV_ARG_STRING_VARIABLE | 20, 0, ""},
      {26, 8, "end"},
      {30, 0x646E65u, ""},  // offset near the end: fewer bytes, terminated
      {1000, 0, ""},
  };
  for (const Case& c : cases) {
    // The filler is not zero, so a zero last byte or id must have been written by the decoder.
    std::memset(b, 0xCC, sizeof b);
    AdvGetArgText(s, b, c.arg, sizeof b);
    uint32_t id;
    std::memcpy(&id, b, 4);
    // Text arguments are byte offsets. The record at 16 takes 4 + 6 bytes, so the next starts at
    // 26 and its characters at 30. Offset 30 therefore reads "end" and its NUL as an id, and only
    // the termination of the buffer is checked there.
    if (c.arg != 30) {
      EXPECT_EQ(id, c.id) << c.arg;
    }
    EXPECT_EQ(b[sizeof b - 1], 0) << c.arg;
    if (c.arg != 30) {
      EXPECT_STREQ(reinterpret_cast<char*>(b + 4), c.text) << c.arg;
    }
  }
}

TEST(Script, FileNameArguments) {
  VmFixture f;
  ASSERT_TRUE(f.Load(".file bg01.png\n.file AB\n.file zz.ogg\nend"));
  AdvScript* s = f.s.get();
  uint8_t seen[4] = {};
  s->bits.seenFile = seen;
  s->bits.seenFileBytes = sizeof seen;
  char name[32];
  // Records sorted: AB, BG01.PNG, ZZ.OGG.
  AdvGetArgFileName(s, name, 1, 1);
  EXPECT_STREQ(name, "BG01.PNG");
  // Each file has two bits, file k at bit 2k: 1 for seen and 2 for newly seen. Fetching the name
  // sets both.
  EXPECT_EQ(AdvFileSeenBits(s, 1), 3);
  AdvClearFileSeen(s, 1);
  EXPECT_EQ(AdvFileSeenBits(s, 1), 0);
  // A name from a variable is put in upper case before the search, so it finds record 2 and marks
  // that file.
  std::strcpy(AdvGetVarString(s, 0), "zz.ogg");
  AdvGetArgFileName(s, name, ADV_ARG_STRING_VARIABLE | 0, 1);
  EXPECT_STREQ(name, "ZZ.OGG");
  EXPECT_EQ(AdvFileSeenBits(s, 2), 3);
  seen[0] &= uint8_t(~(2u << 4));  // the newly-seen bit cleared
  AdvMarkFileSeen(s, 2);
  EXPECT_EQ(AdvFileSeenBits(s, 2), 1);  // later sightings leave it clear
  std::strcpy(AdvGetVarString(s, 0), "http://x/a");
  AdvGetArgFileName(s, name, ADV_ARG_STRING_VARIABLE | 0, 1);
  EXPECT_STREQ(name, "http://x/a");
  // The web address keeps its case and is not entered; "zz.ogg" was in the file list, so it made
  // no entry either. The Shift-JIS name below is in neither group and does get one.
  EXPECT_TRUE(f.entries.empty());
  // Shift-JIS: the trail byte 0x61 ('a') of 0x82 0x61 stays as it is.
  std::strcpy(AdvGetVarString(s, 0), "\x82\x61x.png");
  AdvGetArgFileName(s, name, ADV_ARG_STRING_VARIABLE | 0, 1);
  EXPECT_STREQ(name, "\x82\x61X.PNG");
  EXPECT_EQ(f.entries.count("\x82\x61X.PNG"), 1u);
  AdvGetArgFileName(s, name, ADV_ARG_NONE, 1);
  EXPECT_STREQ(name, "");
  AdvGetArgFileName(s, name, 3, 1);  // past the records
  EXPECT_STREQ(name, "");
  EXPECT_TRUE(f.Logged("file number out of range"));
  AdvGetArgFileName(s, name, ADV_ARG_STRING_VARIABLE | ADV_ARG_NONE, 1);
  EXPECT_STREQ(name, "");
}

TEST(Script, FileListBinarySearch) {
  for (int n : {0, 1, 2, 7, 100}) {
    std::string src;
    // The names run from F1000 to at most F1693, all with four digits, so their text order is
    // their numeric order and index k is the expected position.
    for (int k = 0; k < n; k++) src += ".file F" + std::to_string(1000 + k * 7) + ".DAT\n";
    VmFixture f;
    ASSERT_TRUE(f.Load(src + "end"));
    EXPECT_EQ(AdvFileListCount(f.s.get()), uint32_t(n));
    for (int k = 0; k < n; k++) {
      char name[32] = {};
      std::string want = "F" + std::to_string(1000 + k * 7) + ".DAT";
      std::memcpy(name, want.data(), want.size());
      EXPECT_EQ(AdvFileListFind(f.s.get(), name), k) << n;
      // F0 names sort before the whole list, so the search has to end at its lower edge without a
      // match.
      name[1] = '0';
      EXPECT_EQ(AdvFileListFind(f.s.get(), name), -1) << n;
    }
  }
}

TEST(Script, ReadTextSetIsBounded) {
  VmFixture f;
  uint8_t bits[2] = {};
  f.s->bits.readText = bits;
  // Two bytes hold ids 0 to 15. Id 9 is bit 1 of byte 1, hence the value 2, and 16 is the first id
  // to be refused.
  f.s->bits.readTextBytes = 2;
  AdvSetTextRead(f.s.get(), 9);
  EXPECT_EQ(bits[1], 2);
  EXPECT_EQ(AdvIsTextRead(f.s.get(), 9), 1);
  EXPECT_EQ(AdvIsTextRead(f.s.get(), 8), 0);
  AdvSetTextRead(f.s.get(), 16);
  EXPECT_TRUE(f.Logged("text id out of range"));
  EXPECT_EQ(AdvIsTextRead(f.s.get(), 1u << 31), 0);
}

}  // namespace
