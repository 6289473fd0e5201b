// Hard-disk security over the disk driver's interface: the device list, the
// unlock prompts at post, set, change and remove, and "IDESecDev".
#include "hdd_security.h"

#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "object_model.h"
#include "passwords.h"
#include "text_setup.h"
#include "post_hotkeys.h"
#include "post_popups.h"
#include "post_screen.h"
#include "screen_buffer.h"
#include "board_calls.h"
#include "setup_engine.h"
#include "setup_string_ids.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/disk_info.h"
#include "uefi/protocols/hii_string.h"
#include "uefi/protocols/simple_text_in.h"
#include "uefi/protocols/simple_text_out.h"
#include "variable_cache.h"
#include "varstore_routing.h"

// Keeps a list of the disks that offer the security protocol, asks for the passwords of locked
// ones at post, and carries password changes from the setup page to them.
// RegisterHddSecurityNotify runs a first check directly and HddSecurityNotify serves disks that
// appear later; a check enumerates, prompts, connects controllers and installs markers. On the
// setup side GetHddSecurityStatus turns a disk's state into record fields and selects the disk the
// password questions act on. A password that unlocks a disk stays in its list entry, because a
// removal sends that copy to the disk, until WipeHddPasswords clears it.
extern UINT64 gSetupHiiHandle;

// Null when no disk qualified, which makes GetHddSecDevice enumerate again. A rebuild frees the
// array, so a pointer to an entry must not be held across a change in the set of handles.
HDD_SECURITY_DEVICE *gHddSecDevices;
UINT16 gHddSecDeviceCount;
// Every handle the last search returned, including disks MakeEntry refused, so this count can be
// larger than gHddSecDeviceCount. It serves only to tell whether the set of disks has changed.
EFI_HANDLE *gHddSecHandles;
UINTN gHddSecHandleCount;
// Set by GetHddSecurityStatus; the page refresh and the password question handlers have no disk
// argument of their own and use this one.
UINT32 gHddCurrentDevice;
// Becomes 1 once at least one disk has accepted the freeze; from then on UnlockHddsAtPost shows no
// prompts.
UINT8 gHddSecurityFrozen;
// Tells HddSecurityNotify to look up all handles by protocol once, instead of asking only for
// those new to the registration.
UINT8 gHddFirstCheck;

namespace {

// Room for the longest port label: "P", up to 10 digits of a 32-bit port, ":" and 40 model
// characters make 52.
constexpr UINTN kLabelCharacters = 60;
constexpr UINTN kModelCharacters = 40;
// Shared by both stages of PromptHddPassword: user and master tries together may not pass five.
constexpr UINTN kMaximumTries = 5;
constexpr UINTN kUserTries = 3;
constexpr UINTN kIdentifyBytes = 512;
constexpr UINTN kModelWord = 27;

EFI_EVENT gHddNotifyEvent;
VOID *gHddNotifyRegistration;
EFI_EVENT gHddReadyToBootEvent;
// Semicolon-separated language list, read at the first use in AddHiiStringAllLanguages and freed
// in ReleaseHddSecDevices.
CHAR8 *gHddLanguages;
// Disks whose kept password (HDD_SECURITY_DEVICE Password) is the master
// password rather than the user's; a removal names the kind it keeps.
EFI_HANDLE *gHddMasterKept;
UINTN gHddMasterKeptCount;

EFI_HII_HANDLE OwnHandle() { return reinterpret_cast<EFI_HII_HANDLE>(gSetupHiiHandle); }

// The caller owns the returned text and frees it; callers also allow for null.
CHAR16 *OwnString(UINT16 id) { return LoadHiiString(OwnHandle(), id, nullptr); }

UINTN StringIdCells(UINT16 id) {
  CHAR16 *text = OwnString(id);
  UINTN cells = text != nullptr ? StringCells(text) : 0;
  FreePoolAndClear(&text);
  return cells;
}

// The ASCII password the disk takes: a-z upper-cased, the low byte of each
// character, zero-padded to 33 bytes.
VOID ToDiskPassword(const CHAR16 *text, UINT8 *password) {
  WipeBuffer(password, HDD_PASSWORD_BYTES);
  for (UINTN i = 0; text != nullptr && i < HDD_PASSWORD_BYTES - 1 && text[i] != 0; i++) {
    CHAR16 ch = text[i];
    // Setting and unlocking both pass through this folding, so the case in which a password is
    // typed makes no difference: "aB1" and "Ab1" both give the bytes 41 42 31.
    if (ch >= u'a' && ch <= u'z') ch = static_cast<CHAR16>(ch - (u'a' - u'A'));
    password[i] = static_cast<UINT8>(ch & 0xFF);
  }
}

// A null protocol counts as a failed read, so callers need no check of their own.
BOOLEAN ReadStatus(HDD_SECURITY_PROTOCOL *security, UINT16 *status) {
  *status = 0;
  return security != nullptr && !EFI_ERROR(security->ReturnSecurityStatus(security, status));
}

BOOLEAN HasPciNode(EFI_HANDLE handle) {
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, reinterpret_cast<VOID **>(&path))) ||
      path == nullptr) {
    return FALSE;
  }
  // Bounded walk: a damaged path without an end node stops here too.
  for (UINTN nodes = 0; nodes < 64; nodes++) {
    // The length is stored low byte first and may be unaligned, so it is put together from bytes:
    // 0x0C, 0x00 gives 12.
    UINTN length = static_cast<UINTN>(path->Length[0]) | (static_cast<UINTN>(path->Length[1]) << 8);
    // A length below the 4-byte node header would keep the walk on the spot or inside the header,
    // so it ends the search like an end node.
    if (path->Type == END_DEVICE_PATH_TYPE || length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) return FALSE;
    if (path->Type == HARDWARE_DEVICE_PATH && path->SubType == HW_PCI_DP) return TRUE;
    path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<UINT8 *>(path) + length);
  }
  return FALSE;
}

