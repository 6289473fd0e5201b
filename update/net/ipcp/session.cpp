// Session: walks the PPP engine from LCP through authentication to IPCP,
// waiting at each step, and publishes the session record for the
// firmware's IPv4 stack.
#include <cstring>

#include "auth.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "ipcp.h"
#include "net_debug.h"
#include "pppoe_service.h"

namespace {

// Pause between two looks at the state the receive and timer notifies
// write; the firmware's timer runs them meanwhile.
constexpr UINTN kPollMicroseconds = 1000;

// Call it only once End is no longer PPP_END_NONE, since anything but a timeout, PPP_END_NONE
// included, maps to EFI_UNSUPPORTED.
EFI_STATUS EndStatus(const PPP_FSM &fsm) { return fsm.End == PPP_END_TIMEOUT ? EFI_TIMEOUT : EFI_UNSUPPORTED; }

// Returns the installed record or nullptr. A missing boot services table counts as "no record", so
// callers have one case to handle.
PPPOE_SESSION_DATA *FindSessionData() {
  PPPOE_SESSION_DATA *data = nullptr;
  if (gBS == nullptr ||
      EFI_ERROR(gBS->LocateProtocol(&PPPOE_SESSION_DATA_GUID, nullptr, reinterpret_cast<VOID **>(&data))))
    return nullptr;
  return data;
}

}  // namespace

VOID InvalidatePppoeSessionData() {
  PPPOE_SESSION_DATA *data = FindSessionData();
  // The record stays installed and only its flag changes, so a pointer the IPv4 stack already
  // holds remains usable and the next PublishPppoeSessionData finds the same record again.
  if (data != nullptr) data->Valid = 0;
}

EFI_STATUS PublishPppoeSessionData(PPPOE_SERVICE *service) {
  PPPOE_SESSION_DATA *data = nullptr;
  // A record from an earlier session is reused and overwritten. Only EFI_NOT_FOUND leads to a new
  // one; other errors are returned without touching anything.
  EFI_STATUS status =
      gBS->LocateProtocol(&PPPOE_SESSION_DATA_GUID, nullptr, reinterpret_cast<VOID **>(&data));
  if (status == EFI_NOT_FOUND) {
    data = static_cast<PPPOE_SESSION_DATA *>(AllocZeroedPool(sizeof(PPPOE_SESSION_DATA)));
    if (data == nullptr) return EFI_OUT_OF_RESOURCES;
    // A null handle makes the firmware create a new one for the protocol.
    EFI_HANDLE handle = nullptr;
    status = gBS->InstallProtocolInterface(&handle, &PPPOE_SESSION_DATA_GUID, EFI_NATIVE_INTERFACE, data);
    NetDebugPrint("BraxPppoeData InstallProtocolInterface Status=%r\n", status);
    if (EFI_ERROR(status)) {
      // Once installed, the record belongs to the protocol database and must outlive this call, so
      // it is freed only when the installation failed.
      FreePoolAndClear(&data);
      return status;
    }
  } else if (EFI_ERROR(status)) {
    NetDebugPrint("BraxPppoeData LocateProtocol fail Status=%r\n", status);
    return status;
  }
  PPPOE_PEER *peer = service->Peer;
  data->Valid = 1;
  memcpy(data->ClientAddress, peer->OwnMac.Addr, 6);
  memcpy(data->ServerAddress, peer->AcMac.Addr, 6);
  data->Reserved = 0;
  data->EtherType = PPPOE_ETHERTYPE_SESSION;
  data->VersionType = PPPOE_VERSION_TYPE;
  data->Code = PPPOE_CODE_SESSION;
  // The id is copied as the two bytes the peer record holds, with no byte swap.
  memcpy(data->SessionId, peer->SessionId, 2);
  data->PppProtocol = PPP_PROTOCOL_IP;
  const UINT8 *c = data->ClientAddress;
  const UINT8 *s = data->ServerAddress;
  NetDebugPrint("IpConfigPtr->ClientAddress = %X %X %X %X %X %X\n", c[0], c[1], c[2], c[3], c[4], c[5]);
  NetDebugPrint("IpConfigPtr->ServerAddress = %X %X %X %X %X %X\n", s[0], s[1], s[2], s[3], s[4], s[5]);
  return EFI_SUCCESS;
}

