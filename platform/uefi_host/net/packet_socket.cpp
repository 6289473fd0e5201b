// The host side of a network device: a non-blocking AF_PACKET socket bound
// to one interface, opened inside the named network namespace (a socket
// keeps the namespace it was made in, so the process switches back at once).
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "net/net_internal.h"

#ifndef PACKET_IGNORE_OUTGOING
#define PACKET_IGNORE_OUTGOING 23
#endif

namespace host_net {
namespace {

// Runs `open` inside the namespace; -1 with the reason when it cannot enter.
template <typename Open>
int InNamespace(const std::string &netns, std::string *error, Open open) {
  if (netns.empty()) return open();
  int original = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  std::string path = "/run/netns/" + netns;
  int target = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (original < 0 || target < 0 || setns(target, CLONE_NEWNET) != 0) {
    *error = "cannot enter network namespace " + netns + ": " + strerror(errno);
    if (original >= 0) close(original);
    if (target >= 0) close(target);
    return -1;
  }
  int fd = open();
  int saved = errno;
  setns(original, CLONE_NEWNET);
  close(original);
  close(target);
  errno = saved;
  return fd;
}

// 512 slots of 2 KiB (a frame of the MTU with the ring's header), in
// blocks of 16 KiB: more than a TCP window of frames.
constexpr unsigned kRingSlotSize = 2048, kRingBlockSize = 16384, kRingBlocks = 64;

// Sets up and maps the receive ring; false (and no ring) when the kernel
// refuses, and frames are then read with recvmmsg.
bool MapReceiveRing(int fd, PacketRing *ring) {
  int version = TPACKET_V2;
  struct tpacket_req request = {};
  request.tp_block_size = kRingBlockSize;
  request.tp_block_nr = kRingBlocks;
  request.tp_frame_size = kRingSlotSize;
  request.tp_frame_nr = kRingBlocks * (kRingBlockSize / kRingSlotSize);
  if (setsockopt(fd, SOL_PACKET, PACKET_VERSION, &version, sizeof(version)) != 0 ||
      setsockopt(fd, SOL_PACKET, PACKET_RX_RING, &request, sizeof(request)) != 0)
    return false;
  size_t size = size_t(kRingBlockSize) * kRingBlocks;
  void *base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) return false;
  *ring = PacketRing{static_cast<uint8_t *>(base), size, request.tp_frame_nr, kRingSlotSize, 0};
  return true;
}

}  // namespace

void ClosePacketSocket(int fd, PacketRing *ring) {
  if (ring->base != nullptr) munmap(ring->base, ring->size);
  *ring = PacketRing();
  close(fd);
}

int OpenPacketSocket(const HostNetDeviceOptions &options, uint8_t mac[6], PacketRing *ring, std::string *error) {
  return InNamespace(options.netns, error, [&]() -> int {
    // Made without a protocol, the socket takes no frame until it is bound,
    // by which time its ring is in place.
    int fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      *error = std::string("packet socket: ") + strerror(errno);
      return -1;
    }
    struct ifreq request = {};
    strncpy(request.ifr_name, options.interfaceName.c_str(), IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFINDEX, &request) != 0 || ioctl(fd, SIOCGIFHWADDR, &request) != 0) {
      *error = "interface " + options.interfaceName + ": " + strerror(errno);
      close(fd);
      return -1;
    }
    memcpy(mac, request.ifr_hwaddr.sa_data, 6);
    ioctl(fd, SIOCGIFINDEX, &request);
    MapReceiveRing(fd, ring);
    struct sockaddr_ll address = {};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = request.ifr_ifindex;
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof(address)) != 0) {
      *error = "bind to " + options.interfaceName + ": " + strerror(errno);
      ClosePacketSocket(fd, ring);
      return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof(one));
    return fd;
  });
}

