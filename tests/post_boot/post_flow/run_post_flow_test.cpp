// The post flow on the simulated board: which option boots, when setup is
// entered, the boot-flow rows, the hotkey wait in virtual time, BootNext
// and the platform failure check.
#include <cstring>

#include "boot_launch.h"
#include "board_sim.h"
#include "board_sim/boot/board_boot_devices.h"
#include "boot/host_legacy_bios.h"
#include "legacy_groups.h"
#include "driver_runtime.h"
#include "post_flow_fixture.h"
#include "screen_buffer.h"
#include "setup_engine.h"
#include "uefi/protocols/simple_text_out.h"
#include "startup.h"
#include "uefi_host/console/host_console.h"
#include "uefi_host/host_firmware.h"

namespace post_flow_test {
namespace {

constexpr uint64_t kSecond = 10000000;
constexpr UINT16 kScanDelete = 0x08;
constexpr UINT16 kScanF2 = 0x0C;
constexpr UINT16 kScanF8 = 0x12;
constexpr UINT32 kStubPage = 1;  // the compiled stand-in of form 0x2714

class RunPostFlowTest : public PostFlowTest {
 protected:
  // Three active options in the order 1, 2, 3.
  void BootWithOptions() {
    Boot();
    AddBootOption(1, true, u"Disk one");
    AddBootOption(2, true, u"Disk two");
    AddBootOption(3, true, u"Network");
    SetOrder({1, 2, 3});
  }
};

TEST_F(RunPostFlowTest, WithoutAKeyTheFirstActiveOptionBoots) {
  BootWithOptions();
  SetTimeout(2);
  uint64_t start = HostClockNow();
  EXPECT_EQ(Run(), RunEnd::kBooted);
  EXPECT_EQ(launches_, std::vector<UINT16>({1}));
  EXPECT_GE(HostClockNow() - start, 2 * kSecond) << "the whole timeout was waited";
  EXPECT_EQ(gPostState, 7);
  EXPECT_TRUE(setupStates_.empty());
}

// An application option (a boot manager's menu, as OVMF's boot manager
// puts into the order) is not booted by the sequence, which goes on after it.
TEST_F(RunPostFlowTest, AnApplicationOptionIsPassedOverByTheBootSequence) {
  Boot();
  AddBootOption(1, true, u"Boot manager menu", Bytes(), LOAD_OPTION_CATEGORY_APP);
  AddBootOption(2, true, u"Disk");
  SetOrder({1, 2});
  SetTimeout(0);
  failing_ = {2};
  EXPECT_EQ(Run(), RunEnd::kReset) << "the disk fails: setup is entered";
  EXPECT_EQ(launches_, std::vector<UINT16>({2}));
}

TEST_F(RunPostFlowTest, BootNextBootsFirstAndIsDeletedBeforeItsLaunch) {
  BootWithOptions();
  SetBootNext(3);
  failing_ = {3};
  EXPECT_EQ(Run(), RunEnd::kBooted);
  EXPECT_EQ(launches_, std::vector<UINT16>({3, 1})) << "a failing BootNext, then the order";
  EXPECT_TRUE(Stored(u"BootNext", kGlobalGuid).empty());
  // Booted again: the failed BootNext is not tried a second time.
  launches_.clear();
  failing_.clear();
  gPostFlowDepth = 0;
  EXPECT_EQ(Run(), RunEnd::kBooted);
  EXPECT_EQ(launches_, std::vector<UINT16>({1}));
}

TEST_F(RunPostFlowTest, TheLeadingActiveRunOfTheOrderIsTriedThenSetup) {
  struct Case {
    const char *what;
    std::vector<UINT16> order;
    std::vector<UINT16> failing;
    std::vector<UINT16> launches;
    bool activeOptions;  // options 1, 2 and 3 exist (active)
  } cases[] = {
      // The enumeration rebuilds the order: the active options first (the
      // stored order's, then the others), the inactive ones behind them.
      {"an inactive option goes behind the active ones", {2, 4, 1}, {1, 2, 3}, {2, 1, 3}, true},
      {"a missing option is dropped", {3, 9, 2}, {1, 2, 3}, {3, 2, 1}, true},
      {"every option fails", {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, true},
      {"no active option at all", {4}, {}, {}, false},
      {"an empty order", {}, {}, {}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.activeOptions) {
      BootWithOptions();
    } else {
      Boot();
    }
    AddBootOption(4, false, u"Disabled");
    SetOrder(c.order);
    failing_ = c.failing;
    EXPECT_EQ(Run(), RunEnd::kReset) << "setup is entered and left with a reset";
    EXPECT_EQ(launches_, c.launches);
    EXPECT_EQ(setupStates_, std::vector<UINT8>({4}));
    TearDown();
    SetUp();
    launches_.clear();
    setupStates_.clear();
    setupStartPages_.clear();
  }
}

TEST_F(RunPostFlowTest, HotkeysWithinTheTimeoutEnterSetupAndLaterKeysAreTooLate) {
  struct Case {
    const char *what;
    uint64_t keyAt;
    UINT16 scanCode;
    bool setup;
  } cases[] = {
      {"Del after one second", 1 * kSecond, kScanDelete, true},
      {"F2 just before the end", 2 * kSecond + kSecond * 9 / 10, kScanF2, true},
      {"Del after the timeout", 4 * kSecond, kScanDelete, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    BootWithOptions();
    SetTimeout(3);
    KeyAfter(c.keyAt, c.scanCode);
    EXPECT_EQ(Run(), c.setup ? RunEnd::kReset : RunEnd::kBooted);
    EXPECT_EQ(launches_.empty(), c.setup);
    EXPECT_EQ(setupStates_.size(), c.setup ? 1u : 0u);
    TearDown();
    SetUp();
    launches_.clear();
    setupStates_.clear();
  }
}

TEST_F(RunPostFlowTest, AZeroTimeoutStillPollsTheKeysOnce) {
  BootWithOptions();
  SetTimeout(0);
  HostConsoleQueueKey(HostKey{kScanDelete, 0, 0, 0});
  EXPECT_EQ(Run(), RunEnd::kReset);
  EXPECT_TRUE(launches_.empty());
}

TEST_F(RunPostFlowTest, F8AsksForTheBootMenuInsideSetup) {
  BootWithOptions();
  SetTimeout(3);
  KeyAfter(kSecond, kScanF8);
  EXPECT_EQ(Run(), RunEnd::kReset);
  EXPECT_EQ(setupStates_, std::vector<UINT8>({6})) << "setup opens its boot menu";
  EXPECT_TRUE(launches_.empty());
}

TEST_F(RunPostFlowTest, AMissingTimeoutWaitsTenSecondsAndIsStoredBack) {
  BootWithOptions();
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"BootTimeout"),
                             const_cast<EFI_GUID *>(&SETUP_VARIABLE_GUID), 7, 0, nullptr),
            EFI_SUCCESS);
  uint64_t start = HostClockNow();
  EXPECT_EQ(Run(), RunEnd::kBooted);
  EXPECT_GE(HostClockNow() - start, 10 * kSecond);
  EXPECT_LT(HostClockNow() - start, 11 * kSecond);
  EXPECT_EQ(Stored(u"BootTimeout", SETUP_VARIABLE_GUID), (Bytes{10, 0}));
}

// Each row of the boot-flow table, requested through "BootFlow".
TEST_F(RunPostFlowTest, EachBootFlowEndsInItsLaunchOrSetup) {
  struct Case {
    UINT32 flow;
    std::vector<UINT16> launches;  // empty: setup
    UINT8 setupState;
    bool stubPage;  // setup opens on the first tab's form
  } cases[] = {
      {BOOT_FLOW_NORMAL, {1}, 0, false},
      {BOOT_FLOW_UPDATE_FORM, {}, 4, true},
      {BOOT_FLOW_UPDATE_FORM_2, {}, 4, true},
      {BOOT_FLOW_SETUP_FORM_1, {}, 4, true},
      {BOOT_FLOW_SETUP_FORM_40, {1}, 0, false},  // no form of that class on this board
      {BOOT_FLOW_SETUP_FORM_79, {1}, 0, false},
      {BOOT_FLOW_PLATFORM_IMAGE, {1}, 0, false},
      {BOOT_FLOW_KEY_OPTION, {1}, 0, false},  // no Key#### chosen
      {BOOT_FLOW_BOOT_MENU, {}, 6, false},
      {BOOT_FLOW_PLATFORM_HOTKEY, {1}, 0, false},
      {BOOT_FLOW_STOP, {1}, 0, false},
      {BOOT_FLOW_BOOT_REMOVABLE, {}, 0xFF, false},  // handed to the boot override: none here
      {0x77, {1}, 0, false},  // no row: a normal boot
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flow);
    BootWithOptions();
    SetTimeout(1);
    SetFlow(c.flow);
    RunEnd end = Run();
    EXPECT_EQ(launches_, c.launches);
    if (c.setupState == 0xFF) {
      EXPECT_EQ(end, RunEnd::kReturned) << "the removable attempt returned";
      EXPECT_TRUE(setupStates_.empty());
    } else if (c.launches.empty()) {
      EXPECT_EQ(end, RunEnd::kReset);
      ASSERT_EQ(setupStates_.size(), 1u);
      EXPECT_EQ(setupStates_[0], c.setupState);
      if (c.stubPage) {
        EXPECT_EQ(setupStartPages_[0], kStubPage);
      }
    } else {
      EXPECT_EQ(end, RunEnd::kBooted);
      EXPECT_TRUE(setupStates_.empty());
    }
    TearDown();
    SetUp();
    launches_.clear();
    setupStates_.clear();
    setupStartPages_.clear();
  }
}

