// PAGE_INFO: one form page of the engine's form model, as the page list and
// the setup-data blob store it: a 32-byte header followed by the offsets of
// the page's controls in the control area, in display order.
#pragma once

#include <cstddef>

#include "uefi/uefi_base.h"

// HII handle value of a page whose form set is being replaced.
constexpr UINT64 PAGE_HANDLE_REPLACED = 0xFFFF;

// Page flags.
constexpr UINT32 PAGE_FLAG_TOP_LEVEL = 0x01;
constexpr UINT32 PAGE_FLAG_MODAL = 0x10;
constexpr UINT32 PAGE_FLAG_FOREIGN_FORMSET = 0x20;
constexpr UINT32 PAGE_FLAG_STANDARD_FORM_MAP = 0x40;

// Size of the header; a record being built has room for at least one offset.
constexpr UINT32 PAGE_INFO_HEADER_SIZE = 32;
constexpr UINT32 PAGE_INFO_MIN_RECORD = 40;

struct EFI_PACKED PAGE_INFO {
  UINT64 HiiHandle;
  UINT16 GuidIndex;
  UINT16 FormId;
  UINT16 StringId;
  UINT16 TitleId;
  UINT16 PageNumber;
  UINT16 ParentPage;
  UINT32 Flags;
  UINT32 Reserved;
  UINT32 ControlCount;
  // Followed by ControlCount UINT32 control offsets.
};
static_assert(sizeof(PAGE_INFO) == 32, "PAGE_INFO layout");
static_assert(offsetof(PAGE_INFO, GuidIndex) == 8 && offsetof(PAGE_INFO, FormId) == 10, "PAGE_INFO layout");
static_assert(offsetof(PAGE_INFO, StringId) == 12 && offsetof(PAGE_INFO, TitleId) == 14, "PAGE_INFO layout");
static_assert(offsetof(PAGE_INFO, PageNumber) == 16 && offsetof(PAGE_INFO, ParentPage) == 18, "PAGE_INFO layout");
static_assert(offsetof(PAGE_INFO, Flags) == 20 && offsetof(PAGE_INFO, Reserved) == 24, "PAGE_INFO layout");
static_assert(offsetof(PAGE_INFO, ControlCount) == 28, "PAGE_INFO layout");

// The control offsets that follow the header (may be unaligned).
inline UINT8 *PageControlOffsets(PAGE_INFO *page) { return reinterpret_cast<UINT8 *>(page) + sizeof(PAGE_INFO); }

// SETUP_PAGE_LIST: a count, then Count UINT32 offsets of PAGE_INFO records
// (from the page-record base). Entry 0 is the root page.
struct EFI_PACKED SETUP_PAGE_LIST {
  UINT32 Count;
  // Followed by Count UINT32 offsets.
};
static_assert(sizeof(SETUP_PAGE_LIST) == 4, "SETUP_PAGE_LIST layout");
