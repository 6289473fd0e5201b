// IPCP (RFC 1332 with the DNS options of RFC 1877): the record, its
// automaton hooks, and Session with the published session record.
#pragma once

#include "net_pppoe_protocol.h"
#include "ppp_engine.h"

enum IPCP_OPTION : UINT8 {
  IPCP_OPTION_IP_ADDRESS = 3,
  IPCP_OPTION_PRIMARY_DNS = 129,
  IPCP_OPTION_SECONDARY_DNS = 131,
};

struct IPCP_SERVICE {
  UINT8 Flags;
  UINT8 PrimaryDnsSwitch;
  UINT8 SecondaryDnsSwitch;
  PPP_FSM Fsm;  // Fsm.CurrentState is IPCPCurrentState
  EFI_IPv4_ADDRESS OwnAddress;
  EFI_IPv4_ADDRESS ConfiguredAddress;
  EFI_IPv4_ADDRESS PrimaryDns;
  EFI_IPv4_ADDRESS SecondaryDns;
  // Appended: the address the peer named for itself (never taken as ours).
  EFI_IPv4_ADDRESS PeerAddress;
};

extern const PPP_CP_OPS gIpcpOps;

EFI_STATUS PPP_NCP_IP_Interpret(PPP_ENGINE *Engine, UINT8 *Frame, UINTN Length);
EFI_STATUS NCP_IP_Send_Config_Req(PPP_ENGINE *Engine, IPCP_SERVICE *Ipcp);
EFI_STATUS NCP_Configure_Req_Check(PPP_ENGINE *Engine, const UINT8 *Options, UINT16 Length);
EFI_STATUS NCP_Configure_Nak_Check(PPP_ENGINE *Engine, const UINT8 *Options, UINT16 Length);
EFI_STATUS NCP_IP_Configure_Reject_Check(PPP_ENGINE *Engine, const UINT8 *Options, UINT16 Length);

// ---- Session (session.cpp) ----
EFI_STATUS EFIAPI Session(NET_PPPOE_PROTOCOL *This, PPPOE_SERVICE *Service, EFI_IPv4_ADDRESS *OwnAddress,
                          EFI_IPv4_ADDRESS *PrimaryDns);
EFI_STATUS PublishPppoeSessionData(PPPOE_SERVICE *Service);
// Marks the published record as no longer valid (when one is installed).
VOID InvalidatePppoeSessionData();
