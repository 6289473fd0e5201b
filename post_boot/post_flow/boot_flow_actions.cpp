// The boot-flow rows' actions, the OS-indications check, the page filter
// run when setup starts, and the boxes shown when a boot image fails the
// security check.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_tables.h"
#include "hii_strings.h"
#include "post_flow.h"
#include "post_manager.h"
#include "screen_buffer.h"
#include "startup.h"

// Does the work behind single boot-flow rows and the checks around them. ApplyBootFlow calls the
// handlers through the row's action pointer, and several of them act by setting shared state such
// as gPostState, gSetupRequested and gPendingBootFlow. CheckOsIndications turns the operating
// system's request for setup into the BootFlow variable that FindBootFlowRow reads, so it has to
// run before the table is applied. gHotkeyBootOption starts with all bits set, which BootKeyOption
// rejects as no option.
UINT64 gHotkeyBootOption = ~0ULL;

namespace {

const EFI_GUID kGlobalVariableGuid = EFI_GLOBAL_VARIABLE_GUID;
constexpr UINT64 kOsIndicationsBootToFwUi = 1;
constexpr UINT32 kBootServiceAccess = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kAllAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// A page-filter row: form set, form, HII handle (0 for any).
struct PAGE_FILTER_ROW {
  EFI_GUID FormSet;
  UINT16 FormId;
  // Fills the gap after the 2-byte FormId so that HiiHandle starts at offset 24 and the row takes
  // 16 + 2 + 6 + 8 = 32 bytes.
  UINT8 Reserved[6];
  UINT64 HiiHandle;
};
static_assert(sizeof(PAGE_FILTER_ROW) == 32, "page filter row layout");

constexpr EFI_GUID kSetupFormSet =
    EFI_GUID_INIT(0x7B59104A, 0xC00D, 0x4158, 0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15);
constexpr EFI_GUID kTopLevelFormSet =
    EFI_GUID_INIT(0x941BC855, 0xBF7E, 0x4FCB, 0x88, 0x2F, 0x7A, 0xEA, 0xD1, 0x5C, 0x9D, 0x47);

const PAGE_FILTER_ROW gRootParentForms[9] = {
    {kSetupFormSet, 0x2713, {}, 0}, {kSetupFormSet, 0x2714, {}, 0}, {kSetupFormSet, 0x2719, {}, 0},
    {kSetupFormSet, 0x271A, {}, 0}, {kSetupFormSet, 0x271D, {}, 0}, {kSetupFormSet, 0x271F, {}, 0},
    {kSetupFormSet, 0x2721, {}, 0}, {kSetupFormSet, 0x2722, {}, 0}, {},
};
const PAGE_FILTER_ROW gTopLevelForms[4] = {
    {kSetupFormSet, 0x2711, {}, 0},
    {kSetupFormSet, 0x2723, {}, 0},
    {kTopLevelFormSet, 0, {}, 0},
    {},
};

// A page holds only an index for its form set, so the GUID is looked up last, after the cheap
// comparisons. An index without an entry never matches.
BOOLEAN PageMatches(const PAGE_INFO *page, const PAGE_FILTER_ROW &row) {
  if (page->FormId != row.FormId || (row.HiiHandle != 0 && row.HiiHandle != page->HiiHandle)) return FALSE;
  const SETUP_GUID_ENTRY *entry = GetGuidEntry(page->GuidIndex);
  return entry != nullptr && memcmp(&entry->Guid, &row.FormSet, sizeof(EFI_GUID)) == 0;
}

// The "Secure Boot Violation" box with its one OK button.
VOID ShowViolationBox() {
  (void)SetTextModeForScreenSize();
  CHAR16 *title = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(SETUP_HII_HANDLE_SELF), 126, nullptr);
  CHAR16 *message = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(SETUP_HII_HANDLE_SELF), 127, nullptr);
  ClearScreen();
  // If either string cannot be loaded no box appears, though the text mode and the cleared screen
  // remain. Both strings are released either way.
  if (title != nullptr && message != nullptr) {
    UINT16 buttons[1] = {0x38};
    UINT8 chosen = 0;
    KEY_DATA_RECORD key = {};
    ReportEngineFailure("security violation box",
                        PostMgrShowMessageBoxEx(title, message, nullptr, 5, MESSAGE_BOX_CUSTOM, buttons, 1, nullptr, 0,
                                                &chosen, &key));
  }
  FreePoolAndClear(&title);
  FreePoolAndClear(&message);
}

}  // namespace

