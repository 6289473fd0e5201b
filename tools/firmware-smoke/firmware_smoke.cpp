/*
 * Starts the host firmware, runs a series of checks on it through gBS, gRT, gST and the host
 * helpers, and collects one result per check. A check returns an empty string when it passed and
 * the reason when it failed, which RunFirmwareSmoke turns into a SmokeStep. The checks share the
 * running firmware, and the variable check stops and restarts it, so the order matters to what
 * later checks find. A failed check does not keep the later ones from running; only a failed first
 * start ends the run early.
 */
#include "firmware_smoke.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "console/host_console.h"
#include "driver_runtime.h"
#include "host_firmware.h"
#include "storage/host_storage.h"
#include "uefi/protocols/file.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/protocols/simple_file_system.h"
#include "uefi/protocols/simple_text_out.h"

namespace {

constexpr EFI_GUID kSmokeProtocolGuid =
    EFI_GUID_INIT(0x5E0C4D1A, 0x2B7F, 0x4C3E, 0x9A, 0x61, 0x0D, 0x2F, 0x7B, 0x88, 0x41, 0xC3);
constexpr EFI_GUID kSmokeVariableGuid =
    EFI_GUID_INIT(0x1F6A8E52, 0x93C4, 0x4B0D, 0x8E, 0x27, 0x5A, 0x90, 0x3C, 0x16, 0xD4, 0x7B);

struct SmokeProtocol {
  UINT32 revision;
};

int gNotifyCount = 0;
int gTimerCount = 0;

// context is the address of the int counter given to CreateEvent, which lets the protocol and
// timer checks share this function.
VOID EFIAPI CountNotify(EFI_EVENT, VOID *context) { ++*static_cast<int *>(context); }

// The "driver" side: installs a protocol that a notification is waiting for.
std::string ProtocolAndNotify() {
  EFI_EVENT event = nullptr;
  VOID *registration = nullptr;
  gNotifyCount = 0;
  if (EFI_ERROR(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &gNotifyCount, &event)))
    return "CreateEvent failed";
  if (EFI_ERROR(gBS->RegisterProtocolNotify(&kSmokeProtocolGuid, event, &registration)))
    return "RegisterProtocolNotify failed";
  // Static because the firmware keeps the pointer, not a copy, and the protocol stays installed
  // after this function returns.
  static SmokeProtocol protocol = {1};
  EFI_HANDLE handle = nullptr;
  if (EFI_ERROR(gBS->InstallProtocolInterface(&handle, &kSmokeProtocolGuid, EFI_NATIVE_INTERFACE, &protocol)))
    return "InstallProtocolInterface failed";
  EFI_HANDLE found = nullptr;
  UINTN size = sizeof(found);
  // Has to come before CloseEvent, which also removes the registration used here as the search
  // key. The status is kept so that the event is closed before any result is judged.
  EFI_STATUS status = gBS->LocateHandle(ByRegisterNotify, nullptr, registration, &size, &found);
  gBS->CloseEvent(event);
  if (gNotifyCount != 1) return "the notification did not fire";
  if (EFI_ERROR(status) || found != handle) return "LocateHandle(ByRegisterNotify) did not give the new handle";
  return "";
}

std::string TimerFires() {
  EFI_EVENT timer = nullptr;
  gTimerCount = 0;
  if (EFI_ERROR(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, &gTimerCount, &timer)))
    return "CreateEvent(timer) failed";
  // Timer periods count in units of 100 ns, so 5000000 is 0.5 s.
  gBS->SetTimer(timer, TimerPeriodic, 5000000);  // 0.5 s
  // Virtual time stops at 0.4 s, before the first tick is due. The next advance ends at 4000000 +
  // 16000000 = 20000000, or 2.0 s, with ticks due at 0.5, 1.0, 1.5 and 2.0 s; the one due exactly
  // at the end counts.
  HostClockAdvance(4000000);
  int early = gTimerCount;
  HostClockAdvance(16000000);  // to 2.0 s
  int late = gTimerCount;
  gBS->CloseEvent(timer);
  if (early != 0 || late != 4) return "expected 0 ticks at 0.4 s and 4 at 2.0 s, got " + std::to_string(early) + " and " + std::to_string(late);
  return "";
}

// storePath must be the store the running firmware was started with, or the restarted one would
// read a different file. The firmware is running again when this succeeds.
std::string VariableSurvivesRestart(const std::string &storePath) {
  const UINT32 value = 0x1234ABCD;
  const UINT32 attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  if (EFI_ERROR(gRT->SetVariable(u"SmokeCounter", &kSmokeVariableGuid, attributes, sizeof(value), &value)))
    return "SetVariable failed";
  HostFirmwareStop();
  HostFirmwareConfig config;
  config.variableStorePath = storePath;
  if (HostFirmwareStart(config) == nullptr) return "restart failed";
  UINT32 readBack = 0, readAttributes = 0;
  UINTN size = sizeof(readBack);
  EFI_STATUS status = gRT->GetVariable(u"SmokeCounter", &kSmokeVariableGuid, &readAttributes, &size, &readBack);
  // The attributes must come back as well as the value.
  if (EFI_ERROR(status) || readBack != value || readAttributes != attributes) return "the variable did not come back";
  return "";
}

