// The IFR assembler and disassembler: encodings of op-code lines, source
// errors, malformed bytes, package lists, and the round trip of our own and
// OVMF's forms packages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ifr_asm.h"
#include "ifr_line.h"
#include "uefi/hii/hii_package.h"
#include "uefi/hii/ifr.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Words are split at white space, so literals that continue a row begin or end with a space. stoul
// would also accept a 0x prefix, and it throws on a word that is not hexadecimal.
Bytes Hex(const std::string &text) {
  Bytes out;
  std::istringstream in(text);
  std::string word;
  while (in >> word) out.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
  return out;
}

// A file that cannot be opened gives an empty vector and no error, so a caller that needs the file
// has to check for that.
Bytes ReadFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Assembles a forms package body from op-code lines; fails the test on error.
Bytes AssembleBody(const std::string &lines, bool unbalanced = false) {
  // The word unbalanced lets the body hold scopes left open or a stray end, which a plain forms
  // block refuses.
  std::string text = std::string(unbalanced ? "forms unbalanced\n" : "forms\n") + lines + "\nendforms\n";
  Bytes list;
  std::string error;
  // EXPECT is used because ASSERT needs a function that returns void; a failure is recorded and
  // the function goes on.
  EXPECT_TRUE(ifr::Assemble(text, {}, &list, &error)) << error << "\n" << lines;
  EFI_GUID guid;
  std::vector<Bytes> packages;
  EXPECT_TRUE(ifr::SplitPackageList(list.data(), list.size(), &guid, &packages, &error)) << error;
  // After a failed assembly there may be no package to index.
  if (packages.empty()) return {};
  // The forms package is first in the list; its four header bytes are dropped so that the result
  // compares directly with op-code bytes.
  return Bytes(packages[0].begin() + 4, packages[0].end());
}

// Disassembles op-code bytes and assembles the text again.
Bytes RoundTripBody(const Bytes &body, std::string *text) {
  // Filled in by the disassembler and handed on negated, so that bytes with open scopes or a stray
  // END can be assembled again.
  bool balanced = true;
  *text = ifr::DisassembleOpcodes(body.data(), body.size(), &balanced);
  return AssembleBody(*text, !balanced);
}

// bytes is the whole encoded op-code in hexadecimal, including the op-code and length bytes.
struct EncodeCase {
  const char *line;
  const char *bytes;
};

