// Network devices of the host firmware: a packet socket on a host
// interface (a veth end inside a network namespace the caller made) shown
// to the driver as Simple Network, with the Managed Network and IPv4 service
// bindings on the same handle. Frames are polled from the host timer, so no
// thread is needed; every frame the driver sees came off the interface.
#pragma once

#include <cstdint>
#include <string>

#include "host_firmware.h"

struct HostNetDeviceOptions {
  std::string interfaceName;  // the host interface to open (it must be up)
  std::string netns;          // named network namespace (/run/netns/NAME); empty: the current one
  // The DHCP4 driver's default tries: DISCOVER and REQUEST are each sent
  // this many times, waiting 4, 8, 16, ... seconds, before Start gives up.
  uint32_t dhcpDefaultTries = 4;
};

// Adds a network device: a handle with a MAC device path, Simple Network,
// the Managed Network, IPv4, DHCP4, UDP4 and TCP4 service bindings; UDP4
// and TCP4 run over lwIP, whose interface sends and takes the device's
// frames. Returns null (with a line
// on stderr) when the firmware is not running or the interface cannot be
// opened (no such interface or namespace, no CAP_NET_RAW).
EFI_HANDLE HostAddNetDevice(const HostNetDeviceOptions &options);
// Removes a device: its protocols are uninstalled and its socket closed.
bool HostRemoveNetDevice(EFI_HANDLE device);

struct HostNetDeviceCounters {
  uint64_t framesSent = 0;
  uint64_t framesReceived = 0;  // frames read off the interface that passed the receive filters
  // Children alive now, by service binding.
  uint32_t dhcp4Children = 0;
  uint32_t udp4Children = 0;
  uint32_t tcp4Children = 0;
};
HostNetDeviceCounters HostNetDeviceStats(EFI_HANDLE device);
