// The PPPoE client against a real access concentrator (pppoe-server and
// pppd in a guest on a veth pair, see peer/ppp_peer.h): PAP and CHAP
// sessions whose address and DNS server pppd gave are read back from
// pppd's side, refused logins, LCP echo, a PADT in the session, 20% loss,
// a peer that never answers PADI and one that stalls after discovery.
// The tests need root and network namespaces and are skipped with the
// reason where the machine cannot make them.
#include <regex>

#include "peer/ppp_peer.h"
#include "pppoe_fixture.h"

namespace {

constexpr uint64_t kSecond = 1000000;  // microseconds

class PppoePeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = PppPeer::WhyUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(peer_.Start()) << peer_.Error();
    HostFirmwareConfig config;
    config.realTime = true;  // the peer keeps real time
    ASSERT_NE(HostFirmwareStart(config), nullptr);
    ASSERT_EQ(HostMiscServicesInstall(), EFI_SUCCESS);
    device_ = HostAddNetDevice({peer_.ClientInterface(), peer_.ClientNamespace()});
    ASSERT_NE(device_, nullptr);
    protocol_ = gNetPppoeProtocol;
    protocol_.ImageHandle = HostImageHandle();
  }
  void TearDown() override {
    if (HostFirmwareRunning()) HostFirmwareStop();
  }

  // PPPOEInit and Discovery on the device with a new configuration.
  EFI_STATUS Discover(const std::string &user, const std::string &password, bool allowPap) {
    config_ = NewConfig(user, password, allowPap);
    EFI_STATUS status = protocol_.PPPOEInit(&protocol_, device_, &service_, config_);
    if (EFI_ERROR(status)) return status;
    return protocol_.Discovery(&protocol_, service_);
  }
  EFI_STATUS Connect(const std::string &user, const std::string &password, bool allowPap) {
    EFI_STATUS status = Discover(user, password, allowPap);
    if (EFI_ERROR(status)) return status;
    return protocol_.Session(&protocol_, service_, &address_, &dns_);
  }
  PPPOE_SESSION_DATA *SessionData() {
    PPPOE_SESSION_DATA *data = nullptr;
    gBS->LocateProtocol(&PPPOE_SESSION_DATA_GUID, nullptr, reinterpret_cast<VOID **>(&data));
    return data;
  }
  void ExpectNoSecretLogged(const std::string &user, const std::string &password) {
    EXPECT_EQ(ClientLog().find(password), std::string::npos) << "the password reached the debug log";
    EXPECT_EQ(ClientLog().find(user), std::string::npos) << "the login reached the debug log";
  }

  PppPeer peer_;
  EFI_HANDLE device_ = nullptr;
  NET_PPPOE_PROTOCOL protocol_ = {};
  PPPOE_CONFIG_DATA *config_ = nullptr;
  PPPOE_SERVICE *service_ = nullptr;
  EFI_IPv4_ADDRESS address_ = {}, dns_ = {};
};

// Both logins come up; pppd's own record of the session (its ip-up script
// and the IPCP Ack it sent) names the address and DNS server the client
// publishes. Stopping ends the session on both sides and wipes the login.
TEST_F(PppoePeerTest, PapAndChapSessionsHoldWhatPppdGave) {
  struct Case {
    const char *auth;
    bool allowPap;
  } cases[] = {{"pap", true}, {"chap", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.auth);
    PeerServerOptions options;
    options.auth = c.auth;
    ASSERT_TRUE(peer_.StartServer(options)) << peer_.Error();
    ASSERT_EQ(Connect(options.user, options.password, c.allowPap), EFI_SUCCESS) << ClientLog();
    EXPECT_EQ(Ipv4Text(address_), "10.9.0.10");
    EXPECT_EQ(Ipv4Text(dns_), "10.9.0.53");
    ASSERT_TRUE(WaitFor([&] { return peer_.IpUpRecord().find("10.9.0.1 10.9.0.10") != std::string::npos; },
                        3 * kSecond))
        << peer_.IpUpRecord();
    std::string log = peer_.PppdLog();
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(sent \[IPCP ConfAck id=0x[0-9a-f]+ <addr 10\.9\.0\.10> <ms-dns1 10\.9\.0\.53>)")))
        << log;
    EXPECT_NE(log.find(std::string(c.auth) == "pap" ? "rcvd [PAP AuthReq" : "rcvd [CHAP Response"), std::string::npos);

    PPPOE_SESSION_DATA *data = SessionData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Valid, 1);
    EXPECT_EQ(memcmp(data->ClientAddress, service_->Peer->OwnMac.Addr, 6), 0);
    EXPECT_EQ(memcmp(data->ServerAddress, service_->Peer->AcMac.Addr, 6), 0);
    EXPECT_EQ(memcmp(data->SessionId, service_->Peer->SessionId, 2), 0);
    EXPECT_EQ(data->EtherType, 0x8864);
    EXPECT_EQ(data->PppProtocol, 0x0021);

    size_t ended = CountOf(peer_.PppdLog(), "Terminating on signal");
    ASSERT_EQ(protocol_.PPPOE_Stop(&protocol_, service_), EFI_SUCCESS);
    EXPECT_EQ(data->Valid, 0);
    EXPECT_EQ(service_->PPPOEState, PPPOE_STATE_IDLE);
    for (UINTN i = 0; i < PPPOE_LOGIN_FIELD_SIZE; ++i) ASSERT_EQ(config_->Login_Password[i], 0);
    PAP_SERVICE *pap = PppPap(service_->Engine);
    CHAP_SERVICE *chap = PppChap(service_->Engine);
    for (UINTN i = 0; i < PPP_LOGIN_MAX; ++i) ASSERT_EQ(pap->Password[i] | chap->Password[i], 0);
    // The PADT makes pppoe-server end pppd.
    EXPECT_TRUE(WaitFor([&] { return CountOf(peer_.PppdLog(), "Terminating on signal") > ended; }, 5 * kSecond))
        << peer_.PppdLog();
    ExpectNoSecretLogged(options.user, options.password);
  }
}

