/* Allocation of the firmware's C runtime (firmware/crt/pool_memory.cpp):
 * zeroed boot-services pool memory, for C libraries built for the target. */
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void *calloc(size_t count, size_t size);
void free(void *memory);

#ifdef __cplusplus
}
#endif