// Every wait ends: the restart timers bound each phase, a PADT or a
// terminated discovery ends the PPPoE session, and each outcome has its
// own status (EFI_TIMEOUT when the peer stopped answering).
EFI_STATUS EFIAPI Session(NET_PPPOE_PROTOCOL *, PPPOE_SERVICE *service, EFI_IPv4_ADDRESS *ownAddress,
                          EFI_IPv4_ADDRESS *primaryDns) {
  NetDebugPrint("PPPOE Session Phase start\n");
  if (service == nullptr || ownAddress == nullptr || primaryDns == nullptr) return EFI_INVALID_PARAMETER;
  // Discovery must have completed first, because PPP frames need the session id it yields.
  if (service->PPPOEState != PPPOE_STATE_SESSION) return EFI_NOT_READY;
  // The lookups below depend on PppEnvironmentInit having succeeded, which leaves all four records
  // on the engine's list.
  PPP_ENGINE *engine = service->Engine;
  LCP_SERVICE *lcp = PppLcp(engine);
  PAP_SERVICE *pap = PppPap(engine);
  CHAP_SERVICE *chap = PppChap(engine);
  IPCP_SERVICE *ipcp = PppIpcp(engine);

  NetDebugPrint("!!PPP LCP Configure Request!!\n");
  service->Config->CurrentProtocol = PPP_PROTOCOL_LCP;
  lcp->CurrentProtocol = PPP_PROTOCOL_LCP;
  // Action 1 starts LCP only if it is still idle; a negotiation already under way is left alone.
  PPP_Output_Check(engine, 1);

  UINT16 phaseLogged = PPP_PHASE_LCP;
  for (;;) {
    if (service->PPPOEState != PPPOE_STATE_SESSION) {
      NetDebugPrint("PPPOE session ended by the access concentrator\n");
      return service->TimedOut ? EFI_TIMEOUT : EFI_ABORTED;
    }
    // Acts once per phase change rather than on each pass. A phase that begins and ends between
    // two looks is not seen here, so nothing may depend on visiting each one.
    if (engine->Phase != phaseLogged) {
      phaseLogged = engine->Phase;
      if (phaseLogged == PPP_PHASE_CHAP) {
        NetDebugPrint("!!PPP CHAP Configure Request!!\n");
        service->Config->CurrentProtocol = PPP_PROTOCOL_CHAP;
      } else if (phaseLogged == PPP_PHASE_PAP) {
        NetDebugPrint("!!PPP PAP Configure Request!!\n");
        service->Config->CurrentProtocol = PPP_PROTOCOL_PAP;
      } else if (phaseLogged == PPP_PHASE_IPCP) {
        NetDebugPrint("!!PPP IPCP Configure Request!!\n");
        service->Config->CurrentProtocol = PPP_PROTOCOL_IPCP;
        lcp->CurrentProtocol = PPP_PROTOCOL_IPCP;
      }
    }
    // A refused login comes first: the peer ends LCP right after it.
    if (engine->AuthType == PPP_AUTH_PAP && pap->PapState == PAP_STATE_REFUSED) {
      service->FailureReason = PPPOE_FAILURE_PAP;
      NetDebugPrint("PAP_FAIL\n");
      // Here and for CHAP, EFI_INVALID_PARAMETER stands for a login that failed and EFI_TIMEOUT
      // for a peer that did not answer.
      return pap->TimedOut ? EFI_TIMEOUT : EFI_INVALID_PARAMETER;
    }
    if (engine->AuthType == PPP_AUTH_CHAP && chap->ChapState == CHAP_STATE_FAILURE) {
      service->FailureReason = PPPOE_FAILURE_CHAP;
      NetDebugPrint("CHAP_FAIL\n");
      return chap->TimedOut ? EFI_TIMEOUT : EFI_INVALID_PARAMETER;
    }
    if (lcp->Fsm.End != PPP_END_NONE) {
      service->FailureReason = PPPOE_FAILURE_LCP;
      NetDebugPrint("LCP_FAIL\n");
      return EndStatus(lcp->Fsm);
    }
    if (ipcp->Fsm.End != PPP_END_NONE) {
      service->FailureReason = PPPOE_FAILURE_IPCP;
      NetDebugPrint("IPCP_FAIL\n");
      return EndStatus(ipcp->Fsm);
    }
    // Success is tested after the failures, so an end recorded in the same pass wins over an
    // opened IPCP.
    if (ipcp->Fsm.CurrentState == PPP_STATE_OPENED) break;
    // Stall does not lower the task priority level. The caller must therefore run below the level
    // of the notifies, or the state read above would never change.
    gBS->Stall(kPollMicroseconds);
  }
  *ownAddress = ipcp->OwnAddress;
  *primaryDns = ipcp->PrimaryDns;
  NetDebugPrint("!!PPP Connect IpConfig!!\n");
  // Both addresses have been handed out by now, so an error from publishing reaches the caller
  // with the outputs already written; the earlier error returns leave them untouched.
  EFI_STATUS status = PublishPppoeSessionData(service);
  if (EFI_ERROR(status)) NetDebugPrint("Init_MnpConfig = %r\n", status);
  return status;
}