// The drive's model from its IDENTIFY data (words 27-46, two characters a
// word, high byte first), trailing spaces removed; empty without one.
VOID ReadModel(EFI_HANDLE handle, CHAR16 *model) {
  model[0] = 0;
  EFI_DISK_INFO_PROTOCOL *info = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(handle, &EFI_DISK_INFO_PROTOCOL_GUID, reinterpret_cast<VOID **>(&info))) ||
      info == nullptr) {
    return;
  }
  UINT8 *identify = static_cast<UINT8 *>(AllocZeroedPool(kIdentifyBytes));
  if (identify == nullptr) return;
  UINT32 size = kIdentifyBytes;
  // The model ends at word 47, so at least (27 + 20) * 2 = 94 bytes must have come back before any
  // of them is used.
  if (!EFI_ERROR(info->Identify(info, identify, &size)) && size >= (kModelWord + kModelCharacters / 2) * 2) {
    const UINT8 *words = identify + kModelWord * 2;
    for (UINTN i = 0; i < kModelCharacters; i++) {
      // The exclusive-or swaps the two bytes of each word: i = 0 reads byte 1, i = 1 reads byte 0,
      // i = 2 reads byte 3.
      UINT8 ch = words[i ^ 1];
      // Bytes outside printable ASCII become spaces, so those at the end fall to the trim below
      // while those in the middle keep their place.
      model[i] = ch >= 0x20 && ch <= 0x7E ? ch : u' ';
    }
    model[kModelCharacters] = 0;
    for (UINTN i = kModelCharacters; i > 0 && model[i - 1] == u' '; i--) model[i - 1] = 0;
  }
  FreePoolAndClear(&identify);
}

// Fills a new entry for a disk; FALSE when the disk does not qualify.
BOOLEAN MakeEntry(EFI_HANDLE handle, UINTN index, HDD_SECURITY_DEVICE *entry) {
  HDD_SECURITY_PROTOCOL *security = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(handle, &HDD_SECURITY_PROTOCOL_GUID, reinterpret_cast<VOID **>(&security),
                                  gImageHandle, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      security == nullptr) {
    return FALSE;
  }
  // The driver gets the addresses of the globals rather than the array itself, so it sees a
  // rebuilt list without being told. ReleaseHddSecDevices has to take both back.
  security->DeviceCount = &gHddSecDeviceCount;
  security->DeviceArray = &gHddSecDevices;
  EFI_DISK_INFO_PROTOCOL *info = nullptr;
  // Only an IDE disk must have disk information; on other buses info stays null, so hasPort is
  // FALSE for them.
  if (security->BusKind == HDD_BUS_IDE &&
      (EFI_ERROR(gBS->HandleProtocol(handle, &EFI_DISK_INFO_PROTOCOL_GUID, reinterpret_cast<VOID **>(&info))) ||
       info == nullptr)) {
    return FALSE;
  }
  if (!HasPciNode(handle)) return FALSE;
  UINT32 port = 0, device = 0;
  BOOLEAN hasPort = info != nullptr && !EFI_ERROR(info->WhichIde(info, &port, &device));
  UINT16 status = 0;
  if (!ReadStatus(security, &status)) return FALSE;
  entry->Security = security;
  entry->Handle = handle;
  entry->HiiHandle = OwnHandle();
  entry->Locked = (status & HDD_SECURITY_LOCKED) != 0 ? 1 : 0;
  CHAR16 model[kModelCharacters + 1];
  ReadModel(handle, model);
  entry->ModelStringId = NewSetupHiiString(model);
  // An NVMe disk is labelled with its model alone. An IDE disk on port 1 with model "ABC" becomes
  // "P1:ABC". Otherwise the list index is used, so the second accepted disk becomes "HDD1:ABC"
  // when the HDD string can't be loaded.
  CHAR16 label[kLabelCharacters + 1] = {};
  if (security->BusKind == HDD_BUS_NVME) {
    FormatUnicodeString(label, kLabelCharacters, u"%s", model);
  } else if (hasPort) {
    FormatUnicodeString(label, kLabelCharacters, u"%s%d:%s", u"P", static_cast<UINT64>(port), model);
  } else {
    CHAR16 *hdd = OwnString(STR_HDD);
    FormatUnicodeString(label, kLabelCharacters, u"%s%d:%s", hdd != nullptr ? hdd : u"HDD",
                        static_cast<UINT64>(index), model);
    FreePoolAndClear(&hdd);
  }
  entry->LabelStringId = NewSetupHiiString(label);
  return TRUE;
}

BOOLEAN HandleInList(EFI_HANDLE handle, EFI_HANDLE *list, UINTN count) {
  for (UINTN i = 0; i < count; i++) {
    if (list[i] == handle) return TRUE;
  }
  return FALSE;
}

// Replaces the whole record, so the state fields and password texts go back to zero and only Count
// carries a value.
VOID WriteConfigCount(UINT16 count) {
  HDD_SECURITY_CONFIG config = {};
  config.Count = count;
  ReportIfFailed(gRT->SetVariable(const_cast<CHAR16 *>(u"IDESecDev"), &HDD_SECURITY_CONFIG_GUID,
                                  EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(config), &config));
}

