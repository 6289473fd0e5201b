// IPCP on the wire through Session: only a Nak's suggestions become the
// client's address and DNS servers, never the peer's own request; rejected
// DNS options are not asked for again; a refused address ends IPCP; the
// peer's request is checked option by option.
#include "session_script.h"

namespace {

const Bytes kZero = {0, 0, 0, 0};
const Bytes kOwn = {10, 1, 1, 2}, kDns1 = {10, 1, 1, 53}, kDns2 = {10, 1, 1, 54}, kPeer = {10, 1, 1, 1};

using IpcpTest = SessionTest;

// The peer names its own address (and a DNS server) first, then Naks with
// the client's: the requests carry only what the Nak gave.
TEST_F(IpcpTest, OnlyTheNakSuggestionIsTaken) {
  std::vector<Bytes> requests, answers;
  EFI_STATUS status = RunSession({}, [&](unsigned protocol, const Bytes &packet) {
    if (protocol != 0x8021) return;
    if (packet[0] != 1) {
      answers.push_back(packet);
      return;
    }
    requests.push_back(packet);
    if (requests.size() == 1) {
      Send(Session(0x8021, 1, 0x30, Address(3, kPeer) + Address(129, kDns2)));
      Send(Session(0x8021, 3, packet[1], Address(3, kOwn) + Address(129, kDns1) + Address(131, kDns2)));
    } else {
      Send(Session(0x8021, 2, packet[1], Options(packet)));
    }
  });
  ASSERT_EQ(status, EFI_SUCCESS);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(Options(requests[0]), (Address(3, kZero) + Address(129, kZero) + Address(131, kZero)));
  EXPECT_EQ(Options(requests[1]), (Address(3, kOwn) + Address(129, kDns1) + Address(131, kDns2)));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], (Bytes{2, 0x30, 0, 16} + Address(3, kPeer) + Address(129, kDns2)));
  EXPECT_EQ(Bytes(address_.Addr, address_.Addr + 4), kOwn);
  EXPECT_EQ(Bytes(dns_.Addr, dns_.Addr + 4), kDns1);
  EXPECT_EQ(Bytes(Ipcp()->PeerAddress.Addr, Ipcp()->PeerAddress.Addr + 4), kPeer);
  EXPECT_EQ(PppIpcp(service_->Engine)->Fsm.CurrentState, PPP_STATE_OPENED);
}

// Rejected DNS options: the next request carries only the address; a
// refused address ends IPCP with its failure reason.
TEST_F(IpcpTest, RejectsOfTheOwnRequest) {
  std::vector<Bytes> requests;
  EFI_STATUS status = RunSession({}, [&](unsigned protocol, const Bytes &packet) {
    if (protocol != 0x8021 || packet[0] != 1) return;
    requests.push_back(packet);
    if (requests.size() == 1) {
      Send(Session(0x8021, 4, packet[1], Address(129, kZero) + Address(131, kZero)));
      Send(Session(0x8021, 1, 0x31, {}));
    } else if (requests.size() == 2) {
      Send(Session(0x8021, 3, packet[1], Address(3, kOwn)));
    } else {
      Send(Session(0x8021, 2, packet[1], Options(packet)));
    }
  });
  ASSERT_EQ(status, EFI_SUCCESS);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(Options(requests[1]), Address(3, kZero));
  EXPECT_EQ(Options(requests[2]), Address(3, kOwn));
  EXPECT_EQ(Bytes(dns_.Addr, dns_.Addr + 4), kZero);

  ASSERT_EQ(protocol_.PPPOE_Stop(&protocol_, service_), EFI_SUCCESS);
  EXPECT_EQ(RunSession({}, [&](unsigned protocol, const Bytes &packet) {
              if (protocol == 0x8021 && packet[0] == 1) Send(Session(0x8021, 4, packet[1], Address(3, kZero)));
            }),
            EFI_UNSUPPORTED);
  EXPECT_EQ(service_->FailureReason, PPPOE_FAILURE_IPCP);
}

