// Whole-program acceptance: game folders whose script and tables are encoded word by word here
// (not by the fixture assembler), started headless under the manual clock through a link to the
// built program. The script leaves its results in system memory, read back from system.dat.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>

#include "ostrel/engine/script_keys.h"
#include "program_run.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;

// ---- a small independent encoder ----------------------------------------------------------

// Operand words: kind in bits 28-31, i in 16-27, d in 0-15.
constexpr uint32_t R(uint32_t d) { return 0x40000000u | d; }
constexpr uint32_t U(uint32_t d) { return 0x10000000u | d; }
constexpr uint32_t S(uint32_t d) { return 0x20000000u | d; }
constexpr uint32_t VS(uint32_t d) { return 0x30000000u | d; }
constexpr uint32_t T(uint32_t d, uint32_t i) { return 0x50000000u | i << 16 | d; }
constexpr uint32_t M6(uint32_t d, uint32_t i) { return 0x60000000u | i << 16 | d; }
constexpr uint32_t M7(uint32_t d, uint32_t i) { return 0x70000000u | i << 16 | d; }
constexpr uint32_t L(uint32_t d) { return 0x80000000u | d; }
constexpr uint32_t FB = 0x90000000u;
uint32_t Imm(int32_t v) {
  uint32_t w = uint32_t(v);
  EXPECT_TRUE((w >> 28) == 0 || (w >> 28) >= 10) << v;
  return w;
}

enum : uint32_t {
  kMov = 1, kAdd, kSub, kImul, kIdiv, kBand, kBor, kBxor, kJmp, kJz, kGosub, kEq, kNe, kLe, kGe,
  kLt, kGt, kLor, kLand, kLnot, kEnd, kNop, kCall, kRet, kReset, kMod, kShl, kShr, kNeg, kPop,
  kPush, kEnter, kLeave
};

constexpr uint32_t kStoreReg = 250;  // index register of the result stores

struct Program {
  std::vector<uint32_t> code;  // words after the 12-byte header
  std::map<int, uint32_t> labels;  // label number -> code offset from the origin
  std::map<int, int32_t> expect;   // system memory cell -> value
  std::map<int, int32_t> atLeast;  // system memory cell -> minimum

  void I(uint32_t index, std::initializer_list<uint32_t> ops = {}) {
    code.push_back(0x10000u | index);
    for (uint32_t w : ops) code.push_back(w);
  }
  void Label(int n) { labels[n] = uint32_t(code.size() * 4); }
  // A command: arguments pushed last first, then the 12-byte call.
  void Call(uint32_t cmd, uint32_t dst, std::initializer_list<uint32_t> args = {}) {
    std::vector<uint32_t> a(args);
    for (size_t k = a.size(); k-- > 0;) I(kPush, {a[k]});
    I(kCall, {cmd, dst});
  }
  // system memory cell k = operand
  void Store(int k, uint32_t src) {
    I(kMov, {R(kStoreReg), Imm(k)});
    I(kMov, {S(kStoreReg), src});
  }
  void Check(int k, uint32_t src, int32_t value) {
    Store(k, src);
    expect[k] = value;
  }
};

std::vector<uint8_t> Words(const std::vector<uint32_t>& w) {
  std::vector<uint8_t> b;
  for (uint32_t v : w)
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
  return b;
}

std::vector<uint8_t> Header(uint32_t count) {
  std::vector<uint8_t> h(16, 0);
  for (int k = 0; k < 4; ++k) h[12 + k] = uint8_t(count >> (8 * k));
  return h;
}

// The table scrambling as the game's data tools write it: per 32-bit word i from byte 16, XOR
// with both masks, then rotate the lowest byte right by (i + 4) mod 8.
void ScrambleFrom(std::vector<uint8_t>* f, size_t start) {
  size_t n = (f->size() - start) / 4;
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = f->data() + start + 4 * i;
    uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    w ^= kAdvScrambleMask1;
    w ^= kAdvScrambleMask2;
    unsigned r = unsigned((i + 4) % 8);
    uint8_t lo = uint8_t(w);
    lo = uint8_t((lo >> r) | (lo << ((8 - r) & 7)));
    w = (w & 0xFFFFFF00u) | lo;
    for (int k = 0; k < 4; ++k) p[k] = uint8_t(w >> (8 * k));
  }
}

