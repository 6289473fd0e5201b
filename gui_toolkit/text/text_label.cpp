// CTextLabel: construction, the text it keeps, automatic size and Draw.
#include "text_label.h"

#include <cstring>

#include "color_escapes.h"
#include "font_metrics.h"
#include "font_table.h"
#include "mask_filter.h"
#include "screen_compositor.h"
#include "view_node.h"

CTextLabel::CTextLabel(CViewNode *parent) {
  paint.setAntiAlias(true);
  layout.mode = TEXT_LINES_WORDS;
  layout.paint = &paint;
  CViewNode *v = new CViewNode(parent);
  // Without a view the label can still hold text; SetText and Draw check for the null view.
  if (v == nullptr) return;
  v->SetListener(this);
  if (parent != nullptr) parent->OnChildAdded(v);
  v->SetForegroundColor(0xFF000000);  // also gives the view content of its own
}

// The layout owns its plain text, colours and lines, but its rawText merely points at text, which
// is freed once, here.
CTextLabel::~CTextLabel() {
  FreeLayoutText();
  RuntimeFree(layout.lines);
  layout.lines = nullptr;
  RuntimeFree(text);
  text = nullptr;
}

// The length is zeroed with the pointers: if stripping then fails, Draw sees an empty label rather
// than a count without a buffer.
VOID CTextLabel::FreeLayoutText() {
  RuntimeFree(layout.plainText);
  RuntimeFree(layout.colors);
  layout.plainText = nullptr;
  layout.colors = nullptr;
  layout.plainLength = 0;
}

UINT8 CTextLabel::ModeFromFlags() const {
  if (multiLine) return wordWrap ? TEXT_LINES_WORDS : TEXT_LINES_CHARACTERS;
  return wordWrap ? TEXT_ONE_LINE_WORDS : TEXT_ONE_LINE_CHARACTERS;
}

// Copies the public fields into the paint and layout on every call, since they can change between
// draws, but strips the escapes again only after a text change. On FALSE plainStale stays 1, so
// the next call retries.
BOOLEAN CTextLabel::PrepareLayout() {
  if (fontSize > 0) paint.setTextSize(float(fontSize));
  paint.setAntiAlias(true);
  paint.setTypeface(GuiFontTypeface(fontGuid));
  layout.paint = &paint;
  layout.spacingMul = lineSpacingMul;
  layout.spacingAdd = lineSpacingAdd;
  layout.rawText = text;
  layout.rawLength = UINT32(textLength);
  if (!plainStale) return TRUE;
  FreeLayoutText();
  if (text == nullptr) {
    plainStale = 0;
    return TRUE;
  }
  plainStale = StripColorEscapes(text, UINT32(textLength), &layout.plainText, &layout.colors, &layout.plainLength)
                   ? 0
                   : 1;
  return !plainStale;
}

// Splits at line feeds alone and ignores wrapping. A carriage return just before the feed is left
// out of the measurement.
UINT32 CTextLabel::WidestLine() const {
  UINT32 widest = 0;
  const CHAR16 *plain = layout.plainText, *end = plain + layout.plainLength;
  for (const CHAR16 *line = plain; plain != nullptr && line < end;) {
    const CHAR16 *stop = line;
    while (stop < end && *stop != u'\n') ++stop;
    const CHAR16 *visible = stop;
    if (visible > line && visible[-1] == u'\r') --visible;
    UINT32 w = MeasureText(line, visible, paint);
    if (w > widest) widest = w;
    line = stop + 1;
  }
  return widest;
}

// The box can have zero height because TextBlockHeight looks at its width alone. One line at the
// default size 18 and spacing gives 18 + 4 = 22, plus 4 makes 26 without padding; a frame fill
// adds twice the default shadow offset, giving 34.
INT32 CTextLabel::TextHeight(float boxWidth) {
  float left = float(paddingX + insetLeft), top = float(paddingY);
  layout.box = gfx::Rect::MakeLTRB(left, top, left + boxWidth, top);
  INT32 h = INT32(TextBlockHeight(layout)) + 2 * paddingY + 4;
  if (view != nullptr && view->GetFrameFill()) h += 2 * shadowOffset;
  return h;
}

INT32 CTextLabel::TextWidth() {
  INT32 w = 2 * paddingX + INT32(WidestLine()) - insetRight;
  if (view != nullptr && view->GetFrameFill()) w += 2 * shadowOffset;
  return w;
}

