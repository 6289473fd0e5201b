// The simulated register file behind include/cpu_access.h: CPUID leaves,
// MSRs, I/O ports, MMIO, PCI configuration space (reached through the PCI
// Express window) and CMOS. Tests and the board stand-in program it here.
// It is independent of the firmware's start and stop; HostCpuReset clears it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "uefi/uefi_base.h"

// Everything back to power-on: no leaves, MSRs, port handlers, MMIO or PCI
// functions; CMOS zeroed; logs emptied; default PCI window; TSC 2 GHz.
void HostCpuReset();

// ---- CPUID -------------------------------------------------------------------
constexpr UINT32 kHostCpuidAnySubleaf = 0xFFFFFFFF;
// Sets what AsmCpuid returns for (leaf, subleaf); kHostCpuidAnySubleaf covers
// every subleaf without an entry of its own. Unset leaves return zeros.
void HostCpuSetCpuid(UINT32 leaf, UINT32 subleaf, UINT32 eax, UINT32 ebx, UINT32 ecx, UINT32 edx);

// ---- MSRs --------------------------------------------------------------------
// Unset MSRs read as 0.
void HostMsrSet(UINT32 index, UINT64 value);
UINT64 HostMsrGet(UINT32 index);
struct HostMsrWrite {
  UINT32 index;
  UINT64 value;
};
const std::vector<HostMsrWrite> &HostMsrWriteLog();

// ---- I/O ports ---------------------------------------------------------------
// width is 1, 2 or 4 bytes.
using HostPortReadHandler = std::function<UINT32(UINT16 port, unsigned width)>;
using HostPortWriteHandler = std::function<void(UINT16 port, unsigned width, UINT32 value)>;
// A port that always reads value (until a write handler or another value changes it).
void HostPortSetValue(UINT16 port, UINT32 value);
// Handlers for one port; either may be empty. They replace the built-in ones
// (0x70-0x73 CMOS, 0xCF9 reset control).
void HostPortSetHandler(UINT16 port, HostPortReadHandler read, HostPortWriteHandler write);
struct HostPortWrite {
  UINT16 port;
  unsigned width;
  UINT32 value;
};
// Every port write, in order; unhandled ports read all ones.
const std::vector<HostPortWrite> &HostPortWriteLog();
std::vector<UINT32> HostPortWrites(UINT16 port);

// ---- MMIO --------------------------------------------------------------------
// Maps width bytes at address holding value (little-endian); mapped bytes
// read back what was last written. Unmapped bytes read as 0xFF.
void HostMmioMap(UINTN address, unsigned width, UINT64 value);
// Maps size bytes of memory-like registers, zero-filled.
void HostMmioMapRange(UINTN base, UINTN size);
using HostMmioReadHandler = std::function<UINT64(UINTN address, unsigned width)>;
using HostMmioWriteHandler = std::function<void(UINTN address, unsigned width, UINT64 value)>;
// Handlers for [base, base + size); they take precedence over mapped bytes.
void HostMmioSetHandler(UINTN base, UINTN size, HostMmioReadHandler read, HostMmioWriteHandler write);
struct HostMmioWrite {
  UINTN address;
  unsigned width;
  UINT64 value;
};
// Every MMIO write (mapped or not), in order.
const std::vector<HostMmioWrite> &HostMmioWriteLog();

// ---- PCI configuration space --------------------------------------------------
// The PCI Express window: MMIO in [base, base + buses MiB) reaches
// configuration space (default 0xF8000000, 64 buses), as do the PciExpress*
// functions, whose addresses are window offsets.
void HostPciSetWindow(UINTN base, unsigned buses);
UINTN HostPciWindowBase();
// Adds a function with a zeroed 4 KiB space and the given ids. Absent
// functions read all ones and ignore writes.
void HostPciAddFunction(UINT8 bus, UINT8 device, UINT8 function, UINT16 vendorId, UINT16 deviceId);
void HostPciConfigWrite(UINT8 bus, UINT8 device, UINT8 function, UINT16 offset, unsigned width, UINT32 value);
UINT32 HostPciConfigRead(UINT8 bus, UINT8 device, UINT8 function, UINT16 offset, unsigned width);

// Handlers for one function's registers: a handler that returns true has
// answered (the read's value in *value) or taken the write; false leaves
// the access to the function's stored bytes.
using HostPciReadHandler =
    std::function<bool(UINT8 bus, UINT8 device, UINT8 function, UINT16 reg, unsigned width, UINT64 *value)>;
using HostPciWriteHandler =
    std::function<bool(UINT8 bus, UINT8 device, UINT8 function, UINT16 reg, unsigned width, UINT64 value)>;
void HostPciSetHandler(UINT8 bus, UINT8 device, UINT8 function, HostPciReadHandler read, HostPciWriteHandler write);
struct HostPciWrite {
  UINT32 offset;  // window offset: bus << 20 | device << 15 | function << 12 | register
  unsigned width;
  UINT64 value;
};
// Every configuration write through the window or the PciExpress* functions.
const std::vector<HostPciWrite> &HostPciWriteLog();

// ---- CMOS --------------------------------------------------------------------
// Indexes 0-127: the standard bank (ports 0x70/0x71); 128-255: the extended
// bank (ports 0x72/0x73, index - 128).
void HostCmosSet(unsigned index, UINT8 value);
UINT8 HostCmosGet(unsigned index);

// ---- Time-stamp counter --------------------------------------------------------
// AsmReadTsc = host clock time at this frequency; a read at the same clock
// time as the one before returns one more than it, so consecutive reads
// always differ while the counter keeps to the clock.
void HostTscSetFrequency(uint64_t hertz);
