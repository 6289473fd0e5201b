// The string compiler and the string-package reader: sources, the package
// bytes they give, every block type, malformed packages, and OVMF's string
// packages.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ifr_asm.h"
#include "string_compiler.h"
#include "string_package_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Turns space-separated base-16 words into bytes. Adjacent literals are joined without a gap, so
// each continued literal needs its leading space: "00" followed by "22" would read as the one word
// 0022 and give a single byte 0x22. A word that is not hexadecimal makes stoul throw, which fails
// the test.
Bytes Hex(const std::string &text) {
  Bytes out;
  std::istringstream in(text);
  std::string word;
  while (in >> word) out.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
  return out;
}

// A string package for "en" with the given block bytes (END not added).
Bytes Package(const Bytes &blocks) {
  // The fixed header is zeroed space at first and is copied in last, because its length fields
  // depend on what is appended after it.
  Bytes p(sizeof(EFI_HII_STRING_PACKAGE_HDR), 0);
  p.push_back('e');
  p.push_back('n');
  p.push_back(0);
  EFI_HII_STRING_PACKAGE_HDR h{};
  // Taken before the blocks are appended, so both fields point just past the language's NUL: 46
  // header bytes plus "en" and its NUL give 49.
  h.HdrSize = h.StringInfoOffset = static_cast<UINT32>(p.size());
  p.insert(p.end(), blocks.begin(), blocks.end());
  // The package length covers header, language and blocks, so it can be set only now; six block
  // bytes give 49 + 6 = 55.
  h.Header.Set(static_cast<UINT32>(p.size()), EFI_HII_PACKAGE_STRINGS);
  std::memcpy(p.data(), &h, sizeof h);
  return p;
}

// Keeps only id and text, dropping fonts and offsets, so that packages laid out differently can be
// compared. If an id occurred twice, the later text would win.
std::map<EFI_STRING_ID, std::u16string> Texts(const hii::StringPackage &p) {
  std::map<EFI_STRING_ID, std::u16string> m;
  for (const auto &e : p.strings) m[e.id] = e.text;
  return m;
}

// The ids come out as 1, 5, 6 and 0x200: STR_C has no id of its own and follows the pinned 5.
// STR_C and STR_FAR have only en-US text, which leaves the other languages to the fallback.
const char kSource[] = R"(# two strings, a pinned id and a gap
string STR_A
  en-US "Yes"
  de-DE "Ja"
string STR_B = 5
  en-US "caf\u00E9 \"x\""
  ja-JP "はい"
string STR_C
  en-US "C"
string STR_FAR = 0x200
  en-US "far"
)";

