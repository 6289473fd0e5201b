// The cable link and the resolver against dnsmasq: leases with and without
// a router (checked against dnsmasq's lease file), a server that never
// answers and a driver that gives up, names that resolve, a name that does
// not exist, a slow answer, a silent DNS server and the UDP children left.
#include "net_peer_fixture.h"
#include "uefi/protocols/dhcp4.h"

namespace {

constexpr uint64_t kSecond = 10000000;  // firmware clock units

TEST_F(NetPeerTest, LeaseGivesTheAddressMaskAndRouterDnsmasqRecorded) {
  struct Case {
    bool router;
    const char *gateway;
  } cases[] = {{true, "10.77.0.1"}, {false, "0.0.0.0"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.gateway);
    DnsmasqOptions options;
    options.router = c.router;
    ASSERT_TRUE(servers_.StartDnsmasq(options)) << servers_.Error();
    HostStatusCodeClear();
    if (!c.router) {
      // A fresh device: the first lease is still bound on the old one.
      ASSERT_TRUE(HostRemoveNetDevice(device_));
      device_ = HostAddNetDevice(DeviceOptions());
      ASSERT_NE(device_, nullptr);
    }
    ASSERT_EQ(BringUp(), EFI_SUCCESS) << ClientLog();
    std::string address = Ipv4Text(link_.StationAddress);
    EXPECT_NE(servers_.Leases().find(" " + address + " "), std::string::npos)
        << address << " not in the lease file:\n" << servers_.Leases();
    EXPECT_EQ(Ipv4Text(link_.SubnetMask), "255.255.255.0");
    ASSERT_EQ(link_.RouteTableSize, 1u);
    ASSERT_NE(link_.RouteTable, nullptr);
    EXPECT_EQ(Ipv4Text(link_.RouteTable[0].SubnetAddress), "0.0.0.0");
    EXPECT_EQ(Ipv4Text(link_.RouteTable[0].GatewayAddress), c.gateway);
    EXPECT_EQ(Ipv4Text(gDnsServerAddress), "10.77.0.1") << "the lease's DNS server is the resolver's";
    EXPECT_EQ(Stats().dhcp4Children, 0u) << "the DHCP child outlived Start";
    EXPECT_NE(ClientLog().find("Cable_Init start success:\n    " + address + "\n"), std::string::npos) << ClientLog();
  }
}

// A second Start on a device whose lease is bound takes it at once.
TEST_F(NetPeerTest, BoundDeviceIsTakenWithoutNewExchange) {
  ASSERT_TRUE(servers_.StartDnsmasq()) << servers_.Error();
  ASSERT_EQ(BringUp(), EFI_SUCCESS) << ClientLog();
  std::string first = Ipv4Text(link_.StationAddress);
  servers_.StopDnsmasq();
  HostStatusCodeClear();
  ASSERT_EQ(BringUp(), EFI_SUCCESS) << ClientLog();
  EXPECT_EQ(Ipv4Text(link_.StationAddress), first);
  EXPECT_NE(ClientLog().find("Cable_Init DHCP already complete!"), std::string::npos);
}

// Without a server: the wait ends after its 22 polls (virtual time, the
// clock's seconds play no part), or earlier when the driver gives up; the
// child is gone either way and the record is untouched.
TEST_F(NetPeerTest, NoServerEndsInTimeOrNoResponseWithTheChildDestroyed) {
  HostClockSetRealTime(false);
  uint64_t start = HostClockNow();
  EXPECT_EQ(BringUp(), EFI_TIMEOUT);
  uint64_t waited = HostClockNow() - start;
  EXPECT_GE(waited, 10 * kSecond);
  EXPECT_LE(waited, 12 * kSecond);
  EXPECT_EQ(link_.RouteTable, nullptr);
  EXPECT_EQ(Stats().dhcp4Children, 0u);
  EXPECT_NE(ClientLog().find("Cable_Init timeout fail"), std::string::npos);

  // A driver with one try gives up after 4 s: a completion without a lease.
  ASSERT_TRUE(HostRemoveNetDevice(device_));
  HostNetDeviceOptions options = DeviceOptions();
  options.dhcpDefaultTries = 1;
  device_ = HostAddNetDevice(options);
  ASSERT_NE(device_, nullptr);
  EXPECT_EQ(BringUp(), EFI_NO_RESPONSE);
  EXPECT_EQ(link_.RouteTable, nullptr);
  EXPECT_EQ(Stats().dhcp4Children, 0u);
  EXPECT_NE(ClientLog().find("Cable_Init no lease"), std::string::npos);
}

size_t Count(const std::string &text, const std::string &what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The lease outlives the DHCP child: the device renews it with dnsmasq at
// T1 (half the 2-minute lease, virtual time) and, with the server gone,
// loses it at its end, so that the next Start asks anew.
TEST_F(NetPeerTest, KeptLeaseIsRenewedAtT1AndLostAtItsEnd) {
  ASSERT_TRUE(servers_.StartDnsmasq()) << servers_.Error();
  ASSERT_EQ(BringUp(), EFI_SUCCESS) << ClientLog();
  std::string log = servers_.Dir() + "/dnsmasq.log";
  ASSERT_EQ(Count(ReadHostFile(log), "DHCPACK("), 1u);
  EFI_SERVICE_BINDING_PROTOCOL *binding = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(device_, &EFI_DHCP4_SERVICE_BINDING_PROTOCOL_GUID,
                                reinterpret_cast<VOID **>(&binding)), EFI_SUCCESS);
  EFI_HANDLE child = nullptr;
  ASSERT_EQ(binding->CreateChild(binding, &child), EFI_SUCCESS);
  EFI_DHCP4_PROTOCOL *dhcp = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(child, &EFI_DHCP4_PROTOCOL_GUID, reinterpret_cast<VOID **>(&dhcp)), EFI_SUCCESS);
  auto state = [&]() {
    EFI_DHCP4_MODE_DATA mode = {};
    dhcp->GetModeData(dhcp, &mode);
    return mode.State;
  };
  EXPECT_EQ(state(), Dhcp4Bound);

