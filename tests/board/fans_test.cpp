// The fans: profiles from the fan variables, the published table, the
// chip's register sequences as (bank, register, value) lists, the fan on
// the simulated board reaching its curve's speed, and the apply step.
#include <cmath>
#include <cstring>

#include "board_fixture.h"
#include "cpu_access.h"
#include "driver_runtime.h"
#include "fans.h"
#include "setup_engine.h"
#include "system_info.h"
#include "uefi_host/host_firmware.h"
#include "uefi_host/misc/host_cpu.h"

namespace board_test {
namespace {

// Checks the fan code from the stored variables down to the simulated chip and fan. Tests store
// variables after Boot and before EnterSetup fills the cache, then LoadFanProfiles builds the
// candidates for each fan and variant and copies the chosen ones into the published table.
// Applying a choice is then followed through the cached record, the table, the chip's write log
// and, after the clock is advanced, the fan's speed. The log is cleared just before the calls
// under test so that earlier writes do not count.
class FanTest : public BoardTest {
 protected:
  // Setup entered with the fans' records as given (18 bytes each).
  void EnterWithRecords(const std::vector<Bytes> &records, const Bytes &hwm = {}) {
    Boot(options_);
    if (!records.empty()) {
      // Three records of 18 bytes: CPU fan at 0, chassis fan 1 at 18, chassis fan 2 at 36. At most
      // three records of at most 18 bytes fit.
      Bytes airvo(54, 0);
      for (size_t k = 0; k < records.size(); k++) std::copy(records[k].begin(), records[k].end(), airvo.begin() + 18 * k);
      Store(u"Airvo", kSetupGuid, airvo);
    }
    if (!hwm.empty()) Store(u"SetupHWMFeatures", kSetupGuid, hwm);
    EnterSetup();
    ASSERT_EQ(LoadFanProfiles(), EFI_SUCCESS);
  }
  BoardSimOptions options_;
};

// A fan record: selector, mode, limit, manual points (third, second and
// first temperature and duty for both variants), fan-off flag.
Bytes Record(uint8_t selector, uint8_t mode, uint8_t fanOff = 0) {
  // Points run from third to first. Bytes 5 and 6 hold the third temperature and duty, shared by
  // both variants; then come temperature pairs and duty pairs, variant 0 first: the first
  // temperature is byte 11 for variant 0 and byte 12 for variant 1. Duties are percentages, and
  // byte 15 is the fan-off flag.
  return {selector, mode, 0, 0, 5, 70, 100, 50, 50, 60, 60, 40, 40, 30, 30, fanOff, 0, 0};
}

TEST_F(FanTest, ProfilesFollowTheSelectorsDetectionAndTuning) {
  options_.hardware.cpuTemperatureOffset = 3;
  // Chassis fan 1 tuned for variant 1, chassis fan 2 for variant 0, the
  // CPU fan's tuning for variant 1 while it runs variant 0.
  Bytes flags(12, 0);
  // One flag per fan, four bytes apart. Value 1 means tuned for variant 1 and 2 means tuned for
  // variant 0; a tuned minimum counts only when it matches the variant the fan runs.
  flags[0] = 1, flags[4] = 1, flags[8] = 2;
  Boot(options_);
  // Tuned minimum duties in percent, in fan order. The chip's full scale is 255, so 50 becomes
  // 127.5, rounded to 128, and 60 becomes 153.
  Store(u"FanCalibrateData", FAN_CALIBRATE_DATA_GUID, {40, 50, 60});
  Store(u"FanCalibrateFlag", kSetupGuid, flags);
  Bytes airvo(54, 0);
  Bytes records[3] = {Record(0, 2), Record(1, 1, 1), Record(3, 0)};
  for (int k = 0; k < 3; k++) std::copy(records[k].begin(), records[k].end(), airvo.begin() + 18 * k);
  Store(u"Airvo", kSetupGuid, airvo);
  Store(u"SetupHWMFeatures", kSetupGuid, {0, 0, 1, 1, 0, 0, 0});
  EnterSetup();
  ASSERT_EQ(LoadFanProfiles(), EFI_SUCCESS);

  const FAN_PROFILE &cpu = gFanProfileTable.Fan[0];
  EXPECT_EQ(cpu.FanId, FAN_ID_CPU);
  EXPECT_EQ(cpu.Mode, FAN_MODE_FULL_SPEED) << "selector 0 forces full speed";
  EXPECT_EQ(cpu.ControlKind, 2u);
  // The 40 % tuning is ignored because of its variant, leaving the default 20 % of 255, which is
  // 51.
  EXPECT_EQ(cpu.MinimumDuty, 51u) << "tuned for the other variant";
  // Base curve {30, 40, 50, 60, 70}, Turbo offsets 5, Silent offsets 5,
  // the processor's offset on points 1 and 2 in variant 0.
  EXPECT_EQ(std::vector<UINT32>(cpu.Curve[0].Temperature, cpu.Curve[0].Temperature + 5),
            (std::vector<UINT32>{30, 37, 47, 60, 70}));
  EXPECT_EQ(std::vector<UINT32>(cpu.Curve[0].Duty, cpu.Curve[0].Duty + 5), (std::vector<UINT32>{60, 110, 160, 210, 255}));
  // Curve 1 lies 5 degrees below curve 0, and the processor's offset of 3 is subtracted as well:
  // point 1 is 40 - 5 - 3 = 32, while point 0 is just 30 - 5 = 25.
  EXPECT_EQ(std::vector<UINT32>(cpu.Curve[1].Temperature, cpu.Curve[1].Temperature + 5),
            (std::vector<UINT32>{25, 32, 42, 55, 65}));
  EXPECT_EQ(std::vector<UINT32>(cpu.Curve[2].Temperature, cpu.Curve[2].Temperature + 5),
            (std::vector<UINT32>{35, 42, 52, 65, 75}));
  EXPECT_EQ(std::vector<UINT32>(cpu.Curve[3].Duty, cpu.Curve[3].Duty + 5), (std::vector<UINT32>(5, 255)));
  EXPECT_EQ(gFanCandidates[0][1].Curve[0].Temperature[2], 50u) << "variant 1 takes the offset on point 1 only";
  // Manual: {lowest, first, second, third, 75} normalised; duties from percent.
  EXPECT_EQ(std::vector<UINT32>(cpu.Curve[4].Temperature, cpu.Curve[4].Temperature + 5),
            (std::vector<UINT32>{0, 40, 50, 70, 75}));
  // The first duty is the fan's minimum, 51. The record's 30, 60 and 100 % follow: 76.5 rounds to
  // 77, then 153 and 255.
  EXPECT_EQ(std::vector<UINT32>(cpu.Curve[4].Duty, cpu.Curve[4].Duty + 5), (std::vector<UINT32>{51, 77, 153, 255, 255}));

  const FAN_PROFILE &chassis1 = gFanProfileTable.Fan[1];
  EXPECT_EQ(chassis1.Mode, FAN_MODE_SILENT);
  EXPECT_EQ(chassis1.ControlKind, 1u) << "detected as variant 1";
  EXPECT_EQ(chassis1.FanOffAvailable, 1);
  EXPECT_EQ(chassis1.FanOff, 1);
  EXPECT_EQ(chassis1.MinimumDuty, 128u) << "50 % tuned";
  const FAN_PROFILE &chassis2 = gFanProfileTable.Fan[2];
  EXPECT_EQ(chassis2.ControlKind, 0u) << "selector 3: variant 0 whatever the detection";
  EXPECT_EQ(chassis2.MinimumDuty, 153u) << "60 % tuned";
  EXPECT_EQ(chassis2.FanOff, 0);

  FAN_PROFILE_TABLE *published = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(const_cast<EFI_GUID *>(&FAN_PROFILE_TABLE_PROTOCOL_GUID), nullptr,
                                reinterpret_cast<VOID **>(&published)),
            EFI_SUCCESS);
  // The protocol hands out the table's own address, not a copy, so users of the protocol see later
  // reloads and applied choices.
  EXPECT_EQ(published, &gFanProfileTable);
  ASSERT_EQ(LoadFanProfiles(), EFI_SUCCESS);
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  ASSERT_EQ(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID *>(&FAN_PROFILE_TABLE_PROTOCOL_GUID), nullptr,
                                    &count, &handles),
            EFI_SUCCESS);
  EXPECT_EQ(count, 2u) << "each load installs one more instance";
  // LocateHandleBuffer allocates the array, and the caller has to free it.
  gBS->FreePool(handles);
}

