// The system-information texts against the simulated board's values (and
// again after they change), DIMM lines from SPD data, the storage entries
// from IDENTIFY data and the port map, the tuning preset and the live
// memory-controller and voltage readings.
#include <cstring>

#include "board_fixture.h"
#include "disks/board_disks.h"
#include "driver_runtime.h"
#include "setup_engine.h"
#include "system_info.h"
#include "uefi_host/host_firmware.h"
#include "uefi_host/misc/host_cpu.h"

namespace board_test {
namespace {

// Each text starts with one of these sequences, so comparing whole strings checks a reading's
// colour together with its digits. A normal reading has kValue and one past its limit has kWarn.
const std::string kLabel = "\x1b[;37;m", kValue = "\x1b[;45;m", kWarn = "\x1b[;42;m";

class SystemInfoTest : public BoardTest {
 protected:
  // Every selector has to return EFI_SUCCESS here, even one without a text. Such a selector leaves
  // the pointer null, which comes back as "(null)" and can't be confused with an empty string. A
  // text that was returned is freed once it is copied.
  std::string Text(UINT8 selector, UINT64 *raw = nullptr) {
    CHAR16 *text = nullptr;
    EXPECT_EQ(GetSystemInfoText(selector, &text, raw), EFI_SUCCESS);
    std::string out = text != nullptr ? Narrow(text) : "(null)";
    if (text != nullptr) gBS->FreePool(text);
    return out;
  }
  // The status is not checked, because tests also ask for keys and channels without a reading.
  // They tell the outcomes apart by the text: "" is an empty string that was returned, "(null)" is
  // no string at all.
  std::string Live(UINT16 key, UINT8 type) {
    CHAR16 *text = nullptr;
    GetLiveValueText(key, type, &text);
    std::string out = text != nullptr ? Narrow(text) : "(null)";
    if (text != nullptr) gBS->FreePool(text);
    return out;
  }
  // Joins label and value of every entry in index order, so one comparison covers the port names,
  // the texts and their order.
  std::vector<std::string> Storage() {
    std::vector<std::string> entries;
    for (UINT8 i = 0; i < STORAGE_ENTRY_COUNT; i++) {
      CHAR16 *value = nullptr;
      GetStorageEntry(i, &value);
      entries.push_back(Narrow(GetStorageLabel(i)) + Narrow(value));
    }
    return entries;
  }
};

TEST_F(SystemInfoTest, TextsShowTheBoardsValuesAndFollowThem) {
  BoardSimOptions options;
  // In order: MHz, base clock in tenths of a MHz, ratio in thousandths, memory MHz and memory MB.
  // The cases below show them as 3700 MHz, 1000 as 100.0 MHz, 37000 as 37x, 1600 MHz and 32768 MB.
  options.hardware.cpuData = {3700, 1000, 37000, 1600, 32768};
  Boot(options);
  EnterSetup();
  const struct {
    UINT8 selector;
    std::string text;
  } cases[] = {
      {0, kValue + "ZAV K300M-CORE STRIDE    BIOS Ver. 1823"},
      {1, kValue + "SIM Eight-Core Processor with\nIntegrated Graphics Engine"},
      {2, kValue + "3700 MHz"},
      {3, kValue + "100.0 MHz"},
      {4, kValue + "37x"},
      {5, kValue + "1.350 V"},
      {8, kValue + "32768 MB (DDR4 1600MHz)"},
      {9, kValue + "1600 MHz"},
      {10, kValue + "1.100 V"},
      {11, kValue + "0.000 V"},
      {12, kValue + "32768 MB"},
      {13, kValue + "3.312 V"},
      {14, kValue + "5.040 V"},
      {15, kValue + "12.096 V"},
      {19, "(null)"},
      {30, "(null)"},
  };
  for (const auto &c : cases) EXPECT_EQ(Text(c.selector), c.text) << int(c.selector);

  // Temperatures and fans come from the monitor's model.
  HostClockAdvance(3000000000ULL);  // 5 minutes
  UINT64 cpu = 0, board = 0;
  ASSERT_EQ(GetPlatformNumber(4, &cpu), EFI_SUCCESS);
  ASSERT_EQ(GetPlatformNumber(5, &board), EFI_SUCCESS);
  // The temperature is rounded to tenths and the integer division then drops the tenth. So 45.96
  // becomes 460 and then 46, while 45.94 becomes 459 and then 45.
  EXPECT_EQ(cpu, static_cast<UINT64>(BoardCpuTemperature() * 10 + 0.5) / 10);
  // The limits are exclusive: the processor warns from 85 and the board from 60.
  EXPECT_EQ(Text(6), (cpu > 84 ? kWarn : kValue) + std::to_string(cpu) + "?C");
  EXPECT_EQ(Text(7), (board > 59 ? kWarn : kValue) + std::to_string(board) + "?C");
  UINT64 raw = 0;
  std::string fan = Text(16, &raw);
  // The third argument receives the bare number behind the text; selector 16 belongs to fan 1 and
  // selector 17, tested further down, to fan 2.
  EXPECT_EQ(raw, BoardFanRpm(1));
  EXPECT_NE(raw, 0u);

  // The values change: so do the texts.
  BoardHardwareConfig &hw = BoardHardwareConfigNow();
  // The supply values lie at ten per cent off nominal, where the colour changes. For 3.3 V that is
  // 2.970 V, so 2969 warns and 2970 (set at the end) does not. 5500 is still normal for 5 V, and
  // 13201 is one millivolt past 13.2 V.
  hw.coreMillivolts = 1631;
  hw.v3v3Millivolts = 2969;
  hw.v5Millivolts = 5500;
  hw.v12Millivolts = 13201;
  hw.cpuData.RatioThousandths = 36050;
  hw.socMillivolts = 2001;
  EXPECT_EQ(Text(5), kWarn + "1.631 V");
  EXPECT_EQ(Text(13), kWarn + "2.969 V");
  EXPECT_EQ(Text(14), kValue + "5.500 V");
  EXPECT_EQ(Text(15), kWarn + "13.201 V");
  EXPECT_EQ(Text(4), kValue + "36.05x") << "the fraction keeps its leading zero";
  EXPECT_EQ(Text(10), kWarn + "2.001 V");
  hw.v3v3Millivolts = 2970;
  EXPECT_EQ(Text(13), kValue + "2.970 V");
}

TEST_F(SystemInfoTest, MissingBoardDriversGiveTheirPlaceholders) {
  BoardSimOptions options;
  options.hardware.cpuNameProtocol = false;
  options.hardware.monitor = false;
  Boot(options);
  EnterSetup();
  // The placeholder for the name is a single blank without a colour prefix. Readings of a missing
  // monitor are zeros in the normal colour, so a zero voltage must not count as one below its
  // limit.
  EXPECT_EQ(Text(1), " ") << "no processor name";
  EXPECT_EQ(Text(5), kValue + "0.000 V") << "no monitor";
  EXPECT_EQ(Text(6), kValue + "0?C");
  EXPECT_EQ(Text(16), kValue + "N/A");
  // Starts at a value other than 0, so the 0 expected below proves that the call wrote it.
  UINT64 value = 9;
  EXPECT_EQ(GetPlatformNumber(14, &value), EFI_SUCCESS);
  EXPECT_EQ(value, 0u);
}

TEST_F(SystemInfoTest, RatiosKeepTheirFractionDigits) {
  // The whole part is the value divided by 1000; the remainder is written with three digits and
  // loses its trailing zeros. 36050 gives 36 and 050, hence "36.05x", and 36000 has no remainder
  // and so no point either. No boot is needed for this.
  const struct {
    UINT64 thousandths;
    const char *text;
  } cases[] = {{36000, "36x"}, {36500, "36.5x"}, {36250, "36.25x"}, {36050, "36.05x"},
               {36005, "36.005x"}, {36125, "36.125x"}, {0, "0x"}, {999, "0.999x"}};
  for (const auto &c : cases) {
    CHAR16 text[24];
    FormatRatioText(c.thousandths, text, 24);
    EXPECT_EQ(Narrow(text), c.text) << c.thousandths;
  }
}

TEST_F(SystemInfoTest, FanSpeedsWarnBelowTheirRecordsLimit) {
  Boot();
  EnterSetup();
  // This points into the cached variable itself, so a limit written through it takes effect at the
  // next text without saving. The cache exists only after EnterSetup.
  uint8_t *airvo = Cached(u"Airvo");
  ASSERT_NE(airvo, nullptr);
  HostClockAdvance(600000000ULL);
  UINT32 rpm = BoardFanRpm(2);
  // Keeps the second limit below from wrapping: it subtracts 100 and then 1, which at a low speed
  // would go under zero and turn into a large byte.
  ASSERT_GT(rpm, 300u);
  const struct {
    uint8_t limit;  // record byte 4: (limit x 100 + 100) RPM
    // At 1250 RPM the second limit is 1150 / 100 - 1 = 10, meaning 1100 RPM and no warning; the
    // third is 12 + 1 = 13, meaning 1400 RPM and a warning. Both stay at least 100 RPM away from
    // the speed measured, so a small change during the loop doesn't flip a case.
    bool warn;
  } cases[] = {{0, false}, {static_cast<uint8_t>((rpm - 100) / 100 - 1), false}, {static_cast<uint8_t>(rpm / 100 + 1), true}};
  for (const auto &c : cases) {
    airvo[18 + 4] = c.limit;
    std::string text = Text(17);
    // Read again so that the expected number is the speed at the time of this text, not the one
    // the limits were derived from.
    rpm = BoardFanRpm(2);
    EXPECT_EQ(text, (c.warn ? kWarn : kValue) + std::to_string(rpm) + " RPM") << int(c.limit);
  }
  // Selector 21 reads item 0, which no fan answers: "N/A".
  EXPECT_EQ(Text(21), kValue + "N/A");
}

TEST_F(SystemInfoTest, WithoutTheCachedVariablesTheTextIsLeftAlone) {
  Boot();
  // An address that is never dereferenced, there only to show whether the call writes the pointer.
  // The Text helper can't be used for this, as it would free whatever it finds there.
  CHAR16 *text = reinterpret_cast<CHAR16 *>(0x10);
  EXPECT_EQ(GetSystemInfoText(2, &text, nullptr), EFI_SUCCESS);
  EXPECT_EQ(text, reinterpret_cast<CHAR16 *>(0x10)) << "no setup-utility protocol yet";
  EXPECT_FALSE(IsPageTransitionEnabled());
  // On failure the mode must keep what the caller had in it, which the 7 makes visible.
  UINT8 mode = 7, count = 7;
  EXPECT_TRUE(EFI_ERROR(GetOcTunerMode(&mode, &count)));
  EXPECT_EQ(mode, 7);
}

TEST_F(SystemInfoTest, DimmLinesFromTheModulesSpd) {
  BoardSimOptions options;
  options.hardware.dimms[0].present = true;
  // The capacity follows from the arguments: 16 Gbit chips, 8 bits wide, need eight for a 64-bit
  // rank, which is 16 GB, and two ranks make the 32768MB expected below. The module in slot 2 has
  // four 8 Gbit chips, 16 bits wide, in one rank: 4096MB.
  options.hardware.dimms[0].spd = BoardMakeSpd(16, 8, 2, 3600, "SIM32G3600C18");
  options.hardware.dimms[2].present = true;
  options.hardware.dimms[2].spd = BoardMakeSpd(8, 16, 1, 2666, "SIM4G2666");
  options.hardware.dimms[2].spd[200] ^= 1;  // outside the checked block
  options.hardware.dimms[1].present = false;
  options.hardware.dimms[3].present = true;
  options.hardware.dimms[3].spd = BoardMakeSpd(8, 8, 1, 3200, "SIMBAD");
  options.hardware.dimms[3].spd[4] ^= 1;  // the CRC no longer matches
  Boot(options);
  // A slot whose data fails its CRC reads the same as an empty one: DIMM_B2 holds a module,
  // DIMM_A2 does not, and both show N/A.
  const char *expected[4] = {"DIMM_A1: \x1b[;45;mSIM32G3600C18 32768MB 3600MHz", "DIMM_A2: \x1b[;45;mN/A",
                             "DIMM_B1: \x1b[;45;mSIM4G2666 4096MB 2666MHz", "DIMM_B2: \x1b[;45;mN/A"};
  for (UINT8 slot = 0; slot < 4; slot++) {
    CHAR16 *line = nullptr;
    GetDimmInfoLine(slot, &line);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(Narrow(line), kLabel + expected[slot]) << int(slot);
    // The second call gets a pointer that is not null and must return it unchanged. A caller
    // therefore has to start from null to get a line built, and frees that line once.
    CHAR16 *kept = line;
    GetDimmInfoLine(slot, &line);
    EXPECT_EQ(line, kept) << "a line already built is left alone";
    gBS->FreePool(line);
  }
  CHAR16 *none = nullptr;
  GetDimmInfoLine(4, &none);
  EXPECT_EQ(none, nullptr);
}

// Disks of the board: on the chipset's SATA (behind its link at 1.3) and on
// the processor's SATA function (behind 8.1), and an NVMe drive.
BoardDiskSpec ChipsetDisk(uint32_t channel, const std::string &model, uint64_t sectors = 1000215216) {
  BoardDiskSpec spec;
  spec.model = model;
  spec.port = channel;
  spec.bridgeDevice = 1;
  spec.bridgeFunction = 3;
  spec.pciBus = 2;
  spec.pciDevice = 0;
  spec.pciFunction = 1;
  spec.pciVendor = 0x1022;
  spec.pciDeviceId = 0x43B7;
  spec.sectors = sectors;
  return spec;
}
// Takes over the chipset disk's default sector count, so these disks show 512.1GB whatever their
// model name says.
BoardDiskSpec CpuDisk(uint32_t channel, const std::string &model) {
  BoardDiskSpec spec = ChipsetDisk(channel, model);
  spec.bridgeDevice = 8;
  spec.bridgeFunction = 1;
  spec.pciBus = 5;
  spec.pciFunction = 2;
  spec.pciDeviceId = 0x7901;
  return spec;
}

TEST_F(SystemInfoTest, StorageEntriesFromIdentifyDataAtTheirPorts) {
  Boot();
  BoardDisk disk;
  ASSERT_TRUE(BoardAddDisk(ChipsetDisk(0, "SIM SATA SSD 512GB"), &disk));
  ASSERT_TRUE(BoardAddDisk(ChipsetDisk(2, "SIM HDD 2TB", 3907029168ULL), &disk));
  ASSERT_TRUE(BoardAddDisk(ChipsetDisk(7, "SIM BEYOND THE PORTS"), &disk));
  BoardDiskSpec dvd = ChipsetDisk(1, "SIM DVD WRITER");
  dvd.atapi = true;
  ASSERT_TRUE(BoardAddDisk(dvd, &disk));
  ASSERT_TRUE(BoardAddDisk(CpuDisk(3, "SIM M2 SATA 1TB"), &disk));
  // The NVMe drive is present but has no entry in the list expected below, which holds only the
  // six SATA ports and M.2.
  BoardDiskSpec nvme;
  nvme.kind = BoardDiskKind::Nvme;
  nvme.bridgeDevice = 1;
  nvme.bridgeFunction = 1;
  nvme.pciBus = 1;
  nvme.pciDevice = 0;
  ASSERT_TRUE(BoardAddDisk(nvme, &disk));
  EnterSetup();
  BuildStorageDeviceList();
  const std::string na = kValue + "N/A";
  // Chipset channels 0, 1 and 2 land on entries 0, 1 and 4, and the processor's channel 3 on M.2.
  // Capacities are in units of 10^9 bytes and cut off, not rounded: 3907029168 sectors of 512
  // bytes are 2000.398 GB and show as 2000.3GB.
  EXPECT_EQ(Storage(), (std::vector<std::string>{
                           kLabel + "SATA6G_1: " + kValue + "SIM SATA SSD 512GB (512.1GB)",
                           kLabel + "SATA6G_2: " + kValue + "SIM DVD WRITER ATAPI",
                           kLabel + "SATA6G_3: " + na,
                           kLabel + "SATA6G_4: " + na,
                           kLabel + "SATA6G_5: " + kValue + "SIM HDD 2TB (2000.3GB)",
                           kLabel + "SATA6G_6: " + na,
                           kLabel + "M.2: " + kValue + "SIM M2 SATA 1TB (512.1GB)",
                       }))
      << "channel 7 of the chipset is past the seven entries and not shown";

  // The straps route the processor's channel 3 to a SATA port instead.
  BoardHardwareConfigNow().strap2 = 0x01;
  // The strap value is set in the board's configuration and in the mapped byte alike, and the list
  // is built again to follow the new routing.
  HostMmioMap(0xFED816D2, 1, 0x01);
  BuildStorageDeviceList();
  std::vector<std::string> strapped = Storage();
  // The entry that held the disk before has to return to N/A, so a rebuild may not leave texts of
  // the previous pass behind.
  EXPECT_EQ(strapped[6], kLabel + "M.2: " + na);
  EXPECT_EQ(strapped[5], kLabel + "SATA6G_6: " + kValue + "SIM M2 SATA 1TB (512.1GB)");

  // IDE mode on the chipset: port = device + 2 x channel, 1 and 2 swapped.
  HostPciConfigWrite(2, 0, 1, 0x0A, 1, 0x01);
  // The byte written at offset 0x0A is the PCI subclass, where 0x01 stands for IDE. The three
  // chipset disks must keep the entries they had in the first list, although their ports are now
  // worked out differently.
  BuildStorageDeviceList();
  std::vector<std::string> ide = Storage();
  EXPECT_EQ(ide[0], kLabel + "SATA6G_1: " + kValue + "SIM SATA SSD 512GB (512.1GB)");
  EXPECT_EQ(ide[1], kLabel + "SATA6G_2: " + kValue + "SIM DVD WRITER ATAPI");
  EXPECT_EQ(ide[4], kLabel + "SATA6G_5: " + kValue + "SIM HDD 2TB (2000.3GB)");
}

TEST_F(SystemInfoTest, WithoutAKnownProcessorEveryStorageEntryIsNa) {
  Boot();
  BoardDisk disk;
  ASSERT_TRUE(BoardAddDisk(ChipsetDisk(0, "SIM SATA SSD 512GB"), &disk));
  // Replaced before setup is entered. The disk on channel 0 would otherwise fill the first entry,
  // so N/A everywhere comes from the processor and not from an empty board.
  HostCpuSetCpuid(0x80000001, kHostCpuidAnySubleaf, 0x00A20F10, 2u << 28, 0, 0);
  EnterSetup();
  BuildStorageDeviceList();
  for (const std::string &entry : Storage()) EXPECT_NE(entry.find(kValue + "N/A"), std::string::npos) << entry;
  // Index 7 is one past the last entry. The pointer starts as something other than null to show
  // that the call clears it, unlike GetSystemInfoText, which leaves it alone.
  CHAR16 *value = reinterpret_cast<CHAR16 *>(0x10);
  GetStorageEntry(7, &value);
  EXPECT_EQ(value, nullptr);
}

TEST_F(SystemInfoTest, IdentifyDataOfAnySizeOrContent) {
  STORAGE_ENTRY entry = {};
  std::vector<uint8_t> identify(512, 0);
  EXPECT_EQ(FormatIdentifyEntry(identify.data(), 511, 0, &entry), EFI_INVALID_PARAMETER);
  EXPECT_EQ(FormatIdentifyEntry(identify.data(), 512, 7, &entry), EFI_INVALID_PARAMETER);
  // A model of control bytes and a sector count of all ones with huge sectors.
  for (size_t i = 54; i < 94; i++) identify[i] = static_cast<uint8_t>(i & 1 ? 0x01 : 'A');
  // Bit 10 of word 83 announces 48-bit addressing, which makes words 100 to 103 the sector count.
  // Bits 14 and 12 of word 106, set below, make words 117 and 118 the sector size in 16-bit words.
  // The product of the two exceeds 64 bits, and 2^64 - 1 bytes are the 18446744073.7GB expected.
  identify[2 * 83 + 1] = 0x04;
  for (size_t w = 100; w < 104; w++) identify[2 * w] = identify[2 * w + 1] = 0xFF;
  identify[2 * 106 + 1] = 0x50;
  identify[2 * 117] = identify[2 * 117 + 1] = identify[2 * 118] = identify[2 * 118 + 1] = 0xFF;
  ASSERT_EQ(FormatIdentifyEntry(identify.data(), identify.size(), 6, &entry), EFI_SUCCESS);
  EXPECT_EQ(Narrow(entry.Label), kLabel + "M.2: ");
  std::string model;
  // IDENTIFY strings hold the two characters of each word swapped, so the 0x01 at the odd offset
  // comes before the 'A'. The 40 bytes give 20 pairs, and the leading blank is kept.
  for (int i = 0; i < 20; i++) model += " A";  // control bytes shown as blanks
  EXPECT_EQ(Narrow(entry.Value), kValue + model + " (18446744073.7GB)") << "a capacity past 64 bits is capped";
}

TEST_F(SystemInfoTest, TuningPresetMovesTheOverclockingBytesBothWays) {
  Boot();
  EnterSetup();
  uint8_t *setup = Cached(u"Setup");
  const EFI_GUID ocGuid = EFI_GUID_INIT(0xC05FBA7D, 0x7A92, 0x49E0, 0xBC, 0xEE, 0x23, 0x3B, 0x14, 0xDC, 0xA8, 0x03);
  uint8_t *oc = Cached(u"VARSTORE_OCMR_SETTINGS_NAME", ocGuid);
  ASSERT_NE(setup, nullptr);
  ASSERT_NE(oc, nullptr);
  setup[451] = 1;
  UINT8 mode = 0, count = 0;
  ASSERT_FALSE(EFI_ERROR(GetOcTunerMode(&mode, &count)));
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(count, 4);
  // The order matters: each preset differs from the one before it, starting from 1, because
  // choosing the current preset again requests no reset.
  const struct {
    UINT8 mode;
    uint8_t oc20, oc15;
  } presets[] = {{0, 1, 0}, {2, 0, 1}, {1, 0, 0}};
  for (const auto &p : presets) {
    gResetRequired = 0;
    SetOcTunerMode(p.mode);
    EXPECT_EQ(setup[451], p.mode);
    EXPECT_EQ(oc[20], p.oc20) << int(p.mode);
    EXPECT_EQ(oc[15], p.oc15) << int(p.mode);
    EXPECT_EQ(gResetRequired, 1);
  }
  gResetRequired = 0;
  SetOcTunerMode(1);
  EXPECT_EQ(gResetRequired, 0) << "the same preset changes nothing";
  // The snapshot is what SyncOcTunerMode compares with, so it has to be taken before the bytes are
  // edited. A difference turns the preset into 3, the last of the four modes, which stands for
  // settings that match no preset.
  SnapshotOcTunerMode();
  SyncOcTunerMode();
  EXPECT_EQ(setup[451], 1) << "nothing changed by hand";
  oc[20] = 5;
  SyncOcTunerMode();
  EXPECT_EQ(setup[451], 3) << "a byte changed by hand";
  // The byte works the other way round from the function's name: 0 turns the transitions on and 1
  // turns them off.
  setup[452] = 0;
  EXPECT_TRUE(IsPageTransitionEnabled());
  setup[452] = 1;
  EXPECT_FALSE(IsPageTransitionEnabled());
}

TEST_F(SystemInfoTest, FirstGenerationReadingsPerChannelLeaveTheSelectAsFound) {
  BoardSimOptions options;
  options.hardware.cpuKindItem = 1;
  Boot(options);
  BoardSetMemoryRegister(0, 0x40, 1);  // channel A has memory, B none
  BoardSetMemoryRegister(0, 0x94, 0x11);  // key 2038: bits 0-4
  BoardSetMemoryRegister(0, 0xA0, 0x0500);  // key 2040: bits 8-13
  BoardSetMemoryRegister(0, 0xF0, 0x00002A00);  // key 2060 (row 11): bits 24-27
  BoardSetIndexedRegister(0, 0x20, 0x00000F07);  // keys 2108, 2109: codes 7 and 15
  BoardSetIndexedRegister(0, 0x24, 0x00003130);  // keys 2112, 2113: codes 48 and 49
  HostPciConfigWrite(0, 0x18, 1, 0x10C, 4, 0x00000006);
  // The select would also read 6 if the query had never touched it. The longer log shows that it
  // was written, and the last value logged shows that 6 was put back.
  size_t writesBefore = HostPciWriteLog().size();
  UINT8 kind = 0;
  EXPECT_TRUE(IsLiveValueItem(2038, &kind));
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(HostPciConfigRead(0, 0x18, 1, 0x10C, 4), 6u) << "the query put the channel select back";
  EXPECT_GT(HostPciWriteLog().size(), writesBefore);
  EXPECT_EQ(HostPciWriteLog().back().value, 6u);
  // The register's 0x11 is written in decimal and padded on the left to five characters. The
  // second argument picks the channel, 0 for A and 1 for B.
  EXPECT_EQ(Live(2038, 0), "   17");
  EXPECT_EQ(Live(2040, 0), "    5");
  EXPECT_EQ(Live(2038, 1), "") << "channel B has no memory";
  // Each key takes one byte of the indexed register: of 0x0F07 the low byte 7 shows as 40 and the
  // next byte 15 as 30.
  EXPECT_EQ(Live(2108, 0), "   40");
  EXPECT_EQ(Live(2109, 0), "   30");
  EXPECT_EQ(Live(2112, 0), "   60");
  EXPECT_EQ(Live(2113, 0), " 53.3");
  EXPECT_EQ(HostPciConfigRead(0, 0x18, 1, 0x10C, 4), 6u);
  // An index/data pair that never reports ready: the wait ends.
  BoardSetIndexReady(false);
  // The host's clock counts in units of 100 ns, so the limit of 10000000 below is one second of
  // simulated time.
  uint64_t before = HostClockNow();
  EXPECT_EQ(Live(2108, 0), "");
  EXPECT_LT(HostClockNow() - before, 10000000u) << "bounded to well under a second";
  EXPECT_EQ(Live(2038, 2), "");
  EXPECT_EQ(Live(2038, 4), "  0");
  EXPECT_FALSE(IsLiveValueItem(2500, &kind));
}

TEST_F(SystemInfoTest, LaterGenerationsReadTheirChannelsThroughSmn) {
  for (UINT8 cpuKind : {2, 3}) {
    SCOPED_TRACE(int(cpuKind));
    BoardSimOptions options;
    options.hardware.cpuKindItem = cpuKind;
    Boot(options);
    BoardSetSmn(0x50200, 0x01);
    BoardSetSmn(0x150200, 0x01);
    // The two channels get different values, 0x21 = 33 and 0x15 = 21, so that a mix-up of their
    // base addresses shows in the text.
    BoardSetSmn(0x50204, 0x21);   // key 2038: bits 0-5
    BoardSetSmn(0x150204, 0x15);
    UINT8 kind = 0;
    EXPECT_TRUE(IsLiveValueItem(2038, &kind));
    EXPECT_EQ(kind, 1);
    // Kind 2 has channel A at 0x150000, kind 3 at 0x50000.
    EXPECT_EQ(Live(2038, 0), cpuKind == 2 ? "   21" : "   33");
    EXPECT_EQ(Live(2038, 1), cpuKind == 2 ? "   33" : "   21");
    EXPECT_FALSE(IsLiveValueItem(2108, &kind)) << "only the first generation has indexed rows";
  }
}

TEST_F(SystemInfoTest, VoltageReadingsInMillivolts) {
  Boot();
  const char *expected[10] = {"1.200V", "1.005V", "1.050V", "1.500V", "0.900V",
                              "1.800V", "2.500V", "0.950V", "1.325V", "0.000V"};
  for (unsigned n = 0; n < 10; n++) {
    UINT8 kind = 0;
    EXPECT_TRUE(IsLiveValueItem(kVoltageReadingKeys[n], &kind));
    // 255 marks a voltage, and the same number is the type that GetLiveValueText expects for it.
    EXPECT_EQ(kind, 255);
    EXPECT_EQ(Live(kVoltageReadingKeys[n], 255), expected[n]) << kVoltageReadingKeys[n];
  }
  EXPECT_EQ(Live(1999, 255), "0.000V") << "a key in no table";
}

}  // namespace
}  // namespace board_test
