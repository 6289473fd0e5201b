// The first load of the form model through the host HII database: every
// form set of Debian's OVMF, a damaged form set among good ones, the
// notification registration, and refresh event groups.
#include <dirent.h>

#include <algorithm>

#include "control_condition.h"
#include "ifr_expression.h"
#include "loading_test_support.h"
#include "uefi/protocols/status_code.h"
#include "uefi_host/boot/host_boot.h"
#include "uefi_host/misc/host_misc.h"

namespace loading_test {
namespace {

constexpr EFI_GUID kGuidA = EFI_GUID_INIT(0x1A1A0001, 0x1111, 0x4111, 0x81, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x01);
constexpr EFI_GUID kGuidB = EFI_GUID_INIT(0x1A1A0002, 0x1111, 0x4111, 0x81, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x02);
constexpr EFI_GUID kGuidC = EFI_GUID_INIT(0x1A1A0003, 0x1111, 0x4111, 0x81, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x03);
constexpr EFI_GUID kGroup = EFI_GUID_INIT(0x2B2B0001, 0x2222, 0x4222, 0x82, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x01);

VOID EFIAPI IgnoreEvent(EFI_EVENT, VOID *) {}

std::vector<std::string> OvmfPackageLists() {
  std::vector<std::string> files;
  if (DIR *d = opendir(OVMF_FIXTURE_DIR)) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".hpk") files.push_back(std::string(OVMF_FIXTURE_DIR) + "/" + name);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// FORM and FORM_MAP op-codes of a forms package whose class GUID is the
// platform-setup one; -1 for a form set of another class.
int AcceptedFormCount(const Bytes &package) {
  const uint8_t *ops = package.data() + 4;
  size_t length = package.size() - 4;
  EFI_GUID classGuid = {};
  if (length < 39 || ops[0] != EFI_IFR_FORM_SET_OP || (ops[22] & 3) == 0) return -1;
  memcpy(&classGuid, ops + 23, 16);
  if (!(classGuid == EFI_HII_PLATFORM_SETUP_FORMSET_GUID)) return -1;
  int forms = 0;
  for (size_t at = 0; at + 2 <= length && (ops[at + 1] & 0x7F) >= 2; at += ops[at + 1] & 0x7F)
    if (ops[at] == EFI_IFR_FORM_OP || ops[at] == EFI_IFR_FORM_MAP_OP) forms++;
  return forms;
}

TEST_F(LoadingTest, LoadsEveryOvmfFormSetFromTheDatabase) {
  std::vector<std::string> files = OvmfPackageLists();
  ASSERT_FALSE(files.empty()) << "no OVMF package lists in " << OVMF_FIXTURE_DIR;
  std::vector<std::pair<EFI_HII_HANDLE, int>> installed;
  int accepted = 0;
  for (const std::string &file : files) {
    Bytes list = forms_test::ReadFile(file);
    std::vector<Bytes> forms = forms_test::FormsPackages(list);
    EFI_HII_HANDLE handle = Install(list);
    int expected = forms.empty() ? 0 : AcceptedFormCount(forms[0]);
    installed.push_back({handle, expected});
    accepted += expected > 0;
  }
  ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);
  ExpectModelSound();
  for (const auto &[handle, expected] : installed) {
    SCOPED_TRACE(testing::Message() << "handle " << handle);
    EXPECT_EQ(PagesOf(handle).size(), size_t(std::max(expected, 0)));
    EXPECT_EQ(RootEntriesOf(handle), expected > 0 ? 1u : 0u);
  }
  EXPECT_EQ(gDynamicPageCount, uint64_t(accepted));
  EXPECT_EQ(StoredDynamicPageCount(), uint64_t(accepted));
  EXPECT_EQ(gFormUpdatesPending, 0) << "lists installed before the load queue nothing";

  // A second load starts again from the database and gives the same model.
  uint32_t pages = FinishedPageCount();
  ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);
  EXPECT_EQ(FinishedPageCount(), pages);
  ExpectModelSound();
}