  // dnsmasq answers in real time: each step of virtual time is followed by
  // a real-time wait for what the server sends back.
  auto settle = [&](int milliseconds) {
    HostClockSetRealTime(true);
    for (int i = 0; i < milliseconds && state() != Dhcp4Bound; ++i) gBS->Stall(1000);
    HostClockSetRealTime(false);
  };
  HostClockSetRealTime(false);
  HostClockAdvance(59 * kSecond);
  settle(200);
  EXPECT_EQ(state(), Dhcp4Bound);
  EXPECT_EQ(Count(ReadHostFile(log), "DHCPREQUEST("), 1u) << "renewed before T1";
  HostClockAdvance(2 * kSecond);
  settle(2000);
  EXPECT_EQ(state(), Dhcp4Bound) << ReadHostFile(log);
  EXPECT_EQ(Count(ReadHostFile(log), "DHCPACK("), 2u) << ReadHostFile(log);

  // Without the server: renewing at the new T1 (61 s on), rebinding at its
  // T2 (105 s on), the lease gone at its end (120 s on).
  ASSERT_TRUE(servers_.StopDnsmasq());
  HostClockAdvance(80 * kSecond);
  EXPECT_EQ(state(), Dhcp4Renewing);
  HostClockAdvance(30 * kSecond);
  EXPECT_EQ(state(), Dhcp4Rebinding);
  HostClockAdvance(15 * kSecond);
  EXPECT_EQ(state(), Dhcp4Init);
  EXPECT_EQ(binding->DestroyChild(binding, child), EFI_SUCCESS);
  HostStatusCodeClear();
  EXPECT_EQ(BringUp(), EFI_TIMEOUT);
  EXPECT_EQ(ClientLog().find("already complete"), std::string::npos);
}

