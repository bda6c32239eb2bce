// The fixture assembler: encodings, refusals and disassembly round trips.
#include <gtest/gtest.h>

#include <cstring>

#include "ostrel/engine/script.h"
#include "ostrel/engine/script_asm.h"
#include "tests/ostrel/engine/vm_fixture.h"

namespace {

// Assembles small fixture scripts and checks the images byte by byte, by running them, and by
// disassembling and reassembling them. AdvAssemble fills an AdvAsmImage with separate script,
// point, file, text and mem bytes, which the encoding tests read back as little-endian words. The
// tests that run code hand source to a VmFixture and look at the machine's state after one frame.
uint32_t Word(const std::vector<uint8_t>& v, size_t at) {
  return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

// Sums 1 to 10. `le` overwrites its first operand with the result, so the counter is copied to r3
// before the comparison. At r1 = 11 the jump to L2 is taken with 55 in r2. r0 is not set by the
// script, so u[r0] relies on it starting at 0.
const char* kSum = R"(
.stamp 0x12345678
  mov r1, #1
  mov r2, #0
L1: mov r3, r1
  le r3, #10
  jz @L2, r3
  add r2, r1
  add r1, #1
  jmp @L1
L2: mov u[r0], r2
  write_private_profile_int "sect", "key", r2, file:OUT.INI -> r254
  end
)";

TEST(Asm, EncodesTheWorkedExampleByteForByte) {
  AdvAsmImage img;
  std::string err;
  ASSERT_TRUE(AdvAssemble(kSum, {}, &img, &err)) << err;
  // Call arguments are pushed last to first: file 0, r2, text offset 0x19, text offset 0x10. The
  // call words follow, then result register 254 as 0xFE.
  const uint32_t expect[] = {
      0x30327653, 0x12345678, 0x0000000C, 0x00010001, 0x40000001, 0x00000001, 0x00010001, 0x40000002,
      0x00000000, 0x00010001, 0x40000003, 0x40000001, 0x0001000E, 0x40000003, 0x0000000A, 0x0001000A,
      0x00000002, 0x40000003, 0x00010002, 0x40000002, 0x40000001, 0x00010002, 0x40000001, 0x00000001,
      0x00010009, 0x00000001, 0x00010001, 0x10000000, 0x40000002, 0x0001001F, 0x00000000, 0x0001001F,
      0x40000002, 0x0001001F, 0x00000019, 0x0001001F, 0x00000010, 0x00010017, 0x00120027, 0x000000FE,
      0x00010015,
  };
  ASSERT_EQ(img.script.size(), sizeof expect);
  for (size_t k = 0; k < sizeof expect / 4; k++) EXPECT_EQ(Word(img.script, 4 * k), expect[k]) << k;
  // Label positions count from the end of the 12-byte script header and are stored in reverse: L2
  // (number 2) at 0x5C, then L1 (number 1) at 0x18, which is past two 12-byte moves.
  ASSERT_EQ(img.point.size(), 24u);
  EXPECT_EQ(Word(img.point, 12), 2u);
  EXPECT_EQ(Word(img.point, 16), 0x5Cu);
  EXPECT_EQ(Word(img.point, 20), 0x18u);
  // After a 16-byte header, each text is a 4-byte number, its bytes and a NUL: "sect" takes 9
  // bytes from offset 16, "key" takes 8 from offset 25.
  ASSERT_EQ(img.text.size(), 16u + 9u + 8u);
  EXPECT_EQ(std::memcmp(img.text.data() + 20, "sect", 5), 0);
  EXPECT_EQ(Word(img.text, 25), 1u);
  EXPECT_EQ(std::memcmp(img.text.data() + 29, "key", 4), 0);
  ASSERT_EQ(img.file.size(), 48u);
  EXPECT_EQ(std::memcmp(img.file.data() + 16, "OUT.INI\0\0", 9), 0);
  EXPECT_EQ(img.mem.size(), 16u);
}

TEST(Asm, RunsPlainAndScrambled) {
  for (bool scramble : {false, true}) {
    VmFixture f;
    ASSERT_TRUE(f.Load(kSum, scramble));
    f.Frame();
    EXPECT_EQ(f.s->user[0], 55);
    EXPECT_EQ(f.ended, 1);
  }
}

TEST(Asm, Refusals) {
  // The value 0x10000000 is refused because an immediate shares its operand word with the other
  // kinds: those same bits encode u[r0].
  const char* cases[] = {
      "eq #1, #2",              // two immediates share one cell
      "mov #1, r2",             // immediate destination
      "pop #3",
      "mov r255, #1",           // register out of range
      "mov r1, #0x10000000",    // not encodable as an immediate
      "jmp @nowhere",
      "wait 1",                 // wrong arity
      "frobnicate r1",
      "a: nop\na: nop",
      "mov st[64], #1",
      "mov t[r1+4096], #1",
  };
  for (const char* c : cases) {
    AdvAsmImage img;
    std::string err;
    EXPECT_FALSE(AdvAssemble(c, {}, &img, &err)) << c;
    EXPECT_EQ(err.rfind("line ", 0), 0u) << c << ": " << err;
  }
}

TEST(Asm, LdiAndStringVariables) {
  VmFixture f;
  ASSERT_TRUE(f.Load("ldi r10, 0x9FFFFFFF\nldi r11, -5\nldi r12, sv:2\nend"));
  f.Frame();
  EXPECT_EQ(uint32_t(f.R(10)), 0x9FFFFFFFu);
  EXPECT_EQ(f.R(11), -5);
  EXPECT_EQ(f.R(12), 0x10000002);
}

TEST(Asm, TextsAreShiftJis) {
  AdvAsmImage img;
  std::string err;
  ASSERT_TRUE(AdvAssemble(".text \"あ\"\nend", {}, &img, &err)) << err;
  ASSERT_EQ(img.text.size(), 16u + 4u + 3u);
  EXPECT_EQ(img.text[20], 0x82);
  EXPECT_EQ(img.text[21], 0xA0);
  EXPECT_EQ(img.text[22], 0);
}

TEST(Asm, DisassemblyRoundTrips) {
  const char* sources[] = {
      kSum,
      ".text 5 \"日本語\"\n.file A.PNG\n.mem 1, -1\n.entry go\nnop\ngo: add r1, m[r0+1]\n"
      "mov t[r2+3], l[4]\nmov fb, st[2]\nmov u[r1], s[r2]\nmov r9, mm[r0+1]\nlnot r3\nneg r4\n"
      "push #-7\nret\ncall_command 0x180000, 3\n.word 0x00990001\nend",
      ".lenient\n.labelat 3 0x7\neq #1, #2\nmov op:0x40FF0001, r1\nx: .word 0x00010001\ny: end\n",
      ".scramble\na: jmp @a\n",
  };
  // Images are compared, not source text, since different spellings may assemble to the same
  // bytes.
  for (const char* src : sources) {
    AdvAsmImage a, b;
    std::string err, text;
    ASSERT_TRUE(AdvAssemble(src, {}, &a, &err)) << err;
    ASSERT_TRUE(AdvDisassemble(a, &text, &err)) << err;
    ASSERT_TRUE(AdvAssemble(text, {}, &b, &err)) << err << "\n" << text;
    EXPECT_EQ(a.script, b.script) << text;
    EXPECT_EQ(a.point, b.point) << text;
    EXPECT_EQ(a.file, b.file) << text;
    EXPECT_EQ(a.text, b.text) << text;
    EXPECT_EQ(a.mem, b.mem) << text;
  }
}

TEST(Asm, DisassemblerRefusesTruncatedImages) {
  AdvAsmImage img;
  std::string err, text;
  ASSERT_TRUE(AdvAssemble("end", {}, &img, &err));
  // Each cut ends inside a header: 10 of the text's 16 bytes, then 7 of the script's 12.
  AdvAsmImage bad = img;
  bad.text.resize(10);
  EXPECT_FALSE(AdvDisassemble(bad, &text, &err));
  bad = img;
  bad.script.resize(7);
  EXPECT_FALSE(AdvDisassemble(bad, &text, &err));
}

}  // namespace
