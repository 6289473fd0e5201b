// The update utility's cable link: a DHCP lease on a network device, in the
// shape of the UEFI IPv4 configuration record the DNS and HTTP clients take.
#pragma once

#include "uefi/protocols/ip4_config.h"
#include "uefi/uefi_base.h"

inline constexpr EFI_GUID NET_CABLE_LINK_PROTOCOL_GUID =
    EFI_GUID_INIT(0xAD5308BB, 0x8507, 0x4A42, 0xA9, 0x17, 0x45, 0x37, 0x0E, 0xDB, 0xCF, 0xFB);

struct NET_CABLE_LINK_PROTOCOL;

// The handles that offer the DHCP4 service binding (a pool array the caller frees).
typedef EFI_STATUS(EFIAPI *NET_CABLE_DEVICE_HANDLE)(NET_CABLE_LINK_PROTOCOL *This, UINTN *HandleCount,
                                                    EFI_HANDLE **HandleBuffer);
// Leases an address on the device: the record gets the address, the mask
// and one default route via the router (0.0.0.0 when the lease names none),
// whose table the caller owns afterwards.
typedef EFI_STATUS(EFIAPI *NET_CABLE_START)(NET_CABLE_LINK_PROTOCOL *This, EFI_HANDLE Device,
                                            EFI_IP4_IPCONFIG_DATA *Result);
typedef EFI_STATUS(EFIAPI *NET_CABLE_STOP)(NET_CABLE_LINK_PROTOCOL *This);

struct NET_CABLE_LINK_PROTOCOL {
  EFI_HANDLE ImageHandle;
  NET_CABLE_DEVICE_HANDLE DeviceHandle;
  NET_CABLE_START Start;
  NET_CABLE_STOP Stop;  // nothing to release; succeeds
};

extern NET_CABLE_LINK_PROTOCOL gNetCableLinkProtocol;