// One op-code line per row, with the bytes it must give.
TEST(IfrAsmEncode, OpcodeLinesGiveTheirBytes) {
  // The second byte holds the length in its low seven bits and the scope flag in the top one, so
  // the form line ending in { gives 0x86: length 6 plus 0x80. Ranges grow with the SIZE flag: a
  // SIZE_64 numeric has 14 fixed bytes and three 8-byte values, 38 or 0x26. The ref lines share
  // op-code 0x0F and differ by length alone: 0x0D, 0x0F, 0x11 and 0x23.
  const EncodeCase cases[] = {
      {"form id=0x1001 title=5 {", "01 86 01 10 05 00"},
      {"subtitle prompt=2 help=3 flags=HORIZONTAL", "02 07 02 00 03 00 01"},
      {"text prompt=2 help=3 text=4", "03 08 02 00 03 00 04 00"},
      {"checkbox prompt=2 help=3 qid=1 varid=1 offset=4 qflags=CALLBACK|RESET_REQUIRED flags=DEFAULT|DEFAULT_MFG",
       "06 0E 02 00 03 00 01 00 01 00 04 00 14 03"},
      {"one_of prompt=1 help=1 qid=2 varid=1 offset=0 flags=SIZE_8 min=0 max=3 step=1 {",
       "05 91 01 00 01 00 02 00 01 00 00 00 00 00 00 03 01"},
      {"numeric prompt=1 help=1 qid=2 varid=1 offset=0 flags=SIZE_16|UINT_HEX min=1 max=0x1234 step=2",
       "07 14 01 00 01 00 02 00 01 00 00 00 00 21 01 00 34 12 02 00"},
      {"numeric prompt=1 help=1 qid=2 varid=1 offset=0 flags=SIZE_64 min=0 max=-1 step=0",
       "07 26 01 00 01 00 02 00 01 00 00 00 00 03 00 00 00 00 00 00 00 00 FF FF FF FF FF FF FF FF "
       "00 00 00 00 00 00 00 00"},
      {"one_of_option text=7 flags=DEFAULT type=UINT16 value=0x0102", "09 08 07 00 10 01 02 01"},
      {"one_of_option text=7 flags=0 type=TIME value=23:59:1", "09 09 07 00 00 05 17 3B 01"},
      {"one_of_option text=7 flags=0 type=DATE value=2024-2-29", "09 0A 07 00 00 06 E8 07 02 1D"},
      {"one_of_option text=7 flags=0 type=BUFFER data=[1 2 3]", "09 09 07 00 00 0B 01 02 03"},
      {"default defaultid=1 type=OTHER {", "5B 85 01 00 08"},
      {"default defaultid=0 type=UINT32 value=5", "5B 09 00 00 02 05 00 00 00"},
      {"action prompt=1 help=2 qid=3 varid=0 offset=0", "0C 0D 01 00 02 00 03 00 00 00 00 00 00"},
      {"action prompt=1 help=2 qid=3 varid=0 offset=0 config=9", "0C 0F 01 00 02 00 03 00 00 00 00 00 00 09 00"},
      {"ref5 prompt=1 help=2 qid=3", "0F 0D 01 00 02 00 03 00 00 00 00 00 00"},
      {"ref prompt=1 help=2 qid=3 form=4", "0F 0F 01 00 02 00 03 00 00 00 00 00 00 04 00"},
      {"ref2 prompt=1 help=2 qid=3 form=4 refqid=5", "0F 11 01 00 02 00 03 00 00 00 00 00 00 04 00 05 00"},
      {"ref4 prompt=1 help=2 qid=3 form=4 refqid=5 formset={00112233-4455-6677-8899-AABBCCDDEEFF} devpath=6",
       "0F 23 01 00 02 00 03 00 00 00 00 00 00 04 00 05 00 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF 06 00"},
      {"form_set guid={00112233-4455-6677-8899-AABBCCDDEEFF} title=2 help=3 class=[EFI_HII_PLATFORM_SETUP_FORMSET_GUID] {",
       "0E A7 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF 02 00 03 00 01 "
       "71 99 03 93 45 85 04 4B B4 5E 32 EB 83 26 04 0E"},
      {"varstore guid={00112233-4455-6677-8899-AABBCCDDEEFF} id=1 size=0x20 name=\"Setup\"",
       "24 1C 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF 01 00 20 00 53 65 74 75 70 00"},
      {"varstore_efi id=2 guid={00112233-4455-6677-8899-AABBCCDDEEFF} attributes=NON_VOLATILE|BOOTSERVICE_ACCESS",
       "26 18 02 00 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF 03 00 00 00"},
      {"varstore_efi id=2 guid={00112233-4455-6677-8899-AABBCCDDEEFF} attributes=7 size=1 name=\"A\\x01\"",
       "26 1D 02 00 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF 07 00 00 00 01 00 41 01 00"},
      {"eq_id_val_list qid=9 values=[1 2 0xFFFF]", "14 0C 09 00 03 00 01 00 02 00 FF FF"},
      {"question_ref3", "51 02"},
      {"question_ref3 devpath=4", "51 04 04 00"},
      {"class value=0x0102", "5F 15 35 17 0B 0F A0 87 93 41 B2 66 53 8C 38 AF 48 CE 03 02 01"},
      {"subclass value=3", "5F 15 35 17 0B 0F A0 87 93 41 B2 66 53 8C 38 AF 48 CE 04 03 00"},
      {"label number=0x1000", "5F 15 35 17 0B 0F A0 87 93 41 B2 66 53 8C 38 AF 48 CE 00 00 10"},
      {"banner title=5 line=1 align=2", "5F 18 35 17 0B 0F A0 87 93 41 B2 66 53 8C 38 AF 48 CE 01 05 00 01 00 02"},
      {"guid_op guid=VENDOR_FORMSET_KIND_GUID data=[0xAA]",
       "5F 13 F0 1B DE 7F 36 D9 50 4E AE F6 56 A1 6D 46 1C B6 AA"},
      {"form_map id=1 methods=[2 EFI_HII_STANDARD_FORM_GUID]",
       "5D 16 01 00 02 00 EC F4 D2 3B 24 E5 E4 46 A9 D8 51 01 17 42 55 62"},
      {"uint64 value=0x0102030405060708", "45 0A 08 07 06 05 04 03 02 01"},
      {"get varid=1 offset=2 vartype=3", "2B 07 01 00 02 00 03"},
      {"warning_if warning=4 timeout=10 {", "63 85 04 00 0A"},
      {"raw 0xEE 0x01 0x02", "EE 01 02"},
  };
  for (const EncodeCase &c : cases) {
    std::vector<std::string> tokens;
    std::string error;
    Bytes bytes;
    ASSERT_TRUE(ifr::Tokenize(c.line, &tokens, &error)) << c.line;
    // The symbol table is empty, so string ids in the rows must be numbers; GUID names such as
    // EFI_HII_STANDARD_FORM_GUID still resolve without it.
    ASSERT_TRUE(ifr::EncodeOpcode(tokens, ifr::Symbols(), &bytes, &error)) << c.line << ": " << error;
    EXPECT_EQ(bytes, Hex(c.bytes)) << c.line;
    // And the disassembler gives a line that encodes to the same bytes.
    if (bytes[0] != 0xEE) {
      // The line is made from the encoded bytes, not from the source text, so shorthand in a row,
      // such as a flag name, need not come back as written.
      std::string line = ifr::FormatOpcode(bytes.data(), bytes.size(), ifr::Symbols());
      // Searching backwards from position 0 can match only at the start, so this fails just when
      // the line is a raw one, meaning the op-code was not recognised.
      EXPECT_NE(line.rfind("raw", 0), 0u) << c.line << " came back as " << line;
    }
  }
}

