// Compiled pages of a small hand-made setup-data blob linked to the live
// form set they were built from, or skipped for a parse when it changed.
#include "loading_test_support.h"
#include "setup_data_blob_tables.h"

namespace loading_test {
namespace {

constexpr EFI_GUID kOwnGuid = EFI_GUID_INIT(0x4D4D0001, 0x4444, 0x4444, 0x84, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x01);
constexpr EFI_GUID kGuidA = EFI_GUID_INIT(0x4D4D0002, 0x4444, 0x4444, 0x84, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x02);
constexpr EFI_GUID kGuidB = EFI_GUID_INIT(0x4D4D0003, 0x4444, 0x4444, 0x84, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x03);

template <typename T>
void Append(Bytes &b, const T &value) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&value);
  b.insert(b.end(), p, p + sizeof(T));
}

// The blob's tables for one compiled form set A of one form with two
// checkboxes, plus a root page whose one control leads to A's page.
class CompiledPagesTest : public LoadingTest, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    LoadingTest::TearDown();
    gFormTables = {};
    gSetupBlob = {};
  }
  void BuildBlob(const Bytes &package, uint32_t recordedLength) {
    for (size_t at = 4; at + 2 <= package.size(); at += package[at + 1] & 0x7F)
      if (package[at] == EFI_IFR_CHECKBOX_OP) checkboxes_.push_back(at);
    ASSERT_EQ(checkboxes_.size(), 2u);

    // Control area: the root submenu (statement: the first REF slot of the
    // synthesized package), then the two checkboxes at multiples of 8.
    CONTROL_INFO submenu = {};
    submenu.Type = CONTROL_TYPE_SUBMENU;
    submenu.DestinationPage = 1;
    submenu.Flags = CONTROL_FLAG_PARSED;
    submenu.Statement = 27;
    Append(controls_, submenu);
    for (size_t i = 0; i < 2; i++) {
      CONTROL_INFO box = {};
      box.Type = CONTROL_TYPE_CHECKBOX;
      box.PageNumber = 1;
      box.QuestionId = uint16_t(i + 1);
      box.DestinationPage = CONTROL_NO_DESTINATION;
      box.Flags = CONTROL_FLAG_PARSED;
      box.Statement = checkboxes_[i];
      box.ValueWidth = box.DefaultWidth = 1;
      controls_.resize(64 + 72 * i);
      Append(controls_, box);
      controls_.push_back(0);
      controls_.push_back(0);
    }

    // Page block: list of two, the root page, A's page.
    PAGE_INFO root = {};
    root.ControlCount = 1;
    PAGE_INFO page = {};
    page.GuidIndex = 1;
    page.FormId = 1;
    page.TitleId = 0x200;
    page.PageNumber = 1;
    page.ControlCount = 2;
    forms_test::Put32(pages_, 2);
    forms_test::Put32(pages_, 12);
    forms_test::Put32(pages_, 12 + 36);
    Append(pages_, root);
    forms_test::Put32(pages_, 0);
    Append(pages_, page);
    forms_test::Put32(pages_, 64);
    forms_test::Put32(pages_, 136);

    VARIABLE_INFO store = {};
    store.Guid = kGuidA;
    memcpy(VariableName(&store), u"Store", sizeof(u"Store"));
    store.VarStoreId = 1;
    store.Size = 64;
    forms_test::Put32(variables_, 1);
    forms_test::Put32(variables_, 8);
    Append(variables_, store);

    SETUP_GUID_ENTRY own = {};
    own.Guid = kOwnGuid;
    SETUP_GUID_ENTRY a = {};
    a.Guid = kGuidA;
    forms_test::Put32(guids_, 2);
    forms_test::Put32(guids_, 12);
    forms_test::Put32(guids_, 32);
    Append(guids_, own);
    Append(guids_, a);

    forms_test::Put32(records_, recordedLength);
    forms_test::Put32(records_, 0);

    gFormTables.BlobPageList = gFormTables.PageList = reinterpret_cast<SETUP_PAGE_LIST *>(pages_.data());
    gFormTables.BlobPageRecordBase = pages_.data();
    gFormTables.BlobVariableList = gFormTables.VariableList = reinterpret_cast<SETUP_VARIABLE_LIST *>(variables_.data());
    gFormTables.BlobGuidList = gFormTables.GuidList = reinterpret_cast<SETUP_GUID_LIST *>(guids_.data());
    gFormTables.BlobGuidFirstEntry = gFormTables.GuidFirstEntry =
        reinterpret_cast<SETUP_GUID_ENTRY *>(guids_.data() + 12);
    gSetupBlob.ControlArea = controls_.data();
    gSetupBlob.FormSetRecords = records_.data();
    gSetupBlob.FormSetRecordCount = 1;
    gSetupBlob.OwnFormSetGuid = kOwnGuid;
  }
  std::vector<size_t> checkboxes_;
  Bytes controls_, pages_, variables_, guids_, records_;
};

