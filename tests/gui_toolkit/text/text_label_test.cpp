// CTextLabel on the host display with the board's fonts: the glyph walk
// and the pixels against FreeType drawing the same font itself, the four
// line modes, colour escapes, alignment and automatic size over the
// program's strings in its nine languages, the caret, the tooltip and the
// cursor icon.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "color_escapes.h"
#include "cursor_icon.h"
#include "engine_utility.h"
#include "font_metrics.h"
#include "font_table.h"
#include "fonts/board_fonts.h"
#include "gui_fixture.h"
#include "hii_strings.h"
#include "mask_filter.h"
#include "image_caches.h"
#include "storage/host_storage.h"
#include "text_label.h"
#include "tooltip.h"
#include "widget.h"

namespace gui_test {
namespace {

// These tags must be spelled as in the strings source, because S() looks them up exactly and gives
// an empty text for a tag it doesn't find.
const char *const kLanguages[] = {"en-US", "fr-FR", "zh-cht", "chs", "ja-JP", "de-DE", "es-ES", "ru-RU", "ko-KR"};

// Languages written without spaces between words.
bool WritesNoSpaces(const std::string &language) {
  // LineModesOverEveryLanguage uses this to skip the word-end check. Korean is not listed, so its
  // lines must break at spaces like the European ones.
  return language == "zh-cht" || language == "chs" || language == "ja-JP";
}

// The program's own strings by name and language, read from their source.
std::map<std::string, std::map<std::string, std::u16string>> ReadStrings() {
  // A "string NAME" line sets the name, and the quoted lines after it are filed under that name
  // until the next such line. If the source can't be opened the map comes back empty, which SetUp
  // catches by its count.
  std::map<std::string, std::map<std::string, std::u16string>> strings;
  std::ifstream in(SETUP_STRINGS_SOURCE);
  std::string line, name;
  while (std::getline(in, line)) {
    // rfind with position 0 only tests for the prefix, and 7 is the length of "string " with its
    // space.
    if (line.rfind("string ", 0) == 0) {
      std::istringstream words(line.substr(7));
      words >> name;
      continue;
    }
    // The first and the last quote bound the text, so escaped quotes inside it are kept. A line
    // with no quote, or with just one (open equals close), is skipped.
    size_t open = line.find('"'), close = line.rfind('"');
    if (name.empty() || open == std::string::npos || close <= open) continue;
    std::string language;
    std::istringstream(line.substr(0, open)) >> language;
    std::string utf8 = line.substr(open + 1, close - open - 1);
    std::u16string text;
    for (size_t i = 0; i < utf8.size();) {
      uint32_t c = uint8_t(utf8[i]);
      // The lead byte tells how many continuation bytes follow, and the mask keeps its payload
      // bits. For C3 A9, extra is 1, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives U+00E9.
      int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      c &= extra == 0 ? 0x7F : (0x3F >> extra);
      for (int k = 1; k <= extra; ++k) c = (c << 6) | (uint8_t(utf8[i + k]) & 0x3F);
      i += 1 + extra;
      if (c == '\\' && i < utf8.size()) {  // \r, \n, \", \uXXXX escapes of the source
        char e = utf8[i++];
        c = e == 'n' ? '\n' : e == 'r' ? '\r' : uint8_t(e);
        if (e == 'u' && i + 4 <= utf8.size()) {
          c = uint32_t(std::stoul(utf8.substr(i, 4), nullptr, 16));
          i += 4;
        }
      }
      // Characters above U+FFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
      // upper bits 0x3D give D83D and lower bits 0x200 give DE00.
      if (c >= 0x10000) {
        text += char16_t(0xD800 + ((c - 0x10000) >> 10));
        text += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        text += char16_t(c);
      }
    }
    // If a name has two lines for one language, the later one wins.
    strings[name][language] = text;
  }
  return strings;
}

// Puts the board's fonts, the parsed strings and a white page under each test. Tests hang their
// labels on the page, draw with RunPasses, and then read either the label's layout or the pixels
// of the display.
class TextTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // fonts would be loaded on a half-made fixture.
    if (HasFatalFailure()) return;
    // The board's font files, read as the graphical setup reads them: the
    // raw section of each font file of the firmware volumes.
    std::vector<HostFvFile> files;
    std::string error;
    ASSERT_TRUE(BoardSimFontFiles(&files, &error)) << error;
    ASSERT_NE(HostAddFirmwareVolume(EFI_GUID_INIT(0x5A1E0C11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), files), nullptr);
    // Fonts enter gGuiFontTable in this order, and the tests depend on it: entry 0 serves as the
    // default font, and entry 1 is the one found by BOARD_FONT_SANS_GUID.
    for (const BoardFont &font : BoardSimFonts()) {
      VOID *data = nullptr;
      UINTN size = 0, count = 0;
      EFI_HANDLE *handles = nullptr;
      ASSERT_EQ(ReadFvFileRawSection(&font.file, &data, &size, &count, &handles), EFI_SUCCESS);
      ASSERT_EQ(AddGuiFont(&font.file, data, size), EFI_SUCCESS);
    }
    strings = ReadStrings();
    // S() never fails on a missing string, so this count is what stops the tests from running on
    // empty texts when the source is missing or not understood.
    ASSERT_GT(strings.size(), 50u);
    // The page covers the display in opaque white. Ink() finds text as dark pixels against it, and
    // the FreeType comparison takes 255 as the value of an untouched pixel.
    page = AddBox(contentRoot, "page", 0, 0, INT32(width), INT32(height), 0xFFFFFFFF);
    page->view->SetHitTarget(0);
  }
  CTextLabel *Label(INT32 x, INT32 y, INT32 w, INT32 h, CViewNode *parent = nullptr) {
    CTextLabel *label = new CTextLabel(parent != nullptr ? parent : page->view);
    // The maker's reference is given up right away, so callers never release a label. To get rid
    // of one they remove its view from the page.
    label->Release();
    CViewNode *v = label->GetView();
    v->SetX(x);
    v->SetY(y);
    v->SetWidth(w);
    v->SetHeight(h);
    return label;
  }
  // Lines of the label's last drawing, as texts.
  static std::vector<std::u16string> Lines(const CTextLabel *label) {
    std::vector<std::u16string> out;
    for (UINT32 i = 0; i < label->layout.lineCount; ++i) {
      // start and end are offsets into plainText, end exclusive, so the texts returned here have
      // the colour escapes already taken out.
      const TEXT_BOX_LINE &l = label->layout.lines[i];
      out.emplace_back(label->layout.plainText + l.start, label->layout.plainText + l.end);
    }
    return out;
  }
  // The ink's bounding box in a display rectangle: pixels darker than
  // `threshold` on every channel.
  static gfx::IRect Ink(INT32 x0, INT32 y0, INT32 x1, INT32 y1, uint32_t threshold = 0xC0) {
    // The box starts inside out, so a rectangle without ink returns left beyond right instead of a
    // plausible box. right and bottom are exclusive: a single dark pixel at (30, 25) gives {30,
    // 25, 31, 26}.
    INT32 left = x1, top = y1, right = x0, bottom = y0;
    for (INT32 y = y0; y < y1; ++y) {
      for (INT32 x = x0; x < x1; ++x) {
        uint32_t p = Pixel(uint32_t(x), uint32_t(y));
        if (((p >> 16) & 0xFF) < threshold && ((p >> 8) & 0xFF) < threshold && (p & 0xFF) < threshold) {
          left = std::min(left, x);
          right = std::max(right, x + 1);
          top = std::min(top, y);
          bottom = std::max(bottom, y + 1);
        }
      }
    }
    return gfx::IRect{left, top, right, bottom};
  }
  // An unknown name or language inserts and returns an empty text. References stay valid while
  // further strings are looked up, since map nodes don't move.
  const std::u16string &S(const std::string &name, const std::string &language) { return strings[name][language]; }