TEST_F(FanTest, WithoutTheCachedVariablesNothingChanges) {
  Boot();
  FAN_PROFILE_TABLE before = gFanProfileTable;
  // EnterSetup has not run, so there is no cache to read. The load must fail before it touches the
  // table, which the byte comparison with the snapshot shows.
  EXPECT_EQ(LoadFanProfiles(), EFI_NOT_FOUND);
  EXPECT_EQ(memcmp(&before, &gFanProfileTable, sizeof(before)), 0);
}

TEST_F(FanTest, ManualCurvesAreKeptRisingFromTheirMinimum) {
  // Results of limiting and spacing the points. In the first case 90 is cut to 75 and 10 drops to
  // 7, five below the 12 after it. In the second, 0 and 31 settle at the minimum 30 and 33 rises
  // to 35. All zeros with minimum 20 spread out to 20, 20, 25, 30, 35. The last point is capped at
  // 75.
  const struct {
    std::vector<UINT32> in;
    UINT32 minimum;
    std::vector<UINT32> out;
  } cases[] = {
      {{0, 10, 12, 90, 75}, 0, {0, 7, 12, 75, 75}},
      {{0, 31, 33, 60, 75}, 30, {30, 30, 35, 60, 75}},
      {{0, 0, 0, 0, 0}, 20, {20, 20, 25, 30, 35}},
      {{0, 20, 40, 60, 99}, 0, {0, 20, 40, 60, 75}},
  };
  for (const auto &c : cases) {
    FAN_CURVE_POINTS curve = {};
    std::copy(c.in.begin(), c.in.end(), curve.Temperature);
    NormalizeManualCurve(&curve, c.minimum);
    EXPECT_EQ(std::vector<UINT32>(curve.Temperature, curve.Temperature + 5), c.out) << c.minimum;
  }
}

