// PCI Root Bridge I/O: access to the configuration space of every function
// below one root bridge; the program reads only configuration space.
#pragma once

#include "uefi/uefi_base.h"

// Reaches PCI configuration space by address, without needing a handle for each function. A caller
// packs bus, device, function and register with EFI_PCI_ADDRESS and passes the result to Pci.Read,
// with a width and a count of elements of that width. Bus numbers repeat between segments, so
// SegmentNumber is needed to tell two bridges' functions apart.
inline constexpr EFI_GUID EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID =
    EFI_GUID_INIT(0x2F707EBB, 0x4A1A, 0x11D4, 0x9A, 0x38, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D);

enum EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH : UINT32 {
  EfiPciWidthUint8,
  EfiPciWidthUint16,
  EfiPciWidthUint32,
  EfiPciWidthUint64,
};

// A configuration address: bus, device, function, register.
constexpr UINT64 EFI_PCI_ADDRESS(UINT64 bus, UINT64 device, UINT64 function, UINT64 reg) {
  // Nothing is masked, so reg, function and device must each fit in 8 bits or they spill into the
  // next field. Bus 1, device 2, function 3, register 0x10 gives 0x01020310.
  return (bus << 24) | (device << 16) | (function << 8) | reg;
}

struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM)(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                                                   EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                                                                   UINT64 Address, UINTN Count, VOID *Buffer);
struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM Read;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_IO_MEM Write;
};

struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL {
  EFI_HANDLE ParentHandle;
  VOID *PollMem;
  VOID *PollIo;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS Mem;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS Io;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_ACCESS Pci;
  VOID *CopyMem;
  VOID *Map;
  VOID *Unmap;
  VOID *AllocateBuffer;
  VOID *FreeBuffer;
  VOID *Flush;
  VOID *GetAttributes;
  VOID *SetAttributes;
  VOID *Configuration;
  UINT32 SegmentNumber;
};
static_assert(__builtin_offsetof(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL, Pci) == 56, "root bridge I/O layout");
