// Any bytes as a run of PPP packets inside the session: each goes through
// the session checks to the dispatcher, LCP, IPCP, PAP and CHAP, with the
// timer ticking between them, without a fault. The first bytes pick the
// states of LCP and IPCP and the authentication; then each packet is a
// length byte and that many bytes (PPP protocol field first).
#include "fuzz_pppoe_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  PPPOE_SERVICE *service =
      fuzz_pppoe::Reset(PPPOE_STATE_SESSION, data[0] % 10, data[1] % 10, static_cast<UINT8>(data[2] % 3));
  size_t at = 3;
  while (at < size && service->PPPOEState == PPPOE_STATE_SESSION) {
    size_t length = data[at++];
    if (length > size - at) length = size - at;
    UINT8 frame[22 + 255] = {};
    memcpy(frame, fuzz_pppoe::kOwnMac, 6);
    memcpy(frame + 6, fuzz_pppoe::kAcMac, 6);
    frame[12] = 0x88;
    frame[13] = 0x64;
    frame[14] = 0x11;
    frame[16] = 0x12;
    frame[17] = 0x34;
    frame[18] = static_cast<UINT8>(length >> 8);
    frame[19] = static_cast<UINT8>(length);
    memcpy(frame + 20, data + at, length);
    fuzz_pppoe::Receive(service, frame, 20 + length);
    PppTimerTick(service->Engine);
    at += length;
  }
  return 0;
}
