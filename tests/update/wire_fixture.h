// The PPPoE client on a veth pair whose other end the test holds with a
// packet socket: it reads the frames the client really sends and answers
// with frames it builds, byte by byte, in virtual time. A scripted peer can
// answer from the firmware's timer while a member (Discovery, Session)
// waits. Needs root and a network namespace; skipped with the reason where
// the machine cannot make one.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "pppoe_fixture.h"

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }
inline Bytes Be16(unsigned value) { return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}; }
inline Bytes Be32(uint32_t value) {
  return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value)};
}
inline Bytes Tag(unsigned type, const Bytes &value) { return Be16(type) + Be16(value.size()) + value; }

class WireTest : public ::testing::Test {
 protected:
  static constexpr uint8_t kAcMac[6] = {0x02, 0xAC, 0x00, 0x00, 0x00, 0x01};
  static constexpr unsigned kSession = 0x1234;

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace";
    std::string id = std::to_string(getpid());
    ns_ = "ppp-wire-" + id;
    clientIf_ = "ppp-x" + id;
    peerIf_ = "ppp-y" + id;
    // A namespace of this name can only be left by a run of the same pid
    // that was killed: it is removed first.
    std::string make = "ip netns del " + ns_ + " >/dev/null 2>&1; ip netns add " + ns_ + " && ip -n " + ns_ + " link add " + clientIf_ + " type veth peer name " +
                       peerIf_ + " && ip -n " + ns_ + " link set " + peerIf_ + " address 02:ac:00:00:00:01 && ip -n " +
                       ns_ + " link set " + clientIf_ + " up && ip -n " + ns_ + " link set " + peerIf_ + " up";
    if (system((make + " >/dev/null 2>&1").c_str()) != 0) {
      system(("ip netns del " + ns_ + " >/dev/null 2>&1").c_str());
      GTEST_SKIP() << "cannot make network namespaces here";
    }
    made_ = true;
    ASSERT_TRUE(OpenPeerSocket());
    ASSERT_NE(HostFirmwareStart(), nullptr);
    ASSERT_EQ(HostMiscServicesInstall(), EFI_SUCCESS);
    device_ = HostAddNetDevice({clientIf_, ns_});
    ASSERT_NE(device_, nullptr);
    EFI_SIMPLE_NETWORK_PROTOCOL *snp = nullptr;
    ASSERT_EQ(gBS->HandleProtocol(device_, &EFI_SIMPLE_NETWORK_PROTOCOL_GUID, reinterpret_cast<VOID **>(&snp)),
              EFI_SUCCESS);
    clientMac_.assign(snp->Mode->CurrentAddress.Addr, snp->Mode->CurrentAddress.Addr + 6);
    protocol_ = gNetPppoeProtocol;
    protocol_.ImageHandle = HostImageHandle();
  }

  void TearDown() override {
    if (HostFirmwareRunning()) HostFirmwareStop();
    if (fd_ >= 0) close(fd_);
    if (made_) system(("ip netns del " + ns_ + " >/dev/null 2>&1").c_str());
  }

  bool OpenPeerSocket() {
    int original = open("/proc/self/ns/net", O_RDONLY);
    int target = open(("/run/netns/" + ns_).c_str(), O_RDONLY);
    if (original < 0 || target < 0 || setns(target, CLONE_NEWNET) != 0) return false;
    fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK, htons(ETH_P_ALL));
    struct ifreq request = {};
    strncpy(request.ifr_name, peerIf_.c_str(), IFNAMSIZ - 1);
    ioctl(fd_, SIOCGIFINDEX, &request);
    struct sockaddr_ll address = {};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = request.ifr_ifindex;
    bool bound = bind(fd_, reinterpret_cast<struct sockaddr *>(&address), sizeof(address)) == 0;
    int one = 1;
    setsockopt(fd_, SOL_PACKET, 23 /* PACKET_IGNORE_OUTGOING */, &one, sizeof(one));
    setns(original, CLONE_NEWNET);
    close(original);
    close(target);
    return bound;
  }


 public:
  // ---- frames ----
  Bytes Ethernet(const Bytes &destination, const uint8_t *source, unsigned type) {
    return destination + Bytes(source, source + 6) + Be16(type);
  }
  Bytes Discovery(unsigned code, unsigned session, const Bytes &tags, const uint8_t *source = kAcMac) {
    return Ethernet(clientMac_, source, 0x8863) + Bytes{0x11, static_cast<uint8_t>(code)} + Be16(session) +
           Be16(tags.size()) + tags;
  }
  // A session frame of `protocol` carrying {code, id, length, data}.
  Bytes Session(unsigned protocol, unsigned code, unsigned id, const Bytes &data, const uint8_t *source = kAcMac,
                unsigned session = kSession) {
    Bytes packet = Bytes{static_cast<uint8_t>(code), static_cast<uint8_t>(id)} + Be16(data.size() + 4) + data;
    return Ethernet(clientMac_, source, 0x8864) + Bytes{0x11, 0x00} + Be16(session) + Be16(packet.size() + 2) +
           Be16(protocol) + packet;
  }
  static Bytes HostUniq(const Bytes &frame) {
    // The first Host-Uniq tag of a discovery frame from the client.
    for (size_t at = 20; at + 4 <= frame.size();) {
      unsigned type = (frame[at] << 8) | frame[at + 1], length = (frame[at + 2] << 8) | frame[at + 3];
      if (type == 0x0103) return Bytes(frame.begin() + at + 4, frame.begin() + at + 4 + length);
      at += 4 + length;
    }
    return {};
  }
  Bytes Pado(const Bytes &hostUniq, const Bytes &extra = {}) {
    return Discovery(0x07, 0, Tag(0x0101, Text("BIOS")) + Tag(0x0102, Text("test-ac")) + Tag(0x0103, hostUniq) +
                                  Tag(0x0104, Text("cookie-1")) + extra);
  }
  Bytes Pads(const Bytes &hostUniq) {
    return Discovery(0x65, kSession, Tag(0x0101, Text("BIOS")) + Tag(0x0103, hostUniq));
  }

  void Send(const Bytes &frame) { ASSERT_EQ(send(fd_, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size())); }

 protected:
  // ---- the wire ----
  // The next frame the client sent, or empty; waits a moment of real time
  // for the kernel to deliver it.
  Bytes Take(int waitMs = 50) {
    uint8_t buffer[2048];
    struct pollfd wait = {fd_, POLLIN, 0};
    if (poll(&wait, 1, waitMs) <= 0) return {};
    ssize_t got = recv(fd_, buffer, sizeof(buffer), 0);
    return got > 0 ? Bytes(buffer, buffer + got) : Bytes();
  }
  void Drain() {
    while (!Take(1).empty()) {
    }
  }
  // Runs the firmware for `ms` of virtual time, then returns every frame the
  // client sent meanwhile.
  std::vector<Bytes> RunFor(unsigned ms) {
    std::vector<Bytes> frames;
    for (unsigned i = 0; i < ms; ++i) {
      gBS->Stall(1000);
      for (Bytes frame = Take(0); !frame.empty(); frame = Take(0)) frames.push_back(frame);
    }
    for (Bytes frame = Take(5); !frame.empty(); frame = Take(5)) frames.push_back(frame);
    return frames;
  }
  // Sends a frame and returns the first session frame of `protocol` the
  // client answers with within `ms` of virtual time (empty when none).
  Bytes Exchange(const Bytes &frame, unsigned protocol, unsigned ms = 50) {
    Drain();
    Send(frame);
    for (const Bytes &reply : RunFor(ms))
      if (reply.size() >= 22 && reply[12] == 0x88 && reply[13] == 0x64 && static_cast<unsigned>((reply[20] << 8) | reply[21]) == protocol)
        return reply;
    return {};
  }
  // The PPP packet of a session frame (from its code byte), cut to its Length.
  static Bytes Packet(const Bytes &frame) {
    if (frame.size() < 26) return {};
    unsigned length = (frame[24] << 8) | frame[25];
    return Bytes(frame.begin() + 22, frame.begin() + 22 + std::min<size_t>(length, frame.size() - 22));
  }

  // ---- a scripted peer, run from the firmware's timer ----
  using Script = std::function<void(const Bytes &)>;
  void Answer(Script script) {
    script_ = std::move(script);
    ASSERT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ScriptTick, this, &scriptTimer_),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->SetTimer(scriptTimer_, TimerPeriodic, 10000), EFI_SUCCESS);
  }
  void StopAnswering() {
    if (scriptTimer_ != nullptr) gBS->CloseEvent(scriptTimer_);
    scriptTimer_ = nullptr;
  }
  // A Session that still waits at the deadline is a hang: the test fails
  // and the wait is ended by taking the session down.
  static VOID EFIAPI ScriptTick(EFI_EVENT, VOID *context) {
    WireTest *test = static_cast<WireTest *>(context);
    if (test->deadline_ != 0 && HostClockNow() > test->deadline_ && test->service_ != nullptr) {
      ADD_FAILURE() << "Session still waits at the deadline:\n" << ClientLog();
      test->deadline_ = 0;
      test->service_->PPPOEState = PPPOE_STATE_TERMINATED;
    }
    for (Bytes frame = test->Take(0); !frame.empty(); frame = test->Take(0)) {
      test->seen_.push_back(frame);
      test->script_(frame);
    }
  }
  // Discovery answered by a plain access concentrator.
  EFI_STATUS Discover(PPPOE_CONFIG_DATA *config) {
    config_ = config;
    EFI_STATUS status = protocol_.PPPOEInit(&protocol_, device_, &service_, config_);
    if (EFI_ERROR(status)) return status;
    Answer([this](const Bytes &frame) {
      if (frame.size() < 16 || frame[12] != 0x88 || frame[13] != 0x63) return;
      if (frame[15] == 0x09) Send(Pado(HostUniq(frame)));
      if (frame[15] == 0x19) Send(Pads(HostUniq(frame)));
    });
    status = protocol_.Discovery(&protocol_, service_);
    StopAnswering();
    Drain();
    return status;
  }
  static bool IsPpp(const Bytes &frame, unsigned protocol, unsigned code) {
    return frame.size() >= 26 && frame[12] == 0x88 && frame[13] == 0x64 && static_cast<unsigned>((frame[20] << 8) | frame[21]) == protocol &&
           frame[22] == code;
  }
  LCP_SERVICE *Lcp() { return PppLcp(service_->Engine); }
  IPCP_SERVICE *Ipcp() { return PppIpcp(service_->Engine); }

  std::string ns_, clientIf_, peerIf_;
  bool made_ = false;
  int fd_ = -1;
  Bytes clientMac_;
  EFI_HANDLE device_ = nullptr;
  NET_PPPOE_PROTOCOL protocol_ = {};
  PPPOE_CONFIG_DATA *config_ = nullptr;
  PPPOE_SERVICE *service_ = nullptr;
  Script script_;
  EFI_EVENT scriptTimer_ = nullptr;
  std::vector<Bytes> seen_;
  uint64_t deadline_ = 0;
};
