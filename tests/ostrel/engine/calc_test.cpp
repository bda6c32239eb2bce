// Group 0x14: fixed-point functions, random, noise, easing_calc, calc_f64,
// and the conversions with defined results.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "ostrel/engine/calc.h"
#include "tests/ostrel/engine/vm_fixture.h"

namespace {

// Checks the script's calculation commands through a running VmFixture and the helpers behind them
// by direct calls. Fixed-point values carry four decimals, so 10000 stands for 1.0, and results
// are cut toward zero: sin 1.0 is 0.84147 and gives 8414. Results that don't fit, infinities and
// NaN come out as INT_MIN. The double calculator works in place on pairs of temp cells that the
// tests fill and read directly.
TEST(Calc, FixedPointWorkedValues) {
  struct Case {
    const char* call;
    int32_t expect;
  } cases[] = {
      {"sin 10000", 8414},
      {"sin -10000", -8414},
      {"sin 15708", 9999},
      {"cos 0", 10000},
      {"atan 10000", 7853},
      {"sqrt 40000", 20000},
      {"pow 20000, 30000", 80000},
      {"mul 15000, 20000", 30000},
      {"div 10000, 30000", 3333},
      {"div 10000, 0", INT_MIN},  // infinity
      {"log 0", INT_MIN},
      {"sqrt -1", INT_MIN},      // NaN
      {"log10 100000", 10000},
      {"easing_calc 0, 200, 250, 1000", 50},
      {"easing_calc 22, 1000, 500, 1000", 250},
      {"random 5, 5", 5},
      {"abs -7", 7},
      {"abs 0x80000000", INT_MIN},
  };
  for (const Case& c : cases) {
    VmFixture f;
    ASSERT_TRUE(f.Load(std::string(c.call) + " -> r10\nend")) << c.call;
    f.Frame();
    EXPECT_EQ(f.R(10), c.expect) << c.call;
    // A command that left an argument behind would show up here as a non-empty stack.
    EXPECT_EQ(f.s->stack.count, 0) << c.call;
  }
}

TEST(Calc, RandomRangeHasDefinedResults) {
  EXPECT_EQ(AdvRandomRange(1, 6, 0), 1);
  // The result is lo plus the raw number modulo hi - lo + 1. 32767 % 6 is 1, so this gives 2. When
  // that count is 0, as with 5 and 4, or wraps to 0 in 32 bits, as with the full range, lo is
  // returned instead of dividing by zero.
  EXPECT_EQ(AdvRandomRange(1, 6, 32767), 1 + 32767 % 6);
  EXPECT_EQ(AdvRandomRange(5, 4, 1234), 5);             // hi = lo - 1
  EXPECT_EQ(AdvRandomRange(INT_MIN, INT_MAX, 99), INT_MIN);  // full range
  EXPECT_EQ(AdvRandomRange(0, 100000, 30000), 30000);
  for (int r = 0; r < 32768; r += 97) {
    int32_t v = AdvRandomRange(1, 6, r);
    EXPECT_GE(v, 1);
    EXPECT_LE(v, 6);
  }
}

TEST(Calc, Conversions) {
  EXPECT_EQ(AdvDoubleToInt32(2.9), 2);
  EXPECT_EQ(AdvDoubleToInt32(-2.9), -2);
  // The fraction is cut before the range matters, so 2147483647.5 still fits while 2147483648.0
  // does not.
  EXPECT_EQ(AdvDoubleToInt32(2147483647.5), INT_MAX);
  EXPECT_EQ(AdvDoubleToInt32(2147483648.0), INT_MIN);
  EXPECT_EQ(AdvDoubleToInt32(-2147483648.9), INT_MIN);
  EXPECT_EQ(AdvDoubleToInt32(NAN), INT_MIN);
  EXPECT_EQ(AdvDoubleToInt64(1e19), INT64_MIN);
  EXPECT_EQ(AdvDoubleToInt64(-3.5), -3);
}

TEST(Calc, SmoothNoiseAtIntegersIsTheLatticeValue) {
  for (int32_t n : {-3, 0, 1, 7, 100}) {
    float v = AdvNoiseValue(n);
    EXPECT_GE(v, -1.0f);
    EXPECT_LE(v, 1.0f);
    // The product is formed in float and only then widened; multiplying in double could truncate
    // to a neighbouring integer.
    EXPECT_EQ(AdvSmoothNoise(n * 10000), AdvDoubleToInt32(double(v * 10000.0f))) << n;
  }
  // Between lattice points the value lies between its neighbours.
  int32_t a = AdvSmoothNoise(10000), b = AdvSmoothNoise(20000), m = AdvSmoothNoise(15000);
  EXPECT_GE(m, std::min(a, b));
  EXPECT_LE(m, std::max(a, b));
}

// A double fills two 32-bit temp cells, x and x + 1.
double D(const AdvScript* s, int x) { return AdvTempGetDouble(s->temp, x); }
void SetD(AdvScript* s, int x, double d) { AdvTempSetDouble(s->temp, x, d); }

TEST(Calc, DoubleCalculator) {
  struct Case {
    int op;
    double x, y;
    double expectX, expectY;
  } cases[] = {
      {4, -2.5, 0, -3.0, 0},     {5, -2.5, 0, -3.0, 0},    {5, 2.5, 0, 3.0, 0},
      {9, 1.0, 0, std::atan(1.0), 0},                      {12, 2.0, 10.0, 1024.0, 10.0},
      {13, 2.0, 0, std::sqrt(2.0), 0},                     {14, 1.5, 4.0, 6.0, 4.0},
      {15, 1.0, 4.0, 0.25, 4.0}, {15, 1.0, 0.0, -1.0, 0.0}, {16, -2.5, 1.0, -0.5, -2.0},
      {16, 3.0, 0.0, -1.0, 0.0}, {17, 1.0, 2.0, 3.0, 2.0},  {18, 1.0, 2.0, -1.0, 2.0},
      {20, 9.0, 0, 0.0, 0},      {28, 0, 0, 3.141592653589793, 0}, {99, 5.0, 0, 5.0, 0},
  };
  for (const Case& c : cases) {
    VmFixture f;
    SetD(f.s.get(), 10, c.x);
    SetD(f.s.get(), 20, c.y);
    ASSERT_TRUE(f.Load("calc_f64 " + std::to_string(c.op) + ", 10, 20\nend"));
    f.Frame();
    EXPECT_DOUBLE_EQ(D(f.s.get(), 10), c.expectX) << c.op;
    EXPECT_DOUBLE_EQ(D(f.s.get(), 20), c.expectY) << c.op;
  }
  VmFixture f;
  f.s->temp[10] = 7;
  // Operation 1 turns the integer in a cell into a double, 2 turns a double into a 64-bit integer
  // and 3 into a 32-bit one. The last call is refused because a double at 4095 would also need
  // cell 4096.
  ASSERT_TRUE(f.Load("calc_f64 1, 10, 0\ncalc_f64 2, 12, 0\ncalc_f64 3, 14, 0\ncalc_f64 1, 4095, 0\nend"));
  SetD(f.s.get(), 12, -3.0e10);
  SetD(f.s.get(), 14, 1e300);
  f.Frame();
  EXPECT_EQ(D(f.s.get(), 10), 7.0);
  // The low half is in cell 12 and the high half in 13; the unsigned casts keep a negative low
  // half from spreading its sign into the upper bits.
  int64_t v = int64_t(uint64_t(uint32_t(f.s->temp[12])) | uint64_t(uint32_t(f.s->temp[13])) << 32);
  EXPECT_EQ(v, -30000000000ll);
  EXPECT_EQ(f.s->temp[14], INT_MIN);
  EXPECT_EQ(f.s->temp[15], 0);
  EXPECT_TRUE(f.Logged("calc_f64() variable out of range"));
  EXPECT_TRUE(f.lines.size() > 0);
}

}  // namespace
