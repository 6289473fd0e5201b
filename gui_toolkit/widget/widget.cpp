// CWidget: construction and destruction, state and look, pointer and focus
// tracking, key actions, events, the focus lists and scrolling to a child.
#include "widget.h"

#include <cstring>

#include "value_converters.h"
#include "engine_utility.h"
#include "gui_application.h"
#include "post_input.h"
#include "screen_compositor.h"
#include "view_node.h"

// Not owned. OnFocusLost leaves it alone, so it can name a view that no longer has the focus; the
// widget's destructor clears it if it is that widget's view.
CViewNode *gFocusedView = nullptr;

namespace {

// Each image needs its own buffer because the destructor frees them one by one. If the allocation
// fails, the entry's package stays null.
EFI_GUID *NewPackageBuffer() {
  EFI_GUID *buffer = static_cast<EFI_GUID *>(AllocZeroedPool(kGuidBytes));
  if (buffer != nullptr) *buffer = WIDGET_IMAGE_PACKAGE_GUID;
  return buffer;
}

}  // namespace

CWidget::CWidget(CViewNode *parent) : CContentViewController(parent) {
  contentPaddingX = 0;
  contentPaddingY = 0;
  cornerRadius = 0;
  frameMargin = 3;
  for (UINT32 i = 0; i < kWidgetLooks; ++i) {
    stateImages[i].package = NewPackageBuffer();
    overlayImages[i].package = NewPackageBuffer();
  }
  if (view != nullptr) {
    view->SetFrameFill(0);
    view->SetFrameBorder(0);
    view->SetFrameInner(0);
    // Lets a filtered HitTest return the widget's main view for points on its plain inner views.
    view->SetHitTarget(1);
  }
  if (contentView != nullptr) {
    contentView->SetAlignMarginX(0);
    contentView->SetAlignMarginY(contentPaddingY);
    // The base constructor placed the content view with its own default padding, so the position
    // is set again from the values above.
    contentView->SetX(contentPaddingX);
    contentView->SetY(contentPaddingY);
  }
  scrollAnimation = new CAnimation();
  if (scrollAnimation != nullptr) {
    scrollAnimation->record.durationMs = kWidgetScrollMs;
    scrollAnimation->easing = EaseInCubic;
    // Steps arrive through the CAnimationListener base and end in OnScrollAnimationStep.
    scrollAnimation->listener = this;
  }
}

CWidget::~CWidget() {
  if (gFocusedView == view) gFocusedView = nullptr;  // the view is going with the widget
  FreeMember(&value);
  // dataType decides how the data is freed, so it must still describe the data held at this point.
  FreeValue(data, dataType);
  data = nullptr;
  FreeTexts();
  FreeMember(reinterpret_cast<VOID **>(&properties));
  for (UINT32 i = 0; i < kWidgetLooks; ++i) {
    FreeMember(reinterpret_cast<VOID **>(&stateImages[i].package));
    FreeMember(reinterpret_cast<VOID **>(&overlayImages[i].package));
  }
  delete scrollAnimation;  // leaves the animation manager first
  scrollAnimation = nullptr;
}

VOID CWidget::FreeMember(VOID **member) {
  if (member != nullptr) FreePoolAndClear(member);
}

// Disabled outranks pointer and focus: a disabled widget under the pointer gets look 2, not 3. A
// hidden state has no look of its own and falls through to the pointer and focus tests.
UINT32 CWidget::CurrentLook() const {
  if (state == WIDGET_STATE_DISABLED) return WIDGET_LOOK_DISABLED;
  if (pointerOver) return focused ? WIDGET_LOOK_POINTER_OVER_FOCUSED : WIDGET_LOOK_POINTER_OVER;
  return focused ? WIDGET_LOOK_FOCUSED : WIDGET_LOOK_NORMAL;
}

