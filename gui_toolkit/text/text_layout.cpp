// CTextLabel's text layout: the glyph walk (measuring, fitting and breaking
// lines), the height of a text block, and drawing a text box line by line
// with its escape colours, line alignment and caret.
#include <cmath>
#include <cstring>

#include "font_metrics.h"
#include "glyph_cache.h"
#include "text_label.h"

namespace {

constexpr CHAR16 kLineFeed = 0x0A;

BOOLEAN IsWhitespace(UINT32 c) { return c >= 1 && c <= 32; }

// The kerning rule: the hinting's side-bearing changes of two neighbours,
// rounded to whole pixels in 16.16.
INT64 Kerning(INT32 prevRsb, INT32 lsb) { return INT32(UINT32((lsb - prevRsb + 32) * 1024) & 0xFFFF0000u); }

// Walks characters with the glyph cache of a paint; control characters
// measure as a space, as they are drawn. Every read stays before `end`.
class GlyphWalk {
 public:
  explicit GlyphWalk(const gfx::Paint &paint) : cache_(gfx::GlyphCache::Acquire(paint.getTypeface(), paint.getTextSize())) {}
  ~GlyphWalk() { gfx::GlyphCache::Release(cache_); }
  BOOLEAN Ready() const { return cache_ != nullptr; }

  // The code point at p (a surrogate pair joined when both halves lie
  // before `end`) and its UTF-16 units.
  static UINT32 CodePoint(const CHAR16 *p, const CHAR16 *end, UINT32 *units) {
    UINT32 c = p[0];
    *units = 1;
    if (c >= 0xD800 && c < 0xDC00 && p + 1 < end && p[1] >= 0xDC00 && p[1] < 0xE000) {
      *units = 2;
      return (c << 10) + p[1] - 0x35FDC00;
    }
    return c;
  }

  // The 16.16 step of the character (kerning, then advance).
  INT64 Step(UINT32 c, const gfx::Glyph **out = nullptr) {
    const gfx::Glyph *glyph = cache_->getGlyphMetrics(c < 32 ? 32 : c);
    if (out != nullptr) *out = glyph;
    if (glyph == nullptr) return 0;
    INT64 step = Kerning(prevRsb_, glyph->lsbDelta) + glyph->advanceX;
    prevRsb_ = glyph->rsbDelta;
    return step;
  }

  INT32 PrevRsb() const { return prevRsb_; }
  gfx::GlyphCache *Cache() const { return cache_; }

 private:
  gfx::GlyphCache *cache_;
  INT32 prevRsb_ = 0;
};

INT64 WidthLimit(float width) {
  if (!(width > 0)) return 0;
  double limit = double(width) * 65536.0;
  return limit >= 9.0e18 ? INT64(9.0e18) : INT64(limit);
}

}  // namespace

UINT32 CTextLabel::MeasureText(const CHAR16 *start, const CHAR16 *end, const gfx::Paint &paint) {
  if (start == nullptr || end <= start) return 0;
  GlyphWalk walk(paint);
  if (!walk.Ready()) return 0;
  INT64 sum = 0;
  for (const CHAR16 *p = start; p < end;) {
    UINT32 units;
    sum += walk.Step(GlyphWalk::CodePoint(p, end, &units));
    p += units;
  }
  return sum > 0 ? UINT32(sum / 65536) : 0;
}

// A character whose right edge would pass the width starts the next line
// (the first character of a line always stays, so every line advances).
UINT32 CTextLabel::FitText(const CHAR16 *start, const CHAR16 *end, const gfx::Paint &paint, float width) {
  if (start == nullptr || end <= start) return 0;
  GlyphWalk walk(paint);
  UINT32 all = UINT32(end - start);
  if (!walk.Ready()) return all;
  INT64 limit = WidthLimit(width), sum = 0;
  for (const CHAR16 *p = start; p < end;) {
    UINT32 units;
    sum += walk.Step(GlyphWalk::CodePoint(p, end, &units));
    if (sum > limit && p > start) return UINT32(p - start);
    p += units;
  }
  return all;
}

