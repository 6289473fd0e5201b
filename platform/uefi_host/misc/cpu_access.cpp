// Host versions of the processor and chipset access functions, over a
// simulated register file that tests and the board stand-in program.
#include <map>
#include <tuple>

#include "cpu_access.h"
#include "misc/host_cpu.h"
#include "runtime/host_runtime.h"

namespace {

// Routes simulated port, memory, MSR, CPUID, CMOS, time-stamp and PCI accesses to one shared
// register file, gRegs. The port, memory and PCI functions narrow down to PortRead, PortWrite,
// MmioAccess and PciAccess, which log a write before acting on it and try programmed handlers
// before stored values. A port or address that nothing claims reads as all ones. An MMIO access
// inside the PCI window continues into PciAccess, while the PciExpress* functions enter there
// directly. The Host* functions fill the state and read the logs back.
constexpr UINTN kPciWindowSize = 256u << 20;  // offsets the PciExpress* functions can encode

// Either member may be empty. The mere presence of an entry takes the port away from the built-in
// chipset ports, for reads and writes alike.
struct PortHandlers {
  HostPortReadHandler read;
  HostPortWriteHandler write;
};
struct MmioHandlers {
  UINTN base, size;
  HostMmioReadHandler read;
  HostMmioWriteHandler write;
};
struct PciHandlers {
  HostPciReadHandler read;
  HostPciWriteHandler write;
};
struct Registers {
  std::map<std::pair<UINT32, UINT32>, std::tuple<UINT32, UINT32, UINT32, UINT32>> cpuid;
  std::map<UINT32, UINT64> msrs;
  std::vector<HostMsrWrite> msrWrites;
  std::map<UINT16, PortHandlers> ports;
  std::map<UINT16, UINT32> portValues;
  std::vector<HostPortWrite> portWrites;
  // One entry per mapped byte; an address without an entry reads 0xFF and ignores writes.
  std::map<UINTN, UINT8> mmio;
  std::vector<MmioHandlers> mmioHandlers;
  std::vector<HostMmioWrite> mmioWrites;
  UINTN pciBase = 0xF8000000;
  UINTN pciWindowBytes = 64u << 20;
  std::map<UINT32, std::vector<UINT8>> pci;  // key: bus << 8 | device << 3 | function
  std::map<UINT32, PciHandlers> pciHandlers;
  std::vector<HostPciWrite> pciWrites;
  // Both banks share the array: 0 to 127 lie behind ports 0x70/0x71, 128 to 255 behind 0x72/0x73.
  UINT8 cmos[256] = {};
  UINT8 cmosIndex = 0, extendedIndex = 0;
  uint64_t tscHertz = 2000000000ULL;
  bool tscRead = false;       // lastTsc holds a read
  uint64_t lastTsc = 0;
  uint64_t lastClockTsc = 0;  // the clock's part of the last read
};
Registers gRegs;

// Gives the same number as a window offset shifted right by 12, which is how PciAccess finds a
// function: bus 1, device 2, function 3 is 0x113, the page at offset 0x113000.
UINT32 PciKey(UINT8 bus, UINT8 device, UINT8 function) {
  return (static_cast<UINT32>(bus) << 8) | ((device & 0x1Fu) << 3) | (function & 0x7u);
}

// Configuration access by window offset; accesses that cross the 4 KiB
// space of a function read all ones and are not written.
UINT64 PciAccess(UINTN offset, unsigned width, bool write, UINT64 value) {
  auto it = gRegs.pci.find(static_cast<UINT32>(offset >> 12));
  UINTN reg = offset & 0xFFF;
  // Logged before the outcome is known, so writes to absent functions show up in the log too.
  if (write) gRegs.pciWrites.push_back({static_cast<UINT32>(offset), width, value});
  auto handler = gRegs.pciHandlers.find(static_cast<UINT32>(offset >> 12));
  if (handler != gRegs.pciHandlers.end() && reg + width <= 0x1000) {
    UINT8 bus = static_cast<UINT8>(offset >> 20), device = static_cast<UINT8>((offset >> 15) & 0x1F),
          function = static_cast<UINT8>((offset >> 12) & 7);
    // A handler that returns false passes the access on to the stored bytes, so it can take over
    // single registers and leave the rest alone.
    if (write && handler->second.write &&
        handler->second.write(bus, device, function, static_cast<UINT16>(reg), width, value)) {
      return value;
    }
    UINT64 handled = 0;
    if (!write && handler->second.read &&
        handler->second.read(bus, device, function, static_cast<UINT16>(reg), width, &handled)) {
      return handled;
    }
  }
  // The 8-byte case stands apart because shifting a 64-bit value by 64 is undefined; a 2-byte read
  // gives 0xFFFF.
  if (it == gRegs.pci.end() || reg + width > 0x1000) return width == 8 ? ~0ULL : (1ULL << (8 * width)) - 1;
  UINT64 result = 0;
  for (unsigned i = 0; i < width; ++i) {
    if (write) it->second[reg + i] = static_cast<UINT8>(value >> (8 * i));
    result |= static_cast<UINT64>(it->second[reg + i]) << (8 * i);
  }
  return result;
}

UINT64 MmioAccess(UINTN address, unsigned width, bool write, UINT64 value) {
  if (write) gRegs.mmioWrites.push_back({address, width, value});
  for (const MmioHandlers &h : gRegs.mmioHandlers) {
    // The access must lie wholly inside the region, and the earliest registered match is used. A
    // write ends here even without a write handler, whereas a read without a read handler goes on
    // to later regions, the PCI window and the stored bytes.
    if (address < h.base || address - h.base + width > h.size) continue;
    if (write) {
      if (h.write) h.write(address, width, value);
      return value;
    }
    if (h.read) return h.read(address, width);
  }
  if (address >= gRegs.pciBase && address - gRegs.pciBase < gRegs.pciWindowBytes)
    return PciAccess(address - gRegs.pciBase, width, write, value);
  UINT64 result = 0;
  for (unsigned i = 0; i < width; ++i) {
    // Bytes are looked up one by one, so an access across the edge of mapped memory mixes stored
    // bytes with 0xFF: four bytes of which just the first two are mapped, as 0x34 and 0x12, read
    // 0xFFFF1234.
    auto it = gRegs.mmio.find(address + i);
    UINT8 byte = 0xFF;
    if (it != gRegs.mmio.end()) {
      if (write) it->second = static_cast<UINT8>(value >> (8 * i));
      byte = it->second;
    }
    result |= static_cast<UINT64>(byte) << (8 * i);
  }
  return write ? value : result;
}

// Built-in chipset ports: CMOS index/data pairs and the reset control register.
bool BuiltinPortRead(UINT16 port, UINT32 *value) {
  if (port == 0x71) return *value = gRegs.cmos[gRegs.cmosIndex & 0x7F], true;
  if (port == 0x73) return *value = gRegs.cmos[128 + (gRegs.extendedIndex & 0x7F)], true;
  if (port == 0x70 || port == 0x72) return *value = 0xFF, true;
  return false;
}

// The data ports use whichever index was written last, so the index write has to come first. On
// port 0xCF9, 0x06 asks for a warm reset and 0x0E for a cold one.
void BuiltinPortWrite(UINT16 port, UINT32 value) {
  UINT8 byte = static_cast<UINT8>(value);
  if (port == 0x70) gRegs.cmosIndex = byte;  // bit 7 is the NMI mask, not part of the index
  if (port == 0x71) gRegs.cmos[gRegs.cmosIndex & 0x7F] = byte;
  if (port == 0x72) gRegs.extendedIndex = byte;
  if (port == 0x73) gRegs.cmos[128 + (gRegs.extendedIndex & 0x7F)] = byte;
  // Reset control: bit 2 starts the reset, bit 3 makes it a full (cold) one.
  if (port == 0xCF9 && (byte & 0x04)) HostResetNow((byte & 0x08) ? EfiResetCold : EfiResetWarm, EFI_SUCCESS, nullptr, 0);
}

// Looks for an answer in this order: the read handler, a value set by the host side, the built-in
// ports, then all ones. The result is cut to the access width, so a handler may return more bits
// than were asked for.
UINT32 PortRead(UINT16 port, unsigned width) {
  UINT32 mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  auto handler = gRegs.ports.find(port);
  if (handler != gRegs.ports.end() && handler->second.read) return handler->second.read(port, width) & mask;
  auto fixed = gRegs.portValues.find(port);
  if (fixed != gRegs.portValues.end()) return fixed->second & mask;
  UINT32 value;
  if (handler == gRegs.ports.end() && BuiltinPortRead(port, &value)) return value & mask;
  return mask;
}

// A value set with HostPortSetValue answers reads but is not changed by a write.
void PortWrite(UINT16 port, unsigned width, UINT32 value) {
  gRegs.portWrites.push_back({port, width, value});
  auto handler = gRegs.ports.find(port);
  if (handler != gRegs.ports.end()) {
    if (handler->second.write) handler->second.write(port, width, value);
    return;
  }
  BuiltinPortWrite(port, value);
}

}  // namespace

