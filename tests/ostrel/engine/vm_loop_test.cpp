// The run loop's bookkeeping: what the record holds when a slice ends inside
// a stretch of plain instructions, where operand faults are reported, the
// value stack's edges, the skip word's side effects in such a stretch, and
// the fast path against the full route on random programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ostrel/engine/command.h"
#include "tests/ostrel/engine/vm_fixture.h"

namespace {

// The record after a slice that ends without a command: pc, the last
// instruction's pc and word, the cleared yield flag and the count.
TEST(VmLoop, RecordAfterASliceOfPlainInstructions) {
  struct Case {
    const char* name;
    const char* source;
    uint64_t sliceLimit;  // 0: the default
    int32_t r1;
    uint32_t pc, lastPc, code;
    uint64_t count;
  } cases[] = {
      // mov at 12, add at 24; the code ends at 36.
      {"end of the code", "mov r1, #1\nadd r1, #2", 0, 0, 36, 24, 0x10002, 2},
      // jmp at 24 back to 12 (label 1): cut after three instructions.
      {"slice cut", "top: add r1, #1\njmp @top", 3, 0, 24, 12, 0x10002, 3},
      // jz at 12 not taken, nop at 24.
      {"jz falls through", "jz @z, r1\nnop\nz: nop", 2, 1, 28, 24, 0x10016, 2},
  };
  for (const Case& c : cases) {
    VmFixture f;
    ASSERT_TRUE(f.Load(c.source)) << c.name;
    f.s->sliceLimit = c.sliceLimit;
    f.s->vm.yield = 1;
    f.s->regs.r[1] = c.r1;
    uint64_t before = f.s->instructionCount;
    AdvVmRun(f.s.get());
    EXPECT_EQ(f.s->vm.pc, c.pc) << c.name;
    EXPECT_EQ(f.s->lastPc, c.lastPc) << c.name;
    EXPECT_EQ(f.s->vm.currentCode, c.code) << c.name;
    EXPECT_EQ(f.s->vm.yield, 0) << c.name;
    EXPECT_EQ(f.s->instructionCount - before, c.count) << c.name;
    EXPECT_EQ(f.s->vm.running, 0) << c.name;
  }
}

// Faults name the pc just past the operand word that caused them; operands
// that run past the end of the code are reported where the code ends.
TEST(VmLoop, OperandFaultsNameTheirPlace) {
  struct Case {
    const char* source;
    const char* line;
    int count;
  } cases[] = {
      // mov r1 at 12..23; mov at 24, first operand word at 28.
      {"mov r1, #5000\nmov u[r1], #1", "[32]operand out of range 0x10000001", 1},
      // second operand word at 32.
      {"mov r1, #5000\nmov r2, t[r1]", "[36]operand out of range 0x50000001", 1},
      {"mov r1, #5000\npush u[r1]", "[32]operand out of range 0x10000001", 1},
      // add at 12 with its first operand word at 16 and none after it.
      {".word 0x00010002\n.word 0x4000000A", "[20]operand past the end of the code", 1},
      // jz at 12 with no words after it: the missing label word fails it.
      {".word 0x0001000A", "[16]operand past the end of the code", 1},
  };
  for (const Case& c : cases) {
    VmFixture f;
    ASSERT_TRUE(f.Load(std::string(".lenient\n") + c.source)) << c.source;
    f.Frame();
    EXPECT_EQ(f.CountLogged(c.line), c.count) << c.source;
    EXPECT_EQ(f.R(10), 0) << c.source;
  }
}

TEST(VmLoop, ValueStackEdgesLogAtTheSameInstructions) {
  VmFixture f;
  // 65 pushes of 0..64: the 64th fills the stack (logged), the 65th is over.
  ASSERT_TRUE(f.Load("mov r1, #0\nloop: push r1\nadd r1, #1\nmov r2, r1\nlt r2, #65\njz @done, r2\n"
                     "jmp @loop\ndone: pop r3\nend"));
  f.Frame();
  EXPECT_EQ(f.CountLogged("stack over"), 2);
  EXPECT_EQ(f.R(3), 63);
  EXPECT_EQ(f.s->stack.count, 63);
  VmFixture g;
  ASSERT_TRUE(g.Load("push #4\npop r3\npop r4\nmov r5, #1\nend"));
  g.Frame();
  EXPECT_EQ(g.CountLogged("not stack"), 1);
  EXPECT_EQ(g.R(3), 4);
  EXPECT_EQ(g.R(5), 1);
}

// A slice of arithmetic only still reads the skip word: an armed latch takes
// the frame's click, a disarmed one drops what it held, and a begin_skip
// stretch notes the click.
TEST(VmLoop, SkipWordSideEffectsInAPlainStretch) {
  struct Case {
    const char* name;
    int32_t armed, latched, beginSkip;
    uint32_t keyPush;
    uint32_t expectLatched, expectBeginKeys;
  } cases[] = {
      {"armed latch takes the click", 1, 0, 0, 0x2, 0x8, 0},
      {"disarmed latch drops its bit", 0, 0x8, 0, 0, 0, 0},
      {"begin_skip notes the click", 0, 0, 1, 0x2, 0, 0x8},
  };
  for (const Case& c : cases) {
    VmFixture f;
    ASSERT_TRUE(f.Load("add r10, #1\nadd r10, #1")) << c.name;
    f.s->latch.armed = c.armed;
    f.s->latch.latched = uint32_t(c.latched);
    f.s->skip.beginSkip = c.beginSkip;
    f.input.keyPush = c.keyPush;
    f.Frame();
    EXPECT_EQ(f.R(10), 2) << c.name;
    EXPECT_EQ(f.s->latch.latched, c.expectLatched) << c.name;
    EXPECT_EQ(f.s->skip.beginSkipKeys, c.expectBeginKeys) << c.name;
  }
}

// ---- the fast path against the full route ------------------------------------

// A small deterministic generator: the same programs on every platform.
struct Rng {
  uint64_t x;
  uint32_t Next() {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(x >> 33);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  template <typename T, size_t N>
  T Pick(const T (&v)[N]) {
    return v[Below(N)];
  }
};

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

// A program and the state it starts from; both runs get the same.
struct DiffProgram {
  std::string source;
  int32_t regs[8];
  int32_t stackCount, localPointer, frameBase;
  int64_t startPc;   // -1: the entry pc
  int64_t topPoint;  // -1: no script point
  int32_t sceneSkip, historySkip, latchArmed, latchReporting, beginSkip;
  uint32_t historyTarget, keyPush;
  uint64_t sliceLimit;
  int slices;
  int32_t runContext;
  int debug;  // traces on