// Copies the current look's colours into the fields PaintFrame reads. With the default tables,
// going from normal to disabled keeps the text colour, whose entry is 0, and changes the frame
// from 0x33FFFFFF to 0x0CFFFFFF. The comparison with the present colour avoids a needless repaint.
// SetState and the focus and pointer handlers here do not call it.
VOID CWidget::UpdateLook() {
  UINT32 look = CurrentLook();
  UINT32 text = stateTextColors[look], frame = stateFrameColors[look];
  if (text != 0 && text != textColor) {
    textColor = text;
    if (view != nullptr) view->MarkDirty();
  }
  if (frame != 0 && frame != frameColor) {
    frameColor = frame;
    if (view != nullptr) view->MarkDirty();
  }
}

CViewNode *CWidget::NearestListenerAncestor() {
  if (view == nullptr) return nullptr;
  for (CViewNode *v = view->GetParent(); v != nullptr; v = v->GetParent()) {
    if (v->GetListener() != nullptr) return v;
  }
  return nullptr;
}

// Delivers to one ancestor only; the code climbs further if that ancestor's HandleEvent sends it
// up again, as CWidget::HandleEvent does for focus codes.
VOID CWidget::SendUp(UINT32 code) {
  if (CViewNode *ancestor = NearestListenerAncestor()) ancestor->SendEvent(code);
}

// A context with all bits set counts as no context, just like null. A widget that cannot be
// focused never shows the hand.
BOOLEAN CWidget::ShowsHandCursor() {
  return callback != nullptr && callbackContext != nullptr && callbackContext != reinterpret_cast<VOID *>(~UINTN(0)) &&
         view != nullptr && view->GetFocusable();
}

namespace {

VOID ShowCursorImage(UINT16 image) {
  CScreenCompositor *compositor = CScreenCompositor::GetInstance();
  if (compositor != nullptr && compositor->cursorView != nullptr)
    compositor->cursorView->SetImage(&WIDGET_IMAGE_PACKAGE_GUID, image);
}

}  // namespace

VOID CWidget::OnPointerEnter(INT32, INT32, UINT32, CViewNode *) {
  // Enter calls bubble from inner views without a listener, so they can repeat; the ancestor hears
  // of the pointer once until a leave resets the flag.
  if (pointerOver == 1) return;
  pointerOver = 1;
  SendUp(GUI_EVENT_POINTER_ENTERED);
  if (ShowsHandCursor()) ShowCursorImage(kCursorHandImage);
}

VOID CWidget::OnPointerLeave(INT32, INT32, UINT32, CViewNode *) {
  pointerOver = 0;
  SendUp(GUI_EVENT_POINTER_LEFT);
  if (ShowsHandCursor()) ShowCursorImage(kCursorArrowImage);
}

VOID CWidget::OnFocusGained() {
  focused = 1;
  // Set before the event goes up: containers put their own view here while handling it, and the
  // reverse order would overwrite theirs.
  gFocusedView = view;
  SendUp(GUI_EVENT_FOCUS_GAINED);
}

VOID CWidget::OnFocusLost() {
  focused = 0;
  SendUp(GUI_EVENT_FOCUS_LOST);
}

VOID CWidget::HandleEvent(UINT32 code) {
  // Pointer events from a nested widget therefore stop here, while focus events climb through each
  // enclosing widget in turn.
  if (code == GUI_EVENT_SHOW_FOCUSED || code == GUI_EVENT_FOCUS_GAINED || code == GUI_EVENT_FOCUS_LOST) SendUp(code);
}

VOID CWidget::RefreshActivePathFlag() {
  // Keeps a copy of the view's flag; CViewNode::UpdateActivePath calls this after it has changed
  // that flag.
  if (view != nullptr) onActivePath = view->GetOnActivePath();
}