// ---- Product-facing functions ----------------------------------------------

UINT8 IoRead8(UINT16 port) { return static_cast<UINT8>(PortRead(port, 1)); }
UINT16 IoRead16(UINT16 port) { return static_cast<UINT16>(PortRead(port, 2)); }
UINT32 IoRead32(UINT16 port) { return PortRead(port, 4); }
UINT8 IoWrite8(UINT16 port, UINT8 value) { return PortWrite(port, 1, value), value; }
UINT16 IoWrite16(UINT16 port, UINT16 value) { return PortWrite(port, 2, value), value; }
UINT32 IoWrite32(UINT16 port, UINT32 value) { return PortWrite(port, 4, value), value; }

UINT8 MmioRead8(UINTN address) { return static_cast<UINT8>(MmioAccess(address, 1, false, 0)); }
UINT16 MmioRead16(UINTN address) { return static_cast<UINT16>(MmioAccess(address, 2, false, 0)); }
UINT32 MmioRead32(UINTN address) { return static_cast<UINT32>(MmioAccess(address, 4, false, 0)); }
UINT64 MmioRead64(UINTN address) { return MmioAccess(address, 8, false, 0); }
UINT8 MmioWrite8(UINTN address, UINT8 value) { return MmioAccess(address, 1, true, value), value; }
UINT16 MmioWrite16(UINTN address, UINT16 value) { return MmioAccess(address, 2, true, value), value; }
UINT32 MmioWrite32(UINTN address, UINT32 value) { return MmioAccess(address, 4, true, value), value; }
UINT64 MmioWrite64(UINTN address, UINT64 value) { return MmioAccess(address, 8, true, value), value; }

