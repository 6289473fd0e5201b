// Driver health: node list, line texts, messages and the actions on a
// controller.
#include "driver_health.h"

#include <cstring>

#include "action_request_seams.h"
#include "confirm_requests.h"
#include "device_path_text.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_tables.h"
#include "hii_strings.h"
#include "page_info.h"
#include "post_flow_seams.h"
#include "post_manager.h"
#include "uefi/protocols/component_name2.h"
#include "uefi/protocols/form_browser2.h"

// Backs the driver-health pages with the UEFI driver health protocol.
// BuildDriverHealthControllerList selects driver n, keeps its handle and protocol in the globals
// and appends a node for each controller or child that answers; the controller texts and
// ProcessDriverHealthItem then work from that state, so the list has to be built first. Rebuilding
// frees the old nodes, so node pointers must not be kept across it. Separately,
// RepairBootDeviceHealth follows open-protocol records from a boot device to its managing driver
// and leaves the shared list alone.
DRIVER_HEALTH_NODE *gDriverHealthNodes;
// Set together with gDriverHealthProtocol when a driver is found, and cleared together with it by
// FreeDriverHealthNodes.
EFI_HANDLE gDriverHealthDriverHandle;
EFI_DRIVER_HEALTH_PROTOCOL *gDriverHealthProtocol;

namespace {

// The post manager's message box, which the graphical setup replaces while
// it runs.
EFI_STATUS ShowBox(const CHAR16 *title, const CHAR16 *message, UINT8 type, UINT8 *result) {
  return PostManagerMember<POST_MGR_SHOW_MESSAGE_BOX>(POST_MANAGER_SHOW_MESSAGE_BOX)(title, message, type, result);
}

constexpr UINTN kStatusSlots = 6;
// Indexed directly by EFI_DRIVER_HEALTH_STATUS, from 0 for healthy to 5 for reboot required, so
// the order must follow that enumeration.
const CHAR16 *const kStatusTexts[kStatusSlots] = {u"Healthy",  u"Repair Required",    u"Configuration Required",
                                                  u"Failed",   u"Reconnect Required", u"Reboot Required"};
constexpr UINTN kMaxMessages = 15;
constexpr UINTN kDriverLineLimit = 60;
constexpr UINTN kControllerLineLimit = 100;
constexpr UINT16 kDriverHealthTitleId = 0x7B;
// These two open modes show that an agent manages a handle. Plain lookups through HandleProtocol
// are recorded too, but under another attribute, and must not count.
constexpr UINT32 kOpenedByManager = EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER;
// Agent chains are short; the bound keeps a malformed open table finite.
constexpr UINTN kMaxReachDepth = 16;

// Handle of driver n and its protocol: the n-th handle of the protocol on
// which it can be opened.
EFI_STATUS FindDriver(UINTN n, EFI_HANDLE *driver, EFI_DRIVER_HEALTH_PROTOCOL **protocol) {
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  EFI_STATUS status = gBS->LocateHandleBuffer(ByProtocol, &EFI_DRIVER_HEALTH_PROTOCOL_GUID, nullptr, &count, &handles);
  if (EFI_ERROR(status)) return status;
  // Stands as the result when the loop ends with n or fewer usable handles.
  status = EFI_NOT_FOUND;
  UINTN seen = 0;
  for (UINTN i = 0; i < count; i++) {
    VOID *interface = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(handles[i], &EFI_DRIVER_HEALTH_PROTOCOL_GUID, &interface)) ||
        interface == nullptr) {
      continue;
    }
    // Counts just the handles that opened, so an unusable one does not use up a number: if the
    // first of three handles fails, n = 0 selects the second.
    if (seen++ == n) {
      *driver = handles[i];
      *protocol = static_cast<EFI_DRIVER_HEALTH_PROTOCOL *>(interface);
      status = EFI_SUCCESS;
      break;
    }
  }
  FreePoolAndClear(&handles);
  return status;
}

// Null tells the callers to use their fallback names.
EFI_COMPONENT_NAME2_PROTOCOL *ComponentName(EFI_HANDLE driver) {
  VOID *interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(driver, &EFI_COMPONENT_NAME2_PROTOCOL_GUID, &interface))) return nullptr;
  return static_cast<EFI_COMPONENT_NAME2_PROTOCOL *>(interface);
}

