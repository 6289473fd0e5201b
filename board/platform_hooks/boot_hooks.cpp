// The board's members around setup entry, the post hotkeys, boot launches,
// saves, defaults and the reset: the board's own protocols, the legacy
// retry, the operating system's boot manager and the save counter.
#include "boot_option.h"
#include "board_platform_protocols.h"
#include "cpu_access.h"
#include "board_state.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "legacy_groups.h"
#include "platform_hooks.h"
#include "post_flow.h"
#include "setup_engine.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/file.h"
#include "uefi/protocols/simple_file_system.h"

namespace {

// Finds a protocol and always writes *status, which must therefore not be null. A lookup that
// succeeds with a null interface is turned into EFI_NOT_FOUND, so a null result always comes with
// an error status.
template <typename T>
T *Locate(const EFI_GUID &guid, EFI_STATUS *status) {
  T *interface = nullptr;
  *status = gBS->LocateProtocol(const_cast<EFI_GUID *>(&guid), nullptr, reinterpret_cast<VOID **>(&interface));
  if (!EFI_ERROR(*status) && interface == nullptr) *status = EFI_NOT_FOUND;
  return EFI_ERROR(*status) ? nullptr : interface;
}

// Kept after the first successful lookup and used by both the before and after calls, until
// ResetBootHookState clears it.
BOARD_BOOT_EVENT_PROTOCOL *gBoardBootEvent;

// Calls one of the two board members. A failed lookup is not remembered, so the next call searches
// again; a protocol that lacks the member gives EFI_UNSUPPORTED.
EFI_STATUS CallBoardBootEvent(BOOLEAN after) {
  EFI_STATUS status = EFI_SUCCESS;
  if (gBoardBootEvent == nullptr) gBoardBootEvent = Locate<BOARD_BOOT_EVENT_PROTOCOL>(BOARD_BOOT_EVENT_PROTOCOL_GUID, &status);
  if (gBoardBootEvent == nullptr) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  auto member = after ? gBoardBootEvent->AfterEfiBoot : gBoardBootEvent->BeforeEfiBoot;
  return member != nullptr ? member() : EFI_UNSUPPORTED;
}

// A handle without usable Block I/O counts as not fixed, so the boot manager search passes over
// it.
BOOLEAN IsFixedMedia(EFI_HANDLE handle) {
  EFI_BLOCK_IO_PROTOCOL *block = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(handle, const_cast<EFI_GUID *>(&EFI_BLOCK_IO_PROTOCOL_GUID),
                                    reinterpret_cast<VOID **>(&block))) ||
      block == nullptr || block->Media == nullptr) {
    return FALSE;
  }
  return block->Media->RemovableMedia == FALSE;
}

// TRUE when the volume has the file.
BOOLEAN VolumeHasFile(EFI_HANDLE handle, const CHAR16 *path) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *volume = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(handle, const_cast<EFI_GUID *>(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID),
                                    reinterpret_cast<VOID **>(&volume))) ||
      volume == nullptr) {
    return FALSE;
  }
  EFI_FILE_PROTOCOL *root = nullptr;
  if (EFI_ERROR(volume->OpenVolume(volume, &root)) || root == nullptr) return FALSE;
  EFI_FILE_PROTOCOL *file = nullptr;
  // Opening read-only is the whole test; nothing is read. Both handles are closed before
  // returning, and afterwards the file pointer is only compared with null.
  EFI_STATUS status = root->Open(root, &file, const_cast<CHAR16 *>(path), EFI_FILE_MODE_READ, 0);
  if (!EFI_ERROR(status) && file != nullptr) (void)file->Close(file);
  (void)root->Close(root);
  return !EFI_ERROR(status) && file != nullptr;
}

}  // namespace

// Drops the cached pointer, so the next boot event call looks the protocol up afresh.
VOID ResetBootHookState() { gBoardBootEvent = nullptr; }

UINT64 NotifyOsBootServiceOfSetupEntry(UINT64, UINT64) {
  EFI_STATUS status = EFI_SUCCESS;
  OS_BOOT_SELECT_PROTOCOL *select = Locate<OS_BOOT_SELECT_PROTOCOL>(OS_BOOT_SELECT_PROTOCOL_GUID, &status);
  if (select == nullptr) return status;
  // The lookup's error and a missing member stay distinguishable: the first returns its own
  // status, the second EFI_UNSUPPORTED.
  return select->SetupEntered != nullptr ? select->SetupEntered() : EFI_UNSUPPORTED;
}

