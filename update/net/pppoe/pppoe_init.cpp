// PPPoE client set-up and stop: the device list, PPPOEInit with its
// managed-network and IPv4 children, the managed-network filter,
// PPPOE_Stop and PPPOETerminate, and the protocol instance.
#include <cstring>

#include "auth.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "ipcp.h"
#include "net_bytes.h"
#include "net_debug.h"
#include "ppp_engine.h"
#include "pppoe_service.h"

namespace {

// Name asked for in the PADI and PADR and expected back in the PADO and PADS. Its users take
// sizeof minus 1, which is 4, to leave out the terminator.
constexpr CHAR8 kServiceName[] = "BIOS";

// Stops at the last byte of the field at the latest, so text that fills the field gives
// PPPOE_LOGIN_FIELD_SIZE - 1 and nothing beyond it is read.
UINT8 BoundedLength(const CHAR8 *text) {
  UINT8 length = 0;
  while (length < PPPOE_LOGIN_FIELD_SIZE - 1 && text[length] != 0) ++length;
  return length;
}

// The children of one service binding: a new child and its protocol,
// opened by driver. Each failure is logged with its own line.
EFI_STATUS OpenChild(EFI_HANDLE device, EFI_HANDLE image, const EFI_GUID &bindingGuid, const EFI_GUID &protocolGuid,
                     EFI_SERVICE_BINDING_PROTOCOL **binding, EFI_HANDLE *child, VOID **protocol,
                     const CHAR8 *const messages[3]) {
  // The binding is fetched with GET_PROTOCOL, which claims no ownership of the device, while the
  // child's protocol below is opened BY_DRIVER and so is recorded as in use by this image.
  EFI_STATUS status = gBS->OpenProtocol(device, &bindingGuid, reinterpret_cast<VOID **>(binding), image, device,
                                        EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EFI_ERROR(status)) {
    NetDebugPrint(messages[0], status);
    return status;
  }
  *child = nullptr;
  status = (*binding)->CreateChild(*binding, child);
  if (EFI_ERROR(status)) {
    NetDebugPrint(messages[1], status);
    return status;
  }
  status = gBS->OpenProtocol(*child, &protocolGuid, protocol, image, *child, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(status)) NetDebugPrint(messages[2], status);
  return status;
}

// The order follows the steps in OpenChild: binding, child, protocol. The strings are used
// directly as formats with one status argument, so each needs exactly one %r.
const CHAR8 *const kMnpMessages[3] = {"Locate Mnp Service Binding Fail = %r\n", "Create Mnp Child Fail= %r\n",
                                      "Open Mnp Protocol Fail= %r\n"};
const CHAR8 *const kIpMessages[3] = {"Locate Ip Service Binding Protocol Fail= %r\n",
                                     "Create Ip Child Handle Fail = %r\n", "Open Ip Protocol Fail= %r\n"};

// Builds the service in dependency order: children, filter, adapter mode, configuration, then peer
// and engine. It returns at the first failure without undoing earlier steps. The service pointer
// is stored in out before those steps, so the caller holds the partly built service after such an
// error.
EFI_STATUS EnvironmentInit(NET_PPPOE_PROTOCOL *This, EFI_HANDLE device, PPPOE_SERVICE **out,
                           PPPOE_CONFIG_DATA *config) {
  NetDebugPrint("PPPOE Environment Init\n");
  PPPOE_SERVICE *service = static_cast<PPPOE_SERVICE *>(AllocZeroedPool(sizeof(PPPOE_SERVICE)));
  if (service == nullptr) {
    NetDebugPrint("EFI OUT OF RESOURCES\n");
    return EFI_OUT_OF_RESOURCES;
  }
  *out = service;
  // The published protocol table may still have a null ImageHandle, and This itself may be null;
  // both fall back to the driver's global handle. OpenChild needs a valid agent handle for its
  // opens.
  service->ImageHandle = This != nullptr && This->ImageHandle != nullptr ? This->ImageHandle : gImageHandle;
  service->DeviceHandle = device;
  service->Config = config;

  EFI_STATUS status = OpenChild(device, service->ImageHandle, EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID,
                                EFI_MANAGED_NETWORK_PROTOCOL_GUID, &service->MnpServiceBinding,
                                &service->MnpChildHandle, reinterpret_cast<VOID **>(&service->Mnp), kMnpMessages);
  if (EFI_ERROR(status)) return status;
  status = OpenChild(device, service->ImageHandle, EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID, EFI_IP4_PROTOCOL_GUID,
                     &service->Ip4ServiceBinding, &service->Ip4ChildHandle, reinterpret_cast<VOID **>(&service->Ip4),
                     kIpMessages);
  if (EFI_ERROR(status)) return status;

  // Discovery frames are enough until a session exists; ReceivePads widens the filter then.
  status = ConfigureMnpFilter(service, PPPOE_ETHERTYPE_DISCOVERY);
  if (EFI_ERROR(status)) {
    NetDebugPrint("Include Mnp Configuration Table Fail = %r\n", status);
    return status;
  }
  // Comes after the filter because an unconfigured managed-network child reports EFI_NOT_STARTED.
  // SnpMode supplies the adapter address used below and the media header size used by
  // PPPOE_Send_Frame.
  status = service->Mnp->GetModeData(service->Mnp, nullptr, &service->SnpMode);
  if (EFI_ERROR(status)) {
    NetDebugPrint("Get Underlayer Mode(SnpMode) Fail = %r\n", status);
    return status;
  }

  // Four bytes with no terminator, so the name must be used together with ServiceNameLength and
  // not as a C string. It lives in pool because PPPOETerminate frees it.
  config->ServiceName = static_cast<CHAR8 *>(AllocZeroedPool(sizeof(kServiceName) - 1));
  if (config->ServiceName == nullptr) {
    NetDebugPrint("EFI OUT OF RESOURCES\n");
    return EFI_OUT_OF_RESOURCES;
  }
  memcpy(config->ServiceName, kServiceName, sizeof(kServiceName) - 1);
  config->ServiceNameLength = sizeof(kServiceName) - 1;
  config->Mru = PPP_DEFAULT_MRU;
  config->AccmSwitch = 0;
  config->LcpRequestLength = 14;
  config->MruSwitch = 1;
  // Forces a terminator into both login fields before they are measured, in case the caller filled
  // them completely.
  config->Login_Name[PPPOE_LOGIN_FIELD_SIZE - 1] = 0;
  config->Login_Password[PPPOE_LOGIN_FIELD_SIZE - 1] = 0;
  config->LoginNameLength = BoundedLength(config->Login_Name);
  config->PasswordLength = BoundedLength(config->Login_Password);
  // Neither the login nor the password is logged: only their lengths.
  NetDebugPrint("PPPOE Login: name %d characters, password %d characters\n", config->LoginNameLength,
                config->PasswordLength);

  service->Peer = static_cast<PPPOE_PEER *>(AllocZeroedPool(sizeof(PPPOE_PEER)));
  service->Engine = static_cast<PPP_ENGINE *>(AllocZeroedPool(sizeof(PPP_ENGINE)));
  // Both allocations are tested together, before either pointer is used.
  if (service->Peer == nullptr || service->Engine == nullptr) {
    NetDebugPrint("EFI OUT OF RESOURCES\n");
    return EFI_OUT_OF_RESOURCES;
  }
  // Source address for the frames sent and the destination PPPOE_Receive_Session insists on.
  memcpy(service->Peer->OwnMac.Addr, service->SnpMode.CurrentAddress.Addr, sizeof(EFI_MAC_ADDRESS));
  service->PPPOEState = PPPOE_STATE_IDLE;
  service->PPPOEHostUniq = 0;
  service->TimerFunction = PPPOE_Timer;
  service->Engine->Phase = PPP_PHASE_NONE;
  service->Engine->LinkUp = 0;
  service->Engine->Role = 1;
  // Engine and service share one peer block, so the address and session id that discovery stores
  // there appear in PPP frames without being passed along. The back pointer lets
  // PppSendControlPacket reach the transmit path.
  service->Engine->Peer = service->Peer;
  service->Engine->Service = service;
  NetDebugPrint("End init environment\n");
  return EFI_SUCCESS;
}

// Both buffers must be at least size bytes long. The whole buffer is cleared, not just the text,
// so remains of a longer earlier value go too.
VOID WipeLogin(CHAR8 *name, CHAR8 *password, UINTN size) {
  NetSecureZero(name, size);
  NetSecureZero(password, size);
}

}  // namespace

