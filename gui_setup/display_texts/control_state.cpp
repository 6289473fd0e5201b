// The widget state from the engine's conditions, the title path of a form
// page and the option record of a one-of question (see display_texts.h).
#include <cstring>

#include "advanced_menu_seams.h"
#include "control_condition.h"
#include "display_texts.h"
#include "engine_pages.h"
#include "engine_utility.h"
#include "form_tables.h"
#include "page_kinds.h"
#include "question_options.h"

// Answers three separate requests about engine controls and form pages. The widget state comes
// straight from the evaluated condition. The path text is built by recursion: each level asks for
// its parent's text first and appends its own title on the way back, all levels sharing
// gPagePathDepth. The option record is rebuilt from the question and stored in the descriptor,
// replacing the one held there.
UINT32 gPagePathDepth;

namespace {

constexpr UINT16 kBreadcrumbRootForm = 10003;

// Takes ownership of prefix and title and frees both even when the allocation fails; separator is
// only borrowed. Null parts count as empty, so joining nothing gives an empty text, and null means
// the allocation failed.
CHAR16 *Join(CHAR16 *prefix, const CHAR16 *separator, CHAR16 *title) {
  UINTN a = 0, b = 0, c = 0;
  while (prefix != nullptr && prefix[a] != 0) a++;
  while (separator != nullptr && separator[b] != 0) b++;
  while (title != nullptr && title[c] != 0) c++;
  CHAR16 *text = static_cast<CHAR16 *>(AllocZeroedPool((a + b + c + 1) * sizeof(CHAR16)));
  if (text != nullptr) {
    if (a != 0) memcpy(text, prefix, a * sizeof(CHAR16));
    if (b != 0) memcpy(text + a, separator, b * sizeof(CHAR16));
    if (c != 0) memcpy(text + a + b, title, c * sizeof(CHAR16));
  }
  FreePoolAndClear(&prefix);
  FreePoolAndClear(&title);
  return text;
}

CHAR16 *PageTitle(const PAGE_INFO *page) {
  return page->TitleId != 0xFFFF ? LoadItemString(page->HiiHandle, page->TitleId) : nullptr;
}

}  // namespace

VOID GetControlState(UINT8 *state, const PAGE_ITEM_DESCRIPTOR *descriptor) {
  if (state == nullptr) return;
  CONTROL_INFO *control = DescriptorControl(descriptor);
  if (control == nullptr) return;
  switch (EvaluateControlCondition(control)) {
    case COND_SHOWN:
      // Only an engine item is disabled by the read-only flag; an item of another source that
      // merely refers to the control stays normal.
      if (descriptor->Source == PAGE_SOURCE_ENGINE) {
        *state = (control->Flags & CONTROL_FLAG_READ_ONLY) != 0 ? 1 : 0;
      } else {
        *state = 0;
      }
      break;
    case COND_SUPPRESSED:
    case 2:
      *state = 2;
      break;
    case COND_GRAYED_OUT:
      *state = 1;
      break;
    default: break;
  }
}

CHAR16 *BuildPagePathText(UINT32 pageIndex) {
  if (pageIndex == 0) return nullptr;
  PAGE_INFO *page = nullptr;
  if (EFI_ERROR(GetPageRecord(pageIndex, &page)) || page == nullptr) return nullptr;
  CHAR16 *prefix = nullptr;
  const PAGE_INFO *titled = page;
  // A page that names itself as its parent ends the walk.
  if (page->ParentPage != 0 && page->ParentPage != 1 && page->ParentPage != pageIndex &&
      gPagePathDepth < FinishedPageCount()) {
    // The count also stops longer parent loops, such as two pages naming each other. Without
    // breadcrumb mode it is not lowered again, so a leftover count would shorten the next path.
    gPagePathDepth++;
    CHAR16 *parent = BuildPagePathText(page->ParentPage);
    // Checked after the recursion, so the levels nearest the root are dropped. With a limit of 2
    // and pages A, B, C below root R, the count reaches 3; C is skipped and lowers it to 2, which
    // lets B and A in: "R\B\A".
    if (gBreadcrumbMode && gPagePathDepth > gBreadcrumbMaxDepth) {
      gPagePathDepth--;
      return parent;
    }
    prefix = Join(parent, u"\\", nullptr);
  } else if (gBreadcrumbMode) {
    PAGE_INFO *favourites = nullptr;
    if (!EFI_ERROR(FindPageByFormId(kBreadcrumbRootForm, &favourites)) && favourites != nullptr) titled = favourites;
  }
  return Join(prefix, nullptr, PageTitle(titled));
}

EFI_STATUS BuildOneOfOptions(PAGE_ITEM_DESCRIPTOR *descriptor) {
  CONTROL_INFO *control = DescriptorControl(descriptor);
  if (control == nullptr) return EFI_INVALID_PARAMETER;
  // Freed before the new options are read, so a failing call does not keep the old list.
  FreeOneOfOptions(&descriptor->Options);
  UINT64 handle = 0;
  UINT16 *texts = nullptr;
  UINT64 *values = nullptr;
  UINT32 count = 0;
  BOOLEAN interactive = FALSE;
  UINT16 questionId = 0;
  EFI_STATUS status = GetControlOptions(control, &handle, &texts, &values, &count, &interactive, &questionId);
  if (EFI_ERROR(status)) {
    FreePoolAndClear(&texts);
    FreePoolAndClear(&values);
    return status;
  }
  auto *options = static_cast<ONE_OF_OPTIONS *>(AllocZeroedPool(sizeof(ONE_OF_OPTIONS)));
  ONE_OF_OPTION *entries = count != 0 ? static_cast<ONE_OF_OPTION *>(AllocZeroedPool(count * sizeof(ONE_OF_OPTION)))
                                      : nullptr;
  if (options == nullptr || (count != 0 && entries == nullptr)) {
    FreePoolAndClear(&options);
    FreePoolAndClear(&entries);
    FreePoolAndClear(&texts);
    FreePoolAndClear(&values);
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINT32 i = 0; i < count; i++) entries[i] = ONE_OF_OPTION{texts[i], values[i]};
  // Entries holds every option, but Count has 16 bits: 70000 options are reported as 65535, where
  // a plain cast would give 4464.
  options->Count = UINT16(count < 0xFFFF ? count : 0xFFFF);
  options->Entries = entries;
  options->HiiHandle = handle;
  descriptor->Options = options;
  FreePoolAndClear(&texts);
  FreePoolAndClear(&values);
  return EFI_SUCCESS;
}
