// CTreeNodeContainer: construction, properties, value and state, the row's
// look, the pointer, the focus, and expanding and collapsing.
#include "tree_node_container.h"

#include "canvas.h"
#include "container_support.h"
#include "engine_utility.h"
#include "image_caches.h"
#include "paint.h"
#include "screen_scale.h"
#include "tooltip.h"
#include "value_converters.h"
#include "vertical_list_container.h"
#include "view_node.h"

namespace {

constexpr INT32 kLabelTextSize = 20;
constexpr UINT32 kLabelColor = 0xFFFFFFFF;
// The right end of the row: the activating strip, and the hot spot of the
// hover image inside it.
constexpr INT32 kActivateStrip = 23;
// Left and right are distances back from the content's right edge, top and bottom are row
// coordinates. At a content width of 300 the hot spot covers x 286 to 295 and y 7 to 21.
constexpr INT32 kHotSpotLeft = 15, kHotSpotRight = 5, kHotSpotTop = 7, kHotSpotBottom = 21;
constexpr INT32 kHoverImageRight = 5;
// Images are centred on this line: one 16 high is drawn from y 11 - 8 = 3.
constexpr INT32 kRowMiddle = 11;

}  // namespace

VOID CTreeHeightObserver::Invoke() {
  if (owner != nullptr) owner->UpdateContentHeight();
}

// Each early return leaves the later members null, so the other methods test bodyView, label and
// bodyLayout before they use them.
CTreeNodeContainer::CTreeNodeContainer(CViewNode *parent) : CWidget(parent) {
  SetTypeTag(&kTreeNodeContainerType);
  if (contentView == nullptr) return;
  bodyView = new CViewNode(contentView);
  if (bodyView == nullptr) return;
  label = new CTextLabel(bodyView);
  if (label != nullptr) {
    label->Release();  // its view holds it
    label->fontSize = INT32(kLabelTextSize * GuiVerticalScale());
    if (CViewNode *lv = label->GetView()) {
      label->horizontalAlign = 1;
      label->verticalAlign = 1;
      lv->MarkDirty();
      lv->SetForegroundColor(kLabelColor);
      lv->SetAutoWidth(1);
    }
  }
  // Made after the label, so that the label is not one of its items.
  bodyLayout = new CTreeLayout();
  if (bodyLayout != nullptr) {
    bodyView->SetLayoutManager(bodyLayout);
    bodyLayout->Release();  // the body holds it
  }
  contentView->SetClipChildren(1);
}

// The body and its observer go with the view tree; its owner is gone
// already when it does (the tree is destroyed before the widget).
CTreeNodeContainer::~CTreeNodeContainer() { FreePoolAndClear(reinterpret_cast<VOID **>(&valueText)); }

