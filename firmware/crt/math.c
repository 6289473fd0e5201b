/* The maths functions of the firmware's C runtime. sqrt and fabs are the
 * SSE2 instruction and a sign mask; floor, ceil and fmod work on the bits
 * and are exact; lround rounds half away from zero; sin, cos and tan reduce
 * the argument by pi/2 in three parts and evaluate Taylor polynomials on
 * [-pi/4, pi/4], within a unit or two in the last place for arguments
 * below 2^19 (beyond that the reduction loses accuracy, as a rasteriser's
 * angles never are). The float forms go through double. */
#include <limits.h>
#include <math.h>
#include <stdint.h>

typedef union {
  double d;
  uint64_t u;
} DoubleBits;

typedef union {
  float f;
  uint32_t u;
} FloatBits;

static const uint64_t kSign = 1ULL << 63;

double fabs(double x) {
  DoubleBits b = {x};
  b.u &= ~kSign;
  return b.d;
}

float fabsf(float x) {
  FloatBits b = {x};
  b.u &= 0x7FFFFFFFu;
  return b.f;
}

double sqrt(double x) {
  double r;
  __asm__("sqrtsd %1, %0" : "=x"(r) : "x"(x));
  return r;
}

float sqrtf(float x) {
  float r;
  __asm__("sqrtss %1, %0" : "=x"(r) : "x"(x));
  return r;
}

/* Rounds toward minus infinity (up = 0) or plus infinity (up = 1): the
 * fraction bits of the mantissa are cleared, and the magnitude grows by
 * one where the rounding moves away from zero. */
static double RoundDouble(double x, int up) {
  DoubleBits b = {x};
  int exponent = (int)((b.u >> 52) & 0x7FF) - 1023;
  int negative = (b.u & kSign) != 0;
  if (exponent >= 52) return x; /* integral, infinite or NaN */
  if (exponent < 0) {
    if ((b.u & ~kSign) == 0) return x; /* keeps the zero's sign */
    if (negative) return up ? -0.0 : -1.0;
    return up ? 1.0 : 0.0;
  }
  uint64_t fraction = (1ULL << (52 - exponent)) - 1;
  if ((b.u & fraction) == 0) return x;
  if (negative != up) b.u += fraction;
  b.u &= ~fraction;
  return b.d;
}

double floor(double x) { return RoundDouble(x, 0); }
double ceil(double x) { return RoundDouble(x, 1); }
/* A float is exact as a double, and so is its floor or ceiling as a float. */
float floorf(float x) { return (float)RoundDouble(x, 0); }
float ceilf(float x) { return (float)RoundDouble(x, 1); }

/* Halves round away from zero; a value outside long (or NaN) gives the
 * nearest end of its range (0 for NaN). */
long lround(double x) {
  if (x != x) return 0;
  double t = x < 0 ? -floor(-x) : floor(x);
  if (fabs(x - t) >= 0.5) t += x < 0 ? -1.0 : 1.0;
  if (t >= (double)LONG_MAX) return LONG_MAX;
  if (t <= (double)LONG_MIN) return LONG_MIN;
  return (long)t;
}

long lroundf(float x) { return lround((double)x); }

/* The exact remainder x - n y, n = x / y truncated: the mantissas are
 * divided bit by bit, as long division does, and the rest scaled back. */
double fmod(double x, double y) {
  DoubleBits ux = {x}, uy = {y};
  int ex = (int)((ux.u >> 52) & 0x7FF), ey = (int)((uy.u >> 52) & 0x7FF);
  uint64_t sign = ux.u & kSign;
  if ((uy.u << 1) == 0 || y != y || ex == 0x7FF) return (x * y) / (x * y);
  if ((ux.u << 1) <= (uy.u << 1)) return (ux.u << 1) == (uy.u << 1) ? 0 * x : x;
  uint64_t mx, my;
  /* Subnormals are normalised with an exponent below 1. */
  if (ex == 0) {
    for (uint64_t i = ux.u << 12; (i >> 63) == 0; ex--, i <<= 1) {
    }
    mx = ux.u << (1 - ex);
  } else {
    mx = (ux.u & (~0ULL >> 12)) | 1ULL << 52;
  }
  if (ey == 0) {
    for (uint64_t i = uy.u << 12; (i >> 63) == 0; ey--, i <<= 1) {
    }
    my = uy.u << (1 - ey);
  } else {
    my = (uy.u & (~0ULL >> 12)) | 1ULL << 52;
  }
  for (; ex > ey; ex--) {
    if (mx >= my) {
      mx -= my;
      if (mx == 0) return 0 * x;
    }
    mx <<= 1;
  }
  if (mx >= my) {
    mx -= my;
    if (mx == 0) return 0 * x;
  }
  for (; (mx >> 52) == 0; mx <<= 1, ex--) {
  }
  if (ex > 0) {
    mx = (mx - (1ULL << 52)) | (uint64_t)ex << 52;
  } else {
    mx >>= 1 - ex;
  }
  DoubleBits r = {.u = mx | sign};
  return r.d;
}