UINT64 NotifyHotkeyActionProtocol(UINT64, UINT64) {
  EFI_STATUS status = EFI_SUCCESS;
  POST_HOTKEY_NOTIFY_PROTOCOL *notify = Locate<POST_HOTKEY_NOTIFY_PROTOCOL>(POST_HOTKEY_NOTIFY_PROTOCOL_GUID, &status);
  if (notify == nullptr) return status;
  return notify->NotifyHotkeyAction != nullptr ? notify->NotifyHotkeyAction(notify, 0) : EFI_UNSUPPORTED;
}

// A legacy group whose first device did not boot: each further device of
// the group is put first in the priorities and booted once.
UINT64 RetryLegacyBootOfCurrent(UINT64, UINT64) {
  BBS_INFO info;
  if (EFI_ERROR(GetBbsInfo(&info)) || gLegacyBios == nullptr) return EFI_NOT_FOUND;
  UINT16 current = 0;
  UINTN size = sizeof(current);
  // BootCurrent holds the number of the boot option being launched, which leads back to the group
  // whose first device was tried.
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"BootCurrent"), const_cast<EFI_GUID *>(&EFI_GLOBAL_VARIABLE_GUID),
                                 nullptr, &size, &current)) ||
      size != sizeof(current)) {
    return EFI_NOT_FOUND;
  }
  BOOT_OPTION *option = FindBootOption(current);
  // Only a BBS path describes a legacy group, and a group with fewer than two devices has nothing
  // left to retry.
  if (option == nullptr || option->DevicePath == nullptr || option->DevicePath->Type != BBS_DEVICE_PATH ||
      option->DevicePath->SubType != BBS_BBS_DP || option->DeviceCount < 2) {
    return EFI_NOT_FOUND;
  }
  // Device 0 has had its turn, so a group of three tries devices 1 and 2. LegacyBoot comes back
  // only when the boot did not take over, which is why its status is ignored and the loop goes on.
  for (UINTN device = 1; device < option->DeviceCount; device++) {
    if (EFI_ERROR(PrioritizeLegacyDevice(option, device))) continue;
    (void)gLegacyBios->LegacyBoot(gLegacyBios, reinterpret_cast<BBS_BBS_DEVICE_PATH *>(option->DevicePath), 0, nullptr);
  }
  return EFI_SUCCESS;
}

UINT64 StopPostTimer(UINT64, UINT64) {
  // With no timer there is nothing to stop, so the hook can run more than once.
  if (gBootTimeoutTimer == nullptr) return 0;
  (void)gBS->SetTimer(gBootTimeoutTimer, TimerCancel, 0);
  CloseTimerEvent(&gBootTimeoutTimer);
  return 0;
}

// Member 0 leads to BeforeEfiBoot and member 1 to AfterEfiBoot.
UINT64 CallBoardReadyMember0(UINT64, UINT64) { return CallBoardBootEvent(FALSE); }
UINT64 CallBoardReadyMember1(UINT64, UINT64) { return CallBoardBootEvent(TRUE); }

// Checks the folder name completely before writing, so on an error `path` is untouched. The name
// must be a single path step, which keeps the result inside \EFI.
EFI_STATUS BuildOsBootManagerPath(const CHAR16 *folder, UINTN folderChars, CHAR16 *path, UINTN capacity) {
  if (folder == nullptr || path == nullptr) return EFI_INVALID_PARAMETER;
  UINTN length = 0;
  while (length < folderChars && folder[length] != 0) length++;
  // Reaching folderChars means no terminator was found within the field.
  if (length == 0 || length == folderChars) return EFI_INVALID_PARAMETER;
  // A lone dot would name the \EFI folder itself.
  if (length == 1 && folder[0] == u'.') return EFI_INVALID_PARAMETER;
  for (UINTN i = 0; i < length; i++) {
    CHAR16 c = folder[i];
    if (c == u'\\' || c == u'/' || c == u':' || c < 0x20) return EFI_INVALID_PARAMETER;
    // Two dots in a row are refused anywhere, so a name such as "a..b" fails too.
    if (c == u'.' && i + 1 < length && folder[i + 1] == u'.') return EFI_INVALID_PARAMETER;
  }
  static const CHAR16 kPrefix[] = u"\\EFI\\";
  static const CHAR16 kSuffix[] = u"\\Boot\\bootmgfw.efi";
  UINTN prefix = sizeof(kPrefix) / sizeof(CHAR16) - 1, suffix = sizeof(kSuffix) / sizeof(CHAR16) - 1;
  // The prefix has 5 characters and the suffix 18. A nine-letter folder therefore needs 5 + 9 + 18
  // + 1 = 33, the last one for the terminator.
  if (prefix + length + suffix + 1 > capacity) return EFI_INVALID_PARAMETER;
  UINTN at = 0;
  for (UINTN i = 0; i < prefix; i++) path[at++] = kPrefix[i];
  for (UINTN i = 0; i < length; i++) path[at++] = folder[i];
  for (UINTN i = 0; i < suffix; i++) path[at++] = kSuffix[i];
  path[at] = 0;
  return EFI_SUCCESS;
}

