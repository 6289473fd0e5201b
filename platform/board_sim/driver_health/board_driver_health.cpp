// The board's driver-health stand-in (see board_driver_health.h).
#include "board_driver_health.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boot/host_boot.h"
#include "driver_runtime.h"
#include "health_config_strings.h"
#include "hii/host_hii.h"
#include "host_firmware.h"
#include "uefi/protocols/component_name2.h"
#include "uefi/protocols/device_path.h"

namespace {

// The protocol each controller carries and the driver opens BY_DRIVER, so
// the open information shows which driver manages it.
constexpr EFI_GUID kControllerProtocolGuid =
    EFI_GUID_INIT(0x6D3B1E80, 0x29C4, 0x4F57, 0xA1, 0xE6, 0x3B, 0x7C, 0x52, 0xD0, 0xF4, 0x20);
// The namespace of the "HealthConfig" variable; it differs from kControllerProtocolGuid only in
// its last byte.
constexpr EFI_GUID kConfigVariableGuid =
    EFI_GUID_INIT(0x6D3B1E80, 0x29C4, 0x4F57, 0xA1, 0xE6, 0x3B, 0x7C, 0x52, 0xD0, 0xF4, 0x12);

#pragma pack(push, 1)
// Packed so that the nodes lie back to back: a device path is walked by adding each node's length,
// and padding between members would break the walk.
struct ControllerPath {
  ACPI_HID_DEVICE_PATH root;
  PCI_DEVICE_PATH pci;
  EFI_DEVICE_PATH_PROTOCOL end;
};
struct DriverPath {
  VENDOR_DEVICE_PATH vendor;
  EFI_DEVICE_PATH_PROTOCOL end;
};
#pragma pack(pop)

// One simulated controller. The firmware holds pointers to its path and marker once they are
// installed, so an element must not move in memory after that.
struct Controller {
  BoardHealthController spec;
  EFI_HANDLE handle = nullptr;
  ControllerPath path{};
  UINT8 marker = 0;  // the interface of kControllerProtocolGuid
  EFI_DRIVER_HEALTH_STATUS status = EfiDriverHealthStatusHealthy;
  bool connected = false;
  bool stopped = false;  // stopped since its first start
  uint32_t repairs = 0, reconnects = 0;
};

// Everything the driver owns, in one allocation. The protocol structures are installed by address,
// so it has to live until the firmware stops.
struct State {
  bool installed = false;
  EFI_HANDLE driver = nullptr;
  EFI_DRIVER_HEALTH_PROTOCOL health{};
  EFI_COMPONENT_NAME2_PROTOCOL names{};
  DriverPath driverPath{};
  EFI_HII_HANDLE form = nullptr;
  std::vector<Controller> controllers;
};
State *gState;

// Runs at firmware stop. The null pointer makes the lookups answer null or 0 again and lets a
// later run install afresh.
void Teardown() {
  delete gState;
  gState = nullptr;
}

// Device path lengths are two bytes, low byte first: a 12-byte ACPI node stores 12, 0.
void SetLength(EFI_DEVICE_PATH_PROTOCOL *node, size_t length) {
  node->Length[0] = static_cast<UINT8>(length);
  node->Length[1] = static_cast<UINT8>(length >> 8);
}

void SetEnd(EFI_DEVICE_PATH_PROTOCOL *node) {
  node->Type = END_DEVICE_PATH_TYPE;
  node->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  SetLength(node, sizeof(*node));
}

// Null both before an install and for a handle that is not one of the controllers; the callbacks
// turn that into EFI_UNSUPPORTED.
Controller *Find(EFI_HANDLE handle) {
  if (gState == nullptr) return nullptr;
  for (Controller &c : gState->controllers) {
    if (c.handle == handle) return &c;
  }
  return nullptr;
}

// True only when the variable can be read into one byte and that byte is not zero; a missing
// variable counts as not configured.
bool ConfigurationSet() {
  UINT8 value = 0;
  UINTN size = sizeof(value);
  EFI_STATUS status =
      gRT->GetVariable(const_cast<CHAR16 *>(u"HealthConfig"), &kConfigVariableGuid, nullptr, &size, &value);
  return status == EFI_SUCCESS && value != 0;
}

// The state now: a controller waiting for its configuration is healthy as
// soon as the form's variable says it is configured.
EFI_DRIVER_HEALTH_STATUS Refresh(Controller &c) {
  // The status is brought up to date only when asked for. The change sticks: clearing the variable
  // later does not bring the requirement back.
  if (c.status == EfiDriverHealthStatusConfigurationRequired && ConfigurationSet()) {
    c.status = EfiDriverHealthStatusHealthy;
  }
  return c.status;
}

// A pool message list of the given string ids, ended by a null handle.
EFI_DRIVER_HEALTH_HII_MESSAGE *Messages(std::initializer_list<EFI_STRING_ID> ids) {
  VOID *buffer = nullptr;
  // One entry more than there are ids: two ids need three entries, and the zero fill below makes
  // the last one the terminator.
  UINTN size = (ids.size() + 1) * sizeof(EFI_DRIVER_HEALTH_HII_MESSAGE);
  // Running out of pool looks the same to the caller as having no messages; the status is still
  // reported.
  if (gBS->AllocatePool(EfiBootServicesData, size, &buffer) != EFI_SUCCESS) return nullptr;
  memset(buffer, 0, size);
  auto *list = static_cast<EFI_DRIVER_HEALTH_HII_MESSAGE *>(buffer);
  UINTN i = 0;
  for (EFI_STRING_ID id : ids) {
    list[i].HiiHandle = gState->form;
    list[i].StringId = id;
    // Codes count from 1 within each list, so the failed controller's two messages carry 1 and 2.
    list[i].MessageCode = i + 1;
    i++;
  }
  return list;
}

// Reads the stored status, so Refresh has to run first. A NeedsRepairThenConfig controller gives
// no list at first, the configuration message after one Repair, and the repaired message once
// configured, because repairs is then 1.
EFI_DRIVER_HEALTH_HII_MESSAGE *MessagesFor(const Controller &c) {
  if (c.status == EfiDriverHealthStatusFailed) return Messages({STR_MSG_FAILED, STR_MSG_REPLACE});
  if (c.status == EfiDriverHealthStatusConfigurationRequired) return Messages({STR_MSG_NEEDS_CONFIG});
  if (c.repairs > 0 && c.status == EfiDriverHealthStatusHealthy) return Messages({STR_MSG_REPAIRED});
  return nullptr;
}

EFI_STATUS EFIAPI GetHealthStatus(EFI_DRIVER_HEALTH_PROTOCOL *, EFI_HANDLE controller, EFI_HANDLE child,
                                  EFI_DRIVER_HEALTH_STATUS *status, EFI_DRIVER_HEALTH_HII_MESSAGE **messages,
                                  EFI_HII_HANDLE *form) {
  if (status == nullptr) return EFI_INVALID_PARAMETER;
  // Cleared before the controller is looked up, so an unsupported handle or a status without
  // messages or form leaves null and not an old pointer.
  if (messages != nullptr) *messages = nullptr;
  if (form != nullptr) *form = nullptr;
  if (controller == nullptr) {
    // The driver as a whole: the first controller that is not healthy.
    *status = EfiDriverHealthStatusHealthy;
    for (Controller &c : gState->controllers) {
      // Refreshing here keeps a controller that was configured a moment ago from being reported.
      // Messages and form stay null for this query.
      if (Refresh(c) != EfiDriverHealthStatusHealthy) {
        *status = c.status;
        break;
      }
    }
    return EFI_SUCCESS;
  }
  Controller *c = Find(controller);
  if (c == nullptr || child != nullptr) return EFI_UNSUPPORTED;
  *status = Refresh(*c);
  if (messages != nullptr) *messages = MessagesFor(*c);
  if (form != nullptr && *status == EfiDriverHealthStatusConfigurationRequired) *form = gState->form;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Repair(EFI_DRIVER_HEALTH_PROTOCOL *, EFI_HANDLE controller, EFI_HANDLE child,
                         EFI_DRIVER_HEALTH_REPAIR_NOTIFY notify) {
  Controller *c = Find(controller);
  if (c == nullptr || child != nullptr) return EFI_UNSUPPORTED;
  // Counted before the outcome is known, so a Failed controller's attempts show up too.
  c->repairs++;
  if (notify != nullptr) notify(1, 1);
  switch (c->spec.kind) {
    case BoardHealthKind::NeedsRepair:
    case BoardHealthKind::NeedsReboot:
      c->status = EfiDriverHealthStatusHealthy;
      return EFI_SUCCESS;
    case BoardHealthKind::NeedsRepairThenConfig:
      // Only the first repair moves on to configuration; repeating it after the form was filled in
      // must not ask for it again.
      if (c->status == EfiDriverHealthStatusRepairRequired) c->status = EfiDriverHealthStatusConfigurationRequired;
      return EFI_SUCCESS;
    case BoardHealthKind::Failed:
      return EFI_DEVICE_ERROR;
    // Controllers that need configuration or a reconnect keep their status: Repair succeeds
    // without curing them.
    default:
      return EFI_SUCCESS;
  }
}

EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME2_PROTOCOL *, CHAR8 *language, CHAR16 **name) {
  if (language == nullptr || name == nullptr) return EFI_INVALID_PARAMETER;
  // Takes exactly one language; unlike GetControllerName it refuses a list such as "en-US;fr-FR".
  if (strcmp(language, "en-US") != 0) return EFI_UNSUPPORTED;
  *name = const_cast<CHAR16 *>(u"Board Storage Health Driver");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME2_PROTOCOL *, EFI_HANDLE controller, EFI_HANDLE child,
                                    CHAR8 *language, CHAR16 **name) {
  if (language == nullptr || name == nullptr) return EFI_INVALID_PARAMETER;
  // The protocol is given the whole language list by some callers; its
  // first entry must be one this driver speaks.
  if (strncmp(language, "en-US", 5) != 0 || (language[5] != 0 && language[5] != ';')) return EFI_UNSUPPORTED;
  Controller *c = Find(controller);
  if (c == nullptr || child != nullptr || c->spec.name == nullptr) return EFI_UNSUPPORTED;
  *name = const_cast<CHAR16 *>(c->spec.name);
  return EFI_SUCCESS;
}

// Runs when the firmware connects the controller. Opening BY_DRIVER records this driver as its
// manager, and a refused open leaves the controller's fields untouched.
EFI_STATUS Start(void *, EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL *) {
  Controller *c = Find(controller);
  if (c == nullptr) return EFI_UNSUPPORTED;
  VOID *marker = nullptr;
  EFI_STATUS status = gBS->OpenProtocol(controller, &kControllerProtocolGuid, &marker, gState->driver, controller,
                                        EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (status != EFI_SUCCESS) return status;
  // The connect during install must not cure NeedsReconnect: stopped is still false then. A
  // disconnect sets it in Stop, and the next Start makes the controller healthy.
  if (c->stopped && c->status == EfiDriverHealthStatusReconnectRequired) {
    c->status = EfiDriverHealthStatusHealthy;
    c->reconnects++;
  }
  c->connected = true;
  return EFI_SUCCESS;
}

EFI_STATUS Stop(void *, EFI_HANDLE controller, EFI_HANDLE) {
  Controller *c = Find(controller);
  if (c == nullptr) return EFI_UNSUPPORTED;
  // Must name the same agent and controller as the open in Start, or the firmware finds no such
  // open to close.
  EFI_STATUS status = gBS->CloseProtocol(controller, &kControllerProtocolGuid, gState->driver, controller);
  if (status == EFI_SUCCESS) {
    c->connected = false;
    c->stopped = true;
  }
  return status;
}

// The state each controller starts in; NeedsRepair and NeedsRepairThenConfig look alike until
// Repair tells them apart.
EFI_DRIVER_HEALTH_STATUS FirstStatus(BoardHealthKind kind) {
  switch (kind) {
    case BoardHealthKind::NeedsRepair:
    case BoardHealthKind::NeedsRepairThenConfig:
      return EfiDriverHealthStatusRepairRequired;
    case BoardHealthKind::NeedsConfig:
      return EfiDriverHealthStatusConfigurationRequired;
    case BoardHealthKind::Failed:
      return EfiDriverHealthStatusFailed;
    case BoardHealthKind::NeedsReconnect:
      return EfiDriverHealthStatusReconnectRequired;
    case BoardHealthKind::NeedsReboot:
      return EfiDriverHealthStatusRebootRequired;
    default:
      return EfiDriverHealthStatusHealthy;
  }
}

EFI_STATUS RegisterForm() {
  std::ifstream in(std::string(BOARD_DRIVER_HEALTH_FORM), std::ios::binary);
  std::vector<char> list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as empty and ends here too; past this check the list header
  // can be read.
  if (list.size() < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) return EFI_NOT_FOUND;
  EFI_HII_DATABASE_PROTOCOL *db = HostHiiDatabase();
  if (db == nullptr) return EFI_NOT_READY;
  return db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), gState->driver,
                            &gState->form);
}

}  // namespace