UINT64 AsmReadMsr64(UINT32 index) {
  auto it = gRegs.msrs.find(index);
  return it == gRegs.msrs.end() ? 0 : it->second;
}

UINT64 AsmWriteMsr64(UINT32 index, UINT64 value) {
  gRegs.msrs[index] = value;
  gRegs.msrWrites.push_back({index, value});
  return value;
}

VOID AsmCpuid(UINT32 leaf, UINT32 subleaf, UINT32 *eax, UINT32 *ebx, UINT32 *ecx, UINT32 *edx) {
  std::tuple<UINT32, UINT32, UINT32, UINT32> regs{0, 0, 0, 0};
  auto it = gRegs.cpuid.find({leaf, subleaf});
  // An exact subleaf goes before the entry for any subleaf; with neither, all four registers read
  // 0.
  if (it == gRegs.cpuid.end()) it = gRegs.cpuid.find({leaf, kHostCpuidAnySubleaf});
  if (it != gRegs.cpuid.end()) regs = it->second;
  if (eax) *eax = std::get<0>(regs);
  if (ebx) *ebx = std::get<1>(regs);
  if (ecx) *ecx = std::get<2>(regs);
  if (edx) *edx = std::get<3>(regs);
}

UINT64 AsmReadTsc() {
  uint64_t now = HostClockNow();  // 100 ns units
  // Whole seconds are split off because now * tscHertz would overflow 64 bits after about 15
  // minutes at 2 GHz. A clock of 15000000 is 1 second and a rest of 5000000, giving 2000000000 +
  // 1000000000 ticks.
  uint64_t seconds = now / 10000000, rest = now % 10000000;
  uint64_t value = seconds * gRegs.tscHertz + rest * gRegs.tscHertz / 10000000;
  // A clock that went back is a new run of the host firmware: start again.
  if (value < gRegs.lastClockTsc) gRegs.tscRead = false;
  // Kept apart from lastTsc, which repeated reads push ahead: three reads at a clock value of 200
  // give 200, 201 and 202, and comparing 200 with 201 on the third would look like a clock that
  // went back.
  gRegs.lastClockTsc = value;
  // Reads at one instant still differ, by the least step, without running
  // ahead of the clock once it moves on.
  if (gRegs.tscRead && value <= gRegs.lastTsc) value = gRegs.lastTsc + 1;
  gRegs.tscRead = true;
  gRegs.lastTsc = value;
  return value;
}