// The marker has no interface, only its GUID matters. When *handle is null, the boot services
// create a new handle and store it there.
VOID InstallMarker(EFI_HANDLE *handle, const EFI_GUID *guid) {
  ReportIfFailed(gBS->InstallProtocolInterface(handle, guid, EFI_NATIVE_INTERFACE, nullptr));
}

VOID EFIAPI WipeAtReadyToBoot(EFI_EVENT, VOID *) { WipeHddPasswords(); }

// TRUE when the disk's try count has run out, after a box with the
// power-cycle message has been answered with Enter.
BOOLEAN TryCountExpired(HDD_SECURITY_DEVICE *device, UINT16 titleId) {
  UINT16 status = 0;
  // An unreadable status counts as not expired, so the caller goes on to prompt.
  if (!ReadStatus(device->Security, &status) || (status & HDD_SECURITY_COUNT_EXPIRED) == 0) return FALSE;
  UINTN column = 0, row = 0;
  // The box is as wide as the message, so that all of it shows.
  UINTN width = StringIdCells(STR_HDD_POWER_CYCLE);
  (void)DrawPasswordBox(titleId, width, &column, &row);
  (void)ShowPasswordBoxMessage(width, STR_HDD_POWER_CYCLE, column, row, TRUE);
  return TRUE;
}

VOID ShowLine(UINT16 id, UINTN column, UINTN row) {
  CHAR16 *text = OwnString(id);
  if (text == nullptr) return;
  DrawString(column, row, text, 0x1F);
  MarkScreenRowsDirty(row, row);
  // Flushed at once because PromptHddPassword goes on to wait for keys and the text must be
  // visible by then.
  FlushScreenBuffer();
  FreePoolAndClear(&text);
}

BOOLEAN MasterPasswordKept(EFI_HANDLE disk) { return HandleInList(disk, gHddMasterKept, gHddMasterKeptCount); }

// Records whether the password kept for `disk` is its master password.
VOID KeepPasswordKind(EFI_HANDLE disk, BOOLEAN master) {
  for (UINTN i = 0; i < gHddMasterKeptCount; i++) {
    if (gHddMasterKept[i] != disk) continue;
    // The last element fills the gap, as order has no meaning here: removing A from {A, B, C}
    // leaves {C, B}.
    if (!master) gHddMasterKept[i] = gHddMasterKept[--gHddMasterKeptCount];
    return;
  }
  if (!master) return;
  EFI_HANDLE *grown = static_cast<EFI_HANDLE *>(ReallocBuffer(gHddMasterKept, gHddMasterKeptCount * sizeof(EFI_HANDLE),
                                                              (gHddMasterKeptCount + 1) * sizeof(EFI_HANDLE)));
  if (grown == nullptr) return;
  gHddMasterKept = grown;
  gHddMasterKept[gHddMasterKeptCount++] = disk;
}

// The question's offset in its variable; 0xFFFF without a statement.
UINT16 QuestionOffset(CONTROL *control) {
  const UINT8 *op = control != nullptr ? reinterpret_cast<const UINT8 *>(control->ControlInfo.Statement) : nullptr;
  return op != nullptr ? GetIfrVariableOffset(op) : 0xFFFF;
}

}  // namespace

// The event is registered before the first check, so a disk that turns up meanwhile is still
// reported. A repeated call reuses the events but runs a full check again; disks already prompted
// for are not asked about twice. The result is 0 on every path and says nothing about success.
UINT8 RegisterHddSecurityNotify() {
  gHddFirstCheck = 1;
  if (gHddReadyToBootEvent == nullptr &&
      EFI_ERROR(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, WipeAtReadyToBoot, nullptr,
                                   &EFI_EVENT_GROUP_READY_TO_BOOT, &gHddReadyToBootEvent))) {
    gHddReadyToBootEvent = nullptr;
  }
  if (gHddNotifyEvent == nullptr) {
    EFI_STATUS status =
        gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, HddSecurityNotify, &gHddNotifyRegistration, &gHddNotifyEvent);
    if (EFI_ERROR(status)) {
      gHddNotifyEvent = nullptr;
      return 0;
    }
    status = gBS->RegisterProtocolNotify(&HDD_SECURITY_INIT_PROTOCOL_GUID, gHddNotifyEvent, &gHddNotifyRegistration);
    if (EFI_ERROR(status)) return 0;
  }
  // The first check runs here, in the post flow at TPL_APPLICATION, so
  // that its prompts can wait for keys; later disks come through the event.
  HddSecurityNotify(gHddNotifyEvent, gHddNotifyRegistration);
  return 0;
}

