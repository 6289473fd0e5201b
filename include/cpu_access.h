// Processor and chipset access: I/O ports, memory-mapped registers, MSRs,
// CPUID, the time-stamp counter, PCI Express configuration space through its
// memory window, and CMOS through ports 0x70/0x71. Product code reaches the
// hardware only through these; the host build backs them with a simulated
// register file.
#pragma once

#include "uefi/uefi_base.h"

UINT8 IoRead8(UINT16 port);
UINT16 IoRead16(UINT16 port);
UINT32 IoRead32(UINT16 port);
UINT8 IoWrite8(UINT16 port, UINT8 value);
UINT16 IoWrite16(UINT16 port, UINT16 value);
UINT32 IoWrite32(UINT16 port, UINT32 value);

UINT8 MmioRead8(UINTN address);
UINT16 MmioRead16(UINTN address);
UINT32 MmioRead32(UINTN address);
UINT64 MmioRead64(UINTN address);
UINT8 MmioWrite8(UINTN address, UINT8 value);
UINT16 MmioWrite16(UINTN address, UINT16 value);
UINT32 MmioWrite32(UINTN address, UINT32 value);
UINT64 MmioWrite64(UINTN address, UINT64 value);

UINT64 AsmReadMsr64(UINT32 index);
UINT64 AsmWriteMsr64(UINT32 index, UINT64 value);

// Any output pointer may be null.
VOID AsmCpuid(UINT32 leaf, UINT32 subleaf, UINT32 *eax, UINT32 *ebx, UINT32 *ecx, UINT32 *edx);

UINT64 AsmReadTsc();

// Configuration-space address inside the PCI Express window (the window base
// is added by the access functions).
constexpr UINTN PCI_EXPRESS_ADDRESS(UINTN bus, UINTN device, UINTN function, UINTN offset) {
  return ((bus & 0xFF) << 20) | ((device & 0x1F) << 15) | ((function & 0x07) << 12) | (offset & 0xFFF);
}
UINT8 PciExpressRead8(UINTN address);
UINT16 PciExpressRead16(UINTN address);
UINT32 PciExpressRead32(UINTN address);
UINT8 PciExpressWrite8(UINTN address, UINT8 value);
UINT16 PciExpressWrite16(UINTN address, UINT16 value);
UINT32 PciExpressWrite32(UINTN address, UINT32 value);

// Standard CMOS bank through index port 0x70 and data port 0x71.
UINT8 CmosRead(UINT8 index);
UINT8 CmosWrite(UINT8 index, UINT8 value);