// The modulo drops the address bits above the 256 MiB window. These functions bypass MmioAccess,
// so pciBase, the MMIO handlers and the MMIO write log play no part.
UINT8 PciExpressRead8(UINTN address) { return static_cast<UINT8>(PciAccess(address % kPciWindowSize, 1, false, 0)); }
UINT16 PciExpressRead16(UINTN address) {
  return static_cast<UINT16>(PciAccess(address % kPciWindowSize, 2, false, 0));
}
UINT32 PciExpressRead32(UINTN address) {
  return static_cast<UINT32>(PciAccess(address % kPciWindowSize, 4, false, 0));
}
UINT8 PciExpressWrite8(UINTN address, UINT8 value) { return PciAccess(address % kPciWindowSize, 1, true, value), value; }
UINT16 PciExpressWrite16(UINTN address, UINT16 value) {
  return PciAccess(address % kPciWindowSize, 2, true, value), value;
}
UINT32 PciExpressWrite32(UINTN address, UINT32 value) {
  return PciAccess(address % kPciWindowSize, 4, true, value), value;
}

// Goes through the port layer, so the index write is logged and port handlers can step in. Bit 7
// is cleared, which leaves the first 128 bytes within reach: 0x85 reads byte 5.
UINT8 CmosRead(UINT8 index) {
  IoWrite8(0x70, static_cast<UINT8>(index & 0x7F));
  return IoRead8(0x71);
}

UINT8 CmosWrite(UINT8 index, UINT8 value) {
  IoWrite8(0x70, static_cast<UINT8>(index & 0x7F));
  IoWrite8(0x71, value);
  return value;
}

// ---- Host programming interface ---------------------------------------------

void HostCpuReset() { gRegs = Registers(); }

void HostCpuSetCpuid(UINT32 leaf, UINT32 subleaf, UINT32 eax, UINT32 ebx, UINT32 ecx, UINT32 edx) {
  gRegs.cpuid[{leaf, subleaf}] = {eax, ebx, ecx, edx};
}

// Stores without logging, so the write log holds just what went through AsmWriteMsr64.
void HostMsrSet(UINT32 index, UINT64 value) { gRegs.msrs[index] = value; }
UINT64 HostMsrGet(UINT32 index) { return AsmReadMsr64(index); }
const std::vector<HostMsrWrite> &HostMsrWriteLog() { return gRegs.msrWrites; }