TEST_F(FanTest, RegisterSequencesAsTheChipReceivesThem) {
  Boot();
  EnterSetup();
  ApplyFanSettings(99, 0, nullptr, 0, 0);  // locates the chip; an unknown fan changes nothing
  ASSERT_NE(gFanChip, nullptr);
  BoardClearFanChipLog();
  // The points are passed from third to first, each as duty then temperature: 60 C/255, 50 C/150,
  // 40 C/100.
  SetFanCurveThreePoint(1, 255, 60, 150, 50, 100, 40);
  const uint8_t mark = BoardFanChipRegister(0, 0x15), pulse = BoardFanChipRegister(0, 0x0A);
  // Slopes are in eighths of a duty step per degree. The first is (150 - 100) / 10 = 5, stored as
  // 40 or 0x28. The second is 10.5, or 0x54; bank 2 takes its excess over the first, 0x2C, with
  // bit 7 set, giving 0xAC. The closing pair raises and drops bit 7 of register 0x0A to commit the
  // curve.
  EXPECT_EQ(ChipWrites(), (std::vector<ChipWrite>{{2, 0x11, 0},
                                                  {0, 0x61, 40},
                                                  {0, 0x62, 60},
                                                  {0, 0x63, 100},
                                                  {0, 0x64, 0x28},
                                                  {2, 0x10, 50},
                                                  {2, 0x13, 0},
                                                  {2, 0x11, 0xAC},
                                                  {2, 0x15, 0},
                                                  {2, 0x19, 0},
                                                  {0, 0x15, mark},
                                                  {0, 0x0A, static_cast<uint8_t>(pulse | 0x80)},
                                                  {0, 0x0A, static_cast<uint8_t>(pulse & 0x7F)}}));
  EXPECT_NE(mark & 0x80, 0);

  BoardClearFanChipLog();
  SetFanFullSpeed(2);
  // Each fan's registers lie 8 further on in bank 0 and 0x10 further on in bank 2, so fan 2 uses
  // 0x68 and 0x21 where fan 1 uses 0x60 and 0x11. Full speed writes duty 0xFF and zeroes the bank
  // 2 controls.
  EXPECT_EQ(ChipWrites(), (std::vector<ChipWrite>{{0, 0x68, 0x80}, {0, 0x6B, 0xFF}, {2, 0x21, 0}, {2, 0x25, 0}, {2, 0x29, 0}}))
      << "no commit: register 0x0A untouched";

  BoardClearFanChipLog();
  SetFanCurveTwoSlope(3, 30, 40, 50, 60, 110);
  std::vector<ChipWrite> two = ChipWrites();
  ASSERT_GE(two.size(), 12u);
  // The second segment aims at duty 255 at 50 C: (255 - 110) / 10 = 14.5, or 116 eighths. Less the
  // first slope's 40 that leaves 76, or 0x4C, and with bit 7 it is 0xCC. Only the first twelve
  // writes are compared; the size check above keeps the iterators in range.
  EXPECT_EQ(std::vector<ChipWrite>(two.begin(), two.begin() + 12),
            (std::vector<ChipWrite>{{2, 0x31, 0},
                                    {0, 0x70, 0x80},
                                    {0, 0x71, 30},
                                    {0, 0x72, 50},
                                    {0, 0x73, 60},
                                    {0, 0x74, 0x28},
                                    {0, 0x75, 0},
                                    {2, 0x30, 40},
                                    {2, 0x33, 0},
                                    {2, 0x31, 0xCC},
                                    {2, 0x35, 0},
                                    {2, 0x39, 0}}));

  // Segments that do not rise take the steepest slope instead of dividing by zero.
  BoardClearFanChipLog();
  SetFanCurveSingleSlope(2, 50, 50, 90);
  // Start and end are both 50 C, so there is no width to divide by; the slope register gets its
  // ceiling, 127.
  EXPECT_EQ(ChipWrites()[4], (ChipWrite{0, 0x6C, 127}));
  EXPECT_EQ(FanCurveSlope(40, 100, 50, 150), 0x28);
  EXPECT_EQ(FanCurveSlope(50, 150, 60, 255), 0x54);
  // A falling duty gives slope 0, not a negative value.
  EXPECT_EQ(FanCurveSlope(50, 200, 60, 100), 0);
}