float fmodf(float x, float y) { return (float)fmod((double)x, (double)y); }

/* pi/2 in three parts whose products with a reduction count below 2^19
 * are exact, and 2/pi. */
static const double kHalfPi1 = 1.57079632673412561417e+00;
static const double kHalfPi2 = 6.07710050630396597660e-11;
static const double kHalfPi3 = 2.02226624879595063154e-21;
static const double kTwoOverPi = 6.36619772367581382433e-01;
static const double kReductionLimit = 823549.6;

/* sin and cos on [-pi/4, pi/4]: Taylor series to x^17 and x^18, whose
 * next terms are below 1e-19 there. */
static double KernelSin(double x) {
  double z = x * x;
  double p = -1.0 / 355687428096000.0;
  p = p * z + 1.0 / 1307674368000.0;
  p = p * z - 1.0 / 6227020800.0;
  p = p * z + 1.0 / 39916800.0;
  p = p * z - 1.0 / 362880.0;
  p = p * z + 1.0 / 5040.0;
  p = p * z - 1.0 / 120.0;
  p = p * z + 1.0 / 6.0;
  return x - x * z * p;
}

static double KernelCos(double x) {
  double z = x * x;
  double p = 1.0 / 6402373705728000.0;
  p = p * z - 1.0 / 20922789888000.0;
  p = p * z + 1.0 / 87178291200.0;
  p = p * z - 1.0 / 479001600.0;
  p = p * z + 1.0 / 3628800.0;
  p = p * z - 1.0 / 40320.0;
  p = p * z + 1.0 / 720.0;
  p = p * z - 1.0 / 24.0;
  p = p * z + 1.0 / 2.0;
  return 1.0 - z * p;
}

/* x = quadrant * pi/2 + *r, |*r| <= pi/4 (a little more far out). */
static int Reduce(double x, double *r) {
  if (fabs(x) <= 0.785398163397448279) {
    *r = x;
    return 0;
  }
  if (fabs(x) >= kReductionLimit) x = fmod(x, 6.28318530717958647692);
  double n = floor(x * kTwoOverPi + 0.5);
  *r = ((x - n * kHalfPi1) - n * kHalfPi2) - n * kHalfPi3;
  long q = (long)fmod(n, 4.0);
  return (int)(q < 0 ? q + 4 : q);
}

double sin(double x) {
  if (x - x != 0) return x - x; /* infinite or NaN */
  double r;
  switch (Reduce(x, &r)) {
    case 0: return KernelSin(r);
    case 1: return KernelCos(r);
    case 2: return -KernelSin(r);
    default: return -KernelCos(r);
  }
}

double cos(double x) {
  if (x - x != 0) return x - x;
  double r;
  switch (Reduce(x, &r)) {
    case 0: return KernelCos(r);
    case 1: return -KernelSin(r);
    case 2: return -KernelCos(r);
    default: return KernelSin(r);
  }
}

double tan(double x) {
  if (x - x != 0) return x - x;
  double r;
  int quadrant = Reduce(x, &r);
  double s = KernelSin(r), c = KernelCos(r);
  return (quadrant & 1) != 0 ? -c / s : s / c;
}

float sinf(float x) { return (float)sin((double)x); }
float cosf(float x) { return (float)cos((double)x); }
float tanf(float x) { return (float)tan((double)x); }
