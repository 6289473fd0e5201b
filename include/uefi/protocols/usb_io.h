// USB I/O: one USB interface of a device, its transfers and descriptors.
#pragma once

#include "uefi/uefi_base.h"

// Describes how a driver talks to one USB interface: the descriptors it reads, the setup packet it
// sends and the call table that does both. Synchronous transfers report twice, through the
// returned EFI_STATUS and through a separate word of EFI_USB_ERR bits; asynchronous ones hand
// their data and error bits to a callback. The descriptor structs match the bytes on the wire, so
// their order, widths and packing are fixed.
inline constexpr EFI_GUID EFI_USB_IO_PROTOCOL_GUID =
    EFI_GUID_INIT(0x2B2F68D6, 0x0CD2, 0x44CF, 0x8E, 0x8B, 0xBB, 0xA2, 0x0B, 0x1B, 0x5B, 0x75);

// Descriptors as the device sends them: packed, little-endian.
struct EFI_PACKED EFI_USB_DEVICE_DESCRIPTOR {
  UINT8 Length;
  UINT8 DescriptorType;
  // Binary-coded decimal: 0x0200 reads as USB 2.0.
  UINT16 BcdUSB;
  UINT8 DeviceClass;
  UINT8 DeviceSubClass;
  UINT8 DeviceProtocol;
  UINT8 MaxPacketSize0;
  UINT16 IdVendor;
  UINT16 IdProduct;
  UINT16 BcdDevice;
  // This and the next two are string numbers for UsbGetStringDescriptor, not text; 0 means the
  // device has no such string.
  UINT8 StrManufacturer;
  UINT8 StrProduct;
  UINT8 StrSerialNumber;
  UINT8 NumConfigurations;
};
static_assert(sizeof(EFI_USB_DEVICE_DESCRIPTOR) == 18, "EFI_USB_DEVICE_DESCRIPTOR layout");
// Four single bytes follow the two leading bytes and BcdUSB: 2 + 2 + 4 = 8.
static_assert(offsetof(EFI_USB_DEVICE_DESCRIPTOR, IdVendor) == 8, "EFI_USB_DEVICE_DESCRIPTOR layout");

struct EFI_PACKED EFI_USB_CONFIG_DESCRIPTOR {
  UINT8 Length;
  UINT8 DescriptorType;
  // Covers this descriptor and the interface and endpoint descriptors sent after it. One interface
  // with two endpoints gives 9 + 9 + 2 * 7 = 32, while sizeof here stays 9.
  UINT16 TotalLength;
  UINT8 NumInterfaces;
  UINT8 ConfigurationValue;
  UINT8 Configuration;
  UINT8 Attributes;
  // In units of 2 mA for a USB 2.0 device, so 50 stands for 100 mA.
  UINT8 MaxPower;
};
// Without packing, the UINT16 member would round the size up to 10.
static_assert(sizeof(EFI_USB_CONFIG_DESCRIPTOR) == 9, "EFI_USB_CONFIG_DESCRIPTOR layout");

struct EFI_PACKED EFI_USB_INTERFACE_DESCRIPTOR {
  UINT8 Length;
  UINT8 DescriptorType;
  UINT8 InterfaceNumber;
  UINT8 AlternateSetting;
  // Leaves out endpoint 0, so an interface that uses control transfers alone reports 0.
  UINT8 NumEndpoints;
  UINT8 InterfaceClass;
  UINT8 InterfaceSubClass;
  UINT8 InterfaceProtocol;
  UINT8 Interface;
};
static_assert(sizeof(EFI_USB_INTERFACE_DESCRIPTOR) == 9, "EFI_USB_INTERFACE_DESCRIPTOR layout");

