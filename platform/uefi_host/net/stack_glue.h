// What the UDP4 and TCP4 children share about lwIP: its headers, address
// conversions and the device's interface record.
#pragma once

#include <lwip/init.h>
#include <lwip/ip4_addr.h>
#include <lwip/netif.h>
#include <lwip/pbuf.h>
#include <lwip/tcp.h>
#include <lwip/timeouts.h>
#include <lwip/udp.h>
#include <netif/etharp.h>
#include <netif/ethernet.h>

#include <cstring>

#include "net/net_internal.h"

namespace host_net {

struct StackInterface {
  struct netif netif;
  NetDevice *device;
};

inline ip4_addr_t ToLwip(const EFI_IPv4_ADDRESS &address) {
  ip4_addr_t out;
  memcpy(&out.addr, address.Addr, 4);
  return out;
}
inline EFI_IPv4_ADDRESS FromLwip(const ip4_addr_t &address) {
  EFI_IPv4_ADDRESS out;
  memcpy(out.Addr, &address.addr, 4);
  return out;
}
inline bool IsZero(const EFI_IPv4_ADDRESS &address) {
  return (address.Addr[0] | address.Addr[1] | address.Addr[2] | address.Addr[3]) == 0;
}

// A child's station address: the configured one is given to the interface
// when it has none yet (a driver configuring fixed addresses), else it must
// be the interface's own.
EFI_STATUS StackClaimAddress(NetDevice *device, BOOLEAN useDefault, const EFI_IPv4_ADDRESS &station,
                             const EFI_IPv4_ADDRESS &mask, ip4_addr_t *bound);
// A route added by a child: the default route sets the interface's gateway;
// other subnets are reachable only on the link.
EFI_STATUS StackAddRoute(NetDevice *device, const EFI_IPv4_ADDRESS *subnet, const EFI_IPv4_ADDRESS *mask,
                         const EFI_IPv4_ADDRESS *gateway);

}  // namespace host_net
