// HII package notifications while setup runs: what the queue keeps, and
// form sets added, removed, updated and removed then added again between
// two user actions, with the model checked after every step.
#include "loading_test_support.h"

namespace loading_test {
namespace {

constexpr EFI_GUID kGuidA = EFI_GUID_INIT(0x3C3C0001, 0x3333, 0x4333, 0x83, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x01);
constexpr EFI_GUID kGuidB = EFI_GUID_INIT(0x3C3C0002, 0x3333, 0x4333, 0x83, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x02);
constexpr EFI_GUID kGuidC = EFI_GUID_INIT(0x3C3C0003, 0x3333, 0x4333, 0x83, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x03);
constexpr EFI_GUID kGuidD = EFI_GUID_INIT(0x3C3C0004, 0x3333, 0x4333, 0x83, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x04);

// Nodes from oldest to newest as (handle tag, notify type).
using Nodes = std::vector<std::pair<char, uint64_t>>;

struct PruneCase {
  const char *name;
  Nodes queued;
  Nodes kept;
};

class QueuePruneTest : public LoadingTest, public ::testing::WithParamInterface<PruneCase> {
 protected:
  // 'K' is a loaded form set, 'U' a handle the model does not know.
  EFI_HII_HANDLE HandleOf(char tag) {
    return tag == 'K' ? known_ : reinterpret_cast<EFI_HII_HANDLE>(uintptr_t(0x5000));
  }
  char TagOf(uint64_t handle) { return handle == reinterpret_cast<uint64_t>(known_) ? 'K' : 'U'; }
  EFI_HII_HANDLE known_ = nullptr;
};

TEST_P(QueuePruneTest, KeepsOnlyWhatStillMatters) {
  known_ = Install(PackageList(kGuidA, FormSetPackage(kGuidA, {1}, {1})));
  ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);
  for (const auto &[tag, type] : GetParam().queued)
    ASSERT_EQ(OnHiiPackageNotify(EFI_HII_PACKAGE_FORMS, nullptr, nullptr, HandleOf(tag), type), EFI_SUCCESS);
  EXPECT_EQ(gFormUpdatesPending, 1);
  PruneFormUpdateQueue();
  Nodes kept;
  for (FORM_UPDATE_NODE *at = gFormUpdateQueue->Oldest; at != nullptr; at = at->Prev)
    kept.push_back({TagOf(at->HiiHandle), at->NotifyType});
  EXPECT_EQ(kept, GetParam().kept);
  EXPECT_EQ(gFormUpdateQueue->Count, kept.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueuePruneTest,
    ::testing::Values(
        PruneCase{"TwoUpdatesLeaveTheNewer", {{'K', 2}, {'K', 8}, {'K', 2}, {'K', 8}}, {{'K', 2}, {'K', 8}}},
        PruneCase{"AddedThenRemovedCancel", {{'U', 1}, {'U', 2}}, {}},
        PruneCase{"RemovalOfUnknownHandleGoes", {{'U', 2}}, {}},
        PruneCase{"UpdateOfUnknownHandleGoes", {{'U', 8}}, {}},
        PruneCase{"UpdateThenRemovalLeavesRemoval", {{'K', 2}, {'K', 8}, {'K', 2}}, {{'K', 2}}},
        PruneCase{"AddedThenUpdatedIsOneAdd", {{'U', 1}, {'U', 2}, {'U', 8}}, {{'U', 1}}},
        // Handles are addresses: a removed list's value may come back.
        PruneCase{"RemovedThenAddedWithTheSameValue", {{'K', 2}, {'K', 1}}, {{'K', 2}, {'K', 1}}},
        PruneCase{"RemovedAddedRemovedIsOneRemoval", {{'K', 2}, {'K', 1}, {'K', 2}}, {{'K', 2}}},
        PruneCase{"OtherHandlesUntouched", {{'U', 1}, {'K', 2}}, {{'U', 1}, {'K', 2}}}),
    [](const ::testing::TestParamInfo<PruneCase> &info) { return std::string(info.param.name); });

class FormUpdateScenarioTest : public LoadingTest {
 protected:
  // The model before a step is applied must be the one after the last.
  void ExpectUnchangedUntilApplied(uint32_t pages) {
    EXPECT_EQ(gFormUpdatesPending, 1);
    EXPECT_EQ(FinishedPageCount(), pages);
  }
  void Apply() {
    EXPECT_EQ(ApplyFormUpdateQueue(), EFI_SUCCESS);
    EXPECT_EQ(gFormUpdatesPending, 0);
    EXPECT_EQ(gFormUpdateQueue->Count, 0u);
    EXPECT_EQ(gFormReloadMode, 0);
    ExpectModelSound();
    EXPECT_EQ(StoredDynamicPageCount(), gDynamicPageCount);
  }
  void Update(EFI_HII_HANDLE handle, const EFI_GUID &listGuid, const Bytes &forms) {
    Bytes list = PackageList(listGuid, forms);
    ASSERT_EQ(db_->UpdatePackageList(db_, handle, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data())),
              EFI_SUCCESS);
  }
  // The root entry of a form set and where it leads.
  uint16_t RootDestination(EFI_HII_HANDLE handle) {
    PAGE_INFO *root = nullptr;
    EXPECT_EQ(GetPageRecord(0, &root), EFI_SUCCESS);
    for (uint32_t i = 0; i < root->ControlCount; i++) {
      CONTROL_INFO *control = GetPageControl(root, i);
      if (control->HiiHandle == reinterpret_cast<uint64_t>(handle) && control->Statement == 0)
        return control->DestinationPage;
    }
    return 0;
  }
};

TEST_F(FormUpdateScenarioTest, AddUpdateRemoveAndReaddBetweenUserActions) {
  Bytes listB = PackageList(kGuidB, FormSetPackage(kGuidB, {5, 6}, {2, 1}));
  EFI_HII_HANDLE a = Install(PackageList(kGuidA, FormSetPackage(kGuidA, {1, 2, 3}, {2, 1, 1})));
  EFI_HII_HANDLE b = Install(listB);
  ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);
  ExpectModelSound();
  EXPECT_EQ(gDynamicPageCount, 2u);
  std::map<uint16_t, uint32_t> pagesB = PagesOf(b);