// "name     status"; the name alone when the line cannot be made.
CHAR16 *HealthLine(CHAR16 *name, const CHAR16 *statusText) {
  // Takes over `name`: it comes back as the result or is freed once the longer line exists, so
  // callers must not use the old pointer afterwards.
  if (name == nullptr || statusText == nullptr) return name;
  UINTN length = 0;
  while (name[length] != 0) length++;
  // Five spaces, up to 23 characters of status and the closing zero. The longest status text,
  // "Configuration Required", has 22, so a longer one needs this number raised.
  UINTN limit = length + 5 + 23 + 1;
  CHAR16 *line = static_cast<CHAR16 *>(AllocZeroedPool(limit * sizeof(CHAR16)));
  if (line == nullptr) return name;
  FormatUnicodeString(line, limit, u"%s     %s", name, statusText);
  FreePoolAndClear(&name);
  return line;
}

CHAR16 *DriverName(EFI_HANDLE driver) {
  EFI_COMPONENT_NAME2_PROTOCOL *names = ComponentName(driver);
  if (names != nullptr && names->SupportedLanguages != nullptr) {
    // Keeps the first code of the semicolon-separated list, so "en-US;fr-FR" asks for "en-US". At
    // most 39 characters are copied, which leaves the last byte zero.
    CHAR8 language[40] = {};
    for (UINTN i = 0; i + 1 < sizeof(language) && names->SupportedLanguages[i] != 0 &&
                      names->SupportedLanguages[i] != ';';
         i++) {
      language[i] = names->SupportedLanguages[i];
    }
    CHAR16 *name = nullptr;
    // The returned name belongs to the driver, so the caller gets a copy that it can free.
    if (!EFI_ERROR(names->GetDriverName(names, language, &name)) && name != nullptr) return DuplicateString(name);
  }
  // Without a component name the line shows the driver's device path, and failing that its handle
  // value.
  VOID *path = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(driver, &EFI_DEVICE_PATH_PROTOCOL_GUID, &path)) && path != nullptr) {
    CHAR16 *text = DevicePathToDisplayText(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(path));
    if (text != nullptr) return text;
  }
  CHAR16 *text = static_cast<CHAR16 *>(AllocZeroedPool(kDriverLineLimit * sizeof(CHAR16)));
  if (text != nullptr) FormatUnicodeString(text, kDriverLineLimit, u"Driver At Handle %x", driver);
  return text;
}

CHAR16 *ControllerName(const DRIVER_HEALTH_NODE *node) {
  // Asks the driver selected in the globals, so the node must come from the current list.
  EFI_COMPONENT_NAME2_PROTOCOL *names = ComponentName(gDriverHealthDriverHandle);
  if (names != nullptr && names->SupportedLanguages != nullptr) {
    CHAR16 *name = nullptr;
    if (!EFI_ERROR(names->GetControllerName(names, node->ControllerHandle, node->ChildHandle,
                                            names->SupportedLanguages, &name)) &&
        name != nullptr) {
      return DuplicateString(name);
    }
  }
  CHAR16 *text = static_cast<CHAR16 *>(AllocZeroedPool(kControllerLineLimit * sizeof(CHAR16)));
  if (text != nullptr) {
    FormatUnicodeString(text, kControllerLineLimit, u"Controller %x Child %x", node->ControllerHandle,
                        node->ChildHandle);
  }
  return text;
}

// The driver-health driver whose open of a protocol on `handle` shows that
// it manages the handle; null when none does.
EFI_HANDLE ManagingDriver(EFI_HANDLE handle) {
  EFI_HANDLE *drivers = nullptr;
  UINTN driverCount = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &EFI_DRIVER_HEALTH_PROTOCOL_GUID, nullptr, &driverCount,
                                        &drivers))) {
    return nullptr;
  }
  EFI_HANDLE found = nullptr;
  for (UINTN d = 0; d < driverCount && found == nullptr; d++) {
    // The search goes from the device towards the driver, and the first driver that matches in
    // handle-buffer order wins.
    if (IsHandleReachableFrom(handle, drivers[d])) found = drivers[d];
  }
  FreePoolAndClear(&drivers);
  return found;
}

// Looks at the first `depth` slots alone, because later ones may still hold handles from a branch
// already finished.
bool OnPath(EFI_HANDLE const *path, UINTN depth, EFI_HANDLE handle) {
  for (UINTN i = 0; i < depth; i++) {
    if (path[i] == handle) return true;
  }
  return false;
}

