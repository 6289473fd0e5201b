// Every boot attempt ends here. A UEFI option is loaded with boot policy,
// and when that fails the device may be repaired or its removable-media
// default loader tried; a legacy group is handed to the compatibility
// module. BootCurrent names the option only while it runs.
#include <cstring>

#include "boot_launch.h"
#include "driver_health.h"
#include "post_flow.h"
#include "post_flow.h"
#include "boot_options.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "hook_table.h"
#include "hooks.h"
#include "legacy_groups.h"
#include "logo.h"
#include "post_screen.h"
#include "post_hotkeys.h"
#include "screen_buffer.h"
#include "startup.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/console_control.h"
#include "uefi/protocols/disk_io.h"
#include "uefi/protocols/firmware_volume2.h"
#include "uefi/protocols/loaded_image.h"
#include "uefi/protocols/simple_file_system.h"
#include "uefi/protocols/simple_text_out.h"
#include "uefi/protocols/usb_io.h"
#include "uefi/protocols/status_code.h"
#include "variable_cache.h"

namespace {

// Carries a boot attempt from a device path to the return of the image or the compatibility
// module. The launchers by number and by index set the legacy priorities and BootCurrent around
// LaunchBootOption; those for volume files build paths and try them in turn. LaunchBootOption
// signals ready-to-boot and then goes to the override, to LaunchLegacy or to LaunchUefi, depending
// on the pending flow and the first path node. Hooks, start and return events, the screen mode and
// the shell watch are tied to fixed points around the start, so the order of these calls matters.
constexpr UINT32 kErrorMajor = EFI_ERROR_CODE | EFI_ERROR_MAJOR;
constexpr UINT8 kPostStateBooting = 7;

// Both events are null while no watch is open; CloseShellWatch and OnShellStarted rely on that to
// avoid closing an event twice.
EFI_EVENT gShellInterfaceEvent;
EFI_EVENT gShellProtocolEvent;

// An EVT_NOTIFY_SIGNAL event must have a notify function, even when only the rest of its event
// group is meant to react.
VOID EFIAPI EmptyNotify(EFI_EVENT, VOID *) {}

// LoadImage with boot policy. A refused image (security violation) still
// comes with a handle; it is unloaded here so that a failed attempt leaves
// no image behind.
EFI_STATUS LoadBootImage(const EFI_DEVICE_PATH_PROTOCOL *path, EFI_HANDLE *image) {
  *image = nullptr;
  EFI_STATUS status =
      gBS->LoadImage(TRUE, gImageHandle, const_cast<EFI_DEVICE_PATH_PROTOCOL *>(path), nullptr, 0, image);
  // On failure *image is null on return, and LaunchUefi tests the handle to decide whether another
  // source has to be tried.
  if (EFI_ERROR(status)) {
    if (*image != nullptr) (void)gBS->UnloadImage(*image);
    *image = nullptr;
  }
  return status;
}

// Without the non-volatile attribute the value does not outlast a reset.
VOID WriteBootCurrent(UINT16 number) {
  ReportIfFailed(gRT->SetVariable(const_cast<CHAR16 *>(u"BootCurrent"),
                                        const_cast<EFI_GUID *>(&EFI_GLOBAL_VARIABLE_GUID),
                                        EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                                        sizeof(number), &number));
}

// A size of 0 deletes the variable. That it is already gone is no failure, since the started image
// may have removed it.
VOID DeleteBootCurrent() {
  EFI_STATUS status = gRT->SetVariable(const_cast<CHAR16 *>(u"BootCurrent"),
                                       const_cast<EFI_GUID *>(&EFI_GLOBAL_VARIABLE_GUID),
                                       EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, 0, nullptr);
  if (status != EFI_NOT_FOUND) ReportIfFailed(status);
}

VOID CloseShellWatch() {
  if (gShellInterfaceEvent != nullptr) gBS->CloseEvent(gShellInterfaceEvent);
  if (gShellProtocolEvent != nullptr) gBS->CloseEvent(gShellProtocolEvent);
  gShellInterfaceEvent = nullptr;
  gShellProtocolEvent = nullptr;
}

// Puts the screen back to the mode it had before the logo changed it.
VOID RestoreGraphicsMode() {
  if (gLogoScreenWidth == 0 || gLogoScreenHeight == 0 || gGop == nullptr || gGop->Mode == nullptr ||
      gGop->Mode->Info == nullptr) {
    return;
  }
  // Skips the mode change when the screen already has the saved size.
  if (gGop->Mode->Info->HorizontalResolution == gLogoScreenWidth &&
      gGop->Mode->Info->VerticalResolution == gLogoScreenHeight) {
    return;
  }
  // SetGopModeClosest takes the size by address, so it gets copies and the saved size stays as it
  // is.
  UINTN width = static_cast<UINTN>(gLogoScreenWidth);
  UINTN height = static_cast<UINTN>(gLogoScreenHeight);
  ReportIfFailed(SetGopModeClosest(&width, &height));
}

// Looks at the first node only, as does IsHardDriveShortForm; the caller makes sure that the path
// is not null.
BOOLEAN IsBbsPath(const EFI_DEVICE_PATH_PROTOCOL *path) {
  return path->Type == BBS_DEVICE_PATH && path->SubType == BBS_BBS_DP;
}

BOOLEAN IsHardDriveShortForm(const EFI_DEVICE_PATH_PROTOCOL *path) {
  return path->Type == MEDIA_DEVICE_PATH && path->SubType == MEDIA_HARDDRIVE_DP;
}

// Does the preparations that fit the kind of path and then leaves the boot to the override
// protocol. The path only selects the preparations; Boot is called without it.
EFI_STATUS CallBootOverride(const EFI_DEVICE_PATH_PROTOCOL *path) {
  if (IsBbsPath(path)) {
    CallHook(HOOK_BEFORE_LEGACY_BOOT, nullptr);
    RemoveBgrtTable();
  } else {
    CallHook(HOOK_BEFORE_EFI_BOOT, nullptr);
    CloseShellWatch();
    RestoreGraphicsMode();
    ReportIfFailed(SignalProtocolEvent(&BOOT_IMAGE_STARTING_EVENT_GUID));
    RegisterShellNotifications();
  }
  BOOT_OVERRIDE_PROTOCOL *override = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(const_cast<EFI_GUID *>(&BOOT_OVERRIDE_PROTOCOL_GUID), nullptr,
                                          reinterpret_cast<VOID **>(&override));
  // A missing protocol or a null Boot becomes EFI_UNSUPPORTED, and the returned event below is
  // signalled in that case too.
  status = EFI_ERROR(status) || override == nullptr || override->Boot == nullptr ? EFI_UNSUPPORTED : override->Boot();
  ReportIfFailed(SignalProtocolEvent(&BOOT_IMAGE_RETURNED_EVENT_GUID));
  return status;
}

// Takes the state from before the attempt, because gPostState already holds the booting value when
// this is called.
EFI_STATUS LaunchLegacy(const EFI_DEVICE_PATH_PROTOCOL *path, UINT8 savedState) {
  EFI_CONSOLE_CONTROL_PROTOCOL *console = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&EFI_CONSOLE_CONTROL_PROTOCOL_GUID), nullptr,
                                     reinterpret_cast<VOID **>(&console))) &&
      console != nullptr) {
    EFI_CONSOLE_CONTROL_SCREEN_MODE mode = EfiConsoleControlScreenText;
    // Text mode is set only when the console reports graphics, and this comes before the hook and
    // the legacy boot.
    if (!EFI_ERROR(console->GetMode(console, &mode, nullptr, nullptr)) && mode == EfiConsoleControlScreenGraphics) {
      ReportIfFailed(console->SetMode(console, EfiConsoleControlScreenText));
      ClearBgrtDisplayedStatus();
    }
  }
  CallHook(HOOK_BEFORE_LEGACY_BOOT, nullptr);
  RemoveBgrtTable();
  // Without the compatibility module the boot itself is skipped, but the message, the after-boot
  // hook, the state and the returned event still follow.
  EFI_STATUS status = LocateLegacyBios();
  if (!EFI_ERROR(status)) {
    // The BBS node is passed as it is; the module boots from the priorities.
    status = gLegacyBios->LegacyBoot(gLegacyBios,
                                     reinterpret_cast<BBS_BBS_DEVICE_PATH *>(const_cast<EFI_DEVICE_PATH_PROTOCOL *>(path)),
                                     0, nullptr);
  }
  if (EFI_ERROR(status)) ShowLegacyBootViolation(status);
  CallHook(HOOK_AFTER_LEGACY_BOOT, nullptr);
  gPostState = savedState;
  ReportIfFailed(SignalProtocolEvent(&BOOT_IMAGE_RETURNED_EVENT_GUID));
  return status;
}