  // Add: the new form set appears once the queue is applied.
  uint32_t pages = FinishedPageCount();
  EFI_HII_HANDLE c = Install(PackageList(kGuidC, FormSetPackage(kGuidC, {10, 11, 12}, {2, 1, 3})));
  ExpectUnchangedUntilApplied(pages);
  EXPECT_TRUE(PagesOf(c).empty());
  Apply();
  std::map<uint16_t, uint32_t> pagesC = PagesOf(c);
  ASSERT_EQ(pagesC.size(), 3u);
  EXPECT_EQ(gDynamicPageCount, 3u);
  EXPECT_EQ(RootDestination(c), pagesC[10]);

  // Update: form 10 (same control count) keeps its page number, form 11
  // (more controls) and the new form 13 get pages, form 12 goes.
  pages = FinishedPageCount();
  Update(c, kGuidC, FormSetPackage(kGuidC, {10, 11, 13}, {2, 4, 1}));
  ExpectUnchangedUntilApplied(pages);
  Apply();
  std::map<uint16_t, uint32_t> updated = PagesOf(c);
  ASSERT_EQ(updated.size(), 3u);
  EXPECT_EQ(updated[10], pagesC[10]);
  EXPECT_EQ(updated.count(12), 0u);
  EXPECT_EQ(updated.count(13), 1u);
  EXPECT_EQ(RootEntriesOf(c), 1u) << "an update must not add a second root entry";
  EXPECT_EQ(RootDestination(c), updated[10]);
  EXPECT_EQ(gDynamicPageCount, 3u);
  EXPECT_EQ(PagesOf(b), pagesB) << "other form sets keep their pages";

  // Remove: the pages go, the root entry leads nowhere.
  ASSERT_EQ(db_->RemovePackageList(db_, a), EFI_SUCCESS);
  Apply();
  EXPECT_TRUE(PagesOf(a).empty());
  EXPECT_EQ(RootDestination(a), CONTROL_NO_DESTINATION);
  EXPECT_EQ(gDynamicPageCount, 2u);

  // Remove then add again in one batch: the pages come back under the same
  // numbers, whether or not the handle value is the old one.
  ASSERT_EQ(db_->RemovePackageList(db_, b), EFI_SUCCESS);
  EFI_HII_HANDLE b2 = Install(listB);
  Apply();
  EXPECT_EQ(PagesOf(b2), pagesB);
  EXPECT_EQ(RootEntriesOf(b2), 1u);
  EXPECT_EQ(RootDestination(b2), pagesB[5]);
  EXPECT_EQ(gDynamicPageCount, 2u);