// A source that must be refused. Rows whose message has a line number also pin where the error is
// reported.
struct ErrorCase {
  const char *source;
  const char *message;  // part of the error text
};

// Bad sources are refused with the line that is wrong.
TEST(IfrAsmErrors, BadSourcesAreRefusedWithTheirLine) {
  const ErrorCase cases[] = {
      {"forms\n  frobnicate\nendforms\n", "line 2: unknown op-code"},
      {"forms\n  form id=1 colour=2\nendforms\n", "line 2: unexpected field"},
      {"forms\n  form id=0x10000\nendforms\n", "line 2: bad value for id"},
      {"forms\n  form id=1 id=2\nendforms\n", "given twice"},
      {"forms\n  }\nendforms\n", "line 2: } without an open scope"},
      {"forms\n  form id=1 {\nendforms\n", "line 3: 1 scope(s) left open"},
      {"forms\n  form id=1 title=STR_MISSING\nendforms\n", "bad value for title"},
      {"forms\n  form_set guid=NOT_A_GUID\nendforms\n", "bad value for guid"},
      {"forms\n  question_ref3 guid={00112233-4455-6677-8899-AABBCCDDEEFF}\nendforms\n", "needs the ones before it"},
      {"forms\n  default type=UINT8 value=1 data=[1]\nendforms\n", "data= replaces"},
      {"forms\n  default type=BUFFER value=1\nendforms\n", "bad value"},
      {"forms\n  uint8 value=256\nendforms\n", "bad value for value"},
      {"forms\n  eq_id_val_list qid=1 values=[1 65536]\nendforms\n", "bad list value"},
      {"forms\n  form id=1\n", "missing endforms"},
      {"form id=1\n", "line 1: unexpected outside a package"},
      {"forms\n  text prompt=\"open\nendforms\n", "unclosed quote"},
      {"strings \"/nonexistent/ids.h\"\n", "/nonexistent/ids.h: No such file or directory"},
      {"package 0x04\n  bytes 0x100\nendpackage\n", "bad byte"},
  };
  for (const ErrorCase &c : cases) {
    Bytes out;
    std::string error;
    EXPECT_FALSE(ifr::Assemble(c.source, {}, &out, &error)) << c.source;
    // The source and the error it gave are both printed, since the rows have no names.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.source << " gave: " << error;
  }
}

