// The listener interfaces of the main loop: pointer listeners get every
// pointer change in screen pixels, key listeners every key action. The
// application keeps five of each.
#pragma once

#include "uefi/uefi.h"

class CViewNode;

constexpr UINT32 kGuiListenerSlots = 5;
// The most views one ReorderViews, InsertViewsAfter or MoveViewsBefore takes.
constexpr UINT32 kFocusRunLimit = 20;

// Focus-list navigation modes of Navigate.
constexpr UINT32 FOCUS_NAVIGATE_PREVIOUS = 1;
constexpr UINT32 FOCUS_NAVIGATE_NEXT = 2;
constexpr UINT32 FOCUS_NAVIGATE_FIRST = 3;
constexpr UINT32 FOCUS_NAVIGATE_LAST = 4;
constexpr UINT32 FOCUS_NAVIGATE_LAST_ENABLED = 5;
constexpr UINT32 FOCUS_NAVIGATE_FIRST_ENABLED = 6;
constexpr UINT32 FOCUS_NAVIGATE_FOCUSED = 7;

// Each operation is called with the screen position and a flag word; the
// base does nothing.
class CPointerListener {
 public:
  virtual VOID OnMove(INT32 x, INT32 y, UINT32 flags) { (void)x, (void)y, (void)flags; }
  virtual VOID OnLeftDown(INT32 x, INT32 y, UINT32 flags) { (void)x, (void)y, (void)flags; }
  virtual VOID OnLeftUp(INT32 x, INT32 y, UINT32 flags) { (void)x, (void)y, (void)flags; }
  virtual VOID OnRightDown(INT32 x, INT32 y, UINT32 flags) { (void)x, (void)y, (void)flags; }
  virtual VOID OnRightUp(INT32 x, INT32 y, UINT32 flags) { (void)x, (void)y, (void)flags; }
  virtual VOID OnOtherButton(INT32 x, INT32 y, UINT32 flags) { (void)x, (void)y, (void)flags; }
  virtual VOID OnButton6(INT32 x, INT32 y, UINT32 flags) { (void)x, (void)y, (void)flags; }
  virtual VOID OnButton7(INT32 x, INT32 y, UINT32 flags) { (void)x, (void)y, (void)flags; }
  virtual VOID OnButton8(INT32 x, INT32 y, UINT32 flags) { (void)x, (void)y, (void)flags; }
  // Forgets the view under the pointer.
  virtual VOID ForgetHover() {}

 protected:
  ~CPointerListener() = default;
};

// The operations the pointer dispatcher's key target shares with the key
// listeners (CKeyListener adds Blur and Navigate).
class CKeyTarget {
 public:
  virtual VOID HandleKey(UINT32 action) = 0;
  virtual VOID Reserved() {}
  virtual VOID AddView(CViewNode *view, BOOLEAN enabled) = 0;
  virtual VOID FocusFirst() = 0;
  virtual VOID ReorderViews(CViewNode **views, UINT32 count) = 0;
  virtual VOID InsertViewsAfter(CViewNode *view, CViewNode **views, UINT32 count) = 0;
  virtual VOID MoveViewsBefore(CViewNode *view, CViewNode **views, UINT32 count) = 0;
  virtual VOID Clear() = 0;
  virtual CViewNode *GetFocused() = 0;
  virtual VOID SetFocus(CViewNode *view) = 0;

 protected:
  ~CKeyTarget() = default;
};

class CKeyListener : public CKeyTarget {
 public:
  virtual VOID Blur(CViewNode *view) = 0;
  // Stores the view that `mode` names in *out; changes nothing.
  virtual VOID Navigate(UINT32 mode, CViewNode **out) = 0;

 protected:
  ~CKeyListener() = default;
};
