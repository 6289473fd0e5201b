// Any bytes as a frame received in a discovery state: the real-length
// check, the tag walk and the PADO, PADS and PADT handlers run without a
// fault. The first byte picks the state (PADI sent, PADR sent, session).
#include "fuzz_pppoe_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  UINT16 state = static_cast<UINT16>(1 + data[0] % 3);
  PPPOE_SERVICE *service = fuzz_pppoe::Reset(state, state == 3 ? PPP_STATE_OPENED : PPP_STATE_INITIAL,
                                             PPP_STATE_INITIAL, PPP_AUTH_NONE);
  fuzz_pppoe::Receive(service, data + 1, size - 1);
  return 0;
}