struct EFI_PACKED EFI_USB_ENDPOINT_DESCRIPTOR {
  UINT8 Length;
  UINT8 DescriptorType;
  // Bit 7 is the direction and the low four bits the number: 0x81 is IN endpoint 1, 0x01 is OUT
  // endpoint 1. The transfer calls take this whole byte as DeviceEndpoint.
  UINT8 EndpointAddress;
  // The low two bits give the transfer type: 0 control, 1 isochronous, 2 bulk, 3 interrupt.
  UINT8 Attributes;
  UINT16 MaxPacketSize;
  UINT8 Interval;
};
// Packing keeps this at 7; natural alignment would pad it to 8 and put every following descriptor
// in a buffer out of step.
static_assert(sizeof(EFI_USB_ENDPOINT_DESCRIPTOR) == 7, "EFI_USB_ENDPOINT_DESCRIPTOR layout");

struct EFI_PACKED EFI_USB_DEVICE_REQUEST {
  // Bit 7 set means data flows from device to host, so it has to agree with the Direction argument
  // of the control transfer.
  UINT8 RequestType;
  UINT8 Request;
  UINT16 Value;
  UINT16 Index;
  // Size of the data stage in bytes; 0 when the request carries no data.
  UINT16 Length;
};
static_assert(sizeof(EFI_USB_DEVICE_REQUEST) == 8, "EFI_USB_DEVICE_REQUEST layout");

// The fixed UINT32 base keeps the argument 32 bits wide whatever the compiler would choose for an
// enum.
enum EFI_USB_DATA_DIRECTION : UINT32 { EfiUsbDataIn, EfiUsbDataOut, EfiUsbNoData };

// Transfer result bits.
constexpr UINT32 EFI_USB_NOERROR = 0x00;
// Each error has its own bit, so test with a mask and not with equality: 0x42 is a stall together
// with a timeout.
constexpr UINT32 EFI_USB_ERR_NOTEXECUTE = 0x01;
constexpr UINT32 EFI_USB_ERR_STALL = 0x02;
constexpr UINT32 EFI_USB_ERR_BUFFER = 0x04;
constexpr UINT32 EFI_USB_ERR_BABBLE = 0x08;
constexpr UINT32 EFI_USB_ERR_NAK = 0x10;
constexpr UINT32 EFI_USB_ERR_CRC = 0x20;
constexpr UINT32 EFI_USB_ERR_TIMEOUT = 0x40;
constexpr UINT32 EFI_USB_ERR_BITSTUFF = 0x80;
constexpr UINT32 EFI_USB_ERR_SYSTEM = 0x100;

// Status holds EFI_USB_ERR bits, not an EFI_STATUS, so EFI_ERROR would never see a failure in it.
typedef EFI_STATUS(EFIAPI *EFI_ASYNC_USB_TRANSFER_CALLBACK)(VOID *Data, UINTN DataLength, VOID *Context,
                                                            UINT32 Status);

struct EFI_USB_IO_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_USB_IO_CONTROL_TRANSFER)(EFI_USB_IO_PROTOCOL *This, EFI_USB_DEVICE_REQUEST *Request,
                                                        EFI_USB_DATA_DIRECTION Direction, UINT32 Timeout,
                                                        VOID *Data, UINTN DataLength, UINT32 *Status);
// DataLength goes in as the buffer size and comes back as the bytes moved, so set it again before
// each call. The control transfer takes its length by value instead.
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_BULK_TRANSFER)(EFI_USB_IO_PROTOCOL *This, UINT8 DeviceEndpoint, VOID *Data,
                                                     UINTN *DataLength, UINTN Timeout, UINT32 *Status);
