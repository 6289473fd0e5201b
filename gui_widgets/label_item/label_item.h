// CLabelItem: the item widget that shows its value as one text, formatted
// by its value type (a string value as it is): prompts, help texts, value
// texts of setup rows and the text-only elements of built-in pages. The
// text is drawn by a CTextLabel in the content view; the label's view can
// fit the text's height or width, or keep a fixed height.
#pragma once

#include "item_widget.h"
#include "text_label.h"

// Built-in look of a label item (the text size at 768 lines).
constexpr float kLabelItemTextSize = 20.0f;
constexpr INT32 kLabelItemWidth = 300;
constexpr UINT32 kLabelItemTextColor = 0xFF404040;

class CLabelItem : public CWidget {
 public:
  explicit CLabelItem(CViewNode *parent);
  ~CLabelItem() override;

  VOID OnClick(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerEnter(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerLeave(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnFocusGained() override;
  VOID OnFocusLost() override;
  VOID UpdateContentWidth() override;
  VOID UpdateContentHeight() override;
  // 312 horizontal and 328 vertical alignment of the text, 402 a fixed
  // height; the font size and font, the background and the fit flags of
  // the view go to the text label.
  VOID ApplyProperties(const GUI_PROPERTY *list) override;
  VOID SetValue(VOID *buffer, UINTN size = 0) override;
  VOID SetState(INT32 newState) override;
  CViewNode *GetChildParentView() override;
  // Text colour and background of the current look; no frame.
  VOID UpdateLook() override;

  // The text on show (copied into the text label), for subclasses that
  // format their value themselves; a null or empty text shows nothing.
  VOID ShowText(const CHAR16 *text);

  CHAR16 *formattedText = nullptr;
  UINT16 textLength = 0;
  CTextLabel *textLabel = nullptr;
  UINT16 fixedHeight = 0;

 private:
  // The widget view's size after the text changed.
  VOID FitToText(BOOLEAN empty);
};
