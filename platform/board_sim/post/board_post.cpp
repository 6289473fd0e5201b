// The board's failure-check and build-information protocols (see
// board_post.h).
#include "board_post.h"

#include <cstring>

#include "driver_runtime.h"
#include "post_platform_protocols.h"
#include "uefi_host/host_firmware.h"

namespace {

// The protocol structures live here and their addresses go into the protocol database, so they
// must not move while installed.
struct BoardPostState {
  BoardPostConfig config;
  BoardPostCalls calls;
  POST_FAILURE_STATUS_PROTOCOL status = {};
  POST_FAILURE_PROMPT_PROTOCOL prompt = {};
  BUILD_INFO_PROTOCOL buildInfo = {};
  EFI_HANDLE handle = nullptr;
  bool installedFailure = false;
  bool installedBuildInfo = false;
  bool teardownRegistered = false;
};
BoardPostState gPost;

VOID EFIAPI Notify() { gPost.calls.notify++; }

// The call is counted before the argument check, as in the other callbacks, and the answer is
// written even when askStatus is an error.
EFI_STATUS EFIAPI AskEnterSetup(UINT8 *answer) {
  gPost.calls.ask++;
  if (answer == nullptr) return EFI_INVALID_PARAMETER;
  *answer = gPost.config.answer;
  return gPost.config.askStatus;
}

// The configured answer is given only for the board's own status record.
EFI_STATUS EFIAPI Check(POST_FAILURE_STATUS_PROTOCOL *status) {
  gPost.calls.check++;
  return status == &gPost.status ? gPost.config.checkStatus : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI GetBuildItem(UINTN item, CHAR8 **text, UINTN *size) {
  gPost.calls.buildItem++;
  if (text == nullptr || size == nullptr) return EFI_INVALID_PARAMETER;
  // The text handed out points into the stored configuration, so it holds only until the next
  // install. The size counts the terminating null: "2.17.1246.2019" has 14 characters and gives
  // 15.
  if (item != BUILD_INFO_VERSION_ITEM) return EFI_NOT_FOUND;
  *text = reinterpret_cast<CHAR8 *>(const_cast<char *>(gPost.config.buildText.c_str()));
  *size = gPost.config.buildText.size() + 1;
  return EFI_SUCCESS;
}

// Host firmware stop: the handle is gone with the protocol database.
void Forget() {
  gPost.handle = nullptr;
  gPost.installedFailure = false;
  gPost.installedBuildInfo = false;
  gPost.calls = BoardPostCalls();
}

}  // namespace

EFI_STATUS BoardPostInstall(const BoardPostConfig &config) {
  if (!HostFirmwareRunning() || gBS == nullptr) return EFI_NOT_READY;
  // Registered once per firmware run; the handler clears the flag so that the next run registers
  // again.
  if (!gPost.teardownRegistered) {
    HostAtStop([] {
      Forget();
      gPost.teardownRegistered = false;
    });
    gPost.teardownRegistered = true;
  }
  // The old protocols have to be out of the database before the structures behind them are
  // rewritten below.
  BoardPostUninstall();
  gPost.config = config;
  gPost.calls = BoardPostCalls();
  gPost.status = POST_FAILURE_STATUS_PROTOCOL{};
  gPost.status.Status[0] = config.statusByte0;
  gPost.status.Status[1] = config.failurePending1;
  gPost.status.Status[2] = config.failurePending2;
  gPost.status.AskEnterSetup = AskEnterSetup;
  gPost.status.Notify = Notify;
  gPost.prompt.Check = Check;
  gPost.buildInfo.GetBuildItem = GetBuildItem;
  if (config.failureCheck) {
    EFI_STATUS status = gBS->InstallMultipleProtocolInterfaces(
        &gPost.handle, &POST_FAILURE_STATUS_PROTOCOL_GUID, &gPost.status, &POST_FAILURE_PROMPT_PROTOCOL_GUID,
        &gPost.prompt, nullptr);
    if (EFI_ERROR(status)) return status;
    gPost.installedFailure = true;
  }
  if (config.buildInfo) {
    EFI_STATUS status = gBS->InstallMultipleProtocolInterfaces(&gPost.handle, &BUILD_INFO_PROTOCOL_GUID,
                                                               &gPost.buildInfo, nullptr);
    if (EFI_ERROR(status)) {
      // Takes the failure protocols out again, so that a failed install does not leave half of the
      // set behind.
      BoardPostUninstall();
      return status;
    }
    gPost.installedBuildInfo = true;
  }
  return EFI_SUCCESS;
}

void BoardPostUninstall() {
  if (gPost.handle == nullptr || gBS == nullptr) return;
  // Each group is removed only if it was installed, since the configuration can leave either one
  // out.
  if (gPost.installedFailure) {
    (void)gBS->UninstallMultipleProtocolInterfaces(gPost.handle, &POST_FAILURE_STATUS_PROTOCOL_GUID, &gPost.status,
                                                   &POST_FAILURE_PROMPT_PROTOCOL_GUID, &gPost.prompt, nullptr);
  }
  if (gPost.installedBuildInfo) {
    (void)gBS->UninstallMultipleProtocolInterfaces(gPost.handle, &BUILD_INFO_PROTOCOL_GUID, &gPost.buildInfo,
                                                   nullptr);
  }
  gPost.handle = nullptr;
  gPost.installedFailure = false;
  gPost.installedBuildInfo = false;
}

// A reference to the live counters, which go back to zero at an install or a firmware stop but not
// at an uninstall.
const BoardPostCalls &BoardPostCallCounts() { return gPost.calls; }

// Points at the live record, which stays readable after an uninstall and is reset by the next
// install.
const uint8_t *BoardPostStatusBytes() { return gPost.status.Status; }