// Requests setup in post state 6 unless the password state rules it out. With the low two bits of
// the installed passwords at 1, or at 3 with access level 1, nothing is changed, yet the result is
// still EFI_SUCCESS, so the caller cannot tell the two cases apart.
EFI_STATUS PostHotkeyBootMenu(BOOT_FLOW_ACTION *) {
  UINT32 installed = GetInstalledPasswords() & 3;
  if (installed == 1 || (installed == 3 && gPasswordAccessLevel == 1)) return EFI_SUCCESS;
  gPostState = 6;
  gSetupRequested = 1;
  return EFI_SUCCESS;
}

EFI_STATUS BootKeyOption(BOOT_FLOW_ACTION *) {
  // Only a 16-bit number names a boot option.
  if (gHotkeyBootOption > 0xFFFF) return EFI_NOT_FOUND;
  // The check above makes the narrowing exact; without it 0x10001 would be cut to option 1.
  return LaunchBootOptionByNumber(static_cast<UINT16>(gHotkeyBootOption), nullptr, 0);
}

// Only records the request. This handler's row has its skip-wait flag set, so ApplyBootFlow clears
// gSetupRequested and returns EFI_NOT_STARTED whatever comes back from here.
EFI_STATUS RequestRemovableBoot(BOOT_FLOW_ACTION *) {
  gPendingBootFlow = BOOT_FLOW_BOOT_REMOVABLE;
  return EFI_SUCCESS;
}

EFI_STATUS DrawBootFlowImage(BOOT_FLOW_ACTION *) {
  BOOT_FLOW_IMAGE_PROTOCOL *protocol = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(const_cast<EFI_GUID *>(&BOOT_FLOW_IMAGE_PROTOCOL_GUID), nullptr,
                                          reinterpret_cast<VOID **>(&protocol));
  // A lookup that succeeds but yields no interface is turned into EFI_NOT_FOUND, so the caller
  // does not take it for success.
  if (EFI_ERROR(status) || protocol == nullptr) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  UINTN x = 0;
  UINTN y = 0;
  VOID *image = nullptr;
  status = protocol->GetBootFlowImage(protocol, &x, &y, &image);
  if (EFI_ERROR(status)) return status;
  const UINT8 *bytes = static_cast<const UINT8 *>(image);
  // Data without the BM signature is not drawn but still goes on to the release below, as does a
  // bitmap that fails to convert.
  if (bytes != nullptr && bytes[0] == 'B' && bytes[1] == 'M') {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *blt = nullptr;
    UINTN bltSize = 0;
    UINTN height = 0;
    UINTN width = 0;
    // The protocol gives no size: the image's own file-size field bounds
    // the decoder's reads.
    UINT32 fileSize = 0;
    // Copied bytewise because the field sits at offset 2, which is not aligned for a 32-bit read.
    memcpy(&fileSize, bytes + 2, sizeof(fileSize));
    if (!EFI_ERROR(ConvertBmpToBlt(image, fileSize, &blt, &bltSize, &height, &width))) {
      ReportEngineFailure("boot flow image blit", BlitLogoAt(blt, 9, width, height, x, y, width));
    }
    if (blt != nullptr) gBS->FreePool(blt);
  }
  return protocol->ReleaseBootFlowImage(protocol);
}

