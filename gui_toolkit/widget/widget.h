// CWidget: the base of every setup item widget and container. On top of
// CContentViewController it keeps a state (normal, disabled, hidden), the
// pointer-over and focus flags with five-state text and frame colours,
// per-state contents and images, a user callback with its context, an
// owned value and item data typed by GUI_VALUE_TYPE and a data type code,
// the property list last applied, key actions turned into navigation
// events, the focus lists' operations, and an animated scroll of a
// content view towards one of its children. Its second base receives that
// animation's steps.
//
// Alias names used by the widget Parts: OnFocusGained/OnFocusLost are
// OnFocusIn/OnFocusOut, UpdateContentWidth/Height are OnViewWidthChanged/
// HeightChanged, RefreshActivePathFlag is RefreshSelected, CopyMoveTracker
// is GetScrollerSettings, ExtensionOperation is Activate, GetChildParentView
// is GetInnerView.
#pragma once

#include "animation.h"
#include "content_view_controller.h"
#include "gui_codes.h"
#include "gui_property.h"
#include "key_data_input.h"

// callback(context, pointer to a code, pointer to an argument); the codes
// belong to the subclasses.
typedef VOID (*GUI_WIDGET_CALLBACK)(VOID *context, UINT32 *code, VOID *argument);

// The five looks, in the order of every per-state array.
enum WIDGET_LOOK : UINT32 {
  WIDGET_LOOK_NORMAL = 0,
  WIDGET_LOOK_FOCUSED = 1,
  WIDGET_LOOK_DISABLED = 2,
  WIDGET_LOOK_POINTER_OVER = 3,
  WIDGET_LOOK_POINTER_OVER_FOCUSED = 4,
};
constexpr UINT32 kWidgetLooks = 5;
constexpr UINTN kGuidBytes = 16;

struct WIDGET_IMAGE {
  UINT16 imageId;
  EFI_GUID *package;  // 16-byte pool buffer, WIDGET_IMAGE_PACKAGE_GUID at first
};

// Scroll-to-child axes and alignments.
constexpr INT32 kScrollAxisVertical = 0;
constexpr INT32 kScrollAxisHorizontal = 1;
constexpr INT32 kScrollAlignStart = 1;
constexpr INT32 kScrollAlignEnd = 2;
constexpr UINT32 kWidgetScrollMs = 100;

// The view that last gained the focus (containers put their own view here
// as the focus event travels up).
extern CViewNode *gFocusedView;

class CWidget : public CContentViewController, public CAnimationListener {
 public:
  explicit CWidget(CViewNode *parent);