  std::map<std::string, std::map<std::string, std::u16string>> strings;
  BoxController *page = nullptr;
};

// FreeType over the same font file, loading glyphs as the graphics kit does
// (auto-hinted, normal target), with the side-bearing kerning rule.
class FreeTypeLine {
 public:
  FreeTypeLine(const GUI_FONT_ENTRY &font, int size) {
    FT_Init_FreeType(&library_);
    // FreeType reads from these bytes without copying them, so the font entry's data must outlive
    // this object.
    FT_New_Memory_Face(library_, static_cast<const FT_Byte *>(font.data), FT_Long(font.stream->getLength()), 0,
                       &face_);
    FT_Select_Charmap(face_, FT_ENCODING_UNICODE);
    // The size is in 1/64 points, and at 72 dpi a point is a pixel, so 18 becomes 1152 and gives
    // an em of 18 pixels.
    FT_Set_Char_Size(face_, 0, size * 64, 72, 72);
  }
  ~FreeTypeLine() {
    // The face goes first, because closing the library also frees the faces still open in it.
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  // 16.16 pen positions before each character and at the end, and optionally the
  // line drawn black on white into `pixels` (width x height, the baseline
  // at `baseline`).
  std::vector<int64_t> Walk(const std::u16string &text, std::vector<uint8_t> *coverage = nullptr, int w = 0,
                            int h = 0, int baseline = 0) {
    // Holds one entry per character, not per UTF-16 unit, plus the end position. A text of n
    // characters gives n + 1 entries, and an empty one gives just 0.
    std::vector<int64_t> pens;
    int64_t pen = 0;
    int32_t prevRsb = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      uint32_t c = text[i];
      // Joins a surrogate pair in one sum; the constant is (0xD800 << 10) + 0xDC00 - 0x10000. D83D
      // DE00 gives 0x360F400 + 0xDE00 - 0x35FDC00 = 0x1F600. A high half at the very end is looked
      // up as it is.
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = (c << 10) + text[++i] - 0x35FDC00;
      FT_Load_Glyph(face_, FT_Get_Char_Index(face_, c), FT_LOAD_TARGET_NORMAL | FT_LOAD_FORCE_AUTOHINT | FT_LOAD_NO_BITMAP);
      FT_GlyphSlot slot = face_->glyph;
      pens.push_back(pen);  // where the text before this character ends
      // The deltas are in 1/64 pixel. Adding 32 and masking off the fraction rounds to a whole
      // pixel in 16.16, so a previous rsb of 40 with an lsb of 0 gives -8 * 1024, masked to
      // -65536, one pixel left. The pen was recorded before this shift, so a prefix's width
      // doesn't include the kerning towards the next character.
      pen += int32_t(uint32_t((slot->lsb_delta - prevRsb + 32) * 1024) & 0xFFFF0000u);
      if (coverage != nullptr && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
        // The pen is rounded to the nearest pixel before the bitmap's offset is added. bitmap_top
        // counts upwards from the baseline, hence the subtraction on the next line.
        int left = int(std::floor(double(pen) / 65536.0 + 0.5)) + slot->bitmap_left;
        int top = baseline - slot->bitmap_top;
        for (unsigned y = 0; y < slot->bitmap.rows; ++y) {
          for (unsigned x = 0; x < slot->bitmap.width; ++x) {
            int px = left + int(x), py = top + int(y);
            if (px < 0 || py < 0 || px >= w || py >= h) continue;
            uint8_t &cov = (*coverage)[size_t(py) * w + px];
            // Neighbouring glyphs may overlap, so their coverage adds up and stops at 255: 200 and
            // 100 give 255, not a wrapped 44. Rows are stepped by pitch because they can be wider
            // than the bitmap.
            cov = uint8_t(std::min(255, cov + slot->bitmap.buffer[y * slot->bitmap.pitch + x]));
          }
        }
      }
      // Turns 1/64 pixel into 16.16: an advance of 10 pixels is 640, and 640 * 1024 is 10 * 65536.
      pen += slot->advance.x * 1024;
      prevRsb = int32_t(slot->rsb_delta);
    }
    pens.push_back(pen);
    return pens;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// One line of each script of the strings: the label's advances are
// FreeType's, and its pixels FreeType's own rendering within a small
// tolerance.
TEST_F(TextTest, LinesOfEachScriptMatchFreeTypeItself) {
  struct Sample {
    const char *script;
    std::u16string text;
  };
  const Sample samples[] = {
      {"Latin", S("STR_PAGE_TITLE", "fr-FR")},    {"Latin, German", S("STR_PAGE_TITLE", "de-DE")},
      {"Cyrillic", S("STR_PAGE_TITLE", "ru-RU")}, {"Han, traditional", S("STR_PAGE_TITLE", "zh-cht")},
      {"Han, simplified", S("STR_PAGE_TITLE", "chs")}, {"Kana", S("STR_PAGE_TITLE", "ja-JP")},
      {"Hangul", S("STR_PAGE_TITLE", "ko-KR")},
  };
  // The labels below keep their default font and size, so the reference has to use table entry 0
  // at 18 pixels to be comparable.
  const GUI_FONT_ENTRY &font = gGuiFontTable[0];
  FreeTypeLine reference(font, 18);
  gfx::FontMetrics metrics = {};
  ASSERT_EQ(gfx::GetFontMetrics(font.typeface, 18, &metrics), EFI_SUCCESS);
  INT32 y = 20;
  for (const Sample &s : samples) {
    SCOPED_TRACE(s.script);
    CTextLabel *label = Label(20, y, 900, 40);
    label->verticalAlign = 0;
    label->SetText(s.text.c_str());
    RunPasses(1);
    std::vector<int64_t> pens = reference.Walk(s.text);
    gfx::Paint paint = label->paint;
    const CHAR16 *t = s.text.c_str();
    EXPECT_EQ(CTextLabel::MeasureText(t, t + s.text.size(), paint), uint32_t(pens.back() / 65536));
    // Every prefix measures as far as FreeType's pen has gone.
    for (size_t i = 0, k = 0; i < s.text.size(); ++k) {
      EXPECT_EQ(CTextLabel::MeasureText(t, t + i, paint), uint32_t(pens[k] / 65536)) << "at " << i;
      // i steps over UTF-16 units and k over characters, since Walk records one pen for a
      // surrogate pair.
      i += (t[i] >= 0xD800 && t[i] < 0xDC00) ? 2 : 1;
    }
    // The ascent is negative, measured up from the baseline. Negated, it is the baseline's row
    // below the top of the label, where verticalAlign 0 puts the line.
    int baseline = int(std::lround(-metrics.ascent));
    const int w = 900, h = 40;
    std::vector<uint8_t> coverage(size_t(w) * h, 0);
    reference.Walk(s.text, &coverage, w, h, baseline);
    int worst = 0, differing = 0;
    for (int py = 0; py < h; ++py) {
      for (int px = 0; px < w; ++px) {
        // Black text on white leaves 255 minus the coverage, so a coverage of 200 should show as
        // 55. One channel is enough for grey text. A difference of 2 passes, and one of 3 counts
        // as differing.
        int expected = 255 - coverage[size_t(py) * w + px];
        int actual = int(Pixel(uint32_t(20 + px), uint32_t(y + py)) & 0xFF);
        int d = std::abs(expected - actual);
        worst = std::max(worst, d);
        if (d > 2) ++differing;
      }
    }
    EXPECT_LE(worst, 4) << "pixels within a small tolerance";
    EXPECT_EQ(differing, 0);
    y += 50;
  }
  SavePng("label_scripts");
}

// The nine languages' help texts in a 300-pixel column: every line fits,
// the lines follow one another without losing a character, word-wrapped
// lines end at a space (or where a line feed is) in the languages that
// write spaces, and only the cut modes break inside a word.
TEST_F(TextTest, LineModesOverEveryLanguage) {
  struct Mode {
    const char *name;
    UINT8 multiLine, wordWrap;
    UINT8 expect;
  };
  const Mode modes[] = {{"lines at words", 1, 1, TEXT_LINES_WORDS},
                        {"lines at characters", 1, 0, TEXT_LINES_CHARACTERS},
                        {"one line at words", 0, 1, TEXT_ONE_LINE_WORDS},
                        {"one line at characters", 0, 0, TEXT_ONE_LINE_CHARACTERS}};
  const char *kHelp = "STR_PT_FAN_DESCRIPTION";
  ASSERT_FALSE(S(kHelp, "en-US").empty());
  for (const Mode &m : modes) {
    for (const char *language : kLanguages) {
      SCOPED_TRACE(std::string(m.name) + " " + language);
      const std::u16string &text = S(kHelp, language);
      CTextLabel *label = Label(40, 40, 300, 600);
      label->multiLine = m.multiLine;
      label->wordWrap = m.wordWrap;
      label->verticalAlign = 0;
      label->SetText(text.c_str());
      RunPasses(1);
      EXPECT_EQ(label->layout.mode, m.expect);
      std::vector<std::u16string> lines = Lines(label);
      ASSERT_FALSE(lines.empty());
      std::u16string joined;
      for (const std::u16string &l : lines) joined += l;
      for (size_t i = 0; i < lines.size(); ++i) {
        std::u16string visible = lines[i];
        // Spaces and line breaks at a line's end may hang over the edge, so only what remains
        // without them has to fit the 300 pixels.
        while (!visible.empty() && (visible.back() == u' ' || visible.back() == u'\n' || visible.back() == u'\r'))
          visible.pop_back();
        const CHAR16 *v = visible.c_str();
        EXPECT_LE(CTextLabel::MeasureText(v, v + visible.size(), label->paint), 300u) << "line " << i;
      }
      if (m.multiLine) {
        EXPECT_EQ(joined, text) << "every character on some line";
        EXPECT_GT(lines.size(), 1u);
        // The mode and language conditions sit in the loop's own test, so the check is skipped
        // where breaks inside words are allowed. The last line is left out because it ends with
        // the text, not at a break.
        for (size_t i = 0; i + 1 < lines.size() && m.wordWrap && !WritesNoSpaces(language); ++i) {
          char16_t last = lines[i].back(), next = lines[i + 1].front();
          EXPECT_TRUE(last == u' ' || last == u'\n' || next == u' ') << "line " << i << " ends inside a word";
        }
      } else {
        EXPECT_EQ(lines.size(), 1u);
        // A one-line mode may cut the text but not change it: what is shown must be a prefix of
        // the original.
        EXPECT_EQ(text.compare(0, joined.size(), joined), 0);
      }
      // The next label goes to the same place, so this one must leave the page or both would be
      // drawn over each other.
      page->view->RemoveChild(label->GetView());
    }
  }
}

TEST_F(TextTest, ColourEscapesSelectTheColourOfTheTextAfterThem) {
  struct Case {
    const char *name;
    std::u16string text;
    std::u16string plain;
    uint32_t second;  // RGB of the second word
  };
  // The plain text lacks the escape in every case, including those where the colour stays black.
  // The first word is six characters long with its space each time, which the split below counts
  // on.
  const Case cases[] = {
      {"foreground 31", u"Black \x1b[0;31;40mRed", u"Black Red", 0xFF0037},
      {"system information value", u"Label \x1b[;45;mValue", u"Label Value", 0xFFFFFF},
      {"out of range", u"Label \x1b[;42;mValue", u"Label Value", 0xFF1010},
      {"one semicolon changes nothing", u"Black \x1b[0;31mBlack", u"Black Black", 0x000000},
      {"code outside the table is black", u"Black \x1b[0;99;40mBlack", u"Black Black", 0x000000},
      {"the literal form", u"Black \\x1b[0;32;40mGreen", u"Black Green", 0x178918},
  };
  INT32 y = 20;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CTextLabel *label = Label(20, y, 400, 30);
    // Mid grey lets both black and white text stand out: black is 3 * 0x80 = 384 away in the sum
    // of channels, and white 3 * 0x7F = 381.
    label->GetView()->SetBackgroundColor(0xFF808080);
    label->SetText(c.text.c_str());
    RunPasses(1);
    EXPECT_TRUE(std::u16string(label->layout.plainText) == c.plain);
    // The most saturated pixel of each word.
    auto Strongest = [&](INT32 x0, INT32 x1) {
      // Edge pixels are a mix of text colour and grey and so lie nearer to grey. The farthest
      // pixel is one fully covered by a glyph, which shows the exact text colour.
      uint32_t best = 0x808080;
      int bestDistance = 0;
      for (INT32 py = y; py < y + 30; ++py) {
        for (INT32 px = x0; px < x1; ++px) {
          uint32_t p = Pixel(uint32_t(px), uint32_t(py));
          int d = std::abs(int((p >> 16) & 0xFF) - 0x80) + std::abs(int((p >> 8) & 0xFF) - 0x80) +
                  std::abs(int(p & 0xFF) - 0x80);
          if (d > bestDistance) {
            bestDistance = d;
            best = p;
          }
        }
      }
      return best;
    };
    // The x where the second word starts: the label's left edge plus the width of the first six
    // characters, "Black " or "Label ".
    UINT32 split = 20 + CTextLabel::MeasureText(label->layout.plainText, label->layout.plainText + 6, label->paint);
    EXPECT_EQ(Strongest(20, INT32(split)), 0x000000u);
    EXPECT_EQ(Strongest(INT32(split), 420), c.second);
    y += 40;
  }
  SavePng("label_escapes");
}

// Scans that stop at the text's end: an escape cut short, a lone
// surrogate half last; and a text whose caller's buffer goes away.
TEST_F(TextTest, ScansStopAtTheEndAndTheTextIsTheLabelsOwn) {
  CTextLabel *label = Label(20, 20, 400, 30);
  std::u16string cut = u"Tail \x1b[0;3";
  label->SetText(cut.c_str());
  EXPECT_EQ(label->layout.plainLength, UINT32(cut.size())) << "an unclosed escape stays text";
  // 0xD83D is the first half of a pair and is followed directly by the terminator, which must not
  // be taken for its second half.
  const char16_t lone[] = {u'A', 0xD83D, 0};
  label->SetText(lone);
  EXPECT_EQ(CTextLabel::MeasureText(label->text, label->text + 2, label->paint) > 0, true);
  COLOR_ESCAPE none = ParseColorEscape(u"\x1b", nullptr);
  EXPECT_EQ(none.length, 0u);

  std::u16string *owned = new std::u16string(u"Stays after the caller frees it");
  label->SetText(owned->c_str());
  RunPasses(1);
  gfx::IRect before = Ink(20, 20, 420, 50);
  // The buffer is overwritten before it is freed, so a label still pointing into it would draw
  // wide Ws instead of perhaps finding the old text intact.
  std::fill(owned->begin(), owned->end(), u'W');
  delete owned;
  // Without this the second pass might draw nothing, and the comparison would only see the pixels
  // of the first.
  label->GetView()->MarkDirty();
  RunPasses(1);
  EXPECT_EQ(std::u16string(label->text), u"Stays after the caller frees it");
  gfx::IRect after = Ink(20, 20, 420, 50);
  EXPECT_EQ(before.left, after.left);
  EXPECT_EQ(before.right, after.right);

  // An empty text on a label without one changes nothing.
  CTextLabel *empty = Label(20, 80, 100, 30);
  RunPasses(1);
  // The pass before may have left requests behind. They are cleared so that any request seen
  // afterwards comes from SetText.
  app->frameRequest = 0;
  compositor->frameRequested = 0;
  empty->SetText(u"");
  EXPECT_EQ(app->frameRequest, 0);
  empty->SetText(nullptr);
  EXPECT_EQ(app->frameRequest, 0);
}

TEST_F(TextTest, AlignmentPlacesTheBlockAndEachLine) {
  const std::u16string &one = S("STR_ENABLED", "en-US");
  struct Case {
    INT32 halign, valign;
  };
  INT32 y = 20;
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}}) {
    SCOPED_TRACE(c.halign);
    CTextLabel *label = Label(100, y, 400, 60);
    label->horizontalAlign = c.halign;
    label->verticalAlign = c.valign;
    label->SetText(one.c_str());
    RunPasses(1);
    UINT32 w = CTextLabel::MeasureText(one.c_str(), one.c_str() + one.size(), label->paint);
    // For a text 60 pixels wide in the 400-pixel label this gives 0, 170 and 340. The checks allow
    // 3 pixels because ink doesn't start and end exactly where the advance widths do.
    float left = c.halign == 0 ? 0 : c.halign == 1 ? 200 - float(w) / 2 : 400 - float(w);
    gfx::IRect ink = Ink(100, y, 500, y + 60);
    EXPECT_NEAR(ink.left - 100, left, 3);
    EXPECT_NEAR(ink.right - 100, left + float(w), 3);
    // Top, centre, bottom of the 60-pixel box for one 22-pixel line.
    float lineTop = c.valign == 0 ? 0 : c.valign == 1 ? 19 : 38;
    // The line's top is 0, (60 - 22) / 2 = 19 or 60 - 22 = 38, and the ink must stay within the 22
    // rows from there.
    EXPECT_GE(ink.top - y, lineTop);
    EXPECT_LE(ink.bottom - y, lineTop + 22);
    y += 80;
  }
  // Lines of a centred block are each centred.
  CTextLabel *block = Label(100, 300, 300, 200);
  block->horizontalAlign = 1;
  block->verticalAlign = 0;
  std::u16string text = u"Wide first line of text\nshort\nmedium line";
  block->SetText(text.c_str());
  RunPasses(1);
  ASSERT_EQ(block->layout.lineCount, 3u);
  for (UINT32 i = 0; i < 3; ++i) {
    // The line's top is relative to the label, so 300 is added to find its rows on the display.
    // Each line is measured alone, and its middle must lie at 100 + 300 / 2 = 250.
    const TEXT_BOX_LINE &l = block->layout.lines[i];
    INT32 top = 300 + INT32(l.top);
    gfx::IRect ink = Ink(100, top, 400, top + 22);
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 250, 2.5) << "line " << i;
  }
  SavePng("label_alignment");
}

