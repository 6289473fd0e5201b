// The update utility's cable link, DNS and HTTP clients on the host
// firmware against the real servers of peer/net_servers.h: a running
// firmware in real time (the servers keep it), a network device on the
// namespace's client end, the protocols with the test's image handle.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "boot/host_boot.h"
#include "driver_runtime.h"
#include "misc/host_misc.h"
#include "net/host_net.h"
#include "net_cable_link_protocol.h"
#include "net_client.h"
#include "net_dns_protocol.h"
#include "net_http_protocol.h"
#include "peer/net_servers.h"
#include "pppoe_fixture.h"
#include "storage/host_storage.h"
#include "update_servers.h"

class NetPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = NetServers::WhyUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    servers_.AddServedName(gUpdateDownloadServerName);
    ASSERT_TRUE(servers_.Start()) << servers_.Error();
    HostFirmwareConfig config;
    config.realTime = true;  // the servers keep real time
    ASSERT_NE(HostFirmwareStart(config), nullptr);
    ASSERT_EQ(HostMiscServicesInstall(), EFI_SUCCESS);
    device_ = HostAddNetDevice(DeviceOptions());
    ASSERT_NE(device_, nullptr);
    cable_ = gNetCableLinkProtocol;
    cable_.ImageHandle = HostImageHandle();
    dns_ = gNetDnsProtocol;
    dns_.ImageHandle = HostImageHandle();
    http_ = gNetHttpProtocol;
    http_.ImageHandle = HostImageHandle();
    download_ = gNetDownloadProtocol;
  }
  // The client's teardown leaves nothing: no pool block, no child.
  void TearDown() override {
    if (!HostFirmwareRunning()) return;
    NetClientTeardown();
    RuntimeFree(link_.RouteTable);
    link_ = {};
    if (device_ != nullptr) {
      HostNetDeviceCounters left = Stats();
      EXPECT_EQ(left.dhcp4Children + left.udp4Children + left.tcp4Children, 0u) << "children left by the client";
    }
    HostFirmwareStop();
    EXPECT_EQ(HostPoolLeakedAtStop(), 0u) << HostPoolLeakedBytesAtStop() << " bytes left in the pool";
  }
  virtual HostNetDeviceOptions DeviceOptions() { return {servers_.ClientInterface(), servers_.Namespace()}; }

  HostNetDeviceCounters Stats() { return HostNetDeviceStats(device_); }

  // The link by DHCP, then the resolver's addresses as the update flow sets them.
  EFI_STATUS BringUp() {
    RuntimeFree(link_.RouteTable);
    link_ = {};
    gDnsServerAddress = {};
    EFI_STATUS status = cable_.Start(&cable_, device_, &link_);
    if (EFI_ERROR(status)) return status;
    gDnsClientAddress = link_.StationAddress;
    return EFI_SUCCESS;
  }
  // DNSInit, DNSConnect and GetIPbyName of `name`.
  EFI_STATUS Resolve(const char *name) {
    DNS_CONTEXT *context = nullptr;
    EFI_STATUS status = dns_.DNSInit(&dns_, &context, &link_.SubnetMask);
    if (EFI_ERROR(status)) return status;
    status = dns_.DNSConnect(&dns_, device_, &link_, context);
    if (EFI_ERROR(status)) return status;
    return dns_.GetIPbyName(&dns_, context, name);
  }
  // The link, the server's address and an open HTTP connection.
  EFI_STATUS Connect() {
    EFI_STATUS status = BringUp();
    if (EFI_ERROR(status)) return status;
    status = Resolve(NetServers::kServerName);
    if (status != EFI_SUCCESS) return status == 1 ? EFI_PROTOCOL_ERROR : status;
    status = http_.HTTPInit(&http_, &context_, &link_.StationAddress, &link_.SubnetMask);
    if (EFI_ERROR(status)) return status;
    status = http_.HTTPConnect(&http_, device_, &link_, context_);
    if (EFI_ERROR(status)) return status;
    http_.Context = context_;
    download_.Context = context_;
    return EFI_SUCCESS;
  }

  NetServers servers_;
  EFI_HANDLE device_ = nullptr;
  NET_CABLE_LINK_PROTOCOL cable_ = {};
  NET_DNS_PROTOCOL dns_ = {};
  NET_HTTP_PROTOCOL http_ = {};
  NET_DOWNLOAD_PROTOCOL download_ = {};
  EFI_IP4_IPCONFIG_DATA link_ = {};
  HTTP_CONTEXT *context_ = nullptr;
};

inline std::string ReadHostFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
