// The pool the graphical setup holds while it shows its pages, measured in
// the middle of a session: the whole simulated machine in this process
// (the board with a second driver's form set whose page has dynamic rows),
// the post flow entering setup, and a timer of the test's own reading the
// boot services' pool as the script's keys switch the pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "board_sim/board_sim.h"
#include "driver_runtime.h"
#include "page_engine.h"
#include "setup_driver.h"
#include "setup_string_package.h"
#include "sim_boot_disk.h"
#include "sim_display.h"
#include "sim_script.h"
#include "sim_security.h"
#include "tools/common/host_file.h"
#include "uefi_host/boot/host_boot.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"

namespace {

struct Sample {
  UINT32 page;
  uint64_t blocks, bytes;
};
std::vector<Sample> gSamples;

// What the pool holds at each tick of the test's timer while a form page
// is open.
VOID EFIAPI TakeSample(EFI_EVENT, VOID *) {
  if (gShownPage == nullptr || gCurrentTabPage == nullptr) return;
  HostBootCensus census = HostBootCensusNow();
  gSamples.push_back({gCurrentPageId, census.poolBlocks, census.poolBytes});
}

class PagePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/gsfault-page-pool-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    HostFirmwareStop();
    std::filesystem::remove_all(dir_);
  }

  // The machine as setup-sim brings it up, with the row board and its
  // second form set, the setup driver started and the consoles announced.
  void BringUp() {
    HostFirmwareConfig config;
    config.variableStorePath = dir_ + "/variables.bin";
    config.reportPoolAtStop = false;
    ASSERT_NE(HostFirmwareStart(config), nullptr);
    ASSERT_EQ(HostHiiInstall(), EFI_SUCCESS);
    BoardSimOptions board;
    board.dataDir = ROW_BOARD_DIR;
    std::string why;
    ASSERT_TRUE(BoardSimStart(board, &why)) << why;
    SimAddBoardLogos(board.dataDir);
    ASSERT_TRUE(SimAddBoardDisk(dir_, &why)) << why;
    ASSERT_TRUE(SimAddBootDisk(dir_, &why)) << why;
    std::vector<uint8_t> forms;
    ASSERT_TRUE(host_file::ReadFile(ROW_FORMS_DIR "/row_questions.hpk", &forms, &why)) << why;
    ASSERT_TRUE(BoardSimAddDriverFormSet(forms, &why)) << why;
    EFI_HANDLE image = nullptr;
    ASSERT_EQ(BoardSimLoadSetupDriver(SetupDriverEntry, gSetupStringPackageList, gSetupStringPackageListSize, &image),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->StartImage(image, nullptr, nullptr), EFI_SUCCESS);
    ASSERT_EQ(BoardSimInstallConsoles(HostConsoleOptions(), true), EFI_SUCCESS);
    ASSERT_EQ(BoardSimAnnounceConsoles(), EFI_SUCCESS);
  }

  std::string dir_;
};

// The second form set's page (three one-ofs, a language and a priority
// list built again at every opening) shown again and again, with the
// vendor's page between: at the same moment of each showing the pool
// holds what it held at the second one (the first one built the page).
TEST_F(PagePoolTest, ShowingAPageAgainHoldsNoMorePool) {
  BringUp();
  std::vector<std::string> script = {"setup",
                                     "set BootCount 0 2 3",
                                     "save",
                                     "boot-option 1 active Disk one",
                                     "boot-option 2 active Disk two",
                                     "boot-option 3 active Network",
                                     "timeout 3",
                                     "post",
                                     "wait 1s",
                                     "key Del",
                                     "key Left",
                                     "key Left",
                                     "expect Boot Priority 3  Network (8192MB)"};
  constexpr int kShowings = 8;
  for (int i = 0; i < kShowings; i++) {
    for (const char *line : {"key Left", "expect <Vendor Options>", "wait 500ms", "key Right",
                             "expect Boot Priority 3  Network (8192MB)", "wait 500ms"}) {
      script.push_back(line);
    }
  }
  for (const char *line : {"key Left", "key Esc", "expect Quit without saving?", "key Enter"}) script.push_back(line);
  EFI_EVENT timer = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, TakeSample, nullptr, &timer), EFI_SUCCESS);
  ASSERT_EQ(gBS->SetTimer(timer, TimerPeriodic, 1000000), EFI_SUCCESS);
  gSamples.clear();
  std::string out, err;
  bool reset = false;
  SimScriptOptions options;
  options.outDir = dir_;
  EXPECT_TRUE(RunSimScript(script, options, &out, &err, &reset)) << out << err;
  gBS->CloseEvent(timer);
  ASSERT_FALSE(gSamples.empty()) << out;

  // The showings of the page: runs of samples on one page id, the page
  // being the one shown most often.
  struct Showing {
    UINT32 page;
    std::vector<Sample> samples;
  };
  std::vector<Showing> showings;
  for (const Sample &sample : gSamples) {
    if (showings.empty() || showings.back().page != sample.page) showings.push_back({sample.page, {}});
    showings.back().samples.push_back(sample);
  }
  std::vector<const Showing *> page;
  UINT32 rows = showings.size() >= 2 ? showings[showings.size() - 2].page : 0;
  for (const Showing &showing : showings) {
    if (showing.page == rows && showing.samples.size() >= 4) page.push_back(&showing);
  }
  ASSERT_GE(page.size(), size_t(kShowings)) << out;
  const Sample &second = page[1]->samples[3];
  for (size_t i = 2; i < page.size(); i++) {
    SCOPED_TRACE("showing " + std::to_string(i + 1));
    EXPECT_EQ(page[i]->samples[3].blocks, second.blocks);
    EXPECT_EQ(page[i]->samples[3].bytes, second.bytes);
  }
}

}  // namespace
