/* Memory and string functions of the firmware's C runtime (firmware/crt). */
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void *memcpy(void *destination, const void *source, size_t size);
/* The unsigned distance from source to destination picks the direction: a destination below the
   source wraps to a huge value and copies forwards. */
void *memmove(void *destination, const void *source, size_t size);
void *memset(void *destination, int value, size_t size);
int memcmp(const void *a, const void *b, size_t size);
void *memchr(const void *memory, int value, size_t size);
size_t strlen(const char *text);
size_t strnlen(const char *text, size_t limit);
int strcmp(const char *a, const char *b);
int strncmp(const char *a, const char *b, size_t limit);
char *strchr(const char *text, int value);
char *strcpy(char *destination, const char *source);
/* Writes no terminator when source fills limit: "abcd" with limit 4 stores four letters and no
   NUL. */
char *strncpy(char *destination, const char *source, size_t limit);
char *strcat(char *destination, const char *source);
char *strrchr(const char *text, int value);
/* An empty part matches at the start of text, even when text is empty. */
char *strstr(const char *text, const char *part);

#ifdef __cplusplus
}
#endif
