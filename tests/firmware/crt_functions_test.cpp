// The firmware's memory and string functions against the host's C library:
// the same results and the same signs, overlapping moves in both
// directions, limits and padding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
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
}

namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

std::vector<unsigned char> Pattern(size_t size) {
  std::vector<unsigned char> bytes(size);
  for (size_t i = 0; i < size; i++) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
  return bytes;
}

// Moves within one buffer: destination before, after, equal to and far from
// the source, with sizes that overlap by one byte up to all of it.
TEST(CrtFunctions, MemmoveOverlapsInBothDirections) {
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

}  // namespace
