// CPointerDispatcher: the standard pointer listener. It hit-tests the view
// tree and turns pointer changes into the views' enter, leave, down, up,
// click, drag and button operations, keeping the view under the pointer
// and the view that was pressed. It creates and registers the focus list.
#pragma once

#include "driver_runtime.h"
#include "focus_list.h"
#include "pointer_listener.h"
#include "uefi/uefi.h"
#include "view_node_base.h"

// A release within this distance of the press, on both axes, is a click.
constexpr INT32 kClickSlop = 20;

// The hit roots put aside while a dialog has its own.
struct ROOT_STACK {
  UINT8 *data;
  UINTN used;      // bytes
  UINTN capacity;  // bytes
};

class CPointerDispatcher final : public PoolAllocated, public CPointerListener, public CKeyTarget {
 public:
  static CPointerDispatcher *GetInstance();

  VOID OnMove(INT32 x, INT32 y, UINT32 flags) override;
  VOID OnLeftDown(INT32 x, INT32 y, UINT32 flags) override;
  VOID OnLeftUp(INT32 x, INT32 y, UINT32 flags) override;
  VOID OnRightDown(INT32 x, INT32 y, UINT32 flags) override;
  VOID OnRightUp(INT32 x, INT32 y, UINT32 flags) override;
  VOID OnOtherButton(INT32 x, INT32 y, UINT32 flags) override;
  VOID OnButton6(INT32 x, INT32 y, UINT32 flags) override;
  VOID OnButton7(INT32 x, INT32 y, UINT32 flags) override;
  VOID OnButton8(INT32 x, INT32 y, UINT32 flags) override;
  VOID ForgetHover() override { hovered = nullptr; }
  // A view being destroyed is no longer under the pointer, pressed or the
  // key target.
  VOID ForgetView(CViewNode *view) {
    if (hovered == view) hovered = nullptr;
    if (captured == view) captured = nullptr;
    if (keyTarget == view) keyTarget = nullptr;
  }

  // The key target: actions go to keyTarget's HandleAction.
  VOID HandleKey(UINT32 action) override;
  VOID AddView(CViewNode *, BOOLEAN) override {}
  VOID FocusFirst() override {}
  VOID ReorderViews(CViewNode **, UINT32) override {}
  VOID InsertViewsAfter(CViewNode *, CViewNode **, UINT32) override {}
  VOID MoveViewsBefore(CViewNode *, CViewNode **, UINT32) override {}
  VOID Clear() override;
  CViewNode *GetFocused() override { return nullptr; }
  VOID SetFocus(CViewNode *view) override { keyTarget = view; }

  // Puts the hit root on the stack and makes `root` the hit root; PopRoot
  // brings the last one back (null when the stack is empty).
  VOID PushRoot(CViewNode *root);
  VOID PopRoot();

  CViewNode *keyTarget = nullptr;
  ROOT_STACK *rootStack = nullptr;
  CViewNode *hitRoot = nullptr;
  CViewNode *captured = nullptr;
  UINT8 disabled = 0;
  INT32 listenerIndex = -1;
  CViewNode *hovered = nullptr;
  INT32 pressX = -1;
  INT32 pressY = -1;
  CFocusList *focusList = nullptr;
  UINT8 rightCapture = 0;  // `captured` came from a right press

 private:
  CPointerDispatcher();
  // The view under the point (filtered hit test), or null when events are
  // off or there is no root.
  BOOLEAN Hit(INT32 x, INT32 y, CViewNode **hit);
  // The view operation `op` on the view under the pointer, which becomes
  // `captured`; false when no view was hit.
  BOOLEAN PassButton(INT32 x, INT32 y, UINT32 flags, VOID (CViewNodeBase::*op)(INT32, INT32, UINT32, CViewNode *));
};

extern CPointerDispatcher *gPointerDispatcher;
