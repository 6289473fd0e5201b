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

struct NetDevice {
  int fd = -1;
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
};

// packet_socket.cpp
int OpenPacketSocket(const HostNetDeviceOptions &options, uint8_t mac[6], std::string *error);
bool SocketSend(NetDevice *device, const uint8_t *frame, size_t length);
// One frame off the interface (frames the host sent itself are skipped);
// false when none is waiting.
bool SocketReceive(NetDevice *device, std::vector<uint8_t> *frame);

// simple_network.cpp
void InitSimpleNetwork(NetDevice *device);

// managed_network.cpp
void InitManagedNetwork(NetDevice *device);
void ManagedNetworkTeardown(NetDevice *device);
void PollDevice(NetDevice *device);

// ip4_service.cpp
void InitIp4Service(NetDevice *device);
void Ip4Teardown(NetDevice *device);

}  // namespace host_net