  std::string Describe() const {
    std::ostringstream o;
    o << source << "\n-- regs";
    for (int32_t r : regs) o << " " << r;
    o << "; stack " << stackCount << ", lsp " << localPointer << ", fb " << frameBase << ", start pc " << startPc
      << ", top point " << topPoint << ", scene " << sceneSkip << ", history " << historySkip << " at "
      << historyTarget << ", latch " << latchArmed << "/" << latchReporting << ", begin_skip " << beginSkip
      << ", keyPush " << keyPush << ", slice limit " << sliceLimit << ", slices " << slices << ", run context "
      << runContext << ", traces " << debug;
    return o.str();
  }
};

// Register operands lean on r0-r7, which hold indexes of every size.
std::string DiffReg(Rng& r) {
  if (r.OneIn(20)) return "r" + std::to_string(r.Pick({253u, 254u, 255u, 300u}));
  return "r" + std::to_string(r.Below(8));
}

// An operand word of any kind, often with small fields.
uint32_t RawOperandWord(Rng& r) {
  uint32_t kind = r.Below(16);
  uint32_t i = r.OneIn(3) ? r.Below(4096) : r.Below(4);
  uint32_t d = r.OneIn(4) ? r.Below(65536) : r.Below(10);
  uint32_t w = r.OneIn(8) ? r.Next() : AdvOperandWord(kind, i, d);
  return w == 0x10017u ? 0x10016u : w;  // no command calls with random codes
}

std::string DiffOperand(Rng& r) {
  const std::string reg = DiffReg(r);
  switch (r.Below(15)) {
    case 0: case 1: case 2: case 3: return reg;
    case 4: case 5: return "#" + std::to_string(int32_t(r.Below(80)) - 8);
    case 6: return "#" + std::to_string(r.Pick({-1, -7, 5000, 0x0FFFFFFF, -0x60000000}));
    case 7: return "u[" + reg + "]";
    case 8: return "s[" + reg + "]";
    case 9: return r.OneIn(2) ? "t[" + reg + "]" : "t[" + reg + "+" + std::to_string(r.Below(4)) + "]";
    case 10: return "m[" + reg + "+" + std::to_string(r.Below(8)) + "]";
    case 11: return "mm[" + reg + "+" + std::to_string(r.Below(8)) + "]";
    case 12: return "st[" + std::to_string(r.Below(70)) + "]";
    case 13: return r.OneIn(2) ? "l[" + std::to_string(r.Below(6)) + "]" : "fb";
    default: return "op:" + Hex(RawOperandWord(r));
  }
}

// A jump target: a defined label, label 0, a label whose offset is bad, a
// number past the label table, or a number inside it that no label has.
std::string DiffLabel(Rng& r, int labels) {
  switch (r.Below(8)) {
    case 0: return "#0";
    case 1: return "#" + std::to_string(r.Pick({20, 21, 22, 99}));
    case 2: return "#" + std::to_string(labels + 1 + int(r.Below(3)));
    default: return "@L" + std::to_string(r.Below(uint32_t(labels)));
  }
}

// An instruction word of group 1 (any index near the table, call_command
// left out: its command code would be random), or now and then any word.
uint32_t RawInstructionWord(Rng& r) {
  if (r.OneIn(10)) return r.OneIn(2) ? r.Next() | 0x80000000u : 0x20000u | r.Below(8);
  uint32_t index = r.Below(0x24);
  return 0x10000u | (index == 0x17 ? 0x16 : index);
}

DiffProgram MakeDiffProgram(Rng& r) {
  size_t coreCount;
  const AdvCoreInfo* core = AdvCoreTableForTests(&coreCount);
  std::vector<const AdvCoreInfo*> ds;
  for (size_t k = 0; k < coreCount; k++)
    if (core[k].form == ADV_FORM_DS) ds.push_back(&core[k]);

  DiffProgram p{};
  std::ostringstream o;
  o << ".lenient\n.mem";
  for (int k = 0; k < 6; k++)
    o << (k ? ", " : " ") << (r.OneIn(3) ? Hex(r.Below(8) << 16) : std::to_string(r.Below(9)));
  o << "\n";
  const int count = 5 + int(r.Below(36));
  const int labels = 1 + int(r.Below(4));
  std::vector<int> labelAt(labels);
  for (int& at : labelAt) at = int(r.Below(uint32_t(count + 1)));
  bool raw = r.OneIn(5);  // a program of raw words only
  for (int k = 0; k <= count; k++) {
    for (int l = 0; l < labels; l++)
      if (labelAt[l] == k) o << "L" << l << ":\n";
    if (k == count) break;
    uint32_t what = raw ? 99 : r.Below(100);
    if (what < 50) {
      o << ds[r.Below(uint32_t(ds.size()))]->name << " " << DiffOperand(r) << ", " << DiffOperand(r);
    } else if (what < 58) {
      o << "jmp " << (r.OneIn(4) ? DiffReg(r) : DiffLabel(r, labels));
    } else if (what < 68) {
      std::string label = DiffLabel(r, labels);
      o << "jz " << label.substr(label[0] == '#') << ", " << DiffOperand(r);
    } else if (what < 72) {
      o << "nop";
    } else if (what < 79) {
      o << "push " << DiffOperand(r);
    } else if (what < 86) {
      o << "pop " << DiffOperand(r);
    } else if (what < 92) {
      switch (r.Below(7)) {
        case 0: o << "gosub " << DiffLabel(r, labels); break;
        case 1: o << "ret"; break;
        case 2: o << "end"; break;
        case 3: o << (r.OneIn(2) ? "enter " : "leave ") << DiffOperand(r); break;
        case 4: o << (r.OneIn(2) ? "lnot " : "neg ") << r.Pick({0u, 1u, 7u, 254u, 255u, 0x10001u}); break;
        case 5: o << "reset"; break;
        default:  // codes without a handler: dispatch errors
          o << "call_command " << Hex(r.Pick({0x180000u, 0x000001u, 0x010001u, 0x12000Au, 0x070020u})) << ", 1";
          break;
      }
    } else if (what < 96) {
      o << r.Pick({"wait_frame", "get_script_thread_id -> r3", "wait_click 30"});
    } else {
      o << ".word " << Hex(RawInstructionWord(r));
      for (uint32_t n = r.Below(3); n > 0; n--) o << "\n.word " << Hex(RawOperandWord(r));
    }
    o << "\n";
  }
  // The last instruction may lack operand words.
  if (r.OneIn(6)) {
    o << ".word " << Hex(0x10000u | r.Pick({0x01u, 0x02u, 0x09u, 0x0Au, 0x1Eu, 0x1Fu, 0x10u})) << "\n";
    if (r.OneIn(2)) o << ".word 0x40000001\n";
  }
  // Labels 20-22, by the code's size: unaligned, past the code, inside it
  // or at its end.
  AdvAsmImage img;
  std::string error;
  const uint32_t size = AdvAssemble(o.str(), {}, &img, &error) ? uint32_t(img.script.size()) - ADV_SCRIPT_HEADER : 0;
  o << ".labelat 20 " << r.Pick({2u, 6u, size + 2}) << "\n";
  o << ".labelat 21 " << r.Pick({size + 4, 0x1000u, 0xFFFFFFF4u}) << "\n";
  o << ".labelat 22 " << (r.OneIn(3) ? size : 4 * r.Below(uint32_t(count))) << "\n";
  p.source = o.str();

  const int32_t indexes[] = {0, 1, 2, 3, 5, 63, 64, 511, 1023, 1024, 4095, 5000, -1, 20, 21, 22};
  for (int32_t& v : p.regs) v = r.OneIn(3) ? int32_t(r.Below(8)) : r.Pick(indexes);
  p.stackCount = r.OneIn(3) ? r.Pick({-1, 62, 63, 64, 65}) : int32_t(r.Below(4));
  p.localPointer = int32_t(r.Below(6));
  p.frameBase = r.OneIn(4) ? r.Pick({-3, 4000}) : int32_t(r.Below(3));
  p.startPc = r.OneIn(8) ? int64_t(r.Pick({13u, 4u * r.Below(uint32_t(count)) + 12u, 100000u})) : -1;
  p.topPoint = r.OneIn(8) ? int64_t(12 + 4 * r.Below(uint32_t(count))) : -1;
  p.sceneSkip = r.OneIn(8);
  p.historySkip = r.OneIn(10);
  p.historyTarget = 12 + 4 * r.Below(uint32_t(count));
  p.latchArmed = r.OneIn(5);
  p.latchReporting = r.OneIn(2);
  p.beginSkip = r.OneIn(6);
  p.keyPush = r.OneIn(3) ? 0x2u : 0u;
  p.sliceLimit = r.OneIn(4) ? 1 + r.Below(4) : 1 + r.Below(200);
  p.slices = 1 + int(r.Below(4));
  p.runContext = r.OneIn(6) ? ADV_RUN_THREAD : ADV_RUN_MAIN;
  p.debug = !r.OneIn(4);
  return p;
}

// What a run leaves: the record without its pointers, and a readable dump
// of what the loop may touch (non-zero cells only) with the captured lines.
struct DiffOutcome {
  std::unique_ptr<AdvScript> record;
  std::string dump;
};

void DumpCells(std::ostringstream& o, const char* name, const int32_t* v, size_t n) {
  for (size_t k = 0; k < n; k++)
    if (v[k]) o << name << "[" << k << "]=" << v[k] << "\n";
}

DiffOutcome RunDiffProgram(const DiffProgram& p, bool fast) {
  VmFixture f;
  DiffOutcome out;
  if (!f.Load(p.source)) return out;
  AdvVmSetFastPathForTests(fast);
  AdvVmSetRunContext(p.runContext);
  f.debug = p.debug;
  AdvScript& s = *f.s;
  for (int k = 0; k < 8; k++) s.regs.r[k] = p.regs[k];
  s.stack.count = p.stackCount;
  for (int k = 0; k < int(ADV_STACK_SLOTS); k++) s.stack.slots[k] = 100 + k;
  s.local.pointer = p.localPointer;
  s.local.frameBase = p.frameBase;
  for (int k = 0; k < 8; k++) s.local.slots[k] = 200 + k;
  if (p.startPc >= 0) s.vm.pc = uint32_t(p.startPc);
  if (p.topPoint >= 0) {
    s.vm.points[0] = uint32_t(p.topPoint);
    s.vm.pointCount = 1;
  }
  s.skip.sceneSkip = p.sceneSkip;
  s.skip.historySkip = p.historySkip;
  s.skip.historyTarget = p.historyTarget;
  s.latch.armed = p.latchArmed;
  s.latch.reporting = p.latchReporting;
  s.skip.beginSkip = p.beginSkip;
  s.sliceLimit = p.sliceLimit;
  f.input.keyPush = p.keyPush;
  for (int k = 0; k < p.slices; k++) {
    AdvVmLatchInput(&s);
    AdvVmRun(&s);
  }

  // Both records start zeroed, padding included; a byte copy keeps it so.
  out.record.reset(new AdvScript());
  std::memcpy(static_cast<void*>(out.record.get()), &s, sizeof s);
  AdvScript& c = *out.record;
  c.ctx = nullptr;
  c.host = nullptr;
  c.vm.code = nullptr;
  std::memset(static_cast<void*>(&c.tables), 0, sizeof c.tables);
  std::memset(static_cast<void*>(&c.bits), 0, sizeof c.bits);
  // The immediate cell holds nothing from one instruction to the next (the
  // decoded fast path never writes it).
  c.scratch = 0;

  std::ostringstream o;
  o << "pc " << s.vm.pc << " lastPc " << s.lastPc << " code " << Hex(s.vm.currentCode) << " count "
    << s.instructionCount << " yield " << s.vm.yield << " running " << s.vm.running << " points "
    << s.vm.pointCount << " badPc " << s.badPcLogged << "\ndummy " << s.dummy
    << " stack " << s.stack.count << " lsp " << s.local.pointer << " fb " << s.local.frameBase << " returns "
    << s.returns.count << " latched " << s.latch.latched << " beginKeys " << s.skip.beginSkipKeys << " history "
    << s.skip.historySkip << "\nended " << f.ended << " resets " << f.resets << " queue " << f.queueRuns << "\n";
  DumpCells(o, "r", s.regs.r, ADV_REGISTER_COUNT);
  DumpCells(o, "st", s.stack.slots, ADV_STACK_SLOTS);
  DumpCells(o, "u", s.user, ADV_USER_MEMORY_CELLS);
  DumpCells(o, "t", s.temp, ADV_TEMP_MEMORY_CELLS);
  DumpCells(o, "s", s.system, ADV_SYSTEM_MEMORY_CELLS);
  DumpCells(o, "l", s.local.slots, ADV_LOCAL_SLOTS);
  std::vector<int32_t> mem((f.img.mem.size() - ADV_TABLE_HEADER) / 4);
  std::memcpy(mem.data(), f.img.mem.data() + ADV_TABLE_HEADER, 4 * mem.size());
  DumpCells(o, "m", mem.data(), mem.size());
  for (int32_t k = 0; k < s.returns.count && k < int32_t(ADV_RETURN_ENTRIES); k++)
    o << "return " << s.returns.entries[k].pc << " " << s.returns.entries[k].kind << "\n";
  for (const auto& l : f.lines) o << "log " << l.first << " " << l.second << "\n";
  for (const auto& l : f.errors) o << "error " << l << "\n";
  out.dump = o.str();
  return out;
}

// Random programs of plain instructions with faults mixed in (bad operands,
// bad labels, operands past the end, stack edges, bad pcs, raw words), a few
// commands, skips and script points, each cut by a random slice limit: the
// fast path must leave exactly what the full route leaves.
TEST(VmLoop, FastPathAgreesWithTheFullRoute) {
  Rng r{20261217};
  int failures = 0;
  for (int n = 0; n < 3000 && failures < 3; n++) {
    const DiffProgram p = MakeDiffProgram(r);
    DiffOutcome fast = RunDiffProgram(p, true);
    DiffOutcome full = RunDiffProgram(p, false);
    ASSERT_TRUE(fast.record && full.record) << p.Describe();
    if (fast.dump != full.dump) {
      EXPECT_EQ(fast.dump, full.dump) << "program " << n << ":\n" << p.Describe();
      failures++;
    } else if (std::memcmp(fast.record.get(), full.record.get(), sizeof(AdvScript)) != 0) {
      ADD_FAILURE() << "program " << n << ": the records differ outside the dump\n" << p.Describe();
      failures++;
    }
  }
}

}  // namespace

// The fast path keeps what it decoded of an image; an image installed again
// in the same buffer (new code, new labels) must run as written, not as the
// decoded form of the one before.
TEST(VmLoop, AnImageInstalledAgainRunsItsOwnCode) {
  VmFixture f;
  ASSERT_TRUE(f.Load("mov r1, #1\nadd r1, #2\njz @a, r2\nadd r1, #100\na: nop\nb: nop"));
  AdvVmRun(f.s.get());
  EXPECT_EQ(f.R(1), 3);
  const uint8_t* code = f.img.script.data();
  const uint8_t* points = f.img.point.data();
  // Same sizes: the vectors keep their buffers.
  AdvAsmImage next;
  std::string err;
  ASSERT_TRUE(AdvAssemble("mov r1, #1\nsub r1, #2\njz @b, r2\nadd r1, #100\nb: nop\na: nop", {}, &next, &err)) << err;
  ASSERT_EQ(next.script.size(), f.img.script.size());
  ASSERT_EQ(next.point.size(), f.img.point.size());
  std::copy(next.script.begin(), next.script.end(), f.img.script.begin());
  std::copy(next.point.begin(), next.point.end(), f.img.point.begin());
  ASSERT_EQ(f.img.script.data(), code);
  ASSERT_EQ(f.img.point.data(), points);
  ASSERT_TRUE(f.LoadImage());
  AdvVmRun(f.s.get());
  EXPECT_EQ(f.R(1), -1);
  EXPECT_EQ(f.s->vm.pc, f.s->vm.size);
}