TEST_P(CompiledPagesTest, UnchangedFormSetUsesCompiledPagesChangedOneIsParsed) {
  bool changed = GetParam();
  Bytes package = FormSetPackage(kGuidA, {1}, {2});
  EFI_HII_HANDLE a = Install(PackageList(kGuidA, package));
  BuildBlob(package, uint32_t(package.size()) + (changed ? 1 : 0));
  ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);
  ExpectModelSound();
  uint32_t item = FindFormSetItemByHandle(reinterpret_cast<uint64_t>(a));
  ASSERT_NE(item, 0xFFFFFFFFu);
  PAGE_INFO *root = nullptr;
  ASSERT_EQ(GetPageRecord(0, &root), EFI_SUCCESS);
  CONTROL_INFO *entry = GetPageControl(root, 0);
  ASSERT_NE(entry, nullptr);
  PAGE_INFO *compiled = nullptr;
  ASSERT_EQ(GetPageRecord(1, &compiled), EFI_SUCCESS);

  if (!changed) {
    EXPECT_EQ(PagesOf(a), (std::map<uint16_t, uint32_t>{{1, 1}})) << "the compiled page number is kept";
    EXPECT_EQ(gDynamicPageCount, 0u);
    for (uint32_t i = 0; i < 2; i++) {
      CONTROL_INFO *box = GetPageControl(compiled, i);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(static_cast<UINT64>(box->HiiHandle), reinterpret_cast<uint64_t>(a));
      EXPECT_EQ(box->Statement, reinterpret_cast<uint64_t>(gFormSetItems[item].Package + checkboxes_[i]));
    }
    EXPECT_EQ(static_cast<UINT64>(GetVariableRecord(0)->HiiHandle), reinterpret_cast<uint64_t>(a)) << "the unowned variable is taken";
    ASSERT_NE(entry->Statement, 0u);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(entry->Statement)[0], EFI_IFR_REF_OP);
    EXPECT_EQ(static_cast<UINT64>(entry->HiiHandle), reinterpret_cast<uint64_t>(a));
    EXPECT_EQ(entry->Flags & CONTROL_FLAG_PARSED, 0u);
  } else {
    EXPECT_EQ(static_cast<UINT64>(compiled->HiiHandle), 0u) << "the stale page stays a free slot";
    std::map<uint16_t, uint32_t> parsed = PagesOf(a);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_GT(parsed[1], 1u);
    EXPECT_EQ(gDynamicPageCount, 1u);
    EXPECT_NE(entry->DestinationPage, 1u) << "the compiled root entry must not lead to the free page";
    EXPECT_EQ(RootEntriesOf(a), 1u) << "the parsed form set adds its own entry";
  }
}