// Announces support for the boot-to-setup bit, then acts on it. If OsIndications cannot be read,
// it is written as 0 and no request is assumed.
EFI_STATUS CheckOsIndications() {
  UINT64 supported = kOsIndicationsBootToFwUi;
  EFI_STATUS status = gRT->SetVariable(const_cast<CHAR16 *>(u"OsIndicationsSupported"),
                                       const_cast<EFI_GUID *>(&kGlobalVariableGuid),
                                       EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                                       sizeof(supported), &supported);
  if (EFI_ERROR(status)) return status;
  UINT64 indications = 0;
  UINTN size = sizeof(indications);
  UINT32 attributes = 0;
  status = gRT->GetVariable(const_cast<CHAR16 *>(u"OsIndications"), const_cast<EFI_GUID *>(&kGlobalVariableGuid),
                            &attributes, &size, &indications);
  if (EFI_ERROR(status)) {
    indications = 0;
    return gRT->SetVariable(const_cast<CHAR16 *>(u"OsIndications"), const_cast<EFI_GUID *>(&kGlobalVariableGuid),
                            kAllAttributes, sizeof(indications), &indications);
  }
  if ((indications & kOsIndicationsBootToFwUi) == 0) return EFI_SUCCESS;
  UINT32 flow = BOOT_FLOW_SETUP_FORM_1;
  // The flow is stored before the request bit is cleared, so a failed write leaves the request
  // pending. Without the non-volatile attribute the variable lasts for this boot only, and setup
  // is not forced again on the next one.
  status = gRT->SetVariable(const_cast<CHAR16 *>(u"BootFlow"), const_cast<EFI_GUID *>(&BOOT_FLOW_VARIABLE_GUID),
                            kBootServiceAccess, sizeof(flow), &flow);
  if (EFI_ERROR(status)) return status;
  // Only the handled bit goes: 5 becomes 4. The value is written back with the attributes and size
  // it was read with.
  indications &= ~kOsIndicationsBootToFwUi;
  return gRT->SetVariable(const_cast<CHAR16 *>(u"OsIndications"), const_cast<EFI_GUID *>(&kGlobalVariableGuid),
                          attributes, size, &indications);
}

UINT64 InitBootFlowAndTextMode(UINT64, UINT64) {
  // The text area is 80 columns by 24 rows with the cursor at its top left corner.
  gPostAreaBottom = 24;
  gPostAreaRight = 80;
  gPostAreaLeft = 0;
  gPostAreaTop = 0;
  gPostCursorRow = 0;
  gPostCursorColumn = 0;
  return CheckOsIndications();
}

// Works on finished page records, so the pages must exist before it runs. Pages matching the first
// list get parent page 0; those matching the second lose the foreign-form-set flag and become top
// level. Pages that match no row keep their values, and repeating the pass gives the same result.
UINT64 FilterSetupPagesForBootFlow(UINT64, UINT64) {
  UINT32 pages = FinishedPageCount();
  for (const PAGE_FILTER_ROW &row : gRootParentForms) {
    for (UINT32 number = 0; number < pages; number++) {
      PAGE_INFO *page = nullptr;
      if (!EFI_ERROR(GetPageRecord(number, &page)) && page != nullptr && PageMatches(page, row)) page->ParentPage = 0;
    }
  }
  for (const PAGE_FILTER_ROW &row : gTopLevelForms) {
    for (UINT32 number = 0; number < pages; number++) {
      PAGE_INFO *page = nullptr;
      if (!EFI_ERROR(GetPageRecord(number, &page)) && page != nullptr && PageMatches(page, row)) {
        page->Flags = (page->Flags & ~PAGE_FLAG_FOREIGN_FORMSET) | PAGE_FLAG_TOP_LEVEL;
      }
    }
  }
  return 0;
}

VOID ShowLegacyBootViolation(EFI_STATUS status) {
  if (status != EFI_SECURITY_VIOLATION) return;
  ShowViolationBox();
}

VOID ShowImageLoadViolation(EFI_STATUS status) {
  // Access denied also counts here, unlike in ShowLegacyBootViolation, where only a security
  // violation opens the box.
  if (status != EFI_SECURITY_VIOLATION && status != EFI_ACCESS_DENIED) return;
  UINT8 saved = gPostState;
  // The state is 5 only while the box is up; the saved value is put back so that the flow
  // continues where it was.
  gPostState = 5;
  ShowViolationBox();
  ClearBgrtDisplayedStatus();
  gPostState = saved;
}
