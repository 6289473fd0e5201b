// The title and help string ids of a loaded form set.
#include <cstring>

#include "form_loading.h"
#include "hii_strings.h"
#include "uefi/hii/hii_package.h"
#include "uefi/hii/ifr.h"

// The forms package starts with the FORM_SET op-code right after its
// 4-byte header: title at byte 22, help at byte 24.
EFI_STATUS GetFormSetTitleHelp(UINT64 hiiHandle, UINT16 *titleId, UINT16 *helpId) {
  constexpr UINT64 kTitleOffset = 22;
  constexpr UINT64 kHelpOffset = 24;
  UINT32 index = FindFormSetItemByHandle(hiiHandle);
  if (index == ~static_cast<UINT32>(0) || index >= gFormSetItemCount || gFormSetItems == nullptr) {
    return EFI_NOT_FOUND;
  }
  const FORM_SET_ITEM *item = &gFormSetItems[index];
  if (item->Package == nullptr || item->PackageSize < kHelpOffset + sizeof(UINT16) ||
      item->Package[sizeof(EFI_HII_PACKAGE_HEADER)] != EFI_IFR_FORM_SET_OP) {
    return EFI_NOT_FOUND;
  }
  if (titleId != nullptr) {
    memcpy(titleId, item->Package + kTitleOffset, sizeof(UINT16));
  }
  if (helpId != nullptr) {
    memcpy(helpId, item->Package + kHelpOffset, sizeof(UINT16));
  }
  return EFI_SUCCESS;
}
