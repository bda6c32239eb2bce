// Command group 0x14: fixed-point functions (scale 10,000, double precision,
// truncated toward zero), random numbers, value noise, easing and the
// double calculator over pairs of temporary cells.
#include "ostrel/engine/handlers.h"
#include "ostrel/engine/calc.h"

#include <cmath>
#include <cstring>

#include "ostrel/engine/ease.h"
#include "ostrel/engine/vm.h"

int32_t AdvDoubleToInt32(double v) {
  // The negated test also catches NaN, for which each comparison is false. The lower bound is
  // exclusive and one below INT32_MIN because -2147483648.5 still truncates to a valid int32;
  // casting a value outside the range would be undefined behaviour.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return int32_t(v);
}

int64_t AdvDoubleToInt64(double v) {
  // The lower bound is inclusive here: doubles near -2^63 are more than 1 apart, so none lies
  // between -2^63 - 1 and -2^63. The upper bound is 2^63 itself because INT64_MAX has no exact
  // double.
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return INT64_MIN;
  return int64_t(v);
}

float AdvNoiseValue(int32_t n) {
  // The hash relies on wrap-around modulo 2^32, so the arithmetic stays unsigned; signed overflow
  // would be undefined. The mask keeps 31 bits, which the division by 2^30 maps to 0..2. For n =
  // 0, h is 1376312589 and the result about -0.2818.
  uint32_t m = uint32_t(n) ^ (uint32_t(n) << 13);
  uint32_t h = (m * (m * m * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
  return 1.0f - float(h) / 1073741824.0f;
}

int32_t AdvSmoothNoise(int32_t a) {
  float b = float(a) / 10000.0f;
  // Floor rather than truncation keeps f within 0..1 for negative input too: a = -5000 gives b =
  // -0.5, cell -1 and f = 0.5.
  float fc = std::floor(b);
  int32_t c = AdvDoubleToInt32(double(fc));
  float f = b - fc;
  // The smoothstep weight 3f^2 - 2f^3 has zero slope at f = 0 and f = 1, so neighbouring cells
  // join without a kink. At a = 25000, f and s are both 0.5 and the result is midway between the
  // values of cells 2 and 3.
  float s = (3.0f - 2.0f * f) * (f * f);
  float v0 = AdvNoiseValue(c), v1 = AdvNoiseValue(int32_t(uint32_t(c) + 1u));
  float noise = v0 + (v1 - v0) * s;
  return AdvDoubleToInt32(double(noise * 10000.0f));
}

int32_t AdvRandomRange(int32_t lo, int32_t hi, int32_t r) {
  // The width hi - lo + 1 as the 32-bit value the script sees; 0 (hi = lo - 1,
  // or the whole int32 range) would divide by zero: answer lo.
  int32_t width = int32_t(uint32_t(hi) - uint32_t(lo) + 1u);
  if (width == 0) return lo;
  // Width -1 (hi = lo - 2) is kept away from the division because INT32_MIN % -1 overflows; the
  // remainder would be 0 anyway. With lo 1, hi 6 and r 20, width is 6, the remainder 2 and the
  // answer 3.
  int32_t rem = (width == -1) ? 0 : r % width;
  return int32_t(uint32_t(lo) + uint32_t(rem));
}

double AdvTempGetDouble(const int32_t* temp, int32_t x) {
  // Each cell goes through uint32_t before widening; otherwise a negative low cell would
  // sign-extend and overwrite the high word. The double 1.0 is held as low 0 and high 0x3FF00000.
  uint64_t bits = uint64_t(uint32_t(temp[x])) | uint64_t(uint32_t(temp[x + 1])) << 32;
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

void AdvTempSetDouble(int32_t* temp, int32_t x, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  temp[x] = int32_t(uint32_t(bits));
  temp[x + 1] = int32_t(uint32_t(bits >> 32));
}

namespace {

inline double Fx(int32_t v) { return double(v) / 10000.0; }
// Infinities and NaN from the math functions end up as INT32_MIN through the conversion, so log of
// 0 and sqrt of -10000 both give that value.
inline int32_t ToFx(double v) { return AdvDoubleToInt32(v * 10000.0); }

// One-argument fixed-point functions share their shape.
int Unary(AdvContext* ctx, const AdvArgs& args, double (*fn)(double), const char* name) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t a = args[0];
  // Only this step leaves the integer domain: sqrt of 40000 becomes 4.0, then 2.0, then 20000. The
  // result and the trace both carry the scaled integers.
  int32_t r = ToFx(fn(Fx(a)));
  AdvSetResult(s, r);
  ADV_TRACE(s, "[%d] %s %d", r, name, a);
  return 1;
}

double Sin(double v) { return std::sin(v); }
double Cos(double v) { return std::cos(v); }
double Tan(double v) { return std::tan(v); }
double Atan(double v) { return std::atan(v); }
double Log(double v) { return std::log(v); }
double Log10(double v) { return std::log10(v); }
double Sqrt(double v) { return std::sqrt(v); }

double GetD(const AdvScript* s, int32_t x) { return AdvTempGetDouble(s->temp, x); }
void SetD(AdvScript* s, int32_t x, double d) { AdvTempSetDouble(s->temp, x, d); }

// A double also occupies cell x + 1, so the last valid start is two below the cell count.
inline bool PairIndex(int32_t x) { return x >= 0 && x <= int32_t(ADV_TEMP_MEMORY_CELLS) - 2; }

}  // namespace

int AdvCmd_random(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t lo = args[0];
  int32_t hi = args[1];
  // Without a host or its random callback r is 0, which makes AdvRandomRange answer lo.
  int32_t r = s->host && s->host->randomEx ? s->host->randomEx(s->host->user) : 0;
  int32_t v = AdvRandomRange(lo, hi, r);
  AdvSetResult(s, v);
  ADV_TRACE(s, "[%d] random %d, %d", v, lo, hi);
  return 1;
}

int AdvCmd_abs(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t v = args[0];
  // Negating as unsigned avoids signed overflow for INT32_MIN, which comes back unchanged.
  int32_t r = v < 0 ? int32_t(0u - uint32_t(v)) : v;
  AdvSetResult(s, r);
  ADV_TRACE(s, "[%d] abs %d", r, v);
  return 1;
}

int AdvCmd_sin(AdvContext* ctx, const AdvArgs& args) { return Unary(ctx, args, Sin, "sin"); }
int AdvCmd_cos(AdvContext* ctx, const AdvArgs& args) { return Unary(ctx, args, Cos, "cos"); }
int AdvCmd_tan(AdvContext* ctx, const AdvArgs& args) { return Unary(ctx, args, Tan, "tan"); }
int AdvCmd_atan(AdvContext* ctx, const AdvArgs& args) { return Unary(ctx, args, Atan, "atan"); }
int AdvCmd_log(AdvContext* ctx, const AdvArgs& args) { return Unary(ctx, args, Log, "log"); }
int AdvCmd_log10(AdvContext* ctx, const AdvArgs& args) { return Unary(ctx, args, Log10, "log10"); }
int AdvCmd_sqrt(AdvContext* ctx, const AdvArgs& args) { return Unary(ctx, args, Sqrt, "sqrt"); }

namespace {

// Two-argument fixed-point functions: r = f(first, second).
int Binary(AdvContext* ctx, const AdvArgs& args, double (*fn)(double, double), const char* trace) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t a = args[0];
  int32_t b = args[1];
  // Both operands are unscaled before the call, so mul needs no correction afterwards: 15000 and
  // 20000 become 1.5 * 2.0 = 3.0, stored as 30000. A zero divisor yields an infinity or NaN, hence
  // INT32_MIN, with no error logged.
  int32_t r = ToFx(fn(Fx(a), Fx(b)));
  AdvSetResult(s, r);
  if (AdvTraceOn(s)) AdvTrace(s, 10, trace, r, a, b);
  return 1;
}

double Pow(double a, double b) { return std::pow(a, b); }
double Mul(double a, double b) { return b * a; }
double Div(double a, double b) { return a / b; }

}  // namespace

int AdvCmd_pow(AdvContext* ctx, const AdvArgs& args) { return Binary(ctx, args, Pow, "[%d] pow %d ^ %d"); }
int AdvCmd_mul(AdvContext* ctx, const AdvArgs& args) { return Binary(ctx, args, Mul, "[%d] mul %d * %d"); }
int AdvCmd_div(AdvContext* ctx, const AdvArgs& args) { return Binary(ctx, args, Div, "[%d] div %d / %d"); }

int AdvCmd_easing_calc(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t type = args[0];
  int32_t num = args[1];
  int32_t now = args[2];
  int32_t max = args[3];
  // The result is num times the easing factor, without the 10,000 scale. num is rounded to float
  // first, so magnitudes above 16,777,216 can lose low digits.
  float v = float(num) * AdvEase(type, uint32_t(now), uint32_t(max));
  int32_t r = AdvDoubleToInt32(double(v));
  AdvSetResult(s, r);
  ADV_TRACE(s, "[%d] easing_calc %d, num=%d, now=%d, max=%d", r, type, num, now, max);
  return 1;
}

int AdvCmd_smooth_noise(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t a = args[0];
  int32_t r = AdvSmoothNoise(a);
  AdvSetResult(s, r);
  ADV_TRACE(s, "[%d] smooth_noise %d", r, a);
  return 1;
}

int AdvCmd_calc_f64(AdvContext* ctx, const AdvArgs& args) {
  AdvScript* s = AdvScriptOf(ctx);
  int32_t op = args[0];
  int32_t x = args[1];
  int32_t y = args[2];
  // Only these operations read a second pair, so y is range-checked for them alone and may hold
  // anything for the others.
  bool usesY = op == 12 || (op >= 14 && op <= 18);
  // A bad index leaves the cells untouched, and the check must come before GetD, which indexes
  // temp without one.
  if (!PairIndex(x) || (usesY && !PairIndex(y))) {
    AdvLogError(s, "*** ERROR: calc_f64() variable out of range %d, %d", x, y);
    return 1;
  }
  double dx = GetD(s, x);
  switch (op) {
    // The source is the plain int32 in cell x; the resulting double also overwrites cell x + 1.
    case 1: SetD(s, x, double(s->temp[x])); break;
    // Stores a 64-bit integer with the low word first; -1.0 sets both cells to -1.
    case 2: {
      int64_t v = AdvDoubleToInt64(dx);
      s->temp[x] = int32_t(uint32_t(uint64_t(v)));
      s->temp[x + 1] = int32_t(uint32_t(uint64_t(v) >> 32));
      break;
    }
    // The second cell is cleared, not sign-extended, so -1.5 leaves -1 and 0. Only cell x is
    // meaningful as an int32 afterwards.
    case 3:
      s->temp[x] = AdvDoubleToInt32(dx);
      s->temp[x + 1] = 0;
      break;
    case 4: SetD(s, x, std::floor(dx)); break;
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    case 5: SetD(s, x, std::round(dx)); break;
    case 6: SetD(s, x, std::sin(dx)); break;
    case 7: SetD(s, x, std::cos(dx)); break;
    case 8: SetD(s, x, std::tan(dx)); break;
    case 9: SetD(s, x, std::atan(dx)); break;
    case 10: SetD(s, x, std::log(dx)); break;
    case 11: SetD(s, x, std::log10(dx)); break;
    case 12: SetD(s, x, std::pow(dx, GetD(s, y))); break;
    case 13: SetD(s, x, std::sqrt(dx)); break;
    case 14: SetD(s, x, GetD(s, y) * dx); break;
    case 15: {
      double dy = GetD(s, y);
      // Negative zero compares equal too. The pair then holds -1.0 rather than an infinity, unlike
      // the fixed-point div.
      if (dy == 0.0) {
        SetD(s, x, -1.0);
        AdvLogError(s, "*** ERROR: calc_f64() div by Zero");
      } else {
        SetD(s, x, dx / dy);
      }
      break;
    }
    case 16: {
      double dy = GetD(s, y);
      if (dy == 0.0) {
        SetD(s, x, -1.0);
        AdvLogError(s, "*** ERROR: calc_f64() mod by Zero");
      } else {
        double ip;
        double frac = std::modf(dx, &ip);
        SetD(s, x, frac);
        SetD(s, y, ip);
      }
      break;
    }
    case 17: SetD(s, x, GetD(s, y) + dx); break;
    case 18: SetD(s, x, dx - GetD(s, y)); break;
    case 28: SetD(s, x, 3.141592653589793); break;
    default:
      // Operations 19 to 27 store 0.0; other numbers without a case leave the pair as it was.
      if (op >= 19 && op <= 27) SetD(s, x, 0.0);
      break;
  }
  return 1;
}