EFI_STATUS BoardDriverHealthInstall(const BoardHealthController *controllers, size_t count,
                                    const BoardHealthOptions &options) {
  if (!HostFirmwareRunning() || gState != nullptr) return EFI_ALREADY_STARTED;
  gState = new State;
  // Registered right after the allocation so that the state is freed at stop even when a later
  // step fails.
  HostAtStop(Teardown);
  gState->health = {GetHealthStatus, Repair};
  gState->names = {GetDriverName, GetControllerName, const_cast<CHAR8 *>("en-US;fr-FR")};
  // The handle starts null, so this install creates it and the ones below add to it.
  EFI_STATUS status = gBS->InstallProtocolInterface(&gState->driver, &EFI_DRIVER_HEALTH_PROTOCOL_GUID,
                                                    EFI_NATIVE_INTERFACE, &gState->health);
  if (status == EFI_SUCCESS && options.componentName) {
    status = gBS->InstallProtocolInterface(&gState->driver, &EFI_COMPONENT_NAME2_PROTOCOL_GUID,
                                           EFI_NATIVE_INTERFACE, &gState->names);
  }
  if (status == EFI_SUCCESS && options.driverDevicePath) {
    DriverPath &p = gState->driverPath;
    p.vendor.Header = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {0, 0}};
    SetLength(&p.vendor.Header, sizeof(p.vendor));
    p.vendor.Guid = kControllerProtocolGuid;
    SetEnd(&p.end);
    status = gBS->InstallProtocolInterface(&gState->driver, &EFI_DEVICE_PATH_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                           &p);
  }
  if (status == EFI_SUCCESS) status = RegisterForm();
  if (status != EFI_SUCCESS) return status;

  gState->controllers.resize(count);
  for (size_t i = 0; i < count; i++) {
    Controller &c = gState->controllers[i];
    // The name is copied as a pointer only, so the caller's string has to outlive the install.
    c.spec = controllers[i];
    // Set before the connect below, because Start reads it.
    c.status = FirstStatus(c.spec.kind);
    c.path.root.Header = {ACPI_DEVICE_PATH, ACPI_DP, {0, 0}};
    SetLength(&c.path.root.Header, sizeof(c.path.root));
    c.path.root.HID = EISA_PNP_ID(0x0A03);
    c.path.pci.Header = {HARDWARE_DEVICE_PATH, HW_PCI_DP, {0, 0}};
    SetLength(&c.path.pci.Header, sizeof(c.path.pci));
    c.path.pci.Device = c.spec.pciDevice;
    c.path.pci.Function = c.spec.pciFunction;
    SetEnd(&c.path.end);
  }
  // Handles only after the vector stops moving: the interfaces point into it.
  for (Controller &c : gState->controllers) {
    status = gBS->InstallMultipleProtocolInterfaces(&c.handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &c.path,
                                                    &kControllerProtocolGuid, &c.marker, nullptr);
    if (status != EFI_SUCCESS) return status;
    HostControllerDriver driver;
    driver.driverImage = gState->driver;
    driver.controller = c.handle;
    driver.start = Start;
    driver.stop = Stop;
    // Registered before the connect, which needs a driver to call for this handle.
    if (HostRegisterControllerDriver(driver) < 0) return EFI_OUT_OF_RESOURCES;
    status = gBS->ConnectController(c.handle, nullptr, nullptr, FALSE);
    if (status != EFI_SUCCESS) return status;
  }
  gState->installed = true;
  return EFI_SUCCESS;
}

EFI_HANDLE BoardDriverHealthDriverHandle() { return gState != nullptr ? gState->driver : nullptr; }

EFI_HANDLE BoardDriverHealthControllerHandle(size_t index) {
  return gState != nullptr && index < gState->controllers.size() ? gState->controllers[index].handle : nullptr;
}

EFI_HII_HANDLE BoardDriverHealthFormHandle() { return gState != nullptr ? gState->form : nullptr; }

// 0 can also mean that nothing is installed or that the index is out of range.
uint32_t BoardDriverHealthRepairs(size_t index) {
  return gState != nullptr && index < gState->controllers.size() ? gState->controllers[index].repairs : 0;
}

uint32_t BoardDriverHealthReconnects(size_t index) {
  return gState != nullptr && index < gState->controllers.size() ? gState->controllers[index].reconnects : 0;
}