VOID CTreeNodeContainer::ApplyProperties(const GUI_PROPERTY *list) {
  CWidget::ApplyProperties(list);
  CViewNode *lv = label != nullptr ? label->GetView() : nullptr;
  // The widget's own property list, when it has one, is read instead of the argument.
  for (const GUI_PROPERTY *p = properties != nullptr ? properties : list; p != nullptr; p = p->next) {
    INT32 v = INT32(GuiPropertyU32(p));
    switch (p->id) {
      case 312: if (lv != nullptr) lv->SetHorizontalAlignment(v); break;
      case 328: if (lv != nullptr) lv->SetVerticalAlignment(v); break;
      case 332: if (lv != nullptr) lv->SetAutoSize(v != 0); break;
      case 333: if (lv != nullptr) lv->SetX(v); break;
      case 348: expandable = v != 0; break;
      // Image ids are cut to 16 bits, and 0 means no image. Draw needs both 602 and 603 to be
      // nonzero before it shows either of them.
      case 599: expandedImage = UINT16(v); break;
      case 600: collapsedImage = UINT16(v); break;
      case 601: storedImage = UINT16(v); break;
      case 602: hoverImage = UINT16(v); break;
      case 603: hotSpotImage = UINT16(v); break;
      default: break;
    }
  }
  if (label != nullptr) {
    // The font name is a font file's GUID; the widget owns the copy.
    label->fontGuid = reinterpret_cast<const EFI_GUID *>(fontName);
    // A positive font size replaces the constructor's default and is taken as it is, without the
    // vertical scale.
    if (fontSize > 0 && lv != nullptr) {
      label->fontSize = fontSize;
      lv->MarkDirty();
      lv->SetHeight(kTreeRowHeight);
    }
  }
  if (bodyLayout != nullptr && bodyView != nullptr) {
    bodyLayout->SetMarginX(ScaleByX(extraInts[2]));
    bodyLayout->SetMarginY(ScaleByY(extraInts[3]));
    bodyLayout->SetGapX(ScaleByX(extraInts[4]));
    bodyLayout->SetGapY(ScaleByY(extraInts[5]));
    bodyLayout->Layout(bodyView);
  }
  if (view == nullptr || bodyView == nullptr || contentView == nullptr) return;
  // With automatic height the size flows upward: the body is laid out, the observer fires, and
  // UpdateContentHeight copies the layout's height to the content view. The null test keeps a
  // second call of ApplyProperties from adding another observer.
  if (view->GetAutoHeight()) {
    bodyView->SetAutoHeight(1);
    if (heightObserver == nullptr) {
      heightObserver = new CTreeHeightObserver(this);
      if (heightObserver != nullptr) {
        bodyView->AddObserver(heightObserver, VIEW_NOTIFY_LAID_OUT);
        heightObserver->Release();  // the body holds it
      }
    }
    // The Layout call above ran before a newly made observer was attached, so its result has to be
    // fetched by hand here.
    UpdateContentHeight();
  } else {
    contentView->SetHeight(view->GetHeight());
    bodyView->SetHeight(view->GetHeight());
  }
}

// The node owns valueText and frees the old text before formatting the new one. When there is no
// value after the base call, the old text and the label stay as they were.
VOID CTreeNodeContainer::SetValue(VOID *buffer, UINTN size) {
  CWidget::SetValue(buffer, size);
  if (value == nullptr) return;
  FreePoolAndClear(reinterpret_cast<VOID **>(&valueText));
  // A failed conversion leaves null, so the label is given no text and the destructor has no stale
  // pointer to free.
  if (EFI_ERROR(ValueToText(value, &valueText, valueType, 0))) valueText = nullptr;
  if (label != nullptr) label->SetText(valueText);
}

VOID CTreeNodeContainer::SetState(INT32 newState) {
  CWidget::SetState(newState);
  if (view != nullptr) {
    BOOLEAN shown = newState == WIDGET_STATE_NORMAL && FindTreeAncestor() == nullptr;
    // `suppressed` records that the node's own state hides it, which is different from waiting for
    // a parent to expand. A nested node of normal state is hidden here too but not suppressed, so
    // its parent's Expand can show it.
    suppressed = newState != WIDGET_STATE_NORMAL;
    if (shown) suppressed = 0;
    view->SetVisible(shown ? 1 : 0);
    view->SetHitTarget(shown ? 1 : 0);
    view->SetLayoutExempt(shown ? 0 : 1);
  }
  // Only the flag is cleared; the child rows are not walked as they are in Collapse.
  expanded = 0;
}

VOID CTreeNodeContainer::UpdateContentWidth() {
  if (view == nullptr || contentView == nullptr) return;
  contentView->SetWidth(view->GetWidth() - 2 * contentPaddingX);
  CViewNode *parent = view->GetParent();
  // Under a parent view this replaces the padded width set just before. A parent 400 wide gives a
  // content width of 380, which keeps each nesting level narrower by the expander's width.
  if (parent != nullptr) contentView->SetWidth(parent->GetWidth() - kTreeExpanderWidth);
  if (bodyView != nullptr) bodyView->SetWidth(contentView->GetWidth());
}

