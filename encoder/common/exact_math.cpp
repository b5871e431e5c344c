// Powers and logarithms in double-double arithmetic: a value is carried as
// the unevaluated sum hi + lo of two doubles (about 106 bits) through the
// range reduction and the series, and rounded to one double at the end. The
// single-precision forms evaluate the same series in double alone. Built
// with -ffp-contract=off: a fused multiply-add would round the exact products
// and sums below differently.
#include "encoder/common/exact_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace oriel_ns {

namespace {

struct Dd {
  double hi, lo;
};

// a + b exactly, for |a| >= |b| or a = 0.
constexpr Dd quick_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a + b exactly.
constexpr Dd two_sum(double a, double b) {
  const double s = a + b;
  const double b_part = s - a;
  return {s, (a - (s - b_part)) + (b - b_part)};
}

// a as hi + lo with at most 26 significant bits each, whose products with
// other such halves need no rounding.
constexpr Dd split(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

// a x b exactly.
constexpr Dd two_product(double a, double b) {
  const double p = a * b;
  const Dd x = split(a), y = split(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

// Sum and product to about 2^-104 relative; no sum below cancels more than
// a few leading bits.
constexpr Dd add(Dd a, Dd b) {
  const Dd s = two_sum(a.hi, b.hi);
  return quick_two_sum(s.hi, s.lo + a.lo + b.lo);
}

constexpr Dd mul(Dd a, Dd b) {
  const Dd p = two_product(a.hi, b.hi);
  return quick_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

// 1 / n for an integer n (the remainder 1 - q n is exact).
constexpr Dd reciprocal(double n) {
  const double q = 1 / n;
  const Dd back = two_product(q, n);
  return {q, ((1 - back.hi) - back.lo) / n};
}

constexpr Dd kLn2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr Dd kTwoOverLn2 = {0x1.71547652b82fep+1, 0x1.777d0ffda0d24p-55};

// atanh(s) / s = sum of z^j / (2j + 1) over j >= 0, z = s^2 <= 0.0295: the
// terms from j = 3 on (below 2^-18 of the sum) in double, the first three in
// double-double; the first one left out is below 2^-76.
constexpr double kAtanhTail[] = {1.0 / 27, 1.0 / 25, 1.0 / 23, 1.0 / 21, 1.0 / 19, 1.0 / 17,
                                 1.0 / 15, 1.0 / 13, 1.0 / 11, 1.0 / 9,  1.0 / 7};
constexpr Dd kAtanhHead[] = {reciprocal(5), reciprocal(3), {1, 0}};

// e^g = sum of g^k / k! over k >= 0, |g| <= 0.35: the terms from k = 6 on
// (below 2^-18 of the sum) in double, the first six in double-double; the
// first one left out is below 2^-74.
constexpr double kExpTail[] = {1.0 / 20922789888000, 1.0 / 1307674368000, 1.0 / 87178291200,
                               1.0 / 6227020800,     1.0 / 479001600,     1.0 / 39916800,
                               1.0 / 3628800,        1.0 / 362880,        1.0 / 40320,
                               1.0 / 5040,           1.0 / 720};
constexpr Dd kExpHead[] = {reciprocal(120), reciprocal(24), reciprocal(6), {0.5, 0}, {1, 0}, {1, 0}};

// Horner's scheme over coefficients listed from the highest power down: the
// tail's in double, then the head's in double-double.
template <size_t TailLength, size_t HeadLength>
Dd series(const double (&tail)[TailLength], const Dd (&head)[HeadLength], Dd v) {
  double t = 0;
  for (double c : tail) t = t * v.hi + c;
  Dd sum = {t, 0};
  for (const Dd &c : head) sum = add(c, mul(v, sum));
  return sum;
}

// x rounded to an integer, for |x| < 2^51: adding 1.5 x 2^52 leaves no
// fraction bits.
double nearest_integer(double x) {
  constexpr double kShift = 0x1.8p52;
  return (x + kShift) - kShift;
}

// 2^e for -1022 <= e <= 1023.
double power_of_two(int e) {
  const uint64_t bits = static_cast<uint64_t>(e + 1023) << 52;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// x = 2^k m with sqrt(1/2) < m <= sqrt(2), for finite x > 0.
struct Reduced {
  int k;
  double m;
};

Reduced reduce(double x) {
  int k = 0;
  if (x < 0x1p-1022) {  // subnormal
    x *= 0x1p64;
    k = -64;
  }
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  k += static_cast<int>(bits >> 52) - 1023;
  bits = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1023} << 52);
  double m;
  std::memcpy(&m, &bits, sizeof m);
  if (m > 0x1.6a09e667f3bcdp+0) return {k + 1, m * 0.5};
  return {k, m};
}

// log2(x) for finite x > 0: with x = 2^k m and s = (m - 1) / (m + 1),
// |s| <= 0.172, log2(m) = (2 / ln 2) atanh(s).
Dd log2_dd(double x) {
  const Reduced r = reduce(x);
  // m - 1 is exact, and so is the remainder of the division by m + 1.
  const double f = r.m - 1;
  const Dd d = two_sum(r.m, 1);
  const double s_hi = f / d.hi;
  const Dd back = two_product(s_hi, d.hi);
  const Dd s = quick_two_sum(s_hi, (((f - back.hi) - back.lo) - s_hi * d.lo) / d.hi);
  const Dd log2_m = mul(mul(s, series(kAtanhTail, kAtanhHead, mul(s, s))), kTwoOverLn2);
  return add({static_cast<double>(r.k), 0}, log2_m);
}

// 2^x rounded, x = hi + lo. With n the integer nearest to x,
// 2^x = 2^n e^g, g = (x - n) ln 2.
double exp2_dd(Dd x) {
  if (std::isnan(x.hi)) return x.hi;
  if (x.hi >= 1024) return std::numeric_limits<double>::infinity();
  if (x.hi < -1100) return 0;
  const double n = nearest_integer(x.hi);
  const Dd g = mul(two_sum(x.hi - n, x.lo), kLn2);  // x.hi - n is exact
  const double r = series(kExpTail, kExpHead, g).hi;
  // In two steps, so that neither power leaves the normal range and only
  // the last product can round (below the normal range).
  const int e = static_cast<int>(n);
  return r * power_of_two(e / 2) * power_of_two(e - e / 2);
}

}  // namespace

double exact_log2(double x) {
  if (!(x > 0)) return x == 0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
  if (std::isinf(x)) return x;
  return log2_dd(x).hi;
}

// The same series in double alone: its error of a few units in the last
// place of a double lies far below the last bit of a float.
float exact_log2f(float x) {
  if (!(x > 0) || std::isinf(x)) return static_cast<float>(exact_log2(x));
  const Reduced r = reduce(x);
  const double s = (r.m - 1) / (r.m + 1);
  const double z = s * s;
  double t = 0;
  for (double c : kAtanhTail) t = t * z + c;
  for (const Dd &c : kAtanhHead) t = t * z + c.hi;
  return static_cast<float>(r.k + s * t * kTwoOverLn2.hi);
}

double exact_exp2(double x) { return exp2_dd({x, 0}); }

// In double alone, as exact_log2f; from |x| = 128 on, where a float
// overflows or keeps hardly a bit, through the double-double form.
float exact_exp2f(float x) {
  if (!(std::fabs(x) < 128)) return static_cast<float>(exact_exp2(x));
  const double n = nearest_integer(x);
  const double g = (x - n) * kLn2.hi;
  double t = 0;
  for (double c : kExpTail) t = t * g + c;
  for (const Dd &c : kExpHead) t = t * g + c.hi;
  return static_cast<float>(t * power_of_two(static_cast<int>(n)));
}

double exact_pow(double x, double y) {
  if (y == 0 || x == 1) return 1;
  if (!(x > 0)) return x == 0 ? (y > 0 ? 0 : std::numeric_limits<double>::infinity())
                              : std::numeric_limits<double>::quiet_NaN();
  if (std::isinf(x)) return y > 0 ? x : 0;
  const Dd l = log2_dd(x);
  const double t = l.hi * y;
  // Far beyond the range either way: the splitting of huge factors would
  // overflow.
  if (!(std::fabs(t) < 2048)) return exp2_dd({t, 0});
  return exp2_dd(mul(l, {y, 0}));
}

}  // namespace oriel_ns