// A table: '$' marks it, the words from byte 16 are scrambled.
void Scramble(std::vector<uint8_t>* f) {
  (*f)[0] = '$';
  ScrambleFrom(f, 16);
}

struct Tables {
  std::vector<uint8_t> script, point, file, text, mem;
};

constexpr uint32_t kStamp = 0x5EED0042;

Tables Build(const Program& p, const std::vector<int32_t>& memCells, bool scrambled) {
  Tables t;
  t.script = {'S', 'v', '2', '0'};
  std::vector<uint8_t> rest = Words({kStamp, 12});
  t.script.insert(t.script.end(), rest.begin(), rest.end());
  std::vector<uint8_t> code = Words(p.code);
  t.script.insert(t.script.end(), code.begin(), code.end());
  // Labels from the end backwards: label 1 is the last word.
  int top = p.labels.empty() ? 0 : p.labels.rbegin()->first;
  t.point = Header(uint32_t(top));
  for (int n = top; n >= 1; --n) {
    auto it = p.labels.find(n);
    uint32_t v = it == p.labels.end() ? 0 : it->second;
    for (int k = 0; k < 4; ++k) t.point.push_back(uint8_t(v >> (8 * k)));
  }
  // Three sorted file records.
  t.file = Header(3);
  for (const char* name : {"BG01.PNG", "SE02.OGG", "ZZ.TXT"}) {
    char rec[32] = {};
    std::memcpy(rec, name, std::strlen(name));
    t.file.insert(t.file.end(), rec, rec + 32);
  }
  // Twenty text ids (R = 20 / 8 + 1 = 3), two texts stored.
  t.text = Header(20);
  for (auto [id, s] : {std::pair<uint32_t, const char*>{0, "first"}, {19, "last"}}) {
    std::vector<uint8_t> w = Words({id});
    t.text.insert(t.text.end(), w.begin(), w.end());
    t.text.insert(t.text.end(), s, s + std::strlen(s) + 1);
  }
  t.mem = Header(uint32_t(memCells.size()));
  std::vector<uint32_t> cells(memCells.begin(), memCells.end());
  std::vector<uint8_t> m = Words(cells);
  t.mem.insert(t.mem.end(), m.begin(), m.end());
  if (scrambled) {
    Scramble(&t.point);
    Scramble(&t.file);
    Scramble(&t.text);
    Scramble(&t.mem);
  }
  return t;
}

// Mem.dat: constants that cannot be immediates.
const std::vector<int32_t> kMem = {INT_MAX, INT_MIN, -1, 0x00050000, 0, 1234, 0, 0, 0, 4321};