TEST_F(TextTest, AutomaticSizeFollowsTheText) {
  // Size 18 with the default spacing: 22-pixel lines, 4 pixels added.
  CTextLabel *three = Label(20, 20, 10, 10);
  three->GetView()->SetAutoSize(1);
  three->SetText(u"One\nTwo\nThree");
  // Three lines make 3 * 22 + 4 = 70. No pass has run yet: SetText itself lays out the text and
  // sizes the view.
  EXPECT_EQ(three->GetView()->GetHeight(), 70);
  // "One\nTwo\n" takes eight characters, so "Three" is the range from 8 to 13.
  UINT32 widest = CTextLabel::MeasureText(three->layout.plainText + 8, three->layout.plainText + 13, three->paint);
  EXPECT_EQ(three->GetView()->GetWidth(), INT32(widest)) << "the widest line, not the three side by side";
  three->GetView()->SetFrameFill(1);
  three->SetText(u"One\nTwo\nThree!");
  // The frame fill adds 8 to the height of the same three lines.
  EXPECT_EQ(three->GetView()->GetHeight(), 70 + 8);

  for (const char *language : kLanguages) {
    SCOPED_TRACE(language);
    const std::u16string &help = S("STR_PT_FAN_DESCRIPTION", language);
    CTextLabel *tall = Label(400, 20, 300, 10);
    tall->GetView()->SetAutoHeight(1);
    tall->verticalAlign = 0;
    tall->SetText(help.c_str());
    RunPasses(1);
    EXPECT_EQ(tall->GetView()->GetHeight(), INT32(tall->layout.lineCount) * 22 + 4);
    EXPECT_EQ(tall->GetView()->GetWidth(), 300);
    CTextLabel *wide = Label(400, 400, 10, 30);
    // Automatic width is the counterpart of the case above: the width follows the text while the
    // height stays at the 30 it was given.
    wide->GetView()->SetAutoWidth(1);
    const std::u16string &name = S("STR_LANGUAGE_NAME", language);
    wide->SetText(name.c_str());
    EXPECT_EQ(wide->GetView()->GetWidth(),
              INT32(CTextLabel::MeasureText(name.c_str(), name.c_str() + name.size(), wide->paint)));
    EXPECT_EQ(wide->GetView()->GetHeight(), 30);
    page->view->RemoveChild(tall->GetView());
    page->view->RemoveChild(wide->GetView());
  }
  // A one-line mode is one line high.
  CTextLabel *single = Label(20, 200, 120, 10);
  single->multiLine = 0;
  single->GetView()->SetAutoHeight(1);
  single->SetText(S("STR_PT_FAN_DESCRIPTION", "en-US").c_str());
  // One line gives 22 + 4 = 26, however far the text runs past the 120 pixels.
  EXPECT_EQ(single->GetView()->GetHeight(), 26);
}