// The duty a profile's curve gives at a temperature as the chip runs it:
// the first point's duty up to its temperature, then straight segments.
double CurveDutyAt(const FAN_CURVE_POINTS &c, double t, bool twoSlope, double upper) {
  // From the upper temperature on the fan runs at full duty whatever the curve says, so this test
  // comes before the others.
  if (t >= upper) return 255;
  if (t <= c.Temperature[0]) return c.Duty[0];
  auto line = [](double t1, double d1, double t2, double d2, double t) { return d1 + (d2 - d1) * (t - t1) / (t2 - t1); };
  if (!twoSlope) return line(c.Temperature[0], c.Duty[0], c.Temperature[1], 255, t);
  if (t <= c.Temperature[1]) return line(c.Temperature[0], c.Duty[0], c.Temperature[1], c.Duty[1], t);
  // The last segment climbs to 255, not to the third point's own duty. With a second point of 40
  // C/110 and a third at 50 C, 45 C gives 110 + 145 * 0.5 = 182.5.
  return line(c.Temperature[1], c.Duty[1], c.Temperature[2], 255, t);
}

TEST_F(FanTest, EachModeProgramsTheChipAndTheFanReachesItsCurvesSpeed) {
  options_.hardware.cpuWatts = 95;
  const struct {
    UINT32 mode, curve;
  } cases[] = {{FAN_MODE_STANDARD, FAN_CURVE_STANDARD}, {FAN_MODE_SILENT, FAN_CURVE_SILENT},
               {FAN_MODE_TURBO, FAN_CURVE_TURBO}, {FAN_MODE_MANUAL, FAN_CURVE_MANUAL},
               {FAN_MODE_FULL_SPEED, FAN_CURVE_FULL_SPEED}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    // Every pass boots again, so no mode starts from the temperature or chip state the previous
    // one left. The records are stored anew too, because the variable file outlives a reboot.
    EnterWithRecords({Record(3, 0), Record(3, 0), Record(3, 0)});
    // A local copy, so that the curve passed in is not part of the table the call updates.
    FAN_CURVE_POINTS manual = gFanProfileTable.Fan[0].Curve[FAN_CURVE_MANUAL];
    BoardClearFanChipLog();
    // The CPU fan's page passes variant 2: a two-slope curve of variant 0.
    ApplyFanSettings(FAN_ID_CPU, c.mode, &manual, 2, 0);
    EXPECT_FALSE(ChipWrites().empty());
    // Full speed is recorded as selector 0; the other modes on variant 0 keep selector 3.
    EXPECT_EQ(Cached(u"Airvo")[0], c.mode == FAN_MODE_FULL_SPEED ? 0 : 3);
    // The clock counts in units of 100 ns, so 6,000,000,000 of them are 600 seconds, time for
    // temperature and fan speed to settle together.
    HostClockAdvance(6000000000ULL);  // ten minutes
    const double t = BoardCpuTemperature();
    const FAN_CURVE_POINTS &curve = gFanProfileTable.Fan[0].Curve[c.curve];
    double expected = 0;
    if (c.mode == FAN_MODE_FULL_SPEED) {
      expected = 255;
    } else if (c.mode == FAN_MODE_MANUAL) {
      // Points 1-3 of the manual curve, as the three-point sequence sends
      // them: a curve that flattens after point 2 becomes one line to point 3.
      const double t1 = curve.Temperature[1], t2 = curve.Temperature[2], t3 = curve.Temperature[3];
      const double d1 = curve.Duty[1], d2 = curve.Duty[2], d3 = curve.Duty[3];
      // Slopes in duty per degree decide the shape. With points 40/77, 50/153 and 70/255 the first
      // is 7.6 and the second 5.1, so one line runs from 40 to 70, and 55 C gives 77 + 178 * 15 /
      // 30 = 166.
      const double s1 = (d2 - d1) / (t2 - t1), s2 = (d3 - d2) / (t3 - t2);
      if (t >= t3) expected = 255;
      else if (t <= t1) expected = d1;
      else if (s1 > s2) expected = d1 + (d3 - d1) * (t - t1) / (t3 - t1);
      else expected = t <= t2 ? d1 + s1 * (t - t1) : d2 + s2 * (t - t2);
    } else {
      expected = CurveDutyAt(curve, t, true, curve.Temperature[2]);
    }
    // The margin covers rounding: the chip holds whole duties and slopes in eighths, while the
    // expected value is exact.
    EXPECT_NEAR(BoardFanDuty(1), expected, 4.0) << "at " << t << " C";
    EXPECT_NEAR(BoardFanRpm(1), BoardFanDuty(1) / 255.0 * kBoardFanMaxRpm[0], 0.02 * kBoardFanMaxRpm[0]);
    UINT64 rpm = 0;
    ASSERT_EQ(GetPlatformNumber(14, &rpm), EFI_SUCCESS);
    EXPECT_EQ(rpm, BoardFanRpm(1)) << "the monitor reads the fan's speed";
  }
}