// Every core instruction and operand kind, gosub/ret with locals, jumps, the calc group, the
// script thread, messages and waits.
Program CoreProgram() {
  Program p;
  // arithmetic (r1 work register)
  p.I(kMov, {R(1), Imm(7)}); p.I(kAdd, {R(1), Imm(5)}); p.Check(0, R(1), 12);
  p.I(kMov, {R(1), M6(0, 0)}); p.I(kAdd, {R(1), Imm(1)}); p.Check(1, R(1), INT_MIN);
  p.I(kMov, {R(1), Imm(3)}); p.I(kSub, {R(1), Imm(10)}); p.Check(2, R(1), -7);
  p.I(kMov, {R(1), Imm(46341)}); p.I(kImul, {R(1), Imm(46341)}); p.Check(3, R(1), -2147479015);
  p.I(kMov, {R(1), Imm(-7)}); p.I(kIdiv, {R(1), Imm(2)}); p.Check(4, R(1), -3);
  p.I(kMov, {R(1), Imm(5)}); p.I(kIdiv, {R(1), Imm(0)}); p.Check(5, R(1), 5);
  p.I(kMov, {R(1), M6(0, 1)}); p.I(kIdiv, {R(1), Imm(-1)}); p.Check(6, R(1), INT_MIN);
  p.I(kMov, {R(1), Imm(-7)}); p.I(kMod, {R(1), Imm(2)}); p.Check(7, R(1), -1);
  p.I(kMov, {R(1), Imm(5)}); p.I(kMod, {R(1), Imm(0)}); p.Check(8, R(1), 5);
  p.I(kMov, {R(1), M6(0, 1)}); p.I(kMod, {R(1), Imm(-1)}); p.Check(9, R(1), 0);
  p.I(kMov, {R(1), Imm(0xF0)}); p.I(kBand, {R(1), Imm(0x3C)}); p.Check(10, R(1), 0x30);
  p.I(kMov, {R(1), Imm(0xF0)}); p.I(kBor, {R(1), Imm(0x3C)}); p.Check(11, R(1), 0xFC);
  p.I(kMov, {R(1), Imm(0xF0)}); p.I(kBxor, {R(1), Imm(0x3C)}); p.Check(12, R(1), 0xCC);
  struct Cmp { uint32_t op; int32_t a, b, r; } cmps[] = {
      {kEq, 4, 4, 1}, {kNe, 4, 4, 0}, {kLe, -1, 1, 1}, {kGe, -1, 1, 0},
      {kLt, -1, 1, 1}, {kGt, -1, 1, 0}, {kLor, 0, 5, 1}, {kLand, 3, 0, 0}};
  int cell = 13;
  for (const Cmp& c : cmps) {
    p.I(kMov, {R(1), Imm(c.a)});
    p.I(c.op, {R(1), Imm(c.b)});
    p.Check(cell++, R(1), c.r);
  }
  p.I(kMov, {R(1), Imm(0)}); p.I(kLnot, {1}); p.Check(21, R(1), 1);
  p.I(kMov, {R(1), Imm(9)}); p.I(kNeg, {1}); p.Check(22, R(1), -9);
  p.I(kMov, {R(1), Imm(1)}); p.I(kShl, {R(1), Imm(33)}); p.Check(23, R(1), 2);
  p.I(kMov, {R(1), Imm(-8)}); p.I(kShr, {R(1), Imm(1)}); p.Check(24, R(1), -4);
  p.I(kMov, {R(1), Imm(-8)}); p.I(kShr, {R(1), Imm(33)}); p.Check(25, R(1), -4);
  // operand kinds
  p.I(kMov, {R(2), Imm(5)}); p.I(kMov, {U(2), Imm(77)}); p.Check(26, U(2), 77);
  p.I(kPush, {Imm(41)}); p.I(kPush, {Imm(42)}); p.Check(27, VS(1), 42);
  p.I(kPop, {R(3)}); p.I(kPop, {R(3)});
  p.I(kMov, {FB, Imm(10)}); p.I(kMov, {R(2), Imm(3)}); p.I(kMov, {T(2, 5), Imm(88)});
  p.I(kMov, {R(4), Imm(18)}); p.I(kMov, {FB, Imm(0)}); p.Check(28, T(4, 0), 88);
  p.I(kMov, {R(2), Imm(4)}); p.Check(29, M6(2, 1), 1234);
  p.Check(30, M7(2, 3), 4321);  // j = bits 16-27 of cell 3 = 5; cell 4 + 5
  p.I(kMov, {FB, Imm(6)}); p.I(kMov, {R(1), FB}); p.I(kMov, {FB, Imm(0)}); p.Check(31, R(1), 6);
  p.I(kMov, {R(0), Imm(0)}); p.I(kMov, {M6(0, 6), Imm(55)}); p.Check(32, M6(0, 6), 55);  // writable
  // gosub with two locals: a (pushed last) goes to the first free slot.
  p.I(kPush, {Imm(100)}); p.I(kPush, {Imm(30)});
  p.I(kGosub, {Imm(1)});
  p.Check(33, R(5), -70);
  p.I(kPush, {Imm(9)}); p.Check(34, VS(0), 9); p.I(kPop, {R(3)});  // the stack was left empty
  p.I(kGosub, {Imm(2)}); p.Check(35, R(6), 3);  // nested
  // jumps
  p.I(kMov, {R(1), Imm(0)}); p.I(kJz, {4, R(1)}); p.Check(36, Imm(111), 0); p.expect[36] = 0;
  p.Label(4); p.Check(37, Imm(222), 222);
  p.I(kMov, {R(1), Imm(1)}); p.I(kJz, {5, R(1)}); p.Check(38, Imm(333), 333);
  p.Label(5);
  p.I(kJmp, {Imm(6)}); p.Check(39, Imm(444), 0); p.expect[39] = 0;
  p.Label(6); p.Check(40, Imm(555), 555);
  p.I(kNop);
  // calc
  struct CalcCase { uint32_t code; std::vector<int32_t> args; int32_t r; } calc[] = {
      {0x140002, {15708}, 9999},  {0x140002, {-10000}, -8414},     {0x140009, {40000}, 20000},
      {0x140008, {20000, 30000}, 80000}, {0x14000B, {10000, 30000}, 3333},
      {0x14000A, {15000, 20000}, 30000}, {0x14000C, {0, 200, 250, 1000}, 50},
      {0x140001, {-5}, 5},        {0x140000, {5, 5}, 5}};
  cell = 41;
  for (const CalcCase& c : calc) {
    std::vector<uint32_t> args;
    for (int32_t a : c.args) args.push_back(Imm(a));
    for (size_t k = args.size(); k-- > 0;) p.I(kPush, {args[k]});
    p.I(kCall, {c.code, 10});
    p.Check(cell++, R(10), c.r);
  }
  // calc_f64 on temporary cells 100.., (-5 / 2) split into -0.5 and -2, times -10.
  auto f64 = [&](int32_t op, int32_t x, int32_t y) { p.Call(0x14000E, 0, {Imm(op), Imm(x), Imm(y)}); };
  p.I(kMov, {R(7), Imm(100)}); p.I(kMov, {T(7, 0), Imm(-5)});
  p.I(kMov, {R(7), Imm(102)}); p.I(kMov, {T(7, 0), Imm(2)});
  p.I(kMov, {R(7), Imm(104)}); p.I(kMov, {T(7, 0), Imm(-10)});
  f64(1, 100, 0); f64(1, 102, 0); f64(1, 104, 0);
  f64(15, 100, 102); f64(16, 100, 102); f64(14, 100, 104); f64(3, 100, 0); f64(3, 102, 0);
  p.I(kMov, {R(7), Imm(100)}); p.Check(50, T(7, 0), 5);
  p.I(kMov, {R(7), Imm(102)}); p.Check(51, T(7, 0), -2);
  // thread, messages, waits
  p.I(kMov, {R(201), Imm(60)});
  p.Call(0x150000, 0, {Imm(7)});                   // create_thread @7
  p.Call(0x150004, 11); p.Check(52, R(11), 0);     // get_script_thread_id
  p.Call(0x170000, 0, {Imm(8)});                   // create_message @8
  p.Call(0x170001, 12); p.Check(53, R(12), -1);    // get_message: none pending
  p.Call(0x70002, 0);                              // wait_sync_begin
  p.Call(0x70000, 0, {Imm(100), Imm(0)});          // wait 100, 0
  p.Call(0x70008, 13); p.I(kGe, {R(13), Imm(100)}); p.Check(54, R(13), 1);
  p.Call(0x7000B, 14); p.Check(55, R(14), 0);      // wait_get_time
  p.Call(0x7000C, 15); p.Check(56, R(15), 0);      // wait_is_clear
  // A click wait holds the main script at a script point (no message window pops it) until the
  // thread, three passes after the flag in cell 62 is set, clears the points with wait_clear.
  p.I(kMov, {R(204), Imm(62)}); p.I(kMov, {S(204), Imm(1)});
  p.Call(0x70001, 0, {Imm(50)});                   // wait_click 50
  p.Check(63, S(204), 4);
  // Worker mode: the instructions between begin and end run on the work thread (context 4).
  p.Call(0x12001C, 0);                             // work_process_begin
  p.Call(0x150004, 22); p.Check(64, R(22), 4);
  p.I(kMov, {R(23), Imm(0)});
  p.Label(12);
  p.I(kAdd, {R(23), Imm(1)}); p.I(kMov, {R(24), R(23)}); p.I(kLt, {R(24), Imm(1000)});
  p.I(kJz, {13, R(24)}); p.I(kJmp, {Imm(12)});
  p.Label(13);
  p.Call(0x12001D, 0);                             // work_process_end
  p.Check(65, R(23), 1000);
  p.Call(0x150004, 25); p.Check(66, R(25), 0);
  p.Call(0x150002, 16, {Imm(0)}); p.Check(57, R(16), 1);  // enable_thread: previous value
  p.Call(0x150003, 17); p.Check(58, R(17), 7);     // get_thread: label number
  p.I(kEnd);
  p.Label(9);
  p.I(kJmp, {Imm(9)});
  // subroutines
  p.Label(1);
  p.I(kEnter, {Imm(2)});
  p.I(kMov, {R(5), L(2)}); p.I(kSub, {R(5), L(1)});
  p.I(kLeave, {Imm(2)});
  p.I(kRet);
  p.Label(2);
  p.I(kMov, {R(6), Imm(1)}); p.I(kGosub, {Imm(3)}); p.I(kAdd, {R(6), Imm(1)}); p.I(kRet);
  p.Label(3);
  p.I(kAdd, {R(6), Imm(1)}); p.I(kRet);
  // the script thread: counts its passes and notes its run context
  p.Label(7);
  p.I(kAdd, {S(201), Imm(1)});
  p.Call(0x150004, 20);
  p.I(kMov, {R(202), Imm(61)}); p.I(kMov, {S(202), R(20)});
  p.I(kMov, {R(203), Imm(62)}); p.I(kMov, {R(21), S(203)});
  p.I(kJz, {10, R(21)});
  p.I(kAdd, {S(203), Imm(1)}); p.I(kMov, {R(21), S(203)}); p.I(kLt, {R(21), Imm(4)});
  p.I(kJz, {11, R(21)});
  p.I(kJmp, {Imm(10)});
  p.Label(11);
  p.Call(0x70006, 0);                              // wait_clear
  p.Label(10);
  p.I(kRet);
  p.expect[61] = 1;
  p.atLeast[60] = 1;
  p.Label(8);
  p.I(kRet);
  return p;
}