// The shadow of a framed label lies shifted right and down, blurred; a
// glowing label's ink spreads past its glyphs.
TEST_F(TextTest, ShadowAndGlow) {
  const CHAR16 *word = u"Shadow";
  CTextLabel *plain = Label(20, 20, 300, 60);
  plain->verticalAlign = 0;
  plain->SetText(word);
  CTextLabel *framed = Label(20, 100, 300, 60);
  framed->verticalAlign = 0;
  framed->shadowOffset = 6;
  framed->shadowColor = 0xFF0000FF;
  framed->GetView()->SetFrameFill(1);
  framed->SetText(word);
  CTextLabel *glowing = Label(20, 180, 300, 60);
  glowing->verticalAlign = 0;
  glowing->glow = 1;
  glowing->glowRadius = 4;
  glowing->GetView()->SetTextBlurStyle(gfx::BlurMaskFilter::kSolid);
  glowing->SetText(word);
  RunPasses(1);
  gfx::IRect text = Ink(20, 20, 320, 80);
  // Blue appears only below and right of where the black text ends.
  INT32 blueRight = 0, blueBottom = 0, blueLeft = 400;
  for (INT32 y = 100; y < 160; ++y) {
    for (INT32 x = 20; x < 320; ++x) {
      uint32_t p = Pixel(uint32_t(x), uint32_t(y));
      // Picks out the shadow: blue above 0xCF rules out the black text, and red below 0xD0 rules
      // out the white page.
      if ((p & 0xFF) > 0xFF - 0x30 && ((p >> 16) & 0xFF) < 0xD0) {
        blueLeft = std::min(blueLeft, x);
        blueRight = std::max(blueRight, x + 1);
        // The framed label lies 80 pixels below the plain one, so taking 80 off makes its rows
        // comparable with text.bottom.
        blueBottom = std::max(blueBottom, y + 1 - 80);
      }
    }
  }
  EXPECT_GT(blueRight, text.right) << "the shadow reaches past the text on the right";
  EXPECT_GT(blueBottom, text.bottom - 20) << "and below it";
  EXPECT_GE(blueLeft, text.left);
  // The threshold of 0xF8 also counts the faint outer part of the glow. The plain word is measured
  // again with the same threshold, so that its soft edges count equally.
  gfx::IRect halo = Ink(20, 180, 320, 240, 0xF8);
  gfx::IRect sharp = Ink(20, 20, 320, 80, 0xF8);
  EXPECT_LT(halo.left, sharp.left);
  EXPECT_GT(halo.right, sharp.right);
  SavePng("label_shadow_glow");
}

