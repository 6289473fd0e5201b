// LCP on the wire: the answers to the peer's Configure-Requests as byte
// tables (Ack, Nak, Reject, Reject before Nak, CHAP algorithms, magic
// numbers), malformed option walks that are discarded, the identifier
// checks of Acks, and in Opened: Echo, Protocol-Reject, Code-Reject.
#include "wire_fixture.h"

namespace {

class LcpTest : public WireTest {
 protected:
  void SetUp() override {
    WireTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(Discover(NewConfig("user", "pass", false)), EFI_SUCCESS);
  }
  // The peer's Configure-Request with `options`; the client's answer.
  Bytes Answer(const Bytes &options, unsigned id = 0x41) {
    return Packet(Exchange(Session(0xC021, 1, id, options), 0xC021));
  }
  // Opens LCP: the client's request acknowledged, a plain one of the peer's
  // acknowledged by the client.
  void Open() {
    Send(Session(0xC021, 2, Lcp()->Fsm.RequestId, Bytes(Lcp()->Fsm.Request, Lcp()->Fsm.Request + Lcp()->Fsm.RequestLength)));
    RunFor(5);
    ASSERT_EQ(Lcp()->Fsm.CurrentState, PPP_STATE_ACK_RCVD);
    ASSERT_EQ(Answer(Bytes{0x05, 0x06, 0x0A, 0x0B, 0x0C, 0x0D})[0], 2);
    ASSERT_EQ(Lcp()->Fsm.CurrentState, PPP_STATE_OPENED);
  }
};

const Bytes kChapMd5 = {0x03, 0x05, 0xC2, 0x23, 0x05};
const Bytes kQuality = {0x04, 0x08, 0xC0, 0x25, 0x00, 0x00, 0x00, 0x0A};
const Bytes kType13 = {0x0D, 0x03, 0x06};

TEST_F(LcpTest, AnswersToTheRequestOptions) {
  struct Case {
    const char *name;
    Bytes options;
    bool allowPap;
    uint8_t code;
    Bytes reply;  // the options of the answer
  } cases[] = {
      {"MRU and magic", {0x01, 0x04, 0x05, 0xD4, 0x05, 0x06, 0x11, 0x22, 0x33, 0x44}, false, 2,
       {0x01, 0x04, 0x05, 0xD4, 0x05, 0x06, 0x11, 0x22, 0x33, 0x44}},
      {"no options", {}, false, 2, {}},
      {"CHAP with MD5", kChapMd5, false, 2, kChapMd5},
      {"CHAP with another algorithm", {0x03, 0x05, 0xC2, 0x23, 0x81}, false, 3, kChapMd5},
      {"EAP", {0x03, 0x04, 0xC2, 0x27}, false, 3, kChapMd5},
      {"PAP not allowed", {0x03, 0x04, 0xC0, 0x23}, false, 3, kChapMd5},
      {"PAP allowed", {0x03, 0x04, 0xC0, 0x23}, true, 2, {0x03, 0x04, 0xC0, 0x23}},
      {"quality and type 13", kQuality + kType13, false, 4, kQuality + kType13},
      {"Reject before Nak", Bytes{0x03, 0x05, 0xC2, 0x23, 0x81} + kQuality, false, 4, kQuality},
      {"MRU of the wrong length", {0x01, 0x03, 0x05}, false, 4, {0x01, 0x03, 0x05}},
      {"PFC, ACFC and ACCM", {0x07, 0x02, 0x08, 0x02, 0x02, 0x06, 0, 0, 0, 0}, false, 2,
       {0x07, 0x02, 0x08, 0x02, 0x02, 0x06, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    config_->AllowPap = c.allowPap ? 1 : 0;
    Bytes answer = Answer(c.options, 0x41);
    ASSERT_GE(answer.size(), 4u);
    EXPECT_EQ(answer[0], c.code);
    EXPECT_EQ(answer[1], 0x41);
    EXPECT_EQ(Bytes(answer.begin() + 4, answer.end()), c.reply);
    EXPECT_EQ(static_cast<size_t>((answer[2] << 8) | answer[3]), answer.size());
  }
}

// A magic number of zero or equal to the client's own gets a Nak with a
// new number; the client's own number is kept for its requests.
TEST_F(LcpTest, MagicNumbersTheClientMustRefuse) {
  UINT32 own = Lcp()->Local.MagicNumber;
  for (UINT32 magic : {0u, own}) {
    SCOPED_TRACE(magic);
    Bytes answer = Answer(Bytes{0x05, 0x06} + Be32(magic));
    ASSERT_EQ(answer.size(), 10u);
    EXPECT_EQ(answer[0], 3);
    EXPECT_EQ(answer[4], 0x05);
    UINT32 suggested = (answer[6] << 24) | (answer[7] << 16) | (answer[8] << 8) | answer[9];
    EXPECT_NE(suggested, 0u);
    EXPECT_NE(suggested, own);
  }
  EXPECT_EQ(Lcp()->Local.MagicNumber, own);
}

// Option lists that cannot be walked, and packets whose Length does not
// fit the frame, are discarded without an answer.
TEST_F(LcpTest, MalformedRequestsAreDiscarded) {
  struct Case {
    const char *name;
    Bytes frame;
  } cases[] = {
      {"option length 0", Session(0xC021, 1, 0x42, {0x01, 0x00, 0x05, 0xD4})},
      {"option length 1", Session(0xC021, 1, 0x42, {0x05, 0x01})},
      {"option past the packet", Session(0xC021, 1, 0x42, {0x01, 0x08, 0x05, 0xD4})},
      {"lone type byte", Session(0xC021, 1, 0x42, {0x01, 0x04, 0x05, 0xD4, 0x05})},
      {"Length past the frame", [&] { Bytes f = Session(0xC021, 1, 0x42, {0x01, 0x04, 0x05, 0xD4}); f[25] = 0x40; return f; }()},
      {"Length below the header", [&] { Bytes f = Session(0xC021, 1, 0x42, {}); f[25] = 0x02; return f; }()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Exchange(c.frame, 0xC021).empty()) << "an answer to a malformed request";
  }
  EXPECT_EQ(Lcp()->Fsm.CurrentState, PPP_STATE_REQ_SENT);
}

// An Ack counts only with the identifier and the options of the last
// request; a Nak of the magic number brings a request with a new one.
TEST_F(LcpTest, AcksAndNaksOfTheOwnRequest) {
  PPP_FSM &fsm = Lcp()->Fsm;
  Bytes request(fsm.Request, fsm.Request + fsm.RequestLength);
  Send(Session(0xC021, 2, fsm.RequestId + 1, request));
  Send(Session(0xC021, 2, fsm.RequestId, Bytes{0x01, 0x04, 0x05, 0xD4}));
  RunFor(10);
  EXPECT_EQ(fsm.CurrentState, PPP_STATE_REQ_SENT);
  UINT32 own = Lcp()->Local.MagicNumber;
  Bytes next = Exchange(Session(0xC021, 3, fsm.RequestId, Bytes{0x05, 0x06} + Be32(own)), 0xC021);
  ASSERT_TRUE(IsPpp(next, 0xC021, 1));
  EXPECT_NE(Lcp()->Local.MagicNumber, own);
  EXPECT_EQ(Bytes(next.begin() + 26, next.end()),
            (Bytes{0x01, 0x04, 0x05, 0xD4, 0x05, 0x06} + Be32(Lcp()->Local.MagicNumber)));
  // A Reject of the MRU: it is not asked for again.
  next = Exchange(Session(0xC021, 4, fsm.RequestId, Bytes{0x01, 0x04, 0x05, 0xD4}), 0xC021);
  ASSERT_TRUE(IsPpp(next, 0xC021, 1));
  EXPECT_EQ(Bytes(next.begin() + 26, next.end()), (Bytes{0x05, 0x06} + Be32(Lcp()->Local.MagicNumber)));
}

// A lost request is sent again after the restart time with a new
// identifier; ten unanswered ones end LCP.
TEST_F(LcpTest, RestartTimerResendsAndGivesUp) {
  UINT8 first = Lcp()->Fsm.RequestId;
  std::vector<Bytes> frames = RunFor(3100);
  std::vector<Bytes> requests;
  for (const Bytes &frame : frames)
    if (IsPpp(frame, 0xC021, 1)) requests.push_back(frame);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0][23], first);
  frames = RunFor(30000);
  requests.clear();
  for (const Bytes &frame : frames)
    if (IsPpp(frame, 0xC021, 1)) requests.push_back(frame);
  EXPECT_EQ(requests.size(), PPP_MAX_CONFIGURE - 2u);
  EXPECT_EQ(Lcp()->Fsm.CurrentState, PPP_STATE_STOPPED);
  EXPECT_EQ(Lcp()->Fsm.End, PPP_END_TIMEOUT);
  EXPECT_EQ(service_->FailureReason, PPPOE_FAILURE_LCP);
}

TEST_F(LcpTest, EchoProtocolRejectAndCodeRejectInOpened) {
  // Before Opened an Echo-Request is not answered.
  EXPECT_TRUE(Exchange(Session(0xC021, 9, 0x50, Be32(0x0A0B0C0D)), 0xC021).empty());
  Open();
  UINT32 own = Lcp()->Local.MagicNumber;
  EXPECT_EQ(Packet(Exchange(Session(0xC021, 9, 0x51, Be32(0x0A0B0C0D) + Text("data")), 0xC021)),
            (Bytes{0x0A, 0x51, 0x00, 0x0C} + Be32(own) + Text("data")));
  EXPECT_TRUE(Exchange(Session(0xC021, 9, 0x52, Be32(own)), 0xC021).empty()) << "looped-back echo answered";
  EXPECT_TRUE(Exchange(Session(0xC021, 11, 0x53, Be32(0)), 0xC021).empty());

  Bytes reject = Packet(Exchange(Session(0x8057, 1, 0x01, {0x01, 0x0A, 0, 0, 0, 0, 0, 0, 0, 1}), 0xC021));
  ASSERT_GE(reject.size(), 6u);
  EXPECT_EQ(reject[0], 8);
  EXPECT_EQ(Bytes(reject.begin() + 4, reject.end()),
            (Bytes{0x80, 0x57, 0x01, 0x01, 0x00, 0x0E, 0x01, 0x0A, 0, 0, 0, 0, 0, 0, 0, 1}));

  Bytes codeReject = Packet(Exchange(Session(0xC021, 0x0C, 0x54, Text("xy")), 0xC021));
  ASSERT_GE(codeReject.size(), 4u);
  EXPECT_EQ(codeReject[0], 7);
  EXPECT_NE(codeReject[1], 0x54);
  EXPECT_EQ(Bytes(codeReject.begin() + 4, codeReject.end()), (Bytes{0x0C, 0x54, 0x00, 0x06} + Text("xy")));
  EXPECT_EQ(Lcp()->Fsm.CurrentState, PPP_STATE_OPENED);

  // The peer's Terminate-Request is acknowledged and ends LCP.
  Bytes ack = Packet(Exchange(Session(0xC021, 5, 0x55, Text("bye")), 0xC021));
  EXPECT_EQ(ack, (Bytes{0x06, 0x55, 0x00, 0x07} + Text("bye")));
  EXPECT_EQ(Lcp()->Fsm.CurrentState, PPP_STATE_STOPPING);
  EXPECT_EQ(Lcp()->Fsm.End, PPP_END_TERMINATED);
}

}  // namespace
