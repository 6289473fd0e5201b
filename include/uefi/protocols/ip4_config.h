// IPv4 Configuration (the older protocol): starts address configuration of
// an interface and reports the result.
#pragma once

#include "uefi/uefi_base.h"
#include "uefi/protocols/ip4.h"

// Declares a table of three calls meant to be used in sequence. Start begins configuration and
// registers two events, GetData fetches the result once DoneEvent has been signalled, and Stop
// ends the process so that Start can be called again.
inline constexpr EFI_GUID EFI_IP4_CONFIG_PROTOCOL_GUID =
    EFI_GUID_INIT(0x3B95AA31, 0x3793, 0x434B, 0x86, 0x67, 0xC8, 0x07, 0x08, 0x92, 0xE0, 0x5E);

struct EFI_IP4_IPCONFIG_DATA {
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  // Number of entries in RouteTable, not bytes.
  UINT32 RouteTableSize;
  EFI_IP4_ROUTE_TABLE *RouteTable;
};
// Three 4-byte fields, 4 bytes of padding, then an 8-byte pointer: 24.
static_assert(sizeof(EFI_IP4_IPCONFIG_DATA) == 24, "EFI_IP4_IPCONFIG_DATA layout");

struct EFI_IP4_CONFIG_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG_START)(EFI_IP4_CONFIG_PROTOCOL *This, EFI_EVENT DoneEvent,
                                                 EFI_EVENT ReconfigEvent);
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG_STOP)(EFI_IP4_CONFIG_PROTOCOL *This);
// IpConfigDataSize is in and out; the size needed includes the routes as well as the structure.
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG_GET_DATA)(EFI_IP4_CONFIG_PROTOCOL *This, UINTN *IpConfigDataSize,
                                                    EFI_IP4_IPCONFIG_DATA *IpConfigData);

struct EFI_IP4_CONFIG_PROTOCOL {
  EFI_IP4_CONFIG_START Start;
  EFI_IP4_CONFIG_STOP Stop;
  EFI_IP4_CONFIG_GET_DATA GetData;
};
static_assert(sizeof(EFI_IP4_CONFIG_PROTOCOL) == 24, "EFI_IP4_CONFIG_PROTOCOL layout");
