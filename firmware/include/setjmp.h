/* setjmp and longjmp of the firmware's C runtime (firmware/crt/setjmp.c),
 * for the C libraries that leave a routine through them (libpng's errors,
 * FreeType's rasteriser overflow). The buffer holds the registers the
 * Microsoft x64 calling convention keeps across calls; it asks for no more
 * than the pool's 8-byte alignment (setjmp stores xmm registers unaligned),
 * so the structures that hold one can live in pool memory. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned long long jmp_buf[32];

__attribute__((returns_twice)) int setjmp(jmp_buf environment);
__attribute__((noreturn)) void longjmp(jmp_buf environment, int value);

#ifdef __cplusplus
}
#endif
