/* Allocation (firmware/crt/pool_memory.cpp: zeroed boot-services pool
 * memory), sorting and number parsing of the firmware's C runtime, for the
 * C libraries built for the target. */
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void *calloc(size_t count, size_t size);
void *malloc(size_t size);
void free(void *memory);
/* Stops the processor for good: there is nothing to return to. */
__attribute__((noreturn)) void abort(void);

/* firmware/crt/stdlib_functions.c */
void qsort(void *base, size_t count, size_t size, int (*compare)(const void *, const void *));
long strtol(const char *text, char **end, int base);
int abs(int value);
long labs(long value);

#ifdef __cplusplus
}
#endif