// Whether a protocol on `start` is held by a manager open whose agent or
// controller is `target`, or whose agent leads on to it; `path` holds the
// handles being walked so a cycle ends.
bool Reachable(EFI_HANDLE start, EFI_HANDLE target, EFI_HANDLE *path, UINTN depth) {
  // The depth test comes before the write to path[depth]: slots 0 to 15 exist, and a 17th handle
  // in the chain is refused. A handle already on the path is refused as well, which ends cycles.
  if (depth >= kMaxReachDepth || OnPath(path, depth, start)) return false;
  path[depth] = start;
  EFI_GUID **protocols = nullptr;
  UINTN protocolCount = 0;
  if (EFI_ERROR(gBS->ProtocolsPerHandle(start, &protocols, &protocolCount))) return false;
  bool found = false;
  for (UINTN p = 0; p < protocolCount && !found; p++) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *entries = nullptr;
    UINTN entryCount = 0;
    // Records that cannot be read for one protocol do not end the search, since another protocol
    // on the handle may still lead to the target.
    if (EFI_ERROR(gBS->OpenProtocolInformation(start, protocols[p], &entries, &entryCount))) continue;
    for (UINTN e = 0; e < entryCount && !found; e++) {
      if ((entries[e].Attributes & kOpenedByManager) == 0) continue;
      // A direct match is tested before going deeper. Otherwise the agent becomes the next start,
      // unless it is the handle being examined.
      if (entries[e].AgentHandle == target || entries[e].ControllerHandle == target) {
        found = true;
      } else if (entries[e].AgentHandle != nullptr && entries[e].AgentHandle != start) {
        found = Reachable(entries[e].AgentHandle, target, path, depth + 1);
      }
    }
    FreePoolAndClear(&entries);
  }
  FreePoolAndClear(&protocols);
  return found;
}

// Checks for presence and discards the interface; ShowBox looks up its own member.
bool PostManagerPresent() {
  VOID *interface = nullptr;
  return !EFI_ERROR(gBS->LocateProtocol(&POST_MANAGER_PROTOCOL_GUID, nullptr, &interface));
}

// Returns the loaded string or a fixed title. `loaded` receives the part to free, null for the
// fixed title, and the caller must free it after its last use of the returned pointer.
const CHAR16 *DriverHealthTitle(CHAR16 **loaded) {
  *loaded = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(gSetupHiiHandle), kDriverHealthTitleId, nullptr);
  return *loaded != nullptr ? *loaded : u"Driver Health";
}

// Ok (the first button) of a two-button question in the Driver Health box.
bool ConfirmedInBox(const CHAR16 *question) {
  CHAR16 *loaded = nullptr;
  // 255 is no button of the box, so a call that succeeds without reporting a button does not count
  // as consent.
  UINT8 button = 255;
  EFI_STATUS status = ShowBox(DriverHealthTitle(&loaded), question, 2, &button);
  FreePoolAndClear(&loaded);
  return !EFI_ERROR(status) && button == 0;
}

// Reads a node's status with its messages and form, shows the messages and
// frees the list the driver handed out.
EFI_STATUS ReadAndShow(DRIVER_HEALTH_NODE *node, EFI_HII_HANDLE *form) {
  EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
  EFI_DRIVER_HEALTH_HII_MESSAGE *messages = nullptr;
  EFI_HII_HANDLE formHandle = nullptr;
  EFI_STATUS result = gDriverHealthProtocol->GetHealthStatus(gDriverHealthProtocol, node->ControllerHandle,
                                                             node->ChildHandle, &status, &messages, &formHandle);
  if (EFI_ERROR(result)) return result;
  // Stored on the node because ProcessDriverHealthItem looks at it after a repair to decide
  // whether configuration is still needed.
  node->HealthStatus = status;
  if (form != nullptr) *form = formHandle;
  if (messages != nullptr) {
    // The result of the message box is dropped: failing to show messages does not fail the status
    // read.
    ShowDriverHealthMessages(messages);
    FreePoolAndClear(&messages);
  }
  return EFI_SUCCESS;
}

// The first page of the driver's form becomes the control's destination,
// reached from the control's page.
VOID OpenConfigurationForm(CONTROL *control, EFI_HII_HANDLE form) {
  if (control == nullptr || form == nullptr) return;
  UINT32 count = FinishedPageCount();
  for (UINT32 i = 0; i < count; i++) {
    PAGE_INFO *page = nullptr;
    // Pages are matched by their HII handle and the lowest index wins. With no match the control
    // keeps its destination.
    if (EFI_ERROR(GetPageRecord(i, &page)) || page->HiiHandle != reinterpret_cast<UINT64>(form)) continue;
    // The page becomes a child of the control's page, so it must stop counting as a top-level
    // page.
    page->Flags &= ~PAGE_FLAG_TOP_LEVEL;
    page->ParentPage = control->ControlInfo.PageNumber;
    control->ControlInfo.DestinationPage = static_cast<UINT16>(i);
    return;
  }
}

}  // namespace

