// The HII form-update queue: notifications are queued as they come, pruned
// of the nodes that later ones make pointless, and applied oldest first by
// the setup loops between two user actions.
#include <cstring>

#include "engine_utility.h"
#include "form_loading.h"
#include "form_seams.h"
#include "variable_cache.h"
#include "form_tables.h"
#include "form_update_queue.h"

FORM_UPDATE_QUEUE *gFormUpdateQueue;
UINT8 gFormUpdatesPending;
UINT8 gFormUpdatesDeferred;

// Frees a node that is no longer linked, with its package.
static VOID FreeNode(FORM_UPDATE_NODE *node) {
  FreePoolAndClear(&node->Package);
  FreePoolAndClear(&node);
}

// Queues one notification (see form_update_queue.h). Other notify types
// than 1, 2 and 8 are not registered and are ignored.
EFI_STATUS EFIAPI OnHiiPackageNotify(UINT8, const EFI_GUID *, const EFI_HII_PACKAGE_HEADER *, EFI_HII_HANDLE Handle,
                                     EFI_HII_DATABASE_NOTIFY_TYPE NotifyType) {
  if (NotifyType != FORM_UPDATE_NEW_LIST && NotifyType != FORM_UPDATE_REMOVED && NotifyType != FORM_UPDATE_ADDED_PACKAGE) {
    return EFI_SUCCESS;
  }
  if (gFormUpdateQueue == nullptr) {
    gFormUpdateQueue = static_cast<FORM_UPDATE_QUEUE *>(AllocZeroedPool(sizeof(FORM_UPDATE_QUEUE)));
    if (gFormUpdateQueue == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  FORM_UPDATE_NODE *node = static_cast<FORM_UPDATE_NODE *>(AllocZeroedPool(sizeof(FORM_UPDATE_NODE)));
  if (node == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  node->HiiHandle = reinterpret_cast<UINT64>(Handle);
  node->NotifyType = NotifyType;
  if (NotifyType != FORM_UPDATE_REMOVED) {
    // A list without a form set queues no package; applying it exports again.
    if (GetHiiFormPackage(Handle, &node->Package, &node->PackageSize) == EFI_OUT_OF_RESOURCES) {
      FreeNode(node);
      return EFI_OUT_OF_RESOURCES;
    }
  }
  node->Next = gFormUpdateQueue->Newest;
  if (gFormUpdateQueue->Newest != nullptr) {
    gFormUpdateQueue->Newest->Prev = node;
  } else {
    gFormUpdateQueue->Oldest = node;
  }
  gFormUpdateQueue->Newest = node;
  gFormUpdateQueue->Count++;
  gFormUpdatesPending = 1;
  return EFI_SUCCESS;
}

// Takes a node out of the queue (see form_update_queue.h).
VOID UnlinkFormUpdateNode(FORM_UPDATE_NODE *node) {
  if (gFormUpdateQueue == nullptr || node == nullptr) {
    return;
  }
  if (node->Prev != nullptr) {
    node->Prev->Next = node->Next;
  } else {
    gFormUpdateQueue->Newest = node->Next;
  }
  if (node->Next != nullptr) {
    node->Next->Prev = node->Prev;
  } else {
    gFormUpdateQueue->Oldest = node->Prev;
  }
  node->Next = nullptr;
  node->Prev = nullptr;
  gFormUpdateQueue->Count--;
}

// Removes nodes by mode (see form_update_queue.h).
EFI_STATUS RemoveFormUpdateNodes(UINT32 mode, UINT64 handle, FORM_UPDATE_NODE *node) {
  if (gFormUpdateQueue == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (mode == FORM_UPDATE_REMOVE_NODE) {
    if (node == nullptr) {
      return EFI_NOT_FOUND;
    }
    UnlinkFormUpdateNode(node);
    FreeNode(node);
    return EFI_SUCCESS;
  }
  if ((mode != FORM_UPDATE_REMOVE_OTHERS_OF_HANDLE && mode != FORM_UPDATE_REMOVE_SAME_KIND) ||
      (mode == FORM_UPDATE_REMOVE_SAME_KIND && node == nullptr)) {
    return EFI_NOT_FOUND;
  }
  UINT64 wanted = mode == FORM_UPDATE_REMOVE_SAME_KIND ? node->HiiHandle : handle;
  BOOLEAN removed = FALSE;
  for (FORM_UPDATE_NODE *at = gFormUpdateQueue->Newest; at != nullptr;) {
    FORM_UPDATE_NODE *older = at->Next;
    if (at != node && at->HiiHandle == wanted &&
        (mode == FORM_UPDATE_REMOVE_OTHERS_OF_HANDLE || at->NotifyType == node->NotifyType)) {
      UnlinkFormUpdateNode(at);
      FreeNode(at);
      removed = TRUE;
    }
    at = older;
  }
  return removed ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// The nearest older node of the node's handle that is a new-list node, when
// only removals and updates of that handle lie between; null otherwise.
static FORM_UPDATE_NODE *OlderNewListNode(FORM_UPDATE_NODE *node) {
  for (FORM_UPDATE_NODE *at = node->Next; at != nullptr; at = at->Next) {
    if (at->HiiHandle == node->HiiHandle && at->NotifyType == FORM_UPDATE_NEW_LIST) {
      return at;
    }
  }
  return nullptr;
}

// Removes the nodes of the node's handle strictly between `newer` and
// `older` (towards older nodes).
static VOID RemoveBetween(FORM_UPDATE_NODE *newer, FORM_UPDATE_NODE *older) {
  for (FORM_UPDATE_NODE *at = newer->Next; at != nullptr && at != older;) {
    FORM_UPDATE_NODE *next = at->Next;
    if (at->HiiHandle == newer->HiiHandle) {
      UnlinkFormUpdateNode(at);
      FreeNode(at);
    }
    at = next;
  }
}

// Removes the nodes of the node's handle older than it (of its notify type
// only, when asked), stopping at a new-list node of that handle: what lies
// beyond it belongs to an earlier list that had the same handle value.
static VOID RemoveOlderOfHandle(FORM_UPDATE_NODE *node, BOOLEAN sameTypeOnly) {
  for (FORM_UPDATE_NODE *at = node->Next; at != nullptr;) {
    FORM_UPDATE_NODE *next = at->Next;
    if (at->HiiHandle == node->HiiHandle) {
      if (at->NotifyType == FORM_UPDATE_NEW_LIST) {
        return;
      }
      if (!sameTypeOnly || at->NotifyType == node->NotifyType) {
        UnlinkFormUpdateNode(at);
        FreeNode(at);
      }
    }
    at = next;
  }
}

static BOOLEAN IsKnownHandle(UINT64 handle) { return FindFormSetItemByHandle(handle) != 0xFFFFFFFFu; }

// Drops the nodes that later nodes make pointless. Only nodes older than the
// node that supersedes them go, and never past a new-list node of the same
// handle: HII handles are addresses, so a removed list's handle value may
// come back for a new list within the same batch.
//  1. A removal or update supersedes older ones of its handle.
//  2. A removal of a list added in the same batch cancels both, and
//     everything of the handle between them; other older nodes of a removed
//     handle go; a removal of a handle the model does not know goes.
//     An update of a list added in the same batch gives that node its
//     package and goes, with the removal between them; an update of an
//     unknown handle goes; an update keeps the removal just before it.
VOID PruneFormUpdateQueue() {
  if (gFormUpdateQueue == nullptr || gFormUpdateQueue->Newest == nullptr) {
    return;
  }
  for (FORM_UPDATE_NODE *at = gFormUpdateQueue->Newest; at != nullptr; at = at->Next) {
    if (at->NotifyType == FORM_UPDATE_REMOVED || at->NotifyType == FORM_UPDATE_ADDED_PACKAGE) {
      RemoveOlderOfHandle(at, TRUE);
    }
  }
  FORM_UPDATE_NODE *at = gFormUpdateQueue->Newest;
  while (at != nullptr) {
    FORM_UPDATE_NODE *added = at->NotifyType != FORM_UPDATE_NEW_LIST ? OlderNewListNode(at) : nullptr;
    if (at->NotifyType == FORM_UPDATE_REMOVED) {
      if (added != nullptr) {
        RemoveBetween(at, added);
        RemoveFormUpdateNodes(FORM_UPDATE_REMOVE_NODE, 0, added);
        RemoveFormUpdateNodes(FORM_UPDATE_REMOVE_NODE, 0, at);
        at = gFormUpdateQueue->Newest;
        continue;
      }
      RemoveOlderOfHandle(at, FALSE);
      FORM_UPDATE_NODE *older = at->Next;
      if (!IsKnownHandle(at->HiiHandle)) {
        RemoveFormUpdateNodes(FORM_UPDATE_REMOVE_NODE, 0, at);
      }
      at = older;
      continue;
    }
    if (at->NotifyType == FORM_UPDATE_ADDED_PACKAGE) {
      if (added != nullptr) {
        // Without a package of its own the new-list node exports at apply.
        FreePoolAndClear(&added->Package);
        added->Package = at->Package;
        added->PackageSize = at->Package != nullptr ? at->PackageSize : 0;
        at->Package = nullptr;
        RemoveBetween(at, added);
        RemoveFormUpdateNodes(FORM_UPDATE_REMOVE_NODE, 0, at);
        at = gFormUpdateQueue->Newest;
        continue;
      }
      FORM_UPDATE_NODE *older = at->Next;
      if (!IsKnownHandle(at->HiiHandle)) {
        RemoveFormUpdateNodes(FORM_UPDATE_REMOVE_NODE, 0, at);
      } else if (older != nullptr && older->HiiHandle == at->HiiHandle && older->NotifyType == FORM_UPDATE_REMOVED) {
        older = older->Next;
      }
      at = older;
      continue;
    }
    at = at->Next;
  }
}

// Applies an update of a list's forms package: a known form set is parsed
// again into its replaced pages, an unknown one is added.
static EFI_STATUS ApplyPackageUpdate(FORM_UPDATE_NODE *node) {
  UINT64 handle = node->HiiHandle;
  if (node->Package == nullptr &&
      EFI_ERROR(GetHiiFormPackage(reinterpret_cast<EFI_HII_HANDLE>(handle), &node->Package, &node->PackageSize))) {
    ApplyPendingFormUpdates();
    return EFI_SUCCESS;  // the list went away again: nothing to update
  }
  UINT32 index = FindFormSetItemByHandle(handle);
  if (index == 0xFFFFFFFFu) {
    EFI_STATUS status = AddDynamicPages(handle, node->Package, node->PackageSize);
    node->Package = nullptr;
    ApplyPendingFormUpdates();
    return status;
  }
  if (gFormSetItems[index].Package != nullptr) {
    // A forms package added without a removal first: replace the old pages.
    RefreshDynamicPages(handle);
    gFormReloadMode = 1;
    gReloadHiiHandle = handle;
  }
  FORM_SET_ITEM *item = &gFormSetItems[index];
  item->Package = node->Package;
  item->PackageSize = node->PackageSize;
  item->Parsed = 0;
  node->Package = nullptr;
  GetFormSetClass(item->Package, item->PackageSize, &item->Class, &item->SubClass);
  UINT32 variablesBefore = FinishedVariableCount();
  EFI_STATUS status = ReloadSetupForms(index);
  GrowVariableCache(handle, variablesBefore);
  if (status == EFI_SUCCESS) {
    gDynamicPageCount++;
    StoreDynamicPageCount();
  }
  ApplyPendingFormUpdates();
  return status;
}

// Applies the queue (see form_update_queue.h). A removal that no update
// followed ends reload mode at the end, so its pages are freed now.
EFI_STATUS ApplyFormUpdateQueue() {
  EFI_STATUS first = EFI_SUCCESS;
  PruneFormUpdateQueue();
  while (gFormUpdateQueue != nullptr && gFormUpdateQueue->Oldest != nullptr) {
    FORM_UPDATE_NODE *node = gFormUpdateQueue->Oldest;
    UnlinkFormUpdateNode(node);
    EFI_STATUS status = EFI_SUCCESS;
    switch (node->NotifyType) {
      case FORM_UPDATE_NEW_LIST:
        status = AddDynamicPages(node->HiiHandle, node->Package, node->PackageSize);
        node->Package = nullptr;
        break;
      case FORM_UPDATE_REMOVED:
        if (IsKnownHandle(node->HiiHandle)) {
          RefreshDynamicPages(node->HiiHandle);
          gFormReloadMode = 1;
          gReloadHiiHandle = node->HiiHandle;
        }
        break;
      default:
        status = ApplyPackageUpdate(node);
        break;
    }
    if (EFI_ERROR(status) && !EFI_ERROR(first)) {
      first = status;
    }
    FreeNode(node);
  }
  if (gFormReloadMode) {
    ApplyPendingFormUpdates();
  }
  gFormUpdatesPending = 0;
  return first;
}

// Frees every node and the queue.
VOID FreeFormUpdateQueue() {
  while (gFormUpdateQueue != nullptr && gFormUpdateQueue->Oldest != nullptr) {
    FORM_UPDATE_NODE *node = gFormUpdateQueue->Oldest;
    UnlinkFormUpdateNode(node);
    FreeNode(node);
  }
  FreePoolAndClear(&gFormUpdateQueue);
  gFormUpdatesPending = 0;
}