// The compiled root control of a form set that is not there keeps HII
// handle 0, like a freed slot; parsing an updated form set again must not
// take it for one.
TEST_F(CompiledPagesTest, UpdatedFormSetLeavesCompiledControlsAlone) {
  BuildBlob(FormSetPackage(kGuidA, {1}, {2}), 0);
  EFI_HII_HANDLE b = Install(PackageList(kGuidB, FormSetPackage(kGuidB, {1, 2}, {0, 1})));
  ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);
  PAGE_INFO *root = nullptr;
  ASSERT_EQ(GetPageRecord(0, &root), EFI_SUCCESS);
  CONTROL_INFO *compiled = GetPageControl(root, 0);
  ASSERT_NE(compiled, nullptr);
  ASSERT_EQ(static_cast<UINT64>(compiled->HiiHandle), 0u) << "no live form set for the compiled entry";
  Bytes before(reinterpret_cast<uint8_t *>(compiled), reinterpret_cast<uint8_t *>(compiled) + sizeof(CONTROL_INFO));

  Bytes list = PackageList(kGuidB, FormSetPackage(kGuidB, {1, 2, 3}, {0, 1, 1}));
  ASSERT_EQ(db_->UpdatePackageList(db_, b, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data())),
            EFI_SUCCESS);
  ASSERT_EQ(ApplyFormUpdateQueue(), EFI_SUCCESS);
  ASSERT_EQ(GetPageRecord(0, &root), EFI_SUCCESS);
  compiled = GetPageControl(root, 0);
  ASSERT_NE(compiled, nullptr);
  // Its destination, the compiled page left free, leads nowhere now; the
  // rest of the record is as it was.
  EXPECT_EQ(compiled->DestinationPage, CONTROL_NO_DESTINATION);
  compiled->DestinationPage = 1;
  EXPECT_EQ(Bytes(reinterpret_cast<uint8_t *>(compiled), reinterpret_cast<uint8_t *>(compiled) + sizeof(CONTROL_INFO)),
            before)
      << "the compiled root control was overwritten";
  EXPECT_EQ(PagesOf(b).size(), 3u);
  EXPECT_EQ(RootEntriesOf(b), 1u);
}

// A statement offset taken from a damaged blob can land inside another
// op-code's bytes; the search for its refresh group must stay within the
// package and end. The data of a GUID op-code six bytes before the
// package's end holds what such an offset finds: a scope whose first
// op-code claims more bytes than are left (a REFRESH_ID whose group would
// be read past the end), or a zero length that never moves on.
TEST_F(CompiledPagesTest, MisplacedStatementFindsNoRefreshGroupOutsideItsPackage) {
  struct Case {
    const char *name;
    Bytes tail;  // last bytes of the GUID op-code's data
    size_t fromEnd;  // statement offset, counted back from the package end
  };
  const Case cases[] = {
      {"scope running past the package", {0x00, 0x82, EFI_IFR_REFRESH_ID_OP, 0x12}, 8},
      {"zero-length op-code in the scope", {0x00, 0x00, 0x00, 0x80}, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data(16 - c.tail.size(), 0);
    data.insert(data.end(), c.tail.begin(), c.tail.end());
    Ifr ifr;
    ifr.FormSet(kGuidA, 0x100).VarStore(kGuidA, 1, 64, "Store").Form(1, 0x200);
    ifr.Checkbox(1, 1, 0, 0).Checkbox(2, 1, 1, 0).Op(EFI_IFR_GUID_OP, data).End().End();
    Bytes package = ifr.Package();
    EFI_HII_HANDLE a = Install(PackageList(kGuidA, package));
    BuildBlob(package, uint32_t(package.size()));
    CONTROL_INFO *box = reinterpret_cast<CONTROL_INFO *>(controls_.data() + 64);
    box->Statement = package.size() - c.fromEnd;
    box->Flags |= CONTROL_FLAG_REFRESH_GROUP;
    UINT32 eventsBefore = gRefreshEventCount;

    ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);
    EXPECT_EQ(gRefreshEventCount, eventsBefore) << "a refresh group read from outside the statement's scope";
    EXPECT_EQ(PagesOf(a), (std::map<uint16_t, uint32_t>{{1, 1}})) << "the compiled page is still used";

    FreeFormTables();
    FreeFormUpdateQueue();
    FreeVariableCaches();
    gFormTables = {};
    gSetupBlob = {};
    checkboxes_.clear();
    controls_.clear(), pages_.clear(), variables_.clear(), guids_.clear(), records_.clear();
    ASSERT_EQ(db_->RemovePackageList(db_, a), EFI_SUCCESS);
  }
}

INSTANTIATE_TEST_SUITE_P(PackageLength, CompiledPagesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "Changed" : "Same");
                         });

}  // namespace
}  // namespace loading_test