// Damage inside a well-framed package: the database takes it, the parser
// refuses it, the others load.
// A GUID as the reports print it.
std::string GuidText(const EFI_GUID &g) {
  char text[40];
  snprintf(text, sizeof(text), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3,
           g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// Error reports (with their text) and debug texts of the status-code log
// that mention `needle`.
std::pair<int, int> ReportsMentioning(const std::string &needle) {
  int errors = 0, debug = 0;
  for (const HostStatusCodeRecord &record : HostStatusCodeLog()) {
    if (record.text.find(needle) == std::string::npos) continue;
    if ((record.type & EFI_STATUS_CODE_TYPE_MASK) == EFI_ERROR_CODE) errors++;
    if ((record.type & EFI_STATUS_CODE_TYPE_MASK) == EFI_DEBUG_CODE) debug++;
  }
  return {errors, debug};
}

TEST_F(LoadingTest, DamagedFormSetIsReportedAndTheRestLoads) {
  ASSERT_EQ(HostMiscServicesInstall(), EFI_SUCCESS);
  Bytes good1 = FormSetPackage(kGuidA, {1, 2}, {2, 1});
  Ifr broken;
  broken.FormSet(kGuidB, 0x100).Form(1, 0x200).Raw({EFI_IFR_SUBTITLE_OP, 0x00, 0, 0}).End().End();
  Ifr unclosed;
  unclosed.FormSet(kGuidC, 0x100).Form(1, 0x200).Checkbox(1, 0, 0, 0, true);
  EFI_HII_HANDLE a = Install(PackageList(kGuidA, good1));
  EFI_HII_HANDLE b = Install(PackageList(kGuidB, broken.Package()));
  EFI_GUID listC = kGuidC;
  listC.Data1 ^= 0xFF;
  EFI_HII_HANDLE c = Install(PackageList(listC, unclosed.Package()));
  Bytes good2 = FormSetPackage(kGuidC, {7}, {3});
  EFI_HII_HANDLE d = Install(PackageList(kGuidC, good2));

  ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);
  ExpectModelSound();
  EXPECT_EQ(PagesOf(a).size(), 2u);
  EXPECT_EQ(PagesOf(d).size(), 1u);
  EXPECT_TRUE(PagesOf(b).empty());
  EXPECT_TRUE(PagesOf(c).empty());
  for (EFI_HII_HANDLE damaged : {b, c}) {
    uint32_t index = FindFormSetItemByHandle(reinterpret_cast<uint64_t>(damaged));
    ASSERT_NE(index, 0xFFFFFFFFu);
    EXPECT_EQ(FormSetItemStatus(index), EFI_VOLUME_CORRUPTED);
  }
  EXPECT_EQ(gDynamicPageCount, 2u);
  // Each refused form set is reported by GUID and reason, as an error code
  // and as debug text; the good ones are not.
  for (const EFI_GUID &guid : {kGuidB, kGuidC}) {
    std::string text = "form set " + GuidText(guid);
    EXPECT_EQ(ReportsMentioning(text), std::make_pair(1, 1)) << text;
    EXPECT_EQ(ReportsMentioning(text + " (HII handle").first, 1);
  }
  EXPECT_EQ(ReportsMentioning("refused: EFI_VOLUME_CORRUPTED, damaged op-codes"), std::make_pair(2, 2));
  EXPECT_EQ(ReportsMentioning(GuidText(kGuidA)), std::make_pair(0, 0));
}

// A form set loaded with damage is reported with what was found.
TEST_F(LoadingTest, FormSetLoadedWithDamageIsReported) {
  ASSERT_EQ(HostMiscServicesInstall(), EFI_SUCCESS);
  Ifr ifr;
  ifr.FormSet(kGuidA, 0x100).VarStore(kGuidA, 1, 8, "Store").Form(1, 0x200);
  ifr.Checkbox(1, 1, 0, 0).Checkbox(1, 1, 1, 0).Checkbox(2, 9, 2, 0).End().End();
  Install(PackageList(kGuidA, ifr.Package()));
  ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);
  std::string text = "form set " + GuidText(kGuidA);
  EXPECT_EQ(ReportsMentioning(text), std::make_pair(1, 1));
  EXPECT_EQ(ReportsMentioning("damaged: questions of an unknown varstore made read-only; a question id used twice;")
                .first,
            1);
}

// An allocation failure at any point of a load leaves nothing a later load
// trips over: no block once the model is freed, and each notification
// registered once (one queued node per new package list).
TEST_F(LoadingTest, AllocationFailureAnywhereLeavesNothingBehind) {
  Install(PackageList(kGuidA, FormSetPackage(kGuidA, {1, 2}, {2, 1})));
  Install(PackageList(kGuidB, FormSetPackage(kGuidB, {1}, {3})));
  uint64_t before = HostPoolAllocationCount();
  bool failedOnce = false;
  for (int64_t n = 0; n < 400; n++) {
    HostPoolFailAfter(n);
    EFI_STATUS status = LoadSetupForms();
    HostPoolFailAfter(-1);
    failedOnce = failedOnce || status != EFI_SUCCESS;
    if (status != EFI_SUCCESS && gFormSetItems == nullptr) {
      EXPECT_EQ(HostPoolAllocationCount(), before) << "a load that failed at allocation " << n << " kept blocks";
    }
    FreeFormTables();
    FreeFormUpdateQueue();
    EXPECT_EQ(HostPoolAllocationCount(), before) << "allocation " << n;
  }
  EXPECT_TRUE(failedOnce);
  ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);
  Install(PackageList(kGuidC, FormSetPackage(kGuidC, {1}, {1})));
  ASSERT_NE(gFormUpdateQueue, nullptr);
  EXPECT_EQ(gFormUpdateQueue->Count, 1u) << "one notification for the new list";
}

TEST_F(LoadingTest, WithoutHiiDatabaseNothingIsBuilt) {
  EFI_HANDLE hiiHandle = HostHiiHandle();
  ASSERT_EQ(gBS->UninstallProtocolInterface(hiiHandle, &EFI_HII_DATABASE_PROTOCOL_GUID, db_), EFI_SUCCESS);
  EXPECT_EQ(LoadSetupForms(), EFI_NOT_FOUND);
  EXPECT_EQ(gFormSetItems, nullptr);
  EXPECT_EQ(gFormTables.OwnedPageBlock, nullptr);
  ASSERT_EQ(gBS->InstallProtocolInterface(&hiiHandle, &EFI_HII_DATABASE_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, db_),
            EFI_SUCCESS);
}