// Ids count on from the last one; gaps become SKIP1 or SKIP2 blocks; a
// missing text falls back to en-US; the header lists the ids.
TEST(HiiStringsCompile, PackagesHeaderAndFallback) {
  hii::StringSource source;
  std::string error;
  ASSERT_TRUE(hii::ParseStringSource(kSource, &source, &error)) << error;
  auto packages = hii::CompileStrings(source);
  // The count is asserted before packages are indexed below. Each known language gets a package,
  // including those the source has no text for.
  ASSERT_EQ(packages.size(), hii::kLanguageCount);

  const Bytes &en = packages[0];
  // The blocks start after the 46 fixed bytes and the six bytes of the language, at offset 52.
  size_t blocks = sizeof(EFI_HII_STRING_PACKAGE_HDR) + 6;  // "en-US\0"
  // A skip count is the number of ids passed over. After id 1 the next is 2, and skipping 3 leads
  // to 5; after id 6 the next is 7, and 7 + 0x1F9 = 0x200. The last 00 is the END block, after the
  // two-byte terminator of "far".
  Bytes expected = Hex("14 59 00 65 00 73 00 00 00"  // 1 "Yes"
                       " 22 03"                      // skip 2..4
                       " 14 63 00 61 00 66 00 E9 00 20 00 22 00 78 00 22 00 00 00"
                       " 14 43 00 00 00"             // 6 "C"
                       " 21 F9 01"                   // skip 7..0x1FF
                       " 14 66 00 61 00 72 00 00 00 00");
  // Asserted first so that a wrong size stops the test before the iterator below is moved by
  // blocks.
  ASSERT_EQ(en.size(), blocks + expected.size());
  EXPECT_EQ(Bytes(en.begin() + static_cast<std::ptrdiff_t>(blocks), en.end()), expected);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(en.data()) + 46), "en-US");

  // language is an index into kLanguages, which has the same order as the packages: 0 is en-US, 4
  // ja-JP and 5 de-DE. The rows for 5 with id 5 and for 8 with id 0x200 have no text of their own
  // and expect the en-US one.
  struct Row {
    size_t language;
    EFI_STRING_ID id;
    std::u16string text;
  } rows[] = {{0, 1, u"Yes"}, {5, 1, u"Ja"}, {4, 5, u"はい"}, {5, 5, u"café \"x\""}, {8, 0x200, u"far"}};
  for (const Row &r : rows) {
    hii::StringPackage p;
    ASSERT_EQ(hii::ReadStringPackage(packages[r.language].data(), packages[r.language].size(), &p), EFI_SUCCESS);
    EXPECT_EQ(p.language, hii::kLanguages[r.language]);
    // Indexing the temporary map with a missing id yields an empty string, so a lost string shows
    // up as a text mismatch rather than a fault.
    EXPECT_EQ(Texts(p)[r.id], r.text) << hii::kLanguages[r.language] << " " << r.id;
    // Skipped ids give no entries, and the fallback fills in missing texts, so each language holds
    // the same four strings.
    EXPECT_EQ(p.strings.size(), 4u);
  }

  // The header gives ids in decimal whatever the source used, so 0x200 must appear as 512.
  std::string header = hii::GenerateHeader(source, "x.str");
  EXPECT_NE(header.find("constexpr EFI_STRING_ID STR_B = 5;\n"), std::string::npos);
  EXPECT_NE(header.find("constexpr EFI_STRING_ID STR_C = 6;\n"), std::string::npos);
  EXPECT_NE(header.find("constexpr EFI_STRING_ID STR_FAR = 512;\n"), std::string::npos);

  // The 7 in Data1 is a marker to recognise the GUID by once the list is split again.
  Bytes list = hii::BuildPackageList(EFI_GUID{7, 0, 0, {0}}, packages);
  EFI_GUID guid;
  std::vector<Bytes> split;
  ASSERT_TRUE(ifr::SplitPackageList(list.data(), list.size(), &guid, &split, &error)) << error;
  // One package per language, plus the end package that closes the list.
  EXPECT_EQ(split.size(), hii::kLanguageCount + 1);
  EXPECT_EQ(guid.Data1, 7u);
}

// A source that must be refused, and a part of the error text it must give. Rows that start with
// "line N" also pin the reported line.
struct SourceError {
  const char *source;
  const char *message;
};

// Each source has one defect, and the message must name that defect. Several rows stop right after
// the string line, such as id 0 or an id past 0xFFFF, so the id error has to be reported ahead of
// the missing en-US text. With 0xFFFF taken, the next unnumbered string has no id left and fails
// on its own line, 3.
TEST(HiiStringsCompile, BadSourcesAreRefused) {
  const SourceError cases[] = {
      {"string STR_A\n  fr-FR \"Oui\"\n", "STR_A has no en-US text"},
      {"string STR_A\n  en-US \"a\"\nstring STR_A\n  en-US \"b\"\n", "line 3: string defined twice"},
      {"string STR_A = 3\n  en-US \"a\"\nstring STR_B = 3\n  en-US \"b\"\n", "line 3: string id used twice"},
      {"string STR_A = 0\n", "line 1: bad string id"},
      {"string STR_A = 0x10000\n", "bad string id"},
      {"string STR_A = 0xFFFF\n  en-US \"a\"\nstring STR_B\n", "line 3: string ids run past"},
      {"string 9X\n", "needs a name"},
      {"string STR_A\n  xx-XX \"a\"\n", "line 2: unknown language"},
      {"  en-US \"a\"\n", "text before the first string"},
      {"string STR_A\n  en-US \"a\"\n  en-US \"b\"\n", "en-US text given twice"},
      {"string STR_A\n  en-US \"a\\q\"\n", "line 2: expected a quoted"},
      {"string STR_A\n  en-US \"unclosed\n", "expected a quoted"},
      {"string STR_A\n  en-US \"\xF0\x9F\x98\x80\"\n", "expected a quoted"},  // outside UCS-2
      {"string STR_A\n  en-US \"\xC3\"\n", "expected a quoted"},              // truncated UTF-8
      {"string STR_A\n  en-US \"\xC0\xAF\"\n", "expected a quoted"},          // overlong
      {"string STR_A\n  en-US \"a\" trailing\n", "expected a quoted"},
  };
  for (const SourceError &c : cases) {
    hii::StringSource source;
    std::string error;
    EXPECT_FALSE(hii::ParseStringSource(c.source, &source, &error)) << c.source;
    // A part is searched for, so wording around it may change; an empty error fails too, as no
    // expected message is empty.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.source << " gave: " << error;
  }
}