VOID CTreeNodeContainer::UpdateContentHeight() {
  if (view == nullptr || contentView == nullptr || bodyView == nullptr) return;
  if (bodyView->GetAutoHeight()) {
    INT32 h = bodyLayout != nullptr ? bodyLayout->contentHeight : -1;
    // Ends the cycle between layout and height: if the SetHeight calls below set off another
    // layout, the observer comes back here, finds the same height and stops. Without a layout the
    // height reads as -1, which is also the initial value, so a first call then changes nothing.
    if (h == lastContentHeight) return;
    lastContentHeight = h;
    if (h == -1) h = 0;
    contentView->SetHeight(h);
    bodyView->SetHeight(h);
    return;
  }
  contentView->SetHeight(view->GetHeight() - 2 * contentPaddingY);
  bodyView->SetHeight(contentView->GetHeight());
}

VOID CTreeNodeContainer::Draw(gfx::Canvas *canvas) {
  PaintFrame(canvas);
  if (canvas == nullptr || contentView == nullptr) return;
  INT32 cw = contentView->GetWidth();
  // The focus wins over the pointer when both apply. The highlight is one row high, so it leaves
  // the child rows below it unmarked.
  UINT32 highlight = focused ? kTreeFocusHighlight : pointerOver ? kTreeHoverHighlight : 0;
  if (highlight != 0) {
    gfx::Paint fill;
    fill.setColor(highlight);
    canvas->drawRect(gfx::Rect::MakeWH(float(cw), float(kTreeRowHeight)), fill);
  }
  // The package of the normal look serves all the images here, whatever state the node is in.
  const EFI_GUID *package = stateImages[WIDGET_LOOK_NORMAL].package;
  if (pointerOver && hoverImage != 0 && hotSpotImage != 0) {
    lastImage = LoadImageByGuidAndId(GetPlaceholderImage(), package, 1, hotSpotHover ? hotSpotImage : hoverImage);
    if (lastImage != nullptr) {
      // With a content width of 300, an image of 10 by 10 is drawn at x 300 - 10 - 5 = 285 and y
      // 11 - 5 = 6.
      canvas->drawBitmap(*lastImage, float(cw - lastImage->width() - kHoverImageRight),
                         float(kRowMiddle - lastImage->height() / 2));
    }
  }
  if (expandable && package != nullptr) {
    UINT16 id = expanded ? expandedImage : collapsedImage;
    if (id == 0) return;
    lastImage = LoadImageByGuidAndId(GetPlaceholderImage(), package, 1, id);
    if (lastImage != nullptr) canvas->drawBitmap(*lastImage, 0, float(kRowMiddle - lastImage->height() / 2));
  }
}

VOID CTreeNodeContainer::OnClick(INT32 x, INT32 y, UINT32, CViewNode *) {
  if (contentView == nullptr) return;
  INT32 cw = contentView->GetWidth();
  if (x > kTreeExpanderWidth) {
    // At a content width of 300 the strip is x 278 to 300 and y 1 to 23. The limit on y matters
    // because the node's view also spans its child rows.
    if (cw - kActivateStrip < x && x <= cw && 1 <= y && y <= kActivateStrip && callback != nullptr) Activate();
    return;
  }
  if (!expandable) return;
  if (expanded) {
    Collapse();
  } else {
    Expand();
  }
}

VOID CTreeNodeContainer::OnPointerEnter(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  if (state == WIDGET_STATE_DISABLED || state == WIDGET_STATE_HIDDEN || contentView == nullptr) return;
  INT32 cw = contentView->GetWidth();
  UINT8 hot = cw - kHotSpotLeft < x && x <= cw - kHotSpotRight && kHotSpotTop <= y && y <= kHotSpotBottom;
  // Once pointerOver is set, a call that does not move the pointer into or out of the hot spot
  // ends here and causes no redraw.
  if (hot == hotSpotHover && pointerOver) return;
  hotSpotHover = hot;
  CWidget::OnPointerEnter(x, y, flags, target);
  if (view != nullptr) view->MarkDirty();
}

VOID CTreeNodeContainer::OnPointerLeave(INT32 x, INT32 y, UINT32 flags, CViewNode *target) {
  if (state == WIDGET_STATE_DISABLED || state == WIDGET_STATE_HIDDEN) return;
  hotSpotHover = 0;
  CWidget::OnPointerLeave(x, y, flags, target);
  if (view != nullptr) view->MarkDirty();
}

