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

}  // namespace

int OpenPacketSocket(const HostNetDeviceOptions &options, uint8_t mac[6], std::string *error) {
  return InNamespace(options.netns, error, [&]() -> int {
    int fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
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
    struct sockaddr_ll address = {};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = request.ifr_ifindex;
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof(address)) != 0) {
      *error = "bind to " + options.interfaceName + ": " + strerror(errno);
      close(fd);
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

}  // namespace

bool SocketSend(NetDevice *device, const uint8_t *frame, size_t length) {
  SocketBatch &batch = BatchOf(device);
  if (batch.holdSends) {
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

bool SocketReceive(NetDevice *device, std::vector<uint8_t> *frame) {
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
