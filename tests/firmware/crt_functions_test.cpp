// The firmware's memory and string functions against the host's C library:
// the same results and the same signs, overlapping moves in both
// directions, limits and padding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
// Calls the crt_ functions on fixed tables and on values from random generators, and compares what
// they return and write with the host library's result or with a literal spelled out in the test.
// The generators have constant seeds, so a failing input comes back on the next run. Double
// results that must be exact are compared as bit patterns, while sin, cos and tan are held to a
// distance in units in the last place. The last test jumps back across a frame and counts how
// often control passes the setjmp call.
void *crt_memcpy(void *destination, const void *source, size_t size);
void *crt_memmove(void *destination, const void *source, size_t size);
void *crt_memset(void *destination, int value, size_t size);
int crt_memcmp(const void *a, const void *b, size_t size);
void *crt_memchr(const void *memory, int value, size_t size);
size_t crt_strlen(const char *text);
size_t crt_strnlen(const char *text, size_t limit);
int crt_strcmp(const char *a, const char *b);
int crt_strncmp(const char *a, const char *b, size_t limit);
char *crt_strchr(const char *text, int value);
char *crt_strcpy(char *destination, const char *source);
char *crt_strncpy(char *destination, const char *source, size_t limit);
char *crt_strcat(char *destination, const char *source);
char *crt_strrchr(const char *text, int value);
char *crt_strstr(const char *text, const char *part);
void crt_qsort(void *base, size_t count, size_t size, int (*compare)(const void *, const void *));
long crt_strtol(const char *text, char **end, int base);
double crt_floor(double x);
double crt_ceil(double x);
double crt_fabs(double x);
double crt_sqrt(double x);
double crt_sin(double x);
double crt_cos(double x);
double crt_tan(double x);
double crt_fmod(double x, double y);
long crt_lround(double x);
float crt_floorf(float x);
float crt_ceilf(float x);
float crt_fabsf(float x);
float crt_sqrtf(float x);
float crt_fmodf(float x, float y);
long crt_lroundf(float x);
// Written for the Microsoft x64 convention, as the firmware calls them.
__attribute__((ms_abi, returns_twice)) int crt_setjmp(unsigned long long *environment);
__attribute__((ms_abi, noreturn)) void crt_longjmp(unsigned long long *environment, int value);
}