// The event goes to the nearest ancestor with a listener, so a container moves the focus rather
// than the widget itself. TRUE means the action has a matching event, not that an ancestor acted
// on it.
BOOLEAN CWidget::HandleAction(UINT32 action) {
  UINT32 event;
  switch (action) {
    case ENGINE_ACTION_LEFT: event = GUI_EVENT_PREVIOUS_LEFT; break;
    case ENGINE_ACTION_RIGHT: event = GUI_EVENT_NEXT_RIGHT; break;
    case ENGINE_ACTION_UP: event = GUI_EVENT_PREVIOUS_UP; break;
    case ENGINE_ACTION_DOWN: event = GUI_EVENT_NEXT_DOWN; break;
    case ENGINE_ACTION_PAGE_UP: event = GUI_EVENT_PAGE_UP; break;
    case ENGINE_ACTION_PAGE_DOWN: event = GUI_EVENT_PAGE_DOWN; break;
    case ENGINE_ACTION_NEXT: event = GUI_EVENT_TAB; break;
    case ENGINE_ACTION_HOME: event = GUI_EVENT_HOME; break;
    case ENGINE_ACTION_END: event = GUI_EVENT_END; break;
    default: return FALSE;
  }
  if (view != nullptr) view->PostEvent(event);
  return TRUE;
}

// Storing the buffer already held frees nothing.
VOID CWidget::SetValue(VOID *buffer, UINTN) {
  if (buffer == value) return;
  FreeMember(&value);
  value = buffer;
}

VOID CWidget::SetData(VOID *newData) {
  if (newData == data) return;
  // The old data is freed under the current dataType. When the type changes too, replace the data
  // first and call SetDataType afterwards.
  FreeValue(data, dataType);
  data = newData;
}

VOID CWidget::SetState(INT32 newState) {
  state = newState;
  if (view == nullptr) return;
  // Disabled leaves the view visible but not enabled; hidden makes it neither. The focus search
  // needs both, so only a normal widget can be found by it.
  view->SetVisible(newState != WIDGET_STATE_HIDDEN);
  view->SetEnabled(newState == WIDGET_STATE_NORMAL);
}

VOID CWidget::SetFocusable(BOOLEAN flag) {
  if (view != nullptr) view->SetFocusable(flag ? 1 : 0);
}

VOID CWidget::UpdateFocusRegistration() {
  CGuiApplication *app = CGuiApplication::GetInstance();
  // A focusable widget that is disabled or hidden is still passed on, with a false second
  // argument.
  if (view != nullptr && app != nullptr && view->GetFocusable())
    app->AddFocusableView(view, state == WIDGET_STATE_NORMAL);
}

// 0 stands for a missing application as well as for a key without a character, such as an arrow
// key, which is told by its scan code instead.
CHAR16 CWidget::GetKeyChar() {
  CGuiApplication *app = CGuiApplication::GetInstance();
  return app != nullptr ? app->keyRecord.UnicodeChar : 0;
}

UINT16 CWidget::GetKeyScanCode() {
  CGuiApplication *app = CGuiApplication::GetInstance();
  return app != nullptr ? app->keyRecord.ScanCode : 0;
}

// Points into the application's own record, so the caller must not free it. Any needExtended other
// than 1 skips the protocol test.
KEY_DATA_RECORD *CWidget::GetKeyData(UINT32 needExtended) {
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (app == nullptr || (needExtended == 1 && app->keyDataInput == nullptr)) return nullptr;
  return &app->keyRecord;
}

VOID CWidget::MoveFocus(UINT32 mode, CViewNode **out) {
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (app == nullptr || out == nullptr) return;
  for (CKeyListener *listener : app->keyListeners) {
    // Every listener gets the same `out`, so a later one sees, and may replace, what an earlier
    // one stored.
    if (listener != nullptr) listener->Navigate(mode, out);
  }
}

VOID CWidget::ReorderFocusViews(CViewNode **views, UINT32 count) {
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (app == nullptr) return;
  // Nothing here records which listener holds the views, so each one is asked; the two methods
  // below do the same.
  for (CKeyListener *listener : app->keyListeners) {
    if (listener != nullptr) listener->ReorderViews(views, count);
  }
}

