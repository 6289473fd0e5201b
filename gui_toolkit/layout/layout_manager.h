// CLayoutManager: the reference-counted interface through which a view
// has its children arranged. Each manager implements the operations it
// needs; the rest do nothing.
#pragma once

#include "driver_runtime.h"
#include "uefi/uefi.h"

class CViewNode;

class CLayoutManager : public PoolAllocated {
 public:
  // Places the children of `view`.
  virtual VOID Layout(CViewNode *view) { (void)view; }
  // `child` was announced to `view` (appended) or taken out of it.
  virtual VOID OnChildAdded(CViewNode *view, CViewNode *child) { (void)view, (void)child; }
  virtual VOID OnChildRemoved(CViewNode *view, CViewNode *child) { (void)view, (void)child; }
  virtual VOID SetMarginX(INT32 value) { (void)value; }
  virtual VOID SetMarginY(INT32 value) { (void)value; }
  virtual VOID SetGapX(INT32 value) { (void)value; }
  virtual VOID SetGapY(INT32 value) { (void)value; }
  virtual VOID SetOrientation(INT32 value) { (void)value; }
  virtual VOID SetStartOffset(INT32 value) { (void)value; }
  virtual VOID SetSpacing(INT32 value) { (void)value; }
  virtual VOID AddRef() = 0;
  // Drops one reference; the last one frees the manager.
  virtual VOID Release() = 0;
  virtual VOID AddItem(CViewNode *child) { (void)child; }
  virtual VOID LinkChildren(CViewNode *view) { (void)view; }

 protected:
  virtual ~CLayoutManager() = default;
};
