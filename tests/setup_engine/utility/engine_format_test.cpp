/*
 * Checks the engine's printf-like formatter through its bounded, unbounded and va_list forms. Most
 * of the work is in one table: a row gives a limit, a format and up to three 64-bit arguments, and
 * the loop compares the text, the returned length and the cell behind the terminating zero. The
 * remaining tests cover null arguments, a limit of 0 and a variadic wrapper that passes its
 * arguments on.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine_utility.h"

namespace {

// Every conversion takes one 64-bit slot, so the tests pass UINT64 values.
UINT64 P(const void *pointer) { return reinterpret_cast<UINT64>(pointer); }

// One row of the table. Arguments the format does not use are 0, and they are passed all the same.
struct Case {
  const char *what;
  // The buffer size in characters, counting the zero: 4 leaves room for 3 characters. 0 means no
  // limit.
  UINTN limit;
  const CHAR16 *format;
  UINT64 a, b, c;
  const char16_t *expected;
};

const EFI_GUID kGuid = EFI_GUID_INIT(0x0ADFB62D, 0xFF74, 0x484C, 0x89, 0x44, 0xF8, 0x5C, 0x4B, 0xEA, 0x87, 0xA8);

// Cuts characters down to one byte, so it suits ASCII text only.
std::string Narrow(const std::u16string &text) { return std::string(text.begin(), text.end()); }

TEST(FormatUnicodeString, ConversionsWidthsAndLimits) {
  // Without l a conversion looks at the low 32 bits of its slot: 0xFFFFFFFB prints as -5 and
  // 0x100000007 as 7. A star takes its width from the slot before the value. A status without a
  // name prints its low 32 bits in hex, so the 0x01 above them is lost and 230000FF remains.
  const Case cases[] = {
      {"plain text", 0, u"Boot Menu", 0, 0, 0, u"Boot Menu"},
      {"percent", 0, u"100%%", 0, 0, 0, u"100%"},
      {"decimal", 0, u"%d", 12345, 0, 0, u"12345"},
      {"negative 32-bit", 0, u"%d", 0xFFFFFFFB, 0, 0, u"-5"},
      {"low 32 bits only", 0, u"%i", 0x100000007ULL, 0, 0, u"7"},
      {"long decimal", 0, u"%ld", 0xFFFFFFFFFFFFFFFFULL, 0, 0, u"-1"},
      {"long decimal is 64-bit", 0, u"%ld", 0x100000000ULL, 0, 0, u"4294967296"},
      {"hex lower", 0, u"%x", 0xBEEF, 0, 0, u"beef"},
      {"hex upper", 0, u"%X", 0xBEEF, 0, 0, u"BEEF"},
      {"negative hex is unsigned 32-bit", 0, u"%x", 0xFFFFFFFFFFFFFFFFULL, 0, 0, u"ffffffff"},
      {"long hex", 0, u"%lx", 0x123456789ABCDEF0ULL, 0, 0, u"123456789abcdef0"},
      {"pointer", 0, u"%p", 0x00007FFF1234ABCDULL, 0, 0, u"7FFF1234ABCD"},
      {"width spaces", 0, u"[%5d]", 42, 0, 0, u"[   42]"},
      {"width zeros", 0, u"[%05d]", 42, 0, 0, u"[00042]"},
      {"zero pad after the sign", 0, u"[%05d]", 0xFFFFFFFB, 0, 0, u"[-0005]"},
      {"space pad before the sign", 0, u"[%5d]", 0xFFFFFFFB, 0, 0, u"[   -5]"},
      {"width smaller than the number", 0, u"%2d", 12345, 0, 0, u"12345"},
      {"width from the argument", 0, u"[%*x]", 6, 0xAB, 0, u"[    ab]"},
      {"zero width from the argument", 0, u"[%0*X]", 4, 0xAB, 0, u"[00AB]"},
      {"hex width", 0, u"%08x", 0x1F, 0, 0, u"0000001f"},
      {"character", 0, u"<%c>", u'\u00E9', 0, 0, u"<\u00E9>"},
      {"string", 0, u"%s!", P(u"Setup"), 0, 0, u"Setup!"},
      {"width does not apply to strings", 0, u"[%8s]", P(u"ab"), 0, 0, u"[ab]"},
      {"ascii S", 0, u"%S", P("Main"), 0, 0, u"Main"},
      {"ascii a", 0, u"%a-%a", P("en"), P("US"), 0, u"en-US"},
      {"null string writes nothing", 0, u"[%s%a]", 0, 0, 0, u"[]"},
      {"guid lower", 0, u"%g", P(&kGuid), 0, 0, u"0adfb62d-ff74-484c-8944-f85c4bea87a8"},
      {"guid upper", 0, u"%G", P(&kGuid), 0, 0, u"0ADFB62D-FF74-484C-8944-F85C4BEA87A8"},
      {"status name", 0, u"%r", EFI_NOT_FOUND, 0, 0, u"EFI_NOT_FOUND"},
      {"success", 0, u"Status: %r.", EFI_SUCCESS, 0, 0, u"Status: EFI_SUCCESS."},
      {"status without a name", 0, u"%r", 0x8000000000000064ULL, 0, 0, u"Status Code(64)"},
      {"unnamed status, low 32 bits", 0, u"%r", 0x80000000000000FFULL | 0x0123000000ULL, 0, 0,
       u"Status Code(230000FF)"},
      {"arguments in order", 0, u"%d/%x/%s", 1, 0x2A, P(u"z"), u"1/2a/z"},
      {"unknown conversion stands", 0, u"%q%d", 5, 0, 0, u"q5"},
      {"lone percent at the end", 0, u"50%", 0, 0, 0, u"50"},
      {"limit cuts a number", 4, u"%d", 12345, 0, 0, u"123"},
      {"limit cuts text", 4, u"abcdef", 0, 0, 0, u"abc"},
      {"limit cuts a guid", 5, u"%G", P(&kGuid), 0, 0, u"0ADF"},
      {"limit cuts padding", 3, u"%5d", 1, 0, 0, u"  "},
      {"limit 1 writes only the zero", 1, u"%d", 12345, 0, 0, u""},
      {"limit exactly fits", 6, u"%d", 12345, 0, 0, u"12345"},
  };
  for (const Case &c : cases) {
    CHAR16 buffer[64];
    // Filled with a mark so that a write past the end of the text can be seen.
    for (CHAR16 &ch : buffer) ch = u'#';
    UINTN written = FormatUnicodeString(buffer, c.limit, c.format, c.a, c.b, c.c);
    std::u16string expected(c.expected);
    EXPECT_EQ(std::u16string(buffer), expected) << c.what;
    // The result counts the characters stored, not those the full text would need: 12345 with
    // limit 4 returns 3.
    EXPECT_EQ(written, expected.size()) << c.what;
    // The zero sits at expected.size(), so the next cell must still hold the mark. The longest
    // text, a GUID of 36 characters, stays well inside the 64 cells.
    EXPECT_EQ(buffer[expected.size() + 1], u'#') << c.what << ": nothing written past the zero";
  }
}

TEST(FormatUnicodeString, UnboundedFormsAndNullArguments) {
  CHAR16 buffer[96];
  std::u16string longText(80, u'x');
  // The cast matters: a bare 7 would be passed as a 32-bit int, while the formatter reads a 64-bit
  // slot. 80 characters and one digit make 81, and the buffer of 96 has to be large enough because
  // nothing else bounds the write.
  EXPECT_EQ(FormatUnicodeUnbounded(buffer, u"%s%d", P(longText.c_str()), static_cast<UINT64>(7)), 81u);
  EXPECT_EQ(std::u16string(buffer), longText + u"7");
  EXPECT_EQ(FormatUnicodeString(buffer, 0, u"%x", static_cast<UINT64>(0xC0FFEE)), 6u) << "limit 0 is no limit";

  // All bits set cannot be mistaken for a length, not even for the 0 of an empty text.
  EXPECT_EQ(FormatUnicodeString(nullptr, 8, u"x"), ~static_cast<UINTN>(0));
  buffer[0] = u'#';
  EXPECT_EQ(FormatUnicodeString(buffer, 8, nullptr), ~static_cast<UINTN>(0));
  EXPECT_EQ(buffer[0], u'#') << "nothing written";
}

// A front end of our own over the va_list form, as other engine code builds one.
UINTN Forward(CHAR16 *buffer, UINTN limit, const CHAR16 *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // The list is used up by this call; a second pass over the arguments would need a fresh va_start
  // or a va_copy.
  UINTN written = VFormatUnicodeString(buffer, limit, format, arguments);
  va_end(arguments);
  return written;
}

TEST(FormatUnicodeString, VaListFormTakesTheSameArguments) {
  CHAR16 buffer[32];
  // 3 characters for the name and equals sign, 4 digits, a space and 11 for the status name make
  // 19.
  EXPECT_EQ(Forward(buffer, 32, u"%a=%04X %r", P("Id"), static_cast<UINT64>(0x2F), EFI_TIMEOUT), 19u);
  EXPECT_EQ(Narrow(buffer), "Id=002F EFI_TIMEOUT");
}

}  // namespace