TEST_F(FanTest, HotterWhenTheFanSlowsAndCoolerAtFullSpeed) {
  EnterWithRecords({Record(3, 0), Record(3, 0), Record(3, 0)});
  FAN_CURVE_POINTS manual = gFanProfileTable.Fan[0].Curve[FAN_CURVE_MANUAL];
  ApplyFanSettings(FAN_ID_CPU, FAN_MODE_SILENT, &manual, 2, 0);
  HostClockAdvance(6000000000ULL);
  const double silent = BoardCpuTemperature();
  ApplyFanSettings(FAN_ID_CPU, FAN_MODE_FULL_SPEED, &manual, 2, 0);
  // The same board goes on from its silent state without a reboot, so the drop in temperature
  // comes from the fan alone.
  HostClockAdvance(6000000000ULL);
  EXPECT_LT(BoardCpuTemperature(), silent - 1.0);
  EXPECT_EQ(BoardFanDuty(1), 255);
}

TEST_F(FanTest, ApplyingAChoiceUpdatesTheRecordTheProfilesAndTheChip) {
  options_.hardware.ambient = 15;  // the board stays below the chassis fans' first point
  EnterWithRecords({Record(3, 0), Record(2, 1, 1), Record(3, 0)});
  // This points into the cache, so the changes made by the calls below show up through it without
  // another lookup.
  uint8_t *airvo = Cached(u"Airvo");
  ASSERT_NE(airvo, nullptr);
  FAN_CURVE_POINTS manual = gFanProfileTable.Fan[1].Curve[FAN_CURVE_MANUAL];

  // Full speed on chassis fan 1: control off, the mode byte kept.
  BoardClearFanChipLog();
  ApplyFanSettings(FAN_ID_CHASSIS1, FAN_MODE_FULL_SPEED, &manual, 1, 1);
  EXPECT_EQ(airvo[18], 0);
  // The record keeps mode 1 and marks full speed by selector 0 alone, while the table's Mode does
  // change to full speed.
  EXPECT_EQ(airvo[19], 1);
  EXPECT_EQ(ChipWrites(), (std::vector<ChipWrite>{{0, 0x68, 0x80}, {0, 0x6B, 0xFF}, {2, 0x21, 0}, {2, 0x25, 0}, {2, 0x29, 0}}));
  EXPECT_EQ(gFanProfileTable.Fan[1].Mode, FAN_MODE_FULL_SPEED);

  // Manual on chassis fan 2 (variant 0), third point at 80 C and a third
  // duty below the minimum.
  FAN_CURVE_POINTS curve = {{0, 35, 45, 80, 75}, {51, 100, 150, 20, 255}};
  BoardClearFanChipLog();
  ApplyFanSettings(FAN_ID_CHASSIS2, FAN_MODE_MANUAL, &curve, 0, 0);
  const uint8_t *r = airvo + 36;
  // Selector 3 stands for variant 0, and 2 for variant 1 as further down.
  EXPECT_EQ(r[0], 3);
  EXPECT_EQ(r[1], FAN_MODE_MANUAL);
  EXPECT_EQ(r[11], 35);
  EXPECT_EQ(r[7], 45);
  EXPECT_EQ(r[5], 75) << "stored at most 75";
  // Duties go back to percent, rounded to nearest: 100 of 255 is 39.2 and 150 is 58.8, stored as
  // 39 and 59.
  EXPECT_EQ(r[13], 39);
  EXPECT_EQ(r[9], 59);
  // The 20 here is a percentage. The curve's duty of 20 would be about 8 %, but it is raised to
  // the minimum of 51, which is 20 %.
  EXPECT_EQ(r[6], 20) << "a third duty below the minimum is stored as the minimum, not 100 %";
  std::vector<ChipWrite> writes = ChipWrites();
  ASSERT_GE(writes.size(), 3u);
  EXPECT_EQ(writes[2], (ChipWrite{0, 0x72, 80})) << "the chip gets the curve as given";
  // With fan-off not chosen the sequence ends by writing 0x80 to the fan's control register; the
  // case below writes a temperature there instead.
  EXPECT_EQ(writes.back(), (ChipWrite{0, 0x70, 0x80}));
  // The limits apply to the stored record only. The table keeps the curve as passed, with 80 C and
  // duty 20.
  EXPECT_EQ(memcmp(&gFanProfileTable.Fan[2].Curve[FAN_CURVE_MANUAL], &curve, sizeof(curve)), 0);

  // Manual with the fan allowed to stop (variant 1): the control register
  // takes the curve's first temperature.
  BoardClearFanChipLog();
  FAN_CURVE_POINTS stop = {{0, 38, 48, 60, 75}, {153, 160, 200, 240, 255}};
  ApplyFanSettings(FAN_ID_CHASSIS1, FAN_MODE_MANUAL, &stop, 1, 1);
  EXPECT_EQ(airvo[18], 2);
  EXPECT_EQ(airvo[18 + 15], 1);
  EXPECT_EQ(airvo[18 + 12], 38);
  EXPECT_EQ(ChipWrites().back(), (ChipWrite{0, 0x68, 38}));
  HostClockAdvance(6000000000ULL);
  // The stop is only expected below the first point, so the board's temperature is checked before
  // the fan's speed.
  EXPECT_LT(BoardBoardTemperature(), 38);
  EXPECT_EQ(BoardFanRpm(2), 0u) << "stopped below its first point";

  // The record's bytes are pending changes that the save stores.
  ASSERT_TRUE(SaveSetupChanges(nullptr));
  // Read from storage rather than the cache, so this shows the save itself.
  Bytes stored = Stored(u"Airvo");
  ASSERT_EQ(stored.size(), 54u);
  EXPECT_EQ(stored[36 + 6], 20);
  EXPECT_EQ(stored[18 + 15], 1);
}