// The initialisers are positional and have to stay in the member order of NET_PPPOE_PROTOCOL.
NET_PPPOE_PROTOCOL gNetPppoeProtocol = {nullptr, nullptr, PppoeDeviceHandle, PPPOEInit, Discovery, Session,
                                        PPPOE_Stop};

// Lists the handles that offer the managed-network service binding, any of which can be given to
// PPPOEInit as device. On success the buffer was allocated from pool by the firmware and the
// caller must free it; with no such handle the status is EFI_NOT_FOUND.
EFI_STATUS EFIAPI PppoeDeviceHandle(NET_PPPOE_PROTOCOL *, UINTN *count, EFI_HANDLE **buffer) {
  if (count == nullptr || buffer == nullptr) return EFI_INVALID_PARAMETER;
  EFI_STATUS status =
      gBS->LocateHandleBuffer(ByProtocol, &EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID, nullptr, count, buffer);
  if (EFI_ERROR(status)) NetDebugPrint("Error: Locate Handle Buffer = %r\n", status);
  return status;
}

// Applies the receive settings with a new protocol filter; 0 lets all ethertypes through. The
// whole structure is rebuilt on each call, so nothing from the previous filter carries over.
EFI_STATUS ConfigureMnpFilter(PPPOE_SERVICE *service, UINT16 etherType) {
  EFI_MANAGED_NETWORK_CONFIG_DATA &config = service->MnpConfigData;
  config = {};
  config.ReceivedQueueTimeoutValue = 0;
  config.TransmitQueueTimeoutValue = 0;
  config.ProtocolTypeFilter = etherType;
  config.EnableUnicastReceive = TRUE;
  config.EnableMulticastReceive = FALSE;
  // Broadcasts get through at this level, so PPPOE_Receive_Discovery and PPPOE_Receive_Session
  // have to check the destination themselves.
  config.EnableBroadcastReceive = TRUE;
  config.EnablePromiscuousReceive = FALSE;
  config.FlushQueuesOnReset = TRUE;
  config.EnableReceiveTimestamps = FALSE;
  config.DisableBackgroundPolling = FALSE;
  return service->Mnp->Configure(service->Mnp, &config);
}