// IsNewTransfer TRUE starts polling the endpoint; FALSE with the same endpoint stops it. Context
// is passed through to the callback and must stay valid until then.
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_ASYNC_INTERRUPT_TRANSFER)(EFI_USB_IO_PROTOCOL *This, UINT8 DeviceEndpoint,
                                                                BOOLEAN IsNewTransfer, UINTN PollingInterval,
                                                                UINTN DataLength,
                                                                EFI_ASYNC_USB_TRANSFER_CALLBACK InterruptCallBack,
                                                                VOID *Context);
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_SYNC_INTERRUPT_TRANSFER)(EFI_USB_IO_PROTOCOL *This, UINT8 DeviceEndpoint,
                                                               VOID *Data, UINTN *DataLength, UINTN Timeout,
                                                               UINT32 *Status);
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_ISOCHRONOUS_TRANSFER)(EFI_USB_IO_PROTOCOL *This, UINT8 DeviceEndpoint,
                                                            VOID *Data, UINTN DataLength, UINT32 *Status);
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_ASYNC_ISOCHRONOUS_TRANSFER)(EFI_USB_IO_PROTOCOL *This, UINT8 DeviceEndpoint,
                                                                  VOID *Data, UINTN DataLength,
                                                                  EFI_ASYNC_USB_TRANSFER_CALLBACK IsochronousCallBack,
                                                                  VOID *Context);
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_DEVICE_DESCRIPTOR)(EFI_USB_IO_PROTOCOL *This,
                                                             EFI_USB_DEVICE_DESCRIPTOR *DeviceDescriptor);
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_CONFIG_DESCRIPTOR)(EFI_USB_IO_PROTOCOL *This,
                                                             EFI_USB_CONFIG_DESCRIPTOR *ConfigurationDescriptor);
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_INTERFACE_DESCRIPTOR)(EFI_USB_IO_PROTOCOL *This,
                                                                EFI_USB_INTERFACE_DESCRIPTOR *InterfaceDescriptor);
// EndpointIndex is a position from 0 to NumEndpoints - 1, not an endpoint address; the address is
// read from the descriptor returned.
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_ENDPOINT_DESCRIPTOR)(EFI_USB_IO_PROTOCOL *This, UINT8 EndpointIndex,
                                                               EFI_USB_ENDPOINT_DESCRIPTOR *EndpointDescriptor);
// The string comes back in pool memory that the caller frees.
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_STRING_DESCRIPTOR)(EFI_USB_IO_PROTOCOL *This, UINT16 LangID,
                                                             UINT8 StringID, CHAR16 **String);
// TableSize is in bytes; the table stays with the protocol.
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_GET_SUPPORTED_LANGUAGE)(EFI_USB_IO_PROTOCOL *This, UINT16 **LangIDTable,
                                                              UINT16 *TableSize);
typedef EFI_STATUS(EFIAPI *EFI_USB_IO_PORT_RESET)(EFI_USB_IO_PROTOCOL *This);

struct EFI_USB_IO_PROTOCOL {
  EFI_USB_IO_CONTROL_TRANSFER UsbControlTransfer;
  EFI_USB_IO_BULK_TRANSFER UsbBulkTransfer;
  EFI_USB_IO_ASYNC_INTERRUPT_TRANSFER UsbAsyncInterruptTransfer;
  EFI_USB_IO_SYNC_INTERRUPT_TRANSFER UsbSyncInterruptTransfer;
  EFI_USB_IO_ISOCHRONOUS_TRANSFER UsbIsochronousTransfer;
  EFI_USB_IO_ASYNC_ISOCHRONOUS_TRANSFER UsbAsyncIsochronousTransfer;
  EFI_USB_IO_GET_DEVICE_DESCRIPTOR UsbGetDeviceDescriptor;
  EFI_USB_IO_GET_CONFIG_DESCRIPTOR UsbGetConfigDescriptor;
  EFI_USB_IO_GET_INTERFACE_DESCRIPTOR UsbGetInterfaceDescriptor;
  EFI_USB_IO_GET_ENDPOINT_DESCRIPTOR UsbGetEndpointDescriptor;
  EFI_USB_IO_GET_STRING_DESCRIPTOR UsbGetStringDescriptor;
  EFI_USB_IO_GET_SUPPORTED_LANGUAGE UsbGetSupportedLanguages;
  EFI_USB_IO_PORT_RESET UsbPortReset;
};
static_assert(sizeof(EFI_USB_IO_PROTOCOL) == 104, "EFI_USB_IO_PROTOCOL layout");
// The six transfer calls come first, 6 * 8 = 48; a member added or moved among them would redirect
// every later call.
static_assert(offsetof(EFI_USB_IO_PROTOCOL, UsbGetDeviceDescriptor) == 48, "EFI_USB_IO_PROTOCOL layout");