// Breaks after the whitespace where the width runs out, before the word
// that would cross it, or inside a word longer than the line; a line feed
// (or a NUL) ends the line in any case.
UINT32 CTextLabel::BreakText(const CHAR16 *start, const CHAR16 *end, const gfx::Paint &paint, float width) {
  if (start == nullptr || end <= start) return 0;
  UINT32 all = UINT32(end - start);
  GlyphWalk walk(paint);
  INT64 limit = WidthLimit(width), sum = 0;
  const CHAR16 *wordStart = nullptr;
  for (const CHAR16 *p = start; p < end;) {
    UINT32 units;
    UINT32 c = GlyphWalk::CodePoint(p, end, &units);
    if (c == kLineFeed || c == 0) return UINT32(p - start) + 1;
    if (walk.Ready()) sum += walk.Step(c);
    if (sum > limit && p > start) {
      if (IsWhitespace(c)) {
        const CHAR16 *q = p + units;
        while (q < end && IsWhitespace(*q) && *q != kLineFeed) ++q;
        if (q < end && *q == kLineFeed) ++q;
        return UINT32(q - start);
      }
      if (wordStart != nullptr && wordStart > start) return UINT32(wordStart - start);
      return UINT32(p - start);
    }
    p += units;
    if (IsWhitespace(c)) wordStart = p;
  }
  return all;
}

namespace {

// Characters of the next line of `layout` from `pos`.
UINT32 NextLine(const TEXT_BOX &layout, UINT32 pos, float width) {
  const CHAR16 *start = layout.plainText + pos, *end = layout.plainText + layout.plainLength;
  UINT32 n = layout.mode == TEXT_ONE_LINE_CHARACTERS || layout.mode == TEXT_LINES_CHARACTERS
                 ? CTextLabel::FitText(start, end, *layout.paint, width)
                 : CTextLabel::BreakText(start, end, *layout.paint, width);
  return n == 0 ? 1 : n;
}

BOOLEAN OneLineMode(UINT8 mode) { return mode == TEXT_ONE_LINE_WORDS || mode == TEXT_ONE_LINE_CHARACTERS; }

UINT32 CountLines(const TEXT_BOX &layout, float width) {
  UINT32 lines = 0;
  for (UINT32 pos = 0; pos < layout.plainLength; ++lines) pos += NextLine(layout, pos, width);
  return lines;
}

float LineHeight(const TEXT_BOX &layout) {
  return layout.paint->getTextSize() * layout.spacingMul + layout.spacingAdd;
}

VOID RecordLine(TEXT_BOX *layout, UINT32 start, UINT32 end, float top) {
  if (layout->lineCount == layout->lineCapacity) {
    UINT32 capacity = layout->lineCapacity == 0 ? 8 : layout->lineCapacity * 2;
    auto *grown = static_cast<TEXT_BOX_LINE *>(RuntimeAllocZeroed(sizeof(TEXT_BOX_LINE) * capacity));
    if (grown == nullptr) return;  // the line is drawn, only not recorded
    if (layout->lines != nullptr) memcpy(grown, layout->lines, sizeof(TEXT_BOX_LINE) * layout->lineCount);
    RuntimeFree(layout->lines);
    layout->lines = grown;
    layout->lineCapacity = capacity;
  }
  layout->lines[layout->lineCount++] = TEXT_BOX_LINE{start, end, top};
}

// The line's characters drawn from x at the baseline, in runs of one
// colour; each run starts where the walk over the whole line puts its
// first glyph, so the colours never move the text.
VOID DrawLine(const TEXT_BOX &layout, gfx::Canvas *canvas, const CHAR16 *drawn, UINT32 start, UINT32 end, float x,
              float baseline, gfx::Paint *paint) {
  BOOLEAN coloured = FALSE;
  if (layout.colors != nullptr) {
    for (UINT32 i = start; i < end && !coloured; ++i) coloured = layout.colors[i] != 0;
  }
  if (!coloured) {
    canvas->drawText(drawn + start, end - start, x, baseline, *paint);
    return;
  }
  GlyphWalk walk(*paint);
  if (!walk.Ready()) return;
  gfx::Paint runPaint(*paint);
  INT64 pen = 0;
  const CHAR16 *lineEnd = drawn + end;
  for (UINT32 i = start; i < end;) {
    UINT32 color = layout.colors[i];
    UINT32 j = i;
    INT64 runPen = 0;
    for (BOOLEAN first = TRUE; j < end && layout.colors[j] == color; first = FALSE) {
      UINT32 units;
      UINT32 c = GlyphWalk::CodePoint(drawn + j, lineEnd, &units);
      INT32 prevRsb = walk.PrevRsb();
      const gfx::Glyph *glyph = nullptr;
      INT64 step = walk.Step(c, &glyph);
      // drawText kerns its first glyph against nothing; this one has a
      // neighbour.
      if (first) runPen = pen + (glyph != nullptr ? Kerning(prevRsb, glyph->lsbDelta) - Kerning(0, glyph->lsbDelta) : 0);
      pen += step;
      j += units;
    }
    runPaint.setColor(color != 0 ? color : paint->getColor());
    canvas->drawText(drawn + i, j - i, x + float(double(runPen) / 65536.0), baseline, runPaint);
    i = j;
  }
}

}  // namespace

