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

bool SocketSend(NetDevice *device, const uint8_t *frame, size_t length) {
  ssize_t sent = send(device->fd, frame, length, 0);
  return sent == static_cast<ssize_t>(length);
}

bool SocketReceive(NetDevice *device, std::vector<uint8_t> *frame) {
  for (;;) {
    uint8_t buffer[kMaxFrame + 64];
    struct sockaddr_ll from = {};
    socklen_t fromLength = sizeof(from);
    ssize_t got = recvfrom(device->fd, buffer, sizeof(buffer), MSG_TRUNC, reinterpret_cast<struct sockaddr *>(&from),
                           &fromLength);
    if (got < 0) return false;
    if (from.sll_pkttype == PACKET_OUTGOING) continue;
    // Oversized frames (beyond the MTU the mode reports) are dropped.
    if (got > static_cast<ssize_t>(kMaxFrame) || got < static_cast<ssize_t>(kMediaHeaderSize)) continue;
    frame->assign(buffer, buffer + got);
    return true;
  }
}

}  // namespace host_net