// Prepares a service up to the point where Discovery can be called; no frame is sent by the steps
// here. A null device gives EFI_ABORTED, other null arguments EFI_INVALID_PARAMETER. After a later
// error the service pointer may be set, so test the status and not the pointer.
EFI_STATUS EFIAPI PPPOEInit(NET_PPPOE_PROTOCOL *This, EFI_HANDLE device, PPPOE_SERVICE **service,
                            PPPOE_CONFIG_DATA *config) {
  NetDebugPrint("PPPOE Start\n");
  if (device == nullptr) return EFI_ABORTED;
  if (service == nullptr || config == nullptr) return EFI_INVALID_PARAMETER;
  *service = nullptr;
  EFI_STATUS status = EnvironmentInit(This, device, service, config);
  if (EFI_ERROR(status)) {
    NetDebugPrint("PPPOE Environment Init Fail = %r\n", status);
    return status;
  }
  // Has to follow EnvironmentInit, which creates the engine and measures the login name and
  // password.
  status = PppEnvironmentInit(*service, config);
  if (EFI_ERROR(status)) {
    NetDebugPrint("PPP Environment Init Fail = %r\n", status);
    return status;
  }
  PPPOE_SERVICE *s = *service;
  // Created last because the callback gets the service as its context and may run as soon as the
  // timer is set; service, configuration and engine must be complete by then.
  status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PPPOE_Timer, s, &s->TimerEvent);
  if (EFI_ERROR(status)) {
    NetDebugPrint("CreateEvent() = %r\n", status);
  } else {
    status = gBS->SetTimer(s->TimerEvent, TimerPeriodic, PPPOE_TIMER_PERIOD);
    if (EFI_ERROR(status)) NetDebugPrint("Set Timer Error, %r\n", status);
  }
  if (EFI_ERROR(status)) {
    NetDebugPrint("Init create Callback event = %r\n", status);
    return status;
  }
  NetDebugPrint("PPPOE Environment Success\n");
  return EFI_SUCCESS;
}

