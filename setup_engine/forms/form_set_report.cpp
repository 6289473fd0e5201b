// Reports of form sets the loading refused, or loaded with damage, through
// the status-code protocol: an error code and the same text as debug
// output, naming the form set's GUID, its HII handle and the reason, where
// a board engineer looks when a setup page is missing.
#include <cstring>

#include "engine_utility.h"
#include "form_loading.h"
#include "uefi/hii/hii_package.h"

namespace {

const CHAR8 *ReasonOf(EFI_STATUS status) {
  switch (status) {
    case EFI_VOLUME_CORRUPTED: return "damaged op-codes (a length past its package, or scopes that do not close)";
    case EFI_INVALID_PARAMETER: return "a form map shorter than 22 bytes";
    case EFI_OUT_OF_RESOURCES: return "its pages do not fit the page numbers left, or memory ran out";
    case EFI_UNSUPPORTED: return "not a forms package";
    default: return "it could not be parsed";
  }
}

}  // namespace

// Reports a form set whose parse failed (EFI_ABORTED is no failure: a form
// set of another class, or one kept out of the count) or that was loaded
// with damage noted in its Problems bits.
VOID ReportFormSetProblem(const FORM_SET_ITEM *item, EFI_STATUS status) {
  if (item == nullptr || ((!EFI_ERROR(status) || status == EFI_ABORTED) && item->Problems == 0)) {
    return;
  }
  EFI_GUID guid = {};
  if (item->Package != nullptr && item->PackageSize >= sizeof(EFI_HII_PACKAGE_HEADER) + 2 + sizeof(EFI_GUID)) {
    memcpy(&guid, item->Package + sizeof(EFI_HII_PACKAGE_HEADER) + 2, sizeof(guid));
  }
  CHAR16 text[320];
  if (EFI_ERROR(status) && status != EFI_ABORTED) {
    FormatUnicodeString(text, sizeof(text) / sizeof(text[0]),
                        u"Setup: form set %g (HII handle 0x%lx) refused: %r, %a\n",
                        reinterpret_cast<UINT64>(&guid), item->HiiHandle, static_cast<UINT64>(status),
                        reinterpret_cast<UINT64>(ReasonOf(status)));
    ReportSetupText(text);
  }
  if (item->Problems != 0) {
    FormatUnicodeString(text, sizeof(text) / sizeof(text[0]),
                        u"Setup: form set %g (HII handle 0x%lx) damaged:%a%a%a%a\n", reinterpret_cast<UINT64>(&guid),
                        item->HiiHandle,
                        reinterpret_cast<UINT64>((item->Problems & FORM_PROBLEM_UNKNOWN_VARSTORE) != 0
                                                     ? " questions of an unknown varstore made read-only;"
                                                     : ""),
                        reinterpret_cast<UINT64>((item->Problems & FORM_PROBLEM_DUPLICATE_QUESTION) != 0
                                                     ? " a question id used twice;"
                                                     : ""),
                        reinterpret_cast<UINT64>((item->Problems & FORM_PROBLEM_VARSTORE_REFUSED) != 0
                                                     ? " a varstore name too long, refused;"
                                                     : ""),
                        reinterpret_cast<UINT64>((item->Problems & FORM_PROBLEM_TOO_MANY_DEFAULTS) != 0
                                                     ? " more than 255 defaults of a question, the rest dropped;"
                                                     : ""));
    ReportSetupText(text);
  }
}

// Reports a package list whose forms package could not be read.
VOID ReportPackageListProblem(UINT64 hiiHandle, EFI_STATUS status) {
  CHAR16 text[200];
  FormatUnicodeString(text, sizeof(text) / sizeof(text[0]),
                      u"Setup: package list (HII handle 0x%lx) left out: %r, its packages run past the list\n",
                      hiiHandle, static_cast<UINT64>(status));
  ReportSetupText(text);
}