// Runs one check, called directly the first time and by the event afterwards. The order matters:
// disks are listed, then unlocked, then connected, and the markers come last, so whoever waits for
// HDD_CHECK_DONE_GUID finds the prompts finished.
VOID EFIAPI HddSecurityNotify(EFI_EVENT, VOID *) {
  HDD_SECURITY_CONFIG probe = {};
  UINTN size = sizeof(probe);
  EFI_STATUS status = gRT->GetVariable(const_cast<CHAR16 *>(u"IDESecDev"), &HDD_SECURITY_CONFIG_GUID, nullptr,
                                       &size, &probe);
  // EFI_BUFFER_TOO_SMALL means the record exists in a larger size and must be left alone; other
  // errors lead to a fresh one with a count of zero.
  if (EFI_ERROR(status) && status != EFI_BUFFER_TOO_SMALL) WriteConfigCount(0);

  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (gHddFirstCheck != 0) {
    gHddFirstCheck = 0;
    status = gBS->LocateHandleBuffer(ByProtocol, &HDD_SECURITY_INIT_PROTOCOL_GUID, nullptr, &count, &handles);
  } else {
    // The buffer holds one handle, so each call yields the next one new to this registration until
    // the search fails. The list grows by one element a round.
    for (;;) {
      EFI_HANDLE handle = nullptr;
      UINTN bytes = sizeof(handle);
      if (EFI_ERROR(gBS->LocateHandle(ByRegisterNotify, nullptr, gHddNotifyRegistration, &bytes, &handle))) break;
      EFI_HANDLE *grown = static_cast<EFI_HANDLE *>(
          ReallocBuffer(handles, count * sizeof(EFI_HANDLE), (count + 1) * sizeof(EFI_HANDLE)));
      if (grown == nullptr) break;
      handles = grown;
      handles[count++] = handle;
    }
    status = count != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
  }
  // Without a handle the check ends here, before the list is touched or a marker installed.
  if (EFI_ERROR(status)) {
    FreePoolAndClear(&handles);
    return;
  }

  gHddSecDeviceCount = EnumerateHddSecDevices();
  BOOLEAN waiting = FALSE;
  for (UINT16 i = 0; i < gHddSecDeviceCount; i++) {
    // Prompted outlives a rebuild of the list, so a disk whose prompt was given up does not bring
    // the prompts back at the next check.
    if (gHddSecDevices[i].Locked != 0 && gHddSecDevices[i].Prompted == 0) waiting = TRUE;
  }
  // UnlockHddsAtPost writes the count itself after its prompts, unless the disks are frozen.
  if (waiting) {
    UnlockHddsAtPost();
  } else {
    WriteConfigCount(gHddSecDeviceCount);
  }
  // Comes after the prompts so that drivers started on a disk meet it in the state the prompts
  // left it in.
  for (UINT16 i = 0; i < gHddSecDeviceCount; i++) {
    (void)gBS->ConnectController(gHddSecDevices[i].Handle, nullptr, nullptr, TRUE);
  }
  for (UINTN i = 0; i < count; i++) {
    EFI_HANDLE handle = handles[i];
    VOID *marker = nullptr;
    // Judged by the status and not by the pointer, because the marker's interface is null even
    // where it is installed.
    if (EFI_ERROR(gBS->HandleProtocol(handle, &HDD_HANDLE_PROCESSED_GUID, &marker))) {
      InstallMarker(&handle, &HDD_HANDLE_PROCESSED_GUID);
    }
  }
  FreePoolAndClear(&handles);
  EFI_HANDLE done = nullptr;
  UINTN bytes = sizeof(done);
  if (!EFI_ERROR(gBS->LocateHandle(ByProtocol, &HDD_CHECK_DONE_GUID, nullptr, &bytes, &done)) && done != nullptr) {
    // Reinstalling signals those registered for this GUID again, so every completed check is
    // announced, not just the first.
    ReportIfFailed(gBS->ReinstallProtocolInterface(done, &HDD_CHECK_DONE_GUID, nullptr, nullptr));
  } else {
    InstallMarker(&done, &HDD_CHECK_DONE_GUID);
  }
}

// Brings the list in line with the handles that carry the security protocol and returns its
// length. Disks already known keep their entries, new ones go through MakeEntry, and vanished ones
// drop out.
UINT16 EnumerateHddSecDevices() {
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &HDD_SECURITY_PROTOCOL_GUID, nullptr, &count, &handles))) {
    count = 0;
    handles = nullptr;
  }
  // Equal counts plus every old handle found among the new ones means the same set, whatever the
  // order. The list then stays as it is, and pointers into it remain valid.
  if (gHddSecHandles != nullptr && count == gHddSecHandleCount) {
    BOOLEAN same = TRUE;
    for (UINTN i = 0; i < gHddSecHandleCount; i++) {
      if (!HandleInList(gHddSecHandles[i], handles, count)) same = FALSE;
    }
    if (same) {
      FreePoolAndClear(&handles);
      return gHddSecDeviceCount;
    }
  }
  HDD_SECURITY_DEVICE *devices =
      count != 0 ? static_cast<HDD_SECURITY_DEVICE *>(AllocZeroedPool(count * sizeof(HDD_SECURITY_DEVICE))) : nullptr;
  UINT16 made = 0;
  for (UINTN i = 0; devices != nullptr && i < count; i++) {
    HDD_SECURITY_DEVICE *kept = nullptr;
    for (UINT16 j = 0; j < gHddSecDeviceCount && gHddSecDevices != nullptr; j++) {
      if (gHddSecDevices[j].Handle == handles[i]) kept = &gHddSecDevices[j];
    }
    if (kept != nullptr) {
      // Copies the whole entry, so Locked, Prompted, the string ids and the kept password survive
      // the rebuild.
      devices[made++] = *kept;
    } else if (MakeEntry(handles[i], made, &devices[made])) {
      made++;
    }
  }
  // The old list's passwords go with it.
  if (gHddSecDevices != nullptr) {
    // Must come before gHddSecDeviceCount takes its new value, since the length to wipe is that of
    // the old list.
    WipeBuffer(gHddSecDevices, gHddSecDeviceCount * sizeof(HDD_SECURITY_DEVICE));
    FreePoolAndClear(&gHddSecDevices);
  }
  FreePoolAndClear(&gHddSecHandles);
  gHddSecHandles = handles;
  gHddSecHandleCount = count;
  if (made == 0) FreePoolAndClear(&devices);
  gHddSecDevices = devices;
  gHddSecDeviceCount = made;
  return made;
}

// Lists the disks on first use. Null for an index at or past the count, and when no disk
// qualifies.
HDD_SECURITY_DEVICE *GetHddSecDevice(UINT32 index) {
  if (gHddSecDevices == nullptr) gHddSecDeviceCount = EnumerateHddSecDevices();
  if (gHddSecDevices == nullptr || index >= gHddSecDeviceCount) return nullptr;
  return &gHddSecDevices[index];
}