// CJK characters take a full em, a Latin letter about half of one: the
// two cells of the text screen.
TEST_F(TextTest, CjkCharactersAreFullWidth) {
  CTextLabel *label = Label(20, 20, 600, 30);
  label->SetText(u"中");
  // Ten characters each, and every one a single UTF-16 unit, so one index serves both texts.
  const CHAR16 *han = u"中文設定한국어セット", *digits = u"0123456789";
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(CTextLabel::MeasureText(han + i, han + i + 1, label->paint), 18u) << i;
    EXPECT_LT(CTextLabel::MeasureText(digits + i, digits + i + 1, label->paint), 12u) << i;
  }
}

TEST_F(TextTest, TheCaretStandsAtItsCharacter) {
  CTextLabel *empty = Label(40, 40, 200, 30);
  empty->paddingX = 5;
  empty->caretVisible = 1;
  empty->verticalAlign = 0;
  // There is no SetText here to ask for a redraw, so the view is marked by hand after its fields
  // are set.
  empty->GetView()->MarkDirty();
  RunPasses(1);
  gfx::IRect caret = Ink(40, 40, 240, 70);
  // An anti-aliased line on the pixel edge at x = 45 darkens columns 44 and 45.
  EXPECT_GE(caret.left, 44) << "at the box's left edge";
  EXPECT_LE(caret.right, 46);
  EXPECT_GE(caret.bottom - caret.top, 15);

  CTextLabel *label = Label(40, 100, 120, 100);
  label->caretVisible = 1;
  label->verticalAlign = 0;
  std::u16string text = u"Edit me\nNext";
  label->SetText(text.c_str());
  struct Case {
    UINT16 index;
    INT32 line;
    UINT32 x;
  };
  const CHAR16 *t = text.c_str();
  // In "Edit me\nNext" index 4 stands after "Edit", 8 at the start of the second line and 12 at
  // the end of the text. x is measured from the start of the caret's own line, so the last case
  // measures from 8, not from 0.
  const Case cases[] = {{0, 0, 0}, {4, 0, CTextLabel::MeasureText(t, t + 4, label->paint)}, {8, 1, 0},
                        {12, 1, CTextLabel::MeasureText(t + 8, t + 12, label->paint)}};
  for (const Case &c : cases) {
    label->caretIndex = c.index;
    label->GetView()->MarkDirty();
    RunPasses(1);
    INT32 top = 100 + c.line * 22;
    INT32 x = 40 + INT32(c.x);
    // The caret: 16 pixels down the pixel edge at x, half covering the
    // columns on either side of it (at the view's edge, only the inner one).
    int dark = 0;
    for (INT32 py = top; py < top + 22; ++py)
      dark += (Pixel(uint32_t(x), uint32_t(py)) & 0xFF) < 0xA0 &&
              (x == 40 || (Pixel(uint32_t(x - 1), uint32_t(py)) & 0xFF) < 0xA0);
    // Two of the caret's 16 rows may be lighter than the limit.
    EXPECT_GE(dark, 14) << "index " << c.index;
  }
}