// Clears the copies of the login held by the PAP and CHAP services. It accepts a null service, a
// missing engine and absent PAP or CHAP services, and can be repeated without harm.
VOID PppoeWipeCredentials(PPPOE_SERVICE *service) {
  if (service == nullptr || service->Engine == nullptr) return;
  PAP_SERVICE *pap = PppPap(service->Engine);
  if (pap != nullptr) {
    WipeLogin(pap->PeerId, pap->Password, PPP_LOGIN_MAX);
    pap->PeerIdLength = pap->PasswordLength = 0;
  }
  CHAP_SERVICE *chap = PppChap(service->Engine);
  if (chap != nullptr) {
    // The CHAP fields are cleared for one byte more than the PAP ones. These sizes have to follow
    // the field sizes if either changes.
    WipeLogin(chap->Name, chap->Password, PPP_LOGIN_MAX + 1);
    chap->NameLength = chap->PasswordLength = 0;
  }
}

// Ends whatever stage the service is in and returns it to IDLE. The IDLE test makes a second call
// return at once, before the engine is told again or the configuration is touched.
VOID PPPOETerminate(PPPOE_SERVICE *service) {
  NetDebugPrint("PPPOETerminate\n");
  if (service->PPPOEState == PPPOE_STATE_IDLE) {
    NetDebugPrint("PPPOE Current State is IDLE\n");
    return;
  }
  // Must come before the state changes, and just an open session gets one: in PADI_SENT or
  // PADR_SENT there is no session to end, and in TERMINATED the other side has already ended it.
  if (service->PPPOEState == PPPOE_STATE_SESSION) PPPOE_Send_PADT(service);
  PppLowerDown(service->Engine);
  PppoeWipeCredentials(service);
  service->PPPOEState = PPPOE_STATE_IDLE;
  NetDebugPrint("PPPOEState set to IDLE\n");
  PPPOE_CONFIG_DATA *config = service->Config;
  // Drops the binding to one access concentrator: with name and cookie null, BindValue takes the
  // next offer as the first. The lengths are cleared with the pointers so that no length refers to
  // freed memory.
  FreePoolAndClear(&config->ACName);
  config->ACNameLength = 0;
  FreePoolAndClear(&config->ServiceName);
  config->ServiceNameLength = 0;
  FreePoolAndClear(&config->ACCookie);
  config->ACCookieLength = 0;
}

// Shuts the service down: filter back to discovery, session ended, login wiped, then reception and
// timer released. Event and token memory go last, after nothing can use them any more.
EFI_STATUS EFIAPI PPPOE_Stop(NET_PPPOE_PROTOCOL *, PPPOE_SERVICE *service) {
  NetDebugPrint("PPPOE_Stop start\n");
  if (service == nullptr || service->Mnp == nullptr) return EFI_INVALID_PARAMETER;
  InvalidatePppoeSessionData();
  // Session frames stop being delivered from here on. The filter affects reception, so
  // PPPOETerminate can still send its PADT.
  EFI_STATUS status = ConfigureMnpFilter(service, PPPOE_ETHERTYPE_DISCOVERY);
  if (EFI_ERROR(status)) {
    NetDebugPrint("Change Discovery Mode = %r\n", status);
    return status;
  }
  NetDebugPrint("PPPOE Stop\n");
  PPPOETerminate(service);
  // Repeated because PPPOETerminate returns early in the IDLE state, before its own wipe; a
  // service stopped without a discovery would otherwise keep its login.
  PppoeWipeCredentials(service);
  if (service->Config != nullptr)
    WipeLogin(service->Config->Login_Name, service->Config->Login_Password, PPPOE_LOGIN_FIELD_SIZE);
  PPPOE_RECEIVE_CONTEXT *context = service->ReceiveContext;
  if (context != nullptr) {
    // The managed network may still hold the token, so it is withdrawn before the event is closed
    // and the memory freed. A callback caused by this sees an error status and returns without
    // queuing a new receive.
    service->Mnp->Cancel(service->Mnp, &context->Token);
  }
  if (service->TimerEvent != nullptr) {
    // Cancelled and closed so that PPPOE_Timer is not called again with this service.
    gBS->SetTimer(service->TimerEvent, TimerCancel, 0);
    gBS->CloseEvent(service->TimerEvent);
    service->TimerEvent = nullptr;
  }
  if (context != nullptr) {
    // The event is closed before the context is freed because its callback takes the context as
    // argument. LastRxToken points into the same block and is cleared with it.
    if (context->Token.Event != nullptr) gBS->CloseEvent(context->Token.Event);
    service->ReceiveContext = nullptr;
    service->LastRxToken = nullptr;
    FreePoolAndClear(&context);
  }
  return status;
}