// The source example of the README compiles as it stands (comments after
// names and ids included), and a comment is no id or name.
TEST(HiiStringsCompile, ReadmeExampleAndCommentsAfterNames) {
  // The path comes from the build, so an edit to the README's example is tested along with the
  // code.
  std::ifstream readme(HII_STRINGS_README);
  ASSERT_TRUE(readme) << HII_STRINGS_README;
  std::string example, line;
  // Set at the heading. From there, lines indented by four spaces are collected without the
  // indent, prose before the first of them is passed over, and the first unindented text after
  // them ends the example. Blank lines are dropped, so line numbers in an error count only the
  // collected lines.
  bool inSource = false;
  while (std::getline(readme, line)) {
    if (line == "## The source") inSource = true;
    else if (inSource && line.rfind("    ", 0) == 0) example += line.substr(4) + "\n";
    else if (inSource && !example.empty() && !line.empty()) break;
  }
  // Catches a renamed heading or a changed indent, which would otherwise leave nothing to compile.
  ASSERT_FALSE(example.empty());
  hii::StringSource source;
  std::string error;
  ASSERT_TRUE(hii::ParseStringSource(example, &source, &error)) << error << "\n" << example;
  ASSERT_EQ(source.strings.size(), 2u);
  EXPECT_EQ(source.strings[0].id, 1);
  EXPECT_EQ(source.strings[1].id, 0x40);

  const SourceError refused[] = {
      {"string STR_A # note\n  en-US \"a\"\nstring STR_A#x\n", "line 3: string defined twice"},
      {"string STR_A = # no id\n", "line 1: expected = ID"},
      {"string STR_A = 5 6\n", "unexpected text after the id"},
      {"string # STR_A\n", "needs a name"},
  };
  // error is reused between rows, but the expected messages differ, so text left from one row
  // cannot satisfy the next.
  for (const SourceError &c : refused) {
    hii::StringSource s2;
    EXPECT_FALSE(hii::ParseStringSource(c.source, &s2, &error)) << c.source;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.source << " gave: " << error;
  }
}

// Every block type: texts in both encodings, with and without fonts, counted
// blocks, duplicates, skips and extended blocks.
TEST(StringPackageReader, ReadsEveryBlockType) {
  // Strings carry no id in the bytes: ids count from 1, a counted block takes one per text, and
  // extended blocks take none. After the duplicate at 11, SKIP1 with 2 moves the next id from 12
  // to 14, and SKIP2 with 0x0100 moves it to 14 + 256 = 270. Extended lengths include their own
  // header, so the font block's 0x11 covers its 17 bytes from the 31 to the name's terminator.
  Bytes p = Package(Hex(
      "31 40 11 00 07 10 00 01 00 00 00 41 00 72 00 00 00"  // EXT2 FONT: id 7, size 16, bold, "Ar"
      " 14 41 00 00 00"                                      // 1 UCS2 "A"
      " 15 07 42 00 00 00"                                   // 2 UCS2_FONT font 7 "B"
      " 16 02 00 43 00 00 00 44 00 00 00"                    // 3, 4 STRINGS_UCS2 "C" "D"
      " 17 07 01 00 45 00 00 00"                             // 5 STRINGS_UCS2_FONT "E"
      " 10 E9 74 00"                                         // 6 SCSU "ét"
      " 11 07 46 00"                                         // 7 SCSU_FONT "F"
      " 12 02 00 47 00 48 00"                                // 8, 9 STRINGS_SCSU
      " 13 07 01 00 49 00"                                   // 10 STRINGS_SCSU_FONT
      " 20 02 00"                                            // 11 duplicate of 2
      " 22 02"                                               // skip 12, 13
      " 21 00 01"                                            // skip 14..269
      " 30 99 05 AA BB"                                      // EXT1, ignored
      " 32 99 08 00 00 00 CC DD"                             // EXT4, ignored
      " 14 5A 00 00 00"                                      // 270 "Z"
      " 00"));
  hii::StringPackage sp;
  ASSERT_EQ(hii::ReadStringPackage(p.data(), p.size(), &sp), EFI_SUCCESS);
  EXPECT_EQ(sp.language, "en");
  ASSERT_EQ(sp.fonts.size(), 1u);
  EXPECT_EQ(sp.fonts[0].id, 7);
  EXPECT_EQ(sp.fonts[0].size, 16);
  EXPECT_EQ(sp.fonts[0].style, EFI_HII_FONT_STYLE_BOLD);
  EXPECT_EQ(sp.fonts[0].name, u"Ar");
  // The expected entries in id order. The duplicate, id 11, takes over both the text and font 7 of
  // id 2.
  struct Row {
    EFI_STRING_ID id;
    std::u16string text;
    int font;
  } rows[] = {{1, u"A", hii::kNoFont}, {2, u"B", 7}, {3, u"C", hii::kNoFont}, {4, u"D", hii::kNoFont},
              {5, u"E", 7},            {6, u"ét", hii::kNoFont}, {7, u"F", 7}, {8, u"G", hii::kNoFont},
              {9, u"H", hii::kNoFont}, {10, u"I", 7}, {11, u"B", 7}, {270, u"Z", hii::kNoFont}};
  // Must hold before the loop, which indexes both sequences by the same i.
  ASSERT_EQ(sp.strings.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(sp.strings[i].id, rows[i].id);
    EXPECT_EQ(sp.strings[i].text, rows[i].text) << rows[i].id;
    EXPECT_EQ(sp.strings[i].fontId, rows[i].font) << rows[i].id;
  }
  // Index 10 is id 11 and index 1 is id 2, since the ids up to 11 have no gap.
  EXPECT_EQ(sp.strings[10].offset, sp.strings[1].offset) << "a duplicate points at its original";
}