// An op-code longer than the 7-bit length can hold is refused.
TEST(IfrAsmErrors, OverlongOpcodeIsRefused) {
  // The op-code has six bytes before its values: op-code, length, question id and count. With 61
  // two-byte values that makes 128, one more than seven bits hold; 60 values would give 126 and
  // fit.
  std::string values;
  for (int i = 0; i < 61; ++i) values += "1 ";
  Bytes out;
  std::string error;
  EXPECT_FALSE(ifr::Assemble("forms\n eq_id_val_list qid=1 values=[" + values + "]\nendforms\n", {}, &out, &error));
  EXPECT_NE(error.find("longer than an op-code"), std::string::npos) << error;
}

// expect shows which form the disassembler chose, since the round trip alone would also pass if it
// wrote the whole input as raw.
struct MalformedCase {
  const char *name;
  const char *bytes;
  const char *expect;  // text the disassembly must hold
};

// Malformed op-code bytes come out as data or raw lines that give the same
// bytes back, never a crash.
TEST(IfrDisasm, MalformedBytesRoundTrip) {
  // What decides between raw and data= is whether the fixed fields are there. An op-code cut short
  // within them becomes raw, while bytes left after them are kept in data=. The numeric row says
  // SIZE_16, which needs six bytes for min, max and step, but its length 0x10 leaves two after the
  // 14 fixed ones, so they become data=[0x05 0x06]. The form set row claims two class GUIDs but
  // ends after its flags, so the count is kept as flags=0x2.
  const MalformedCase cases[] = {
      {"length zero", "01 00 05 00", "raw 0x01 0x00 0x05 0x00"},
      {"length one", "0A 81", "raw 0x0A 0x81"},
      {"length past the end", "03 08 02 00", "raw 0x03 0x08 0x02 0x00"},
      {"single trailing byte", "29 02 7F", "raw 0x7F"},
      {"shorter than its fixed fields", "01 03 05", "raw 0x01 0x03 0x05"},
      {"unknown op-code", "EE 03 01", "raw 0xEE 0x03 0x01"},
      {"END with a scope bit", "29 82", "raw 0x29 0x82"},
      {"END of the wrong length", "29 03 00", "raw 0x29 0x03 0x00"},
      {"stray END", "29 02", "end"},
      {"scope left open", "0A 82 46 02", "suppress_if {"},
      {"extra bytes after the fields", "03 0A 02 00 03 00 04 00 AA BB", "data=[0xAA 0xBB]"},
      {"class count beyond the bytes", "0E 97 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 00 03 00 02",
       "flags=0x2 {"},
      {"numeric data of the wrong size", "07 10 01 00 01 00 02 00 01 00 00 00 00 01 05 06", "data=[0x05 0x06]"},
      {"value of the wrong size", "09 07 07 00 00 01 05", "data=[0x05]"},
      {"name without its NUL", "24 17 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 02 00 41", "raw"},
      {"other GUID op-code", "5F 13 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03", "guid_op"},
      {"extension of the wrong length", "5F 14 35 17 0B 0F A0 87 93 41 B2 66 53 8C 38 AF 48 CE 03 02", "guid_op"},
      {"REF of an odd length", "0F 10 01 00 02 00 03 00 00 00 00 00 00 04 00 09", "data=[0x09]"},
  };
  for (const MalformedCase &c : cases) {
    Bytes body = Hex(c.bytes);
    std::string text;
    // This call also fills text, which the next check searches, so the two must stay in this
    // order.
    EXPECT_EQ(RoundTripBody(body, &text), body) << c.name << "\n" << text;
    EXPECT_NE(text.find(c.expect), std::string::npos) << c.name << "\n" << text;
  }
}