// The removable-media default loader of the file system behind the path.
EFI_STATUS LoadRemovableDefault(const EFI_DEVICE_PATH_PROTOCOL *path, EFI_HANDLE *image) {
  // USB class and WWID paths name a device by its properties, so they are resolved by a search;
  // other paths go through LocateDevicePath.
  EFI_HANDLE handle = FindUsbRemovableBootHandle(path);
  if (handle == nullptr) {
    EFI_DEVICE_PATH_PROTOCOL *rest = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(path);
    EFI_HANDLE found = nullptr;
    // LocateDevicePath moves rest behind the part it matched. Only an end node there means that
    // the path names the file system itself; a path that goes on with a file node is not taken.
    if (!EFI_ERROR(gBS->LocateDevicePath(const_cast<EFI_GUID *>(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID), &rest,
                                         &found)) &&
        rest != nullptr && rest->Type == END_DEVICE_PATH_TYPE) {
      handle = found;
    }
  }
  if (handle == nullptr) return EFI_NOT_FOUND;
  EFI_DEVICE_PATH_PROTOCOL *file = BuildFileDevicePath(handle, kRemovableMediaBootPath);
  if (file == nullptr) return EFI_NOT_FOUND;
  // Reading block 0 first wakes media that report a change only on access.
  EFI_BLOCK_IO_PROTOCOL *blockIo = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(handle, const_cast<EFI_GUID *>(&EFI_BLOCK_IO_PROTOCOL_GUID),
                                     reinterpret_cast<VOID **>(&blockIo))) &&
      blockIo != nullptr && blockIo->Media != nullptr && blockIo->Media->BlockSize != 0) {
    // One block is enough, and the result of the read is ignored because only the access counts.
    VOID *scratch = AllocZeroedPool(blockIo->Media->BlockSize);
    if (scratch != nullptr) {
      (void)blockIo->ReadBlocks(blockIo, blockIo->Media->MediaId, 0, blockIo->Media->BlockSize, scratch);
      FreePoolAndClear(&scratch);
    }
  }
  EFI_STATUS status = LoadBootImage(file, image);
  FreePoolAndClear(&file);
  if (EFI_ERROR(status)) ShowImageLoadViolation(status);
  return status;
}