// A value past the table gives an empty text instead of an out-of-range read.
const CHAR16 *DriverHealthStatusText(UINT32 status) { return status < kStatusSlots ? kStatusTexts[status] : u""; }

CHAR16 *GetDriverHealthDriverText(UINTN n) {
  EFI_HANDLE driver = nullptr;
  EFI_DRIVER_HEALTH_PROTOCOL *protocol = nullptr;
  if (EFI_ERROR(FindDriver(n, &driver, &protocol))) return nullptr;
  EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
  // Null controller and child ask for the health of the driver as a whole. If that read fails, the
  // line shows the name alone.
  EFI_STATUS read = protocol->GetHealthStatus(protocol, nullptr, nullptr, &status, nullptr, nullptr);
  CHAR16 *name = DriverName(driver);
  if (EFI_ERROR(read)) return name;
  return HealthLine(name, DriverHealthStatusText(status));
}

VOID FreeDriverHealthNodes() {
  while (gDriverHealthNodes != nullptr) {
    // The link is read before the node is freed, and the head then moves on to it.
    DRIVER_HEALTH_NODE *next = gDriverHealthNodes->Next;
    FreePoolAndClear(&gDriverHealthNodes);
    gDriverHealthNodes = next;
  }
  gDriverHealthDriverHandle = nullptr;
  gDriverHealthProtocol = nullptr;
}

// When memory runs out the list is left as it was, and the builder does not count the node.
EFI_STATUS AddDriverHealthNode(EFI_HANDLE controller, EFI_HANDLE child, UINT32 status) {
  auto *node = static_cast<DRIVER_HEALTH_NODE *>(AllocZeroedPool(sizeof(DRIVER_HEALTH_NODE)));
  if (node == nullptr) return EFI_OUT_OF_RESOURCES;
  node->ControllerHandle = controller;
  node->ChildHandle = child;
  node->HealthStatus = status;
  // Appended, so node n is the n-th line of the page.
  DRIVER_HEALTH_NODE **tail = &gDriverHealthNodes;
  while (*tail != nullptr) tail = &(*tail)->Next;
  *tail = node;
  return EFI_SUCCESS;
}

UINTN BuildDriverHealthControllerList(UINTN n) {
  // The old list goes first, so a driver that cannot be found leaves an empty list and null
  // globals, not the previous driver's data.
  FreeDriverHealthNodes();
  EFI_HANDLE driver = nullptr;
  EFI_DRIVER_HEALTH_PROTOCOL *protocol = nullptr;
  if (EFI_ERROR(FindDriver(n, &driver, &protocol))) return 0;
  gDriverHealthDriverHandle = driver;
  gDriverHealthProtocol = protocol;
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &count, &handles))) return 0;
  UINTN added = 0;
  for (UINTN i = 0; i < count; i++) {
    EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
    // Each handle in the system is offered as a controller, and those for which the driver returns
    // an error are passed over.
    if (!EFI_ERROR(protocol->GetHealthStatus(protocol, handles[i], nullptr, &status, nullptr, nullptr)) &&
        !EFI_ERROR(AddDriverHealthNode(handles[i], nullptr, status))) {
      added++;
    }
  }
  // Children of the controllers just found.
  UINTN controllers = added;
  DRIVER_HEALTH_NODE *node = gDriverHealthNodes;
  // Children are appended to the same list while it is walked, so the count taken beforehand keeps
  // the walk from treating them as controllers. With controllers A and B and one child of A, the
  // nodes are A, B, then A with its child, and the result is 3.
  for (UINTN c = 0; c < controllers && node != nullptr; c++, node = node->Next) {
    for (UINTN i = 0; i < count; i++) {
      if (handles[i] == node->ControllerHandle) continue;
      EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
      if (!EFI_ERROR(protocol->GetHealthStatus(protocol, node->ControllerHandle, handles[i], &status, nullptr,
                                               nullptr)) &&
          !EFI_ERROR(AddDriverHealthNode(node->ControllerHandle, handles[i], status))) {
        added++;
      }
    }
  }
  FreePoolAndClear(&handles);
  return added;
}