// ---- running the program ------------------------------------------------------------------

using ostreltest::Outcome;

struct GameAcceptance : ::testing::Test {
  kivtest::TempDir dir;
  fs::path game;

  void SetUp() override {
    game = dir.path() / "game";
    fs::create_directories(game / "data");
    fs::create_symlink(fs::path(KIV_BIN_DIR) / "Ostrel", game / "Ostrel");
    fs::create_directory_symlink(fs::path(KIV_BIN_DIR) / "dll", game / "dll");
    kivtest::WriteFileText(game / "data" / "archive.dat", "data");
    kivtest::WriteFileText(game / "Ostrel.version",
                           "CompanyName=Acme Soft/Night Team\nProductName=Acceptance\n"
                           "OriginalFilename=Ostrel\nComments= W600P -RUBY\n");
  }
  void Write(const Tables& t) {
    kivtest::WriteFileBytes(game / "Script.src", t.script);
    kivtest::WriteFileBytes(game / "Point.dat", t.point);
    kivtest::WriteFileBytes(game / "File.dat", t.file);
    kivtest::WriteFileBytes(game / "Text.dat", t.text);
    kivtest::WriteFileBytes(game / "Mem.dat", t.mem);
  }
  Outcome Start() {
    // No frame cap: every run must end by the script's own end (or the engine's start failure).
    return ostreltest::RunProgram(game / "Ostrel", dir.path(), {{"KIV_MAX_FRAMES", ""}});
  }
  std::vector<uint8_t> Save(const char* name) { return kivtest::ReadFileBytes(game / "save" / name); }
};

