/* Sorting and number parsing of the firmware's C runtime, for the C
 * libraries built for the target (FreeType sorts tables and reads numbers
 * out of font data). There is no errno: strtol clamps as the C library
 * does and says no more. */
#include <limits.h>
#include <stdlib.h>

static void SwapBytes(unsigned char *a, unsigned char *b, size_t size) {
  while (size-- != 0) {
    unsigned char t = *a;
    *a++ = *b;
    *b++ = t;
  }
}

/* Moves element `root` of the heap down until its children are smaller. */
static void SiftDown(unsigned char *base, size_t root, size_t count, size_t size,
                     int (*compare)(const void *, const void *)) {
  for (;;) {
    size_t child = 2 * root + 1;
    if (child >= count) return;
    if (child + 1 < count && compare(base + child * size, base + (child + 1) * size) < 0) child++;
    if (compare(base + root * size, base + child * size) >= 0) return;
    SwapBytes(base + root * size, base + child * size, size);
    root = child;
  }
}

/* Heapsort: no recursion and no allocation, whatever the input. */
void qsort(void *base, size_t count, size_t size, int (*compare)(const void *, const void *)) {
  unsigned char *bytes = (unsigned char *)base;
  if (count < 2 || size == 0) return;
  for (size_t i = count / 2; i-- > 0;) SiftDown(bytes, i, count, size, compare);
  for (size_t end = count - 1; end > 0; end--) {
    SwapBytes(bytes, bytes + end * size, size);
    SiftDown(bytes, 0, end, size, compare);
  }
}

static int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 36;
}

long strtol(const char *text, char **end, int base) {
  const char *at = text;
  while (*at == ' ' || (*at >= '\t' && *at <= '\r')) at++;
  int negative = 0;
  if (*at == '+' || *at == '-') negative = *at++ == '-';
  if ((base == 0 || base == 16) && at[0] == '0' && (at[1] == 'x' || at[1] == 'X') && DigitValue(at[2]) < 16) {
    at += 2;
    base = 16;
  } else if (base == 0) {
    base = at[0] == '0' ? 8 : 10;
  }
  if (base < 2 || base > 36) {
    if (end != NULL) *end = (char *)text;
    return 0;
  }
  /* Accumulated as a negative number, which reaches LONG_MIN. */
  long value = 0;
  int any = 0, overflow = 0;
  for (int digit; (digit = DigitValue(*at)) < base; at++) {
    any = 1;
    if (value < (LONG_MIN + digit) / base) {
      overflow = 1;
    } else {
      value = value * base - digit;
    }
  }
  if (end != NULL) *end = (char *)(any ? at : text);
  if (overflow) return negative ? LONG_MIN : LONG_MAX;
  if (!negative) return value == LONG_MIN ? LONG_MAX : -value;
  return value;
}

int abs(int value) { return value < 0 ? -value : value; }
long labs(long value) { return value < 0 ? -value : value; }