// Asks the selection protocol whether a boot manager is wanted, builds its path and starts it from
// each fixed volume that has the file. Not being wanted is a normal result of 0, not an error.
UINT64 LaunchWindowsBootManager(UINT64, UINT64) {
  EFI_STATUS status = EFI_SUCCESS;
  OS_BOOT_SELECT_PROTOCOL *select = Locate<OS_BOOT_SELECT_PROTOCOL>(OS_BOOT_SELECT_PROTOCOL_GUID, &status);
  if (select == nullptr) return status;
  if (select->GetBootSelection == nullptr || select->BootManagerWanted == nullptr) return EFI_UNSUPPORTED;
  OS_BOOT_SELECT_RECORD record = {};
  // BootManagerWanted is asked only after the record was read and is enabled.
  if (EFI_ERROR(select->GetBootSelection(&record)) || record.Enabled != 1 || !select->BootManagerWanted()) return 0;
  // The fixed parts and the terminator take 24 characters, so 32 extra leave room for the longest
  // terminated folder name.
  CHAR16 path[OS_BOOT_FOLDER_CHARS + 32];
  status = BuildOsBootManagerPath(record.Folder, OS_BOOT_FOLDER_CHARS, path, sizeof(path) / sizeof(path[0]));
  if (EFI_ERROR(status)) return status;
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  status = gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID *>(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID), nullptr,
                                   &count, &handles);
  if (EFI_ERROR(status)) return status;
  for (UINTN i = 0; i < count; i++) {
    // Testing the media first avoids opening the file system on removable volumes.
    if (!IsFixedMedia(handles[i]) || !VolumeHasFile(handles[i], path)) continue;
    EFI_DEVICE_PATH_PROTOCOL *file = BuildFileDevicePath(handles[i], path);
    if (file == nullptr) continue;
    EFI_HANDLE image = nullptr;
    // The starting event is signalled only once the image has loaded. If StartImage returns, the
    // search continues with the next volume.
    if (!EFI_ERROR(gBS->LoadImage(TRUE, gImageHandle, file, nullptr, 0, &image))) {
      (void)SignalProtocolEvent(&OS_BOOT_MANAGER_STARTING_GUID);
      (void)gBS->StartImage(image, nullptr, nullptr);
    }
    // The path was needed only for LoadImage and is freed whether or not that worked.
    FreePoolAndClear(&file);
  }
  FreePoolAndClear(&handles);
  return EFI_SUCCESS;
}

UINT64 IncrementUpdateCount(UINT64, UINT64) {
  UINT32 count = 0;
  UINTN size = sizeof(count);
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"SetUpdateCountVar"), const_cast<EFI_GUID *>(&SET_UPDATE_COUNT_GUID),
                                 nullptr, &size, &count)) ||
      size != sizeof(count)) {
    // A missing, unreadable or wrongly sized counter starts again at zero, so this save stores 1.
    count = 0;
  }
  // The count is unsigned and wraps from 0xFFFFFFFF to 0.
  count++;
  return gRT->SetVariable(const_cast<CHAR16 *>(u"SetUpdateCountVar"), const_cast<EFI_GUID *>(&SET_UPDATE_COUNT_GUID),
                          EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                          sizeof(count), &count);
}

// The hook signature carries only integers, so both pointers travel as UINT64 and are cast back
// here.
UINT64 LoadDefaultsOnHook(UINT64 defaults, UINT64 confirmTemplate) {
  LoadSetupDefaults(reinterpret_cast<const VARIABLE_CACHE_ENTRY *>(defaults),
                    reinterpret_cast<const VOID *>(confirmTemplate));
  return 0;
}

UINT64 ClearCmosFlag84(UINT64, UINT64) {
  // Port 0x72 selects the byte that port 0x73 then reads and writes, so the index has to go first.
  IoWrite8(0x72, 0x84);
  UINT8 value = IoRead8(0x73);
  // Clears bit 1 and keeps the other bits: 0x07 becomes 0x05.
  IoWrite8(0x73, static_cast<UINT8>(value & ~0x02));
  return 0;
}
