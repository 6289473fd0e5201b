// The sign-on's quiet-boot choice on the simulated board with the driver
// started: the byte comes from the engine's cached password record, so a
// value the cache holds wins over the stored variable.
#include <cstring>

#include "board_logo.h"
#include "logo.h"
#include "post_flow_fixture.h"
#include "post_flow_seams.h"
#include "post_screen.h"
#include "screen_buffer.h"
#include "setup_engine.h"
#include "startup.h"
#include "uefi_host/console/host_console.h"
#include "uefi_host/host_firmware.h"
#include "variable_cache.h"

namespace post_flow_test {
namespace {

constexpr UINT32 kPasswordRecordIndex = 5;

class SignOnTest : public PostFlowTest {
 protected:
  void TearDown() override {
    if (HostFirmwareRunning()) RemoveBgrtTable();
    gQuietBoot = 0;
    PostFlowTest::TearDown();
  }
  // Boots with the board's logos and "KELORBSetup" stored with `quiet`.
  void BootStoring(uint8_t quiet) {
    beforeDriver_.push_back([quiet] {
      BoardLogoImages images;
      ASSERT_TRUE(BoardSimReadLogoImages(BoardSimDefaultDataDir(), &images));
      ASSERT_NE(BoardSimAddLogoVolume(images), nullptr);
      StoreRecord(quiet, SETUP_PASSWORD_RECORD_SIZE);
    });
    Boot();
  }
  static void StoreRecord(uint8_t quiet, size_t size) {
    Bytes record(size, 0);
    if (size > QUIET_BOOT_BYTE_OFFSET) record[QUIET_BOOT_BYTE_OFFSET] = quiet;
    ASSERT_EQ(Store(u"KELORBSetup", SETUP_PASSWORD_VARIABLE_GUID, record), EFI_SUCCESS);
  }
  // The logo is on screen: the display's middle at 38.2 % is not black.
  static bool LogoShown() {
    const EFI_GRAPHICS_OUTPUT_BLT_PIXEL p = HostGopPixel(HostGopWidth() / 2, HostGopHeight() * 382 / 1000);
    return p.Blue != 0 || p.Green != 0 || p.Red != 0;
  }
  static void BlackScreen() {
    LocateGop();
    ASSERT_NE(gGop, nullptr);
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL black = {0, 0, 0, 0};
    ASSERT_EQ(gGop->Blt(gGop, &black, EfiBltVideoFill, 0, 0, 0, 0, HostGopWidth(), HostGopHeight(), 0), EFI_SUCCESS);
  }
};

// A byte stored before the driver starts reaches the cache and the sign-on
// of the console arrival shows the logo.
TEST_F(SignOnTest, StoredQuietBootShowsTheLogoAtConsoleArrival) {
  BootStoring(QUIET_BOOT_SCALED_LOGO);
  EXPECT_EQ(gPostState, 2);
  EXPECT_EQ(gQuietBoot, QUIET_BOOT_SCALED_LOGO);
  EXPECT_EQ(gPostAreaOpen, 0) << "the text area stays closed behind the logo";
  EXPECT_TRUE(LogoShown());
}

// Set later through the cache, while the store says otherwise: the cached
// byte decides; a record shorter than 81 bytes or no graphics output give
// the text post screen.
TEST_F(SignOnTest, TheCachedByteChoosesLogoOrTextScreen) {
  BootStoring(0);
  ASSERT_EQ(gPostState, 1);
  const struct {
    const char *what;
    uint8_t cached, stored;
    bool shortRecord;
    UINT32 consoles;
    UINT8 state, quietBoot;
  } cases[] = {
      {"scaled logo", 2, 0, false, CONSOLE_GOP, 2, 2},
      {"plain logo", 1, 0, false, CONSOLE_GOP, 2, 1},
      {"text", 0, 1, false, CONSOLE_GOP, 1, 0},
      {"short record", 2, 2, true, CONSOLE_GOP, 1, 0},
      {"no graphics output", 1, 0, false, 0, 1, 1},
  };
  const UINT32 arrived = gConsoleArrivedMask;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const UINT8 value = c.cached;
    ASSERT_EQ(SetSetupValue(kPasswordRecordIndex, QUIET_BOOT_BYTE_OFFSET, 1, &value), EFI_SUCCESS);
    StoreRecord(c.stored, c.shortRecord ? SETUP_PASSWORD_RECORD_SIZE - 1 : SETUP_PASSWORD_RECORD_SIZE);
    ASSERT_EQ(gVariableCache[kPasswordRecordIndex].Size, SETUP_PASSWORD_RECORD_SIZE);
    // A cached copy of another length is not the record: the store is read.
    if (c.shortRecord) gVariableCache[kPasswordRecordIndex].Size = SETUP_PASSWORD_RECORD_SIZE - 1;
    gConsoleArrivedMask = c.consoles != 0 ? arrived : (arrived & ~CONSOLE_GOP);
    gPostState = 0;
    gPostAreaOpen = 0;
    BlackScreen();
    InitPostScreen();
    gVariableCache[kPasswordRecordIndex].Size = SETUP_PASSWORD_RECORD_SIZE;
    gConsoleArrivedMask = arrived;
    EXPECT_EQ(gPostState, c.state);
    EXPECT_EQ(gQuietBoot, c.quietBoot);
    EXPECT_EQ(gPostAreaOpen, c.state == 1 ? 1 : 0) << "the text area opens only with the text screen";
    if (c.state == 2) {
      EXPECT_TRUE(LogoShown());
    }
    RemoveBgrtTable();
  }
}

}  // namespace
}  // namespace post_flow_test
