// The PPPoE client: its service record, peer record, frame layout and the
// functions of discovery, framing, reception and the 0.5-second timer.
#pragma once

#include "net_pppoe_protocol.h"
#include "uefi/protocols/ip4.h"
#include "uefi/protocols/managed_network.h"
#include "uefi/protocols/service_binding.h"
#include "uefi/uefi.h"

struct PPP_ENGINE;

// Frame layout: the Ethernet header is part of every frame built or kept.
constexpr UINTN PPPOE_OFFSET_DESTINATION = 0;
constexpr UINTN PPPOE_OFFSET_SOURCE = 6;
constexpr UINTN PPPOE_OFFSET_ETHERTYPE = 12;
constexpr UINTN PPPOE_OFFSET_VERSION_TYPE = 14;
constexpr UINTN PPPOE_OFFSET_CODE = 15;
constexpr UINTN PPPOE_OFFSET_SESSION_ID = 16;
constexpr UINTN PPPOE_OFFSET_LENGTH = 18;
constexpr UINTN PPPOE_OFFSET_PAYLOAD = 20;   // tags, or the PPP protocol field
constexpr UINTN PPPOE_OFFSET_PPP_PACKET = 22;
constexpr UINTN PPPOE_HEADER_SIZE = 20;       // Ethernet and PPPoE headers
constexpr UINTN PPPOE_ETHERNET_HEADER_SIZE = 14;
constexpr UINTN PPPOE_TAG_AREA_SIZE = 1484;
constexpr UINTN PPPOE_DISCOVERY_FRAME_SIZE = PPPOE_HEADER_SIZE + PPPOE_TAG_AREA_SIZE;

constexpr UINT16 PPPOE_ETHERTYPE_DISCOVERY = 0x8863;
constexpr UINT16 PPPOE_ETHERTYPE_SESSION = 0x8864;
constexpr UINT8 PPPOE_VERSION_TYPE = 0x11;

constexpr UINT8 PPPOE_CODE_SESSION = 0x00;
constexpr UINT8 PPPOE_CODE_PADO = 0x07;
constexpr UINT8 PPPOE_CODE_PADI = 0x09;
constexpr UINT8 PPPOE_CODE_PADR = 0x19;
constexpr UINT8 PPPOE_CODE_PADS = 0x65;
constexpr UINT8 PPPOE_CODE_PADT = 0xA7;

constexpr UINT16 PPPOE_TAG_END_OF_LIST = 0x0000;
constexpr UINT16 PPPOE_TAG_SERVICE_NAME = 0x0101;
constexpr UINT16 PPPOE_TAG_AC_NAME = 0x0102;
constexpr UINT16 PPPOE_TAG_HOST_UNIQ = 0x0103;
constexpr UINT16 PPPOE_TAG_AC_COOKIE = 0x0104;
constexpr UINT16 PPPOE_TAG_SERVICE_NAME_ERROR = 0x0201;
constexpr UINT16 PPPOE_TAG_AC_SYSTEM_ERROR = 0x0202;
constexpr UINT16 PPPOE_TAG_GENERIC_ERROR = 0x0203;

enum PPPOE_STATE : UINT16 {
  PPPOE_STATE_IDLE = 0,
  PPPOE_STATE_PADI_SENT = 1,
  PPPOE_STATE_PADR_SENT = 2,
  PPPOE_STATE_SESSION = 3,
  PPPOE_STATE_TERMINATED = 4,
};

enum PPPOE_FAILURE_REASON : UINT16 {
  PPPOE_FAILURE_NONE = 0,
  PPPOE_FAILURE_DISCOVERY = 1,
  PPPOE_FAILURE_LCP = 2,
  PPPOE_FAILURE_PAP = 3,
  PPPOE_FAILURE_CHAP = 4,
  PPPOE_FAILURE_IPCP = 5,
};

constexpr UINT8 PPPOE_DISCOVERY_MAX_RETRIES = 5;  // resends after the first frame
constexpr UINT64 PPPOE_TIMER_PERIOD = 5000000;    // 0.5 s in 100-ns units

struct PPPOE_PEER {
  EFI_MAC_ADDRESS AcMac;
  EFI_MAC_ADDRESS OwnMac;
  UINT8 SessionId[2];  // network order, as in the PADS
};

struct PPPOE_RECEIVE_CONTEXT {
  VOID (*Receive)(struct PPPOE_SERVICE *Service, EFI_MANAGED_NETWORK_RECEIVE_DATA *RxData);
  struct PPPOE_SERVICE *Service;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN Token;
};

