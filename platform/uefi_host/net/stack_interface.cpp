// The device as an lwIP interface: lwIP runs single-threaded inside the
// host firmware (its core is initialised once, no tcpip thread), takes the
// frames the device poll reads and sends through the device's Simple
// Network. Its clock is the firmware's (virtual in tests), so its timers
// move with Stall and the tests' clock.
#include <cstdio>
#include <vector>

#include "driver_runtime.h"
#include "net/stack_glue.h"

// lwIP's clock: the firmware's, in milliseconds, kept monotonic across
// firmware runs of one process (the virtual clock starts again at each).
extern "C" u32_t sys_now(void) {
  static uint64_t last = 0, offset = 0;
  uint64_t now = HostClockNow() / 10000;
  // A clock that went backwards means a new run; the lost time is added to the offset. With last
  // at 5000 and the clock now at 10, the offset grows by 4990 and the result is 5000 again, so no
  // timer sees time go back.
  if (now < last) offset += last - now;
  last = now;
  // The cut to 32 bits wraps, which lwIP tolerates because it works with time differences.
  return static_cast<u32_t>(now + offset);
}

namespace host_net {
namespace {

// Set once per process and not cleared by StackDetach: lwIP's global state outlives the interfaces
// attached to it.
bool gStackStarted = false;

// The DHCP4 client reads its replies off the wire itself; once the interface
// has an address, lwIP must not answer them with "port unreachable".
void DropDhcpClientPort(void *, struct udp_pcb *, struct pbuf *p, const ip_addr_t *, u16_t) { pbuf_free(p); }

// lwIP's last step for an outgoing frame; netif->state is the StackInterface that StackAttach
// passed to netif_add.
err_t LinkOutput(struct netif *netif, struct pbuf *p) {
  NetDevice *device = static_cast<StackInterface *>(netif->state)->device;
  // A local buffer is enough, because SocketSend copies the frame or sends it before Transmit
  // returns.
  uint8_t frame[kMaxFrame];
  if (p->tot_len > sizeof(frame)) return ERR_BUF;
  // A pbuf may be a chain of pieces, while Transmit takes one contiguous buffer.
  u16_t length = pbuf_copy_partial(p, frame, p->tot_len, 0);
  EFI_SIMPLE_NETWORK_PROTOCOL *snp = &device->snp.protocol;
  // Header size zero, since lwIP has already written the Ethernet header.
  EFI_STATUS status = snp->Transmit(snp, 0, length, frame, nullptr, nullptr, nullptr);
  VOID *done = nullptr;
  snp->GetStatus(snp, nullptr, &done);
  return EFI_ERROR(status) ? ERR_IF : ERR_OK;
}

err_t InterfaceInit(struct netif *netif) {
  NetDevice *device = static_cast<StackInterface *>(netif->state)->device;
  netif->hwaddr_len = 6;
  memcpy(netif->hwaddr, device->mac, 6);
  // The MTU leaves out the 14 byte header, so a full packet with its header just fits the 1514
  // byte buffer in LinkOutput.
  netif->mtu = kMaxPacketSize;
  netif->flags = NETIF_FLAG_BROADCAST | NETIF_FLAG_ETHARP | NETIF_FLAG_ETHERNET | NETIF_FLAG_LINK_UP;
  netif->name[0] = 'h';
  netif->name[1] = 'n';
  // IP packets go to etharp_output, which finds the next hop's MAC address, adds the Ethernet
  // header and then calls linkoutput.
  netif->output = etharp_output;
  netif->linkoutput = LinkOutput;
  return ERR_OK;
}

}  // namespace

// Can be called repeatedly: an attached device returns at once. device->stack is set only after
// every step that can fail, so a failed attempt can be repeated.
EFI_STATUS StackAttach(NetDevice *device) {
  if (device->stack != nullptr) return EFI_SUCCESS;
  if (!gStackStarted) {
    lwip_init();
    gStackStarted = true;
    // One socket on port 68 serves all interfaces; failing to get it does not stop the attach.
    struct udp_pcb *dhcp = udp_new();
    if (dhcp != nullptr && udp_bind(dhcp, IP_ANY_TYPE, 68) == ERR_OK)
      udp_recv(dhcp, DropDhcpClientPort, nullptr);
    else if (dhcp != nullptr)
      udp_remove(dhcp);
  }
  EFI_STATUS status = StartDevicePolling(device);
  if (EFI_ERROR(status)) return status;
  StackInterface *stack = new StackInterface();
  stack->device = device;
  // The interface starts with a zero address, which the functions below read as "no address yet".
  if (netif_add(&stack->netif, IP4_ADDR_ANY4, IP4_ADDR_ANY4, IP4_ADDR_ANY4, stack, InterfaceInit,
                ethernet_input) == nullptr) {
    delete stack;
    return EFI_DEVICE_ERROR;
  }
  netif_set_up(&stack->netif);
  // The first interface attached becomes the default, used for destinations outside every
  // interface's subnet.
  if (netif_default == nullptr) netif_set_default(&stack->netif);
  device->stack = stack;
  UpdateReceiveFilters(device);
  return EFI_SUCCESS;
}

void StackInput(NetDevice *device, const std::vector<uint8_t> &frame) {
  if (device->stack == nullptr) return;
  struct pbuf *p = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(frame.size()), PBUF_RAM);
  // Out of memory, the frame is simply lost; higher protocols must cope with that as with any
  // loss.
  if (p == nullptr) return;
  pbuf_take(p, frame.data(), static_cast<u16_t>(frame.size()));
  // On ERR_OK lwIP owns the pbuf; on an error it is still ours to free.
  if (device->stack->netif.input(p, &device->stack->netif) != ERR_OK) pbuf_free(p);
}