namespace {

// The C standard fixes only the sign of a comparison result: one library may return 1 where
// another returns the byte difference, so both are reduced to -1, 0 or 1.
int Sign(int value) { return (value > 0) - (value < 0); }

std::vector<unsigned char> Pattern(size_t size) {
  std::vector<unsigned char> bytes(size);
  // The factor is odd, so the first 256 bytes all differ (11, 48, 85 and so on), and a byte copied
  // from the wrong place shows up in the comparison.
  for (size_t i = 0; i < size; i++) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
  return bytes;
}

// Moves within one buffer: destination before, after, equal to and far from
// the source, with sizes that overlap by one byte up to all of it.
TEST(CrtFunctions, MemmoveOverlapsInBothDirections) {
  // The larger offset plus the size must stay within 32. Moving 31 bytes from 0 to 1 spreads byte
  // 0 over the buffer if copied upwards byte by byte, and 1 to 0 goes wrong if copied downwards.
  const struct {
    size_t from, to, size;
  } cases[] = {{0, 1, 31}, {1, 0, 31}, {4, 12, 16}, {12, 4, 16}, {5, 5, 10}, {0, 16, 16}, {3, 7, 0}, {0, 31, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + ", " + std::to_string(c.size));
    std::vector<unsigned char> ours = Pattern(32), theirs = Pattern(32);
    EXPECT_EQ(crt_memmove(ours.data() + c.to, ours.data() + c.from, c.size), ours.data() + c.to);
    memmove(theirs.data() + c.to, theirs.data() + c.from, c.size);
    EXPECT_EQ(ours, theirs);
  }
}

TEST(CrtFunctions, CopyFillAndSearchMemory) {
  std::vector<unsigned char> source = Pattern(40), copy(40, 0);
  EXPECT_EQ(crt_memcpy(copy.data(), source.data(), 40), copy.data());
  EXPECT_EQ(copy, source);

  std::vector<unsigned char> filled(10, 1);
  crt_memset(filled.data() + 2, 0x1AB, 5);  // the value is taken as a byte
  EXPECT_EQ(filled, (std::vector<unsigned char>{1, 1, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 1, 1, 1}));

  const unsigned char bytes[] = {5, 0x80, 7, 0x80, 9};
  EXPECT_EQ(crt_memchr(bytes, 0x80, 5), bytes + 1);
  EXPECT_EQ(crt_memchr(bytes, 0x180, 5), bytes + 1) << "the value is taken as a byte";
  EXPECT_EQ(crt_memchr(bytes, 9, 4), nullptr) << "nothing past the size";
  EXPECT_EQ(crt_memchr(bytes, 5, 0), nullptr);
}

// Comparisons give the C library's sign; bytes compare as unsigned.
TEST(CrtFunctions, ComparisonsGiveTheLibrarysSign) {
  // 128 against 1 is positive as unsigned bytes and negative as signed ones. The pair with an
  // embedded NUL differs only after it, so the string functions must stop there and report
  // equality, and a limit of 0 makes even zzz and aaa equal for strncmp.
  const struct {
    const char *a, *b;
    size_t limit;
  } cases[] = {{"abc", "abc", 3},  {"abc", "abd", 3},   {"abd", "abc", 3},   {"ab", "abc", 3},   {"abc", "ab", 3},
               {"abc", "abd", 2},  {"", "", 0},         {"\x80", "\x01", 1}, {"\x01", "\x80", 1}, {"a\0x", "a\0y", 3},
               {"zzz", "aaa", 0},  {"same", "same", 9}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b + " / " + std::to_string(c.limit));
    EXPECT_EQ(Sign(crt_strcmp(c.a, c.b)), Sign(strcmp(c.a, c.b)));
    EXPECT_EQ(Sign(crt_strncmp(c.a, c.b, c.limit)), Sign(strncmp(c.a, c.b, c.limit)));
    // Keeps memcmp inside both literals, terminators included: ab against abc with limit 3
    // compares min(3, 2 + 1) = 3 bytes, and same with limit 9 compares 5.
    size_t bytes = std::min(c.limit, std::min(strlen(c.a), strlen(c.b)) + 1);
    EXPECT_EQ(Sign(crt_memcmp(c.a, c.b, bytes)), Sign(memcmp(c.a, c.b, bytes)));
  }
}

TEST(CrtFunctions, StringLengthsCopiesAndSearches) {
  EXPECT_EQ(crt_strlen(""), 0u);
  EXPECT_EQ(crt_strlen("firmware"), 8u);
  EXPECT_EQ(crt_strnlen("firmware", 3), 3u);
  EXPECT_EQ(crt_strnlen("fw", 10), 2u);

  const char *text = "a=b=c";
  EXPECT_EQ(crt_strchr(text, '='), text + 1);
  EXPECT_EQ(crt_strchr(text, 0), text + 5) << "the terminator is part of the string";
  EXPECT_EQ(crt_strchr(text, 'x'), nullptr);

  char buffer[16];
  memset(buffer, 'X', sizeof buffer);
  EXPECT_EQ(crt_strcpy(buffer, "boot"), buffer);
  EXPECT_STREQ(buffer, "boot");
  EXPECT_EQ(crt_strcat(buffer, "-manager"), buffer);
  EXPECT_STREQ(buffer, "boot-manager");

  memset(buffer, 'X', sizeof buffer);
  crt_strncpy(buffer, "ab", 6);
  EXPECT_EQ(std::string(buffer, 7), std::string("ab\0\0\0\0X", 7)) << "padded with NULs up to the limit, no further";
  memset(buffer, 'X', sizeof buffer);
  crt_strncpy(buffer, "abcdefgh", 4);
  EXPECT_EQ(std::string(buffer, 5), "abcdX") << "no terminator when the source is longer";
}

TEST(CrtFunctions, LastCharactersAndSubstringsAreFoundAsTheCLibraryFindsThem) {
  const char *text = "boot/efi/boot";
  for (int c : {int('/'), int('b'), int('t'), int('x'), 0}) {
    SCOPED_TRACE(c);
    EXPECT_EQ(crt_strrchr(text, c), strrchr(text, c));
  }
  // boots matches four characters at offset 9 and then meets the terminator, so the search must
  // fail without reading on; the empty part matches at the start.
  for (const char *part : {"boot", "efi", "t/e", "", "boots", "x"}) {
    SCOPED_TRACE(part);
    EXPECT_EQ(crt_strstr(text, part), strstr(text, part));
  }
}

