// Driver health: the drivers that report the health of their controllers,
// the node list of one driver's controllers, their lines for the setup
// pages, and the actions on a chosen controller (repair, reconnect,
// reboot, messages, the driver's configuration form).
#pragma once

#include "object_model.h"
#include "uefi/protocols/driver_health.h"
#include "uefi/uefi.h"

inline constexpr EFI_GUID DRIVER_HEALTH_VARIABLE_GUID =
    EFI_GUID_INIT(0x58279C2D, 0xFB19, 0x466E, 0xB4, 0x2E, 0xCD, 0x43, 0x70, 0x16, 0xDC, 0x25);

struct DRIVER_HEALTH_NODE {
  EFI_HANDLE ControllerHandle;
  EFI_HANDLE ChildHandle;  // null for the controller itself
  UINT32 HealthStatus;
  DRIVER_HEALTH_NODE *Next;
};

extern DRIVER_HEALTH_NODE *gDriverHealthNodes;
// The driver the list was built for.
extern EFI_HANDLE gDriverHealthDriverHandle;
extern EFI_DRIVER_HEALTH_PROTOCOL *gDriverHealthProtocol;

// Display text of a health status ("Healthy", ...); "" past the table.
const CHAR16 *DriverHealthStatusText(UINT32 status);

// "name     status" of driver n (in LocateHandleBuffer order); null when
// there is no such driver.
CHAR16 *GetDriverHealthDriverText(UINTN driver);
// Rebuilds the node list for driver n; the number of nodes added.
UINTN BuildDriverHealthControllerList(UINTN driver);
// Frees the node list and forgets its driver.
VOID FreeDriverHealthNodes();
// Rebuilds the list for driver n and writes "DrvHealthCtrlCnt".
EFI_STATUS CountDriverHealthControllers(UINTN driver);
// Node n of the list, null past its end.
DRIVER_HEALTH_NODE *DriverHealthNodeAt(UINTN index);
// "name     status" of a node after reading its status again; null when
// the driver does not answer for it.
CHAR16 *GetDriverHealthControllerText(DRIVER_HEALTH_NODE *node);
// Acts on node n by its status; a configuration form found among the
// pages becomes the control's destination page.
EFI_STATUS ProcessDriverHealthItem(CONTROL *control, UINTN item);
// Repairs the controller of a boot device; EFI_SUCCESS only when it is
// healthy afterwards.
EFI_STATUS RepairBootDeviceHealth(const EFI_DEVICE_PATH_PROTOCOL *path);

EFI_STATUS AddDriverHealthNode(EFI_HANDLE controller, EFI_HANDLE child, UINT32 status);
// Shows a driver's message list (at most 15 entries) in one box.
EFI_STATUS ShowDriverHealthMessages(const EFI_DRIVER_HEALTH_HII_MESSAGE *list);
BOOLEAN IsHandleManagedByDriverHealth(EFI_HANDLE handle);
BOOLEAN IsHandleReachableFrom(EFI_HANDLE start, EFI_HANDLE handle);
