// The handle and protocol database: handles with their protocol instances
// and open records, protocol-notify registrations, install, uninstall and
// reinstall. Handles and registration keys are opaque ids that never point at
// memory, so a stale or foreign one is detected by lookup.
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

#include "boot/boot_internal.h"
#include "boot/host_boot.h"

namespace host_boot {
namespace {

constexpr uint64_t kHandleIdBase = 0xD0D0000000000000ULL;
constexpr uint64_t kRegistrationIdBase = 0xC0C0000000000000ULL;
constexpr UINT32 kReleasedByUninstall =
    EFI_OPEN_PROTOCOL_GET_PROTOCOL | EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL | EFI_OPEN_PROTOCOL_TEST_PROTOCOL;

struct InterfaceRecord {
  const EFI_GUID *guid;  // interned: stays valid for ProtocolsPerHandle buffers
  VOID *interface;
  uint64_t installOrder;
  std::vector<OpenRecord> opens;
};

struct HandleRecord {
  std::vector<InterfaceRecord> interfaces;
};

struct Registration {
  EFI_GUID protocol;
  EFI_EVENT event;
  std::deque<EFI_HANDLE> pending;  // present at or installed since registration, not yet taken
};

struct DatabaseState {
  std::map<EFI_HANDLE, HandleRecord> handles;  // ids grow: map order is creation order
  std::map<VOID *, Registration> registrations;
  std::deque<EFI_GUID> guids;
  uint64_t installOrder = 0;
};
DatabaseState gDb;
// Kept across runs so that an id from an earlier run stays unknown.
uint64_t gNextHandleId = 1;
uint64_t gNextRegistrationId = 1;

const EFI_GUID *Intern(const EFI_GUID &guid) {
  for (const EFI_GUID &known : gDb.guids) {
    if (known == guid) return &known;
  }
  gDb.guids.push_back(guid);
  return &gDb.guids.back();
}

HandleRecord *FindHandle(EFI_HANDLE handle) {
  auto found = gDb.handles.find(handle);
  return found == gDb.handles.end() ? nullptr : &found->second;
}

InterfaceRecord *FindInterface(HandleRecord *record, const EFI_GUID &protocol) {
  for (InterfaceRecord &entry : record->interfaces) {
    if (*entry.guid == protocol) return &entry;
  }
  return nullptr;
}

// Queues `handle` for every registration on `protocol` and signals their
// events, after the database is consistent.
void NotifyInstalled(EFI_HANDLE handle, const EFI_GUID &protocol) {
  std::vector<EFI_EVENT> events;
  for (auto &[key, registration] : gDb.registrations) {
    if (registration.protocol != protocol) continue;
    auto &pending = registration.pending;
    pending.erase(std::remove(pending.begin(), pending.end(), handle), pending.end());
    pending.push_back(handle);
    events.push_back(registration.event);
  }
  for (EFI_EVENT event : events) SignalEventInternal(event);
}

// Asks the drivers that hold `protocol` of `handle` BY_DRIVER to let go and
// drops the non-driver opens. Returns false when records remain (the caller
// then reconnects and refuses). `disconnected` tells whether any driver ran.
bool ReleaseOpens(EFI_HANDLE handle, const EFI_GUID &protocol, bool *disconnected) {
  *disconnected = false;
  for (EFI_HANDLE agent : ByDriverAgents(handle, &protocol)) {
    *disconnected = true;
    if (EFI_ERROR(DisconnectController(handle, agent, nullptr))) break;
  }
  HandleRecord *record = FindHandle(handle);
  InterfaceRecord *entry = record != nullptr ? FindInterface(record, protocol) : nullptr;
  if (entry == nullptr) return true;
  auto &opens = entry->opens;
  bool driversLeft = std::any_of(opens.begin(), opens.end(),
                                 [](const OpenRecord &open) { return (open.attributes & kReleasedByUninstall) == 0; });
  if (driversLeft) return false;
  opens.clear();
  return true;
}

}  // namespace

bool HandleIsValid(EFI_HANDLE handle) { return FindHandle(handle) != nullptr; }

bool HandleHasProtocol(EFI_HANDLE handle, const EFI_GUID &protocol, VOID **interface) {
  HandleRecord *record = FindHandle(handle);
  InterfaceRecord *entry = record != nullptr ? FindInterface(record, protocol) : nullptr;
  if (entry == nullptr) return false;
  if (interface != nullptr) *interface = entry->interface;
  return true;
}

std::vector<EFI_HANDLE> AllHandleList() {
  std::vector<EFI_HANDLE> list;
  for (const auto &entry : gDb.handles) list.push_back(entry.first);
  return list;
}

std::vector<EFI_HANDLE> HandlesWithProtocol(const EFI_GUID &protocol) {
  std::vector<std::pair<uint64_t, EFI_HANDLE>> found;
  for (auto &[handle, record] : gDb.handles) {
    InterfaceRecord *entry = FindInterface(&record, protocol);
    if (entry != nullptr) found.emplace_back(entry->installOrder, handle);
  }
  std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<EFI_HANDLE> list;
  for (const auto &entry : found) list.push_back(entry.second);
  return list;
}

bool FirstInstalledInterface(const EFI_GUID &protocol, VOID **interface) {
  const InterfaceRecord *first = nullptr;
  for (auto &[handle, record] : gDb.handles) {
    const InterfaceRecord *entry = FindInterface(&record, protocol);
    if (entry != nullptr && (first == nullptr || entry->installOrder < first->installOrder)) first = entry;
  }
  if (first == nullptr) return false;
  *interface = first->interface;
  return true;
}

std::vector<OpenRecord> *OpenRecords(EFI_HANDLE handle, const EFI_GUID &protocol, VOID **interface) {
  HandleRecord *record = FindHandle(handle);
  InterfaceRecord *entry = record != nullptr ? FindInterface(record, protocol) : nullptr;
  if (entry == nullptr) return nullptr;
  if (interface != nullptr) *interface = entry->interface;
  return &entry->opens;
}

std::vector<EFI_HANDLE> ByDriverAgents(EFI_HANDLE handle, const EFI_GUID *protocol) {
  std::vector<EFI_HANDLE> agents;
  HandleRecord *record = FindHandle(handle);
  if (record == nullptr) return agents;
  for (const InterfaceRecord &entry : record->interfaces) {
    if (protocol != nullptr && *entry.guid != *protocol) continue;
    for (const OpenRecord &open : entry.opens) {
      bool byDriver = (open.attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0;
      if (byDriver && std::find(agents.begin(), agents.end(), open.agent) == agents.end()) {
        agents.push_back(open.agent);
      }
    }
  }
  return agents;
}

std::vector<EFI_HANDLE> ChildControllers(EFI_HANDLE handle) {
  std::vector<EFI_HANDLE> children;
  HandleRecord *record = FindHandle(handle);
  if (record == nullptr) return children;
  for (const InterfaceRecord &entry : record->interfaces) {
    for (const OpenRecord &open : entry.opens) {
      bool child = (open.attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0;
      if (child && std::find(children.begin(), children.end(), open.controller) == children.end()) {
        children.push_back(open.controller);
      }
    }
  }
  return children;
}

void CloseOpensByAgent(EFI_HANDLE agent) {
  for (auto &[handle, record] : gDb.handles) {
    for (InterfaceRecord &entry : record.interfaces) {
      auto &opens = entry.opens;
      opens.erase(std::remove_if(opens.begin(), opens.end(), [agent](const OpenRecord &o) { return o.agent == agent; }),
                  opens.end());
    }
  }
}

// Installs `interface` (null is allowed) as `protocol` on *handle, creating a
// handle when *handle is null. A null argument, an unknown handle, a foreign
// interface type or a protocol already on the handle give
// EFI_INVALID_PARAMETER. Registrations for the protocol are signalled.
EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *handle, const EFI_GUID *protocol, EFI_INTERFACE_TYPE type,
                                           VOID *interface) {
  if (handle == nullptr || protocol == nullptr || type != EFI_NATIVE_INTERFACE) return EFI_INVALID_PARAMETER;
  if (*handle != nullptr) {
    HandleRecord *record = FindHandle(*handle);
    if (record == nullptr || FindInterface(record, *protocol) != nullptr) return EFI_INVALID_PARAMETER;
  } else {
    *handle = reinterpret_cast<EFI_HANDLE>(kHandleIdBase | (gNextHandleId++ << 4));
    gDb.handles.emplace(*handle, HandleRecord{});
  }
  InterfaceRecord entry{Intern(*protocol), interface, ++gDb.installOrder, {}};
  gDb.handles[*handle].interfaces.push_back(entry);
  NotifyInstalled(*handle, *protocol);
  return EFI_SUCCESS;
}

// Removes `protocol` with exactly `interface` from `handle`; the handle goes
// when its last protocol does. Drivers holding it BY_DRIVER are disconnected
// first; if any open remains it is reconnected and EFI_ACCESS_DENIED returned.
// EFI_INVALID_PARAMETER for bad arguments, EFI_NOT_FOUND when not installed.
EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID *protocol, VOID *interface) {
  if (protocol == nullptr) return EFI_INVALID_PARAMETER;
  HandleRecord *record = FindHandle(handle);
  if (record == nullptr) return EFI_INVALID_PARAMETER;
  InterfaceRecord *entry = FindInterface(record, *protocol);
  if (entry == nullptr || entry->interface != interface) return EFI_NOT_FOUND;
  bool disconnected = false;
  if (!ReleaseOpens(handle, *protocol, &disconnected)) {
    ConnectController(handle, nullptr, nullptr, TRUE);
    return EFI_ACCESS_DENIED;
  }
  record = FindHandle(handle);
  if (record == nullptr) return EFI_NOT_FOUND;
  auto &interfaces = record->interfaces;
  auto found = std::find_if(interfaces.begin(), interfaces.end(), [&](const InterfaceRecord &e) {
    return *e.guid == *protocol && e.interface == interface;
  });
  if (found == interfaces.end()) return EFI_NOT_FOUND;
  interfaces.erase(found);
  if (interfaces.empty()) gDb.handles.erase(handle);
  return EFI_SUCCESS;
}

// Replaces `oldInterface` of `protocol` on `handle` by `newInterface` and
// signals the protocol's registrations. Drivers holding the old one BY_DRIVER
// are disconnected first and connected again afterwards.
EFI_STATUS EFIAPI ReinstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID *protocol, VOID *oldInterface,
                                             VOID *newInterface) {
  if (protocol == nullptr) return EFI_INVALID_PARAMETER;
  HandleRecord *record = FindHandle(handle);
  if (record == nullptr) return EFI_INVALID_PARAMETER;
  InterfaceRecord *entry = FindInterface(record, *protocol);
  if (entry == nullptr || entry->interface != oldInterface) return EFI_NOT_FOUND;
  bool disconnected = false;
  if (!ReleaseOpens(handle, *protocol, &disconnected)) {
    ConnectController(handle, nullptr, nullptr, TRUE);
    return EFI_ACCESS_DENIED;
  }
  record = FindHandle(handle);
  entry = record != nullptr ? FindInterface(record, *protocol) : nullptr;
  if (entry == nullptr || entry->interface != oldInterface) return EFI_NOT_FOUND;
  entry->interface = newInterface;
  entry->installOrder = ++gDb.installOrder;
  NotifyInstalled(handle, *protocol);
  if (disconnected) ConnectController(handle, nullptr, nullptr, TRUE);
  return EFI_SUCCESS;
}

