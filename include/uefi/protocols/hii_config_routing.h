// HII Config Routing: moves configuration strings between the browser and
// the drivers that own the storage, and converts them to and from blocks.
#pragma once

#include "uefi/uefi_base.h"
#include "uefi/hii/hii_package.h"
#include "uefi/protocols/device_path.h"

// Declares the binary interface found under this GUID: a table of six function pointers with no
// code behind it here. Settings travel as CHAR16 text. Four of the calls report through Progress
// how far they read their input, and four hand back a new string through an EFI_STRING pointer.
// BlockToConfig and ConfigToBlock are the two directions between that text and a flat byte block.
inline constexpr EFI_GUID EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID =
    EFI_GUID_INIT(0x587E72D7, 0xCC50, 0x4F79, 0x82, 0x09, 0xCA, 0x29, 0x1F, 0xC1, 0xA1, 0x0F);

struct EFI_HII_CONFIG_ROUTING_PROTOCOL;

// Progress is set to a place inside the caller's own Request, so it is only usable while that
// string exists. Results is a separate buffer that the caller frees.
typedef EFI_STATUS(EFIAPI *EFI_HII_EXTRACT_CONFIG)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                   const CHAR16 *Request, const CHAR16 **Progress,
                                                   EFI_STRING *Results);
typedef EFI_STATUS(EFIAPI *EFI_HII_EXPORT_CONFIG)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, EFI_STRING *Results);
typedef EFI_STATUS(EFIAPI *EFI_HII_ROUTE_CONFIG)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                 const CHAR16 *Configuration, const CHAR16 **Progress);
typedef EFI_STATUS(EFIAPI *EFI_HII_BLOCK_TO_CONFIG)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                    const CHAR16 *ConfigRequest, const UINT8 *Block,
                                                    UINTN BlockSize, EFI_STRING *Config, const CHAR16 **Progress);
// BlockSize is a pointer here, unlike in BlockToConfig, because it also carries a result: on
// success it holds the offset of the last byte written, so 7 means the block was touched up to its
// eighth byte.
typedef EFI_STATUS(EFIAPI *EFI_HII_CONFIG_TO_BLOCK)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                    const CHAR16 *ConfigResp, UINT8 *Block, UINTN *BlockSize,
                                                    const CHAR16 **Progress);
// AltCfgId is a pointer so that null, which asks for the current settings, differs from a real id
// of 0.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_ALT_CFG)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                const CHAR16 *ConfigResp, const EFI_GUID *Guid, const CHAR16 *Name,
                                                const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const UINT16 *AltCfgId,
                                                EFI_STRING *AltCfgResp);

struct EFI_HII_CONFIG_ROUTING_PROTOCOL {
  EFI_HII_EXTRACT_CONFIG ExtractConfig;
  EFI_HII_EXPORT_CONFIG ExportConfig;
  EFI_HII_ROUTE_CONFIG RouteConfig;
  EFI_HII_BLOCK_TO_CONFIG BlockToConfig;
  EFI_HII_CONFIG_TO_BLOCK ConfigToBlock;
  EFI_HII_GET_ALT_CFG GetAltConfig;
};
// Six pointers of 8 bytes give 48, so this header builds only for 64-bit targets.
static_assert(sizeof(EFI_HII_CONFIG_ROUTING_PROTOCOL) == 48, "EFI_HII_CONFIG_ROUTING_PROTOCOL layout");