int CompareInts(const void *a, const void *b) {
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  // Subtracting would overflow for operands far apart, such as INT_MIN and 1.
  return (x > y) - (x < y);
}

TEST(CrtFunctions, QsortSortsEverySize) {
  std::mt19937 random(5);
  for (size_t size : {0, 1, 2, 3, 7, 64, 1000}) {
    SCOPED_TRACE(size);
    std::vector<int> values(size);
    for (int &v : values) v = int(random() % 50) - 25;
    std::vector<int> expected = values;
    std::sort(expected.begin(), expected.end());
    crt_qsort(values.data(), values.size(), sizeof(int), CompareInts);
    EXPECT_EQ(values, expected);
  }
}

TEST(CrtFunctions, StrtolReadsNumbersAsTheCLibraryReadsThem) {
  // Base 0 takes the base from the prefix: 0x1F is 31 and 017 is 15. The twenty-digit numbers pass
  // the range of long and must saturate, while -9223372036854775808 is exactly the smallest 64-bit
  // value and must come through unchanged.
  const struct {
    const char *text;
    int base;
  } cases[] = {{"42", 10}, {"  -17xyz", 10}, {"+0x1F", 16}, {"0x1F", 0}, {"017", 0}, {"z", 36},
               {"", 10}, {"-", 10}, {"0x", 16}, {"99999999999999999999", 10}, {"-99999999999999999999", 10},
               {"-9223372036854775808", 10}, {"777", 8}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    char *ours = nullptr, *theirs = nullptr;
    long value = crt_strtol(c.text, &ours, c.base);
    long expected = strtol(c.text, &theirs, c.base);
    EXPECT_EQ(value, expected);
    EXPECT_EQ(ours - c.text, theirs - c.text) << "where the number ends";
  }
}

// Values near every rounding edge: small fractions, halves, large and
// subnormal magnitudes, signed zeros, infinities.
std::vector<double> EdgeValues() {
  // 0.49999999999999994 is the largest double below 0.5; adding 0.5 to it rounds to 1, so a
  // rounding done as floor(x + 0.5) gives 1 instead of 0. 4503599627370495.5 is 2^52 - 0.5, the
  // last double with a fraction.
  std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, 1e-310,
                                -1e-310, 4503599627370495.5, 4503599627370497.0, 1e300, -1e300,
                                HUGE_VAL, -HUGE_VAL, 3.0, -3.0, 1.0 / 3, -7.25};
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> spread(-1e6, 1e6);
  for (int i = 0; i < 2000; i++) values.push_back(spread(random) / (1 << (i % 20)));
  return values;
}

uint64_t BitsOf(double v) {
  uint64_t b;
  // Equal bits are stricter than ==, which takes 0.0 and -0.0 as the same.
  memcpy(&b, &v, sizeof b);
  return b;
}

TEST(CrtFunctions, FloorCeilFabsSqrtAndFmodAreExact) {
  for (double x : EdgeValues()) {
    SCOPED_TRACE(x);
    EXPECT_EQ(BitsOf(crt_floor(x)), BitsOf(std::floor(x)));
    EXPECT_EQ(BitsOf(crt_ceil(x)), BitsOf(std::ceil(x)));
    EXPECT_EQ(BitsOf(crt_fabs(x)), BitsOf(std::fabs(x)));
    // Negative x gives a NaN whose bits are not fixed; -0.0 passes this test and must give -0.0
    // back.
    if (x >= 0) {
      EXPECT_EQ(BitsOf(crt_sqrt(x)), BitsOf(std::sqrt(x)));
    }
    // 1e300 over 1e-300 has a quotient past the range of double, so a remainder worked out as x -
    // trunc(x / y) * y fails here.
    for (double y : {360.0, -3.0, 0.1, 1e-300, 7.5e10}) {
      if (std::isfinite(x)) {
        EXPECT_EQ(BitsOf(crt_fmod(x, y)), BitsOf(std::fmod(x, y))) << y;
      }
    }
    float f = float(x);
    EXPECT_EQ(crt_floorf(f), std::floor(f));
    EXPECT_EQ(crt_ceilf(f), std::ceil(f));
    EXPECT_EQ(crt_fabsf(f), std::fabs(f));
    if (f >= 0) {
      EXPECT_EQ(crt_sqrtf(f), std::sqrt(f));
    }
    // lround's result is unspecified when it does not fit; below 1e9 it fits even a 32-bit long.
    if (std::isfinite(x) && std::fabs(x) < 1e9) {
      EXPECT_EQ(crt_lround(x), std::lround(x));
      EXPECT_EQ(crt_lroundf(f), std::lround(f));
    }
  }
  EXPECT_TRUE(std::isnan(crt_fmod(1.0, 0.0)));
  EXPECT_TRUE(std::isnan(crt_fmod(HUGE_VAL, 2.0)));
  EXPECT_TRUE(std::signbit(crt_fmod(-6.0, 3.0))) << "a zero remainder keeps the dividend's sign";
  EXPECT_EQ(crt_fmodf(7.5f, 2.0f), 1.5f);
}