// The caller's text is copied: the label never reads memory it does not own.
VOID CTextLabel::SetText(const CHAR16 *newText) {
  INT32 length = 0;
  if (newText != nullptr) {
    while (newText[length] != 0 && length < INT32_MAX - 1) ++length;
  }
  INT32 previous = textLength;
  CHAR16 *copy = nullptr;
  if (length != 0) {
    copy = static_cast<CHAR16 *>(RuntimeAllocZeroed((UINTN(length) + 1) * sizeof(CHAR16)));
    if (copy == nullptr) return;  // the old text stays
    memcpy(copy, newText, UINTN(length) * sizeof(CHAR16));
  }
  // The old text is freed only after the copy is made, so newText may point into it. Until
  // PrepareLayout runs, layout.rawText still holds the old address.
  RuntimeFree(text);
  text = copy;
  textLength = length;
  plainStale = 1;
  if (length == 0 && previous == 0) return;
  PrepareLayout();
  if (view == nullptr) return;
  CViewNode *parent = view->GetParent();
  // Automatic size takes precedence over automatic height, and that over automatic width. Here the
  // parent's width bounds the wrapping, because the view's own width is still to be computed.
  if (view->GetAutoSize()) {
    INT32 parentWidth = parent != nullptr ? parent->GetWidth() : view->GetWidth();
    INT32 h = TextHeight(float(parentWidth - 2 * paddingX - insetRight));
    INT32 w = TextWidth();
    view->SetHeight(h);
    view->SetWidth(w);
  } else if (view->GetAutoHeight()) {
    // multiLine or wordWrap may have changed since the last Draw, and the mode decides how many
    // lines are counted.
    layout.mode = ModeFromFlags();
    view->SetHeight(TextHeight(float(view->GetWidth() - 2 * paddingX - insetRight)));
  } else if (view->GetAutoWidth()) {
    view->SetWidth(TextWidth());
  }
  view->MarkDirty();
}

VOID CTextLabel::Draw(gfx::Canvas *canvas) {
  if (canvas == nullptr || view == nullptr) return;
  lastCanvas = canvas;
  PrepareLayout();
  float width = float(view->GetWidth()), height = float(view->GetHeight());
  float left = float(paddingX + insetLeft), top = float(paddingY);
  layout.box = gfx::Rect::MakeLTRB(left, top, left + (width - 2 * paddingX - insetRight),
                                   top + (height - 2 * paddingY));
  layout.mode = ModeFromFlags();
  layout.valign = 0;
  layout.caretVisible = caretVisible;
  layout.caretIndex = caretIndex;
  paint.setColor(view->GetForegroundColor());
  paint.setMaskFilter(nullptr);
  // Alignment moves the box's top while valign stays 0, so DrawTextBox adds no second offset. Two
  // lines of 22 in a box 100 high move down by (100 - 44) / 2 = 28.
  if (verticalAlign == 1) {
    layout.box.top += (layout.box.height() - TextBlockHeight(layout)) / 2;
  } else if (verticalAlign == 2) {
    layout.box.top = layout.box.bottom - TextBlockHeight(layout);
  }
  layout.halign = UINT8(horizontalAlign == 1 || horizontalAlign == 2 ? horizontalAlign : 0);
  layout.alignLeft = 0;
  layout.alignWidth = width;
  if (layout.plainLength == 0) {
    if (!caretVisible) return;
    gfx::FontMetrics metrics = {};
    gfx::GetFontMetrics(paint.getTypeface(), paint.getTextSize(), &metrics);
    float x = layout.halign == 0 ? layout.box.left : (layout.halign == 1 ? width / 2 : width);
    // Ascent is negative above the baseline, so subtracting it puts the baseline below the box's
    // top.
    DrawCaret(canvas, x, layout.box.top - metrics.ascent);
    return;
  }
  if (view->GetFrameFill()) {
    // The blurred shadow: the same lines without their colours or caret.
    TEXT_BOX shadow = layout;
    shadow.colors = nullptr;
    shadow.caretVisible = 0;
    // The copy must not share the line array, since recording lines would overwrite it or free it
    // on growth. It gets its own, released after the draw.
    shadow.lines = nullptr;
    shadow.lineCapacity = 0;
    float shift = float(shadowOffset - 2);
    shadow.box.offset(shift, shift);
    // Aligned lines take their x from alignLeft instead of the box, so it must shift too. With the
    // default offset of 4 the shift and the blur radius are both 2.
    shadow.alignLeft = shift;
    gfx::Paint shade(paint);
    shade.setColor(shadowColor);
    if (shift > 0) {
      gfx::BlurMaskFilter *blur = gfx::BlurMaskFilter::Create(gfx::BlurMaskFilter::kNormal, shift);
      shade.setMaskFilter(blur);
      if (blur != nullptr) blur->unref();
    }
    DrawTextBox(&shadow, canvas, layout.plainText, layout.plainLength, &shade);
    RuntimeFree(shadow.lines);
  }
  // The glow goes on after the shadow has copied the paint, so the shadow does not inherit it.
  if (glow && glowRadius > 0) {
    auto style = static_cast<gfx::BlurMaskFilter::BlurStyle>(view->GetTextBlurStyle());
    gfx::BlurMaskFilter *blur = gfx::BlurMaskFilter::Create(style, float(glowRadius));
    paint.setMaskFilter(blur);
    if (blur != nullptr) blur->unref();
  }
  DrawTextBox(&layout, canvas, layout.plainText, layout.plainLength, &paint);
  // The paint outlives this call, so the glow is taken off again.
  paint.setMaskFilter(nullptr);
}