// Every language's strings in the default font, as a sheet; and the
// tooltip and the cursor icon.
TEST_F(TextTest, LabelSheetOfTheNineLanguages) {
  // This test checks no pixels itself; it draws the sheet and saves it as an image to look at.
  // Nine rows of 84 pixels from 8 put the last label at 680 to 760.
  INT32 y = 8;
  for (const char *language : kLanguages) {
    CTextLabel *name = Label(10, y, 140, 80);
    name->verticalAlign = 0;
    name->SetText(S("STR_LANGUAGE_NAME", language).c_str());
    CTextLabel *body = Label(150, y, 860, 80);
    body->verticalAlign = 0;
    body->fontSize = 16;
    std::u16string text = S("STR_PAGE_TITLE", language) + u"\n" + S("STR_PT_FAN_DESCRIPTION", language);
    body->SetText(text.c_str());
    y += 84;
  }
  RunPasses(1);
  SavePng("label_sheet_languages");
}

TEST_F(TextTest, TooltipAndCursorIcon) {
  CTooltip *tip = new CTooltip(screenRoot);
  tip->Release();
  CViewNode *box = tip->GetView();
  EXPECT_EQ(box->GetVisible(), 0);
  EXPECT_EQ(box->GetBackgroundColor(), 0xFFFFFFFFu);
  std::u16string *caller = new std::u16string(S("STR_PT_FAN_DESCRIPTION", "de-DE"));
  tip->SetText(caller->c_str());
  // The caller's text is gone before the tooltip is measured or drawn, so the tooltip must hold
  // its own copy.
  delete caller;
  CViewNode *lv = tip->label->GetView();
  EXPECT_EQ(lv->GetX(), 3);
  EXPECT_EQ(lv->GetY(), 3);
  // The label sits 3 pixels in from the top left, and the same margin on the far side makes 6.
  EXPECT_EQ(box->GetWidth(), lv->GetWidth() + 6);
  EXPECT_EQ(box->GetHeight(), lv->GetHeight() + 6);
  EXPECT_EQ(tip->label->fontSize, 12);
  EXPECT_GT(lv->GetHeight(), 16 + 4) << "the text takes more than one line at 300 pixels";
  box->SetX(300);
  box->SetY(200);
  box->SetVisible(1);
  box->SetWidth(250);
  // The label follows a later change of the box's width and keeps the margins: 250 - 6 = 244.
  EXPECT_EQ(lv->GetWidth(), 244);
  CCursorIcon *cursor = new CCursorIcon(screenRoot);
  cursor->Release();
  EXPECT_EQ(cursor->GetView()->GetWidth(), 32);
  EXPECT_EQ(cursor->GetView()->GetHasImage(), 1);
  // This compares pointers, so loading the same image by its id again must return the object the
  // cursor already holds.
  EXPECT_EQ(cursor->GetView()->GetImage(),
            LoadImageByGuidAndId(GetPlaceholderImage(), &WIDGET_IMAGE_PACKAGE_GUID, 1, kCursorArrowImage));
  RunPasses(1);
  EXPECT_EQ(Pixel(300 + 245, 200 + 2), 0xFFFFFFu);
  SavePng("tooltip");
}

