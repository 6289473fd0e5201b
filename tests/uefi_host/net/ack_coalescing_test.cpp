// The acknowledgements a poll sends: one that a later acknowledgement of the
// same connection supersedes is left out; duplicates, window updates, data,
// other connections and other frames go out as they were, in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "net/net_internal.h"

namespace {

using Frame = std::vector<uint8_t>;

void Put32(Frame *f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*f)[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// An Ethernet frame of IPv4 TCP from 10.77.0.55:`port` to 10.77.0.1:80
// with `payload` data bytes; `tag` (the window field) tells frames apart.
Frame Tcp(uint32_t seq, uint32_t ack, uint8_t flags, uint16_t tag, uint16_t port = 49152, size_t payload = 0) {
  Frame f(14 + 20 + 20 + payload, 0);
  f[12] = 0x08;
  f[14] = 0x45;
  const size_t total = 20 + 20 + payload;
  f[16] = static_cast<uint8_t>(total >> 8);
  f[17] = static_cast<uint8_t>(total);
  f[14 + 9] = 6;
  const uint8_t source[4] = {10, 77, 0, 55}, destination[4] = {10, 77, 0, 1};
  for (int i = 0; i < 4; ++i) f[26 + i] = source[i], f[30 + i] = destination[i];
  f[34] = static_cast<uint8_t>(port >> 8);
  f[35] = static_cast<uint8_t>(port);
  f[37] = 80;
  Put32(&f, 38, seq);
  Put32(&f, 42, ack);
  f[46] = 0x50;
  f[47] = flags;
  f[48] = static_cast<uint8_t>(tag >> 8);
  f[49] = static_cast<uint8_t>(tag);
  return f;
}

constexpr uint8_t kAck = 0x10, kPshAck = 0x18, kFinAck = 0x11;

TEST(AckCoalescingTest, OnlySupersededAcknowledgementsAreLeftOut) {
  Frame arp(42, 0);
  arp[12] = 0x08;
  arp[13] = 0x06;
  struct Case {
    const char *what;
    std::vector<Frame> sent;
    std::vector<size_t> kept;  // indexes into `sent`
  };
  const Case cases[] = {
      {"a run of acknowledgements: the last says it all",
       {Tcp(1, 1000, kAck, 1), Tcp(1, 3920, kAck, 2), Tcp(1, 6840, kAck, 3)}, {2}},
      {"duplicates stay", {Tcp(1, 1000, kAck, 1), Tcp(1, 1000, kAck, 2), Tcp(1, 1000, kAck, 3)}, {0, 1, 2}},
      {"a window update with the same number stays", {Tcp(1, 1000, kAck, 1), Tcp(1, 1000, kAck, 9)}, {0, 1}},
      {"an older number later does not replace a newer one", {Tcp(1, 5000, kAck, 1), Tcp(1, 4000, kAck, 2)}, {0, 1}},
      {"numbers across the wrap of 2^32", {Tcp(1, 0xFFFFFF00u, kAck, 1), Tcp(1, 0x100, kAck, 2)}, {1}},
      {"our data between: the acknowledgement before it stays",
       {Tcp(1, 1000, kAck, 1), Tcp(1, 2000, kPshAck, 2, 49152, 100), Tcp(101, 3000, kAck, 3)}, {0, 1, 2}},
      {"a FIN between stays, and so does what it follows",
       {Tcp(1, 1000, kAck, 1), Tcp(1, 1000, kFinAck, 2), Tcp(2, 2000, kAck, 3)}, {0, 1, 2}},
      {"other connections and frames between keep their places",
       {Tcp(1, 1000, kAck, 1), Tcp(7, 500, kAck, 2, 49153), arp, Tcp(1, 2000, kAck, 3), Tcp(7, 900, kAck, 4, 49153)},
       {2, 3, 4}},
  };
  for (const Case &c : cases) {
    std::vector<Frame> frames = c.sent;
    host_net::DropSupersededAcks(&frames);
    std::vector<Frame> expected;
    for (size_t i : c.kept) expected.push_back(c.sent[i]);
    EXPECT_EQ(frames, expected) << c.what;
  }
  // A frame too short for its headers, or not IPv4 TCP, is never read as one.
  std::vector<Frame> odd = {Frame(50, 0), Tcp(1, 1000, kAck, 1)};
  odd[0][12] = 0x08;
  std::vector<Frame> frames = odd;
  host_net::DropSupersededAcks(&frames);
  EXPECT_EQ(frames, odd);
}

}  // namespace