void HostPortSetValue(UINT16 port, UINT32 value) { gRegs.portValues[port] = value; }
void HostPortSetHandler(UINT16 port, HostPortReadHandler read, HostPortWriteHandler write) {
  gRegs.ports[port] = {std::move(read), std::move(write)};
}
const std::vector<HostPortWrite> &HostPortWriteLog() { return gRegs.portWrites; }
std::vector<UINT32> HostPortWrites(UINT16 port) {
  std::vector<UINT32> values;
  for (const HostPortWrite &w : gRegs.portWrites)
    if (w.port == port) values.push_back(w.value);
  return values;
}

void HostMmioMap(UINTN address, unsigned width, UINT64 value) {
  // Stops at 8 bytes, the size of value, since a larger shift would be undefined. A mapped byte
  // also becomes writable for simulated accesses.
  for (unsigned i = 0; i < width && i < 8; ++i) gRegs.mmio[address + i] = static_cast<UINT8>(value >> (8 * i));
}
void HostMmioMapRange(UINTN base, UINTN size) {
  for (UINTN i = 0; i < size; ++i) gRegs.mmio[base + i] = 0;
}
void HostMmioSetHandler(UINTN base, UINTN size, HostMmioReadHandler read, HostMmioWriteHandler write) {
  gRegs.mmioHandlers.push_back({base, size, std::move(read), std::move(write)});
}
const std::vector<HostMmioWrite> &HostMmioWriteLog() { return gRegs.mmioWrites; }

void HostPciSetWindow(UINTN base, unsigned buses) {
  gRegs.pciBase = base;
  // A bus takes 1 MiB, and an 8-bit bus number can name 256 of them, hence the cap. With 0 buses
  // no address falls inside the window.
  gRegs.pciWindowBytes = static_cast<UINTN>(buses > 256 ? 256 : buses) << 20;
}
UINTN HostPciWindowBase() { return gRegs.pciBase; }
void HostPciAddFunction(UINT8 bus, UINT8 device, UINT8 function, UINT16 vendorId, UINT16 deviceId) {
  std::vector<UINT8> &space = gRegs.pci[PciKey(bus, device, function)];
  // Adding a function again wipes its space. The ids go in low byte first: vendor 0x1234 becomes
  // 0x34, 0x12.
  space.assign(0x1000, 0);
  space[0] = static_cast<UINT8>(vendorId);
  space[1] = static_cast<UINT8>(vendorId >> 8);
  space[2] = static_cast<UINT8>(deviceId);
  space[3] = static_cast<UINT8>(deviceId >> 8);
}
void HostPciConfigWrite(UINT8 bus, UINT8 device, UINT8 function, UINT16 offset, unsigned width, UINT32 value) {
  // Takes the same path as the simulated accesses, so this write is logged and offered to the
  // handlers as well.
  PciAccess(PCI_EXPRESS_ADDRESS(bus, device, function, offset), width, true, value);
}
UINT32 HostPciConfigRead(UINT8 bus, UINT8 device, UINT8 function, UINT16 offset, unsigned width) {
  return static_cast<UINT32>(PciAccess(PCI_EXPRESS_ADDRESS(bus, device, function, offset), width, false, 0));
}

// Works without HostPciAddFunction, as PciAccess asks handlers before it checks for stored bytes.
// What the handler declines then reads all ones.
void HostPciSetHandler(UINT8 bus, UINT8 device, UINT8 function, HostPciReadHandler read, HostPciWriteHandler write) {
  gRegs.pciHandlers[PciKey(bus, device, function)] = {std::move(read), std::move(write)};
}
const std::vector<HostPciWrite> &HostPciWriteLog() { return gRegs.pciWrites; }

void HostCmosSet(unsigned index, UINT8 value) { gRegs.cmos[index & 0xFF] = value; }
UINT8 HostCmosGet(unsigned index) { return gRegs.cmos[index & 0xFF]; }

// The rate applies to the whole clock reading, not just to the time from now on. If that takes the
// next value below the last one, AsmReadTsc starts its series afresh.
void HostTscSetFrequency(uint64_t hertz) { gRegs.tscHertz = hertz; }