TEST_F(TextTest, FontTableFindsByFileAndFallsBack) {
  ASSERT_EQ(gGuiFontCount, 3);
  EXPECT_EQ(GuiFontTypeface(&BOARD_FONT_SANS_GUID), gGuiFontTable[1].typeface);
  EXPECT_EQ(GuiFontTypeface(nullptr), gGuiFontTable[0].typeface);
  const EFI_GUID unknown = EFI_GUID_INIT(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
  // An unknown file gets the same typeface as no file at all, the first in the table.
  EXPECT_EQ(GuiFontTypeface(&unknown), gGuiFontTable[0].typeface);
  VOID *junk = AllocZeroedPool(64);
  // 64 zero bytes are not a font: the call must refuse them and leave the table at three entries.
  EXPECT_EQ(AddGuiFont(&unknown, junk, 64), EFI_UNSUPPORTED);
  EXPECT_EQ(gGuiFontCount, 3);
  FreeGuiFonts();
  gfx::Typeface *builtin = GuiFontTypeface(nullptr);
  ASSERT_NE(builtin, nullptr) << "the built-in sans-serif when the volumes hold no font";
  CTextLabel *label = Label(20, 20, 300, 30);
  // The label is made after the table was emptied, so its typeface has to come from the fallback.
  label->SetText(u"Built-in font");
  RunPasses(1);
  EXPECT_EQ(label->paint.getTypeface(), builtin);
  gfx::IRect ink = Ink(20, 20, 320, 50);
  EXPECT_GT(ink.right - ink.left, 50);
}

}  // namespace
}  // namespace gui_test
