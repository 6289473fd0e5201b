// The board's processor, PCI functions, straps and platform drivers (see
// board_hardware.h).
#include "board_hardware.h"

#include <cstring>
#include <map>

#include "cpu_access.h"
#include "driver_runtime.h"
#include "host_firmware.h"
#include "uefi/protocols/pci_root_bridge_io.h"
#include "uefi_host/misc/host_cpu.h"

namespace {

// Builds the simulated board on a running host firmware and answers for it until that firmware
// stops. A start allocates one State, programs CPUID, MSRs, PCI functions and strap bytes from the
// config, then installs protocol interfaces whose tables live inside that State. The PCI handlers
// and protocol callbacks capture nothing and find their data through the shared gHw pointer, so a
// start must come before they, the setters or the config accessor are used. The setters only
// change what the handlers look up, so a new value shows at the next read.
struct VoltageSource {
  VOLTAGE_SOURCE_PROTOCOL protocol;
};

// Installed interfaces point straight into this object, so it stays at one heap address and is not
// copied or moved while the firmware can still call them.
struct State {
  BoardHardwareConfig config;
  // One map per channel, keyed by register offset. The PCI handler looks up offsets rounded down
  // to four bytes, so only keys that are multiples of 4 are found.
  std::map<uint16_t, uint32_t> memory[2];
  std::map<uint32_t, uint32_t> indexed[2];
  std::map<uint32_t, uint32_t> smn;
  uint32_t smnIndex = 0;
  // Holds bits 0-30 of the last index written; bit 31 is made up from indexReady on each read.
  uint32_t memoryIndex = 0;
  bool indexReady = true;
  CPU_NAME_PROTOCOL cpuName{};
  BOARD_PLATFORM_INFO_PROTOCOL platformInfo{};
  VOLTAGE_SOURCE_PROTOCOL soc{};
  VOLTAGE_SOURCE_PROTOCOL readings[10]{};
  CHIPSET_BUS_RECORD chipsetRecord{};
  CHIPSET_BUS_PROTOCOL chipsetBus{};
  UINT8 memoryProfile[16]{};
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL rootBridge{};
};
State *gHw;

// The machine's stop powers the board's chips off: the register file the
// start programmed (and its write logs) goes with them.
void Teardown() {
  // The null pointer tells the next start that it has to register this teardown again.
  delete gHw;
  gHw = nullptr;
  HostCpuReset();
}

// Each number serves both as a bridge's secondary bus and as the bus its controller is added on;
// the two must agree for a bus scan to find the controller.
constexpr UINT8 kChipsetBus = 2, kCpuSataBus = 5, kNvmeBus = 1;

// Class word 0x0604 marks a PCI-to-PCI bridge, and the byte at 0x19 is the secondary bus number
// that enumeration follows.
void AddBridge(UINT8 device, UINT8 function, UINT8 secondary) {
  HostPciAddFunction(0, device, function, 0x1022, 0x1453);
  HostPciConfigWrite(0, device, function, 0x0A, 2, 0x0604);
  HostPciConfigWrite(0, device, function, 0x19, 1, secondary);
}

// The class word has the subclass in its low byte and the base class in its high byte: 0x0106 is a
// SATA controller, 0x0108 an NVMe one.
void AddController(UINT8 bus, UINT8 device, UINT8 function, UINT16 vendor, UINT16 id, UINT16 classWord) {
  HostPciAddFunction(bus, device, function, vendor, id);
  HostPciConfigWrite(bus, device, function, 0x0A, 2, classWord);
}

// Read afresh from configuration space on each access, so a driver's write to function 1 switches
// the channel for its very next read of function 2.
unsigned SelectedChannel() { return HostPciConfigRead(0, 0x18, 1, 0x10C, 4) & 1; }

// Uses find rather than the index operator, so reading an unset register gives 0 without adding an
// entry.
template <typename Map, typename Key>
uint32_t ValueOr0(const Map &map, Key key) {
  auto it = map.find(key);
  return it == map.end() ? 0 : it->second;
}

// Width bytes of a 32-bit register at its byte offset.
uint64_t Slice(uint32_t value, uint16_t reg, unsigned width) {
  // For 0x12345678 read one byte wide at 0xBE, the shift is 16 bits, which leaves 0x1234, and the
  // mask keeps 0x34.
  uint64_t shifted = value >> (8 * (reg & 3));
  return width >= 4 ? shifted : shifted & ((1ULL << (8 * width)) - 1);
}

void ProgramPci() {
  // The host bridge and its SMN index/data pair.
  HostPciAddFunction(0, 0, 0, 0x1022, 0x1450);
  HostPciSetHandler(
      0, 0, 0,
      [](UINT8, UINT8, UINT8, UINT16 reg, unsigned width, UINT64 *value) {
        if ((reg & ~3u) == 0xB8) return *value = Slice(gHw->smnIndex, reg, width), true;
        // The data register has no storage of its own: it shows whatever address the index holds
        // at the time of the read.
        if ((reg & ~3u) == 0xBC) return *value = Slice(ValueOr0(gHw->smn, gHw->smnIndex), reg, width), true;
        return false;
      },
      [](UINT8, UINT8, UINT8, UINT16 reg, unsigned width, UINT64 value) {
        // Only a whole 32-bit write at 0xB8 moves the index; other writes are reported as not
        // handled.
        if (reg != 0xB8 || width != 4) return false;
        gHw->smnIndex = static_cast<uint32_t>(value);
        return true;
      });
  // The memory controller: function 1 selects the channel that function 2
  // shows; function 2's index/data pair reaches the indexed registers.
  HostPciAddFunction(0, 0x18, 1, 0x1022, 0x1441);
  HostPciAddFunction(0, 0x18, 2, 0x1022, 0x1442);
  HostPciSetHandler(
      0, 0x18, 2,
      [](UINT8, UINT8, UINT8, UINT16 reg, unsigned width, UINT64 *value) {
        unsigned channel = SelectedChannel();
        // Offsets below 0x10 belong to the standard header with the IDs and class, so they are
        // declined; from there up an unset register reads as 0.
        uint16_t word = reg & ~3u;
        uint32_t full = 0;
        if (word == 0x98) full = gHw->memoryIndex | (gHw->indexReady ? 0x80000000u : 0);
        else if (word == 0x9C) full = ValueOr0(gHw->indexed[channel], gHw->memoryIndex);
        else if (word < 0x10) return false;
        else full = ValueOr0(gHw->memory[channel], word);
        *value = Slice(full, reg, width);
        return true;
      },
      [](UINT8, UINT8, UINT8, UINT16 reg, unsigned width, UINT64 value) {
        if (reg != 0x98 || width != 4) return false;
        // Dropping bit 31 lets the index serve directly as a map key. Writing 0x80000005 stores 5,
        // and reads back as 0x80000005 while the pair is ready.
        gHw->memoryIndex = static_cast<uint32_t>(value) & 0x7FFFFFFF;
        return true;
      });
  // The chipset's link with its SATA controller, the processor's SATA
  // bridge with its SATA function, and an NVMe drive's bridge.
  AddBridge(1, 3, kChipsetBus);
  AddController(kChipsetBus, 0, 1, 0x1022, 0x43B7, 0x0106);
  AddBridge(8, 1, kCpuSataBus);
  AddController(kCpuSataBus, 0, 2, 0x1022, 0x7901, 0x0106);
  AddBridge(1, 1, kNvmeBus);
  AddController(kNvmeBus, 0, 0, 0x144D, 0xA808, 0x0108);
}

EFI_STATUS EFIAPI GetCpuName(CPU_NAME_PROTOCOL *, UINTN, CPU_NAME_RECORD *record) {
  if (record == nullptr) return EFI_INVALID_PARAMETER;
  memset(record, 0, sizeof(*record));
  // The copy stops one byte short of the zeroed field, so a longer name is cut but still
  // terminated.
  strncpy(record->Name, gHw->config.cpuName.c_str(), sizeof(record->Name) - 1);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReadPlatformInfo(BOARD_PLATFORM_INFO_PROTOCOL *, UINT32 item, VOID *buffer) {
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  // Both items write a single byte, through a comma expression that assigns first and then yields
  // the status.
  if (item == PLATFORM_INFO_CPU_KIND) return *static_cast<UINT8 *>(buffer) = gHw->config.cpuKindItem, EFI_SUCCESS;
  if (item == PLATFORM_INFO_CPU_TEMPERATURE_OFFSET) {
    return *static_cast<UINT8 *>(buffer) = gHw->config.cpuTemperatureOffset, EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI GetPlatformInfoHeader(BOARD_PLATFORM_INFO_PROTOCOL *, UINT64 *header) {
  if (header == nullptr) return EFI_INVALID_PARAMETER;
  *header = 0x0001000000000008ULL;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReadSocVoltage(UINT32 *millivolts) {
  if (millivolts == nullptr) return EFI_INVALID_PARAMETER;
  *millivolts = gHw->config.socMillivolts;
  return EFI_SUCCESS;
}

// The callback receives only the output pointer, not its interface, so it can't tell which source
// was asked; one instance per index carries that in its type.
template <unsigned N>
EFI_STATUS EFIAPI ReadReading(UINT32 *millivolts) {
  if (millivolts == nullptr) return EFI_INVALID_PARAMETER;
  *millivolts = gHw->config.readingMillivolts[N];
  return EFI_SUCCESS;
}
// The fold expression makes one assignment per index, in step with the entries of
// readingMillivolts.
template <unsigned... N>
void SetReadings(std::integer_sequence<unsigned, N...>) {
  ((gHw->readings[N].ReadMillivolts = ReadReading<N>), ...);
}

EFI_STATUS EFIAPI RootBridgePciRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width,
                                    UINT64 address, UINTN count, VOID *buffer) {
  if (buffer == nullptr || width > EfiPciWidthUint32) return EFI_INVALID_PARAMETER;
  // The width codes 0, 1 and 2 become 1, 2 and 4 bytes; the check above has turned away 64-bit,
  // FIFO and fill widths.
  UINTN unit = 1u << width;
  // The address packs bus, device, function and register a byte each from the top: 0x02000104 is
  // bus 2, device 0, function 1, register 4.
  UINTN offset = PCI_EXPRESS_ADDRESS((address >> 24) & 0xFF, (address >> 16) & 0x1F, (address >> 8) & 7, address & 0xFF);
  auto *out = static_cast<UINT8 *>(buffer);
  for (UINTN i = 0; i < count; i++, offset += unit, out += unit) {
    UINT32 value = unit == 1 ? PciExpressRead8(offset) : unit == 2 ? PciExpressRead16(offset) : PciExpressRead32(offset);
    memcpy(out, &value, unit);
  }
  return EFI_SUCCESS;
}

bool Install(const EFI_GUID &guid, VOID *interface) { return BoardInstallOnNewHandle(guid, interface); }

}  // namespace

// A null handle asks the firmware to create one. The firmware keeps the interface pointer itself,
// so the object must outlive the installation.
bool BoardInstallOnNewHandle(const EFI_GUID &guid, VOID *interface) {
  EFI_HANDLE handle = nullptr;
  return gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID *>(&guid), EFI_NATIVE_INTERFACE, interface) ==
         EFI_SUCCESS;
}

// Callbacks read this object live, so changed voltages or DIMMs show at the next call. CPUID,
// straps and the chipset bridge index were taken at the start and don't follow.
BoardHardwareConfig &BoardHardwareConfigNow() { return gHw->config; }

BoardHardwareConfig BoardDefaultHardware() {
  BoardHardwareConfig config;
  for (unsigned slot : {1u, 3u}) {
    config.dimms[slot].present = true;
    // 8 Gb dies, 8 bits wide, in two ranks: 1024 MB x 8 devices x 2 ranks gives 16384 MB.
    config.dimms[slot].spd = BoardMakeSpd(8, 8, 2, 3200, "SIM16G3200C16");
  }
  return config;
}

void BoardSetMemoryRegister(unsigned channel, uint16_t reg, uint32_t value) { gHw->memory[channel & 1][reg] = value; }
// The index must have bit 31 clear, because the handler strips that bit before its lookup.
void BoardSetIndexedRegister(unsigned channel, uint32_t index, uint32_t value) {
  gHw->indexed[channel & 1][index] = value;
}
void BoardSetIndexReady(bool ready) { gHw->indexReady = ready; }
void BoardSetSmn(uint32_t address, uint32_t value) { gHw->smn[address] = value; }

bool BoardHardwareStart(const BoardHardwareConfig &config) {
  if (!HostFirmwareRunning()) return false;
  // A non-null pointer means an earlier start in this firmware run has registered the teardown
  // already.
  if (gHw == nullptr) HostAtStop(Teardown);
  delete gHw;
  gHw = new State;
  gHw->config = config;
  // The package type moves to the top four bits of EBX: 2 becomes 0x20000000.
  HostCpuSetCpuid(0x80000001, kHostCpuidAnySubleaf, config.cpuidEax, config.packageType << 28, 0, 0);
  HostMsrSet(0xC0010010, 0x00740600);
  // These four fixed-range MTRRs cover 0xE0000-0xFFFFF, 32 KB each, with one byte per 4 KB.
  for (UINT32 mtrr = 0x26C; mtrr <= 0x26F; mtrr++) HostMsrSet(mtrr, 0x1E1E1E1E1E1E1E1EULL);
  ProgramPci();
  HostMmioMap(0xFED81676, 1, config.strap1);
  HostMmioMap(0xFED8161A, 1, config.strap1);
  HostMmioMap(0xFED8173E, 1, config.strap1);
  HostMmioMap(0xFED816D2, 1, config.strap2);
  HostMmioMapRange(0xFEC30000, 12);

  gHw->cpuName.GetName = GetCpuName;
  gHw->platformInfo.ReadInfo = ReadPlatformInfo;
  gHw->platformInfo.GetInfoHeader = GetPlatformInfoHeader;
  gHw->soc.ReadMillivolts = ReadSocVoltage;
  SetReadings(std::make_integer_sequence<unsigned, 10>());
  gHw->chipsetRecord.BridgeIndex = config.chipsetBridgeIndex;
  gHw->chipsetBus.Record = &gHw->chipsetRecord;
  gHw->rootBridge.Pci.Read = RootBridgePciRead;
  // Installs the config's copy inside State, since the caller's argument may be a temporary. The
  // chain stops at the first refusal.
  bool ok = Install(CPU_DATA_RECORD_PROTOCOL_GUID, &gHw->config.cpuData) && Install(SOC_VOLTAGE_PROTOCOL_GUID, &gHw->soc) &&
            Install(CHIPSET_BUS_PROTOCOL_GUID, &gHw->chipsetBus) &&
            Install(MEMORY_PROFILE_PROTOCOL_GUID, gHw->memoryProfile) &&
            Install(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID, &gHw->rootBridge);
  if (ok && config.cpuNameProtocol) ok = Install(CPU_NAME_PROTOCOL_GUID, &gHw->cpuName);
  if (ok && config.platformInfo) ok = Install(BOARD_PLATFORM_INFO_PROTOCOL_GUID, &gHw->platformInfo);
  for (UINT8 n = 0; ok && n < 10; n++) {
    // With the default readings the tenth is 0, so sources 0 to 8 are installed.
    if (config.readingMillivolts[n] != 0) ok = Install(VoltageReadingSourceGuid(n), &gHw->readings[n]);
  }
  // A failed start keeps gHw, because interfaces installed before the refusal still point into it.
  if (!ok) return false;
  // Has to follow the config copy: the fan chip's start reads the monitor flag through
  // BoardHardwareConfigNow.
  BoardFanChipStart();
  return BoardDimmProtocolStart() == EFI_SUCCESS;
}