EFI_STATUS LaunchUefi(const EFI_DEVICE_PATH_PROTOCOL *path, const VOID *data, UINT64 size, BOOLEAN report) {
  // Raising the TPL is the way to learn the current one. The image is then loaded and started at
  // TPL_APPLICATION, and the old level is taken up again at the end if it was higher.
  EFI_TPL old = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(TPL_APPLICATION);
  EFI_DEVICE_PATH_PROTOCOL *expanded = nullptr;
  if (IsHardDriveShortForm(path)) {
    // When no partition matches, the short path is tried as it stands. The expanded copy is freed
    // at the end whether or not an image was started.
    expanded = ExpandHardDriveShortForm(path);
    if (expanded != nullptr) path = expanded;
  }
  EFI_HANDLE image = nullptr;
  EFI_STATUS status = LoadBootImage(path, &image);
  if (EFI_ERROR(status)) {
    ShowImageLoadViolation(status);
    // Two more chances follow a failed load: the same path again if the repair succeeds, then the
    // default loader if there is still no image. The status is that of the last load tried.
    if (!EFI_ERROR(RepairBootDeviceHealth(path))) status = LoadBootImage(path, &image);
    if (image == nullptr) status = LoadRemovableDefault(path, &image);
  }
  // The volume searches pass FALSE for report, so a volume without the file does not raise a boot
  // error code.
  if (image == nullptr && report) ReportIfFailed(SendStatusCode(kErrorMajor, EFI_SW_DXE_BS_EC_BOOT_OPTION_LOAD_ERROR));
  if (image != nullptr) {
    if (gST->ConOut != nullptr) (void)gST->ConOut->EnableCursor(gST->ConOut, FALSE);
    EFI_LOADED_IMAGE_PROTOCOL *loaded = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(image, const_cast<EFI_GUID *>(&EFI_LOADED_IMAGE_PROTOCOL_GUID),
                                       reinterpret_cast<VOID **>(&loaded))) &&
        loaded != nullptr) {
      // The image gets the caller's pointer and no copy, so the data must stay valid until
      // StartImage returns.
      loaded->LoadOptions = const_cast<VOID *>(data);
      loaded->LoadOptionsSize = static_cast<UINT32>(size);
    }
    CallHook(HOOK_BEFORE_EFI_BOOT, nullptr);
    RestoreGraphicsMode();
    ReportIfFailed(SignalProtocolEvent(&BOOT_IMAGE_STARTING_EVENT_GUID));
    // The watch has to be open before the start, since a shell installs its protocol while
    // StartImage is running. CloseShellWatch afterwards removes what no shell has used up.
    RegisterShellNotifications();
    // Returns only when the image exits or fails to start, so everything below is clean-up after
    // the boot attempt.
    status = gBS->StartImage(image, nullptr, nullptr);
    CloseShellWatch();
    CallHook(HOOK_AFTER_EFI_BOOT, nullptr);
    ReportIfFailed(SignalProtocolEvent(&BOOT_IMAGE_RETURNED_EVENT_GUID));
    ClearGopScreen();
    if (EFI_ERROR(status)) {
      if (report) ReportIfFailed(SendStatusCode(kErrorMajor, EFI_SW_DXE_BS_EC_BOOT_OPTION_FAILED));
      // The screen buffer is zeroed together with the console, so that it does not keep text the
      // screen no longer shows.
      if (gScreenBuffer != nullptr) memset(gScreenBuffer, 0, sizeof(*gScreenBuffer));
      if (gST->ConOut != nullptr) {
        (void)gST->ConOut->EnableCursor(gST->ConOut, FALSE);
        (void)gST->ConOut->SetAttribute(gST->ConOut, 0x0F);
        (void)gST->ConOut->ClearScreen(gST->ConOut);
      }
    } else {
      ClearBgrtDisplayedStatus();
    }
  }
  FreePoolAndClear(&expanded);
  if (old > TPL_APPLICATION) gBS->RaiseTPL(old);
  return status;
}

