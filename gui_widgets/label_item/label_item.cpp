// CLabelItem: construction, properties, the value as text, looks and the
// click report (see label_item.h).
#include "label_item.h"

#include "engine_utility.h"
#include "tooltip.h"
#include "value_converters.h"
#include "view_node.h"

namespace {

constexpr INT32 kAlignTop = 0;

}  // namespace

CLabelItem::CLabelItem(CViewNode *parent) : CWidget(parent) {
  textLabel = new CTextLabel(contentView);
  if (textLabel == nullptr) return;
  textLabel->Release();  // the label's view holds it
  textLabel->fontSize = INT32(GuiVerticalScale() * kLabelItemTextSize);
  textLabel->verticalAlign = kAlignTop;
  CViewNode *label = textLabel->GetView();
  if (label == nullptr) return;
  label->MarkDirty();
  label->SetAutoHeight(1);
  label->SetWidth(kLabelItemWidth);
  label->SetForegroundColor(kLabelItemTextColor);
}

CLabelItem::~CLabelItem() { FreePoolAndClear(&formattedText); }

CViewNode *CLabelItem::GetChildParentView() { return textLabel != nullptr ? textLabel->GetView() : nullptr; }

VOID CLabelItem::ApplyProperties(const GUI_PROPERTY *list) {
  CWidget::ApplyProperties(list);
  if (view == nullptr || textLabel == nullptr || textLabel->GetView() == nullptr) return;
  CViewNode *label = textLabel->GetView();
  for (const GUI_PROPERTY *p = list; p != nullptr; p = p->next) {
    UINT32 u = GuiPropertyU32(p);
    switch (p->id) {
      case 312:
        textLabel->horizontalAlign = INT32(u & 0xFF);
        label->MarkDirty();
        break;
      case 328:
        textLabel->verticalAlign = INT32(u & 0xFF);
        label->MarkDirty();
        break;
      case 402: fixedHeight = UINT16(u); break;
      default: break;
    }
  }
  if (fontSize != 0) {
    textLabel->fontSize = fontSize;
    label->MarkDirty();
  }
  // The font is a font file's GUID; the label reads the widget's copy.
  if (fontName != nullptr) textLabel->fontGuid = reinterpret_cast<const EFI_GUID *>(fontName);
  if (background != 0) {
    label->SetBackgroundColor(background);
  } else {
    background = view->GetBackgroundColor();
  }
  label->SetAutoHeight(view->GetAutoHeight());
  label->SetAutoWidth(view->GetAutoWidth());
  if (!label->GetAutoHeight()) fixedHeight = UINT16(view->GetHeight());
}

VOID CLabelItem::ShowText(const CHAR16 *text) {
  if (textLabel == nullptr || textLabel->GetView() == nullptr) return;
  CViewNode *label = textLabel->GetView();
  BOOLEAN empty = text == nullptr || text[0] == 0;
  if (!empty && fixedHeight != 0) {
    if (!label->GetAutoHeight()) label->SetHeight(fixedHeight);
    if (view != nullptr) view->SetHeight(fixedHeight);
  }
  // An empty text clears the label: the text of an earlier value never
  // stays on show for a value that has none.
  textLabel->SetText(empty ? u"" : text);
  FitToText(empty);
}

VOID CLabelItem::FitToText(BOOLEAN empty) {
  CViewNode *label = textLabel->GetView();
  if (view == nullptr) return;
  INT32 padX = view->GetAlignMarginX(), padY = view->GetAlignMarginY();
  if (label->GetAutoHeight()) {
    INT32 textHeight = label->GetHeight();
    INT32 height = 0;
    if (!empty) height = fixedHeight < textHeight ? textHeight + 2 * padY : fixedHeight;
    view->SetHeight(height);
  }
  if (label->GetAutoWidth()) view->SetWidth(empty ? 0 : label->GetWidth() + 2 * padX);
}

VOID CLabelItem::SetValue(VOID *buffer, UINTN size) {
  CWidget::SetValue(buffer, size);
  if (value == nullptr) return;
  CHAR16 *text = nullptr;
  if (EFI_ERROR(ValueToText(value, &text, valueType, GUI_DISPLAY_DECIMAL)) || text == nullptr) return;
  FreePoolAndClear(&formattedText);
  formattedText = text;
  UINTN length = 0;
  while (formattedText[length] != 0) length++;
  textLength = UINT16(length < 0xFFFF ? length : 0xFFFF);
  ShowText(formattedText);
}

VOID CLabelItem::SetState(INT32 newState) {
  CWidget::SetState(newState);
  if (view == nullptr) return;
  if (newState == WIDGET_STATE_HIDDEN) {
    view->SetVisible(0);
    return;
  }
  view->SetVisible(1);
  UpdateLook();
}

VOID CLabelItem::UpdateLook() {
  if (view == nullptr || textLabel == nullptr || textLabel->GetView() == nullptr) return;
  UINT32 text = foreground, back = background;
  BOOLEAN normal = FALSE;
  switch (CurrentLook()) {
    case WIDGET_LOOK_DISABLED: text = partColors[1], back = helpIds[1]; break;
    case WIDGET_LOOK_POINTER_OVER_FOCUSED: text = partColors[3], back = helpIds[3]; break;
    case WIDGET_LOOK_POINTER_OVER: text = partColors[2], back = helpIds[2]; break;
    case WIDGET_LOOK_FOCUSED: text = partColors[0], back = helpIds[0]; break;
    default: normal = TRUE; break;
  }
  CViewNode *label = textLabel->GetView();
  if (text != 0 && text != label->GetForegroundColor()) label->SetForegroundColor(text);
  if (back != view->GetBackgroundColor() && (back != 0 || normal)) view->SetBackgroundColor(back);
}

VOID CLabelItem::OnClick(INT32, INT32, UINT32, CViewNode *) {
  if (ItemInert(this)) return;
  UpdateLook();
  ReportToCallback(this, GUI_CALLBACK_LABEL_CLICKED, nullptr, kReportAnyContext | kReportUnfocusable);
}

VOID CLabelItem::OnPointerEnter(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  ItemPointerEnter(this, x, y, flags, target);
}

VOID CLabelItem::OnPointerLeave(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  ItemPointerLeave(this, x, y, flags, target);
}

VOID CLabelItem::OnFocusGained() { ItemFocusIn(this); }

VOID CLabelItem::OnFocusLost() { ItemFocusOut(this); }

VOID CLabelItem::UpdateContentWidth() {
  if (view == nullptr || contentView == nullptr) return;
  contentView->SetWidth(view->GetWidth() - 2 * view->GetAlignMarginX());
  CViewNode *label = textLabel != nullptr ? textLabel->GetView() : nullptr;
  if (label != nullptr && !label->GetAutoWidth()) label->SetWidth(contentView->GetWidth());
}

VOID CLabelItem::UpdateContentHeight() {
  if (view == nullptr || contentView == nullptr) return;
  contentView->SetHeight(view->GetHeight() - 2 * view->GetAlignMarginY());
  CViewNode *label = textLabel != nullptr ? textLabel->GetView() : nullptr;
  if (label != nullptr && !label->GetAutoHeight()) label->SetHeight(contentView->GetHeight());
}