VOID CWidget::InsertFocusViewsAfter(CViewNode *after, CViewNode **views, UINT32 count) {
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (app == nullptr) return;
  for (CKeyListener *listener : app->keyListeners) {
    if (listener != nullptr) listener->InsertViewsAfter(after, views, count);
  }
}

VOID CWidget::MoveFocusViewsBefore(CViewNode *before, CViewNode **views, UINT32 count) {
  CGuiApplication *app = CGuiApplication::GetInstance();
  if (app == nullptr) return;
  for (CKeyListener *listener : app->keyListeners) {
    if (listener != nullptr) listener->MoveViewsBefore(before, views, count);
  }
}

// The id is ignored, so every animation that reports to this listener is taken for the scroll
// unless a subclass overrides this.
VOID CWidget::OnAnimationStep(UINT32, double t) { OnScrollAnimationStep(t); }

// Interpolates in a straight line between the stored ends: t = 0 gives the start and t = 1 the
// end. The cast drops the fraction, so going from 0 to -25 gives -12 at t = 0.5. The target is not
// owned and must outlive the animation.
VOID CWidget::OnScrollAnimationStep(double t) {
  if (scrollTarget == nullptr) return;
  scrollTarget->SetX(INT32(scrollStartX + (scrollEndX - scrollStartX) * t));
  scrollTarget->SetY(INT32(scrollStartY + (scrollEndY - scrollStartY) * t));
}

namespace {

// Where `content` goes along one axis so that `child` lines up with the
// viewport's start or end; `position` is content's own coordinate.
INT32 AlignedPosition(INT32 position, INT32 viewportStart, INT32 viewportSize, INT32 childStart, INT32 childSize,
                      INT32 margin, INT32 mode) {
  // The child moves with the content, so the content shifts by the distance the child has to
  // travel. With position -50, viewport start 100, child start 350 and margin 10 the result is
  // -290: a shift of -240 that brings the child to 110.
  if (mode == kScrollAlignStart) return position + viewportStart + margin - childStart;
  // With a viewport size of 200 and a child size of 40 the same numbers give -150: the child moves
  // to 250 and ends at 290, 10 short of the viewport's end at 300.
  if (mode == kScrollAlignEnd) return position + viewportStart + viewportSize - margin - childStart - childSize;
  return position;
}

}  // namespace

VOID CWidget::AnimateScrollToChild(CViewNode *content, CViewNode *child, CViewNode *viewport, INT32 margin, INT32 axis,
                                   INT32 mode) {
  if (content == nullptr || child == nullptr || viewport == nullptr) return;
  scrollTarget = content;
  // Start and end begin equal on both axes, so the axis not chosen stays put during the steps.
  // Reading the present position lets a new scroll take over from wherever an earlier one has got
  // to.
  scrollStartX = scrollEndX = content->GetX();
  scrollStartY = scrollEndY = content->GetY();
  if (axis == kScrollAxisVertical) {
    scrollEndY = AlignedPosition(scrollStartY, viewport->GetAbsoluteY(), viewport->GetHeight(), child->GetAbsoluteY(),
                                 child->GetHeight(), margin, mode);
  } else if (axis == kScrollAxisHorizontal) {
    scrollEndX = AlignedPosition(scrollStartX, viewport->GetAbsoluteX(), viewport->GetWidth(), child->GetAbsoluteX(),
                                 child->GetWidth(), margin, mode);
  }
  // Without the animation object the content does not move at all; there is no jump to the end
  // position.
  if (scrollAnimation != nullptr) scrollAnimation->Start();
}

VOID CWidget::ScrollToChild(CViewNode *content, CViewNode *child, CViewNode *viewport, INT32 margin, INT32 mode) {
  if (content == nullptr || child == nullptr || viewport == nullptr) return;
  // Uses the same arithmetic as the animated scroll but applies it at once, and leaves
  // scrollTarget and the stored ends untouched.
  content->SetY(AlignedPosition(content->GetY(), viewport->GetAbsoluteY(), viewport->GetHeight(),
                                child->GetAbsoluteY(), child->GetHeight(), margin, mode));
}
