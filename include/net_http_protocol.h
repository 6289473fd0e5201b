// The update utility's HTTP/1.1 client over TCP4 and its download of the
// image archive (unzipped, checked by CRC-32, copied to USB drives).
#pragma once

#include "net_dns_protocol.h"
#include "update_index_info.h"
#include "uefi/protocols/tcp4.h"

inline constexpr EFI_GUID NET_HTTP_PROTOCOL_GUID =
    EFI_GUID_INIT(0x91B026B9, 0x6411, 0x4E82, 0x84, 0x26, 0x3A, 0xB1, 0x7C, 0x27, 0xFC, 0x56);
inline constexpr EFI_GUID NET_DOWNLOAD_PROTOCOL_GUID =
    EFI_GUID_INIT(0xF43B7AC1, 0xF230, 0x4037, 0xB2, 0x08, 0x09, 0x5D, 0x64, 0x85, 0x8C, 0xB6);

constexpr UINTN HTTP_RECEIVE_FRAGMENT = 4096;
constexpr UINTN HTTP_FILE_NAME_CHARS = 16;  // the download file name, terminator included

struct TCP4_CONNECTION {
  EFI_EVENT_NOTIFY ConnectNotify;
  EFI_EVENT_NOTIFY TransmitNotify;
  EFI_EVENT_NOTIFY ReceiveNotify;
  EFI_EVENT_NOTIFY CloseNotify;
  EFI_TCP4_PROTOCOL *Tcp4;
  EFI_HANDLE Tcp4Handle;
  EFI_SERVICE_BINDING_PROTOCOL *Tcp4ServiceBinding;
  EFI_TCP4_CONNECTION_TOKEN ConnectToken;
  EFI_TCP4_IO_TOKEN TransmitToken;
  EFI_TCP4_IO_TOKEN ReceiveToken;
  EFI_TCP4_TRANSMIT_DATA TxData;
  EFI_TCP4_RECEIVE_DATA RxData;
  UINT8 *ReceiveBuffer;  // HTTP_RECEIVE_FRAGMENT bytes and a terminating zero
  EFI_TCP4_CLOSE_TOKEN CloseToken;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  UINT8 ConnectDone;
  UINT8 TransmitDone;
  UINT8 ReceiveDone;
  UINT8 CloseDone;
  UINT16 RemotePort;
};

struct HTTP_CONTEXT {
  EFI_IP4_IPCONFIG_DATA *Routes;
  UINT8 *Rom;
  UINT64 RomSize;
  UINT8 *ZipBuffer;
  UINT64 ZipRomSize;
  CHAR16 OutFileName[128];
  TCP4_CONNECTION *Connection;
  TCP4_CONNECTION *SecondConnection;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE ProtocolHandle;
  UINT8 IndexCount;
  UPDATE_INDEX_INFO *IdexDataptr;
  EFI_TCP4_CONFIG_DATA *TcpConfig;
};

struct NET_HTTP_PROTOCOL;

struct NET_HTTP_PROTOCOL {
  EFI_HANDLE ImageHandle;
  EFI_HANDLE ProtocolHandle;
  HTTP_CONTEXT *Context;
  EFI_STATUS(EFIAPI *DeviceHandle)(NET_HTTP_PROTOCOL *This, UINTN *HandleCount, EFI_HANDLE **Handles);
  EFI_STATUS(EFIAPI *StrToIPv4)(const CHAR16 *Text, EFI_IPv4_ADDRESS *Address);
  EFI_STATUS(EFIAPI *HTTPInit)(NET_HTTP_PROTOCOL *This, HTTP_CONTEXT **Context, EFI_IPv4_ADDRESS *Address,
                               EFI_IPv4_ADDRESS *SubnetMask);
  EFI_STATUS(EFIAPI *HTTPConnect)(NET_HTTP_PROTOCOL *This, EFI_HANDLE Device, EFI_IP4_IPCONFIG_DATA *Routes,
                                  HTTP_CONTEXT *Context);
  EFI_STATUS(EFIAPI *GET_Idx)(NET_HTTP_PROTOCOL *This, HTTP_CONTEXT *Context, const CHAR8 *Host, const CHAR8 *Path);
  VOID *Reserved;
  EFI_STATUS(EFIAPI *HTTPDisconnect)(NET_HTTP_PROTOCOL *This, HTTP_CONTEXT *Context);
};

struct DOWNLOAD_FILE_NAME {
  CHAR16 *FileName;
};

struct NET_DOWNLOAD_PROTOCOL;

struct NET_DOWNLOAD_PROTOCOL {
  HTTP_CONTEXT *Context;
  // Fetches the archive at the path; with Unzip its first entry is inflated
  // and CRC-checked into *Image; with CopyToUsb that image (or the archive)
  // is written to every USB volume, only when everything before succeeded.
  EFI_STATUS(EFIAPI *Download_File)(NET_DOWNLOAD_PROTOCOL *This, const CHAR8 *Host, const CHAR8 *Path,
                                    BOOLEAN Unzip, BOOLEAN CopyToUsb, UINT8 **Image, UINT64 *ImageSize);
  EFI_STATUS(EFIAPI *GetProgress)(NET_DOWNLOAD_PROTOCOL *This, INT64 *Total, UINT64 *Received);
  DOWNLOAD_FILE_NAME *FileNames;
};

extern NET_HTTP_PROTOCOL gNetHttpProtocol;
extern NET_DOWNLOAD_PROTOCOL gNetDownloadProtocol;
