// CTextLabel: the controller that shows text. It lays a UTF-16 text out in
// its view with the graphics kit's glyph cache (advances plus the
// side-bearing kerning correction), breaking lines at words or characters,
// drawing the colours of the escapes in the text, aligning the block and
// each line, with an optional glow, shadow and caret, and sizes its view to
// the text when the view asks for it.
#pragma once

#include "canvas.h"
#include "paint.h"
#include "view_controller.h"

// Layout modes of the text box.
enum TEXT_BOX_MODE : UINT8 {
  TEXT_ONE_LINE_WORDS = 0,
  TEXT_LINES_WORDS = 1,
  TEXT_ONE_LINE_CHARACTERS = 2,
  TEXT_LINES_CHARACTERS = 3,
};

struct TEXT_BOX_LINE {
  UINT32 start, end;  // offsets in plainText
  float top;
};

// The current layout of a label.
struct TEXT_BOX {
  gfx::Rect box;
  float spacingMul, spacingAdd;
  UINT8 mode;    // TEXT_BOX_MODE
  UINT8 valign;  // 0 top, 1 centre, 2 bottom, within the box
  CHAR16 *plainText;  // owned; the text without escapes
  UINT32 plainLength;
  UINT32 *colors;  // owned; per plain character the escape colour, 0 none
  const CHAR16 *rawText;  // the label's own copy, with escapes
  UINT32 rawLength;
  gfx::Paint *paint;
  UINT8 caretVisible;
  UINT16 caretIndex;
  UINT32 lineCount;
  UINT32 lineCapacity;
  TEXT_BOX_LINE *lines;  // owned
  // Each line's alignment: 0 at the box's left, 1 centred in, 2 ending at
  // the right of, the span [alignLeft, alignLeft + alignWidth].
  UINT8 halign;
  float alignLeft, alignWidth;
};

class CTextLabel : public CViewController {
 public:
  // The view under `parent` (announced to its layout manager), black text.
  explicit CTextLabel(CViewNode *parent);
  ~CTextLabel() override;

  // Copies the text, lays it out and sizes the view as it asks.
  VOID SetText(const CHAR16 *newText);
  VOID Draw(gfx::Canvas *canvas) override;

  // The glyph walk over [start, end).
  static UINT32 MeasureText(const CHAR16 *start, const CHAR16 *end, const gfx::Paint &paint);
  static UINT32 FitText(const CHAR16 *start, const CHAR16 *end, const gfx::Paint &paint, float width);
  static UINT32 BreakText(const CHAR16 *start, const CHAR16 *end, const gfx::Paint &paint, float width);
  static float TextBlockHeight(const TEXT_BOX &layout);
  static VOID DrawTextBox(TEXT_BOX *layout, gfx::Canvas *canvas, const CHAR16 *drawnText, UINT32 length,
                          gfx::Paint *paint);
  VOID DrawCaret(gfx::Canvas *canvas, float x, float baseline);

  // The text box's mode from multiLine and wordWrap.
  UINT8 ModeFromFlags() const;
  // The widest line the text's line feeds make, in pixels.
  UINT32 WidestLine() const;

  INT32 fontSize = 18;
  INT32 paddingX = 0, paddingY = 0;
  UINT8 glow = 0;
  INT32 glowRadius = 0;
  INT32 verticalAlign = 1;    // 0 top, 1 centre, 2 bottom
  INT32 horizontalAlign = 0;  // 0 left, 1 centre, 2 right
  CHAR16 *text = nullptr;     // the label's own copy
  INT32 textLength = 0;
  UINT8 multiLine = 1;
  UINT8 wordWrap = 1;
  float lineSpacingMul = 1.0f, lineSpacingAdd = 4.0f;
  INT32 shadowOffset = 4;
  INT32 insetRight = 0, insetLeft = 0;
  UINT32 shadowColor = 0xFF000000;
  const EFI_GUID *fontGuid = nullptr;  // null: the first font
  const CHAR16 *familyName = u"Helvetica";
  UINT8 caretVisible = 0;
  UINT16 caretIndex = 0;
  gfx::Canvas *lastCanvas = nullptr;
  gfx::Paint paint;
  TEXT_BOX layout = {};

 private:
  // The paint's size, anti-aliasing and typeface, and the layout's plain
  // text, colours and spacing from `text`.
  BOOLEAN PrepareLayout();
  VOID FreeLayoutText();
  UINT8 plainStale = 1;  // the text changed since it was last stripped
  // Height and width the view takes for the text.
  INT32 TextHeight(float boxWidth);
  INT32 TextWidth();
};