// Prompts for each locked disk once, with the graphics screen saved before and put back after,
// also when the frozen flag rules out prompts.
VOID UnlockHddsAtPost() {
  UINTN width = 0, height = 0;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *screen = CaptureGopScreen(&width, &height);
  UINT16 count = EnumerateHddSecDevices();
  if (gHddSecurityFrozen == 0) {
    for (UINT16 i = 0; i < count; i++) {
      HDD_SECURITY_DEVICE *device = &gHddSecDevices[i];
      if (device->Locked == 0 || device->Prompted != 0) continue;
      // Set before the prompt, so the disk counts as asked however the prompt ends.
      device->Prompted = 1;
      PromptHddPassword(device->LabelStringId, device);
    }
    WriteConfigCount(count);
  }
  RestoreGopScreen(screen, width, height);
}

// Asks for the user password first, then for the master password if the disk has one. Three wrong
// user passwords leave two master tries; leaving the user stage at once leaves all five, since an
// aborted entry is not counted. Past the null check there is no early return, so the started event
// is always followed by the ended event.
VOID PromptHddPassword(UINT16 titleId, HDD_SECURITY_DEVICE *device) {
  if (device == nullptr) return;
  (void)PollPostHotkeys(0, 0);
  // Drops keys pressed before the box appeared, which would otherwise end up in the password.
  if (gST->ConIn != nullptr) (void)gST->ConIn->Reset(gST->ConIn, FALSE);
  UINTN escWidth = StringIdCells(STR_ESC_MASTER_PASSWORD);
  ReportIfFailed(SignalProtocolEvent(&HDD_PROMPT_STARTED_EVENT_GUID));
  UINTN column = 0, row = 0;
  (void)DrawPasswordBox(titleId, escWidth, &column, &row);
  CHAR16 text[HDD_PASSWORD_CHARACTERS + 1];
  UINTN used = 0;
  BOOLEAN unlocked = FALSE, expired = FALSE;
  for (UINTN attempt = 1; attempt <= kUserTries && !unlocked; attempt++) {
    // Asked before every try, because a failed one may have used up the disk's own count. The
    // message has then been shown already, and expired suppresses the locked message further down.
    if (TryCountExpired(device, titleId)) {
      expired = TRUE;
      break;
    }
    ShowLine(STR_ENTER_USER_PASSWORD, column, row - 1);
    ShowLine(STR_ESC_MASTER_PASSWORD, column, row + 1);
    EFI_STATUS status = ReadPasswordKeys(text, HDD_PASSWORD_CHARACTERS, column, row);
    if (status == EFI_ABORTED) break;
    used++;
    unlocked = !EFI_ERROR(status) && !EFI_ERROR(UnlockHddWithPassword(text, device, TRUE));
    WipeBuffer(text, sizeof(text));
    if (!unlocked) (void)ShowPasswordBoxMessage(HDD_PASSWORD_CHARACTERS, STR_INVALID_PASSWORD, column, row, TRUE);
  }
  UINT32 flags = 0;
  // The flags are read anew each round, and only after the pointer check to their left. A disk
  // without a master password skips this stage altogether.
  while (!unlocked && !expired && used < kMaximumTries && device->Security != nullptr &&
         !EFI_ERROR(device->Security->GetPasswordFlags(device->Security, &flags)) &&
         (flags & HDD_MASTER_PASSWORD_PRESENT) != 0) {
    if (TryCountExpired(device, titleId)) {
      expired = TRUE;
      break;
    }
    // The master box has a width of its own, so the earlier box is cleared away before it is
    // drawn.
    ClearScreen();
    (void)DrawPasswordBox(titleId, StringIdCells(STR_ENTER_MASTER_PASSWORD), &column, &row);
    ShowLine(STR_ENTER_MASTER_PASSWORD, column, row - 1);
    EFI_STATUS status = ReadPasswordKeys(text, HDD_PASSWORD_CHARACTERS, column, row);
    if (status == EFI_ABORTED) break;
    used++;
    unlocked = !EFI_ERROR(status) && !EFI_ERROR(UnlockHddWithPassword(text, device, FALSE));
    WipeBuffer(text, sizeof(text));
    // After the fifth try this message is left out, as the locked message follows directly.
    if (!unlocked && used < kMaximumTries) {
      (void)ShowPasswordBoxMessage(HDD_PASSWORD_CHARACTERS, STR_INVALID_PASSWORD, column, row, TRUE);
    }
  }
  // An aborted entry leaves its loop before the wipe there, so text typed up to that point is
  // cleared here.
  WipeBuffer(text, sizeof(text));
  if (!unlocked && !expired && device->Locked != 0) {
    (void)ShowPasswordBoxMessage(StringIdCells(STR_HDD_LOCKED), STR_HDD_LOCKED, column, row, TRUE);
    (void)SendStatusCode(STATUS_CODE_ERROR_MAJOR, EFI_SW_DXE_BS_EC_INVALID_IDE_PASSWORD);
  }
  ReportIfFailed(SignalProtocolEvent(&HDD_PROMPT_ENDED_EVENT_GUID));
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  if (out != nullptr) {
    (void)out->EnableCursor(out, FALSE);
    (void)out->SetAttribute(out, 15);
    (void)out->ClearScreen(out);
  }
}

