/* The maths functions of the firmware's C runtime (firmware/crt/math.c):
 * what gfx and the C libraries built for the target use. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

double floor(double x);
double ceil(double x);
double fabs(double x);
double sqrt(double x);
double sin(double x);
double cos(double x);
double tan(double x);
double fmod(double x, double y);
long lround(double x);
float floorf(float x);
float ceilf(float x);
float fabsf(float x);
float sqrtf(float x);
float sinf(float x);
float cosf(float x);
float tanf(float x);
float fmodf(float x, float y);
long lroundf(float x);

#define isfinite(x) __builtin_isfinite(x)
#define isnan(x) __builtin_isnan(x)
#define isinf(x) __builtin_isinf(x)
#define HUGE_VAL __builtin_huge_val()
#define INFINITY __builtin_inff()
#define NAN __builtin_nanf("")

#ifdef __cplusplus
}
#endif
