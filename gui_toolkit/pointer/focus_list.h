// CFocusList: the standard key listener. An ordered list of focusable
// views (in the order they were added), each with an enabled flag, and
// one focused entry that receives the key actions.
#pragma once

#include "driver_runtime.h"
#include "pointer_listener.h"
#include "uefi/uefi.h"

struct FOCUS_NODE : public PoolAllocated {
  UINT8 enabled;
  CViewNode *view;
  FOCUS_NODE *next;
  FOCUS_NODE *prev;
};

class CFocusList final : public PoolAllocated, public CKeyListener {
 public:
  VOID HandleKey(UINT32 action) override;
  VOID AddView(CViewNode *view, BOOLEAN enabled) override;
  VOID FocusFirst() override;
  VOID ReorderViews(CViewNode **views, UINT32 count) override;
  VOID InsertViewsAfter(CViewNode *view, CViewNode **views, UINT32 count) override;
  VOID MoveViewsBefore(CViewNode *view, CViewNode **views, UINT32 count) override;
  VOID Clear() override;
  CViewNode *GetFocused() override;
  VOID SetFocus(CViewNode *view) override;
  VOID Blur(CViewNode *view) override;
  VOID Navigate(UINT32 mode, CViewNode **out) override;
  // The focused view when its node is enabled, else null (GetFocused would
  // focus the first view instead).
  CViewNode *FocusedView() const { return focused != nullptr && focused->enabled ? focused->view : nullptr; }

  FOCUS_NODE *last = nullptr;
  FOCUS_NODE *first = nullptr;
  FOCUS_NODE *focused = nullptr;
  UINT32 count = 0;
  INT32 keyListenerIndex = -1;

 private:
  // The view's node, searched from the last one backwards; null if unlisted.
  FOCUS_NODE *Find(CViewNode *view) const;
  VOID Focus(FOCUS_NODE *node);
};
