// The stored form of a setup password: a salted one-way hash that only the
// same text (in any case) matches, never the text itself; the earlier
// reversible form still matches and is told apart.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_firmware.h"
#include "passwords.h"

namespace {

class PasswordHashTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(HostFirmwareStart(), nullptr); }
  void TearDown() override { HostFirmwareStop(); }

  static std::vector<uint8_t> Field(const std::u16string &text, size_t bytes = PASSWORD_FIELD_BYTES) {
    std::vector<uint8_t> field(bytes + 2, 0);
    memcpy(field.data(), text.data(), std::min(text.size() * 2, bytes));
    return field;
  }
  static std::vector<uint8_t> Hashed(const std::u16string &text, size_t bytes = PASSWORD_FIELD_BYTES) {
    std::vector<uint8_t> field = Field(text, bytes);
    EncodePasswordDefault(reinterpret_cast<CHAR16 *>(field.data()), bytes);
    field.resize(bytes);
    return field;
  }
  static bool Contains(const std::vector<uint8_t> &field, const std::u16string &text) {
    std::string bytes(field.begin(), field.end());
    std::string ucs2(reinterpret_cast<const char *>(text.data()), text.size() * 2);
    std::string ascii(text.begin(), text.end());
    return bytes.find(ucs2) != std::string::npos || bytes.find(ascii) != std::string::npos;
  }
};

TEST_F(PasswordHashTest, OnlyTheSameTextInAnyCaseMatchesItsHash) {
  const std::vector<uint8_t> stored = Hashed(u"Secret-42");
  struct Case {
    const char16_t *typed;
    PASSWORD_MATCH expected;
  } cases[] = {
      {u"Secret-42", PASSWORD_MATCH_HASH}, {u"SECRET-42", PASSWORD_MATCH_HASH}, {u"secret-42", PASSWORD_MATCH_HASH},
      {u"Secret-4", PASSWORD_NO_MATCH},    {u"Secret-421", PASSWORD_NO_MATCH},  {u"", PASSWORD_NO_MATCH},
      {u"Secret 42", PASSWORD_NO_MATCH},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(MatchEncodedPassword(c.typed, stored.data(), stored.size()), c.expected) << std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed));
  }
}

TEST_F(PasswordHashTest, TheHashHoldsNoFormOfTheTextAndANewSaltEachTime) {
  const std::u16string text = u"abcdefghijKLMNOPQRST";  // 20 characters fill the field
  std::vector<uint8_t> first = Hashed(text), second = Hashed(text);
  EXPECT_EQ(first[0], 0xFF);
  EXPECT_EQ(first[1], 0xFF);
  EXPECT_NE(first, second) << "the same text hashed twice gave the same field";
  std::u16string upper = u"ABCDEFGHIJKLMNOPQRST";
  for (const auto &field : {first, second}) {
    // No run of three characters of the text, in either case or width.
    for (size_t i = 0; i + 3 <= text.size(); i++) {
      EXPECT_FALSE(Contains(field, text.substr(i, 3)));
      EXPECT_FALSE(Contains(field, upper.substr(i, 3)));
    }
    EXPECT_EQ(MatchEncodedPassword(text.c_str(), field.data(), field.size()), PASSWORD_MATCH_HASH);
  }
}

TEST_F(PasswordHashTest, EmptyTextsAndFieldsMatchNothing) {
  std::vector<uint8_t> empty(PASSWORD_FIELD_BYTES, 0);
  EXPECT_EQ(MatchEncodedPassword(u"", empty.data(), empty.size()), PASSWORD_NO_MATCH);
  EXPECT_EQ(MatchEncodedPassword(u"x", empty.data(), empty.size()), PASSWORD_NO_MATCH);
  // An empty text encodes to "not set".
  EXPECT_EQ(Hashed(u""), empty);
  // A field too small for a hash stores nothing rather than the text.
  std::vector<uint8_t> tiny = Hashed(u"abcd", 8);
  EXPECT_EQ(tiny, std::vector<uint8_t>(8, 0));
  // Fields of other sizes hash as well and match only themselves.
  std::vector<uint8_t> wide = Hashed(u"LongerFieldText", 64);
  EXPECT_EQ(MatchEncodedPassword(u"longerfieldtext", wide.data(), wide.size()), PASSWORD_MATCH_HASH);
  EXPECT_EQ(MatchEncodedPassword(u"longerfieldtex", wide.data(), wide.size()), PASSWORD_NO_MATCH);
  // A long question's text is hashed whole, not dropped.
  std::u16string longText(90, u'q');
  std::vector<uint8_t> longField = Hashed(longText, 200);
  EXPECT_NE(longField, std::vector<uint8_t>(200, 0));
  EXPECT_EQ(MatchEncodedPassword(longText.c_str(), longField.data(), longField.size()), PASSWORD_MATCH_HASH);
  longText.back() = u'r';
  EXPECT_EQ(MatchEncodedPassword(longText.c_str(), longField.data(), longField.size()), PASSWORD_NO_MATCH);
}

TEST_F(PasswordHashTest, TheEarlierReversibleFormsMatchAsLegacy) {
  std::vector<uint8_t> plain = Field(u"OLDPASS");
  plain.resize(PASSWORD_FIELD_BYTES);
  std::vector<uint8_t> scrambled = Field(u"oldpass");
  LegacyScramblePassword(reinterpret_cast<CHAR16 *>(scrambled.data()), PASSWORD_FIELD_BYTES);
  scrambled.resize(PASSWORD_FIELD_BYTES);
  for (const auto &field : {plain, scrambled}) {
    EXPECT_EQ(MatchEncodedPassword(u"oldPass", field.data(), field.size()), PASSWORD_MATCH_LEGACY);
    EXPECT_EQ(MatchEncodedPassword(u"oldPas", field.data(), field.size()), PASSWORD_NO_MATCH);
  }
  // A typed text never starts with the hash's tag, so no old record looks
  // like a hash.
  EXPECT_NE(scrambled[0] | (scrambled[1] << 8), PASSWORD_HASH_TAG);
}

}  // namespace