int32_t Word(const std::vector<uint8_t>& b, size_t off) {
  uint32_t v = uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
               uint32_t(b[off + 3]) << 24;
  return int32_t(v);
}

constexpr size_t kSysMem = 2 + 816 + 2952;

TEST_F(GameAcceptance, script_results_reach_system_memory_plain_and_scrambled) {
  Program p = CoreProgram();
  for (bool scrambled : {false, true}) {
    SCOPED_TRACE(scrambled ? "scrambled tables" : "plain tables");
    fs::remove_all(game / "save");
    Write(Build(p, kMem, scrambled));
    Outcome r = Start();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint8_t> sys = Save("system.dat");
    ASSERT_EQ(sys.size(), kSysMem + 4096 + 4 + 3 + 4 + 1) << r.err;
    for (auto [k, v] : p.expect) EXPECT_EQ(Word(sys, kSysMem + 4 * k), v) << "cell " << k;
    for (auto [k, v] : p.atLeast) EXPECT_GE(Word(sys, kSysMem + 4 * k), v) << "cell " << k;
  }
}

TEST_F(GameAcceptance, first_run_writes_config_system_and_access_files) {
  Program p;
  p.I(kEnd);
  p.Label(1);
  p.I(kJmp, {Imm(1)});
  Write(Build(p, {}, false));
  Outcome r = Start();
  ASSERT_EQ(r.exitCode, 0) << r.err;

  std::vector<uint8_t> config = Save("config.dat");
  ASSERT_EQ(config.size(), 36u);
  EXPECT_EQ(Word(config, 8), 960);  // " W600P"
  EXPECT_EQ(Word(config, 12), 600);
  EXPECT_EQ(Word(config, 16) & 0x8, 0x8);

  std::vector<uint8_t> sys = Save("system.dat");
  ASSERT_EQ(sys.size(), 2u + 816 + 2952 + 4096 + 4 + 3 + 4 + 1);
  EXPECT_EQ(sys[0], 27);
  EXPECT_EQ(sys[1], 0);
  EXPECT_EQ(uint32_t(Word(sys, 2)), kStamp);
  // The system block's defaults (the window mode at offset 8 is the mode at the write).
  std::map<size_t, int32_t> block = {{4, 0}, {12, 0}, {16, 1}, {20, 1}, {24, -1}, {28, 50},
                                     {32, 50}, {36, 0}, {40, -1}, {44, -1}};
  for (auto [off, v] : block) EXPECT_EQ(Word(sys, 2 + off), v) << "block offset " << off;
  EXPECT_TRUE(Word(sys, 2 + 8) == 0 || Word(sys, 2 + 8) == 1);
  for (size_t off = 48; off < 816; off += 4) ASSERT_EQ(Word(sys, 2 + off), 0) << "block offset " << off;
  // The sound block's defaults: volumes 5000 except the background voice, the eight enables,
  // the ducking value 5000, everything else 0.
  std::map<size_t, int32_t> sound = {{0, 5000}, {4, 5000}, {8, 0},     {12, 5000}, {16, 5000},
                                     {20, 5000}, {24, 5000}, {28, 5000}, {64, 0},    {68, 5000}};
  for (size_t off = 32; off < 64; off += 4) sound[off] = 1;
  for (size_t off = 0; off < 2952; off += 4) {
    int32_t want = sound.count(off) ? sound[off] : 0;
    ASSERT_EQ(Word(sys, 818 + off), want) << "sound offset " << off;
  }
  for (size_t off = kSysMem; off < kSysMem + 4096; off += 4) ASSERT_EQ(Word(sys, off), 0);
  EXPECT_EQ(Word(sys, kSysMem + 4096), 3);  // R = 20 / 8 + 1
  EXPECT_EQ(Word(sys, kSysMem + 4096 + 4 + 3), 1);  // S = 3 / 4 + 1
  ASSERT_TRUE(fs::exists(game / "save" / "access.dat"));
  EXPECT_EQ(Save("access.dat").size(), 0u);

  // A second run reads the files back and writes the same system.dat.
  r = Start();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Save("system.dat"), sys);
}

