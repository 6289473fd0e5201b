// The update utility's PPPoE client as other parts of the program reach it:
// the protocol, its configuration record and the session record it
// publishes for the firmware's own IPv4 stack.
#pragma once

#include <cstddef>

#include "uefi/protocols/device_path.h"
#include "uefi/uefi_base.h"

inline constexpr EFI_GUID NET_PPPOE_PROTOCOL_GUID =
    EFI_GUID_INIT(0x22F737C9, 0xF55B, 0x4DAF, 0xAC, 0x4E, 0xD7, 0x5E, 0xB6, 0x0F, 0xE6, 0x5A);
// "BraxPppoeData": the interface is a PPPOE_SESSION_DATA record.
inline constexpr EFI_GUID PPPOE_SESSION_DATA_GUID =
    EFI_GUID_INIT(0xA9ED37BF, 0x4A20, 0x469B, 0x86, 0xC2, 0xB9, 0x0F, 0xB6, 0xF3, 0xF7, 0xF4);

constexpr UINTN PPPOE_LOGIN_FIELD_SIZE = 41;  // 40 characters and the terminator

// The caller's record (160 bytes, allocated zero-filled); the caller writes
// the login fields and PPPOEInit the defaults.
struct PPPOE_CONFIG_DATA {
  CHAR8 *ServiceName;
  UINT32 ServiceNameLength;
  CHAR8 *ACName;
  UINT32 ACNameLength;
  UINT8 *ACCookie;
  UINT32 ACCookieLength;
  UINT32 RetryCount;
  UINT16 CurrentProtocol;
  UINT16 LcpRequestLength;
  UINT16 Mru;
  UINT8 AccmSwitch;
  UINT8 MruSwitch;
  UINT8 LoginNameLength;
  UINT8 PasswordLength;
  CHAR8 Login_Name[PPPOE_LOGIN_FIELD_SIZE];
  CHAR8 Login_Password[PPPOE_LOGIN_FIELD_SIZE];
  EFI_IPv4_ADDRESS Address;
  EFI_IPv4_ADDRESS PrimaryDns;
  EFI_IPv4_ADDRESS SecondaryDns;
  // PAP carries the password in the clear: it is answered only when this is
  // 1; otherwise a peer asking for PAP is offered CHAP with MD5 instead.
  UINT8 AllowPap;
};
static_assert(offsetof(PPPOE_CONFIG_DATA, Login_Name) == 58, "PPPOE_CONFIG_DATA layout");
static_assert(offsetof(PPPOE_CONFIG_DATA, Address) == 140, "PPPOE_CONFIG_DATA layout");
static_assert(sizeof(PPPOE_CONFIG_DATA) == 160, "PPPOE_CONFIG_DATA layout");

// A ready-made header for IP datagrams inside the session (22 bytes).
struct EFI_PACKED PPPOE_SESSION_DATA {
  UINT8 Valid;  // 1 while the session is up
  UINT8 ClientAddress[6];
  UINT8 ServerAddress[6];
  UINT8 Reserved;
  UINT16 EtherType;  // 0x8864, least significant byte first
  UINT8 VersionType;
  UINT8 Code;
  UINT8 SessionId[2];  // network order, as in the PADS
  UINT16 PppProtocol;  // 0x0021, least significant byte first
};
static_assert(sizeof(PPPOE_SESSION_DATA) == 22, "PPPOE_SESSION_DATA layout");

struct PPPOE_SERVICE;
struct NET_PPPOE_PROTOCOL;

typedef EFI_STATUS(EFIAPI *NET_PPPOE_DEVICE_HANDLE)(NET_PPPOE_PROTOCOL *This, UINTN *HandleCount,
                                                    EFI_HANDLE **HandleBuffer);
typedef EFI_STATUS(EFIAPI *NET_PPPOE_INIT)(NET_PPPOE_PROTOCOL *This, EFI_HANDLE DeviceHandle,
                                           PPPOE_SERVICE **Service, PPPOE_CONFIG_DATA *Config);
typedef EFI_STATUS(EFIAPI *NET_PPPOE_DISCOVERY)(NET_PPPOE_PROTOCOL *This, PPPOE_SERVICE *Service);
typedef EFI_STATUS(EFIAPI *NET_PPPOE_SESSION)(NET_PPPOE_PROTOCOL *This, PPPOE_SERVICE *Service,
                                              EFI_IPv4_ADDRESS *OwnAddress, EFI_IPv4_ADDRESS *PrimaryDns);
typedef EFI_STATUS(EFIAPI *NET_PPPOE_STOP)(NET_PPPOE_PROTOCOL *This, PPPOE_SERVICE *Service);

struct NET_PPPOE_PROTOCOL {
  EFI_HANDLE ImageHandle;
  EFI_HANDLE Handle;
  NET_PPPOE_DEVICE_HANDLE DeviceHandle;
  NET_PPPOE_INIT PPPOEInit;
  NET_PPPOE_DISCOVERY Discovery;
  NET_PPPOE_SESSION Session;
  NET_PPPOE_STOP PPPOE_Stop;
};