  VOID OnPointerEnter(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerLeave(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  // Left, Right, Up, Down, Page Up, Page Down, Tab, Home and End become
  // navigation events posted from the main view (true); others false.
  BOOLEAN HandleAction(UINT32 action) override;
  VOID OnFocusGained() override;
  VOID OnFocusLost() override;
  // Focus and show-focused events go on up; the rest are dropped.
  VOID HandleEvent(UINT32 code) override;
  VOID RefreshActivePathFlag() override;
  ~CWidget() override;
  CWidget *AsWidget() override { return this; }

  virtual VOID ExtensionOperation() {}
  // Frees the property texts, keeps a copy of the list and applies its
  // entries in order (subclasses call it first, then read their own ids).
  virtual VOID ApplyProperties(const GUI_PROPERTY *list);
  virtual VOID SetCallbackContext(VOID *context) { callbackContext = context; }
  virtual VOID *GetCallbackContext() { return callbackContext; }
  virtual VOID SetValueType(INT32 type) { valueType = type; }
  virtual VOID SetDataType(INT32 type) { dataType = type; }
  virtual VOID SetCallback(GUI_WIDGET_CALLBACK function) { callback = function; }
  // Takes ownership of the pool buffer and frees the one it replaces; the
  // size is for subclasses.
  virtual VOID SetValue(VOID *buffer, UINTN size = 0);
  virtual VOID SetState(INT32 newState);
  virtual INT32 GetState() { return state; }
  // Takes ownership; the replaced data is freed by its data type.
  virtual VOID SetData(VOID *newData);
  virtual VOID SetFocusable(BOOLEAN flag);
  virtual VOID UpdateFocusRegistration();
  virtual CViewNode *GetChildParentView() { return nullptr; }
  virtual CHAR16 GetKeyChar();
  virtual UINT16 GetKeyScanCode();
  // Every key listener's Navigate(mode, out).
  virtual VOID MoveFocus(UINT32 mode, CViewNode **out);
  virtual VOID ReorderFocusViews(CViewNode **views, UINT32 count);
  virtual VOID InsertFocusViewsAfter(CViewNode *after, CViewNode **views, UINT32 count);
  virtual VOID MoveFocusViewsBefore(CViewNode *before, CViewNode **views, UINT32 count);
  // The key being dispatched; null when needExtended is 1 and the board's
  // key-data protocol is not open.
  virtual KEY_DATA_RECORD *GetKeyData(UINT32 needExtended);
  // Frame and text colours of the current look (a 0 entry keeps the
  // current colour); a change repaints.
  virtual VOID UpdateLook();

  VOID OnAnimationStarted(UINT32) override {}
  VOID OnAnimationFinished(UINT32) override {}
  VOID OnAnimationStep(UINT32 id, double value) override;
  VOID OnScrollAnimationStep(double t);

  // Animates `content` so that `child` lines up with the start (mode 1) or
  // the end (mode 2) of `viewport`, `margin` pixels inside; axis 0 is
  // vertical. ScrollToChild moves vertically at once.
  VOID AnimateScrollToChild(CViewNode *content, CViewNode *child, CViewNode *viewport, INT32 margin, INT32 axis,
                            INT32 mode);
  VOID ScrollToChild(CViewNode *content, CViewNode *child, CViewNode *viewport, INT32 margin, INT32 mode);
  // With an image id, `data` is a package GUID for that look's image;
  // else it is a UTF-16 text (size bytes). The replaced content is freed.
  VOID SetNormalContent(UINTN size, const VOID *data, UINT16 imageId);
  VOID SetFocusContent(UINTN size, const VOID *data, UINT16 imageId);
  VOID SetHoverContent(UINTN size, const VOID *data, UINT16 imageId);
  VOID SetFontName(UINTN size, const VOID *data);
  // Frees the help text, the settable contents and the font name.
  VOID FreeTexts();
  // Frees a pool member and clears it.
  static VOID FreeMember(VOID **member);

  // The look the state, pointer and focus select.
  UINT32 CurrentLook() const;

  INT32 state = WIDGET_STATE_NORMAL;
  INT32 pointerOver = 0;
  UINT8 focused = 0;
  UINT8 onActivePath = 0;
  VOID *callbackContext = nullptr;
  INT32 valueType = 0;
  INT32 dataType = 0;
  GUI_WIDGET_CALLBACK callback = nullptr;
  VOID *value = nullptr;
  VOID *data = nullptr;
  GUI_PROPERTY *properties = nullptr;  // the widget's own copy
  UINT32 foreground = 0xFF404040;
  UINT32 partColors[4] = {};
  UINT32 background = 0;
  UINT32 helpIds[4] = {};  // from 336, 339, 337, 338
  UINT32 stateTextColors[kWidgetLooks] = {0xFFFFFFFF, 0xFFF2B700, 0, 0xFFF2B700, 0};
  UINT32 stateFrameColors[kWidgetLooks] = {0x33FFFFFF, 0x33FFFFFF, 0x0CFFFFFF, 0x33FFFFFF, 0};
  UINT32 extraColor = 0;
  VOID *stateContents[kWidgetLooks] = {};  // owned text or image-file GUID
  WIDGET_IMAGE stateImages[kWidgetLooks] = {};
  WIDGET_IMAGE overlayImages[kWidgetLooks] = {};
  CHAR16 *helpText = nullptr;
  INT32 fontSize = 0;
  CHAR16 *fontName = nullptr;
  INT32 textAlignment = 0;
  INT32 extraInts[8] = {-1, 0, 0, 0, 0, 0, 0, 0};
  CAnimation *scrollAnimation = nullptr;
  INT32 scrollStartX = 0, scrollStartY = 0, scrollEndX = 0, scrollEndY = 0;
  CViewNode *scrollTarget = nullptr;

 protected:
  // The nearest ancestor of the main view with a listener, from its parent.
  CViewNode *NearestListenerAncestor();
  VOID SendUp(UINT32 code);
  BOOLEAN ShowsHandCursor();
  VOID SetLookContent(UINT32 look, UINTN size, const VOID *data, UINT16 imageId);
  VOID ApplyProperty(const GUI_PROPERTY *p);
};