namespace {

SocketBatch &BatchOf(NetDevice *device) {
  if (device->socketBatch == nullptr) device->socketBatch = new SocketBatch();
  return *device->socketBatch;
}

// A frame that is a TCP acknowledgement and nothing else (IPv4, flags ACK
// alone, no data): its connection (addresses and ports) and numbers.
struct PureAck {
  uint8_t connection[12];
  uint32_t seq, ack;
};

uint32_t Get32Net(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool ReadPureAck(const std::vector<uint8_t> &frame, PureAck *out) {
  constexpr size_t kEthernet = 14;
  if (frame.size() < kEthernet + 40 || frame[12] != 0x08 || frame[13] != 0x00) return false;
  const uint8_t *ip = frame.data() + kEthernet;
  size_t ipHeader = (ip[0] & 0x0Fu) * 4u, total = static_cast<size_t>(ip[2] << 8 | ip[3]);
  if ((ip[0] >> 4) != 4 || ip[9] != 6 || ipHeader < 20 || frame.size() < kEthernet + ipHeader + 20) return false;
  const uint8_t *tcp = ip + ipHeader;
  size_t tcpHeader = (tcp[12] >> 4) * 4u;
  if (tcp[13] != 0x10 || tcpHeader < 20 || total != ipHeader + tcpHeader) return false;
  memcpy(out->connection, ip + 12, 8);
  memcpy(out->connection + 8, tcp, 4);
  out->seq = Get32Net(tcp + 4);
  out->ack = Get32Net(tcp + 8);
  return true;
}

}  // namespace

void DropSupersededAcks(std::vector<std::vector<uint8_t>> *frames) {
  std::vector<bool> dropped(frames->size(), false);
  for (size_t i = 0; i < frames->size(); ++i) {
    PureAck earlier, later;
    if (!ReadPureAck((*frames)[i], &earlier)) continue;
    // The next acknowledgement of the connection decides; frames of other
    // kinds or connections between stay where they are.
    for (size_t j = i + 1; j < frames->size(); ++j) {
      if (!ReadPureAck((*frames)[j], &later) ||
          memcmp(later.connection, earlier.connection, sizeof(earlier.connection)) != 0)
        continue;
      dropped[i] = later.seq == earlier.seq && static_cast<int32_t>(later.ack - earlier.ack) > 0;
      break;
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < frames->size(); ++i) {
    if (dropped[i]) continue;
    if (kept != i) (*frames)[kept] = std::move((*frames)[i]);
    ++kept;
  }
  frames->resize(kept);
}

bool SocketSend(NetDevice *device, const uint8_t *frame, size_t length) {
  SocketBatch &batch = BatchOf(device);
  if (batch.holdSends) {
    if (batch.sends.size() >= kSocketBatch) DropSupersededAcks(&batch.sends);
    if (batch.sends.size() >= kSocketBatch) SocketFlush(device);
    batch.sends.emplace_back(frame, frame + length);
    return true;
  }
  ssize_t sent = send(device->fd, frame, length, 0);
  return sent == static_cast<ssize_t>(length);
}

void SocketHoldSends(NetDevice *device, bool hold) {
  BatchOf(device).holdSends = hold;
  if (!hold) SocketFlush(device);
}

void SocketFlush(NetDevice *device) {
  SocketBatch &batch = BatchOf(device);
  DropSupersededAcks(&batch.sends);
  size_t done = 0;
  while (done < batch.sends.size()) {
    struct mmsghdr messages[kSocketBatch] = {};
    struct iovec vectors[kSocketBatch];
    unsigned count = 0;
    for (size_t i = done; i < batch.sends.size() && count < kSocketBatch; ++i, ++count) {
      vectors[count] = {batch.sends[i].data(), batch.sends[i].size()};
      messages[count].msg_hdr.msg_iov = &vectors[count];
      messages[count].msg_hdr.msg_iovlen = 1;
    }
    int sent = sendmmsg(device->fd, messages, count, 0);
    // A frame the socket refuses is lost, as on a busy wire.
    done += sent > 0 ? static_cast<size_t>(sent) : 1;
  }
  batch.sends.clear();
}

namespace {

// The next frame of the ring, as SocketReceive gives it.
bool RingReceive(PacketRing *ring, std::vector<uint8_t> *frame) {
  for (;;) {
    uint8_t *slot = ring->base + ring->next * ring->slotSize;
    auto *header = reinterpret_cast<struct tpacket2_hdr *>(slot);
    if ((__atomic_load_n(&header->tp_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER) == 0) return false;
    const auto *from = reinterpret_cast<const struct sockaddr_ll *>(slot + TPACKET_ALIGN(sizeof(struct tpacket2_hdr)));
    bool take = from->sll_pkttype != PACKET_OUTGOING && header->tp_len <= kMaxFrame &&
                header->tp_len >= kMediaHeaderSize && header->tp_snaplen == header->tp_len &&
                size_t(header->tp_mac) + header->tp_snaplen <= ring->slotSize;
    if (take) frame->assign(slot + header->tp_mac, slot + header->tp_mac + header->tp_snaplen);
    __atomic_store_n(&header->tp_status, TP_STATUS_KERNEL, __ATOMIC_RELEASE);
    ring->next = (ring->next + 1) % ring->slots;
    if (take) return true;
  }
}

}  // namespace

bool SocketReceive(NetDevice *device, std::vector<uint8_t> *frame) {
  if (device->ring.base != nullptr) return RingReceive(&device->ring, frame);
  SocketBatch &batch = BatchOf(device);
  for (;;) {
    if (batch.next == batch.count) {
      struct mmsghdr messages[kSocketBatch] = {};
      struct iovec vectors[kSocketBatch];
      struct sockaddr_ll from[kSocketBatch] = {};
      for (size_t i = 0; i < kSocketBatch; ++i) {
        vectors[i] = {batch.frames[i], sizeof(batch.frames[i])};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = &from[i];
        messages[i].msg_hdr.msg_namelen = sizeof(from[i]);
      }
      int got = recvmmsg(device->fd, messages, kSocketBatch, MSG_TRUNC, nullptr);
      batch.next = 0;
      batch.count = got > 0 ? static_cast<size_t>(got) : 0;
      if (batch.count == 0) return false;
      for (size_t i = 0; i < batch.count; ++i) {
        batch.lengths[i] = messages[i].msg_len;
        batch.outgoing[i] = from[i].sll_pkttype == PACKET_OUTGOING;
      }
    }
    size_t i = batch.next++;
    if (batch.outgoing[i]) continue;
    // Oversized frames (beyond the MTU the mode reports) are dropped.
    if (batch.lengths[i] > kMaxFrame || batch.lengths[i] < kMediaHeaderSize) continue;
    frame->assign(batch.frames[i], batch.frames[i] + batch.lengths[i]);
    return true;
  }
}

}  // namespace host_net
