// ConnectController and DisconnectController without driver-binding
// protocols: tests register host "drivers" (start/stop callbacks) for a
// controller or for all, and every call is logged for them to read.
#include <algorithm>

#include "boot/boot_internal.h"
#include "boot/host_boot.h"

namespace host_boot {
namespace {

struct ControllerState {
  std::vector<HostControllerDriver> drivers;
  // (driver index, controller) pairs a start succeeded on.
  std::vector<std::pair<size_t, EFI_HANDLE>> connected;
  std::vector<HostControllerLogEntry> log;
};
ControllerState gControllers;

EFI_HANDLE AgentOf(const HostControllerDriver &driver) {
  return driver.driverImage != nullptr ? driver.driverImage : HostImageHandle();
}

bool IsConnected(size_t driver, EFI_HANDLE controller) {
  auto &c = gControllers.connected;
  return std::find(c.begin(), c.end(), std::make_pair(driver, controller)) != c.end();
}

// True when `agent` is in the null-terminated list (no list: every agent).
bool InList(EFI_HANDLE *list, EFI_HANDLE agent) {
  if (list == nullptr) return true;
  for (; *list != nullptr; ++list) {
    if (*list == agent) return true;
  }
  return false;
}

}  // namespace

// Offers `controller` to the registered drivers (only those whose image is in
// `driverImages`, when given) and, when `recursive`, connects the children
// they created. EFI_NOT_FOUND when no driver took the controller;
// EFI_INVALID_PARAMETER for an unknown handle.
EFI_STATUS EFIAPI ConnectController(EFI_HANDLE controller, EFI_HANDLE *driverImages,
                                    EFI_DEVICE_PATH_PROTOCOL *remaining, BOOLEAN recursive) {
  HostControllerLogEntry entry{true, controller, driverImages != nullptr ? driverImages[0] : nullptr, nullptr,
                               recursive != FALSE, remaining != nullptr, EFI_SUCCESS};
  if (!HandleIsValid(controller)) {
    entry.status = EFI_INVALID_PARAMETER;
    gControllers.log.push_back(entry);
    return entry.status;
  }
  bool started = false;
  for (size_t i = 0; i < gControllers.drivers.size(); ++i) {
    HostControllerDriver driver = gControllers.drivers[i];  // copy: a start may register more
    if (driver.controller != nullptr && driver.controller != controller) continue;
    if (!InList(driverImages, AgentOf(driver)) || driver.start == nullptr) continue;
    if (IsConnected(i, controller)) {
      started = true;
      continue;
    }
    if (driver.start(driver.context, controller, remaining) == EFI_SUCCESS) {
      gControllers.connected.emplace_back(i, controller);
      started = true;
    }
  }
  entry.status = started ? EFI_SUCCESS : EFI_NOT_FOUND;
  gControllers.log.push_back(entry);
  if (recursive) {
    for (EFI_HANDLE child : ChildControllers(controller)) ConnectController(child, nullptr, nullptr, TRUE);
  }
  return entry.status;
}

// Asks the drivers managing `controller` (all, or only `driverImage`) to stop.
// A driver manages it when its start succeeded there or its image holds one
// of the controller's protocols BY_DRIVER. EFI_SUCCESS also when none does;
// a driver's refusal is returned as it is.
EFI_STATUS EFIAPI DisconnectController(EFI_HANDLE controller, EFI_HANDLE driverImage, EFI_HANDLE child) {
  HostControllerLogEntry entry{false, controller, driverImage, child, false, false, EFI_SUCCESS};
  if (!HandleIsValid(controller) || (driverImage != nullptr && !HandleIsValid(driverImage)) ||
      (child != nullptr && !HandleIsValid(child))) {
    entry.status = EFI_INVALID_PARAMETER;
    gControllers.log.push_back(entry);
    return entry.status;
  }
  std::vector<EFI_HANDLE> holders = ByDriverAgents(controller, nullptr);
  for (size_t i = 0; i < gControllers.drivers.size() && entry.status == EFI_SUCCESS; ++i) {
    HostControllerDriver driver = gControllers.drivers[i];
    if (driver.controller != nullptr && driver.controller != controller) continue;
    EFI_HANDLE agent = AgentOf(driver);
    if (driverImage != nullptr && agent != driverImage) continue;
    bool holds = std::find(holders.begin(), holders.end(), agent) != holders.end();
    if (!IsConnected(i, controller) && !holds) continue;
    EFI_STATUS status = driver.stop != nullptr ? driver.stop(driver.context, controller, child) : EFI_UNSUPPORTED;
    if (EFI_ERROR(status)) {
      entry.status = status;
    } else if (child == nullptr) {
      auto &c = gControllers.connected;
      c.erase(std::remove(c.begin(), c.end(), std::make_pair(i, controller)), c.end());
    }
  }
  gControllers.log.push_back(entry);
  return entry.status;
}

void ControllersStop() { gControllers = ControllerState{}; }

}  // namespace host_boot

int HostRegisterControllerDriver(const HostControllerDriver &driver) {
  if (!HostFirmwareRunning() || driver.start == nullptr) return -1;
  host_boot::gControllers.drivers.push_back(driver);
  return static_cast<int>(host_boot::gControllers.drivers.size() - 1);
}

const std::vector<HostControllerLogEntry> &HostControllerLog() { return host_boot::gControllers.log; }