struct PPPOE_SERVICE {
  EFI_SERVICE_BINDING_PROTOCOL *MnpServiceBinding;
  EFI_MANAGED_NETWORK_PROTOCOL *Mnp;
  EFI_SERVICE_BINDING_PROTOCOL *Ip4ServiceBinding;
  EFI_IP4_PROTOCOL *Ip4;
  EFI_SIMPLE_NETWORK_MODE SnpMode;
  EFI_HANDLE Ip4ChildHandle;
  EFI_HANDLE MnpChildHandle;
  EFI_HANDLE ImageHandle;
  EFI_MANAGED_NETWORK_CONFIG_DATA MnpConfigData;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN *LastRxToken;
  PPPOE_RECEIVE_CONTEXT *ReceiveContext;
  EFI_EVENT TimerEvent;
  UINT16 PPPOEState;
  UINT16 FailureReason;
  UINT32 PPPOEHostUniq;
  UINT32 SessionFrameCount;
  PPPOE_PEER *Peer;
  UINT8 *DiscoveryFrame;
  PPP_ENGINE *Engine;
  PPPOE_CONFIG_DATA *Config;
  EFI_EVENT_NOTIFY TimerFunction;
  // Appended: the device the children belong to, the length of the current
  // discovery frame, and whether the failure came from a peer that stopped
  // answering (retries exhausted) rather than from a refusal.
  EFI_HANDLE DeviceHandle;
  UINTN DiscoveryFrameLength;
  BOOLEAN TimedOut;
};

// ---- Set-up and stop (pppoe_init.cpp) ----
EFI_STATUS EFIAPI PppoeDeviceHandle(NET_PPPOE_PROTOCOL *This, UINTN *HandleCount, EFI_HANDLE **HandleBuffer);
EFI_STATUS EFIAPI PPPOEInit(NET_PPPOE_PROTOCOL *This, EFI_HANDLE DeviceHandle, PPPOE_SERVICE **Service,
                            PPPOE_CONFIG_DATA *Config);
EFI_STATUS EFIAPI PPPOE_Stop(NET_PPPOE_PROTOCOL *This, PPPOE_SERVICE *Service);
// Ends the PPPoE session (a PADT when one is up) and forgets the offer.
VOID PPPOETerminate(PPPOE_SERVICE *Service);
// Configures the client's managed-network child for one ethertype (0 for
// every ethertype).
EFI_STATUS ConfigureMnpFilter(PPPOE_SERVICE *Service, UINT16 EtherType);
// Zeroes every copy of the login name and password the client holds.
VOID PppoeWipeCredentials(PPPOE_SERVICE *Service);
// The protocol instance with its members filled; the update utility
// installs it and writes the two handles.
extern NET_PPPOE_PROTOCOL gNetPppoeProtocol;

// ---- Discovery (pppoe_discovery.cpp) ----
EFI_STATUS EFIAPI Discovery(NET_PPPOE_PROTOCOL *This, PPPOE_SERVICE *Service);
VOID PPPOE_Send_PADI(PPPOE_SERVICE *Service);
VOID PPPOE_Send_PADR(PPPOE_SERVICE *Service);
VOID PPPOE_Send_PADT(PPPOE_SERVICE *Service);
// Appends a tag to a discovery frame; EFI_ABORTED when the tag area has no
// room for it (nothing is added then).
EFI_STATUS PPPOE_Append_Tag(UINT8 *Frame, UINT16 Type, UINT16 Length, const UINT8 *Value);
// Handles the current discovery frame (Service->DiscoveryFrame).
VOID PPPOE_Receive_Discovery(PPPOE_SERVICE *Service);

// Tags of one discovery frame, gathered by PppoeParseTags.
struct PPPOE_TAG_VIEW {
  const UINT8 *Value;
  UINT16 Length;
  BOOLEAN Present;
};
struct PPPOE_DISCOVERY_TAGS {
  PPPOE_TAG_VIEW ServiceName;       // the one that matched the configured name, else the last
  BOOLEAN ServiceNameMatched;
  UINT32 ServiceNameCount;
  PPPOE_TAG_VIEW AcName;            // the last
  PPPOE_TAG_VIEW AcCookie;          // the last
  PPPOE_TAG_VIEW HostUniq;          // the first
  BOOLEAN HostUniqWrongLength;
  const CHAR8 *ErrorName;           // the first error tag's name, or null
};
// Walks the tag area of a discovery frame of `length` bytes (header
// included). EFI_INVALID_PARAMETER when the header or a tag is malformed.
EFI_STATUS PppoeParseTags(const UINT8 *Frame, UINTN Length, const CHAR8 *ServiceName, UINT32 ServiceNameLength,
                          PPPOE_DISCOVERY_TAGS *Tags);

// ---- Frames (pppoe_frames.cpp) ----
EFI_STATUS PPPOE_Send_Frame(PPPOE_SERVICE *Service, UINT8 *Frame);
UINT8 *PPPOE_Build_Session_Frame(PPP_ENGINE *Engine, const VOID *OptionBlock, UINT16 PppPacketLength,
                                 UINT16 PppProtocol);
// Arms the receive token (once per discovery).
EFI_STATUS PppoeStartReceive(PPPOE_SERVICE *Service);
// Rebuilds one received frame and hands it to the discovery or session
// handler; the receive data is recycled.
VOID Receive_PPPOE_Frame(PPPOE_SERVICE *Service, EFI_MANAGED_NETWORK_RECEIVE_DATA *RxData);
VOID PPPOE_Receive_Session(PPPOE_SERVICE *Service, UINT8 *Frame, UINTN Length);

// ---- Timer (pppoe_timer.cpp) ----
VOID EFIAPI PPPOE_Timer(EFI_EVENT Event, VOID *Context);