TEST_F(NetPeerTest, NullArgumentsAreRefused) {
  EXPECT_EQ(cable_.Start(&cable_, nullptr, &link_), EFI_INVALID_PARAMETER);
  EXPECT_EQ(cable_.Start(&cable_, device_, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(dns_.DNSConnect(&dns_, nullptr, nullptr, nullptr), EFI_ABORTED);
}

// Names through dnsmasq: the server's name, one answered 300 ms late by
// dnsmasq's upstream, a name that does not exist, and names past the limits.
TEST_F(NetPeerTest, NamesResolveThroughDnsmasq) {
  ASSERT_TRUE(servers_.StartDnsmasq()) << servers_.Error();
  ASSERT_EQ(BringUp(), EFI_SUCCESS) << ClientLog();
  struct Case {
    const char *name;
    EFI_STATUS status;
  } cases[] = {
      {NetServers::kServerName, EFI_SUCCESS},
      {NetServers::kSlowName, EFI_SUCCESS},
      {NetServers::kMissingName, EFI_NOT_FOUND},
      {"a-label-of-thirty-two-characters.example.test", EFI_INVALID_PARAMETER},
      {"bad..example.test", EFI_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gUpdateServerAddress = {};
    EXPECT_EQ(Resolve(c.name), c.status) << ClientLog();
    EXPECT_EQ(Ipv4Text(gUpdateServerAddress), c.status == EFI_SUCCESS ? "10.77.0.1" : "0.0.0.0");
    // Each DNSInit closes the child of the one before: one child at most.
    EXPECT_LE(Stats().udp4Children, 1u);
  }
  EXPECT_NE(ClientLog().find("DNS: the name does not exist"), std::string::npos);

  // The update server's own name is the build's setting.
  DNS_CONTEXT *context = nullptr;
  gUpdateServerAddress = {};
  ASSERT_EQ(dns_.DNSInit(&dns_, &context, &link_.SubnetMask), EFI_SUCCESS);
  ASSERT_EQ(dns_.DNSConnect(&dns_, device_, &link_, context), EFI_SUCCESS);
  EXPECT_EQ(dns_.GetIdxIPbyName(&dns_, context), EFI_SUCCESS) << ClientLog();
  EXPECT_EQ(Ipv4Text(gUpdateServerAddress), "10.77.0.1");
  EXPECT_NE(ClientLog().find("DNS_GetIdxIPbyName TransactionID = "), std::string::npos);
}

// A DNS server that never answers: EFI_TIMEOUT after the 10 s wait (virtual).
TEST_F(NetPeerTest, SilentDnsServerTimesOut) {
  ASSERT_TRUE(servers_.StartDnsmasq()) << servers_.Error();
  ASSERT_EQ(BringUp(), EFI_SUCCESS) << ClientLog();
  ASSERT_TRUE(servers_.StopDnsmasq());
  HostClockSetRealTime(false);
  uint64_t start = HostClockNow();
  EXPECT_EQ(Resolve(NetServers::kServerName), EFI_TIMEOUT);
  EXPECT_GE(HostClockNow() - start, 10 * kSecond);
  EXPECT_LE(HostClockNow() - start, 11 * kSecond);
}

// The id and the source port come from the platform's random source: two
// queries differ in both (dnsmasq's log names each query's port).
TEST_F(NetPeerTest, QueryIdsAndPortsAreDrawnAnew) {
  ASSERT_TRUE(servers_.StartDnsmasq()) << servers_.Error();
  ASSERT_EQ(BringUp(), EFI_SUCCESS) << ClientLog();
  HostStatusCodeClear();
  ASSERT_EQ(Resolve(NetServers::kServerName), EFI_SUCCESS);
  ASSERT_EQ(Resolve(NetServers::kServerName), EFI_SUCCESS);
  std::string log = ClientLog();
  auto values = [&](const std::string &key) {
    std::vector<std::string> found;
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
      found.push_back(log.substr(at + key.size(), log.find('\n', at) - at - key.size()));
    return found;
  };
  std::vector<std::string> ids = values("TransactionID = "), ports = values("StationPort=");
  ASSERT_EQ(ids.size(), 2u);
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ports[0], ports[1]);
  EXPECT_GE(std::stoi(ports[0]), 49152);
}

}  // namespace
