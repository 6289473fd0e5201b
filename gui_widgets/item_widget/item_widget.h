// What every setup item widget shares: the codes a widget passes to its
// callback, the activation listener through which a widget tells its
// owner it was activated, and the common pointer, focus and reporting
// patterns the widget classes call from their own operations.
#pragma once

#include "driver_runtime.h"
#include "widget.h"

// GUI_CALLBACK_CODE: fn(context, &code, argument) of an item widget.
enum GUI_CALLBACK_CODE : UINT32 {
  GUI_CALLBACK_ROW_FOCUS = 3,        // argument null (gained) or 3 (lost)
  GUI_CALLBACK_ACTIVATE = 9,         // widget-specific argument
  GUI_CALLBACK_BACKSPACE = 12,       // in a password box
  GUI_CALLBACK_CANCEL = 13,
  GUI_CALLBACK_TIMER = 23,           // 3001 / 3002 when an editor opens / closes
  GUI_CALLBACK_FOCUS_GAINED = 26,
  GUI_CALLBACK_FOCUS_LOST = 27,
  GUI_CALLBACK_POINTER_ENTERED = 28,
  GUI_CALLBACK_POINTER_LEFT = 29,
  GUI_CALLBACK_CURRENT_ITEM = 30,
  GUI_CALLBACK_EDITING_STARTED = 31,
  GUI_CALLBACK_LABEL_CLICKED = 32,
};

// The callback context that means "no item" besides null.
inline VOID *const kNoItemContext = reinterpret_cast<VOID *>(~UINTN(0));

// Which of the usual conditions a report may skip.
constexpr UINT32 kReportAnyContext = 1;   // context 0 and -1 allowed
constexpr UINT32 kReportUnfocusable = 2;  // a view that is not focusable allowed

// Calls the widget's callback with `code` and `argument` when one is set,
// the context is neither 0 nor -1 and the view is focusable (less what
// `skip` waives). The code lives on this frame for the call. True when the
// callback was called.
BOOLEAN ReportToCallback(CWidget *widget, UINT32 code, VOID *argument, UINT32 skip = 0);

// The pointer and focus patterns of every item widget: pointer enter and
// leave are ignored while disabled or hidden (enter also while the pointer
// is over already), then run the base operation and refresh the look;
// focus in and out run the base operation and refresh the look.
VOID ItemPointerEnter(CWidget *widget, INT32 x, INT32 y, UINT32 flags, CViewNode *target);
VOID ItemPointerLeave(CWidget *widget, INT32 x, INT32 y, UINT32 flags, CViewNode *target);
VOID ItemFocusIn(CWidget *widget);
VOID ItemFocusOut(CWidget *widget);
// True while the widget is disabled or hidden: it takes no input.
BOOLEAN ItemInert(const CWidget *widget);

// A small reference-counted record through which a widget's Activate
// reports to the widget that owns it (created with one reference).
class CItemActivationListener : public PoolAllocated {
 public:
  explicit CItemActivationListener(CWidget *ownerWidget) : owner(ownerWidget) {}
  virtual ~CItemActivationListener() = default;
  VOID AddRef() { ++refCount; }
  // Drops one reference; the last one frees the listener.
  VOID Release() {
    if (--refCount == 0) delete this;
  }
  // The owner's Activate runs.
  virtual VOID OnActivated() {
    if (owner != nullptr) owner->ExtensionOperation();
  }

  CWidget *owner;
  INT32 refCount = 1;
};