// The first of the handles that hold `guid` at or after *position.
EFI_HANDLE NextHandle(const EFI_GUID *guid, INTN *position, BOOLEAN needPath) {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  EFI_HANDLE found = nullptr;
  if (*position < 0 || EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID *>(guid), nullptr, &count,
                                                        &handles))) {
    *position = -1;
    return nullptr;
  }
  UINTN i = static_cast<UINTN>(*position);
  for (; i < count && found == nullptr; i++) {
    VOID *path = nullptr;
    // With needPath, handles without a device path are passed over, since the caller could not
    // build a file path on them.
    if (!needPath || !EFI_ERROR(gBS->HandleProtocol(handles[i], const_cast<EFI_GUID *>(&EFI_DEVICE_PATH_PROTOCOL_GUID),
                                                    &path))) {
      found = handles[i];
    }
  }
  *position = found != nullptr && i < count ? static_cast<INTN>(i) : -1;
  FreePoolAndClear(&handles);
  return found;
}

}  // namespace

EFI_STATUS LaunchBootOption(const EFI_DEVICE_PATH_PROTOCOL *path, const VOID *data, UINT64 size, BOOLEAN report) {
  // A launch without a path would hand the compatibility module a null
  // option (it then boots whatever its priorities say) or LoadImage nothing.
  if (path == nullptr || MeasureDevicePath(path) < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return EFI_INVALID_PARAMETER;
  // Saved before the booting value goes in, for the branches that put it back after the attempt.
  UINT8 savedState = gPostState;
  gPostState = kPostStateBooting;
  EFI_EVENT readyToBoot = nullptr;
  // Signalling one member of the ready-to-boot group runs the notifications of the whole group.
  // The event serves only for that and is closed at once.
  EFI_STATUS status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, EmptyNotify, nullptr,
                                         &EFI_EVENT_GROUP_READY_TO_BOOT_GUID, &readyToBoot);
  // Without the event no boot is attempted, and the state is put back here because no later step
  // will do it.
  if (EFI_ERROR(status)) {
    gPostState = savedState;
    return status;
  }
  ReportIfFailed(gBS->SignalEvent(readyToBoot));
  ReportIfFailed(gBS->CloseEvent(readyToBoot));
  ReportIfFailed(SendStatusCode(EFI_PROGRESS_CODE, EFI_SW_DXE_BS_PC_READY_TO_BOOT_EVENT));
  // In this flow the override takes the place of both normal launch ways, after ready-to-boot has
  // been signalled as usual.
  if (gPendingBootFlow == BOOT_FLOW_BOOT_REMOVABLE) return CallBootOverride(path);
  gScreenColumns = 100;
  gScreenRows = 31;
  // LaunchLegacy restores the state itself, before it signals the returned event.
  if (IsBbsPath(path)) return LaunchLegacy(path, savedState);
  status = LaunchUefi(path, data, size, report);
  gPostState = savedState;
  return status;
}

