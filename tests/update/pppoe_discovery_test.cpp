// PPPoE discovery on the wire: the PADI and PADR bytes, the first LCP
// request, the offers and confirmations that are dropped (with the resends
// going on), and the ones that end the discovery.
#include "wire_fixture.h"

namespace {

// Runs the client's Discovery against a scripted access concentrator and checks the frames on the
// wire together with the client's state and log. Discovery blocks, so the answers come from the
// firmware timer: each tick stores the client's frames in seen_ and passes them to the test's
// script, which sends the reply. Sent then picks discovery frames out of seen_ by their code. A
// test that loops over cases has to clear seen_ and call Init before each one, and stop the script
// before its local variables go away.
class DiscoveryTest : public WireTest {
 protected:
  // Stops short of Discovery, so a test can install its own script first; Discover would answer as
  // a plain access concentrator. Each call needs a new configuration because PPPOE_Stop wipes the
  // login.
  void Init() {
    config_ = NewConfig("user", "pass", false);
    ASSERT_EQ(protocol_.PPPOEInit(&protocol_, device_, &service_, config_), EFI_SUCCESS);
  }
  std::vector<Bytes> Sent(unsigned code) {
    std::vector<Bytes> frames;
    // Byte 15 is the PPPoE code: 14 bytes of Ethernet header, then the version/type byte. The size
    // check keeps short frames from being indexed past their end.
    for (const Bytes &frame : seen_)
      if (frame.size() > 15 && frame[12] == 0x88 && frame[13] == 0x63 && frame[15] == code) frames.push_back(frame);
    return frames;
  }
};

TEST_F(DiscoveryTest, PadiPadrAndTheFirstLcpRequestByteForByte) {
  ASSERT_EQ(Discover(NewConfig("user", "pass", false)), EFI_SUCCESS);
  Bytes mac = clientMac_;
  Bytes broadcast(6, 0xFF), ac(kAcMac, kAcMac + 6);
  ASSERT_FALSE(Sent(0x09).empty());
  // Payload length 0x10 is two tags of 4 + 4 bytes. The whole frame is compared, so an extra tag
  // or trailing padding fails too.
  EXPECT_EQ(Sent(0x09)[0], (broadcast + mac + Bytes{0x88, 0x63, 0x11, 0x09, 0x00, 0x00, 0x00, 0x10} +
                            Tag(0x0101, Text("BIOS")) + Tag(0x0103, Bytes{1, 0, 0, 0})));
  ASSERT_FALSE(Sent(0x19).empty());
  // The PADR goes to the concentrator's own MAC, has a Host-Uniq different from the PADI's, and
  // returns the cookie: 8 + 8 + 12 = 0x1C.
  EXPECT_EQ(Sent(0x19)[0], (ac + mac + Bytes{0x88, 0x63, 0x11, 0x19, 0x00, 0x00, 0x00, 0x1C} +
                            Tag(0x0101, Text("BIOS")) + Tag(0x0103, Bytes{2, 0, 0, 0}) +
                            Tag(0x0104, Text("cookie-1"))));
  EXPECT_EQ(memcmp(service_->Peer->AcMac.Addr, kAcMac, 6), 0);
  EXPECT_EQ(service_->Peer->SessionId[0], 0x12);
  EXPECT_EQ(service_->Peer->SessionId[1], 0x34);
  std::vector<Bytes> lcp;
  for (const Bytes &frame : seen_)
    if (IsPpp(frame, 0xC021, 1)) lcp.push_back(frame);
  // Discover drains whatever the script did not pick up, so the request is found here only if it
  // left before the script was stopped.
  ASSERT_EQ(lcp.size(), 1u);
  // The lengths nest: LCP 0x0E is a 4-byte header, 4 bytes of MRU (0x05D4 = 1492) and 6 of magic
  // number; the PPPoE length 0x10 adds the 2-byte protocol field.
  EXPECT_EQ(lcp[0], (ac + mac +
                     Bytes{0x88, 0x64, 0x11, 0x00, 0x12, 0x34, 0x00, 0x10, 0xC0, 0x21, 0x01, 0x01, 0x00, 0x0E, 0x01,
                           0x04, 0x05, 0xD4, 0x05, 0x06} +
                     Be32(Lcp()->Local.MagicNumber)));
  EXPECT_EQ(Lcp()->Fsm.CurrentState, PPP_STATE_REQ_SENT);
}

// Offers that must be dropped: the PADIs go on, and after the sixth the
// discovery ends with EFI_TIMEOUT without a PADR.
TEST_F(DiscoveryTest, OffersThatAreDropped) {
  // Apart from its one defect each offer is acceptable, so the drop can be put down to that
  // defect. The lambdas reach the helpers through a DiscoveryTest pointer, which from the class
  // TEST_F derives works only for public members.
  struct Case {
    const char *name;
    std::function<Bytes(DiscoveryTest *, const Bytes &)> offer;
  } cases[] = {
      {"no AC-Name",
       [](DiscoveryTest *t, const Bytes &uniq) {
         return t->Discovery(0x07, 0, Tag(0x0101, Text("BIOS")) + Tag(0x0103, uniq));
       }},
      {"error tag", [](DiscoveryTest *t, const Bytes &uniq) { return t->Pado(uniq, Tag(0x0202, Text("busy"))); }},
      {"two-byte Host-Uniq", [](DiscoveryTest *t, const Bytes &) { return t->Pado(Bytes{1, 0}); }},
      {"other Host-Uniq", [](DiscoveryTest *t, const Bytes &) { return t->Pado(Bytes{9, 0, 0, 0}); }},
      {"other service",
       [](DiscoveryTest *t, const Bytes &uniq) {
         return t->Discovery(0x07, 0, Tag(0x0101, Text("OTHER")) + Tag(0x0102, Text("ac")) + Tag(0x0103, uniq));
       }},
      {"session id set",
       [](DiscoveryTest *t, const Bytes &uniq) {
         Bytes frame = t->Pado(uniq);
         // Low byte of the session id, which has to be zero in an offer.
         frame[17] = 1;
         return frame;
       }},
      {"version 2",
       [](DiscoveryTest *t, const Bytes &uniq) {
         Bytes frame = t->Pado(uniq);
         // The version is the high nibble, the type the low one: 0x11 becomes 0x21.
         frame[14] = 0x21;
         return frame;
       }},
      {"tag past the payload",
       [](DiscoveryTest *t, const Bytes &uniq) {
         Bytes frame = t->Pado(uniq);
         // The cookie tag is the last 12 bytes, a 4-byte header and "cookie-1"; offset 3 is the
         // low byte of its length.
         frame[frame.size() - 12 + 3] = 0x40;  // the cookie tag claims 64 bytes
         return frame;
       }},
      {"type 0 tag with a length",
       [](DiscoveryTest *t, const Bytes &uniq) { return t->Pado(uniq, Tag(0x0000, Text("x"))); }},
      {"payload length past the bytes received",
       [](DiscoveryTest *t, const Bytes &uniq) {
         Bytes frame = t->Pado(uniq);
         // High byte of the payload length: the real 39 (0x0027) becomes 0x0527, or 1319.
         frame[18] = 0x05;  // 0x05xx bytes named, far fewer sent
         return frame;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    seen_.clear();
    HostStatusCodeClear();
    Init();
    Answer([&](const Bytes &frame) {
      if (frame.size() > 15 && frame[12] == 0x88 && frame[13] == 0x63 && frame[15] == 0x09)
        Send(c.offer(this, HostUniq(frame)));
    });
    EXPECT_EQ(protocol_.Discovery(&protocol_, service_), EFI_TIMEOUT);
    StopAnswering();
    EXPECT_EQ(Sent(0x09).size(), 6u);
    // Tells an offer that was dropped from one that never arrived, since both end in the same
    // timeout.
    EXPECT_EQ(CountOf(ClientLog(), "PPPOE Input Frame"), 6u) << "every offer reached the client";
    EXPECT_TRUE(Sent(0x19).empty());
    EXPECT_EQ(service_->FailureReason, PPPOE_FAILURE_DISCOVERY);
    // The next Init overwrites service_, so this service is stopped while the pointer still leads
    // to it.
    ASSERT_EQ(protocol_.PPPOE_Stop(&protocol_, service_), EFI_SUCCESS);
  }
}

// The resent PADIs carry the same Host-Uniq, so an offer that answers the
// first one after a resend still counts; a second offer finds the client
// past the PADI state.
TEST_F(DiscoveryTest, LateOfferIsTakenAndTheSecondIgnored) {
  Init();
  int padis = 0;
  Bytes firstUniq;
  Answer([&](const Bytes &frame) {
    if (frame.size() < 16 || frame[12] != 0x88 || frame[13] != 0x63) return;
    // The code is tested before the increment, so PADRs leave the count alone and the next line
    // sees the number of this PADI.
    if (frame[15] == 0x09 && ++padis == 1) firstUniq = HostUniq(frame);
    if (frame[15] == 0x09 && padis == 3) {
      Send(Pado(firstUniq));
      Send(Pado(firstUniq));
    }
    if (frame[15] == 0x19) Send(Pads(HostUniq(frame)));
  });
  EXPECT_EQ(protocol_.Discovery(&protocol_, service_), EFI_SUCCESS);
  StopAnswering();
  std::vector<Bytes> padi = Sent(0x09);
  // Three, not six: taking the offer ended the resends.
  ASSERT_EQ(padi.size(), 3u);
  EXPECT_EQ(HostUniq(padi[0]), HostUniq(padi[2]));
  EXPECT_EQ(Sent(0x19).size(), 1u);
  EXPECT_NE(ClientLog().find("State Error: 2"), std::string::npos);
}

// Confirmations: one naming another service is answered by a PADT and
// ends the discovery; one from another MAC is dropped; a cookie that does
// not fit the PADR is left out of it.
TEST_F(DiscoveryTest, ConfirmationsAndCookies) {
  static const uint8_t kStranger[6] = {0x02, 0x66, 0, 0, 0, 9};
  struct Case {
    const char *name;
    Bytes cookie;
    std::function<Bytes(DiscoveryTest *, const Bytes &)> pads;
    EFI_STATUS status;
    bool padt;
  } cases[] = {
      {"other service", Text("c"),
       [](DiscoveryTest *t, const Bytes &uniq) {
         return t->Discovery(0x65, kSession, Tag(0x0101, Text("OTHER")) + Tag(0x0103, uniq));
       },
       EFI_UNSUPPORTED, true},
      {"from another MAC", Text("c"),
       [](DiscoveryTest *t, const Bytes &uniq) {
         return t->Discovery(0x65, kSession, Tag(0x0101, Text("BIOS")) + Tag(0x0103, uniq), kStranger);
       },
       EFI_TIMEOUT, false},
      {"cookie too long for the PADR", Bytes(1466, 0x5A),
       [](DiscoveryTest *t, const Bytes &uniq) { return t->Pads(uniq); }, EFI_SUCCESS, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    seen_.clear();
    Init();
    Answer([&](const Bytes &frame) {
      if (frame.size() < 16 || frame[12] != 0x88 || frame[13] != 0x63) return;
      // The one-letter AC-Name makes room for the long cookie: 8 + 5 + 8 + 1470 = 1491 bytes,
      // within the 1494 that a 1500-byte MTU leaves after the PPPoE header.
      if (frame[15] == 0x09)
        Send(Discovery(0x07, 0, Tag(0x0101, Text("BIOS")) + Tag(0x0102, Text("a")) + Tag(0x0103, HostUniq(frame)) +
                                    Tag(0x0104, c.cookie)));
      if (frame[15] == 0x19) Send(c.pads(this, HostUniq(frame)));
    });
    EXPECT_EQ(protocol_.Discovery(&protocol_, service_), c.status);
    StopAnswering();
    // Frames taken here are discarded and do not enter seen_, so late ones cannot be counted in
    // the next case.
    RunFor(5);
    ASSERT_FALSE(Sent(0x19).empty());
    // 20 bytes of headers plus the service and Host-Uniq tags of 8 each; anything longer carries
    // the cookie, as with "c", which gives 41.
    bool cookieSent = Sent(0x19)[0].size() > 20 + 16;
    EXPECT_EQ(cookieSent, c.cookie.size() < 1000);
    EXPECT_EQ(!Sent(0xA7).empty(), c.padt);
    protocol_.PPPOE_Stop(&protocol_, service_);
  }
}

// In the session a PADT from the access concentrator ends it; one from
// another MAC or for another session does not.
TEST_F(DiscoveryTest, PadtEndsOnlyItsOwnSession) {
  static const uint8_t kStranger[6] = {0x02, 0x66, 0, 0, 0, 9};
  ASSERT_EQ(Discover(NewConfig("user", "pass", false)), EFI_SUCCESS);
  Send(Discovery(0xA7, kSession, {}, kStranger));
  // Right MAC, but session 0x1235.
  Send(Discovery(0xA7, kSession + 1, {}));
  RunFor(20);
  EXPECT_EQ(service_->PPPOEState, PPPOE_STATE_SESSION);
  Send(Discovery(0xA7, kSession, Tag(0x0203, Text("bye"))));
  RunFor(20);
  EXPECT_EQ(service_->PPPOEState, PPPOE_STATE_TERMINATED);
  EXPECT_EQ(service_->FailureReason, PPPOE_FAILURE_DISCOVERY);
  EFI_IPv4_ADDRESS address, dns;
  // No script or deadline is active now, so Session has to return by itself instead of waiting for
  // a peer.
  EXPECT_EQ(protocol_.Session(&protocol_, service_, &address, &dns), EFI_NOT_READY);
}

// Session frames that fail a check are not counted and reach no protocol.
TEST_F(DiscoveryTest, SessionFramesThatAreDropped) {
  static const uint8_t kStranger[6] = {0x02, 0x66, 0, 0, 0, 9};
  ASSERT_EQ(Discover(NewConfig("user", "pass", false)), EFI_SUCCESS);
  // A valid LCP echo request: the last two cases each spoil one byte of a copy, and it is sent
  // intact at the end.
  Bytes echo = Session(0xC021, 9, 1, Be32(0x01020304));
  struct Case {
    const char *name;
    Bytes frame;
  } cases[] = {
      {"another MAC", Session(0xC021, 9, 1, Be32(1), kStranger)},
      {"another session", Session(0xC021, 9, 1, Be32(1), kAcMac, kSession + 1)},
      {"non-zero code", [&] { Bytes f = echo; f[15] = 0x07; return f; }()},
      {"length past the bytes received", [&] { Bytes f = echo; f[18] = 0x04; return f; }()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    UINT32 before = service_->SessionFrameCount;
    Send(c.frame);
    RunFor(10);
    EXPECT_EQ(service_->SessionFrameCount, before);
  }
  // The control: the intact frame still counts, so the cases above failed on their defects and not
  // because the session had died.
  UINT32 before = service_->SessionFrameCount;
  Send(echo);
  RunFor(10);
  EXPECT_EQ(service_->SessionFrameCount, before + 1);
}

}  // namespace