// Returns the interface of `protocol` on `handle`: EFI_UNSUPPORTED when the
// handle lacks it, EFI_INVALID_PARAMETER for bad arguments. No open record is
// kept, so these look-ups do not show in OpenProtocolInformation.
EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE handle, const EFI_GUID *protocol, VOID **interface) {
  if (protocol == nullptr || interface == nullptr) return EFI_INVALID_PARAMETER;
  *interface = nullptr;
  if (!HandleIsValid(handle)) return EFI_INVALID_PARAMETER;
  return HandleHasProtocol(handle, *protocol, interface) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

// Registers `event` to be signalled whenever `protocol` is installed or
// reinstalled; *registration is the key for LocateHandle(ByRegisterNotify)
// and LocateProtocol. As on real firmware, the key's position starts at
// the head of the protocol's list: the handles already present come first
// (drivers signal a fresh event once to catch them). The registration ends
// when the event is closed.
EFI_STATUS EFIAPI RegisterProtocolNotify(const EFI_GUID *protocol, EFI_EVENT event, VOID **registration) {
  if (protocol == nullptr || registration == nullptr || !EventIsValid(event)) return EFI_INVALID_PARAMETER;
  VOID *key = reinterpret_cast<VOID *>(kRegistrationIdBase | (gNextRegistrationId++ << 4));
  std::vector<EFI_HANDLE> present = HandlesWithProtocol(*protocol);
  gDb.registrations.emplace(key, Registration{*protocol, event, std::deque<EFI_HANDLE>(present.begin(), present.end())});
  *registration = key;
  return EFI_SUCCESS;
}

void DropRegistrationsOfEvent(EFI_EVENT event) {
  for (auto it = gDb.registrations.begin(); it != gDb.registrations.end();) {
    it = it->second.event == event ? gDb.registrations.erase(it) : std::next(it);
  }
}

EFI_STATUS NextNotifiedHandle(VOID *key, bool take, EFI_HANDLE *handle, VOID **interface) {
  auto found = gDb.registrations.find(key);
  if (found == gDb.registrations.end()) return EFI_INVALID_PARAMETER;
  Registration &registration = found->second;
  while (!registration.pending.empty()) {
    EFI_HANDLE next = registration.pending.front();
    if (HandleHasProtocol(next, registration.protocol, interface)) {
      if (take) registration.pending.pop_front();
      *handle = next;
      return EFI_SUCCESS;
    }
    registration.pending.pop_front();  // uninstalled before anyone looked
  }
  return EFI_NOT_FOUND;
}

// Lists the protocol GUIDs on `handle` in a pool buffer the caller frees.
EFI_STATUS EFIAPI ProtocolsPerHandle(EFI_HANDLE handle, EFI_GUID ***buffer, UINTN *count) {
  if (buffer == nullptr || count == nullptr) return EFI_INVALID_PARAMETER;
  HandleRecord *record = FindHandle(handle);
  if (record == nullptr) return EFI_INVALID_PARAMETER;
  size_t n = record->interfaces.size();
  auto **list = static_cast<EFI_GUID **>(CallerPoolAllocate(n * sizeof(EFI_GUID *)));
  if (list == nullptr) return EFI_OUT_OF_RESOURCES;
  for (size_t i = 0; i < n; ++i) list[i] = const_cast<EFI_GUID *>(record->interfaces[i].guid);
  *buffer = list;
  *count = n;
  return EFI_SUCCESS;
}

void DatabaseCensus(HostBootCensus *census) {
  census->handles = gDb.handles.size();
  census->registrations = gDb.registrations.size();
  for (const auto &[handle, record] : gDb.handles) {
    for (const InterfaceRecord &entry : record.interfaces) {
      census->interfaces.push_back(*entry.guid);
      census->opens += entry.opens.size();
    }
  }
}

// Forgets every handle and registration.
void DatabaseStop() {
  gDb.handles.clear();
  gDb.registrations.clear();
  gDb.guids.clear();
  gDb.installOrder = 0;
}

}  // namespace host_boot