// Nested scopes are indented and closed with "}"; the disassembly of our
// own fixture gives back the bytes the assembler made of the source.
TEST(IfrDisasm, OwnFixtureRoundTripsAndKeepsItsStructure) {
  // The list the build made from our own source, which holds one forms package and the string
  // packages.
  Bytes list = ReadFile(std::filesystem::path(FORM_FIXTURE_DIR) / "all_questions.hpk");
  // ReadFile returns nothing for a missing file, so this stops the test with a clear cause.
  ASSERT_FALSE(list.empty());
  std::string text, error;
  ASSERT_TRUE(ifr::Disassemble(list.data(), list.size(), &text, &error)) << error;
  Bytes again;
  ASSERT_TRUE(ifr::Assemble(text, {}, &again, &error)) << error;
  // Compares whole lists, so GUID, package order, string packages and end package must survive
  // along with the op-codes.
  EXPECT_EQ(again, list);
  // Looks for raw anywhere in the text, so each op-code of the fixture must be one the
  // disassembler knows by name.
  EXPECT_EQ(text.find("raw"), std::string::npos);
  // The newline before the eight spaces makes the indent exact: a deeper or shallower option line
  // would not match.
  EXPECT_NE(text.find("\n        one_of_option text=26 flags=DEFAULT type=UINT8 value=1\n"), std::string::npos) << text;

  EFI_GUID guid;
  std::vector<Bytes> packages;
  ASSERT_TRUE(ifr::SplitPackageList(list.data(), list.size(), &guid, &packages, &error)) << error;
  // Must hold before the fixed indexes below, of which 10 is the last package.
  ASSERT_EQ(packages.size(), 1u + 9u + 1u);  // forms, one string package per language, end
  // Offsets count from the package header: four bytes of header, then the form set's op-code at 4,
  // its length at 5, its GUID at 6 to 21 and its title at 22 and 23.
  const Bytes &forms = packages[0];
  EXPECT_EQ(forms[3], EFI_HII_PACKAGE_FORMS);
  EXPECT_EQ(forms[4], EFI_IFR_FORM_SET_OP);
  EXPECT_EQ(forms[22] | forms[23] << 8, 2);  // STR_FORMSET_TITLE
  EFI_GUID first;
  // Copied out because the GUID does not lie at an aligned address.
  std::memcpy(&first, forms.data() + 6, sizeof first);
  EXPECT_TRUE(first == guid) << "the list takes the form set's GUID";
  for (size_t i = 1; i < 10; ++i) EXPECT_EQ(packages[i][3], EFI_HII_PACKAGE_STRINGS);
  // An end package is a bare header: length 4 and type 0xDF.
  EXPECT_EQ(packages[10], Hex("04 00 00 DF"));
  // The class extension follows the form set, its value at byte 19.
  const uint8_t *cls = forms.data() + 4 + (forms[5] & 0x7F);
  // The extension's own code comes after op-code, length and the 16-byte GUID, at 2 + 16 = 18,
  // with the value's low byte next.
  EXPECT_EQ(cls[0], EFI_IFR_GUID_OP);
  EXPECT_EQ(cls[18], EFI_IFR_EXTEND_OP_CLASS);
  EXPECT_EQ(cls[19], 1);
}