// Units in the last place between two doubles of the same sign.
int64_t UlpsApart(double a, double b) {
  // For doubles of one sign the bit patterns, read as integers, move in step with the magnitude
  // and neighbours differ by 1, so the difference counts the steps between them.
  int64_t x = int64_t(BitsOf(a)), y = int64_t(BitsOf(b));
  return x > y ? x - y : y - x;
}

// tan divides two of them, so it may be a place further off.
TEST(CrtFunctions, SinAndCosAreWithinTwoUnitsInTheLastPlaceTanWithinFour) {
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> angles(-1000.0, 1000.0);
  std::vector<double> xs = {0.0, 1e-9, 0.5, M_PI / 4, M_PI / 2, M_PI, 1.5 * M_PI, 2 * M_PI, -M_PI / 3, 1e5};
  for (int i = 0; i < 5000; i++) xs.push_back(angles(random));
  for (double x : xs) {
    SCOPED_TRACE(x);
    // Near a zero of the function the last place is tiny; there the
    // error is measured against the argument's size instead.
    const struct {
      double ours, theirs;
      int64_t ulps;
    } results[] = {{crt_sin(x), std::sin(x), 2}, {crt_cos(x), std::cos(x), 2}, {crt_tan(x), std::tan(x), 4}};
    for (auto [ours, theirs, ulps] : results) {
      if (std::fabs(theirs) > 1e-3) {
        EXPECT_LE(UlpsApart(ours, theirs), ulps) << ours << " vs " << theirs;
      } else {
        // Allows about 1e-12 at x = 1000, since reducing a larger angle by multiples of pi loses
        // more absolute precision.
        EXPECT_LE(std::fabs(ours - theirs), 1e-15 * (1 + std::fabs(x)));
      }
    }
  }
  EXPECT_TRUE(std::isnan(crt_sin(HUGE_VAL)));
  EXPECT_TRUE(std::isnan(crt_cos(std::nan(""))));
}

// setjmp returns 0, and again the value longjmp gives (0 counts as 1),
// with the frame's locals as they were.
[[gnu::noinline]] void JumpBack(unsigned long long *environment, int value) { crt_longjmp(environment, value); }

TEST(CrtFunctions, SetjmpReturnsAgainWithLongjmpsValue) {
  const int values[] = {7, 0, -3};
  for (size_t i = 0; i < 3; i++) {
    const int value = values[i];
    SCOPED_TRACE(value);
    // The buffer needs only 8-byte alignment, as pool memory gives it.
    alignas(16) unsigned long long storage[33] = {};
    // One word past a 16-byte boundary gives an address that is a multiple of 8 but not of 16, so
    // an aligned 16-byte store at the start of the buffer would fault.
    unsigned long long *environment = storage + 1;
    // Changed between setjmp and longjmp, so without volatile its value after the jump would be
    // indeterminate.
    volatile int passes = 0;
    volatile double kept = 2.5;
    int returned = crt_setjmp(environment);
    passes = passes + 1;
    // JumpBack has its own frame, so the stack pointer has to be restored too. The first pass sees
    // 0 and jumps, the second sees a nonzero value and falls through with passes at 2; a 0
    // delivered by longjmp would jump again without end.
    if (returned == 0) JumpBack(environment, value);
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(returned, value == 0 ? 1 : value);
    EXPECT_EQ(kept, 2.5);
  }
}

}  // namespace