TEST_F(FanTest, WithoutTheSetupUtilityNothingIsApplied) {
  // Setup is not entered, so the apply step has to give up before its first effect. The chip log,
  // the table and the stored variable are checked because it normally changes all three or their
  // pending copies.
  Boot();
  Bytes before = Stored(u"Airvo");
  FAN_PROFILE_TABLE table = gFanProfileTable;
  FAN_CURVE_POINTS curve = {};
  BoardClearFanChipLog();
  ApplyFanSettings(FAN_ID_CPU, FAN_MODE_TURBO, &curve, 0, 0);
  EXPECT_TRUE(BoardFanChipLog().empty());
  EXPECT_EQ(memcmp(&table, &gFanProfileTable, sizeof(table)), 0);
  EXPECT_EQ(Stored(u"Airvo"), before);
}

TEST_F(FanTest, VariantSelectionDrivesTheFanSelectRegister) {
  EnterWithRecords({Record(3, 0), Record(3, 0), Record(2, 0)});
  const UINTN select = FAN_DRIVE_SELECT, clear = FAN_DRIVE_SELECT_CLEAR;
  // Chassis fan 1 owns bit 3 (0x08) and chassis fan 2 bit 4 (0x10). The start values also have the
  // other fan's bit set, so a write that fails to preserve it is noticed.
  MmioWrite32(select, 0x10);
  MmioWrite32(clear, 0x18);
  SelectFanProfileVariant(FAN_ID_CHASSIS1, 1);
  // Variant 1 sets the fan's bit in the select register, 0x10 to 0x18, and drops it from the clear
  // register, 0x18 to 0x10.
  EXPECT_EQ(MmioRead32(select), 0x18u);
  EXPECT_EQ(MmioRead32(clear), 0x10u);
  EXPECT_EQ(memcmp(&gFanProfileTable.Fan[1], &gFanCandidates[1][1], sizeof(FAN_PROFILE)), 0);
  SelectFanProfileVariant(FAN_ID_CHASSIS1, 0);
  EXPECT_EQ(MmioRead32(select), 0x10u);
  EXPECT_EQ(MmioRead32(clear), 0x10u) << "variant 0 touches only the select register";
  EXPECT_EQ(memcmp(&gFanProfileTable.Fan[1], &gFanCandidates[1][0], sizeof(FAN_PROFILE)), 0);
  SelectFanProfileVariant(FAN_ID_CHASSIS2, 0);
  EXPECT_EQ(MmioRead32(select), 0x00u);
  // Counting writes also catches one that stores the value already there, which reading the
  // registers back would not.
  size_t writes = HostMmioWriteLog().size();
  SelectFanProfileVariant(FAN_ID_CPU, 1);
  EXPECT_EQ(HostMmioWriteLog().size(), writes) << "the CPU fan has no select bit";
  EXPECT_EQ(memcmp(&gFanProfileTable.Fan[0], &gFanCandidates[0][1], sizeof(FAN_PROFILE)), 0);
}