// pppd's echo requests are answered with the magic number pppd acknowledged
// in the client's Configure-Request, so the link stays up while idle.
TEST_F(PppoePeerTest, EchoRequestsAreAnsweredWithTheNegotiatedMagicNumber) {
  PeerServerOptions options;
  options.auth = "chap";
  options.echoInterval = 1;
  options.echoFailure = 2;
  ASSERT_TRUE(peer_.StartServer(options)) << peer_.Error();
  ASSERT_EQ(Connect(options.user, options.password, false), EFI_SUCCESS) << ClientLog();
  WaitFor([] { return false; }, 4 * kSecond);
  EXPECT_EQ(service_->PPPOEState, PPPOE_STATE_SESSION);
  EXPECT_EQ(PppLcp(service_->Engine)->Fsm.CurrentState, PPP_STATE_OPENED);
  std::string log = peer_.PppdLog();
  EXPECT_EQ(log.find("No response to"), std::string::npos) << log;
  std::smatch acked, reply;
  ASSERT_TRUE(std::regex_search(log, acked, std::regex(R"(sent \[LCP ConfAck id=0x[0-9a-f]+ <mru 1492> <magic (0x[0-9a-f]+)>\])")))
      << log;
  ASSERT_TRUE(std::regex_search(log, reply, std::regex(R"(rcvd \[LCP EchoRep id=0x[0-9a-f]+ magic=(0x[0-9a-f]+)\])")))
      << log;
  EXPECT_EQ(acked[1], reply[1]);
  char held[16];
  snprintf(held, sizeof(held), "0x%x", PppLcp(service_->Engine)->Local.MagicNumber);
  EXPECT_EQ(acked[1], held);
}

// A wrong password: pppd refuses it, Session says so with the reason of
// the protocol, and the password is not in the client's log.
TEST_F(PppoePeerTest, WrongCredentialsAreRefused) {
  struct Case {
    const char *auth;
    UINT16 reason;
    const char *pppdLine;
  } cases[] = {{"pap", PPPOE_FAILURE_PAP, "sent [PAP AuthNak"}, {"chap", PPPOE_FAILURE_CHAP, "sent [CHAP Failure"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.auth);
    PeerServerOptions options;
    options.auth = c.auth;
    ASSERT_TRUE(peer_.StartServer(options)) << peer_.Error();
    EXPECT_EQ(Connect(options.user, "not-the-password", true), EFI_INVALID_PARAMETER) << ClientLog();
    EXPECT_EQ(service_->FailureReason, c.reason);
    EXPECT_TRUE(WaitFor([&] { return peer_.PppdLog().find(c.pppdLine) != std::string::npos; }, 3 * kSecond))
        << peer_.PppdLog();
    protocol_.PPPOE_Stop(&protocol_, service_);
    ExpectNoSecretLogged(options.user, "not-the-password");
  }
}

// Without the PAP setting the client never sends its password in the
// clear: it offers CHAP instead, and a peer that insists on PAP fails LCP.
TEST_F(PppoePeerTest, PapIsNotAnsweredUnlessTheSettingAllowsIt) {
  PeerServerOptions options;
  options.auth = "pap";
  ASSERT_TRUE(peer_.StartServer(options)) << peer_.Error();
  EFI_STATUS status = Connect(options.user, options.password, false);
  EXPECT_TRUE(EFI_ERROR(status));
  EXPECT_EQ(service_->FailureReason, PPPOE_FAILURE_LCP);
  std::string log = peer_.PppdLog();
  EXPECT_NE(log.find("rcvd [LCP ConfNak"), std::string::npos) << log;
  EXPECT_EQ(log.find("rcvd [PAP AuthReq"), std::string::npos) << log;
}

