// The PPPoE client's 0.5-second timer: discovery resends with their bound,
// and the PPP engine's restart timers while the session is up.
#include "net_debug.h"
#include "ppp_engine.h"
#include "pppoe_service.h"

namespace {

// Resends a discovery frame, or gives the discovery up once the resends
// are used (the peer stopped answering).
VOID RetryDiscovery(PPPOE_SERVICE *service, const CHAR8 *name, VOID (*send)(PPPOE_SERVICE *)) {
  PPPOE_CONFIG_DATA *config = service->Config;
  if (config->RetryCount < PPPOE_DISCOVERY_MAX_RETRIES) {
    ++config->RetryCount;
    NetDebugPrint("PPPOE Debug Message:sending %a\n", name);
    send(service);
    return;
  }
  NetDebugPrint("PPPOE Debug Message:%a retries exceeded\n", name);
  service->TimedOut = TRUE;
  service->FailureReason = PPPOE_FAILURE_DISCOVERY;
  PPPOETerminate(service);
}

}  // namespace

VOID EFIAPI PPPOE_Timer(EFI_EVENT, VOID *context) {
  PPPOE_SERVICE *service = static_cast<PPPOE_SERVICE *>(context);
  switch (service->PPPOEState) {
    case PPPOE_STATE_PADI_SENT:
      NetDebugPrint("PPPOE Debug Message:Timing State PADI\n");
      RetryDiscovery(service, "PADI", PPPOE_Send_PADI);
      break;
    case PPPOE_STATE_PADR_SENT:
      NetDebugPrint("PPPOE Debug Message:Timing State PADR\n");
      RetryDiscovery(service, "PADR", PPPOE_Send_PADR);
      break;
    case PPPOE_STATE_SESSION:
      PppTimerTick(service->Engine);
      break;
    case PPPOE_STATE_IDLE:
    case PPPOE_STATE_TERMINATED:
      break;
    default:
      NetDebugPrint("PPPOE Debug Message:strange state %d\n", service->PPPOEState);
      break;
  }
}