EFI_STATUS LaunchBootOptionByNumber(UINT16 number, const UINT16 *order, UINTN count) {
  BOOT_OPTION *option = FindBootOption(number);
  if (option == nullptr) return EFI_NOT_FOUND;
  // Set before the launch so that ready-to-boot handlers and the image can read it, and deleted
  // afterwards whatever the result.
  WriteBootCurrent(number);
  // The result is ignored because a UEFI option can start without BBS priorities. A null order
  // numbers only this option's own group.
  if (gPendingBootFlow != BOOT_FLOW_BOOT_REMOVABLE) (void)SetBbsPrioritiesForBoot(option, order, count);
  EFI_STATUS status = LaunchBootOption(option->DevicePath, option->OptionalData, option->OptionalDataSize, TRUE);
  DeleteBootCurrent();
  return status;
}

EFI_STATUS LaunchBootOptionByIndex(UINTN entry) {
  // The hook runs first, so it is called even when the entry turns out not to exist.
  CallHook(HOOK_BEFORE_BOOT_MENU_LAUNCH, nullptr);
  if (gBootOptions == nullptr || gBootOptionCount == 0) return EFI_NOT_FOUND;
  UINTN device = 0;
  // Entries count in list order, with one per device for a legacy group. If a UEFI option is
  // followed by a group of three, entry 2 is that group's device 1.
  BOOT_OPTION *option = FindBootEntry(entry, FALSE, &device);
  if (option == nullptr) return EFI_OUT_OF_RESOURCES;
  // The group shares one device path, so the chosen device can only be expressed through the
  // priorities. If that fails, nothing is launched, as another device might boot instead.
  if (IsLegacyGroupPath(option->DevicePath, nullptr) && EFI_ERROR(PrioritizeLegacyDevice(option, device))) {
    return EFI_UNSUPPORTED;
  }
  WriteBootCurrent(option->Number);
  // A protocol without an interface on a handle of its own marks a launch from the menu. It exists
  // only during the launch and is removed only if its installation worked.
  EFI_HANDLE marker = nullptr;
  EFI_STATUS installed = gBS->InstallProtocolInterface(
      &marker, const_cast<EFI_GUID *>(&BOOT_MENU_LAUNCH_PROTOCOL_GUID), EFI_NATIVE_INTERFACE, nullptr);
  ReportIfFailed(installed);
  EFI_STATUS status = LaunchBootOption(option->DevicePath, option->OptionalData, option->OptionalDataSize, TRUE);
  if (!EFI_ERROR(installed)) {
    ReportIfFailed(gBS->UninstallProtocolInterface(
        marker, const_cast<EFI_GUID *>(&BOOT_MENU_LAUNCH_PROTOCOL_GUID), nullptr));
  }
  DeleteBootCurrent();
  return status;
}

// Returns a path that the caller must free. Volumes for which no path can be built are passed
// over, and *position moves on so that the next call continues behind the volume returned.
EFI_DEVICE_PATH_PROTOCOL *FindFileOnNextVolume(INTN *position, const CHAR16 *file) {
  while (position != nullptr && *position >= 0) {
    EFI_HANDLE volume = NextHandle(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, position, FALSE);
    if (volume == nullptr) return nullptr;
    EFI_DEVICE_PATH_PROTOCOL *path = BuildFileDevicePath(volume, file);
    if (path != nullptr) return path;
  }
  return nullptr;
}

EFI_STATUS LaunchFileFromAnyVolume(const CHAR16 *file) {
  INTN position = 0;
  // This is the answer when no volume yields a path; otherwise the status of the last attempt is
  // returned.
  EFI_STATUS status = EFI_UNSUPPORTED;
  while (position >= 0) {
    // For the last volume the cursor is already -1 when the path comes back. The path is still
    // launched, and the loop ends after it.
    EFI_DEVICE_PATH_PROTOCOL *path = FindFileOnNextVolume(&position, file);
    if (path == nullptr) break;
    status = LaunchBootOption(path, nullptr, 0, FALSE);
    FreePoolAndClear(&path);
    // An image that starts but returns an error counts as a failed attempt, so the next volume is
    // tried.
    if (!EFI_ERROR(status)) break;
  }
  return status;
}