EFI_STATUS CountDriverHealthControllers(UINTN n) {
  // Rebuilds the shared list as a side effect. A driver that is not found is written as a count of
  // 0, and the 64-bit type fixes the variable's size at 8 bytes.
  UINT64 count = BuildDriverHealthControllerList(n);
  return gRT->SetVariable(const_cast<CHAR16 *>(u"DrvHealthCtrlCnt"), &DRIVER_HEALTH_VARIABLE_GUID,
                          EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(count), &count);
}

DRIVER_HEALTH_NODE *DriverHealthNodeAt(UINTN index) {
  DRIVER_HEALTH_NODE *node = gDriverHealthNodes;
  // An index past the end runs off the list and returns null, which the callers test for.
  for (UINTN i = 0; node != nullptr && i < index; i++) node = node->Next;
  return node;
}

CHAR16 *GetDriverHealthControllerText(DRIVER_HEALTH_NODE *node) {
  if (node == nullptr || gDriverHealthProtocol == nullptr) return nullptr;
  EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
  if (EFI_ERROR(gDriverHealthProtocol->GetHealthStatus(gDriverHealthProtocol, node->ControllerHandle,
                                                       node->ChildHandle, &status, nullptr, nullptr))) {
    return nullptr;
  }
  // Refreshes the stored status, so the action chosen later for this line matches the text shown.
  node->HealthStatus = status;
  return HealthLine(ControllerName(node), DriverHealthStatusText(status));
}

EFI_STATUS ShowDriverHealthMessages(const EFI_DRIVER_HEALTH_HII_MESSAGE *list) {
  if (list == nullptr) return EFI_SUCCESS;
  CHAR16 *strings[kMaxMessages] = {};
  UINTN total = 0;
  UINTN used = 0;
  // The list ends at a null HII handle or after 15 messages, whichever comes first.
  for (; used < kMaxMessages && list[used].HiiHandle != nullptr; used++) {
    // The slot stays null but is still counted in `used`, so the later loops pass over it and
    // reach the messages behind it.
    if (list[used].StringId == 0xFFFF) continue;
    strings[used] = LoadHiiString(list[used].HiiHandle, list[used].StringId, nullptr);
    for (UINTN k = 0; strings[used] != nullptr && strings[used][k] != 0; k++) total++;
    if (strings[used] != nullptr) total++;  // its line feed
  }
  EFI_STATUS status = EFI_SUCCESS;
  if (total > 0) {
    // Texts of 5 and 7 characters count as 6 and 8 with their line feeds, so 15 characters are
    // allocated with the closing zero. The zeroed pool also gives the first append an empty string
    // to extend.
    CHAR16 *text = static_cast<CHAR16 *>(AllocZeroedPool((total + 1) * sizeof(CHAR16)));
    if (text == nullptr) {
      status = EFI_OUT_OF_RESOURCES;
    } else {
      for (UINTN i = 0; i < used; i++) {
        if (strings[i] == nullptr) continue;
        AppendString(text, strings[i]);
        AppendString(text, u"\n");
      }
      CHAR16 *loaded = nullptr;
      status = ShowBox(DriverHealthTitle(&loaded), text, 1, nullptr);
      FreePoolAndClear(&loaded);
      FreePoolAndClear(&text);
    }
  }
  // Runs after a failed allocation too, so the loaded strings are released either way.
  for (UINTN i = 0; i < used; i++) FreePoolAndClear(&strings[i]);
  return status;
}

