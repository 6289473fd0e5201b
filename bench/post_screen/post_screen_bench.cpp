// The sign-on from its start to the first post hotkey poll, on the board's
// 1920 x 1080 monitor with its logo images: the text post screen with a
// screenful of earlier messages, the plain logo, and the scaled logo with
// the display mode from the EDID and the boot graphics table. The poll is
// the real one over the board's keyboard. The engine has the board's
// setup-data blob, so the sign-on reads the quiet-boot byte from the
// variable the blob names, as the driver does; a case whose logo was not
// drawn fails.
#include <benchmark/benchmark.h>

#include <vector>

#include "board_input.h"
#include "board_logo.h"
#include "board_sim.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii/host_hii.h"
#include "hii_strings.h"
#include "hooks.h"
#include "host_firmware.h"
#include "logo.h"
#include "misc/host_misc.h"
#include "post_hotkeys.h"
#include "post_screen.h"
#include "post_flow.h"
#include "post_flow_seams.h"
#include "post_manager.h"
#include "action_request_seams.h"
#include "screen_buffer.h"
#include "setup_data_blob_tables.h"
#include "setup_driver.h"
#include "setup_string_package.h"
#include "startup.h"

namespace {

UINT32 gPolls;
UINT64 CountingPoll(UINT64, UINT64) {
  gPolls++;
  (void)PollPostHotkeys(0, 0);
  return 0;
}

class SignOnWorld {
 public:
  explicit SignOnWorld(bool jpegLogo) {
    // The hooks this table leaves out run the post-time defaults.
    WireSetupDriver();
    HostFirmwareStart();
    HostHiiInstall();
    HostMiscServicesInstall();
    HostConsoleInstall(BoardSimMonitorConsole(*BoardSimFindMonitor("fhd-24")));
    BoardInputInstall();
    EFI_HII_HANDLE handle = nullptr;
    HostHiiDatabase()->NewPackageList(HostHiiDatabase(),
                                      reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(gSetupStringPackageList),
                                      nullptr, &handle);
    gSetupHiiHandle = reinterpret_cast<UINT64>(handle);
    // The blob's variable list: the sign-on finds "KELORBSetup" through it.
    blobReady_ = BoardSimReadDataFile(BoardSimDefaultDataDir(), "setup_data.bin", &blob_) &&
                 !EFI_ERROR(UseSetupDataBlob(blob_.data(), blob_.size()));
    if (blobReady_) ResolveSetupDataTables();
    BoardLogoImages images;
    BoardSimReadLogoImages(BoardSimDefaultDataDir(), &images);
    if (!jpegLogo) BoardSimReadDataFile(BoardSimDefaultDataDir(), kBoardMainLogoBmpFile, &images.mainLogo);
    BoardSimAddLogoVolume(images);
    table_ = std::vector<UINT64>{HOOK_POST_LOGO, reinterpret_cast<UINT64>(&CallHook), reinterpret_cast<UINT64>(
                                                                        static_cast<HOOK_MEMBER>(&DrawPostLogoScreen)),
              HOOK_CHECK_POST_HOTKEY, reinterpret_cast<UINT64>(&CallHookWithArgs),
              reinterpret_cast<UINT64>(&CountingPoll), HOOK_TABLE_END, reinterpret_cast<UINT64>(&EmptyHandler), 0};
    SetActiveHookTable(table_.data());
  }
  ~SignOnWorld() {
    SetActiveHookTable(nullptr);
    CloseTimerEvent(&gPostKeyPollTimer);
    RemoveBgrtTable();
    FreeScreenBuffers();
    ReleaseStringWidthCache();
    ReleaseSetupStrings();
    ReleaseSetupDataBlob();
    gSetupHiiHandle = 0;
    gGop = nullptr;
    HostFirmwareStop();
  }
  // The state before the consoles arrive, with `lines` earlier messages.
  void Reset(uint8_t quietBoot, int lines) {
    CloseTimerEvent(&gPostKeyPollTimer);
    RemoveBgrtTable();
    std::vector<uint8_t> record(SETUP_PASSWORD_RECORD_SIZE, 0);
    record[QUIET_BOOT_BYTE_OFFSET] = quietBoot;
    gRT->SetVariable(u"KELORBSetup", &SETUP_PASSWORD_VARIABLE_GUID, 7, record.size(), record.data());
    gScreenColumns = 80;
    gScreenRows = 25;
    InitScreenBuffers();
    gPostAreaBottom = 24;
    gPostAreaRight = 80;
    gPostAreaTop = gPostCursorRow = gPostCursorColumn = 0;
    gPostAreaOpen = 0;
    gPostState = 0;
    gConsoleArrivedMask = CONSOLE_GOP | CONSOLE_CONTROL | CONSOLE_TEXT_IN | CONSOLE_TEXT_OUT;
    gGop = nullptr;
    EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = nullptr;
    gBS->LocateProtocol(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&gop));
    gop->SetMode(gop, 0);
    for (int i = 0; i < lines; i++) PrintPostMessage(u"Initializing USB controllers .. Done.", TRUE);
    gPolls = 0;
  }
  bool BlobReady() const { return blobReady_; }

 private:
  std::vector<UINT64> table_;
  std::vector<uint8_t> blob_;
  bool blobReady_ = false;
};

// The logo is on the display: its middle at 38.2 % of the height is not black.
bool LogoShown() {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel = HostGopPixel(HostGopWidth() / 2, HostGopHeight() * 382 / 1000);
  return pixel.Blue != 0 || pixel.Green != 0 || pixel.Red != 0;
}

void SignOnToFirstPoll(benchmark::State &state, uint8_t quietBoot, bool jpegLogo) {
  SignOnWorld world(jpegLogo);
  if (!world.BlobReady()) {
    state.SkipWithError("the board's setup-data blob cannot be read");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    world.Reset(quietBoot, quietBoot == 0 ? 30 : 0);
    state.ResumeTiming();
    InitPostScreen();
    HostClockAdvance(0);
    state.PauseTiming();
    if (gPolls != 1) {
      state.SkipWithError("no hotkey poll");
      break;
    }
    if (quietBoot != 0 ? gPostState != 2 || !LogoShown() : gPostState != 1) {
      state.SkipWithError(quietBoot != 0 ? "the logo was not drawn" : "the text post screen was not drawn");
      break;
    }
    state.ResumeTiming();
  }
}

void TextPostScreen(benchmark::State &state) { SignOnToFirstPoll(state, 0, false); }
void PlainLogoBmp(benchmark::State &state) { SignOnToFirstPoll(state, 1, false); }
void ScaledLogoBmp(benchmark::State &state) { SignOnToFirstPoll(state, 2, false); }
void ScaledLogoJpeg(benchmark::State &state) { SignOnToFirstPoll(state, 2, true); }
BENCHMARK(TextPostScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainLogoBmp)->Unit(benchmark::kMicrosecond);
BENCHMARK(ScaledLogoBmp)->Unit(benchmark::kMicrosecond);
BENCHMARK(ScaledLogoJpeg)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
