// IPv4 Configuration 2: the address policy and settings of an interface.
#pragma once

#include "uefi/uefi_base.h"
#include "uefi/protocols/ip4.h"

// Declares an interface built around typed data items instead of one call per setting. The data
// type passed to SetData or GetData decides which structure the untyped Data pointer refers to. A
// client can attach an event to an item and is then signalled when it changes, which also covers
// settings that take effect only after the call has returned.
inline constexpr EFI_GUID EFI_IP4_CONFIG2_PROTOCOL_GUID =
    EFI_GUID_INIT(0x5B446ED1, 0xE30B, 0x4FAA, 0x87, 0x1A, 0x36, 0x54, 0xEC, 0xA3, 0x60, 0x80);

enum EFI_IP4_CONFIG2_DATA_TYPE : UINT32 {
  Ip4Config2DataTypeInterfaceInfo,
  Ip4Config2DataTypePolicy,
  Ip4Config2DataTypeManualAddress,
  Ip4Config2DataTypeGateway,
  Ip4Config2DataTypeDnsServer,
  // A bound for range checks, not an item that can be read or written.
  Ip4Config2DataTypeMaximum
};

constexpr UINTN EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE = 32;

// Read through GetData only; it reports the interface and is not accepted by SetData.
struct EFI_IP4_CONFIG2_INTERFACE_INFO {
  CHAR16 Name[EFI_IP4_CONFIG2_INTERFACE_INFO_NAME_SIZE];
  UINT8 IfType;
  // Number of valid bytes in HwAddress, whose field is larger than an Ethernet address needs.
  UINT32 HwAddressSize;
  EFI_MAC_ADDRESS HwAddress;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT32 RouteTableSize;
  EFI_IP4_ROUTE_TABLE *RouteTable;
};
static_assert(sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO) == 128, "EFI_IP4_CONFIG2_INTERFACE_INFO layout");
// Name takes 64 bytes, IfType one, and 3 bytes of padding bring HwAddressSize to 68 and HwAddress
// to 72.
static_assert(offsetof(EFI_IP4_CONFIG2_INTERFACE_INFO, HwAddress) == 72, "interface info layout");

enum EFI_IP4_CONFIG2_POLICY : UINT32 { Ip4Config2PolicyStatic, Ip4Config2PolicyDhcp, Ip4Config2PolicyMax };

// Can be set only under the static policy, so the policy has to be switched first.
struct EFI_IP4_CONFIG2_MANUAL_ADDRESS {
  EFI_IPv4_ADDRESS Address;
  EFI_IPv4_ADDRESS SubnetMask;
};

struct EFI_IP4_CONFIG2_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_SET_DATA)(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                     EFI_IP4_CONFIG2_DATA_TYPE DataType, UINTN DataSize,
                                                     VOID *Data);
// Call with a size of 0 to learn the size needed, as several items vary in length.
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_GET_DATA)(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                     EFI_IP4_CONFIG2_DATA_TYPE DataType, UINTN *DataSize,
                                                     VOID *Data);
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_REGISTER_NOTIFY)(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                            EFI_IP4_CONFIG2_DATA_TYPE DataType, EFI_EVENT Event);
typedef EFI_STATUS(EFIAPI *EFI_IP4_CONFIG2_UNREGISTER_NOTIFY)(EFI_IP4_CONFIG2_PROTOCOL *This,
                                                              EFI_IP4_CONFIG2_DATA_TYPE DataType, EFI_EVENT Event);

struct EFI_IP4_CONFIG2_PROTOCOL {
  EFI_IP4_CONFIG2_SET_DATA SetData;
  EFI_IP4_CONFIG2_GET_DATA GetData;
  EFI_IP4_CONFIG2_REGISTER_NOTIFY RegisterDataNotify;
  EFI_IP4_CONFIG2_UNREGISTER_NOTIFY UnregisterDataNotify;
};
static_assert(sizeof(EFI_IP4_CONFIG2_PROTOCOL) == 32, "EFI_IP4_CONFIG2_PROTOCOL layout");
