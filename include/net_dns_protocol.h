// The update utility's DNS client: one A-record query over a UDP4 child of
// the firmware's network stack, and the addresses the update flow shares.
#pragma once

#include "uefi/protocols/ip4_config.h"
#include "uefi/protocols/service_binding.h"
#include "uefi/protocols/udp4.h"
#include "uefi/uefi.h"

inline constexpr EFI_GUID NET_DNS_PROTOCOL_GUID =
    EFI_GUID_INIT(0x523E5D4F, 0x0EEA, 0x44E3, 0x95, 0x13, 0xD1, 0x5B, 0x92, 0xD2, 0x0F, 0x96);

// Shared values of the update flow: own address and DNS server (set before
// DNSInit; the cable link writes the server its lease offered), the update
// server's address (written by a successful answer).
extern EFI_IPv4_ADDRESS gDnsClientAddress;
extern EFI_IPv4_ADDRESS gDnsServerAddress;
extern EFI_IPv4_ADDRESS gUpdateServerAddress;

struct UDP4_PACK {
  EFI_EVENT_NOTIFY TransmitNotify;
  EFI_EVENT_NOTIFY ReceiveNotify;
  EFI_UDP4_PROTOCOL *Udp4;
  EFI_HANDLE UdpInstanceHandle;
  EFI_SERVICE_BINDING_PROTOCOL *UdpServiceBinding;
  EFI_UDP4_COMPLETION_TOKEN TransmitToken;
  EFI_UDP4_COMPLETION_TOKEN ReceiveToken;
  EFI_UDP4_TRANSMIT_DATA TxData;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS ServerAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT8 TxFlag;
  UINT8 RxFlag;
  UINT16 RemotePort;
};

struct DNS_CONTEXT {
  EFI_IP4_IPCONFIG_DATA *Routes;
  UDP4_PACK *Pack;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE ProtocolHandle;
  EFI_UDP4_CONFIG_DATA *Udp4CfgData;
  UINT16 TransactionId;
  EFI_UDP4_SESSION_DATA *Session;
  EFI_HANDLE Device;
};

struct NET_DNS_PROTOCOL;

typedef EFI_STATUS(EFIAPI *NET_DNS_DEVICE_HANDLE)(NET_DNS_PROTOCOL *This, UINTN *HandleCount, EFI_HANDLE **Handles);
typedef EFI_STATUS(EFIAPI *NET_DNS_INIT)(NET_DNS_PROTOCOL *This, DNS_CONTEXT **Context, EFI_IPv4_ADDRESS *SubnetMask);
typedef EFI_STATUS(EFIAPI *NET_DNS_CONNECT)(NET_DNS_PROTOCOL *This, EFI_HANDLE Device, EFI_IP4_IPCONFIG_DATA *Routes,
                                            DNS_CONTEXT *Context);
// 0: an A record was found (gUpdateServerAddress written); 1: an answer came
// that cannot be used; otherwise the error (EFI_NOT_FOUND: the name does not
// exist; EFI_TIMEOUT: no answer; EFI_INVALID_PARAMETER: a name past the limits).
typedef EFI_STATUS(EFIAPI *NET_DNS_GET_IP_BY_NAME)(NET_DNS_PROTOCOL *This, DNS_CONTEXT *Context, const CHAR8 *Name);
typedef EFI_STATUS(EFIAPI *NET_DNS_GET_IDX_IP_BY_NAME)(NET_DNS_PROTOCOL *This, DNS_CONTEXT *Context);

struct NET_DNS_PROTOCOL {
  EFI_HANDLE ImageHandle;
  EFI_HANDLE ProtocolHandle;
  NET_DNS_DEVICE_HANDLE DNSDeviceHandle;
  NET_DNS_INIT DNSInit;
  NET_DNS_CONNECT DNSConnect;
  NET_DNS_GET_IP_BY_NAME GetIPbyName;
  NET_DNS_GET_IDX_IP_BY_NAME GetIdxIPbyName;
};

extern NET_DNS_PROTOCOL gNetDnsProtocol;
