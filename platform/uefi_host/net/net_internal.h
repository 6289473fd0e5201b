// The host network devices' shared records: the socket, Simple Network,
// the Managed Network service with its children, the IPv4 service.
#pragma once

#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "net/host_net.h"
#include "uefi/protocols/ip4.h"
#include "uefi/protocols/managed_network.h"
#include "uefi/protocols/service_binding.h"
#include "uefi/protocols/simple_network.h"

namespace host_net {

constexpr uint32_t kMediaHeaderSize = 14;
constexpr uint32_t kMaxPacketSize = 1500;
constexpr size_t kMaxFrame = kMediaHeaderSize + kMaxPacketSize;
// Frames a Managed Network child keeps while no receive token waits.
constexpr size_t kMnpQueueLimit = 64;
// The Managed Network's background poll of the device (1 ms).
constexpr UINT64 kPollPeriod = 10000;

struct NetDevice;

inline bool IsBroadcast(const uint8_t *mac) {
  static const uint8_t kAll[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return memcmp(mac, kAll, 6) == 0;
}

struct SnpInstance {
  EFI_SIMPLE_NETWORK_PROTOCOL protocol;
  NetDevice *device;
};

struct MnpChild;

struct ServiceBindingInstance {
  EFI_SERVICE_BINDING_PROTOCOL protocol;
  NetDevice *device;
};

struct MnpChildInstance {
  EFI_MANAGED_NETWORK_PROTOCOL protocol;
  MnpChild *child;
};

struct ReceivedFrame {
  std::vector<uint8_t> bytes;
  bool broadcast = false;
  bool multicast = false;
};

// One receive handed to a child's token; freed when the driver signals its
// recycle event.
struct RxRecord {
  EFI_MANAGED_NETWORK_RECEIVE_DATA data;
  std::vector<uint8_t> bytes;
  MnpChild *child;
};

struct MnpChild {
  MnpChildInstance instance;
  NetDevice *device;
  EFI_HANDLE handle = nullptr;
  bool configured = false;
  EFI_MANAGED_NETWORK_CONFIG_DATA config = {};
  std::deque<EFI_MANAGED_NETWORK_COMPLETION_TOKEN *> tokens;
  std::deque<ReceivedFrame> queue;
};

struct Ip4ChildInstance {
  EFI_IP4_PROTOCOL protocol;
  NetDevice *device;
  EFI_HANDLE handle;
};

struct StackInterface;  // the device's interface in the TCP/IP stack (stack_interface.cpp)
struct Dhcp4Child;
struct Udp4Child;
struct Tcp4Child;

// Frames the packet socket moves per system call: a poll reads what is
// waiting in batches and sends what it answers in one go at its end.
constexpr size_t kSocketBatch = 32;
// The socket's receive ring (PACKET_RX_RING, TPACKET_V2) mapped into the
// process: the kernel writes each frame into the next slot and marks it, so
// that reading a waiting frame, or finding none, takes no system call.
struct PacketRing {
  uint8_t *base = nullptr;  // null: frames are read with recvmmsg
  size_t size = 0, slots = 0, slotSize = 0, next = 0;
};

struct SocketBatch {
  uint8_t frames[kSocketBatch][kMaxFrame + 64];
  size_t lengths[kSocketBatch] = {};
  bool outgoing[kSocketBatch] = {};
  size_t next = 0, count = 0;  // received frames not yet handed out
  std::vector<std::vector<uint8_t>> sends;  // held while a poll runs
  bool holdSends = false;
};

struct NetDevice {
  int fd = -1;
  SocketBatch *socketBatch = nullptr;
  PacketRing ring;
  HostNetDeviceOptions options;
  std::string interfaceName;
  uint8_t mac[6] = {};
  EFI_HANDLE handle = nullptr;
  std::vector<uint8_t> devicePath;
  SnpInstance snp = {};
  EFI_SIMPLE_NETWORK_MODE mode = {};
  std::deque<VOID *> transmitted;  // buffers GetStatus hands back
  std::vector<uint8_t> pending;    // a frame Receive could not hand over (buffer too small)
  ServiceBindingInstance mnpBinding = {};
  ServiceBindingInstance ip4Binding = {};
  std::vector<MnpChild *> mnpChildren;
  std::vector<Ip4ChildInstance *> ip4Children;
  std::set<RxRecord *> outstanding;
  EFI_EVENT pollTimer = nullptr;
  HostNetDeviceCounters counters;
  ServiceBindingInstance dhcp4Binding = {};
  ServiceBindingInstance udp4Binding = {};
  ServiceBindingInstance tcp4Binding = {};
  std::vector<Dhcp4Child *> dhcp4Children;
  std::vector<Udp4Child *> udp4Children;
  std::vector<Tcp4Child *> tcp4Children;
  StackInterface *stack = nullptr;
  bool polling = false;  // a poll runs: a notify inside it must not start another
};

// packet_socket.cpp
// Opens the device's socket with its receive ring in *ring when the kernel
// gives one (else ring->base stays null); ClosePacketSocket undoes both.
int OpenPacketSocket(const HostNetDeviceOptions &options, uint8_t mac[6], PacketRing *ring, std::string *error);
void ClosePacketSocket(int fd, PacketRing *ring);
// Sends a frame, or holds it until SocketFlush while a poll runs.
bool SocketSend(NetDevice *device, const uint8_t *frame, size_t length);
void SocketHoldSends(NetDevice *device, bool hold);
// Sends the held frames, each TCP acknowledgement that a later one of the
// same poll supersedes left out (DropSupersededAcks).
void SocketFlush(NetDevice *device);
// Leaves out every frame that is a TCP acknowledgement alone when a later
// acknowledgement alone of the same connection, with the same sequence
// number (nothing sent between), acknowledges beyond it. Acknowledgements
// are cumulative, so the later one says all the earlier did: the peer gets
// one for the poll's segments, as from a stack that takes a batch of
// segments at once. Duplicate acknowledgements (the same number, the
// sender's sign of a loss) and window updates all stay.
void DropSupersededAcks(std::vector<std::vector<uint8_t>> *frames);
// One frame off the interface (frames the host sent itself are skipped);
// false when none is waiting.
bool SocketReceive(NetDevice *device, std::vector<uint8_t> *frame);

// simple_network.cpp
void InitSimpleNetwork(NetDevice *device);

// managed_network.cpp
void InitManagedNetwork(NetDevice *device);
void ManagedNetworkTeardown(NetDevice *device);
// Reads every waiting frame: to the Managed Network children, the DHCP4
// client and the TCP/IP stack; then runs the stack's and DHCP's timers.
void PollDevice(NetDevice *device);
// Starts Simple Network and the background poll of the device.
EFI_STATUS StartDevicePolling(NetDevice *device);
// The device's receive filters: what its configured users ask for.
void UpdateReceiveFilters(NetDevice *device);

// stack_interface.cpp: the device as an interface of the TCP/IP stack.
EFI_STATUS StackAttach(NetDevice *device);
void StackInput(NetDevice *device, const std::vector<uint8_t> &frame);
void StackTimers();
void StackDetach(NetDevice *device);
// The interface's address, mask and gateway (network order); false when the
// device has no interface or no address yet.
bool StackAddress(NetDevice *device, uint8_t address[4], uint8_t mask[4], uint8_t gateway[4]);
// Sets the interface's address and mask (gateway unchanged unless given).
void StackSetAddress(NetDevice *device, const uint8_t address[4], const uint8_t mask[4],
                     const uint8_t *gateway);

// dhcp4_service.cpp, udp4_service.cpp, tcp4_service.cpp
void InitDhcp4Service(NetDevice *device);
void Dhcp4Input(NetDevice *device, const std::vector<uint8_t> &frame);
void Dhcp4Timers(NetDevice *device);
void Dhcp4Teardown(NetDevice *device);
void InitUdp4Service(NetDevice *device);
void Udp4Teardown(NetDevice *device);
void InitTcp4Service(NetDevice *device);
// Tells lwIP of the bytes receive tokens took since the last poll, which
// opens the window again (its update goes out with the poll's sends).
void Tcp4AnnounceWindows(NetDevice *device);
void Tcp4Teardown(NetDevice *device);

// ip4_service.cpp
void InitIp4Service(NetDevice *device);
void Ip4Teardown(NetDevice *device);

}  // namespace host_net
