// The host network devices on the two ends of a veth pair: Simple Network
// sends and receives real frames through its filters, Managed Network
// children take the frames of their ethertype through tokens, and the
// IPv4 children report themselves unconfigured. Needs root and a network
// namespace; skipped with the reason where the machine cannot make one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver_runtime.h"
#include "net/host_net.h"
#include "uefi/protocols/ip4.h"
#include "uefi/protocols/managed_network.h"
#include "uefi/protocols/service_binding.h"
#include "uefi/protocols/simple_network.h"

namespace {

// Builds a network namespace holding a veth pair for each test, starts the firmware and adds one
// network device per end, so that a frame sent on a_ really crosses the kernel and arrives at b_.
// Tests reach the protocols through the device handles, or through child handles made by a service
// binding. TearDown stops the firmware first and then deletes the namespace, which takes the pair
// with it.
class NetDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace";
    // The process id keeps runs at the same time apart. Interface names may have 15 characters on
    // Linux: with a seven-digit id, ppp-n1234567a has 13.
    std::string id = std::to_string(getpid());
    ns_ = "ppp-net-" + id;
    std::string a = "ppp-n" + id + "a", b = "ppp-n" + id + "b";
    // The first delete clears a leftover of the same name and may fail, hence the semicolon; the
    // steps after it are joined by && so that one failure skips the test.
    std::string make = "ip netns del " + ns_ + " >/dev/null 2>&1; ip netns add " + ns_ + " && ip -n " + ns_ +
                       " link add " + a + " type veth peer name " + b + " && ip -n " + ns_ + " link set " + a +
                       " up && ip -n " + ns_ + " link set " + b + " up";
    if (system((make + " >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "cannot make network namespaces here";
    // TearDown also runs after a skip, and this flag keeps it from deleting a namespace that was
    // not made.
    made_ = true;
    ASSERT_NE(HostFirmwareStart(), nullptr);
    a_ = HostAddNetDevice({a, ns_});
    b_ = HostAddNetDevice({b, ns_});
    ASSERT_NE(a_, nullptr);
    ASSERT_NE(b_, nullptr);
  }
  void TearDown() override {
    if (HostFirmwareRunning()) HostFirmwareStop();
    if (made_) system(("ip netns del " + ns_ + " >/dev/null 2>&1").c_str());
  }
  template <typename T>
  T *Protocol(EFI_HANDLE handle, const EFI_GUID &guid) {
    VOID *interface = nullptr;
    EXPECT_EQ(gBS->HandleProtocol(handle, &guid, &interface), EFI_SUCCESS);
    return static_cast<T *>(interface);
  }
  // The order matters: Simple Network must be started before it can be initialized, and
  // initialized before its filters can be set.
  EFI_SIMPLE_NETWORK_PROTOCOL *StartedSnp(EFI_HANDLE handle, UINT32 filters) {
    auto *snp = Protocol<EFI_SIMPLE_NETWORK_PROTOCOL>(handle, EFI_SIMPLE_NETWORK_PROTOCOL_GUID);
    EXPECT_EQ(snp->Start(snp), EFI_SUCCESS);
    EXPECT_EQ(snp->Initialize(snp, 0, 0), EFI_SUCCESS);
    EXPECT_EQ(snp->ReceiveFilters(snp, filters, 0, FALSE, 0, nullptr), EFI_SUCCESS);
    return snp;
  }
  // The next frame on `snp`, polling in virtual time; empty when none comes.
  std::vector<uint8_t> ReceiveOne(EFI_SIMPLE_NETWORK_PROTOCOL *snp) {
    for (int i = 0; i < 200; ++i) {
      // 1514 bytes hold the largest ordinary Ethernet frame, a 14-byte header and 1500 bytes of
      // data.
      uint8_t buffer[1514];
      // Set again on every pass because Receive writes the frame's size back into it.
      UINTN size = sizeof(buffer);
      if (snp->Receive(snp, nullptr, &size, buffer, nullptr, nullptr, nullptr) == EFI_SUCCESS)
        return std::vector<uint8_t>(buffer, buffer + size);
      // With 200 tries this adds up to at least 100 ms before a frame counts as missing.
      usleep(500);
    }
    return {};
  }

  std::string ns_;
  bool made_ = false;
  EFI_HANDLE a_ = nullptr, b_ = nullptr;
};

// A frame with the header built by Transmit arrives whole; the receive
// filters decide what the other end sees.
TEST_F(NetDeviceTest, SimpleNetworkFramesAndFilters) {
  auto *a = StartedSnp(a_, EFI_SIMPLE_NETWORK_RECEIVE_UNICAST);
  auto *b = StartedSnp(b_, EFI_SIMPLE_NETWORK_RECEIVE_UNICAST);
  UINT16 type = 0x88B5;
  uint8_t frame[60] = {};
  memcpy(frame + 14, "payload", 7);
  // A header size of 14 asks Transmit to write the header into the first 14 bytes of the frame,
  // which is why the payload starts there. The null source means the device's own address.
  ASSERT_EQ(a->Transmit(a, 14, sizeof(frame), frame, nullptr, &b->Mode->CurrentAddress, &type), EFI_SUCCESS);
  std::vector<uint8_t> got = ReceiveOne(b);
  ASSERT_EQ(got.size(), sizeof(frame));
  EXPECT_EQ(memcmp(got.data(), b->Mode->CurrentAddress.Addr, 6), 0);
  EXPECT_EQ(memcmp(got.data() + 6, a->Mode->CurrentAddress.Addr, 6), 0);
  // The type is passed as a host number and goes out high byte first: 0x88B5 becomes 0x88, 0xB5.
  EXPECT_EQ(got[12], 0x88);
  EXPECT_EQ(got[13], 0xB5);
  EXPECT_EQ(memcmp(got.data() + 14, "payload", 7), 0);
  VOID *done = nullptr;
  EXPECT_EQ(a->GetStatus(a, nullptr, &done), EFI_SUCCESS);
  // GetStatus hands back the transmitted buffer, which tells the caller that it may be used again.
  EXPECT_EQ(done, frame);

  // Broadcast is filtered out until the filter lets it in.
  EXPECT_EQ(a->Transmit(a, 14, sizeof(frame), frame, nullptr, &a->Mode->BroadcastAddress, &type), EFI_SUCCESS);
  EXPECT_TRUE(ReceiveOne(b).empty());
  // Enabling adds to the filters already set: the unicast frame sent further down still arrives.
  ASSERT_EQ(b->ReceiveFilters(b, EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST, 0, FALSE, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ(a->Transmit(a, 14, sizeof(frame), frame, nullptr, &a->Mode->BroadcastAddress, &type), EFI_SUCCESS);
  EXPECT_EQ(ReceiveOne(b).size(), sizeof(frame));

  // A buffer too small keeps the frame and says how much is needed.
  EXPECT_EQ(a->Transmit(a, 14, sizeof(frame), frame, nullptr, &b->Mode->CurrentAddress, &type), EFI_SUCCESS);
  uint8_t small[20];
  UINTN size = sizeof(small);
  // Waits only while nothing has arrived; the refusal of the 20-byte buffer ends the loop with
  // size raised from 20 to 60.
  for (int i = 0; i < 200 && b->Receive(b, nullptr, &size, small, nullptr, nullptr, nullptr) == EFI_NOT_READY; ++i)
    usleep(500);
  EXPECT_EQ(size, sizeof(frame));
  EXPECT_EQ(ReceiveOne(b).size(), sizeof(frame));

  EXPECT_EQ(b->Shutdown(b), EFI_SUCCESS);
  // size still holds 60 from the refused call, more than small can take.
  size = sizeof(small);
  EXPECT_EQ(b->Receive(b, nullptr, &size, small, nullptr, nullptr, nullptr), EFI_DEVICE_ERROR);
}

// Two children of the Managed Network on one end: each gets only frames of
// its ethertype (0 takes every one) through its receive token, with the
// addresses and data of the frame; a cancelled token completes aborted.
TEST_F(NetDeviceTest, ManagedNetworkChildrenAndTokens) {
  auto *binding = Protocol<EFI_SERVICE_BINDING_PROTOCOL>(b_, EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID);
  EFI_HANDLE one = nullptr, all = nullptr;
  ASSERT_EQ(binding->CreateChild(binding, &one), EFI_SUCCESS);
  ASSERT_EQ(binding->CreateChild(binding, &all), EFI_SUCCESS);
  auto *mnpOne = Protocol<EFI_MANAGED_NETWORK_PROTOCOL>(one, EFI_MANAGED_NETWORK_PROTOCOL_GUID);
  auto *mnpAll = Protocol<EFI_MANAGED_NETWORK_PROTOCOL>(all, EFI_MANAGED_NETWORK_PROTOCOL_GUID);
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN token = {};
  // A plain event without a notify function, so the test has to poll it with CheckEvent.
  ASSERT_EQ(gBS->CreateEvent(0, 0, nullptr, nullptr, &token.Event), EFI_SUCCESS);
  // A child takes no tokens before Configure has succeeded.
  EXPECT_EQ(mnpOne->Receive(mnpOne, &token), EFI_NOT_STARTED);
  EFI_MANAGED_NETWORK_CONFIG_DATA config = {};
  config.ProtocolTypeFilter = 0x8863;
  config.EnableUnicastReceive = TRUE;
  ASSERT_EQ(mnpOne->Configure(mnpOne, &config), EFI_SUCCESS);
  config.ProtocolTypeFilter = 0;
  ASSERT_EQ(mnpAll->Configure(mnpAll, &config), EFI_SUCCESS);
  EFI_SIMPLE_NETWORK_MODE mode = {};
  // The mode gives the address of this end, needed as destination below, without opening Simple
  // Network on b_.
  ASSERT_EQ(mnpAll->GetModeData(mnpAll, nullptr, &mode), EFI_SUCCESS);

  EFI_MANAGED_NETWORK_COMPLETION_TOKEN tokenAll = {};
  ASSERT_EQ(gBS->CreateEvent(0, 0, nullptr, nullptr, &tokenAll.Event), EFI_SUCCESS);
  ASSERT_EQ(mnpOne->Receive(mnpOne, &token), EFI_SUCCESS);
  // The same token cannot be queued twice while it is pending.
  EXPECT_EQ(mnpOne->Receive(mnpOne, &token), EFI_ACCESS_DENIED);
  ASSERT_EQ(mnpAll->Receive(mnpAll, &tokenAll), EFI_SUCCESS);

  auto *a = StartedSnp(a_, EFI_SIMPLE_NETWORK_RECEIVE_UNICAST);
  uint8_t frame[60] = {};
  UINT16 other = 0x88B5, discovery = 0x8863;
  memcpy(frame + 14, "abc", 3);
  // The order of the two frames decides the result: the child without a filter spends its only
  // token on 0x88B5, while the other passes that frame over and takes 0x8863. Once the later frame
  // has completed token, tokenAll should be complete too, so one wait serves both.
  ASSERT_EQ(a->Transmit(a, 14, sizeof(frame), frame, nullptr, &mode.CurrentAddress, &other), EFI_SUCCESS);
  ASSERT_EQ(a->Transmit(a, 14, sizeof(frame), frame, nullptr, &mode.CurrentAddress, &discovery), EFI_SUCCESS);
  for (int i = 0; i < 200 && (gBS->CheckEvent(token.Event) == EFI_NOT_READY); ++i) {
    usleep(500);
    gBS->Stall(1000);
  }
  ASSERT_EQ(token.Status, EFI_SUCCESS);
  // The token began zeroed, and zero is EFI_SUCCESS, so the packet pointer is checked as well
  // before it is read.
  ASSERT_NE(token.Packet.RxData, nullptr);
  EXPECT_EQ(token.Packet.RxData->ProtocolType, 0x8863);
  // DataLength leaves out the header: 60 - 14 = 46.
  EXPECT_EQ(token.Packet.RxData->DataLength, sizeof(frame) - 14);
  EXPECT_EQ(memcmp(token.Packet.RxData->PacketData, "abc", 3), 0);
  EXPECT_EQ(memcmp(token.Packet.RxData->SourceAddress, a->Mode->CurrentAddress.Addr, 6), 0);
  // Signalling this event gives the packet back to the driver, so RxData must not be read
  // afterwards.
  gBS->SignalEvent(token.Packet.RxData->RecycleEvent);
  ASSERT_EQ(tokenAll.Status, EFI_SUCCESS);
  EXPECT_EQ(tokenAll.Packet.RxData->ProtocolType, 0x88B5);
  gBS->SignalEvent(tokenAll.Packet.RxData->RecycleEvent);

  token.Status = EFI_SUCCESS;
  ASSERT_EQ(mnpOne->Receive(mnpOne, &token), EFI_SUCCESS);
  EXPECT_EQ(mnpOne->Cancel(mnpOne, &token), EFI_SUCCESS);
  EXPECT_EQ(token.Status, EFI_ABORTED);
  // The first Cancel took the token off the queue, so there is nothing left to cancel.
  EXPECT_EQ(mnpOne->Cancel(mnpOne, &token), EFI_NOT_FOUND);

  // Transmit without a destination: the fragments carry the whole frame.
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN sent = {};
  ASSERT_EQ(gBS->CreateEvent(0, 0, nullptr, nullptr, &sent.Event), EFI_SUCCESS);
  uint8_t whole[60] = {};
  memcpy(whole, a->Mode->CurrentAddress.Addr, 6);
  memcpy(whole + 6, mode.CurrentAddress.Addr, 6);
  whole[12] = 0x88;
  whole[13] = 0x64;
  EFI_MANAGED_NETWORK_TRANSMIT_DATA tx = {};
  // Header and data lengths must add up to the fragments: 14 + 46 = 60, the size of whole. With
  // DataLength 10 the sum is 24 and the call is refused.
  tx.HeaderLength = 14;
  tx.DataLength = sizeof(whole) - 14;
  tx.FragmentCount = 1;
  tx.FragmentTable[0] = {sizeof(whole), whole};
  sent.Packet.TxData = &tx;
  ASSERT_EQ(mnpAll->Transmit(mnpAll, &sent), EFI_SUCCESS);
  EXPECT_EQ(sent.Status, EFI_SUCCESS);
  std::vector<uint8_t> got = ReceiveOne(a);
  ASSERT_EQ(got.size(), sizeof(whole));
  EXPECT_EQ(memcmp(got.data(), whole, sizeof(whole)), 0);
  tx.DataLength = 10;  // the fragments do not add up
  EXPECT_EQ(mnpAll->Transmit(mnpAll, &sent), EFI_INVALID_PARAMETER);
}

// A child can be created, queried and destroyed, but Configure is refused even with a
// configuration, so Transmit finds it not started.
TEST_F(NetDeviceTest, Ip4ChildrenAreUnconfigured) {
  auto *binding = Protocol<EFI_SERVICE_BINDING_PROTOCOL>(a_, EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID);
  EFI_HANDLE child = nullptr;
  ASSERT_EQ(binding->CreateChild(binding, &child), EFI_SUCCESS);
  auto *ip4 = Protocol<EFI_IP4_PROTOCOL>(child, EFI_IP4_PROTOCOL_GUID);
  EFI_IP4_MODE_DATA mode = {};
  ASSERT_EQ(ip4->GetModeData(ip4, &mode, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(mode.IsConfigured);
  EFI_IP4_CONFIG_DATA config = {};
  EXPECT_EQ(ip4->Configure(ip4, &config), EFI_UNSUPPORTED);
  EFI_IP4_COMPLETION_TOKEN token = {};
  EXPECT_EQ(ip4->Transmit(ip4, &token), EFI_NOT_STARTED);
  EXPECT_EQ(binding->DestroyChild(binding, child), EFI_SUCCESS);
}

// The first call names a missing interface in a real namespace, the second the usual loopback name
// in a missing namespace. Removing a device works once; its handle is unknown after that.
TEST_F(NetDeviceTest, MissingInterfacesAreRefused) {
  EXPECT_EQ(HostAddNetDevice({"ppp-none", ns_}), nullptr);
  EXPECT_EQ(HostAddNetDevice({"lo", "ppp-no-such-namespace"}), nullptr);
  EXPECT_TRUE(HostRemoveNetDevice(b_));
  EXPECT_FALSE(HostRemoveNetDevice(b_));
}

}  // namespace