float CTextLabel::TextBlockHeight(const TEXT_BOX &layout) {
  if (!(layout.box.width() > 0) || layout.plainText == nullptr || layout.paint == nullptr) return 0;
  UINT32 lines = CountLines(layout, layout.box.width());
  // A box that draws one line is one line high.
  if (OneLineMode(layout.mode) && lines > 1) lines = 1;
  return float(lines) * LineHeight(layout);
}

VOID CTextLabel::DrawTextBox(TEXT_BOX *layout, gfx::Canvas *canvas, const CHAR16 *drawnText, UINT32 length,
                             gfx::Paint *paint) {
  layout->lineCount = 0;
  float width = layout->box.width();
  if (!(width > 0) || length == 0 || canvas == nullptr || drawnText == nullptr || paint == nullptr) return;
  gfx::FontMetrics metrics = {};
  if (EFI_ERROR(gfx::GetFontMetrics(paint->getTypeface(), paint->getTextSize(), &metrics))) return;
  // Tabs, carriage returns and line feeds are drawn as spaces.
  CHAR16 *drawn = static_cast<CHAR16 *>(RuntimeAllocZeroed((UINTN(length) + 1) * sizeof(CHAR16)));
  if (drawn == nullptr) return;
  for (UINT32 i = 0; i < length; ++i) {
    CHAR16 c = drawnText[i];
    drawn[i] = c == u'\t' || c == u'\r' || c == kLineFeed ? u' ' : c;
  }
  float h = LineHeight(*layout);
  float block = h;
  if (layout->mode == TEXT_LINES_WORDS && layout->valign != 0) block = float(CountLines(*layout, width)) * h;
  float offset = layout->valign != 0 ? layout->box.height() - block : 0;
  if (layout->valign == 1) offset /= 2;
  float baseline = layout->box.top + offset - metrics.ascent;
  gfx::Rect clip;
  float clipTop = canvas->getLocalClipBounds(&clip) ? clip.top : 0;
  BOOLEAN caretPending = layout->caretVisible != 0;
  UINT32 pos = 0;
  float lineX = layout->box.left;
  for (;;) {
    UINT32 n = NextLine(*layout, pos, width);
    if (pos + n > length) n = length - pos;
    UINT32 end = pos + n;
    RecordLine(layout, pos, end, baseline + metrics.ascent);
    UINT32 visibleEnd = end;
    while (visibleEnd > pos && (drawnText[visibleEnd - 1] == kLineFeed || drawnText[visibleEnd - 1] == u'\r'))
      --visibleEnd;
    lineX = layout->box.left;
    if (layout->halign != 0) {
      float lineWidth = float(MeasureText(drawnText + pos, drawnText + visibleEnd, *paint));
      lineX = layout->alignLeft +
              (layout->halign == 1 ? layout->alignWidth / 2 - lineWidth / 2 : layout->alignWidth - lineWidth);
    }
    if (baseline + metrics.descent + metrics.leading > clipTop)
      DrawLine(*layout, canvas, drawn, pos, end, lineX, baseline, paint);
    if (caretPending && layout->caretIndex >= pos && layout->caretIndex <= end) {
      CHAR16 last = end > pos ? drawnText[end - 1] : 0;
      BOOLEAN toNextLine = layout->caretIndex == end && end > pos && (last == kLineFeed || last == u' ') &&
                           !OneLineMode(layout->mode);
      if (!toNextLine) {
        float x = lineX + float(MeasureText(drawnText + pos, drawnText + layout->caretIndex, *paint));
        canvas->drawLine(x, baseline, x, baseline - 16, *paint);
        caretPending = FALSE;
      }
    }
    pos = end;
    if (OneLineMode(layout->mode) || pos >= length) break;
    baseline += h;
    if (baseline + metrics.ascent >= layout->box.bottom) break;
  }
  BOOLEAN endsWithLineFeed = drawnText[length - 1] == kLineFeed && pos >= length && !OneLineMode(layout->mode);
  if (endsWithLineFeed) {
    baseline += h;
    RecordLine(layout, length, length, baseline + metrics.ascent);
  }
  // A caret after the last line's line feed or space stands at the start
  // of the line below.
  if (caretPending && layout->caretIndex == length && !OneLineMode(layout->mode)) {
    if (!endsWithLineFeed) baseline += h;
    float x = layout->halign == 0 ? layout->box.left
                                  : layout->alignLeft + (layout->halign == 1 ? layout->alignWidth / 2 : layout->alignWidth);
    canvas->drawLine(x, baseline, x, baseline - 16, *paint);
  }
  RuntimeFree(drawn);
}

VOID CTextLabel::DrawCaret(gfx::Canvas *canvas, float x, float baseline) {
  if (canvas != nullptr) canvas->drawLine(x, baseline, x, baseline - 16, paint);
}