VOID CTreeNodeContainer::OnFocusGained() {
  CWidget::OnFocusGained();
  if (CVerticalListContainer *vertical = FindListAncestor()) {
    CViewNode *visible = vertical->contentView, *listView = vertical->listView;
    if (visible != nullptr && listView != nullptr && view != nullptr) {
      // Only the node's own row has to be visible, so kTreeRowHeight is used and not the view's
      // height, which grows with the child rows. With a visible area from 100 to 300, a row at 290
      // ends at 313 and is lined up with the bottom.
      INT64 rowY = view->GetAbsoluteY(), top = visible->GetAbsoluteY();
      if (top + visible->GetHeight() < rowY + kTreeRowHeight) {
        ScrollListToRow(listView, view, visible, kScrollAlignEnd);
      } else if (rowY < top) {
        ScrollListToRow(listView, view, visible, kScrollAlignStart);
      }
    }
  }
  if (view != nullptr) view->MarkDirty();
}

VOID CTreeNodeContainer::OnFocusLost() {
  CWidget::OnFocusLost();
  if (view != nullptr) view->MarkDirty();
}

VOID CTreeNodeContainer::ScrollListToRow(CViewNode *list, CViewNode *row, CViewNode *visible, INT32 mode) {
  // Shifts the list by the distance between the row and the visible area's top. For a list at y
  // -50, a row at 290 and an area at 100 with height 200, this gives -240; end alignment adds 200
  // - 23 and gives -63. The list then moves up by 13 and the row covers 277 to 300.
  INT64 y = INT64(list->GetY()) - row->GetAbsoluteY() + visible->GetAbsoluteY();
  if (mode == kScrollAlignEnd) y += visible->GetHeight() - kTreeRowHeight;
  // The scroll members are given the same end point, although the list is placed there directly.
  scrollTarget = list;
  scrollStartX = scrollEndX = list->GetX();
  scrollStartY = list->GetY();
  scrollEndY = INT32(y);
  list->SetY(scrollEndY);
}

// A row whose controller is no tree node is neither suppressed nor shown
// by this node; it is left as it is.
VOID CTreeNodeContainer::SetRowShown(CViewNode *row, BOOLEAN shown) {
  CTreeNodeContainer *node = NodeOf(row);
  // A row hidden by its own state stays hidden when its parent expands. Collapse passes over it as
  // well, since SetState has already hidden it.
  if (node != nullptr && node->suppressed) return;
  row->SetHitTarget(shown ? 1 : 0);
  row->SetLayoutExempt(shown ? 0 : 1);
  row->SetVisible(shown ? 1 : 0);
}

VOID CTreeNodeContainer::Expand() {
  if (bodyView == nullptr) return;
  CViewNode *first = bodyView->GetFirstChild();
  // The loop starts at the second child because the first is the label's view, made before any
  // row. Only direct rows are switched: a nested node keeps its own `expanded` flag, so opening
  // the parent again shows the subtree as it was left.
  for (CViewNode *row = first != nullptr ? first->GetNextSibling() : nullptr; row != nullptr; row = row->GetNextSibling())
    SetRowShown(row, TRUE);
  expanded = 1;
}

VOID CTreeNodeContainer::Collapse() {
  if (bodyView == nullptr) return;
  CViewNode *first = bodyView->GetFirstChild();
  // Skips the label as Expand does, or the node's own text would vanish with its rows.
  for (CViewNode *row = first != nullptr ? first->GetNextSibling() : nullptr; row != nullptr; row = row->GetNextSibling())
    SetRowShown(row, FALSE);
  expanded = 0;
}

VOID CTreeNodeContainer::Activate() {
  // A context with all bits set counts as absent, just like null.
  if (callback == nullptr || callbackContext == nullptr || callbackContext == reinterpret_cast<VOID *>(~UINTN(0)))
    return;
  if (view == nullptr || !view->GetFocusable()) return;
  // The callback gets the address of a local variable, so it must copy the code if it needs it
  // after returning.
  UINT32 code = kTreeCallbackActivate;
  callback(callbackContext, &code, nullptr);
}
