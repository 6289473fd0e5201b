// The board's hardware as the board services see it: a processor with its
// CPUID signature and MSRs, PCI functions (memory controller, host bridge's
// SMN pair, chipset and processor SATA bridges and controllers) with the
// straps, a hardware monitor and fan chip over a small thermal model, the
// DIMMs with their SPD data, and the platform drivers' protocols (platform
// and CPU information, voltage sources, the chipset bus record, the PCI
// root bridge).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board_platform_protocols.h"
#include "uefi/uefi.h"

struct BoardDimm {
  bool present = false;
  std::vector<uint8_t> spd;  // 512 bytes of DDR4 SPD
};

struct BoardHardwareConfig {
  // CPUID 0x80000001: EAX and the package type in EBX bits 28-31.
  uint32_t cpuidEax = 0x00800F82;
  uint32_t packageType = 2;
  // Platform information item 0x83B0 (kind in bits 0-3) and 0x8290 (the
  // CPU temperature offset).
  uint8_t cpuKindItem = 1;
  uint8_t cpuTemperatureOffset = 0;
  bool platformInfo = true;
  CPU_DATA_RECORD cpuData = {3700, 1000, 37000, 1600, 16384};
  std::string cpuName = "SIM Eight-Core Processor with Integrated Graphics Engine";
  bool cpuNameProtocol = true;
  uint32_t socMillivolts = 1100;
  // Monitor voltages in millivolts: core, 12 V, 5 V, 3.3 V.
  uint32_t coreMillivolts = 1350, v12Millivolts = 12096, v5Millivolts = 5040, v3v3Millivolts = 3312;
  bool monitor = true;
  // Voltage readings of the advanced menu (kVoltageReadingKeys order); 0:
  // that source is not installed.
  std::array<uint32_t, 10> readingMillivolts = {1200, 1005, 1050, 1500, 900, 1800, 2500, 950, 1325, 0};
  std::array<BoardDimm, 4> dimms;
  // The chipset bus record's bridge index (0xFF: none).
  uint8_t chipsetBridgeIndex = 7;
  // M.2 strap bytes for the processor's SATA function.
  uint8_t strap1 = 0, strap2 = 0;
  // Thermal model: heat of the processor (W) and the room (degrees C).
  double cpuWatts = 65.0, ambient = 25.0;
};

// The board as built: two 16 GB modules in DIMM_A2 and DIMM_B2.
BoardHardwareConfig BoardDefaultHardware();

// Programs the register file and installs the protocols on a running host
// firmware (kept until HostFirmwareStop).
bool BoardHardwareStart(const BoardHardwareConfig &config = BoardHardwareConfig());
BoardHardwareConfig &BoardHardwareConfigNow();
// Installs a protocol interface on a new handle; false when refused.
bool BoardInstallOnNewHandle(const EFI_GUID &guid, VOID *interface);

// ---- The memory controller's readings ----

// A first-generation register (device 0x18 function 2) as channel A (0) or
// B (1) holds it; indexed registers through the index/data pair.
void BoardSetMemoryRegister(unsigned channel, uint16_t reg, uint32_t value);
void BoardSetIndexedRegister(unsigned channel, uint32_t index, uint32_t value);
// Whether the index/data pair reports ready (it does unless told not to).
void BoardSetIndexReady(bool ready);
// An SMN register of the later generations.
void BoardSetSmn(uint32_t address, uint32_t value);

// ---- Fans and temperatures (fan_chip.cpp) ----

struct BoardFanChipAccess {
  bool write;
  uint8_t bank, reg, value;
};
// Every access of the fan chip's register interface, in order.
const std::vector<BoardFanChipAccess> &BoardFanChipLog();
void BoardClearFanChipLog();
uint8_t BoardFanChipRegister(uint8_t bank, uint8_t reg);
// The model brought up to the virtual clock: the processor's and board's
// temperature (degrees C), and each fan's (1-3) duty and speed.
double BoardCpuTemperature();
double BoardBoardTemperature();
uint8_t BoardFanDuty(unsigned fan);
uint32_t BoardFanRpm(unsigned fan);
// The duty the chip's programmed curve gives fan n at a temperature.
uint8_t BoardFanCurveDuty(unsigned fan, double temperature);
// Full speed of each fan.
constexpr uint32_t kBoardFanMaxRpm[3] = {2400, 1800, 1500};
void BoardFanChipStart();

// ---- DIMMs (board_spd.cpp) ----

struct BoardSpdInfo {
  std::u16string maker;
  uint64_t sizeMb = 0;
  uint64_t speedMhz = 0;
};
// Decodes DDR4 SPD data (512 bytes; the base block's CRC checked): false
// for data that is short, not DDR4, fails its CRC or gives no size.
bool BoardDecodeSpd(const uint8_t *spd, size_t size, BoardSpdInfo *info);
// DDR4 SPD data for a module: capacity per die in Gb, device width (4, 8,
// 16), ranks, data rate in MT/s, part number; its CRC filled in.
std::vector<uint8_t> BoardMakeSpd(unsigned dieGbits, unsigned deviceWidth, unsigned ranks, unsigned megaTransfers,
                                  const std::string &part);
EFI_STATUS BoardDimmProtocolStart();