// The tuning driver: woken by the request, it stores what it measured.
VOID EFIAPI TuneFans(EFI_EVENT, VOID *) {
  // Percentages that become the minimum duties checked in the test below: 45 % of 255 is 114.75,
  // or 115, then 89 and 64.
  Bytes data = {45, 35, 25};
  Bytes flags(12, 0);
  // Value 2 ties the tuning to variant 0, the one selector 3 makes each fan run; with 1 the
  // results would be ignored.
  flags[0] = 2, flags[4] = 2, flags[8] = 2;
  EFI_GUID dataGuid = FAN_CALIBRATE_DATA_GUID, setupGuid = kSetupGuid;
  gRT->SetVariable(const_cast<CHAR16 *>(u"FanCalibrateData"), &dataGuid, 7, data.size(), data.data());
  gRT->SetVariable(const_cast<CHAR16 *>(u"FanCalibrateFlag"), &setupGuid, 7, flags.size(), flags.data());
}

TEST_F(FanTest, TheTuningRequestWakesTheTunerAndReloadsItsResults) {
  EnterWithRecords({Record(3, 0), Record(3, 0), Record(3, 0)});
  EXPECT_EQ(gFanProfileTable.Fan[0].MinimumDuty, 51u);
  EFI_EVENT event = nullptr;
  VOID *registration = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, TuneFans, nullptr, &event), EFI_SUCCESS);
  // The firmware signals the event when a protocol with this GUID is installed, which is how the
  // request reaches the tuner. The registration must be in place before the request is made.
  ASSERT_EQ(gBS->RegisterProtocolNotify(const_cast<EFI_GUID *>(&FAN_TUNING_REQUEST_GUID), event, &registration),
            EFI_SUCCESS);
  EXPECT_EQ(RequestFanTuning(), EFI_SUCCESS);
  // The tuner has stored its results by the time the request returns, and the profiles are already
  // rebuilt from them.
  EXPECT_EQ(gFanProfileTable.Fan[0].MinimumDuty, 115u);
  EXPECT_EQ(gFanProfileTable.Fan[1].MinimumDuty, 89u);
  EXPECT_EQ(gFanProfileTable.Fan[2].MinimumDuty, 64u);
  // The manual curve's lowest duty follows the new minimum.
  EXPECT_EQ(gFanProfileTable.Fan[0].Curve[FAN_CURVE_MANUAL].Duty[0], 115u);
}

}  // namespace
}  // namespace board_test