// A peer without DNS servers rejects the DNS options; the client asks
// again without them and the session comes up with no DNS server.
TEST_F(PppoePeerTest, SessionWithoutDnsInIpcp) {
  PeerServerOptions options;
  options.auth = "chap";
  options.dns1.clear();
  ASSERT_TRUE(peer_.StartServer(options)) << peer_.Error();
  ASSERT_EQ(Connect(options.user, options.password, false), EFI_SUCCESS) << ClientLog();
  EXPECT_EQ(Ipv4Text(address_), "10.9.0.10");
  EXPECT_EQ(Ipv4Text(dns_), "0.0.0.0");
  std::string log = peer_.PppdLog();
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(sent \[IPCP ConfRej id=0x[0-9a-f]+ <ms-dns1 0\.0\.0\.0> <ms-dns2 0\.0\.0\.0>\])")))
      << log;
}

// The access concentrator ends the session with a PADT: the client's
// session is over and the published record is no longer valid.
TEST_F(PppoePeerTest, PadtInTheSessionEndsIt) {
  PeerServerOptions options;
  options.auth = "chap";
  ASSERT_TRUE(peer_.StartServer(options)) << peer_.Error();
  ASSERT_EQ(Connect(options.user, options.password, false), EFI_SUCCESS) << ClientLog();
  unsigned sessionId = (service_->Peer->SessionId[0] << 8) | service_->Peer->SessionId[1];
  ASSERT_TRUE(peer_.SendPadt(sessionId, MacText(service_->Peer->OwnMac.Addr))) << peer_.Error();
  EXPECT_TRUE(WaitFor([&] { return service_->PPPOEState == PPPOE_STATE_TERMINATED; }, 3 * kSecond)) << ClientLog();
  EXPECT_EQ(service_->FailureReason, PPPOE_FAILURE_DISCOVERY);
  EXPECT_EQ(SessionData()->Valid, 0);
  EXPECT_NE(ClientLog().find("ended by the access concentrator (PADT)"), std::string::npos);
}

// A fifth of the frames lost each way: the resends bring the session up.
TEST_F(PppoePeerTest, SessionComesUpThroughTwentyPercentLoss) {
  PeerServerOptions options;
  options.auth = "chap";
  ASSERT_TRUE(peer_.StartServer(options)) << peer_.Error();
  ASSERT_TRUE(peer_.DropPercent(20)) << peer_.Error();
  ASSERT_EQ(Connect(options.user, options.password, false), EFI_SUCCESS) << ClientLog();
  EXPECT_EQ(Ipv4Text(address_).rfind("10.9.0.", 0), 0u);
  EXPECT_EQ(Ipv4Text(dns_), "10.9.0.53");
}

// No access concentrator answers: six PADIs half a second apart, then
// Discovery ends with EFI_TIMEOUT (virtual time: nothing answers anyway).
TEST_F(PppoePeerTest, PeerThatNeverAnswersPadi) {
  ASSERT_TRUE(peer_.StartServer(PeerServerOptions())) << peer_.Error();
  ASSERT_TRUE(peer_.DropAll()) << peer_.Error();
  HostClockSetRealTime(false);
  uint64_t start = HostClockNow();
  EXPECT_EQ(Discover("fwuser", "fw-secret-1", false), EFI_TIMEOUT);
  uint64_t elapsed = HostClockNow() - start;
  EXPECT_EQ(service_->FailureReason, PPPOE_FAILURE_DISCOVERY);
  EXPECT_EQ(CountOf(ClientLog(), "PPPOE PADI\n"), 6u) << ClientLog();
  EXPECT_GE(elapsed, 30000000u);
  EXPECT_LE(elapsed, 31000000u);
}

// Discovery succeeds, then the peer stops answering: LCP gives up after
// its ten Configure-Requests three seconds apart, with EFI_TIMEOUT.
TEST_F(PppoePeerTest, StalledPeerEndsTheSessionWithinTheRetryBound) {
  PeerServerOptions options;
  options.auth = "chap";
  ASSERT_TRUE(peer_.StartServer(options)) << peer_.Error();
  ASSERT_TRUE(peer_.DropSessionFrames()) << peer_.Error();
  ASSERT_EQ(Discover(options.user, options.password, false), EFI_SUCCESS) << ClientLog();
  HostClockSetRealTime(false);
  uint64_t start = HostClockNow();
  EXPECT_EQ(protocol_.Session(&protocol_, service_, &address_, &dns_), EFI_TIMEOUT);
  uint64_t elapsed = HostClockNow() - start;
  EXPECT_EQ(service_->FailureReason, PPPOE_FAILURE_LCP);
  EXPECT_LE(elapsed, static_cast<uint64_t>(PPP_MAX_CONFIGURE) * 3 * 10000000 + 10000000);
  EXPECT_EQ(CountOf(ClientLog(), "LCP: restart timer"), PPP_MAX_CONFIGURE - 1u);
  EXPECT_NE(ClientLog().find("LCP: no answer from the peer, retries exhausted"), std::string::npos);
}

}  // namespace
