// Shared pieces of the form-loading tests: the host firmware with its HII
// database, package lists built from IFR, and the model's invariants.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "../forms/forms_test_support.h"
#include "driver_runtime.h"
#include "form_loading.h"
#include "form_seams.h"
#include "form_update_queue.h"
#include "variable_cache.h"
#include "uefi_host/hii/host_hii.h"

namespace loading_test {

using forms_test::Bytes;
using forms_test::Ifr;

// Host firmware with HII; at the end the model and the queue are freed and
// the pool must hold no more allocations than before the test.
class LoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    ASSERT_EQ(HostHiiInstall(), EFI_SUCCESS);
    db_ = HostHiiDatabase();
    poolBefore_ = HostPoolAllocationCount();
  }
  void TearDown() override {
    FreeFormTables();
    FreeFormUpdateQueue();
    FreeVariableCaches();
    EXPECT_EQ(HostPoolAllocationCount(), poolBefore_) << "pool allocations leaked";
    HostFirmwareStop();
  }

  // A package list of one forms package (and an end package).
  static Bytes PackageList(const EFI_GUID &listGuid, const Bytes &formsPackage) {
    Bytes list;
    forms_test::PutGuid(list, listGuid);
    forms_test::Put32(list, uint32_t(20 + formsPackage.size() + 4));
    list.insert(list.end(), formsPackage.begin(), formsPackage.end());
    forms_test::Put32(list, 4u | (uint32_t(EFI_HII_PACKAGE_END) << 24));
    return list;
  }
  EFI_HII_HANDLE Install(const Bytes &list) {
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(db_->NewPackageList(db_, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), nullptr,
                                  &handle),
              EFI_SUCCESS);
    return handle;
  }

  EFI_HII_DATABASE_PROTOCOL *db_ = nullptr;
  uint64_t poolBefore_ = 0;
};

// A form set of the given forms: form i has id ids[i] and `controls[i]`
// checkboxes; the first form holds a REF to every other form.
inline Bytes FormSetPackage(const EFI_GUID &guid, const std::vector<uint16_t> &ids,
                            const std::vector<uint32_t> &controls) {
  Ifr ifr;
  ifr.FormSet(guid, 0x100).VarStore(guid, 1, 64, "Store");
  uint16_t qid = 1;
  for (size_t f = 0; f < ids.size(); f++) {
    ifr.Form(ids[f], uint16_t(0x200 + f));
    if (f == 0) {
      for (size_t r = 1; r < ids.size(); r++) ifr.Ref(qid++, ids[r]);
    }
    for (uint32_t c = 0; c < controls[f]; c++) ifr.Checkbox(qid++, 1, uint16_t(c), 0);
    ifr.End();
  }
  ifr.End();
  return ifr.Package();
}

// Live pages: the root page, and pages whose form set is in the model.
inline bool IsLive(const PAGE_INFO *page) {
  return page->PageNumber == 0 || (page->HiiHandle != 0 && page->HiiHandle != PAGE_HANDLE_REPLACED);
}

// Page numbers dense, no page left marked replaced, every control of a live
// page on that page, every submenu leading nowhere or to a live page, and
// no loop of parents.
inline void ExpectModelSound() {
  uint32_t count = FinishedPageCount();
  ASSERT_GE(count, 1u);
  for (uint32_t n = 0; n < count; n++) {
    PAGE_INFO *page = nullptr;
    ASSERT_EQ(GetPageRecord(n, &page), EFI_SUCCESS);
    EXPECT_EQ(page->PageNumber, n) << "page numbers are not dense";
    EXPECT_NE(static_cast<UINT64>(page->HiiHandle), PAGE_HANDLE_REPLACED) << "page " << n << " still marked replaced";
    if (!IsLive(page)) continue;
    PAGE_INFO *parent = nullptr;
    ASSERT_EQ(GetPageRecord(page->ParentPage, &parent), EFI_SUCCESS);
    EXPECT_TRUE(IsLive(parent)) << "page " << n << " under a removed page " << page->ParentPage;
    for (uint32_t i = 0; i < page->ControlCount; i++) {
      CONTROL_INFO *control = GetPageControl(page, i);
      ASSERT_NE(control, nullptr);
      EXPECT_NE(static_cast<UINT64>(control->HiiHandle), 0u) << "page " << n << " lists a free control slot";
      if (n != 0) {
        EXPECT_EQ(control->PageNumber, n);
      }
      if ((control->Type & CONTROL_TYPE_MASK) != CONTROL_TYPE_SUBMENU ||
          control->DestinationPage == CONTROL_NO_DESTINATION)
        continue;
      PAGE_INFO *target = nullptr;
      ASSERT_EQ(GetPageRecord(control->DestinationPage, &target), EFI_SUCCESS)
          << "page " << n << " REF to missing page " << control->DestinationPage;
      EXPECT_TRUE(IsLive(target)) << "page " << n << " REF to removed page " << control->DestinationPage;
    }
  }
  forms_test::ExpectParentsAcyclic();
}

// Form id -> page number of the live pages of one HII handle.
inline std::map<uint16_t, uint32_t> PagesOf(EFI_HII_HANDLE handle) {
  std::map<uint16_t, uint32_t> pages;
  for (uint32_t n = 1; n < FinishedPageCount(); n++) {
    PAGE_INFO *page = nullptr;
    if (GetPageRecord(n, &page) == EFI_SUCCESS && page->HiiHandle == reinterpret_cast<uint64_t>(handle))
      pages[page->FormId] = n;
  }
  return pages;
}

// Root entries (submenus) that lead to a page of the handle.
inline uint32_t RootEntriesOf(EFI_HII_HANDLE handle) {
  PAGE_INFO *root = nullptr;
  if (GetPageRecord(0, &root) != EFI_SUCCESS) return 0;
  // The root page also lists offset 0 once per form set, so count controls.
  std::set<CONTROL_INFO *> found;
  for (uint32_t i = 0; i < root->ControlCount; i++) {
    CONTROL_INFO *control = GetPageControl(root, i);
    if (control != nullptr && control->HiiHandle == reinterpret_cast<uint64_t>(handle) &&
        control->Type == CONTROL_TYPE_SUBMENU && control->Statement == 0)
      found.insert(control);
  }
  return uint32_t(found.size());
}

// "DynamicPageCount" as stored; all ones when missing or of another size.
inline uint64_t StoredDynamicPageCount() {
  uint64_t value = 0;
  UINTN size = sizeof(value);
  UINT32 attributes = 0;
  EFI_STATUS status = gRT->GetVariable(u"DynamicPageCount", &DYNAMIC_PAGE_VARIABLE_GUID, &attributes, &size, &value);
  if (status != EFI_SUCCESS || size != sizeof(value) || attributes != EFI_VARIABLE_BOOTSERVICE_ACCESS) return ~0ull;
  return value;
}

}  // namespace loading_test