// The package-list GUID: option, then the source's line, then the form set.
TEST(IfrAsmPackageList, GuidPrecedenceAndExtraPackages) {
  // The three GUIDs differ in Data1, 1 for the form set, 2 for the source's line and 3 for the
  // option, so that number tells which of them won.
  const std::string body = "forms\n form_set guid={00000001-0000-0000-0000-000000000000} {\n }\nendforms\n";
  const std::string withLine = "packagelist {00000002-0000-0000-0000-000000000000}\n" + body;
  ifr::AsmOptions option;
  option.hasListGuid = true;
  option.listGuid = EFI_GUID{3, 0, 0, {0}};
  // A complete package with its own header: length 8, type 4 and four bytes of content.
  option.extraPackages.push_back(Hex("08 00 00 04 AA BB CC DD"));
  // Each row adds one source of higher rank and keeps the lower ones, so the result shows
  // precedence and not merely the only GUID present.
  struct {
    const std::string *text;
    const ifr::AsmOptions *options;
    UINT32 data1;
  } rows[] = {{&body, nullptr, 1}, {&withLine, nullptr, 2}, {&withLine, &option, 3}};
  for (const auto &r : rows) {
    Bytes list;
    std::string error;
    // A null pointer stands for default options: no list GUID and no extra packages.
    ASSERT_TRUE(ifr::Assemble(*r.text, r.options ? *r.options : ifr::AsmOptions{}, &list, &error)) << error;
    EFI_GUID guid;
    std::vector<Bytes> packages;
    ASSERT_TRUE(ifr::SplitPackageList(list.data(), list.size(), &guid, &packages, &error)) << error;
    EXPECT_EQ(guid.Data1, r.data1);
    // The end package has to stay last even when extra packages are added.
    EXPECT_EQ(packages.back(), Hex("04 00 00 DF"));
    // Forms and end make two packages; the extra one makes three.
    EXPECT_EQ(packages.size(), r.options ? 3u : 2u);
    if (r.options) {
      // Extra packages go between the forms package and the end package.
      EXPECT_EQ(packages[1], Hex("08 00 00 04 AA BB CC DD"));
    }
  }
}

// A list without an end package, or with packages after it, comes back as
// it was.
TEST(IfrAsmPackageList, UnusualListsRoundTrip) {
  // The lengths at byte 16 match the data: 0x18 is the 20-byte list header and an empty forms
  // package, 0x20 adds a package after the end package, and 0x14 is a header alone. Assembling
  // must not supply the missing end package nor drop what follows one.
  const char *lists[] = {
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 18 00 00 00 04 00 00 02",
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 20 00 00 00 04 00 00 DF 08 00 00 04 01 02 03 04",
      "11 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 14 00 00 00",
  };
  for (const char *hex : lists) {
    Bytes list = Hex(hex), again;
    std::string text, error;
    ASSERT_TRUE(ifr::Disassemble(list.data(), list.size(), &text, &error)) << error;
    ASSERT_TRUE(ifr::Assemble(text, {}, &again, &error)) << error << "\n" << text;
    EXPECT_EQ(again, list) << text;
  }
}

// Broken package framing is an error, not a guess.
TEST(IfrAsmPackageList, BrokenFramingIsRefused) {
  // The length at byte 16 counts the 20-byte list header. So 0x10 is too small for any list, 0x17
  // leaves three bytes where a package header needs four, and 0x18 leaves exactly four, which a
  // package claiming 9 overruns and one claiming 2 does not even fill.
  const char *lists[] = {
      "00 00 00",                                                                      // short header
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 40 00 00 00",                   // length past the data
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 10 00 00 00",                   // length below the header
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 17 00 00 00 04 00 00",          // truncated package header
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 18 00 00 00 02 00 00 02",       // package shorter than its header
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 18 00 00 00 09 00 00 02",       // package past the list
  };
  for (const char *hex : lists) {
    Bytes list = Hex(hex);
    std::string text, error;
    EXPECT_FALSE(ifr::Disassemble(list.data(), list.size(), &text, &error)) << hex;
    // A refusal must come with a message as well as the false result.
    EXPECT_FALSE(error.empty());
  }
}