// A question naming an event group is re-read when the group is signalled,
// and no more once its form set is removed.
TEST_F(LoadingTest, RefreshEventGroupRereadsTheQuestionUntilRemoved) {
  Ifr ifr;
  Bytes group;
  forms_test::PutGuid(group, kGroup);
  ifr.FormSet(kGuidA, 0x100).VarStore(kGuidA, 1, 8, "Store").Form(1, 0x200);
  ifr.Checkbox(1, 1, 0, 0, true).Op(EFI_IFR_REFRESH_ID_OP, group).End();
  ifr.Checkbox(2, 1, 1, 0).End().End();
  EFI_HII_HANDLE a = Install(PackageList(kGuidA, ifr.Package()));
  ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);

  auto signal = [] {
    EFI_EVENT event = nullptr;
    ASSERT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, IgnoreEvent, nullptr, &kGroup, &event),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->SignalEvent(event), EFI_SUCCESS);
    ASSERT_EQ(gBS->CloseEvent(event), EFI_SUCCESS);
  };
  uint32_t before = gRefreshedControlCount;
  signal();
  EXPECT_EQ(gRefreshedControlCount, before + 1);

  ASSERT_EQ(db_->RemovePackageList(db_, a), EFI_SUCCESS);
  ASSERT_EQ(ApplyFormUpdateQueue(), EFI_SUCCESS);
  signal();
  EXPECT_EQ(gRefreshedControlCount, before + 1);
  ExpectModelSound();
}

// Readers of a loaded package stop at its end: a condition whose scope
// would run past the package (as a damaged compiled control could name)
// has no length, shows its control, and fails to evaluate.
TEST_F(LoadingTest, ConditionWalksStopAtTheEndOfTheirPackage) {
  EFI_HII_HANDLE a = Install(PackageList(kGuidA, FormSetPackage(kGuidA, {1}, {1})));
  ASSERT_EQ(LoadSetupForms(), EFI_SUCCESS);
  uint32_t index = FindFormSetItemByHandle(reinterpret_cast<uint64_t>(a));
  ASSERT_NE(index, 0xFFFFFFFFu);
  FORM_SET_ITEM *item = &gFormSetItems[index];
  std::vector<CONTROL_INFO *> controls = forms_test::ControlsOf(reinterpret_cast<uint64_t>(a));
  ASSERT_FALSE(controls.empty());
  // The package's last two bytes become a suppress-if that opens a scope.
  uint8_t *last = item->Package + item->PackageSize - 2;
  last[0] = EFI_IFR_SUPPRESS_IF_OP;
  last[1] = 0x82;
  CONTROL_INFO copy = *controls.back();
  copy.Condition = reinterpret_cast<UINT64>(last);
  EXPECT_EQ(GetConditionLength(last), 0u);
  EXPECT_EQ(EvaluateControlCondition(&copy), COND_SHOWN);
  IFR_EXPRESSION_VALUE value;
  UINTN consumed = 0;
  EXPECT_EQ(EvaluateIfrExpression(&copy, &value, &consumed), EFI_INVALID_PARAMETER)
      << "the expression is cut off by the package's end";
  FreeExpressionStacks();
}

EFI_STATUS EFIAPI RefuseSetVariable(const CHAR16 *, const EFI_GUID *, UINT32, UINTN, const VOID *) { return EFI_WRITE_PROTECTED; }
EFI_STATUS EFIAPI RefuseUnregister(const EFI_HII_DATABASE_PROTOCOL *, EFI_HANDLE) { return EFI_NOT_FOUND; }

// Steps the load goes on from when they fail are reported: the
// "DynamicPageCount" write, and unregistering the notifications.
TEST_F(LoadingTest, FailuresTheLoadGoesOnFromAreReported) {
  ASSERT_EQ(HostMiscServicesInstall(), EFI_SUCCESS);
  Install(PackageList(kGuidA, FormSetPackage(kGuidA, {1}, {1})));
  auto setVariable = gRT->SetVariable;
  gRT->SetVariable = RefuseSetVariable;
  EFI_STATUS loaded = LoadSetupForms();
  gRT->SetVariable = setVariable;
  EXPECT_EQ(loaded, EFI_SUCCESS) << "the model loads all the same";
  EXPECT_EQ(ReportsMentioning("writing \"DynamicPageCount\" failed: EFI_WRITE_PROTECTED"), std::make_pair(1, 1));

  auto unregister = db_->UnregisterPackageNotify;
  db_->UnregisterPackageNotify = RefuseUnregister;
  FreeFormTables();
  db_->UnregisterPackageNotify = unregister;
  EXPECT_EQ(ReportsMentioning("unregistering a forms-package notification failed: EFI_NOT_FOUND"),
            std::make_pair(3, 3));
}

}  // namespace
}  // namespace loading_test