// The peer's own request: its address is acknowledged, a DNS request of
// 0.0.0.0 and unknown options are rejected, a malformed list is not
// answered; an Ack with another identifier does not count.
TEST_F(IpcpTest, ThePeersRequestAndForeignAcks) {
  int requests = 0;
  ASSERT_EQ(RunSession({}, [&](unsigned protocol, const Bytes &packet) {
              if (protocol != 0x8021 || packet[0] != 1) return;
              if (++requests == 1) Send(Session(0x8021, 1, 0x30, Address(3, kPeer)));
              Send(Session(0x8021, 2, packet[1], Options(packet)));
            }),
            EFI_SUCCESS);
  struct Case {
    const char *name;
    Bytes options;
    int code;  // 0: no answer
    Bytes answer;
  } cases[] = {
      {"address", Address(3, kPeer), 2, Address(3, kPeer)},
      {"address 0.0.0.0", Address(3, kZero), 2, Address(3, kZero)},
      {"DNS 0.0.0.0", Address(3, kPeer) + Address(129, kZero), 4, Address(129, kZero)},
      {"a DNS server of its own", Address(3, kPeer) + Address(131, kDns2), 2, Address(3, kPeer) + Address(131, kDns2)},
      {"compression", Bytes{2, 6, 0, 0x2D, 0x0F, 1} + Address(3, kPeer), 4, {2, 6, 0, 0x2D, 0x0F, 1}},
      {"address of length 4", {3, 4, 10, 1}, 4, {3, 4, 10, 1}},
      {"option past the packet", {3, 8, 10, 1, 1, 1}, 0, {}},
      {"option length 0", {3, 0, 10, 1, 1, 1}, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Drain();
    Send(Session(0x8021, 1, 0x60, c.options));
    Bytes answer;
    for (const Bytes &frame : RunFor(20))
      if (IsPpp(frame, 0x8021, 2) || IsPpp(frame, 0x8021, 3) || IsPpp(frame, 0x8021, 4)) answer = Packet(frame);
    if (c.code == 0) {
      EXPECT_TRUE(answer.empty());
      continue;
    }
    ASSERT_GE(answer.size(), 4u);
    EXPECT_EQ(answer[0], c.code);
    EXPECT_EQ(answer[1], 0x60);
    EXPECT_EQ(Options(answer), c.answer);
  }
  EXPECT_EQ(Bytes(Ipcp()->OwnAddress.Addr, Ipcp()->OwnAddress.Addr + 4), kZero) << "the peer's address was taken";
  EXPECT_EQ(Bytes(Ipcp()->SecondaryDns.Addr, Ipcp()->SecondaryDns.Addr + 4), kZero) << "the peer's DNS was taken";
  PPP_FSM &fsm = Ipcp()->Fsm;
  ASSERT_NE(fsm.CurrentState, PPP_STATE_OPENED);
  Bytes own(fsm.Request, fsm.Request + fsm.RequestLength);
  UINT16 before = fsm.CurrentState;
  Send(Session(0x8021, 2, fsm.RequestId + 1, own));
  RunFor(10);
  EXPECT_EQ(fsm.CurrentState, before);
  Send(Session(0x8021, 2, fsm.RequestId, own));
  RunFor(10);
  EXPECT_NE(fsm.CurrentState, before);
}

// A peer that acknowledges the client's requests but never sends its own
// (or answers none) ends IPCP within the retry bound, never a hang.
TEST_F(IpcpTest, SilentPeersEndIpcpWithinTheBound) {
  struct Case {
    const char *name;
    bool ack;
  } cases[] = {{"acknowledges only", true}, {"answers nothing", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t start = 0;
    EFI_STATUS status = RunSession({}, [&](unsigned protocol, const Bytes &packet) {
      if (protocol != 0x8021 || packet[0] != 1) return;
      if (start == 0) start = HostClockNow();
      if (c.ack) Send(Session(0x8021, 2, packet[1], Options(packet)));
    });
    EXPECT_EQ(status, EFI_TIMEOUT);
    EXPECT_EQ(service_->FailureReason, PPPOE_FAILURE_IPCP);
    EXPECT_LE(HostClockNow() - start, (PPP_MAX_CONFIGURE + 1) * 30000000ULL);
    protocol_.PPPOE_Stop(&protocol_, service_);
  }
}

}  // namespace