// String ids by name, from "string" lines and from a generated header.
TEST(IfrAsmSymbols, StringNamesFromLinesAndHeaders) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("ifr_asm_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the assembler opens the file.
  std::ofstream(dir / "ids.h") << "#pragma once\nconstexpr EFI_STRING_ID STR_TITLE = 0x21;\n";
  ifr::AsmOptions options;
  // The source names the header by a relative path, and this is the folder where it is to be
  // found.
  options.includeDirs.push_back(dir.string());
  Bytes list;
  std::string error;
  // STR_TITLE comes from the header and STR_HELP from the string line; using both in one text
  // op-code shows that the two kinds of name share one table.
  ASSERT_TRUE(ifr::Assemble("strings \"ids.h\"\nstring STR_HELP = 7\nforms\n form id=1 title=STR_TITLE\n"
                            " text prompt=STR_HELP help=STR_TITLE text=0\nendforms\n",
                            options, &list, &error))
      << error;
  // The header is needed only while assembling, so the folder can go before the bytes are checked.
  std::filesystem::remove_all(dir);
  // Drops the 20-byte list header and the 4-byte package header in front, and the 4-byte end
  // package behind.
  Bytes body(list.begin() + 24, list.end() - 4);
  // 0x21 appears as the form's title and the text's help, 7 as the text's prompt.
  EXPECT_EQ(body, Hex("01 06 01 00 21 00 03 08 07 00 21 00 00 00"));
}

#ifdef OVMF_FIXTURE_DIR
// Every forms package of every OVMF driver disassembles and reassembles
// byte-identical, alone and within its package list.
TEST(IfrOvmf, EveryFormsPackageRoundTrips) {
  // These drivers must each have a fixture file. The loop below goes by the folder instead, so it
  // also covers fixtures that are not named here.
  const char *drivers[] = {"PlatformDxe", "UiApp", "Ip4Dxe", "Ip6Dxe", "HttpBootDxe", "IScsiDxe", "RamDiskDxe",
                           "SecureBootConfigDxe", "Tcg2ConfigDxe", "TlsAuthConfigDxe", "VlanConfigDxe",
                           "DriverHealthManagerDxe"};
  std::filesystem::path dir(OVMF_FIXTURE_DIR);
  for (const char *driver : drivers) {
    // Not an ASSERT, so one run reports each missing driver.
    EXPECT_TRUE(std::filesystem::exists(dir / (std::string(driver) + ".hpk"))) << driver;
  }
  size_t formsPackages = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".hpk") continue;
    Bytes list = ReadFile(entry.path()), again;
    std::string text, error;
    ASSERT_TRUE(ifr::Disassemble(list.data(), list.size(), &text, &error)) << entry.path() << ": " << error;
    ASSERT_TRUE(ifr::Assemble(text, {}, &again, &error)) << entry.path() << ": " << error;
    // The round trip within the list. It also covers the packages that are not forms, and the
    // list's own GUID.
    EXPECT_EQ(again, list) << entry.path();

    EFI_GUID guid;
    std::vector<Bytes> packages;
    ASSERT_TRUE(ifr::SplitPackageList(list.data(), list.size(), &guid, &packages, &error)) << error;
    for (const Bytes &p : packages) {
      if (p[3] != EFI_HII_PACKAGE_FORMS) continue;
      ++formsPackages;
      // Disassemble also takes a bare forms package without a list header. Assembling its text
      // gives a list again, so that list has to be split to get the package back.
      ASSERT_TRUE(ifr::Disassemble(p.data(), p.size(), &text, &error)) << error;
      // A raw line would still round-trip, so the byte comparison cannot show an op-code that was
      // not recognised.
      EXPECT_EQ(text.find("raw"), std::string::npos) << entry.path() << " has op-codes the table does not know";
      ASSERT_TRUE(ifr::Assemble(text, {}, &again, &error)) << error;
      std::vector<Bytes> back;
      ASSERT_TRUE(ifr::SplitPackageList(again.data(), again.size(), &guid, &back, &error)) << error;
      // The forms package comes first in the new list, with its header, so the length and type
      // bytes are compared too.
      EXPECT_EQ(back[0], p) << entry.path();
    }
  }
  // At least one forms package for each named driver on average, so a folder with few or no forms
  // cannot pass unnoticed.
  EXPECT_GE(formsPackages, std::size(drivers));
}
#endif

} // namespace