// name labels the row in a failure message; status tells malformed input apart from well-formed
// input the reader does not support.
struct BadPackage {
  const char *name;
  Bytes bytes;
  EFI_STATUS status;
};

// Malformed packages are refused, never overrun.
TEST(StringPackageReader, MalformedPackagesAreRefused) {
  // The 55-byte base for the variants below, each of which changes one thing so that only that
  // check can refuse it.
  Bytes good = Package(Hex("14 41 00 00 00 00"));
  // Byte 3 is the package type, above the 24-bit length in bytes 0 to 2.
  Bytes wrongType = good;
  wrongType[3] = EFI_HII_PACKAGE_FORMS;
  // Claims 56 bytes while the buffer holds 55.
  Bytes longer = good;
  longer[0] = static_cast<uint8_t>(good.size() + 1);
  // Byte 4 is the low byte of HdrSize, here one more than the whole package.
  Bytes hdrPastEnd = good;
  hdrPastEnd[4] = static_cast<uint8_t>(good.size() + 1);
  // Byte 8 is the low byte of StringInfoOffset; 40 lies before the header's end at 49.
  Bytes infoBeforeHdr = good;
  infoBeforeHdr[8] = 40;
  // Byte 48 is the NUL after "en", the last byte that HdrSize covers.
  Bytes noLanguageNul = good;
  noLanguageNul[48] = 'x';
  // Cut within the 46 fixed bytes, while the length field still says 55.
  Bytes truncatedHeader(good.begin(), good.begin() + 20);
  // Some rows miss by the smallest step: the EXT2 length 3 is one below its four-byte header, and
  // the font block of 12 leaves one byte for the name after 11 fixed ones. SKIP2 with 0xFFFF moves
  // the next id from 1 to 0x10000, past what an id can hold. The SCSU tag row alone expects
  // EFI_UNSUPPORTED.
  const BadPackage cases[] = {
      {"no END block", Package(Hex("14 41 00 00 00")), EFI_INVALID_PARAMETER},
      {"text without terminator", Package(Hex("14 41 00 42 00")), EFI_INVALID_PARAMETER},
      {"odd bytes at the end of a text", Package(Hex("14 41 00 42")), EFI_INVALID_PARAMETER},
      {"SCSU without terminator", Package(Hex("10 41 42")), EFI_INVALID_PARAMETER},
      {"SCSU window tags", Package(Hex("10 01 41 00 00")), EFI_UNSUPPORTED},
      {"count past the texts", Package(Hex("16 03 00 41 00 00 00 00")), EFI_INVALID_PARAMETER},
      {"truncated SKIP2", Package(Hex("21 01")), EFI_INVALID_PARAMETER},
      {"duplicate of an unknown id", Package(Hex("20 05 00 00")), EFI_INVALID_PARAMETER},
      {"EXT length below its header", Package(Hex("31 01 03 00 00")), EFI_INVALID_PARAMETER},
      {"EXT length past the package", Package(Hex("32 01 FF 00 00 00 00")), EFI_INVALID_PARAMETER},
      {"font name past its block", Package(Hex("31 40 0C 00 07 10 00 00 00 00 00 41 00 00 00 00")),
       EFI_INVALID_PARAMETER},
      {"ids past 0xFFFF", Package(Hex("21 FF FF 14 41 00 00 00 00")), EFI_INVALID_PARAMETER},
      {"unknown block type", Package(Hex("50 00")), EFI_INVALID_PARAMETER},
      {"not a string package", wrongType, EFI_INVALID_PARAMETER},
      {"length past the buffer", longer, EFI_INVALID_PARAMETER},
      {"header size past the package", hdrPastEnd, EFI_INVALID_PARAMETER},
      {"blocks inside the header", infoBeforeHdr, EFI_INVALID_PARAMETER},
      {"language without NUL", noLanguageNul, EFI_INVALID_PARAMETER},
      {"truncated header", truncatedHeader, EFI_INVALID_PARAMETER},
  };
  for (const BadPackage &c : cases) {
    hii::StringPackage sp;
    EXPECT_EQ(hii::ReadStringPackage(c.bytes.data(), c.bytes.size(), &sp), c.status) << c.name;
  }
  // The unchanged base must read, which shows that the variants fail through their change and not
  // through the base.
  hii::StringPackage sp;
  EXPECT_EQ(hii::ReadStringPackage(good.data(), good.size(), &sp), EFI_SUCCESS);
  EXPECT_EQ(hii::ReadStringPackage(nullptr, 0, &sp), EFI_INVALID_PARAMETER);
}

