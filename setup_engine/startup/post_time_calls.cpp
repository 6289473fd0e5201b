// The post-time table the engine calls through. Without the post-time
// library (the engine's tools, or before the driver wires it) every
// operation does nothing: no screen, no sign-on, no options, no box (255),
// no stored password, no protocols to install, empty hook defaults.
#include "post_time_calls.h"

#include <cstring>

#include "hooks.h"
#include "setup_engine.h"

namespace {

EFI_STATUS NoScreenBuffers() { return EFI_NOT_READY; }
VOID Nothing() {}
BOOT_OPTION *NoOption(UINT16) { return nullptr; }
EFI_STATUS NoOrderSelection(const VOID *, UINT32 *, UINT32 *, UINT8 **) { return EFI_NOT_READY; }
VOID NoLegacyOrderSync(VARIABLE_CACHE_ENTRY *, const VARIABLE_CACHE_ENTRY *) {}
UINT8 NoMessageBox(MESSAGE_BOX_TEMPLATE *, UINT8) { return 255; }
CHAR16 *NoPasswordEncoding(CHAR16 *, UINTN) { return nullptr; }
VOID Wipe(VOID *buffer, UINTN size) {
  if (buffer != nullptr) memset(buffer, 0, size);
}

const POST_TIME_OPERATIONS kStandIns = {
    .InitScreenBuffers = NoScreenBuffers,
    .FreeScreenBuffers = Nothing,
    .LocateGop = Nothing,
    .InitPostScreen = Nothing,
    .FinishSignOn = Nothing,
    .DestroyTextSetupApplication = Nothing,
    .UpdateTitleStringsAllLanguages = Nothing,
    .FindBootOption = NoOption,
    .FindDriverOption = NoOption,
    .UpdateBootOrderSelection = NoOrderSelection,
    .UpdateDriverOrderSelection = NoOrderSelection,
    .UpdateLegacyDevOrderSelection = NoOrderSelection,
    .SyncLegacyDevOrderWithBootOrder = NoLegacyOrderSync,
    .ShowModalMessageBox = NoMessageBox,
    .EncodePasswordCopy = NoPasswordEncoding,
    .WipeBuffer = Wipe,
    .PostManager = nullptr,
    .BootLogoInvalidate = nullptr,
    .InitBootFlowAndTextMode = EmptyHandler,
    .PromptPasswordAtBoot = EmptyHandler,
    .MatchKeyActionTable = EmptyHandler,
    .GetDefaultControlColors = EmptyHandler,
    .MatchClickActionMap = EmptyHandler,
};

const POST_TIME_OPERATIONS *gPostTime = &kStandIns;

}  // namespace

const POST_TIME_OPERATIONS &PostTime() { return *gPostTime; }

VOID SetPostTimeOperations(const POST_TIME_OPERATIONS *operations) {
  gPostTime = operations != nullptr ? operations : &kStandIns;
}
