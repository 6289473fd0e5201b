// The queue of HII forms-package notifications: filled by the notification
// function while drivers add, remove and update package lists, pruned and
// applied by the setup loops between two user actions.
#pragma once

#include "uefi/protocols/hii_database.h"
#include "uefi/uefi.h"

// Notify types the queue carries.
constexpr UINT64 FORM_UPDATE_NEW_LIST = 1;
constexpr UINT64 FORM_UPDATE_REMOVED = 2;
constexpr UINT64 FORM_UPDATE_ADDED_PACKAGE = 8;

struct FORM_UPDATE_NODE {
  UINT64 HiiHandle;
  UINT64 NotifyType;
  UINT8 *Package;  // exported forms package (types 1 and 8), owned
  UINT64 PackageSize;
  FORM_UPDATE_NODE *Next;  // towards older nodes
  FORM_UPDATE_NODE *Prev;  // towards newer nodes
};

struct FORM_UPDATE_QUEUE {
  UINT64 Count;
  FORM_UPDATE_NODE *Oldest;
  FORM_UPDATE_NODE *Newest;
};

extern FORM_UPDATE_QUEUE *gFormUpdateQueue;
extern UINT8 gFormUpdatesPending;
// Set by a setup loop while it applies updates; with gConfigCallOut it
// keeps the graphical loop from applying the queue.
extern UINT8 gFormUpdatesDeferred;

// Modes of RemoveFormUpdateNodes.
constexpr UINT32 FORM_UPDATE_REMOVE_NODE = 0;
constexpr UINT32 FORM_UPDATE_REMOVE_OTHERS_OF_HANDLE = 1;
constexpr UINT32 FORM_UPDATE_REMOVE_SAME_KIND = 3;

// The HII database's notification function for forms packages: queues the
// handle and notify type (with a copy of the list's forms package for types
// 1 and 8). EFI_OUT_OF_RESOURCES, and nothing queued, when memory runs out.
EFI_STATUS EFIAPI OnHiiPackageNotify(UINT8 PackageType, const EFI_GUID *PackageGuid,
                                     const EFI_HII_PACKAGE_HEADER *Package, EFI_HII_HANDLE Handle,
                                     EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);
// Takes a node out of the queue (not freed).
VOID UnlinkFormUpdateNode(FORM_UPDATE_NODE *node);
// Unlinks and frees nodes: mode 0 the node itself; 1 every other node of
// `handle`; 3 every other node with the node's handle and notify type.
// EFI_NOT_FOUND when nothing matched, EFI_INVALID_PARAMETER without a queue.
EFI_STATUS RemoveFormUpdateNodes(UINT32 mode, UINT64 handle, FORM_UPDATE_NODE *node);
// Drops the nodes that later nodes make pointless (see the .cpp).
VOID PruneFormUpdateQueue();
// What a setup loop does between two user actions when updates are
// pending: prune, then apply every node oldest first. Returns the first
// failure of a node (the others are still applied).
EFI_STATUS ApplyFormUpdateQueue();
// Frees every node and the queue.
VOID FreeFormUpdateQueue();
