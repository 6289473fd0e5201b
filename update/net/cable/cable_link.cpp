// NET_CABLE_LINK_PROTOCOL: a DHCP4 child leases an address on the chosen
// device; the lease becomes an IPv4 configuration record with one default
// route, and the DNS server it offers becomes the resolver's server.
#include "driver_runtime.h"
#include "net_cable_link_protocol.h"
#include "net_debug.h"
#include "net_dns_protocol.h"
#include "uefi/protocols/dhcp4.h"
#include "uefi/protocols/service_binding.h"

namespace {

// The wait is counted in polls, each after a 0.5 s stall, so it ends
// whether or not the real-time clock ticks: 22 polls, 11 s.
constexpr UINTN kWaitPolls = 22;
constexpr UINTN kPollStall = 500000;

// The context is the done byte on Cable_Init's stack, so the event has to be closed before that
// function returns. The byte is volatile so that the polling loop in RunDhcp reads it from memory
// each time.
VOID EFIAPI DhcpCompleteNotify(EFI_EVENT, VOID *context) { *static_cast<volatile UINT8 *>(context) = 1; }

VOID LogAddress(const EFI_IPv4_ADDRESS &address) {
  NetDebugPrint("    %d.%d.%d.%d\n", address.Addr[0], address.Addr[1], address.Addr[2], address.Addr[3]);
}

// The first DNS server (option 6) of the lease's reply, read within the
// packet's length; FALSE when it names none.
BOOLEAN OfferedDnsServer(const EFI_DHCP4_PACKET *reply, EFI_IPv4_ADDRESS *server) {
  constexpr UINTN kOptionsAt = sizeof(EFI_DHCP4_HEADER) + 4;
  if (reply == nullptr || reply->Length <= kOptionsAt || reply->Length > reply->Size) return FALSE;
  const UINT8 *bytes = reinterpret_cast<const UINT8 *>(&reply->Dhcp4);
  UINTN length = reply->Length;
  for (UINTN at = kOptionsAt; at < length;) {
    UINT8 code = bytes[at];
    if (code == 255) break;
    // Pad (0) and end (255) are single bytes with no length byte, so both are handled before
    // bytes[at + 1] is read.
    if (code == 0) {
      ++at;
      continue;
    }
    // The length byte and the data must both lie inside the reply; an option that is cut off ends
    // the search as if no server were named.
    if (at + 2 > length || at + 2 + bytes[at + 1] > length) break;
    if (code == 6 && bytes[at + 1] >= 4) {
      for (UINTN i = 0; i < 4; ++i) server->Addr[i] = bytes[at + 2 + i];
      return TRUE;
    }
    at += 2 + bytes[at + 1];
  }
  return FALSE;
}

// Turns the lease into the caller's record. The route is allocated first, so on
// EFI_OUT_OF_RESOURCES the record and the resolver's server stay as they were. On success the
// route table is reached only through result and outlives the DHCP child.
EFI_STATUS FillRecord(const EFI_DHCP4_MODE_DATA &mode, EFI_IP4_IPCONFIG_DATA *result) {
  EFI_IP4_ROUTE_TABLE *route = static_cast<EFI_IP4_ROUTE_TABLE *>(RuntimeAllocZeroed(sizeof(EFI_IP4_ROUTE_TABLE)));
  if (route == nullptr) return EFI_OUT_OF_RESOURCES;
  // SubnetAddress and SubnetMask stay zero from the zeroed allocation; a zero mask matches every
  // destination, which makes this the default route.
  route->GatewayAddress = mode.RouterAddress;
  result->StationAddress = mode.ClientAddress;
  result->SubnetMask = mode.SubnetMask;
  result->RouteTableSize = 1;
  result->RouteTable = route;
  EFI_IPv4_ADDRESS dns = {};
  // A reply without a usable option 6 leaves the resolver's earlier server in place.
  if (OfferedDnsServer(mode.ReplyPacket, &dns)) gDnsServerAddress = dns;
  NetDebugPrint("Cable_Init start success:\n");
  LogAddress(mode.ClientAddress);
  LogAddress(mode.SubnetMask);
  LogAddress(mode.RouterAddress);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DeviceHandle(NET_CABLE_LINK_PROTOCOL *, UINTN *count, EFI_HANDLE **handles) {
  if (count == nullptr || handles == nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = gBS->LocateHandleBuffer(ByProtocol, &EFI_DHCP4_SERVICE_BINDING_PROTOCOL_GUID, nullptr, count,
                                              handles);
  if (EFI_ERROR(status)) NetDebugPrint("Locate Handle Buffer support Ip4 Config2 = %r\n", status);
  return status;
}

// Configure, Start and the bounded wait; the caller cleans up.
EFI_STATUS RunDhcp(EFI_DHCP4_PROTOCOL *dhcp, EFI_DHCP4_MODE_DATA *mode, EFI_EVENT *event, volatile UINT8 *done) {
  // Option 55, the parameter request list, with 3 data bytes: it asks for the subnet mask (1), the
  // router (3) and the DNS servers (6), the last being what OfferedDnsServer looks for.
  static UINT8 request[] = {55, 3, 1, 3, 6};
  EFI_DHCP4_PACKET_OPTION *options[] = {reinterpret_cast<EFI_DHCP4_PACKET_OPTION *>(request)};
  EFI_DHCP4_CONFIG_DATA config = mode->ConfigData;
  config.OptionCount = 1;
  config.OptionList = options;
  EFI_STATUS status = dhcp->Configure(dhcp, &config);
  if (EFI_ERROR(status)) {
    NetDebugPrint("Cable_Init DHCP configurature fail -%r!\n", status);
    return status;
  }
  // The notify runs at TPL_CALLBACK, so the caller must be below that level; otherwise done stays
  // 0 and the wait runs into its timeout.
  status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, DhcpCompleteNotify, const_cast<UINT8 *>(done), event);
  if (EFI_ERROR(status)) {
    *event = nullptr;
    NetDebugPrint("Cable_Init create event fail -%r!\n", status);
    return status;
  }
  *done = 0;
  status = dhcp->Start(dhcp, *event);
  if (EFI_ERROR(status)) {
    NetDebugPrint("Cable_Init start fail -%r!\n", status);
    return status;
  }
  // done is tested before the count, so a completion during the last stall is still accepted.
  for (UINTN polls = 0; *done == 0; ++polls) {
    if (polls == kWaitPolls) {
      dhcp->Stop(dhcp);
      NetDebugPrint("Cable_Init timeout fail -%r!\n", EFI_TIMEOUT);
      return EFI_TIMEOUT;
    }
    gBS->Stall(kPollStall);
  }
  // Completion alone does not prove a lease, so the mode data is read afresh for Cable_Init's test
  // of Dhcp4Bound.
  return dhcp->GetModeData(dhcp, mode);
}

EFI_STATUS EFIAPI Cable_Init(NET_CABLE_LINK_PROTOCOL *This, EFI_HANDLE device, EFI_IP4_IPCONFIG_DATA *result) {
  if (This == nullptr || device == nullptr || result == nullptr) {
    NetDebugPrint("Cable_Init invalid parameters!\n");
    return EFI_INVALID_PARAMETER;
  }
  EFI_SERVICE_BINDING_PROTOCOL *binding = nullptr;
  EFI_HANDLE child = nullptr;
  EFI_STATUS status = gBS->HandleProtocol(device, &EFI_DHCP4_SERVICE_BINDING_PROTOCOL_GUID,
                                          reinterpret_cast<VOID **>(&binding));
  if (!EFI_ERROR(status)) status = binding == nullptr ? EFI_LOAD_ERROR : binding->CreateChild(binding, &child);
  if (!EFI_ERROR(status) && child == nullptr) status = EFI_LOAD_ERROR;
  if (EFI_ERROR(status)) {
    NetDebugPrint("Cable_Init create service child fail -%r!\n", status);
    return status;
  }
  EFI_DHCP4_PROTOCOL *dhcp = nullptr;
  EFI_EVENT event = nullptr;
  volatile UINT8 done = 0;
  EFI_DHCP4_MODE_DATA mode = {};
  status = gBS->OpenProtocol(child, &EFI_DHCP4_PROTOCOL_GUID, reinterpret_cast<VOID **>(&dhcp), This->ImageHandle,
                             child, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (!EFI_ERROR(status) && dhcp == nullptr) status = EFI_LOAD_ERROR;
  if (EFI_ERROR(status)) {
    NetDebugPrint("Cable_Init open protocol fail -%r!\n", status);
    goto err_child;
  }
  status = dhcp->GetModeData(dhcp, &mode);
  if (EFI_ERROR(status)) goto err_protocol;
  // An instance that is already bound has its lease in mode, so no new exchange is started.
  if (mode.State == Dhcp4Bound) {
    NetDebugPrint("Cable_Init DHCP already complete!\n");
  } else {
    status = RunDhcp(dhcp, &mode, &event, &done);
    if (EFI_ERROR(status)) goto err_protocol;
  }
  if (mode.State != Dhcp4Bound) {
    // The driver gave up (its tries ran out, or the server refused).
    status = EFI_NO_RESPONSE;
    NetDebugPrint("Cable_Init no lease -%r!\n", status);
    goto err_protocol;
  }
  status = FillRecord(mode, result);

// Success comes through here as well: the record holds its own copies, so the child is no longer
// needed. The steps undo the setup in reverse order and leave status alone, so the caller gets the
// result of the lease and not of the cleanup.
err_protocol:
  if (event != nullptr) gBS->CloseEvent(event);
  gBS->CloseProtocol(child, &EFI_DHCP4_PROTOCOL_GUID, This->ImageHandle, child);
err_child:
  // The service binding is looked up again: the device may have changed.
  if (!EFI_ERROR(gBS->HandleProtocol(device, &EFI_DHCP4_SERVICE_BINDING_PROTOCOL_GUID,
                                     reinterpret_cast<VOID **>(&binding))))
    binding->DestroyChild(binding, child);
  return status;
}

// Cable_Init takes its DHCP child down itself before it returns, so no work is left here.
EFI_STATUS EFIAPI CableStop(NET_CABLE_LINK_PROTOCOL *) { return EFI_SUCCESS; }

}  // namespace

// Cable_Init hands This->ImageHandle to OpenProtocol as the agent, so the null handle has to be
// filled in before the first call.
NET_CABLE_LINK_PROTOCOL gNetCableLinkProtocol = {nullptr, DeviceHandle, Cable_Init, CableStop};