// Tries a password on the disk and, if it is accepted, records it with its kind in the entry. A
// refusal changes nothing in the entry, so a password kept earlier stays. Driver errors of any
// sort are returned as EFI_ACCESS_DENIED.
EFI_STATUS UnlockHddWithPassword(CHAR16 *text, HDD_SECURITY_DEVICE *device, BOOLEAN user) {
  if (device == nullptr || device->Security == nullptr) return EFI_INVALID_PARAMETER;
  UINT8 password[HDD_PASSWORD_BYTES];
  ToDiskPassword(text, password);
  EFI_STATUS status = device->Security->Unlock(device->Security, user, password);
  if (EFI_ERROR(status)) {
    WipeBuffer(password, sizeof(password));
    return EFI_ACCESS_DENIED;
  }
  // Kept for a later removal in this boot; wiped at ready-to-boot.
  memcpy(device->Password, password, sizeof(password));
  KeepPasswordKind(device->Handle, user ? FALSE : TRUE);
  WipeBuffer(password, sizeof(password));
  device->Locked = 0;
  // GetHddSecurityStatus shows the master item for a prompted disk, so a master unlock made from
  // setup turns that item on as well.
  if (!user) device->Prompted = 1;
  return EFI_SUCCESS;
}

// Text sets a password of the kind given by master; null or empty text removes protection. The
// removal sends the kept password and its recorded kind and ignores master, so the current
// password must have been through UnlockHddWithPassword or been set earlier in this boot.
BOOLEAN SetHddPassword(UINT32 index, CHAR16 *text, BOOLEAN master) {
  HDD_SECURITY_DEVICE *device = GetHddSecDevice(index);
  if (device == nullptr || device->Security == nullptr) {
    CHAR16 *message = OwnString(STR_HDD_PASSWORD_UNSUPPORTED);
    UINT8 result = 0;
    if (message != nullptr) (void)PopupMessageBox(nullptr, message, 1, &result);
    FreePoolAndClear(&message);
    return FALSE;
  }
  UINT16 status = 0;
  // A locked disk, or one whose state can't be read, is refused without a message; only a missing
  // disk brings up the popup.
  if (!ReadStatus(device->Security, &status) || (status & HDD_SECURITY_LOCKED) != 0) return FALSE;
  BOOLEAN user = master ? FALSE : TRUE;
  EFI_STATUS result;
  if (text != nullptr && text[0] != 0) {
    UINT8 password[HDD_PASSWORD_BYTES];
    ToDiskPassword(text, password);
    result = device->Security->SetPassword(device->Security, user, password, 0);
    // A later removal in this boot needs the user password while one is
    // kept (setting the master password leaves it), else the new one.
    BOOLEAN userKept = !IsFieldEmpty(device->Password, sizeof(device->Password)) && !MasterPasswordKept(device->Handle);
    // With user password A kept, setting master B leaves A in place, and a removal sends A as the
    // user's. With nothing kept, B is stored and marked, and a removal sends B as the master's.
    if (!EFI_ERROR(result) && (user || !userKept)) {
      memcpy(device->Password, password, sizeof(password));
      KeepPasswordKind(device->Handle, master);
    }
    WipeBuffer(password, sizeof(password));
  } else {
    // Disabling with either password removes the user password: the kept
    // one goes with its own kind.
    result = device->Security->DisablePassword(device->Security, MasterPasswordKept(device->Handle) ? FALSE : TRUE,
                                               device->Password);
    if (!EFI_ERROR(result)) {
      WipeBuffer(device->Password, sizeof(device->Password));
      // The entry is now empty, so the master mark must go too, or the next password kept would be
      // judged by a stale kind.
      KeepPasswordKind(device->Handle, FALSE);
    }
  }
  return EFI_ERROR(result) ? FALSE : TRUE;
}

// Fills the state fields for one disk and leaves Count and the password texts alone. Fields whose
// source can't be read keep the value they came with.
VOID GetHddSecurityStatus(HDD_SECURITY_CONFIG *config, UINT32 index) {
  // Stored before the checks, so the selection moves even when there is no such disk or no record
  // to fill.
  gHddCurrentDevice = index;
  HDD_SECURITY_DEVICE *device = GetHddSecDevice(index);
  if (config == nullptr || device == nullptr) return;
  UINT16 *fields[4] = {&config->Supported, &config->Enabled, &config->Locked, &config->Frozen};
  for (UINTN bit = 0; bit < 4; bit++) {
    UINT16 status = 0;
    // Bits 0 to 3 map to the fields in array order: a status of 0x000B gives Supported 1, Enabled
    // 1, Locked 0 and Frozen 1.
    if (ReadStatus(device->Security, &status)) *fields[bit] = (status >> bit) & 1;
  }
  UINT32 flags = 0;
  if (EFI_ERROR(device->Security->GetPasswordFlags(device->Security, &flags))) return;
  config->MasterPasswordPresent = (flags & HDD_MASTER_PASSWORD_PRESENT) != 0 ? 1 : 0;
  config->UserPasswordPresent = (flags & HDD_USER_PASSWORD_PRESENT) != 0 ? 1 : 0;
  // Zero only for an unlocked disk that was never prompted for and has a user password.
  config->ShowMasterItem = (config->Locked != 0 || device->Prompted != 0 || config->UserPasswordPresent == 0) ? 1 : 0;
  UINT8 board[35] = {};
  UINTN size = sizeof(board);
  // A shorter variable leaves byte 21 zero and a longer one fails the read; in both cases
  // BoardItem is left as it was.
  if (!EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"SIBoardItemControl"), &SI_BOARD_ITEM_CONTROL_GUID, nullptr,
                                  &size, board)) &&
      board[21] == 1) {
    config->BoardItem = config->MasterPasswordPresent != 0 ? 1 : 0;
  }
}