// Legacy groups in the boot order, each tried after the one before failed:
// each launch prioritises the groups from its own on, never those already
// tried, and an option that grew BootOrder while it ran changes nothing.
TEST_F(RunPostFlowTest, EachLegacyLaunchPrioritisesTheOrderFromItsOwnGroupOn) {
  Boot();
  std::string disk = ::testing::TempDir() + "post_flow_disk", stick = ::testing::TempDir() + "post_flow_stick";
  ASSERT_EQ(system(("mkdir -p '" + disk + "' '" + stick + "'").c_str()), 0);
  ASSERT_NE(BoardAddBootDevices(disk, stick).legacyBios, nullptr);
  auto bbsPath = [](uint8_t type) {
    return Bytes{BBS_DEVICE_PATH, BBS_BBS_DP, 9, 0, type, 0, 0, 0, 0, END_DEVICE_PATH_TYPE,
                 END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
  };
  AddBootOption(1, true, u"Installer");
  AddBootOption(0x12, true, u"USB", bbsPath(BBS_USB));
  AddBootOption(0x10, true, u"HDD", bbsPath(BBS_HARDDISK));
  AddBootOption(0x11, true, u"CD", bbsPath(BBS_CDROM));
  AddBootOption(0x20, false, u"Installed OS");
  SetOrder({1, 0x12, 0x10, 0x11});
  auto record = [](uint8_t type, uint16_t index) { return Bytes{type, 0, 0, 0, 4, 0, uint8_t(index), 0}; };
  Bytes records = record(BBS_HARDDISK, kBoardBbsDisk);
  for (const Bytes &more : {record(BBS_CDROM, kBoardBbsCdrom), record(BBS_USB, kBoardBbsStick)})
    records.insert(records.end(), more.begin(), more.end());
  ASSERT_EQ(Store(u"LegacyDevOrder", LEGACY_DEV_ORDER_GUID, records), EFI_SUCCESS);
  SetTimeout(0);
  failing_ = {1};
  // The installer adds the system it installed to the end of BootOrder.
  whileLaunched_ = [](UINT16 number) {
    if (number != 1) return;
    Bytes order = Stored(u"BootOrder", kGlobalGuid);
    order.insert(order.end(), {0x20, 0});
    ASSERT_EQ(Store(u"BootOrder", kGlobalGuid, order), EFI_SUCCESS);
  };
  HostLegacyBootResult(EFI_DEVICE_ERROR);
  EXPECT_EQ(Run(), RunEnd::kReset) << "nothing booted: setup";
  EXPECT_EQ(launches_, std::vector<UINT16>({1}));
  const std::vector<HostLegacyBootRecord> &boots = HostLegacyBootLog();
  ASSERT_EQ(boots.size(), 3u);
  constexpr uint16_t kNone = BBS_UNPRIORITIZED_ENTRY;
  // BBS entries: floppy, disk, CD/DVD, stick, network.
  EXPECT_EQ(boots[0].priorities, (std::vector<uint16_t>{kNone, 1, 2, 0, kNone})) << "USB, then HDD and CD";
  EXPECT_EQ(boots[1].priorities, (std::vector<uint16_t>{kNone, 0, 1, kNone, kNone})) << "HDD, then CD";
  EXPECT_EQ(boots[2].priorities, (std::vector<uint16_t>{kNone, kNone, 0, kNone, kNone})) << "CD alone";
}

// "BootFlow" is a UINT32: only a value of exactly 4 bytes is a request, for
// the boot-flow table and the option enumeration alike; any other size is
// a normal boot over every option.
TEST_F(RunPostFlowTest, OnlyAFourByteBootFlowIsARequest) {
  const Bytes kValues[] = {{7}, {7, 0}, {7, 0, 0}, {7, 0, 0, 0, 0, 0, 0, 0}, {7, 0, 0, 0}};
  for (const Bytes &value : kValues) {
    SCOPED_TRACE(value.size());
    BootWithOptions();
    SetTimeout(0);
    ASSERT_EQ(Store(u"BootFlow", BOOT_FLOW_VARIABLE_GUID, value, EFI_VARIABLE_BOOTSERVICE_ACCESS), EFI_SUCCESS);
    failing_ = {1};
    RunEnd end = Run();
    if (value.size() == 4) {
      EXPECT_EQ(end, RunEnd::kReturned) << "the removable boot, handed to an override this board lacks";
      EXPECT_TRUE(launches_.empty());
    } else {
      EXPECT_EQ(end, RunEnd::kBooted);
      EXPECT_EQ(launches_, std::vector<UINT16>({1, 2})) << "every option was enumerated";
    }
    TearDown();
    SetUp();
    launches_.clear();
  }
}

TEST_F(RunPostFlowTest, StayInSetupEntersSetupAgainWheneverItIsLeft) {
  BootWithOptions();
  SetFlow(BOOT_FLOW_SETUP_FORM_F00C);
  setupReturns_ = 2;
  EXPECT_EQ(Run(), RunEnd::kReset);
  EXPECT_EQ(setupStates_.size(), 3u);
  EXPECT_TRUE(launches_.empty());
}

TEST_F(RunPostFlowTest, StopAndFlowsThatSkipTheWaitBootAtOnce) {
  for (UINT32 flow : {BOOT_FLOW_STOP, BOOT_FLOW_BOOT_REMOVABLE}) {
    SCOPED_TRACE(flow);
    BootWithOptions();
    SetTimeout(30);
    SetFlow(flow);
    uint64_t start = HostClockNow();
    // A removable boot goes to the board's boot override, which this board
    // lacks: the attempt returns.
    EXPECT_EQ(Run(), flow == BOOT_FLOW_BOOT_REMOVABLE ? RunEnd::kReturned : RunEnd::kBooted);
    // A removable boot polls the keys for one second while the keyboard
    // controller holds a byte (the simulated port reads as all ones).
    uint64_t allowed = flow == BOOT_FLOW_BOOT_REMOVABLE ? kSecond + kSecond / 10 : kSecond / 10;
    EXPECT_LT(HostClockNow() - start, allowed) << "no hotkey wait";
    TearDown();
    SetUp();
    launches_.clear();
  }
}

TEST_F(RunPostFlowTest, AKeyOptionFlowBootsTheChosenOptionFirst) {
  BootWithOptions();
  gHotkeyBootOption = 3;
  SetFlow(BOOT_FLOW_KEY_OPTION);
  EXPECT_EQ(Run(), RunEnd::kBooted);
  EXPECT_EQ(launches_, std::vector<UINT16>({3}));
}

TEST_F(RunPostFlowTest, ARemovableBootReturnsAfterOneAttemptAndLeavesBootNext) {
  BootWithOptions();
  SetFlow(BOOT_FLOW_BOOT_REMOVABLE);
  failing_ = {1};
  EFI_STATUS status = EFI_SUCCESS;
  EXPECT_EQ(Run(&status), RunEnd::kReturned) << "the removable boot returns after the first attempt";
  EXPECT_EQ(status, EFI_UNSUPPORTED) << "the option went to the boot override, which this board lacks";
  EXPECT_TRUE(launches_.empty()) << "no option's own image runs in a removable boot";
  EXPECT_EQ(Stored(u"BootFlow", BOOT_FLOW_VARIABLE_GUID), (Bytes{0, 0, 0, 0})) << "the request is one-shot";

  launches_.clear();
  SetBootNext(2);
  SetFlow(BOOT_FLOW_BOOT_REMOVABLE);
  EXPECT_EQ(Run(), RunEnd::kReturned);
  EXPECT_TRUE(launches_.empty()) << "a removable boot tries no option after BootNext";
  EXPECT_EQ(Stored(u"BootNext", kGlobalGuid), (Bytes{2, 0})) << "BootNext was not booted, so it stays";
}

TEST_F(RunPostFlowTest, ARemovableBootWithAUserPasswordAndNoLoginBootsNothing) {
  BootWithOptions();
  VARIABLE_CACHE_ENTRY &record = gVariableCache[5];
  ASSERT_EQ(record.Size, 81u);
  record.Buffer[0] = 'A';  // a user password is installed
  SetFlow(BOOT_FLOW_BOOT_REMOVABLE);
  EFI_STATUS status = EFI_SUCCESS;
  EXPECT_EQ(Run(&status), RunEnd::kReturned);
  EXPECT_EQ(status, EFI_UNSUPPORTED);
  EXPECT_TRUE(launches_.empty());
  EXPECT_EQ(gPostFlowDepth, 0u);
}

TEST_F(RunPostFlowTest, AtUserAccessLevelSetupIsNotEntered) {
  BootWithOptions();
  gPasswordAccessLevel = 1;
  HostConsoleQueueKey(HostKey{kScanDelete, 0, 0, 0});
  EXPECT_EQ(Run(), RunEnd::kBooted);
  EXPECT_TRUE(setupStates_.empty());
  EXPECT_EQ(launches_, std::vector<UINT16>({1}));
}

TEST_F(RunPostFlowTest, ANestedCallOnlyRunsSetupAndLeavesTheBootOrderAlone) {
  BootWithOptions();
  HostConsoleQueueKey(HostKey{kScanF2, 0, 0, 0});
  EFI_STATUS nested = EFI_NOT_FOUND;
  size_t launchesInside = 99;
  inSetup_ = [&] {
    if (setupStates_.size() != 1) return;
    setupReturns_ = 1;  // the nested session returns
    nested = RunPostFlow();
    launchesInside = launches_.size();
  };
  EXPECT_EQ(Run(), RunEnd::kReset);
  EXPECT_EQ(nested, EFI_SUCCESS) << "the nested setup session's status";
  EXPECT_EQ(launchesInside, 0u);
  EXPECT_EQ(setupStates_.size(), 2u);
}

TEST_F(RunPostFlowTest, OsIndicationsBootToSetupOpensTheFirstTab) {
  beforeDriver_.push_back([] {
    UINT64 indications = 1 | 4;
    ASSERT_EQ(Store(u"OsIndications", kGlobalGuid, Bytes(reinterpret_cast<uint8_t *>(&indications),
                                                           reinterpret_cast<uint8_t *>(&indications) + 8)),
              EFI_SUCCESS);
  });
  BootWithOptions();
  EXPECT_EQ(Stored(u"OsIndications", kGlobalGuid), (Bytes{4, 0, 0, 0, 0, 0, 0, 0})) << "bit 0 is consumed";
  EXPECT_EQ(Stored(u"BootFlow", BOOT_FLOW_VARIABLE_GUID), (Bytes{4, 0, 0, 0}));
  EXPECT_EQ(Stored(u"OsIndicationsSupported", kGlobalGuid), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Run(), RunEnd::kReset);
  EXPECT_EQ(setupStartPages_, std::vector<UINT32>({kStubPage}));
  EXPECT_TRUE(launches_.empty());
}

TEST_F(RunPostFlowTest, WithoutOsIndicationsTheVariableIsCreatedEmpty) {
  BootWithOptions();
  EXPECT_EQ(Stored(u"OsIndications", kGlobalGuid), (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(Stored(u"BootFlow", BOOT_FLOW_VARIABLE_GUID).empty());
}

TEST_F(RunPostFlowTest, APendingPlatformFailureAsksAndEntersSetup) {
  struct Case {
    const char *what;
    uint8_t pending1, pending2, answer;
    EFI_STATUS askStatus;
    bool setup;
  } cases[] = {
      {"no failure pending", 0, 0, 1, EFI_SUCCESS, false},
      {"failure 1, the user says yes", 1, 0, 1, EFI_SUCCESS, true},
      {"failure 2, the user says no", 0, 1, 0, EFI_SUCCESS, false},
      {"failure 2, the prompt's own enter-setup status", 0, 1, 0, POST_FAILURE_ENTER_SETUP_STATUS, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    BoardSimOptions board;
    board.post.failurePending1 = c.pending1;
    board.post.failurePending2 = c.pending2;
    board.post.answer = c.answer;
    board.post.askStatus = c.askStatus;
    Boot(board);
    AddBootOption(1, true, u"Disk one");
    SetOrder({1});
    ASSERT_EQ(Store(u"CMOSfailflag", CMOS_FAIL_FLAG_VARIABLE_GUID, {0, 1}), EFI_SUCCESS);
    EXPECT_EQ(Run(), c.setup ? RunEnd::kReset : RunEnd::kBooted);
    EXPECT_EQ(BoardPostCallCounts().notify, 1u);
    EXPECT_EQ(BoardPostCallCounts().check, 1u);
    EXPECT_EQ(BoardPostCallCounts().ask, c.pending1 + c.pending2 != 0 ? 1u : 0u);
    Bytes expectedFlag = c.pending1 + c.pending2 != 0 ? Bytes{0, 0} : Bytes{0, 1};
    EXPECT_EQ(Stored(u"CMOSfailflag", CMOS_FAIL_FLAG_VARIABLE_GUID), expectedFlag);
    TearDown();
    SetUp();
    launches_.clear();
    setupStates_.clear();
  }
}

}  // namespace
}  // namespace post_flow_test

namespace post_flow_test {
namespace {

class NoOptionTest : public PostFlowTest {};

std::string gScreenSeen;
VOID EFIAPI SeeScreen(EFI_EVENT, VOID *) { gScreenSeen = HostConsoleScreenText(); }

TEST_F(NoOptionTest, StopWithNothingToBootWaitsForKeysInsteadOfEnteringSetup) {
  Boot();
  SetFlow(BOOT_FLOW_STOP);
  KeyAfter(kSecond, 0, u'x');              // any key: the boot is tried again
  KeyAfter(2 * kSecond, kScanDelete, 0);   // a hotkey: setup
  EXPECT_EQ(Run(), RunEnd::kReset);
  EXPECT_EQ(setupStates_.size(), 1u);
  EXPECT_NE(HostConsoleScreenText().find("No option to boot to."), std::string::npos) << HostConsoleScreenText();
  EXPECT_GE(HostClockNow(), 2 * kSecond) << "setup only after the second key";
}

// A stored "TPMBootFlow" asks for a form this board does not have: after
// the failed boot attempts the flow says so and enters setup once, with or
// without options to try, instead of retrying the same boots for ever.
TEST_F(NoOptionTest, ATpmBootFlowWhoseFormIsMissingFallsBackToSetup) {
  for (bool withOptions : {true, false}) {
    SCOPED_TRACE(withOptions);
    Boot();
    if (withOptions) {
      AddBootOption(1, true, u"Disk one");
      AddBootOption(2, true, u"Disk two");
      SetOrder({1, 2});
      failing_ = {1, 2};
    }
    SetTimeout(0);
    UINT32 flow = BOOT_FLOW_SETUP_FORM_40;
    ASSERT_EQ(Store(u"TPMBootFlow", TPM_BOOT_FLOW_VARIABLE_GUID,
                    Bytes(reinterpret_cast<uint8_t *>(&flow), reinterpret_cast<uint8_t *>(&flow) + 4)),
              EFI_SUCCESS);
    // Ends a run that would retry for ever.
    whileLaunched_ = [this](UINT16) {
      if (launches_.size() > 8) gRT->ResetSystem(EfiResetWarm, EFI_ABORTED, 0, nullptr);
    };
    EXPECT_EQ(Run(), RunEnd::kReset);
    EXPECT_EQ(launches_, withOptions ? std::vector<UINT16>({1, 2}) : std::vector<UINT16>());
    EXPECT_EQ(setupStates_.size(), 1u);
    EXPECT_NE(HostConsoleScreenText().find("The setup page this boot asked for is not available."), std::string::npos)
        << HostConsoleScreenText();
    TearDown();
    SetUp();
    launches_.clear();
    setupStates_.clear();
    failing_.clear();
  }
}

// With the stop flow every option fails: the same options are tried again
// once a key is pressed, not at once and for ever; a hotkey enters setup.
TEST_F(NoOptionTest, StopWithFailingOptionsRetriesOnlyOnAKey) {
  Boot();
  AddBootOption(1, true, u"Disk one");
  AddBootOption(2, true, u"Disk two");
  SetOrder({1, 2});
  failing_ = {1, 2};
  SetFlow(BOOT_FLOW_STOP);
  whileLaunched_ = [this](UINT16) {
    if (launches_.size() > 8) gRT->ResetSystem(EfiResetWarm, EFI_ABORTED, 0, nullptr);
  };
  KeyAfter(kSecond, 0, u'x');             // any key: one more round
  KeyAfter(2 * kSecond, kScanDelete, 0);  // a hotkey: setup
  EXPECT_EQ(Run(), RunEnd::kReset);
  EXPECT_EQ(launches_, std::vector<UINT16>({1, 2, 1, 2}));
  EXPECT_EQ(setupStates_.size(), 1u);
  EXPECT_NE(HostConsoleScreenText().find("No option to boot to."), std::string::npos) << HostConsoleScreenText();
  EXPECT_GE(HostClockNow(), 2 * kSecond) << "setup only after the second key";
}

TEST_F(NoOptionTest, AnImageThatFailsTheSecurityCheckShowsTheViolationBox) {
  Boot();
  // The text screen's buffers, as the post screen leaves them.
  UINTN columns = 0, rows = 0;
  ASSERT_EQ(gST->ConOut->QueryMode(gST->ConOut, gST->ConOut->Mode->Mode, &columns, &rows), EFI_SUCCESS);
  gScreenColumns = columns;
  gScreenRows = rows;
  ASSERT_EQ(InitScreenBuffers(), EFI_SUCCESS);
  gPostState = 7;
  KeyAfter(kSecond / 2, 0, u'\r');  // the box's one button
  EFI_EVENT look = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SeeScreen, nullptr, &look), EFI_SUCCESS);
  ASSERT_EQ(gBS->SetTimer(look, TimerRelative, kSecond / 4), EFI_SUCCESS);
  gScreenSeen.clear();
  ShowImageLoadViolation(EFI_SECURITY_VIOLATION);
  gBS->CloseEvent(look);
  EXPECT_EQ(gPostState, 7) << "the post state is restored after the box";
  EXPECT_NE(gScreenSeen.find("Secure Boot Violation"), std::string::npos) << gScreenSeen;
  EXPECT_GE(HostClockNow(), kSecond / 2) << "the box waited for its button";
  uint64_t before = HostClockNow();
  ShowImageLoadViolation(EFI_LOAD_ERROR);
  ShowLegacyBootViolation(EFI_ACCESS_DENIED);
  EXPECT_EQ(HostClockNow(), before) << "other failures show nothing";
  FreeScreenBuffers();
}

}  // namespace
}  // namespace post_flow_test
