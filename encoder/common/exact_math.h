// What callers rely on: the same bits on every build. Powers and logarithms
// made of IEEE basic operations alone (+, -, x and /), which round alike on
// every processor, compiler and C library: the platforms' own pow and log2
// differ in the last bit, and rate control decisions taken from such a bit
// would change streams. The results are correctly rounded but in the rarest
// cases: the value lies within about 2^-14 ulp of a rounding boundary (2^-26
// for a float), or it is a subnormal number, which is rounded twice, or it is
// one of exact_pow's exact halfway results, a power exactly between two
// doubles (3^34, 262143^3), which goes to either neighbour, not always to the
// even one. So they nearly always equal a good C library's.
#ifndef ORIEL_COMMON_EXACT_MATH_H
#define ORIEL_COMMON_EXACT_MATH_H

// Fast math would reorder, fuse and drop the very roundings these results
// are made of.
#ifdef __FAST_MATH__
#error "exact_math must not be built with fast math"
#endif

namespace oriel_ns {

// log2(x); -inf for 0, NaN below 0.
double exact_log2(double x);
float exact_log2f(float x);

// 2^x.
double exact_exp2(double x);
float exact_exp2f(float x);

// x^y for x >= 0 (NaN below 0) and finite y; x^0 = 1^y = 1.
double exact_pow(double x, double y);

}  // namespace oriel_ns

#endif