// Refreshes the variable for one disk and returns the disk's label string, or 0 without a disk.
// The label comes back even when the variable can't be read.
UINT16 UpdateIdeSecDevVariable(UINT32 index) {
  UINTN size = 0;
  UINT32 attributes = 0;
  UINT8 *value = static_cast<UINT8 *>(
      ReadVariableAllocated(u"IDESecDev", &HDD_SECURITY_CONFIG_GUID, &attributes, &size));
  HDD_SECURITY_DEVICE *device = GetHddSecDevice(index);
  if (value == nullptr) return device != nullptr ? device->LabelStringId : 0;
  // Fields past a short record are filled in a full copy and cut back.
  HDD_SECURITY_CONFIG config = {};
  memcpy(&config, value, size < sizeof(config) ? size : sizeof(config));
  GetHddSecurityStatus(&config, index);
  // The record keeps the size it was read with: one of 10 bytes gets Count to Frozen, and bytes
  // past 146 go back unchanged.
  memcpy(value, &config, size < sizeof(config) ? size : sizeof(config));
  ReportIfFailed(gRT->SetVariable(const_cast<CHAR16 *>(u"IDESecDev"), &HDD_SECURITY_CONFIG_GUID,
                                  EFI_VARIABLE_BOOTSERVICE_ACCESS, size, value));
  FreePoolAndClear(&value);
  return device != nullptr ? device->LabelStringId : 0;
}

VOID RefreshHddSecurityRecord(UINT32 device) {
  UINT64 size = 0;
  UINT8 *cached = CopyCachedVariable(VARIABLE_INDEX_PASSWORDS_2, &size);
  // Without a cached record nothing is refreshed, and gHddCurrentDevice keeps its value too.
  if (cached == nullptr) return;
  HDD_SECURITY_CONFIG config = {};
  memcpy(&config, cached, size < sizeof(config) ? static_cast<UINTN>(size) : sizeof(config));
  GetHddSecurityStatus(&config, device);
  // The state fields only: the password questions' texts are never kept,
  // and a short record gets the fields it has.
  const UINT64 stateBytes = offsetof(HDD_SECURITY_CONFIG, UserPassword);
  const UINT32 written = static_cast<UINT32>(size < stateBytes ? size : stateBytes);
  // Writes 18 bytes for a full 146-byte record, and 12 for a record of 12.
  ReportIfFailed(SetSetupValue(VARIABLE_INDEX_PASSWORDS_2, 0, written, &config));
  // Both copies may hold what was typed into the password questions, so they are wiped before they
  // are let go.
  WipeBuffer(&config, sizeof(config));
  WipeBuffer(cached, static_cast<UINTN>(size));
  FreePoolAndClear(&cached);
}

VOID RefreshHddSecurityPage() {
  RefreshHddSecurityRecord(gHddCurrentDevice);
  RequestFullTextRedraw();
}

// Tells the password dialogue whether the disk has a password of the question's kind and, for kind
// 1, whether the text is that password. It relies on the cached record, so
// RefreshHddSecurityRecord must have run for the current disk.
EFI_STATUS HddPasswordControlCheck(CONTROL *question, CHAR16 *text, UINT8 kind) {
  // The disk's state speaks for the disk's own questions only: for any
  // other password the dialogue must ask for the current one.
  if (question == nullptr || question->ControlInfo.VariableIndex != VARIABLE_INDEX_PASSWORDS_2) return EFI_UNSUPPORTED;
  UINT64 size = 0;
  UINT8 *cached = CopyCachedVariable(VARIABLE_INDEX_PASSWORDS_2, &size);
  if (cached == nullptr) return EFI_NOT_FOUND;
  HDD_SECURITY_CONFIG config = {};
  memcpy(&config, cached, size < sizeof(config) ? static_cast<UINTN>(size) : sizeof(config));
  WipeBuffer(cached, static_cast<UINTN>(size));
  FreePoolAndClear(&cached);
  if (config.Enabled == 0) return EFI_UNSUPPORTED;
  BOOLEAN user = QuestionOffset(question) == offsetof(HDD_SECURITY_CONFIG, UserPassword);
  // Enabled alone does not prove that a master password exists, so the master question needs this
  // further test.
  if (!user && config.MasterPasswordPresent == 0) return EFI_UNSUPPORTED;
  // The test is a real unlock on the disk, and success also keeps the password, which is what a
  // later removal through SetHddPassword sends. Other kinds do not look at the text.
  if (kind == 1 && EFI_ERROR(UnlockHddWithPassword(text, GetHddSecDevice(gHddCurrentDevice), user))) {
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

// Passes the new text on to the selected disk, where empty text means removal. EFI_SUCCESS says
// that the question belongs to a disk; the disk's own answer is not part of it.
EFI_STATUS HddPasswordControlSet(CONTROL *control, CHAR16 *text) {
  if (control == nullptr || control->ControlInfo.VariableIndex != VARIABLE_INDEX_PASSWORDS_2) return EFI_UNSUPPORTED;
  BOOLEAN master = QuestionOffset(control) != offsetof(HDD_SECURITY_CONFIG, UserPassword);
  (void)SetHddPassword(gHddCurrentDevice, text, master);
  return EFI_SUCCESS;
}

// Goes through the protocol's handles rather than the device list, so disks that MakeEntry refused
// are frozen too. Once one disk has accepted, later calls return at once.
VOID FreezeHddSecurity() {
  if (gHddSecurityFrozen != 0) return;
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &HDD_SECURITY_PROTOCOL_GUID, nullptr, &count, &handles))) return;
  for (UINTN i = 0; i < count; i++) {
    HDD_SECURITY_PROTOCOL *security = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(handles[i], &HDD_SECURITY_PROTOCOL_GUID, reinterpret_cast<VOID **>(&security))) ||
        security == nullptr) {
      continue;
    }
    if (!EFI_ERROR(security->FreezeLock(security))) gHddSecurityFrozen = 1;
  }
  FreePoolAndClear(&handles);
}

