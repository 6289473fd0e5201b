// A scripted access concentrator for Session: it hands every PPP packet of
// the client to the test's handler, then acknowledges the client's LCP
// request and sends its own (with the options given, such as the
// authentication it asks for).
#pragma once

#include "wire_fixture.h"

class SessionTest : public WireTest {
 protected:
  using Handler = std::function<void(unsigned protocol, const Bytes &packet)>;

  void SetUp() override {
    WireTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    config_ = NewConfig("user", "pass", true);
  }

  EFI_STATUS RunSession(const Bytes &peerLcpOptions, Handler handler) {
    EFI_STATUS status = Discover(config_);
    if (EFI_ERROR(status)) return status;
    bool sentOwn = false;
    deadline_ = HostClockNow() + 1200000000ULL;  // 2 minutes of virtual time
    Answer([=, this](const Bytes &frame) mutable {
      if (frame.size() < 26 || frame[12] != 0x88 || frame[13] != 0x64) return;
      unsigned protocol = (frame[20] << 8) | frame[21];
      Bytes packet = Packet(frame);
      handler(protocol, packet);
      if (protocol == 0xC021 && packet[0] == 1) {
        Send(Session(0xC021, 2, packet[1], Bytes(packet.begin() + 4, packet.end())));
        if (!sentOwn) Send(Session(0xC021, 1, 0x77, peerLcpOptions));
        sentOwn = true;
      }
    });
    status = protocol_.Session(&protocol_, service_, &address_, &dns_);
    StopAnswering();
    deadline_ = 0;
    return status;
  }
  // The options of a packet.
  static Bytes Options(const Bytes &packet) { return Bytes(packet.begin() + 4, packet.end()); }
  static Bytes Address(uint8_t type, const Bytes &address) { return Bytes{type, 6} + address; }

  EFI_IPv4_ADDRESS address_ = {}, dns_ = {};
};