EFI_STATUS LaunchFvFileByGuid(const EFI_GUID *guid) {
  if (guid == nullptr) return EFI_INVALID_PARAMETER;
  // The node must be packed: 4 bytes of header and 16 of GUID give the length 20, stored low byte
  // first as 20, 0.
  struct EFI_PACKED {
    EFI_DEVICE_PATH_PROTOCOL header;
    EFI_GUID name;
  } node = {{MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, {20, 0}}, *guid};
  INTN position = 0;
  EFI_STATUS status = EFI_UNSUPPORTED;
  while (position >= 0) {
    EFI_HANDLE volume = NextHandle(&EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID, &position, TRUE);
    if (volume == nullptr) break;
    // This path belongs to the volume's handle and is not freed; only the joined path built from
    // it is.
    EFI_DEVICE_PATH_PROTOCOL *volumePath = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(volume, const_cast<EFI_GUID *>(&EFI_DEVICE_PATH_PROTOCOL_GUID),
                                      reinterpret_cast<VOID **>(&volumePath)))) {
      continue;
    }
    EFI_DEVICE_PATH_PROTOCOL *path =
        AddDevicePathNode(volumePath, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(&node));
    if (path == nullptr) continue;
    status = LaunchBootOption(path, nullptr, 0, FALSE);
    FreePoolAndClear(&path);
    if (!EFI_ERROR(status)) break;
  }
  return status;
}

// Finds the partition that a path starting with a hard-drive node means and puts that partition's
// full path in front of the rest. HD(1,...)/File becomes PciRoot(0)/.../HD(1,...)/File. The result
// is a new path the caller frees, or null when the path has another form or no partition matches.
EFI_DEVICE_PATH_PROTOCOL *ExpandHardDriveShortForm(const EFI_DEVICE_PATH_PROTOCOL *path) {
  UINTN pathSize = MeasureDevicePath(path);
  if (path == nullptr || pathSize < sizeof(HARDDRIVE_DEVICE_PATH) || !IsHardDriveShortForm(path)) return nullptr;
  UINTN firstLength = static_cast<UINTN>(path->Length[0]) | (static_cast<UINTN>(path->Length[1]) << 8);
  // The length must cover the fields compared below and stay inside the path, because the rest of
  // the path is taken from this offset.
  if (firstLength < sizeof(HARDDRIVE_DEVICE_PATH) || firstLength > pathSize) return nullptr;
  HARDDRIVE_DEVICE_PATH wanted;
  // Copied out because device path nodes may lie at unaligned addresses.
  memcpy(&wanted, path, sizeof(wanted));
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID *>(&EFI_BLOCK_IO_PROTOCOL_GUID), nullptr,
                                        &count, &handles))) {
    return nullptr;
  }
  EFI_DEVICE_PATH_PROTOCOL *result = nullptr;
  for (UINTN i = 0; i < count && result == nullptr; i++) {
    EFI_BLOCK_IO_PROTOCOL *blockIo = nullptr;
    EFI_DEVICE_PATH_PROTOCOL *own = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(handles[i], const_cast<EFI_GUID *>(&EFI_BLOCK_IO_PROTOCOL_GUID),
                                      reinterpret_cast<VOID **>(&blockIo))) ||
        blockIo == nullptr || blockIo->Media == nullptr || !blockIo->Media->LogicalPartition ||
        EFI_ERROR(gBS->HandleProtocol(handles[i], const_cast<EFI_GUID *>(&EFI_DEVICE_PATH_PROTOCOL_GUID),
                                      reinterpret_cast<VOID **>(&own)))) {
      continue;
    }
    // The last node before the end node.
    UINTN ownSize = MeasureDevicePath(own);
    const auto *bytes = reinterpret_cast<const UINT8 *>(own);
    const UINT8 *last = nullptr;
    for (UINTN at = 0; at + 4 <= ownSize;) {
      UINTN length = static_cast<UINTN>(bytes[at + 2]) | (static_cast<UINTN>(bytes[at + 3]) << 8);
      // A length below 4 would be shorter than the node header, and 0 would keep the loop in
      // place, so the walk stops there.
      if (length < 4 || bytes[at] == END_DEVICE_PATH_TYPE) break;
      last = bytes + at;
      at += length;
    }
    if (last == nullptr || last[0] != MEDIA_DEVICE_PATH || last[1] != MEDIA_HARDDRIVE_DP) continue;
    HARDDRIVE_DEVICE_PATH candidate;
    memcpy(&candidate, last, sizeof(candidate));
    // Number, signature type and signature decide the match; the start and size of the partition
    // are not compared.
    if (candidate.PartitionNumber != wanted.PartitionNumber || candidate.SignatureType != wanted.SignatureType ||
        memcmp(candidate.Signature, wanted.Signature, sizeof(wanted.Signature)) != 0) {
      continue;
    }
    // The partition's own path already ends in the full hard-drive node, so only what follows the
    // short node is appended.
    result = JoinDevicePaths(own, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(
                                      reinterpret_cast<const UINT8 *>(path) + firstLength));
  }
  FreePoolAndClear(&handles);
  return result;
}

