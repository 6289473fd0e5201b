// Built-in pages from their page tables (see page_model.h).
#include <cstring>

#include "engine_utility.h"
#include "page_model.h"

// Turns flat page tables, arrays of rows closed by a row whose LocalId is 0, into trees of page
// nodes, and can strip unwanted rows from a table in place. Removal has to come before building,
// because the nodes take copies of the row values. The builder makes one node per row, links the
// nodes by local id and then applies the style. If a node cannot be made or no row can be the
// root, the nodes made so far are freed and null is returned.
EFI_STATUS RemovePageTableRows(PAGE_TABLE_ROW *table, UINT32 *rowCount, const UINT32 *localIds, UINT32 idCount) {
  if (table == nullptr || rowCount == nullptr || *rowCount == 0) return EFI_UNSUPPORTED;
  // The count includes the end row. Rows 5, 6, 7, 0 count as 4; removing 6 leaves 5, 7, 0 and a
  // count of 3.
  UINT32 count = *rowCount;
  if (table[0].LocalId != 0) {
    for (UINT32 k = 0; localIds != nullptr && k < idCount; k++) {
      UINT32 wanted = localIds[k];
      if (wanted == 0) continue;
      // After a removal i stays put, since the next row has moved into its place; this also
      // catches repeats of the same id.
      for (UINT32 i = 0; i + 1 < count && table[i].LocalId != 0;) {
        if (table[i].LocalId != wanted) {
          i++;
          continue;
        }
        // Every later row moves up, the end row included; the rows after
        // it are cleared.
        UINT32 end = i;
        while (end + 1 < count && table[end].LocalId != 0) end++;
        for (UINT32 j = i; j < end; j++) table[j] = table[j + 1];
        for (UINT32 j = end; j < count; j++) table[j] = PAGE_TABLE_ROW{};
      }
    }
  }
  UINT32 rows = 0;
  while (rows < count && table[rows].LocalId != 0) rows++;
  *rowCount = rows + 1 <= count ? rows + 1 : count;
  return EFI_SUCCESS;
}

PAGE_NODE *BuildPageFromTable(const PAGE_TABLE_ROW *table, const PAGE_ROW_KIND *kinds,
                              const PAGE_PROPERTY_ROW *style) {
  if (table == nullptr) return nullptr;
  UINT32 count = 0;
  while (table[count].LocalId != 0) count++;
  if (count == 0) return nullptr;
  PAGE_NODE **nodes = static_cast<PAGE_NODE **>(AllocZeroedPool(count * sizeof(PAGE_NODE *)));
  if (nodes == nullptr) return nullptr;
  PAGE_NODE *root = nullptr;
  BOOLEAN failed = FALSE;
  for (UINT32 i = 0; i < count; i++) {
    const PAGE_TABLE_ROW &row = table[i];
    UINT32 kind = 0, dataType = 0;
    // Without a matching kind row, kind and dataType stay 0.
    for (const PAGE_ROW_KIND *k = kinds; k != nullptr && k->LocalId != 0; k++) {
      if (k->LocalId != row.LocalId) continue;
      kind = k->Kind;
      dataType = k->DataType;
      break;
    }
    auto *action = static_cast<PAGE_ITEM_ACTION *>(AllocZeroedPool(sizeof(PAGE_ITEM_ACTION)));
    PAGE_NODE *node = action != nullptr ? NewPageNode(row.ItemType, PAGE_SOURCE_TABLE, kind, action) : nullptr;
    if (node == nullptr) {
      // A failed NewPageNode leaves the action with its caller.
      FreePoolAndClear(&action);
      failed = TRUE;
      break;
    }
    // From here the action is freed together with the descriptor.
    node->Descriptor->OwnsRecord = 1;
    action->StringId = INT16(row.StringId);
    action->Main = row.Handler;
    node->ValueType = row.ValueType;
    node->DataType = dataType;
    node->KeyId = row.KeyId;
    node->LocalId = row.LocalId;
    node->HasAction = 1;
    nodes[i] = node;
    if (row.ParentLocalId == 0 && root == nullptr) root = node;
  }
  if (!failed && root != nullptr) {
    // Each row under the row of its parent's local id; a row whose parent
    // the table lacks (or a second root) hangs under the root.
    for (UINT32 i = 0; i < count; i++) {
      if (nodes[i] == root) continue;
      PAGE_NODE *parent = nullptr;
      // The parent may stand later in the table, so linking waits until every node exists. With
      // duplicate ids the first row wins.
      for (UINT32 j = 0; j < count && parent == nullptr && table[i].ParentLocalId != 0; j++) {
        if (j != i && nodes[j]->LocalId == table[i].ParentLocalId) parent = nodes[j];
      }
      // A row can never hang under one of its own descendants.
      for (PAGE_NODE *up = parent; up != nullptr; up = up->Parent) {
        if (up == nodes[i]) parent = nullptr;
      }
      AppendPageNode(parent != nullptr ? parent : root, nodes[i]);
    }
  }
  if (failed || root == nullptr) {
    // Nothing is linked yet, so each node is freed as a tree of its own; slots never filled are
    // null and are ignored.
    for (UINT32 i = 0; i < count; i++) FreePageTree(nodes[i]);
    FreePoolAndClear(&nodes);
    return nullptr;
  }
  FreePoolAndClear(&nodes);
  ApplyPageProperties(root, style);
  return root;
}