// One copy per product name, whatever its folder: a second one ends at once with 1 and no
// message, "-BOOT2SKIP" lets it start, and the kernel frees the lock when the first one dies.
TEST_F(GameAcceptance, one_copy_per_product_until_it_ends) {
  Program endless;
  endless.Call(0x70000, 0, {Imm(-1), Imm(0)});  // wait -1, 0: only wait_clear ends it
  endless.I(kEnd);
  Write(Build(endless, {}, false));
  ostreltest::Started first =
      ostreltest::StartProgram(game / "Ostrel", dir.path(), {{"KIV_MAX_FRAMES", ""}}, {}, "first.txt");
  ASSERT_GT(first.pid, 0);
  // system.dat is written in the first frame, after the instance check.
  for (int i = 0; i < 1000 && !fs::exists(game / "save" / "system.dat"); ++i) usleep(10000);
  ASSERT_TRUE(fs::exists(game / "save" / "system.dat"));

  fs::path other = dir.path() / "other";
  fs::create_directories(other / "data");
  fs::create_symlink(fs::path(KIV_BIN_DIR) / "Ostrel", other / "Ostrel");
  fs::create_directory_symlink(fs::path(KIV_BIN_DIR) / "dll", other / "dll");
  kivtest::WriteFileText(other / "data" / "archive.dat", "data");
  Program quick;
  quick.I(kEnd);
  quick.Label(1);
  quick.I(kJmp, {Imm(1)});
  Tables t = Build(quick, {}, false);
  kivtest::WriteFileBytes(other / "Script.src", t.script);
  kivtest::WriteFileBytes(other / "Point.dat", t.point);
  kivtest::WriteFileBytes(other / "File.dat", t.file);
  kivtest::WriteFileBytes(other / "Text.dat", t.text);
  kivtest::WriteFileBytes(other / "Mem.dat", t.mem);
  auto version = [&](const char* comments) {
    kivtest::WriteFileText(other / "Ostrel.version",
                           std::string("CompanyName=Other\nProductName=Acceptance\n"
                                       "OriginalFilename=Ostrel\nComments=") + comments + "\n");
  };
  version(" VGA");
  Outcome r = ostreltest::RunProgram(other / "Ostrel", dir.path());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err.find("[message box]"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(other / "save" / "system.dat"));
  version(" VGA-BOOT2SKIP");
  r = ostreltest::RunProgram(other / "Ostrel", dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(other / "save" / "system.dat"));

  kill(first.pid, SIGKILL);
  EXPECT_EQ(ostreltest::WaitProgram(first).exitCode, -1);
  version(" VGA");
  r = ostreltest::RunProgram(other / "Ostrel", dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// access.dat: 33-byte records (a 32-byte name needs no terminator), scrambled from byte 0 over
// whole words; read back in order, only whole records, and written again the same way.
TEST_F(GameAcceptance, access_records_survive_a_run_in_order) {
  Program p;
  p.I(kEnd);
  p.Label(1);
  p.I(kJmp, {Imm(1)});
  Write(Build(p, {}, false));
  std::vector<uint8_t> plain;
  auto record = [&](const std::string& name, uint8_t state) {
    std::vector<uint8_t> r(33, 0);
    std::memcpy(r.data(), name.data(), name.size());
    r[32] = state;
    plain.insert(plain.end(), r.begin(), r.end());
  };
  record("NEWEST.PNG", 3);
  record("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 3);  // 32 bytes
  record("OLDEST.OGG", 1);
  std::vector<uint8_t> file = plain;
  ScrambleFrom(&file, 0);
  ASSERT_EQ(file.size(), 99u);
  EXPECT_EQ(std::vector<uint8_t>(file.end() - 3, file.end()),
            std::vector<uint8_t>(plain.end() - 3, plain.end()));  // the tail stays plain
  fs::create_directories(game / "save");
  kivtest::WriteFileBytes(game / "save" / "access.dat", file);
  Outcome r = Start();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Save("access.dat"), file);
  // Cut inside the third record: the two whole ones stay (66 bytes, the last two plain).
  std::vector<uint8_t> cut(file.begin(), file.begin() + 70);
  kivtest::WriteFileBytes(game / "save" / "access.dat", cut);
  r = Start();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("access.dat: 4 bytes after the last whole record are left out"), std::string::npos) << r.err;
  std::vector<uint8_t> two(plain.begin(), plain.begin() + 66);
  ScrambleFrom(&two, 0);
  EXPECT_EQ(Save("access.dat"), two);
}

// Played input: the window's mode request becomes script message 0 for the handler, and a click
// ends a skippable endless wait.
TEST_F(GameAcceptance, messages_and_clicks_from_played_input) {
  Program p;
  p.Call(0x170000, 0, {Imm(20)});  // create_message @20
  p.I(kMov, {R(30), Imm(70)});
  p.I(kMov, {S(30), Imm(-2)});
  p.Label(21);
  p.Call(0x70005, 0);  // wait_frame
  p.I(kMov, {R(31), S(30)}); p.I(kEq, {R(31), Imm(-2)});
  p.I(kJz, {22, R(31)});
  p.I(kJmp, {Imm(21)});
  p.Label(22);
  p.Call(0x70002, 0);                       // wait_sync_begin
  p.Call(0x70000, 0, {Imm(-1), Imm(1)});    // wait -1, 1: until any input
  p.Call(0x70008, 36);
  p.Store(74, R(36));
  p.Store(73, Imm(1));
  p.I(kEnd);
  p.Label(23);
  p.I(kJmp, {Imm(23)});
  p.Label(20);  // the message handler
  p.Call(0x170001, 32);
  p.I(kMov, {R(33), Imm(70)}); p.I(kMov, {S(33), R(32)});
  p.Call(0x170002, 34, {Imm(0)});
  p.I(kMov, {R(33), Imm(71)}); p.I(kMov, {S(33), R(34)});
  p.Call(0x170001, 35);
  p.I(kMov, {R(33), Imm(72)}); p.I(kMov, {S(33), R(35)});
  p.I(kRet);
  Write(Build(p, {}, false));
  kivtest::WriteFileText(dir.path() / "input.txt", "frame 10 altenter\nframe 40 click left\n");
  Outcome r = ostreltest::RunProgram(game / "Ostrel", dir.path(),
                                     {{"KIV_MAX_FRAMES", "600"}, {"KIV_INPUT", (dir.path() / "input.txt").string()}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<uint8_t> sys = Save("system.dat");
  ASSERT_GE(sys.size(), kSysMem + 4096);
  EXPECT_EQ(Word(sys, kSysMem + 4 * 70), 0);   // slot 0
  EXPECT_EQ(Word(sys, kSysMem + 4 * 71), 1);   // the system data says windowed
  EXPECT_EQ(Word(sys, kSysMem + 4 * 72), -1);  // nothing else pending
  EXPECT_EQ(Word(sys, kSysMem + 4 * 73), 1);   // the click ended the wait
  EXPECT_GT(Word(sys, kSysMem + 4 * 74), 0);
  EXPECT_LT(Word(sys, kSysMem + 4 * 74), 600 * 17);
}

// A script that ends inside worker mode and runs on there (the work thread looks at no end or
// yield) still lets the program stop, and its results are saved.
TEST_F(GameAcceptance, ending_inside_worker_mode_stops_the_program) {
  Program p;
  p.Call(0x12001C, 0);  // work_process_begin
  p.Call(0x150004, 1);
  p.Check(0, R(1), 4);
  p.I(kEnd);
  p.Label(1);
  p.I(kAdd, {R(2), Imm(1)});
  p.I(kJmp, {Imm(1)});
  Write(Build(p, {}, false));
  Outcome r = Start();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("did not end"), std::string::npos) << r.err;
  std::vector<uint8_t> sys = Save("system.dat");
  ASSERT_GE(sys.size(), kSysMem + 4);
  EXPECT_EQ(Word(sys, kSysMem), 4);
  EXPECT_TRUE(fs::exists(game / "save" / "access.dat"));
}

// A malformed script or table stops the engine with one line naming the file and exit status 1;
// what only misbehaves while running (a jump to a label that does not exist) ends cleanly.
TEST_F(GameAcceptance, malformed_script_and_tables_stop_cleanly) {
  Program p;
  p.I(kJmp, {Imm(1)});
  p.Label(1);
  p.I(kEnd);
  p.Label(2);
  p.I(kJmp, {Imm(2)});
  const Tables good = Build(p, kMem, false);
  struct Case {
    const char* what;
    void (*spoil)(Tables*);
    const char* message;  // null: only a clean end is required
    int exitCode;
  } cases[] = {
      {"truncated header", [](Tables* t) { t->script.resize(10); }, "Ostrel: Script.src: too short", 1},
      {"bad magic", [](Tables* t) { t->script[3] = '1'; }, "Ostrel: Script.src: not a script", 1},
      {"code size not a multiple of 4", [](Tables* t) { t->script.push_back(0); }, "Ostrel: Script.src: cut short", 1},
      {"entry past the end", [](Tables* t) { t->script[8] = 0xF0; t->script[9] = 0xFF; }, "Ostrel: Script.src: bad entry pc", 1},
      {"bad label number", [](Tables* t) { t->script[16] = 99; }, nullptr, 0},
      {"label outside the code", [](Tables* t) { t->point[t->point.size() - 4] = 0xFC; t->point[t->point.size() - 3] = 0xFF; },
       "Ostrel: Script.src: cut short", 1},
      {"short Point.dat", [](Tables* t) { t->point.resize(5); }, "Ostrel: Point.dat: shorter than its 16-byte header", 1},
      // System data is created before the tables load, from the counts of these two.
      {"short Text.dat", [](Tables* t) { t->text.resize(3); }, "Ostrel: Text.dat: shorter than its 16-byte header", 1},
      {"short File.dat", [](Tables* t) { t->file.resize(15); }, "Ostrel: File.dat: shorter than its 16-byte header", 1},
      {"short Mem.dat", [](Tables* t) { t->mem.resize(2); }, "Ostrel: Mem.dat: shorter than its 16-byte header", 1},
      {"huge text count", [](Tables* t) { t->text[15] = 0x7F; }, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(game / "save");
    Tables t = good;
    c.spoil(&t);
    Write(t);
    Outcome r = Start();
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    std::string log = r.err;
    if (fs::exists(game / "log.txt")) {
      std::vector<uint8_t> b = kivtest::ReadFileBytes(game / "log.txt");
      log.append(b.begin(), b.end());
      fs::remove(game / "log.txt");
    }
    if (c.message) {
      EXPECT_NE(log.find(c.message), std::string::npos) << log;
    }
  }
}

}  // namespace