  // Added and removed in one batch: nothing happens.
  pages = FinishedPageCount();
  EFI_HII_HANDLE d = Install(PackageList(kGuidD, FormSetPackage(kGuidD, {1}, {1})));
  ASSERT_EQ(db_->RemovePackageList(db_, d), EFI_SUCCESS);
  Apply();
  EXPECT_EQ(FinishedPageCount(), pages);
  EXPECT_EQ(gDynamicPageCount, 2u);

  // Two updates in one batch: the newer wins.
  Update(c, kGuidC, FormSetPackage(kGuidC, {10, 14, 16}, {2, 1, 1}));
  Update(c, kGuidC, FormSetPackage(kGuidC, {10, 15, 16}, {2, 1, 1}));
  Apply();
  std::map<uint16_t, uint32_t> twice = PagesOf(c);
  EXPECT_EQ(twice.size(), 3u);
  EXPECT_EQ(twice.count(15), 1u);
  EXPECT_EQ(twice.count(14), 0u);
  EXPECT_EQ(twice[10], pagesC[10]);
  EXPECT_EQ(gDynamicPageCount, 2u);
}

// A removed list, another list added (it gets the removed one's handle
// value) and the first list added again, all in one batch: both form sets
// are shown, and every root entry leads to a page of its own form set.
// OVMF's file-explorer form has questions without a varstore, whose
// records the control area must still be walked over.
TEST_F(FormUpdateScenarioTest, RemovedListAddedAgainBehindAnotherInOneBatch) {
  ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);
  std::vector<Bytes> ovmf = forms_test::FormsPackages(forms_test::ReadFile(std::string(OVMF_FIXTURE_DIR) +
                                                                           "/RamDiskDxe.hpk"));
  ASSERT_EQ(ovmf.size(), 2u);
  Bytes listA = PackageList(kGuidA, ovmf[1]);
  EFI_HII_HANDLE a = Install(listA);
  Apply();
  ASSERT_EQ(PagesOf(a).size(), 2u);

  ASSERT_EQ(db_->RemovePackageList(db_, a), EFI_SUCCESS);
  EFI_HII_HANDLE b = Install(PackageList(kGuidB, FormSetPackage(kGuidB, {5, 6, 7}, {3, 1, 1})));
  EFI_HII_HANDLE a2 = Install(listA);
  Apply();
  std::map<uint16_t, uint32_t> pagesB = PagesOf(b);
  std::map<uint16_t, uint32_t> pagesA = PagesOf(a2);
  ASSERT_EQ(pagesB.size(), 3u);
  ASSERT_EQ(pagesA.size(), 2u);
  EXPECT_EQ(RootEntriesOf(b), 1u);
  EXPECT_EQ(RootEntriesOf(a2), 1u);
  EXPECT_EQ(RootDestination(b), pagesB[5]);
  EXPECT_EQ(RootDestination(a2), pagesA.begin()->second);
  EXPECT_EQ(gDynamicPageCount, 2u);
}

// An update whose new package is damaged: the old pages go, nothing else
// breaks, and a later good update brings the form set back.
// A removed form set's package copy is freed at once, while its pages stay
// listed until the queue pass ends: their controls must not point into it.
TEST_F(FormUpdateScenarioTest, RemovedFormSetLeavesNoPointerIntoItsFreedPackage) {
  EFI_HII_HANDLE a = Install(PackageList(kGuidA, FormSetPackage(kGuidA, {1, 2}, {2, 3})));
  ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);
  std::map<uint16_t, uint32_t> pages = PagesOf(a);
  ASSERT_EQ(pages.size(), 2u);
  RefreshDynamicPages(reinterpret_cast<uint64_t>(a));
  for (const auto &[form, number] : pages) {
    PAGE_INFO *page = nullptr;
    ASSERT_EQ(GetPageRecord(number, &page), EFI_SUCCESS);
    for (uint32_t i = 0; i < page->ControlCount; i++) {
      CONTROL_INFO *control = GetPageControl(page, i);
      ASSERT_NE(control, nullptr);
      EXPECT_EQ(static_cast<UINT64>(control->Statement), 0u) << "form " << form << " control " << i;
      EXPECT_EQ(static_cast<UINT64>(control->Condition), 0u) << "form " << form << " control " << i;
    }
  }
  EXPECT_EQ(ApplyPendingFormUpdates(), EFI_SUCCESS);
}