// Resolves a USB class or WWID path to a file system handle. Each matching device is followed to
// the handles that use its Disk I/O, and the first file system whose default loader can really be
// loaded is the answer. Null means another kind of path or no such device.
EFI_HANDLE FindUsbRemovableBootHandle(const EFI_DEVICE_PATH_PROTOCOL *path) {
  if (path == nullptr || path->Type != MESSAGING_DEVICE_PATH ||
      (path->SubType != MSG_USB_CLASS_DP && path->SubType != MSG_USB_WWID_DP)) {
    return nullptr;
  }
  UINTN nodeLength = static_cast<UINTN>(path->Length[0]) | (static_cast<UINTN>(path->Length[1]) << 8);
  BOOLEAN isClass = path->SubType == MSG_USB_CLASS_DP;
  if (nodeLength < (isClass ? sizeof(USB_CLASS_DEVICE_PATH) : sizeof(USB_WWID_DEVICE_PATH))) return nullptr;
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID *>(&EFI_USB_IO_PROTOCOL_GUID), nullptr,
                                        &count, &handles))) {
    return nullptr;
  }
  EFI_HANDLE answer = nullptr;
  for (UINTN i = 0; i < count && answer == nullptr; i++) {
    EFI_USB_IO_PROTOCOL *usb = nullptr;
    EFI_USB_DEVICE_DESCRIPTOR descriptor;
    if (EFI_ERROR(gBS->HandleProtocol(handles[i], const_cast<EFI_GUID *>(&EFI_USB_IO_PROTOCOL_GUID),
                                      reinterpret_cast<VOID **>(&usb))) ||
        usb == nullptr || EFI_ERROR(usb->UsbGetDeviceDescriptor(usb, &descriptor))) {
      continue;
    }
    BOOLEAN match = FALSE;
    if (isClass) {
      USB_CLASS_DEVICE_PATH node;
      memcpy(&node, path, sizeof(node));
      // 0xFFFF in the ids and 0xFF in the class fields match anything. A node made of wildcards
      // fits every USB device, so the loader test below makes the choice.
      match = (node.VendorId == 0xFFFF || node.VendorId == descriptor.IdVendor) &&
              (node.ProductId == 0xFFFF || node.ProductId == descriptor.IdProduct) &&
              (node.DeviceClass == 0xFF || node.DeviceClass == descriptor.DeviceClass) &&
              (node.DeviceSubClass == 0xFF || node.DeviceSubClass == descriptor.DeviceSubClass) &&
              (node.DeviceProtocol == 0xFF || node.DeviceProtocol == descriptor.DeviceProtocol);
    } else {
      USB_WWID_DEVICE_PATH node;
      memcpy(&node, path, sizeof(node));
      // What follows the fixed part is the serial number without a terminator: 24 more bytes are
      // 12 characters.
      UINTN serialChars = (nodeLength - sizeof(USB_WWID_DEVICE_PATH)) / sizeof(CHAR16);
      CHAR16 *serial = nullptr;
      UINT16 *languages = nullptr;
      UINT16 tableSize = 0;
      // Only the first supported language is asked. Without a serial index or a language table,
      // the device counts as having no serial number.
      if (descriptor.StrSerialNumber != 0 && !EFI_ERROR(usb->UsbGetSupportedLanguages(usb, &languages, &tableSize)) &&
          languages != nullptr && tableSize >= sizeof(UINT16)) {
        if (EFI_ERROR(usb->UsbGetStringDescriptor(usb, languages[0], descriptor.StrSerialNumber, &serial))) {
          serial = nullptr;
        }
      }
      // Either both sides have a serial number or neither has; a device with one does not match a
      // node without.
      match = (serial != nullptr) == (serialChars != 0) && node.VendorId == descriptor.IdVendor &&
              node.ProductId == descriptor.IdProduct;
      if (match && serial != nullptr) {
        const UINT8 *wanted = reinterpret_cast<const UINT8 *>(path) + sizeof(USB_WWID_DEVICE_PATH);
        UINTN k = 0;
        for (; k < serialChars && serial[k] != 0; k++) {
          if (serial[k] != static_cast<CHAR16>(wanted[2 * k] | (wanted[2 * k + 1] << 8))) break;
        }
        // Both strings must end together, so ABC matches neither ABCD nor AB.
        match = k == serialChars && serial[k] == 0;
      }
      FreePoolAndClear(&serial);
    }
    if (!match) continue;
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *opens = nullptr;
    UINTN openCount = 0;
    // The openers of Disk I/O include the partitions made on the device, and so lead from the USB
    // handle to its file systems.
    if (EFI_ERROR(gBS->OpenProtocolInformation(handles[i], const_cast<EFI_GUID *>(&EFI_DISK_IO_PROTOCOL_GUID), &opens,
                                               &openCount))) {
      continue;
    }
    for (UINTN k = 0; k < openCount && answer == nullptr; k++) {
      EFI_HANDLE controller = opens[k].ControllerHandle;
      VOID *fileSystem = nullptr;
      if (controller == nullptr ||
          EFI_ERROR(gBS->HandleProtocol(controller, const_cast<EFI_GUID *>(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID),
                                        &fileSystem))) {
        continue;
      }
      EFI_DEVICE_PATH_PROTOCOL *file = BuildFileDevicePath(controller, kRemovableMediaBootPath);
      EFI_HANDLE probe = nullptr;
      // Loading is the real test: a missing or refused loader makes the search go on with the next
      // file system.
      if (file != nullptr && !EFI_ERROR(LoadBootImage(file, &probe))) {
        // The launch loads the file anew; the probe is not kept.
        (void)gBS->UnloadImage(probe);
        answer = controller;
      }
      FreePoolAndClear(&file);
    }
    FreePoolAndClear(&opens);
  }
  FreePoolAndClear(&handles);
  return answer;
}

