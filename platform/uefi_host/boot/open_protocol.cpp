// OpenProtocol, CloseProtocol and OpenProtocolInformation over the open
// records of each protocol instance, with the attribute rules of the driver
// model: one BY_DRIVER owner per agent, exclusive opens, and exclusive
// requests that first ask the current drivers to let go.
#include <algorithm>

#include "boot/boot_internal.h"
#include "boot/host_boot.h"

namespace host_boot {
namespace {

// Checks the handles each attribute value needs; false for an unknown value.
bool AttributeArgumentsValid(EFI_HANDLE handle, EFI_HANDLE agent, EFI_HANDLE controller, UINT32 attributes) {
  switch (attributes) {
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
      return HandleIsValid(agent) && HandleIsValid(controller) && handle != controller;
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
      return HandleIsValid(agent) && HandleIsValid(controller);
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
      return HandleIsValid(agent);
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
      return true;
    default:
      return false;
  }
}

// Disconnects every BY_DRIVER holder so an exclusive open can proceed.
// False when one refuses, or when a holder's records stay after its stop.
bool DisconnectDriverHolders(EFI_HANDLE handle, const EFI_GUID &protocol) {
  for (;;) {
    std::vector<EFI_HANDLE> agents = ByDriverAgents(handle, &protocol);
    if (agents.empty()) return true;
    if (EFI_ERROR(DisconnectController(handle, agents.front(), nullptr))) return false;
    std::vector<EFI_HANDLE> after = ByDriverAgents(handle, &protocol);
    if (std::find(after.begin(), after.end(), agents.front()) != after.end()) return false;
  }
}

}  // namespace

// Opens `protocol` on `handle` for `agent` on behalf of `controller` and keeps
// an open record (TEST_PROTOCOL keeps none). Returns EFI_UNSUPPORTED when the
// handle lacks the protocol, EFI_ALREADY_STARTED when the same agent already
// holds it BY_DRIVER, EFI_ACCESS_DENIED when an exclusive or driver open
// conflicts, and EFI_INVALID_PARAMETER for bad arguments.
EFI_STATUS EFIAPI OpenProtocol(EFI_HANDLE handle, const EFI_GUID *protocol, VOID **interface, EFI_HANDLE agent,
                               EFI_HANDLE controller, UINT32 attributes) {
  if (protocol == nullptr) return EFI_INVALID_PARAMETER;
  if (attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    if (interface == nullptr) return EFI_INVALID_PARAMETER;
    *interface = nullptr;
  }
  if (!HandleIsValid(handle) || !AttributeArgumentsValid(handle, agent, controller, attributes)) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *found = nullptr;
  std::vector<OpenRecord> *opens = OpenRecords(handle, *protocol, &found);
  if (opens == nullptr) return EFI_UNSUPPORTED;
  if (attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL) return EFI_SUCCESS;
  *interface = found;

  bool byDriver = false;
  bool exclusive = false;
  for (OpenRecord &open : *opens) {
    bool exact = open.agent == agent && open.attributes == attributes && open.controller == controller;
    if ((open.attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) {
      byDriver = true;
      if (exact) return EFI_ALREADY_STARTED;
    }
    if ((open.attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE) != 0) {
      exclusive = true;
    } else if (exact) {
      ++open.openCount;
      return EFI_SUCCESS;
    }
  }
  switch (attributes) {
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
      if (exclusive || byDriver) return EFI_ACCESS_DENIED;
      break;
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (exclusive) return EFI_ACCESS_DENIED;
      if (byDriver && !DisconnectDriverHolders(handle, *protocol)) return EFI_ACCESS_DENIED;
      break;
    default:
      break;
  }
  if (agent == nullptr) return EFI_SUCCESS;
  // The disconnects above may have changed the database.
  opens = OpenRecords(handle, *protocol, &found);
  if (opens == nullptr) {
    *interface = nullptr;
    return EFI_UNSUPPORTED;
  }
  *interface = found;
  opens->push_back(OpenRecord{agent, controller, attributes, 1});
  return EFI_SUCCESS;
}

// Removes the open records of `agent` / `controller` on `protocol` of
// `handle`. EFI_NOT_FOUND when the protocol is not there or the agent does
// not hold it; EFI_INVALID_PARAMETER for bad handles or a null protocol.
EFI_STATUS EFIAPI CloseProtocol(EFI_HANDLE handle, const EFI_GUID *protocol, EFI_HANDLE agent,
                                EFI_HANDLE controller) {
  if (protocol == nullptr || !HandleIsValid(handle) || !HandleIsValid(agent)) return EFI_INVALID_PARAMETER;
  if (controller != nullptr && !HandleIsValid(controller)) return EFI_INVALID_PARAMETER;
  std::vector<OpenRecord> *opens = OpenRecords(handle, *protocol, nullptr);
  if (opens == nullptr) return EFI_NOT_FOUND;
  size_t before = opens->size();
  opens->erase(std::remove_if(opens->begin(), opens->end(),
                              [&](const OpenRecord &o) { return o.agent == agent && o.controller == controller; }),
               opens->end());
  return opens->size() == before ? EFI_NOT_FOUND : EFI_SUCCESS;
}

// Copies the open records of `protocol` on `handle` into a pool buffer the
// caller frees. EFI_NOT_FOUND when the handle lacks the protocol.
EFI_STATUS EFIAPI OpenProtocolInformation(EFI_HANDLE handle, const EFI_GUID *protocol,
                                          EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **entries, UINTN *count) {
  if (protocol == nullptr || entries == nullptr || count == nullptr || !HandleIsValid(handle)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<OpenRecord> *opens = OpenRecords(handle, *protocol, nullptr);
  if (opens == nullptr) return EFI_NOT_FOUND;
  size_t n = opens->size();
  auto *list = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *>(
      CallerPoolAllocate(std::max<size_t>(n, 1) * sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY)));
  if (list == nullptr) return EFI_OUT_OF_RESOURCES;
  for (size_t i = 0; i < n; ++i) {
    const OpenRecord &open = (*opens)[i];
    list[i] = EFI_OPEN_PROTOCOL_INFORMATION_ENTRY{open.agent, open.controller, open.attributes, open.openCount};
  }
  *entries = list;
  *count = n;
  return EFI_SUCCESS;
}

}  // namespace host_boot