#ifdef OVMF_FIXTURE_DIR
// Every string package of OVMF reads; each text is the NUL-terminated UCS-2
// the bytes hold at its offset; written again and read back, it gives the
// same strings.
TEST(StringPackageOvmf, EveryStringPackageReadsAsItsBytesHoldIt) {
  size_t packages = 0;
  for (const auto &entry : std::filesystem::directory_iterator(OVMF_FIXTURE_DIR)) {
    if (entry.path().extension() != ".hpk") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    Bytes list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EFI_GUID guid;
    std::vector<Bytes> split;
    std::string error;
    ASSERT_TRUE(ifr::SplitPackageList(list.data(), list.size(), &guid, &split, &error)) << error;
    for (const Bytes &p : split) {
      // The type is the top byte of the little-endian header word.
      if (p[3] != EFI_HII_PACKAGE_STRINGS) continue;
      ++packages;
      hii::StringPackage sp;
      ASSERT_EQ(hii::ReadStringPackage(p.data(), p.size(), &sp), EFI_SUCCESS) << entry.path();
      EXPECT_FALSE(sp.language.empty());
      EXPECT_FALSE(sp.strings.empty()) << entry.path();
      for (const hii::StringEntry &e : sp.strings) {
        // The comparison below takes two bytes per character, which holds only for UCS-2 blocks.
        ASSERT_FALSE(e.scsu);
        // Checked ahead of the copy so that it stays within the package. The terminator counts
        // too: three characters need 8 bytes.
        ASSERT_LE(e.offset + 2 * (e.text.size() + 1), p.size());
        // One unit longer than the text, to compare the terminator as well; the filler is not NUL,
        // so it cannot pass for one.
        std::u16string atOffset(e.text.size() + 1, u'?');
        // Copied rather than read through a char16_t pointer, because a text may begin at an odd
        // offset.
        std::memcpy(atOffset.data(), p.data() + e.offset, 2 * atOffset.size());
        EXPECT_EQ(atOffset, e.text + u'\0') << entry.path() << " id " << e.id;
      }
      // Only ids and texts are passed on, so fonts and shared duplicates are not expected to
      // survive; the comparison is by id and text, not by bytes.
      Bytes rewritten = hii::WriteStringPackage(sp.language, Texts(sp));
      hii::StringPackage again;
      ASSERT_EQ(hii::ReadStringPackage(rewritten.data(), rewritten.size(), &again), EFI_SUCCESS);
      EXPECT_EQ(Texts(again), Texts(sp)) << entry.path();
    }
  }
  // Without a lower bound, a folder holding no .hpk files would pass with nothing tested.
  EXPECT_GE(packages, 12u);
}
#endif

} // namespace