VOID CloseShellNotifications() { CloseShellWatch(); }

VOID RegisterShellNotifications() {
  // An earlier watch is closed first, since the new events would overwrite its handles and leave
  // them open.
  CloseShellWatch();
  const EFI_GUID *guids[2] = {&EFI_SHELL_INTERFACE_GUID, &EFI_SHELL_PROTOCOL_GUID};
  EFI_EVENT *events[2] = {&gShellInterfaceEvent, &gShellProtocolEvent};
  for (int i = 0; i < 2; i++) {
    EFI_STATUS status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnShellStarted, nullptr, events[i]);
    // The two watches are independent: if one cannot be set up, its global stays null and the
    // other still works.
    if (EFI_ERROR(status)) {
      *events[i] = nullptr;
      continue;
    }
    VOID *registration = nullptr;
    status = gBS->RegisterProtocolNotify(const_cast<EFI_GUID *>(guids[i]), *events[i], &registration);
    if (EFI_ERROR(status)) {
      // Without a registration nothing would signal the event, so it is closed at once.
      gBS->CloseEvent(*events[i]);
      *events[i] = nullptr;
    }
  }
}

// Gives the screen to a shell that has just installed one of the two protocols: the logo status
// and the picture are cleared and the cursor is turned on.
VOID EFIAPI OnShellStarted(EFI_EVENT event, VOID *) {
  ClearBgrtDisplayedStatus();
  ClearGopScreen();
  if (gST->ConOut != nullptr) (void)gST->ConOut->ClearScreen(gST->ConOut);
  if (event != nullptr) gBS->CloseEvent(event);
  // The closed event has to leave its global before CloseShellWatch runs, or it would be closed a
  // second time. That call then drops the other event, so a shell that installs both protocols
  // does not clear the screen again.
  if (event == gShellInterfaceEvent) gShellInterfaceEvent = nullptr;
  if (event == gShellProtocolEvent) gShellProtocolEvent = nullptr;
  if (gST->ConOut != nullptr) (void)gST->ConOut->EnableCursor(gST->ConOut, TRUE);
  CloseShellWatch();
  if (gST->ConOut != nullptr) (void)gST->ConOut->SetMode(gST->ConOut, 3);
}