// Puts a file in a host folder, attaches the folder as a drive, and reads the file back through
// the firmware's file protocol. An existing folder is reused and the file rewritten.
std::string FileFromUsbStick(const std::string &folder) {
  mkdir(folder.c_str(), 0755);
  const char text[] = "hello from the stick";
  FILE *f = fopen((folder + "/README.TXT").c_str(), "wb");
  if (f == nullptr) return "cannot write the host file";
  fwrite(text, 1, sizeof(text) - 1, f);
  fclose(f);
  EFI_HANDLE drive = HostAddDrive(HostDriveKind::UsbStick, folder);
  if (drive == nullptr) return "HostAddDrive failed";

  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *fs = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(drive, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, reinterpret_cast<VOID **>(&fs))))
    return "no Simple File System on the stick";
  EFI_FILE_PROTOCOL *root = nullptr, *file = nullptr;
  if (EFI_ERROR(fs->OpenVolume(fs, &root))) return "OpenVolume failed";
  // Asks for the name in lower case although the host file is README.TXT, so the lookup has to
  // ignore case as FAT does.
  EFI_STATUS status = root->Open(root, &file, const_cast<CHAR16 *>(u"\\readme.txt"), EFI_FILE_MODE_READ, 0);
  std::string result;
  if (EFI_ERROR(status)) {
    result = "Open failed";
  } else {
    char buffer[64] = {};
    // Offers 63 bytes of room; Read must lower size to the 20 bytes of text, as the terminating
    // NUL was not written to the file.
    UINTN size = sizeof(buffer) - 1;
    if (EFI_ERROR(file->Read(file, &size, buffer)) || size != sizeof(text) - 1 || memcmp(buffer, text, size) != 0)
      result = "the file read back wrong";
    file->Close(file);
    EFI_FILE_PROTOCOL *escaped = nullptr;
    // This Open is expected to fail: ".." must not climb above the volume's root. Success replaces
    // any earlier result.
    if (!EFI_ERROR(root->Open(root, &escaped, const_cast<CHAR16 *>(u"\\..\\..\\etc\\passwd"), EFI_FILE_MODE_READ, 0))) {
      escaped->Close(escaped);
      result = "a path left the drive's folder";
    }
  }
  root->Close(root);
  return result;
}

std::string ScreenDrawn(const std::string &pngPath) {
  if (EFI_ERROR(HostConsoleInstall())) return "HostConsoleInstall failed";
  gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(u"Host firmware smoke run\r\n"));
  EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&gop))))
    return "no Graphics Output";
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL blue = {0xC0, 0x40, 0x10, 0};
  // Fills x 100 to 299 and y 100 to 219, so the pixel read at (150, 150) lies inside. The colour's
  // bytes are in blue, green, red order.
  if (EFI_ERROR(gop->Blt(gop, &blue, EfiBltVideoFill, 0, 0, 100, 100, 200, 120, 0))) return "Blt fill failed";
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL seen = HostGopPixel(150, 150);
  if (seen.Blue != blue.Blue || seen.Green != blue.Green || seen.Red != blue.Red) return "the fill is not on screen";
  // rfind with position 0 matches only at the start of the row, so whatever follows the text is
  // ignored.
  if (HostConsoleRowText(0).rfind("Host firmware smoke run", 0) != 0) return "the text is not on the console";
  if (EFI_ERROR(HostGopSavePng(pngPath))) return "PNG dump failed";
  return "";
}

}  // namespace

// mkdir creates only the last level of workDir, so its parents must exist already.
std::vector<SmokeStep> RunFirmwareSmoke(const std::string &workDir) {
  mkdir(workDir.c_str(), 0755);
  std::string storePath = workDir + "/variables.bin";
  // Removes the store of an earlier run, so that this one starts without old variables.
  remove(storePath.c_str());

  std::vector<SmokeStep> steps;
  auto record = [&](const char *name, const std::string &failure, const std::string &detail) {
    // An empty failure means passed; the entry then shows detail, otherwise the reason.
    steps.push_back({name, failure.empty(), failure.empty() ? detail : failure});
  };

  HostFirmwareConfig config;
  config.variableStorePath = storePath;
  if (HostFirmwareStart(config) == nullptr) {
    record("start", "HostFirmwareStart failed", "");
    return steps;
  }
  uint64_t poolAtStart = HostPoolAllocationCount();
  record("protocol notify", ProtocolAndNotify(), "a notification saw the protocol arrive");
  record("timer", TimerFires(), "a 0.5 s periodic timer ticked 4 times in 2 s of virtual time");
  record("variable store", VariableSurvivesRestart(storePath), "a variable survived a restart from " + storePath);
  // Counted after the variable step's restart, so the pool step covers just the USB stick and
  // screen steps.
  poolAtStart = HostPoolAllocationCount();
  record("usb stick", FileFromUsbStick(workDir + "/usb"), "a file came back through Simple File System");
  record("screen", ScreenDrawn(workDir + "/screen.png"), "text and a fill reached the screen: " + workDir + "/screen.png");
  // The count must match exactly, and it is read before HostFirmwareStop.
  std::string leak = HostPoolAllocationCount() == poolAtStart ? "" : "pool blocks left allocated";
  record("pool", leak, "no pool memory left allocated");
  HostFirmwareStop();
  return steps;
}
