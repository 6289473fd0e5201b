// The item array of the tree, row and vertical list layouts: the views a
// manager was told about, in the order it heard of them. It neither owns
// them nor holds references; a view removed from its parent leaves it.
#pragma once

#include "driver_runtime.h"
#include "uefi/uefi.h"

class CViewNode;

constexpr UINT64 kLayoutItemStep = 200;
// The count is 16 bits wide: an array never lists more views.
constexpr UINT16 kLayoutItemLimit = 0xFFFF;

class CLayoutItems {
 public:
  // Allocates the first kLayoutItemStep entries (and the null behind them);
  // false when the pool has no room (the array then lists nothing).
  BOOLEAN Init();
  VOID Free();
  // Appends `child`; a full array grows by kLayoutItemStep entries. False
  // (the array unchanged) for a null or already listed view, at the count's
  // limit, or when the grown array cannot be allocated.
  BOOLEAN Add(CViewNode *child);
  // Takes `child` out, closing the gap; nothing when it is not listed.
  VOID Remove(CViewNode *child);
  BOOLEAN Contains(const CViewNode *child) const;
  // Rebuilds `view`'s child list: its children that are not listed first,
  // in their order, then the listed ones that are its children, in array
  // order. False (nothing changed) without a view or items.
  BOOLEAN LinkChildren(CViewNode *view) const;
  CViewNode *Item(UINT32 index) const { return index < count ? items[index] : nullptr; }

  CViewNode **items = nullptr;  // capacity + 1 entries, null after the last used
  UINT16 count = 0;
  UINT64 capacity = 0;
};
