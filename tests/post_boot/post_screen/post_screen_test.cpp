// The sign-on and the text post screen: messages printed before the screen
// shown below the logo, wrapping and line breaks, scrolling inside the area,
// the re-layout for a smaller console, the hotkey poll in virtual time, the
// closest mode, and the version line. The quiet-boot choice needs the
// engine's cache: post_flow/sign_on_test.cpp.
#include <cstring>
#include <string>
#include <vector>

#include "board_logo.h"
#include "board_sim.h"
#include "engine_utility.h"
#include "hooks.h"
#include "logo.h"
#include "popup_fixture.h"
#include "post_hotkeys.h"
#include "post_screen.h"
#include "post_flow.h"
#include "post_flow_seams.h"
#include "post_manager.h"
#include "setup_string_ids.h"
#include "startup.h"
#include "storage/host_storage.h"

namespace {

std::string Trimmed(uint32_t row) {
  std::string text = HostConsoleRowText(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class PostScreenTest : public PopupTest {
 protected:
  void SetUp() override {
    PopupTest::SetUp();
    gPostState = 0;
    gPostAreaBottom = 24;
    gPostAreaRight = 80;
    gPostAreaLeft = gPostAreaTop = gPostCursorRow = gPostCursorColumn = 0;
    gPostAreaOpen = 0;
    gPostAttribute = 0;
    gQuietBoot = 0;
    gSetupRequested = 0;
    gPendingBootFlow = 0;
    gPostKeyPollTimer = nullptr;
    gSignOnConsoleControl = nullptr;
    gConsoleArrivedMask = 0;
    gGop = nullptr;
    gScaleLogo = 1;
    gLogoBoxCount = 0;
    ASSERT_TRUE(BoardSimReadLogoImages(BoardSimDefaultDataDir(), &images_));
  }
  void TearDown() override {
    CloseTimerEvent(&gPostKeyPollTimer);
    SetActiveHookTable(nullptr);
    gConsoleArrivedMask = 0;
    gQuietBoot = 0;
    gSetupRequested = 0;
    gGop = nullptr;
    PopupTest::TearDown();
  }
  // The board's logo volume; `mainLogo` replaces the built JPEG.
  void AddLogos(const std::vector<uint8_t> *mainLogo = nullptr) {
    BoardLogoImages images = images_;
    if (mainLogo != nullptr) images.mainLogo = *mainLogo;
    ASSERT_NE(BoardSimAddLogoVolume(images), nullptr);
  }
  void StoreQuietBoot(uint8_t value, size_t size = SETUP_PASSWORD_RECORD_SIZE) {
    std::vector<uint8_t> record(size, 0);
    if (size > QUIET_BOOT_BYTE_OFFSET) record[QUIET_BOOT_BYTE_OFFSET] = value;
    ASSERT_EQ(gRT->SetVariable(u"KELORBSetup", &SETUP_PASSWORD_VARIABLE_GUID, 7, record.size(), record.data()),
              EFI_SUCCESS);
  }
  void Print(const char16_t *text, bool newLine = true) {
    ASSERT_EQ(PrintPostMessage(reinterpret_cast<const CHAR16 *>(text), newLine ? TRUE : FALSE), EFI_SUCCESS);
  }
  BoardLogoImages images_;
};

// Lines printed before the screen stay in the buffer; drawing the screen
// puts the text logo (152 x 57, three rows) at the top of the text area and
// the lines below it.
TEST_F(PostScreenTest, EarlyLinesAppearBelowTheLogoWhenTheScreenIsDrawn) {
  AddLogos();
  Print(u"Memory test passed");
  Print(u"USB devices: 2");
  EXPECT_EQ(Trimmed(0), "") << "nothing reaches the console before the screen";
  DrawTextPostScreen();
  EXPECT_EQ(gPostState, 1);
  EXPECT_EQ(gPostAreaOpen, 1);
  EXPECT_EQ(gPostAreaTop, 3u);
  EXPECT_EQ(Trimmed(3), "Memory test passed");
  EXPECT_EQ(Trimmed(4), "USB devices: 2");
  EXPECT_EQ(Trimmed(0), "");
  // The logo sits at the top left of the centred 80 x 25 text area.
  const uint32_t left = (HostGopWidth() - 80 * 8) / 2, top = (HostGopHeight() - 25 * 19) / 2;
  const uint32_t offset = images_.textLogo[10] | images_.textLogo[11] << 8;
  const uint8_t *bottomLeft = images_.textLogo.data() + offset;  // the BMP's first row is the image's last
  const EFI_GRAPHICS_OUTPUT_BLT_PIXEL p = HostGopPixel(left, top + 56);
  EXPECT_EQ(p.Blue, bottomLeft[0]);
  EXPECT_EQ(p.Red, bottomLeft[2]);
  Print(u"Ready");
  EXPECT_EQ(Trimmed(5), "Ready") << "an open area shows each line at once";
}

// Long lines wrap at the area's right edge; CR LF is one break, a lone CR
// or LF one each; text without a new line continues on its row.
TEST_F(PostScreenTest, LinesWrapAndBreak) {
  OpenPostMessageArea(0);
  const struct {
    const char16_t *text;
    bool newLine;
    std::vector<std::string> rows;
  } cases[] = {
      {u"0123456789012345678901234567890123456789012345678901234567890123456789012345678901234", true,
       {"01234567890123456789012345678901234567890123456789012345678901234567890123456789", "01234"}},
      {u"one\r\ntwo\rthree\nfour", true, {"one", "two", "three", "four"}},
      {u"\r\n\r\nafter two", true, {"", "", "after two"}},
  };
  for (const auto &c : cases) {
    const UINT64 first = gPostCursorRow;
    Print(c.text, c.newLine);
    for (size_t i = 0; i < c.rows.size(); i++) EXPECT_EQ(Trimmed(uint32_t(first + i)), c.rows[i]) << i;
    EXPECT_EQ(gPostCursorRow, first + c.rows.size());
    EXPECT_EQ(gPostCursorColumn, 0u);
  }
  const UINT64 row = gPostCursorRow;
  Print(u"abc", false);
  Print(u"def", false);
  EXPECT_EQ(Trimmed(uint32_t(row)), "abcdef");
  EXPECT_EQ(gPostCursorColumn, 6u);
}

// A full area scrolls by one row a line; rows above it (the logo's) are
// never touched.
TEST_F(PostScreenTest, FullAreaScrollsAndKeepsTheRowsAboveIt) {
  OpenPostMessageArea(3);
  DrawString(0, 1, u"logo row", 0x0F);
  FlushAll();
  for (int i = 0; i < 25; i++) {
    std::u16string line = u"line " + std::u16string(1, char16_t(u'A' + i));
    Print(line.c_str());
  }
  // 22 rows (3..24) hold the last 22 of the 25 lines.
  EXPECT_EQ(Trimmed(3), "line D");
  EXPECT_EQ(Trimmed(24), "line Y");
  EXPECT_EQ(Trimmed(1), "logo row");
  EXPECT_EQ(HostConsoleCell(0, 1).attribute, 0x0F);
  EXPECT_EQ(Trimmed(2), "");
  EXPECT_EQ(gPostCursorRow, 25u) << "the next line scrolls first";
  Print(u"line Z");
  EXPECT_EQ(Trimmed(24), "line Z");
  EXPECT_EQ(Trimmed(23), "line Y");
}

// An area bottom past the buffer's rows (31 before the post flow set it)
// is held to the rows the buffer has.
TEST_F(PostScreenTest, AreaBottomPastTheBufferIsHeldToItsRows) {
  gScreenColumns = 100;
  gScreenRows = 31;
  gPostAreaBottom = 31;
  gPostAreaRight = 100;
  OpenPostMessageArea(0);
  for (int i = 0; i < 40; i++) Print(u"x");
  EXPECT_EQ(ScrollPostArea(), 30u);
  EXPECT_EQ(gPostAreaBottom, 30u);
}

// The sign-on on an 80 x 25 console with a buffer laid out for 100 x 31:
// the rows written keep their first 80 cells and show below the logo.
TEST_F(PostScreenTest, SignOnReflowsEarlyLinesForASmallerConsole) {
  AddLogos();
  StoreQuietBoot(0);
  gScreenColumns = 100;
  gScreenRows = 31;
  gPostAreaBottom = 31;
  gPostAreaRight = 100;
  std::u16string wide;
  for (int i = 0; i < 10; i++) wide += u"ABCDEFGHIJ";
  Print(wide.c_str());
  Print(u"short");
  Print(wide.c_str());
  InitPostScreen();
  EXPECT_EQ(gScreenColumns, 80u);
  EXPECT_EQ(gScreenRows, 25u);
  EXPECT_EQ(gPostState, 1) << "quiet boot off: the text post screen";
  std::string first80;
  for (int i = 0; i < 8; i++) first80 += "ABCDEFGHIJ";
  EXPECT_EQ(Trimmed(3), first80);
  EXPECT_EQ(Trimmed(4), "short");
  EXPECT_EQ(Trimmed(5), first80);
  EXPECT_EQ(Trimmed(6), "");
  EXPECT_NE(gPostKeyPollTimer, nullptr);
}

// The hotkey poll: once at the start, then every 0.5 s of virtual time; a
// key pressed between two polls is seen by the next one.
UINT32 gPolls;
UINT64 CountingPoll(UINT64, UINT64) {
  gPolls++;
  (void)PollPostHotkeys(0, 0);
  return 0;
}

TEST_F(PostScreenTest, HotkeyPollRunsEveryHalfSecond) {
  const std::vector<UINT64> table = {HOOK_CHECK_POST_HOTKEY, reinterpret_cast<UINT64>(&CallHookWithArgs),
                                     reinterpret_cast<UINT64>(&CountingPoll), HOOK_TABLE_END,
                                     reinterpret_cast<UINT64>(&EmptyHandler), 0};
  SetActiveHookTable(table.data());
  gPolls = 0;
  ASSERT_EQ(StartPostKeyPolling(), EFI_SUCCESS);
  HostClockAdvance(0);
  EXPECT_EQ(gPolls, 1u) << "the first poll does not wait for the period";
  EFI_EVENT timer = gPostKeyPollTimer;
  ASSERT_EQ(StartPostKeyPolling(), EFI_SUCCESS);
  EXPECT_EQ(gPostKeyPollTimer, timer) << "a running poll is kept";
  // Each poll's key read costs a little virtual time; the steps stay clear of it.
  HostClockAdvance(kPostKeyPollPeriod * 8 / 10);
  EXPECT_EQ(gPolls, 1u);
  HostClockAdvance(kPostKeyPollPeriod * 4 / 10);
  EXPECT_EQ(gPolls, 2u);
  HostKey del;
  del.scanCode = 0x08;
  HostConsoleQueueKey(del);
  HostClockAdvance(kPostKeyPollPeriod * 4 / 10);
  EXPECT_EQ(gSetupRequested, 0) << "a key waits for the next poll";
  HostClockAdvance(kPostKeyPollPeriod * 6 / 10);
  EXPECT_EQ(gPolls, 3u);
  EXPECT_EQ(gSetupRequested, 1) << "Delete asks for setup";
  HostClockAdvance(4 * kPostKeyPollPeriod);
  EXPECT_EQ(gPolls, 7u);
}

// Of equally near modes the later one is set.
TEST_F(PostScreenTest, ClosestModeTakesTheLaterOfATie) {
  LocateGop();
  UINTN width = 1152, height = 896;  // 1024 x 768 and 1280 x 1024 both 256 away
  ASSERT_EQ(SetGopModeClosest(&width, &height), EFI_SUCCESS);
  EXPECT_EQ(HostGopWidth(), 1280u);
  width = 1900;
  height = 1000;
  ASSERT_EQ(SetGopModeClosest(&width, &height), EFI_SUCCESS);
  EXPECT_EQ(HostGopWidth(), 1920u);
}

// The version line from the build information, else the built-in version;
// a build text too short for its positions counts as none.
const char *gBuildText;
EFI_STATUS EFIAPI GetBuildItem(UINTN item, CHAR8 **text, UINTN *size) {
  if (item != BUILD_INFORMATION_VERSION_ITEM) return EFI_NOT_FOUND;
  *text = const_cast<CHAR8 *>(gBuildText);
  *size = strlen(gBuildText);
  return EFI_SUCCESS;
}

std::string VersionLine(const CHAR16 *language) {
  CHAR16 *text = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(SETUP_HII_HANDLE_SELF), STR_VERSION_LINE, language);
  std::u16string out = text != nullptr ? std::u16string(reinterpret_cast<const char16_t *>(text)) : u"";
  FreePoolAndClear(&text);
  return Utf8(out);
}

TEST_F(PostScreenTest, VersionLineFromTheBuildInformation) {
  BUILD_INFORMATION_PROTOCOL info = {GetBuildItem};
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &BUILD_INFORMATION_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, &info),
            EFI_SUCCESS);
  gBuildText = "3.1a.0042.2024";
  UpdateVersionStringAllLanguages();
  EXPECT_EQ(VersionLine(u"en-US"), "Version 3.1a.0042. Copyright (C) 2024");
  EXPECT_NE(VersionLine(u"de-DE").find("3.1a.0042"), std::string::npos) << VersionLine(u"de-DE");
  CHAR16 format[] = u"%x.%02x.%04x.%04x";
  gBuildText = "3.1a.0042";
  EXPECT_EQ(FormatVersionString(format), EFI_INVALID_PARAMETER) << "positions past the text are not read";
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(format)), u"%x.%02x.%04x.%04x");
  ASSERT_EQ(gBS->UninstallProtocolInterface(handle, &BUILD_INFORMATION_PROTOCOL_GUID, &info), EFI_SUCCESS);
}

TEST_F(PostScreenTest, VersionLineWithoutBuildInformationIsTheBuiltInOne) {
  UpdateVersionStringAllLanguages();
  EXPECT_EQ(VersionLine(u"en-US"), "Version 2.17.1246. Copyright (C) 2019");
  EXPECT_NE(VersionLine(u"ja-JP").find("2.17.1246"), std::string::npos);
}

}  // namespace