void StackTimers() {
  // lwIP's timers may not run before lwip_init. One call serves all interfaces.
  if (gStackStarted) sys_check_timeouts();
}

void StackDetach(NetDevice *device) {
  if (device->stack == nullptr) return;
  // lwIP links the netif into its own list, so it must be removed there before the memory is
  // freed.
  netif_remove(&device->stack->netif);
  delete device->stack;
  device->stack = nullptr;
}

bool StackAddress(NetDevice *device, uint8_t address[4], uint8_t mask[4], uint8_t gateway[4]) {
  if (device->stack == nullptr) return false;
  const struct netif &netif = device->stack->netif;
  memcpy(address, &netif_ip4_addr(&netif)->addr, 4);
  memcpy(mask, &netif_ip4_netmask(&netif)->addr, 4);
  memcpy(gateway, &netif_ip4_gw(&netif)->addr, 4);
  // The three values are copied out even when the address is still zero; without a stack they are
  // left untouched.
  return netif_ip4_addr(&netif)->addr != 0;
}

void StackSetAddress(NetDevice *device, const uint8_t address[4], const uint8_t mask[4], const uint8_t *gateway) {
  if (device->stack == nullptr) return;
  ip4_addr_t a, m, g;
  memcpy(&a.addr, address, 4);
  memcpy(&m.addr, mask, 4);
  if (gateway != nullptr)
    memcpy(&g.addr, gateway, 4);
  else
    g = *netif_ip4_gw(&device->stack->netif);
  // All three are passed in one call, with the current gateway filled in when none was given.
  netif_set_addr(&device->stack->netif, &a, &m, &g);
}

EFI_STATUS StackClaimAddress(NetDevice *device, BOOLEAN useDefault, const EFI_IPv4_ADDRESS &station,
                             const EFI_IPv4_ADDRESS &mask, ip4_addr_t *bound) {
  // Attaches on demand, so the first child to claim an address brings the interface up.
  EFI_STATUS status = StackAttach(device);
  if (EFI_ERROR(status)) return status;
  struct netif &netif = device->stack->netif;
  if (useDefault) {
    // The default address was asked for before anything had set one; the caller can try again
    // later.
    if (netif_ip4_addr(&netif)->addr == 0) return EFI_NO_MAPPING;
    *bound = *netif_ip4_addr(&netif);
    return EFI_SUCCESS;
  }
  ip4_addr_t wanted = ToLwip(station);
  if (wanted.addr == 0) return EFI_INVALID_PARAMETER;
  // The first fixed address wins. It is set here and then passes the comparison below; a later
  // child must name the same address or is refused, and its mask is not applied.
  if (netif_ip4_addr(&netif)->addr == 0) StackSetAddress(device, station.Addr, mask.Addr, nullptr);
  if (netif_ip4_addr(&netif)->addr != wanted.addr) return EFI_INVALID_PARAMETER;
  *bound = wanted;
  return EFI_SUCCESS;
}

EFI_STATUS StackAddRoute(NetDevice *device, const EFI_IPv4_ADDRESS *subnet, const EFI_IPv4_ADDRESS *mask,
                         const EFI_IPv4_ADDRESS *gateway) {
  if (subnet == nullptr || mask == nullptr || gateway == nullptr) return EFI_INVALID_PARAMETER;
  // An address must have been claimed, or the stack attached otherwise, before routes are added.
  if (device->stack == nullptr) return EFI_NOT_STARTED;
  if (IsZero(*subnet) && IsZero(*mask)) {
    ip4_addr_t g = ToLwip(*gateway);
    netif_set_gw(&device->stack->netif, &g);
    return EFI_SUCCESS;
  }
  // Nothing is stored for a subnet on the link. One behind a gateway is refused, because the
  // interface keeps a single gateway, the default one.
  return IsZero(*gateway) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

}  // namespace host_net