TEST_F(FormUpdateScenarioTest, DamagedUpdateDropsTheFormSetUntilAGoodOne) {
  EFI_HII_HANDLE a = Install(PackageList(kGuidA, FormSetPackage(kGuidA, {1, 2}, {1, 1})));
  EFI_HII_HANDLE b = Install(PackageList(kGuidB, FormSetPackage(kGuidB, {1}, {2})));
  ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);
  std::map<uint16_t, uint32_t> pagesB = PagesOf(b);

  Ifr broken;
  broken.FormSet(kGuidA, 0x100).Form(1, 0x200).Checkbox(1, 0, 0, 0, true).End();
  Update(a, kGuidA, broken.Package());
  ApplyFormUpdateQueue();
  ExpectModelSound();
  EXPECT_TRUE(PagesOf(a).empty());
  EXPECT_EQ(PagesOf(b), pagesB);
  EXPECT_EQ(gDynamicPageCount, 1u);

  Update(a, kGuidA, FormSetPackage(kGuidA, {1, 2}, {1, 1}));
  Apply();
  EXPECT_EQ(PagesOf(a).size(), 2u);
  EXPECT_EQ(RootEntriesOf(a), 1u);
  EXPECT_EQ(gDynamicPageCount, 2u);
}

// A REF3 into another form set follows its target when that form set is
// updated and the target form gets a new page.
TEST_F(FormUpdateScenarioTest, RefIntoAnotherFormSetFollowsItsUpdatedTarget) {
  EFI_HII_HANDLE y = Install(PackageList(kGuidB, FormSetPackage(kGuidB, {1, 2}, {1, 1})));
  Ifr x;
  x.FormSet(kGuidA, 0x100).VarStore(kGuidA, 1, 8, "Store").Form(1, 0x200).Ref3(1, 2, kGuidB).End().End();
  EFI_HII_HANDLE a = Install(PackageList(kGuidA, x.Package()));
  ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);
  auto refDestination = [&]() -> uint16_t {
    for (CONTROL_INFO *control : forms_test::ControlsOf(reinterpret_cast<uint64_t>(a)))
      if (control->Type == CONTROL_TYPE_SUBMENU) return control->DestinationPage;
    return 0;
  };
  ASSERT_EQ(refDestination(), PagesOf(y)[2]);

  // Form 2 gets more controls, so it cannot keep its page number.
  Update(y, kGuidB, FormSetPackage(kGuidB, {1, 2}, {1, 3}));
  Apply();
  std::map<uint16_t, uint32_t> pages = PagesOf(y);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(refDestination(), pages[2]) << "the REF3 leads to the updated form";
}

// A first load that found no form set leaves a root page of its header
// only; the first form set added later reopens it without reading past it.
TEST_F(FormUpdateScenarioTest, FirstFormSetAddedAfterAnEmptyLoad) {
  ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);
  EXPECT_EQ(FinishedPageCount(), 1u);
  EFI_HII_HANDLE a = Install(PackageList(kGuidA, FormSetPackage(kGuidA, {1, 2}, {1, 1})));
  Apply();
  EXPECT_EQ(PagesOf(a).size(), 2u);
  EXPECT_EQ(RootEntriesOf(a), 1u);
}

// A REF3 puts its target below the REF's page; when the REF's form set
// goes, the target goes back under its own form set's top page.
TEST_F(FormUpdateScenarioTest, PageBelowARemovedFormSetGoesBackHome) {
  EFI_HII_HANDLE y = Install(PackageList(kGuidB, FormSetPackage(kGuidB, {1, 2}, {1, 1})));
  Ifr x;
  x.FormSet(kGuidA, 0x100).VarStore(kGuidA, 1, 8, "Store").Form(1, 0x200).Ref3(1, 2, kGuidB).End().End();
  EFI_HII_HANDLE a = Install(PackageList(kGuidA, x.Package()));
  ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);
  std::map<uint16_t, uint32_t> pagesY = PagesOf(y);
  PAGE_INFO *target = nullptr;
  ASSERT_EQ(GetPageRecord(pagesY[2], &target), EFI_SUCCESS);
  ASSERT_EQ(target->ParentPage, PagesOf(a)[1]) << "shown below the REF3";

  ASSERT_EQ(db_->RemovePackageList(db_, a), EFI_SUCCESS);
  Apply();
  ASSERT_EQ(GetPageRecord(pagesY[2], &target), EFI_SUCCESS);
  EXPECT_EQ(target->ParentPage, pagesY[1]);
}

}  // namespace
}  // namespace loading_test
