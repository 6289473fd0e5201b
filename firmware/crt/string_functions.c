/* The memory and string functions of the firmware's C runtime: what product
 * code, the compiler (struct copies, zero fills) and zlib built with Z_SOLO
 * call. Plain byte loops: the compiler must not turn them back into calls to
 * themselves, which -ffreestanding and the loop forms below ensure. */
#include <stdint.h>
#include <string.h>

void *memcpy(void *destination, const void *source, size_t size) {
  unsigned char *d = (unsigned char *)destination;
  const unsigned char *s = (const unsigned char *)source;
  while (size-- != 0) *d++ = *s++;
  return destination;
}

/* Copies backwards when the destination starts inside the source. */
void *memmove(void *destination, const void *source, size_t size) {
  unsigned char *d = (unsigned char *)destination;
  const unsigned char *s = (const unsigned char *)source;
  if (d == s || size == 0) return destination;
  if ((uintptr_t)d - (uintptr_t)s >= size) {
    while (size-- != 0) *d++ = *s++;
  } else {
    d += size;
    s += size;
    while (size-- != 0) *--d = *--s;
  }
  return destination;
}

void *memset(void *destination, int value, size_t size) {
  unsigned char *d = (unsigned char *)destination;
  while (size-- != 0) *d++ = (unsigned char)value;
  return destination;
}

int memcmp(const void *a, const void *b, size_t size) {
  const unsigned char *x = (const unsigned char *)a;
  const unsigned char *y = (const unsigned char *)b;
  for (; size != 0; --size, ++x, ++y) {
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
}

void *memchr(const void *memory, int value, size_t size) {
  const unsigned char *p = (const unsigned char *)memory;
  for (; size != 0; --size, ++p) {
    if (*p == (unsigned char)value) return (void *)p;
  }
  return NULL;
}

size_t strlen(const char *text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

size_t strnlen(const char *text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length] != 0) ++length;
  return length;
}

int strcmp(const char *a, const char *b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return (unsigned char)*a - (unsigned char)*b;
}

int strncmp(const char *a, const char *b, size_t limit) {
  for (; limit != 0; --limit, ++a, ++b) {
    if (*a != *b) return (unsigned char)*a - (unsigned char)*b;
    if (*a == 0) return 0;
  }
  return 0;
}

char *strchr(const char *text, int value) {
  for (;; ++text) {
    if (*text == (char)value) return (char *)text;
    if (*text == 0) return NULL;
  }
}

char *strcpy(char *destination, const char *source) {
  char *d = destination;
  while ((*d++ = *source++) != 0) {
  }
  return destination;
}

/* Pads with NULs up to limit, as the C library does. */
char *strncpy(char *destination, const char *source, size_t limit) {
  size_t i = 0;
  for (; i < limit && source[i] != 0; ++i) destination[i] = source[i];
  for (; i < limit; ++i) destination[i] = 0;
  return destination;
}

char *strcat(char *destination, const char *source) {
  strcpy(destination + strlen(destination), source);
  return destination;
}

char *strrchr(const char *text, int value) {
  const char *found = NULL;
  for (;; text++) {
    if (*text == (char)value) found = text;
    if (*text == 0) return (char *)found;
  }
}

char *strstr(const char *text, const char *part) {
  if (*part == 0) return (char *)text;
  for (; *text != 0; text++) {
    size_t i = 0;
    while (part[i] != 0 && text[i] == part[i]) i++;
    if (part[i] == 0) return (char *)text;
  }
  return NULL;
}
