// Installs the consoles into the running host firmware and removes them at
// HostFirmwareStop.
#include <memory>

#include "console_state.h"
#include "driver_runtime.h"
#include "host_firmware.h"
#include "uefi/protocols/device_path.h"

namespace host_console {

namespace {

// Builds the console state, publishes its interfaces on two handles and points the system table at
// them. Everything hangs off gState: the protocols handed to the firmware are members of that one
// object, so it must outlive their installation. Installation runs set-up, then the console
// handle, then the display handle, and touches the system table last. Release undoes whatever part
// was reached, and serves both a failed install and the stop hook.
std::unique_ptr<ConsoleState> gState;
// Outlives Release, so a retry after a failed install does not register the hook twice.
bool gTeardownRegistered = false;

// Takes the protocols off both handles, closes the events and drops the
// state; the system table no longer points at the consoles.
void Release() {
  // The hook stays registered after a failed install, so it may run with nothing left to release.
  if (!gState) return;
  ConsoleState &s = *gState;
  // False when installation failed before the table was filled, or when ConOut was since replaced;
  // the table is then left alone.
  if (gST != nullptr && gST->ConOut == &s.textOut) {
    gST->ConsoleInHandle = gST->ConsoleOutHandle = gST->StandardErrorHandle = nullptr;
    gST->ConIn = nullptr;
    gST->ConOut = gST->StdErr = nullptr;
    HostSystemTableUpdated();
  }
  if (s.consoleHandle != nullptr)
    gBS->UninstallMultipleProtocolInterfaces(
        s.consoleHandle, &EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, &s.textIn, &EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID,
        &s.textInEx, &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, &s.textOut, &EFI_CONSOLE_CONTROL_PROTOCOL_GUID,
        &s.control, &EFI_SIMPLE_POINTER_PROTOCOL_GUID, &s.pointer, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &s.gop,
        nullptr);
  if (s.displayHandle != nullptr) {
    // The EDID pair is optional and needs its own call, because a multiple uninstall fails as a
    // whole if one interface is absent.
    if (s.edidInstalled)
      gBS->UninstallMultipleProtocolInterfaces(s.displayHandle, &EFI_EDID_DISCOVERED_PROTOCOL_GUID,
                                               &s.edidDiscovered, &EFI_EDID_ACTIVE_PROTOCOL_GUID, &s.edidActive,
                                               nullptr);
    gBS->UninstallMultipleProtocolInterfaces(s.displayHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID, s.displayPath.data(),
                                             &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &s.gop, nullptr);
  }
  // Set-up may have stopped midway, so some of these can still be null.
  EFI_EVENT events[] = {s.textIn.WaitForKey, s.textInEx.WaitForKeyEx, s.pointer.WaitForInput};
  for (EFI_EVENT event : events)
    if (event != nullptr) gBS->CloseEvent(event);
  // Comes last, because the interfaces and events above are read from this object.
  gState.reset();
}

// The HostAtStop hook.
void Teardown() {
  Release();
  gTeardownRegistered = false;
}

}  // namespace

// The installed consoles, or null.
ConsoleState *Current() { return gState.get(); }

}  // namespace host_console

using host_console::ConsoleState;

EFI_STATUS HostConsoleInstall(const HostConsoleOptions &options) {
  using namespace host_console;
  if (!HostFirmwareRunning() || gST == nullptr || gBS == nullptr) return EFI_NOT_STARTED;
  if (gState) return EFI_ALREADY_STARTED;
  // From here Current() answers, although nothing is published yet.
  gState = std::make_unique<ConsoleState>();
  ConsoleState &s = *gState;
  s.options = options;
  if (!gTeardownRegistered) {
    HostAtStop(Teardown);
    gTeardownRegistered = true;
  }

  // The first failure skips the later set-ups, and its status is the one returned.
  EFI_STATUS status = TextOutputSetUp(s);
  if (!EFI_ERROR(status)) status = KeyInputSetUp(s);
  if (!EFI_ERROR(status)) {
    ConsoleControlSetUp(s);
    status = GraphicsOutputSetUp(s);
  }
  if (!EFI_ERROR(status)) status = PointerSetUp(s);
  if (EFI_ERROR(status)) {
    Release();
    return status;
  }

  // The console handle is what a console splitter offers: input, output,
  // control, pointer and a GOP, with no device path of its own.
  status = gBS->InstallMultipleProtocolInterfaces(
      &s.consoleHandle, &EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, &s.textIn, &EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID,
      &s.textInEx, &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, &s.textOut, &EFI_CONSOLE_CONTROL_PROTOCOL_GUID, &s.control,
      &EFI_SIMPLE_POINTER_PROTOCOL_GUID, &s.pointer, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &s.gop, nullptr);
  if (EFI_ERROR(status)) {
    // A null handle tells Release that this group was never installed.
    s.consoleHandle = nullptr;
    Release();
    return status;
  }
  // The display itself: the same GOP on a handle with a device path, and
  // the EDID the display reported.
  status = gBS->InstallMultipleProtocolInterfaces(&s.displayHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                  s.displayPath.data(), &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &s.gop,
                                                  nullptr);
  if (EFI_ERROR(status)) s.displayHandle = nullptr;
  // The handle is already set, so these two join the display's existing protocols. If they fail,
  // edidInstalled stays false and Release removes only the path and the GOP.
  if (!EFI_ERROR(status) && s.hasEdid) {
    status = gBS->InstallMultipleProtocolInterfaces(&s.displayHandle, &EFI_EDID_DISCOVERED_PROTOCOL_GUID,
                                                    &s.edidDiscovered, &EFI_EDID_ACTIVE_PROTOCOL_GUID,
                                                    &s.edidActive, nullptr);
    s.edidInstalled = !EFI_ERROR(status);
  }
  if (EFI_ERROR(status)) {
    Release();
    return status;
  }

  // No step after this can fail, so a failed install never leaves the table changed.
  gST->ConsoleInHandle = s.consoleHandle;
  gST->ConIn = &s.textIn;
  gST->ConsoleOutHandle = s.consoleHandle;
  gST->ConOut = &s.textOut;
  gST->StandardErrorHandle = s.consoleHandle;
  gST->StdErr = &s.textOut;
  HostSystemTableUpdated();
  return EFI_SUCCESS;
}

bool HostConsoleInstalled() { return host_console::Current() != nullptr; }

EFI_HANDLE HostConsoleHandle() { return host_console::Current() ? host_console::Current()->consoleHandle : nullptr; }

EFI_HANDLE HostDisplayHandle() { return host_console::Current() ? host_console::Current()->displayHandle : nullptr; }