EFI_STATUS ProcessDriverHealthItem(CONTROL *control, UINTN item) {
  // Tested before any action, because messages and questions go through the post manager's box.
  if (!PostManagerPresent()) return EFI_NOT_READY;
  DRIVER_HEALTH_NODE *node = DriverHealthNodeAt(item);
  if (node == nullptr || gDriverHealthProtocol == nullptr) return EFI_NOT_FOUND;
  EFI_HII_HANDLE form = nullptr;
  bool formRead = false;
  // Acts on the status stored when the line was last read, not on a fresh one.
  switch (node->HealthStatus) {
    case EfiDriverHealthStatusHealthy:
    case EfiDriverHealthStatusFailed:
      return ReadAndShow(node, nullptr);
    case EfiDriverHealthStatusRepairRequired: {
      EFI_STATUS status =
          gDriverHealthProtocol->Repair(gDriverHealthProtocol, node->ControllerHandle, node->ChildHandle, nullptr);
      if (EFI_ERROR(status)) return status;
      status = ReadAndShow(node, &form);
      // A repair that leads to any status but configuration required ends here, with the messages
      // already shown.
      if (EFI_ERROR(status) || node->HealthStatus != EfiDriverHealthStatusConfigurationRequired) return status;
      formRead = true;
    }
      [[fallthrough]];
    case EfiDriverHealthStatusConfigurationRequired:
      // After a repair the form is already known; reading again would show the driver's messages a
      // second time.
      if (!formRead) {
        EFI_STATUS status = ReadAndShow(node, &form);
        if (EFI_ERROR(status)) return status;
      }
      OpenConfigurationForm(control, form);
      return EFI_SUCCESS;
    case EfiDriverHealthStatusReconnectRequired:
      if (!ConfirmedInBox(u"Proceed with Reconnecting the Controller")) return EFI_ABORTED;
      // The disconnect result is not checked, and the connect result is what the caller sees. TRUE
      // makes the connect recursive, so devices below the controller come back as well.
      gBS->DisconnectController(node->ControllerHandle, nullptr, nullptr);
      return gBS->ConnectController(node->ControllerHandle, nullptr, nullptr, TRUE);
    case EfiDriverHealthStatusRebootRequired:
      if (!ConfirmedInBox(u"Proceed with Sytem Reboot")) return EFI_ABORTED;
      // Repairs still outstanding on other nodes are tried before the reset, with their results
      // ignored. The list must stay intact until this loop is done.
      for (DRIVER_HEALTH_NODE *n = gDriverHealthNodes; n != nullptr; n = n->Next) {
        if (n->HealthStatus == EfiDriverHealthStatusRepairRequired) {
          gDriverHealthProtocol->Repair(gDriverHealthProtocol, n->ControllerHandle, n->ChildHandle, nullptr);
        }
      }
      FreeDriverHealthNodes();
      gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
      return EFI_SUCCESS;
    default:
      return EFI_UNSUPPORTED;
  }
}

BOOLEAN IsHandleReachableFrom(EFI_HANDLE start, EFI_HANDLE handle) {
  // A null target has to be refused, since it would match an open record whose controller handle
  // is null.
  if (start == nullptr || handle == nullptr) return FALSE;
  EFI_HANDLE path[kMaxReachDepth] = {};
  return Reachable(start, handle, path, 0) ? TRUE : FALSE;
}

BOOLEAN IsHandleManagedByDriverHealth(EFI_HANDLE handle) { return ManagingDriver(handle) != nullptr; }

EFI_STATUS RepairBootDeviceHealth(const EFI_DEVICE_PATH_PROTOCOL *path) {
  if (path == nullptr) return EFI_INVALID_PARAMETER;
  EFI_DEVICE_PATH_PROTOCOL *remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(path);
  EFI_HANDLE device = nullptr;
  // LocateDevicePath accepts the closest handle along the path, so a boot path ending in a file
  // name still resolves to the device that holds it.
  if (EFI_ERROR(gBS->LocateDevicePath(&EFI_DEVICE_PATH_PROTOCOL_GUID, &remaining, &device))) return EFI_NOT_FOUND;
  EFI_HANDLE driver = ManagingDriver(device);
  if (driver == nullptr) return EFI_UNSUPPORTED;
  VOID *interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(driver, &EFI_DRIVER_HEALTH_PROTOCOL_GUID, &interface)) || interface == nullptr) {
    return EFI_UNSUPPORTED;
  }
  auto *protocol = static_cast<EFI_DRIVER_HEALTH_PROTOCOL *>(interface);
  EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
  EFI_HII_HANDLE form = nullptr;
  if (EFI_ERROR(protocol->GetHealthStatus(protocol, device, nullptr, &status, nullptr, &form))) return EFI_UNSUPPORTED;
  VOID *browser = nullptr;
  // The browser is needed merely to be present; its interface is not used further.
  if (EFI_ERROR(gBS->LocateProtocol(&EFI_FORM_BROWSER2_PROTOCOL_GUID, nullptr, &browser))) return EFI_UNSUPPORTED;
  // Repair is tried for this one status. Any other goes straight to the second read, so a device
  // that needs configuration ends as unsupported.
  if (status == EfiDriverHealthStatusRepairRequired &&
      EFI_ERROR(protocol->Repair(protocol, device, nullptr, nullptr))) {
    return EFI_UNSUPPORTED;
  }
  // Success rests on this second read, not on Repair's return value: the driver must now report
  // the device healthy.
  if (EFI_ERROR(protocol->GetHealthStatus(protocol, device, nullptr, &status, nullptr, nullptr)) ||
      status != EfiDriverHealthStatusHealthy) {
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}