// Clears only the passwords and their kinds; the entries stay, with Locked and Prompted as they
// were.
VOID WipeHddPasswords() {
  for (UINT16 i = 0; gHddSecDevices != nullptr && i < gHddSecDeviceCount; i++) {
    WipeBuffer(gHddSecDevices[i].Password, sizeof(gHddSecDevices[i].Password));
  }
  // The marks describe the passwords just wiped and would be wrong for empty fields.
  FreePoolAndClear(&gHddMasterKept);
  gHddMasterKeptCount = 0;
}

// Uninstalls every instance of a marker protocol the checks installed.
static VOID RemoveMarkers(const EFI_GUID *guid) {
  EFI_HANDLE *handles = nullptr;
  UINTN count = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, guid, nullptr, &count, &handles))) return;
  // The handle buffer is a snapshot, so uninstalling while walking it skips nothing. The null
  // interface matches the one InstallMarker used.
  for (UINTN i = 0; i < count; i++) ReportIfFailed(gBS->UninstallProtocolInterface(handles[i], guid, nullptr));
  FreePoolAndClear(&handles);
}

// Undoes the work of MakeEntry and the registration. The driver's pointers and the opened
// protocols are dealt with first, while the entries still say where they are; only then is the
// list wiped and freed.
VOID ReleaseHddSecDevices() {
  for (UINT16 i = 0; gHddSecDevices != nullptr && i < gHddSecDeviceCount; i++) {
    HDD_SECURITY_DEVICE &device = gHddSecDevices[i];
    // The disk driver's protocol must not keep pointers into this driver.
    if (device.Security != nullptr && device.Security->DeviceArray == &gHddSecDevices) {
      device.Security->DeviceArray = nullptr;
      device.Security->DeviceCount = nullptr;
    }
    if (device.Handle != nullptr) {
      // Agent and controller must match those in MakeEntry's OpenProtocol call, or the open is not
      // found.
      ReportIfFailed(gBS->CloseProtocol(device.Handle, &HDD_SECURITY_PROTOCOL_GUID, gImageHandle, nullptr));
    }
  }
  // Needs the old count, so the counters are reset further down.
  if (gHddSecDevices != nullptr) WipeBuffer(gHddSecDevices, gHddSecDeviceCount * sizeof(HDD_SECURITY_DEVICE));
  FreePoolAndClear(&gHddSecDevices);
  FreePoolAndClear(&gHddSecHandles);
  FreePoolAndClear(&gHddLanguages);
  FreePoolAndClear(&gHddMasterKept);
  gHddMasterKeptCount = 0;
  gHddSecDeviceCount = 0;
  gHddSecHandleCount = 0;
  gHddCurrentDevice = 0;
  gHddSecurityFrozen = 0;
  gHddFirstCheck = 0;
  // Closing the event also ends its protocol registration, so the registration value is simply
  // cleared.
  if (gHddNotifyEvent != nullptr) (void)gBS->CloseEvent(gHddNotifyEvent);
  if (gHddReadyToBootEvent != nullptr) (void)gBS->CloseEvent(gHddReadyToBootEvent);
  gHddNotifyEvent = nullptr;
  gHddReadyToBootEvent = nullptr;
  gHddNotifyRegistration = nullptr;
}

VOID RemoveHddCheckMarkers() {
  RemoveMarkers(&HDD_HANDLE_PROCESSED_GUID);
  RemoveMarkers(&HDD_CHECK_DONE_GUID);
}

// Stores one text under a single string id for all languages of the package list. With
// "en-US;fr-FR", NewString creates the id for en-US and SetString adds fr-FR to it. Returns 0 if
// no string was created.
UINT16 AddHiiStringAllLanguages(EFI_HII_HANDLE handle, CHAR16 *text) {
  EFI_HII_STRING_PROTOCOL *strings = HiiStringProtocol();
  if (strings == nullptr || handle == nullptr || text == nullptr) return 0;
  if (gHddLanguages == nullptr) gHddLanguages = GetSupportedLanguages(handle);
  if (gHddLanguages == nullptr) return 0;
  EFI_STRING_ID id = 0;
  CHAR8 language[64];
  for (const CHAR8 *at = gHddLanguages; *at != 0;) {
    UINTN length = 0;
    while (at[length] != 0 && at[length] != ';') length++;
    // Empty names and names that would not fit with their terminator are passed over.
    if (length > 0 && length < sizeof(language)) {
      memcpy(language, at, length);
      language[length] = 0;
      EFI_STATUS status = id == 0 ? strings->NewString(strings, handle, &id, language, nullptr, text, nullptr)
                                  : strings->SetString(strings, handle, id, language, text, nullptr);
      // Without an id there is nothing to add further languages to; a later language that fails
      // only lacks its text.
      if (EFI_ERROR(status) && id == 0) return 0;
    }
    at += length;
    if (*at == ';') at++;
  }
  return id;
}

UINT16 NewSetupHiiString(CHAR16 *text) {
  UINT16 id = AddHiiStringAllLanguages(OwnHandle(), text);
  // An id of 0 stands for no string, so the engine's own routine gets a try before the result is
  // returned.
  if (id == 0) id = static_cast<UINT16>(NewHiiStringAllLanguages(gSetupHiiHandle, text));
  return id;
}
