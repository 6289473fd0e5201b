// Inconsistent-if and no-submit-if checks: a failing record shows its error
// string under the engine's title through the installed post manager's
// message box, and a passing one, or no post manager, stops nothing.
#include "callback_fixture.h"
#include "control_checks.h"
#include "post_flow_seams.h"

namespace callback_test {
namespace {

// What the post manager's message box was given.
struct ShownBox {
  // Held as strings rather than pointers, so a test can still compare them after the message box
  // call has returned.
  std::u16string title, message;
  UINT8 type;
};
std::vector<ShownBox> gShownBoxes;
// A null title or message is recorded as an empty string, because building a u16string from a null
// pointer is undefined. The unnamed last argument is ignored, and success is what the caller sees
// for every box.
EFI_STATUS EFIAPI RecordBox(const CHAR16 *title, const CHAR16 *message, UINT8 type, UINT8 *) {
  gShownBoxes.push_back({title != nullptr ? title : u"", message != nullptr ? message : u"", type});
  return EFI_SUCCESS;
}

constexpr UINT32 kCheckRecordIndex = 3;  // page 1: the numeric's check record

// Set-up registers a string package so that the titles can be found. A test then places a record
// with SetRecord and decides with InstallPostManager and RemovePostManager whether anything can
// display it.
class ControlCheckTest : public CallbackTest {
 public:
  void SetUp() override {
    CallbackTest::SetUp();
    RegisterEnginePackage();
  }
  void TearDown() override {
    // Comes before the rest because the installed interface is the address of manager_, a member
    // that dies with the fixture. It does nothing if the test has already removed the manager.
    RemovePostManager();
    if (engine_ != nullptr) HostHiiDatabase()->RemovePackageList(HostHiiDatabase(), engine_);
    // The list is global, so boxes left in it would be counted by the next test in the same
    // process.
    gShownBoxes.clear();
    CallbackTest::TearDown();
  }
  // A post manager whose message box records what it shows.
  void InstallPostManager() {
    // Clears every other slot, so member 4 is the single one that leads anywhere.
    manager_ = POST_MANAGER_PROTOCOL{};
    // The slot's declared type takes no arguments, so the function pointer is stored under that
    // type and has to be called through RecordBox's real signature. The step through void (*)() is
    // the usual way to make such a cast without a compiler warning.
    manager_.Member[4] = reinterpret_cast<EFI_STATUS(EFIAPI *)()>(reinterpret_cast<void (*)()>(&RecordBox));
    // managerHandle_ is null here, which makes the call create a new handle and write it back.
    // RemovePostManager relies on that value.
    ASSERT_EQ(gBS->InstallProtocolInterface(&managerHandle_, const_cast<EFI_GUID *>(&POST_MANAGER_PROTOCOL_GUID),
                                            EFI_NATIVE_INTERFACE, &manager_),
              EFI_SUCCESS);
  }
  void RemovePostManager() {
    if (managerHandle_ == nullptr) return;
    EXPECT_EQ(gBS->UninstallProtocolInterface(managerHandle_, const_cast<EFI_GUID *>(&POST_MANAGER_PROTOCOL_GUID),
                                              &manager_),
              EFI_SUCCESS);
    // A null handle means "not installed": it turns a second removal into a no-op and lets the
    // next InstallPostManager start on a fresh handle.
    managerHandle_ = nullptr;
  }
  // Makes page 1's check record an `op` record with error string `error`
  // whose expression is `truth`.
  void SetRecord(uint8_t op, UINT16 type, UINT16 error, bool truth) {
    Ifr record;
    // The last argument opens a scope, so the expression that follows belongs to this record until
    // End closes it. The error string id is the op-code's two-byte little-endian payload.
    record.Op(op, Le(error, 2), true);
    truth ? record.True() : record.False();
    record.End();
    // The control keeps only the address of these bytes, so they must live as long as the fixture.
    // Adding to the end of a deque leaves earlier elements where they are.
    records_.push_back(record.b);
    CONTROL_INFO *control = PageControl(1, kCheckRecordIndex);
    // Overwrites the numeric's check control in the page table itself, so a later SetRecord
    // replaces this record and does not add a second one.
    control->Type = type;
    control->Condition = reinterpret_cast<UINT64>(records_.back().data());
  }

 private:
  // The engine's own package: strings 1 to 77, 76 and 77 the check titles.
  void RegisterEnginePackage() {
    std::vector<uint8_t> package(sizeof(EFI_HII_STRING_PACKAGE_HDR), 0);
    const char language[] = "en-US";
    package.insert(package.end(), language, language + sizeof(language));
    // Taken once the language name and its terminator are in, so it is both the header size and
    // the offset of the first string block.
    uint32_t headerSize = static_cast<uint32_t>(package.size());
    // String ids are not written in the package; they follow from the order of the blocks. Each id
    // below the titles therefore needs its "-" filler, or the titles would move to lower ids.
    for (UINT16 id = 1; id <= STR_SUBMIT_ERROR; id++) {
      std::u16string text = id == STR_INCONSISTENCY_ERROR ? u"Inconsistency error"
                            : id == STR_SUBMIT_ERROR     ? u"Submit error"
                                                         : u"-";
      package.push_back(EFI_HII_SIBT_STRING_UCS2);
      for (char16_t c : text) {
        package.push_back(static_cast<uint8_t>(c));
        package.push_back(static_cast<uint8_t>(c >> 8));
      }
      package.insert(package.end(), {0, 0});
    }
    package.push_back(EFI_HII_SIBT_END);
    // The header is filled in last: the total length is known only now, and a pointer taken
    // earlier could dangle when the vector grew.
    auto *header = reinterpret_cast<EFI_HII_STRING_PACKAGE_HDR *>(package.data());
    header->Header.Set(static_cast<UINT32>(package.size()), EFI_HII_PACKAGE_STRINGS);
    header->HdrSize = headerSize;
    header->StringInfoOffset = headerSize;
    std::vector<uint8_t> list(sizeof(EFI_HII_PACKAGE_LIST_HEADER), 0);
    list.insert(list.end(), package.begin(), package.end());
    EFI_HII_PACKAGE_HEADER end;
    end.Set(sizeof(end), EFI_HII_PACKAGE_END);
    list.insert(list.end(), reinterpret_cast<uint8_t *>(&end), reinterpret_cast<uint8_t *>(&end) + sizeof(end));
    auto *listHeader = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list.data());
    listHeader->PackageListGuid = expr_test::kOtherFormSetGuid;
    // Counts the list header, the string package and the end package, so it has to follow the last
    // insert.
    listHeader->PackageLength = static_cast<UINT32>(list.size());
    ASSERT_EQ(HostHiiDatabase()->NewPackageList(HostHiiDatabase(), listHeader, nullptr, &engine_), EFI_SUCCESS);
    gSetupHiiHandle = reinterpret_cast<UINT64>(engine_);
  }
  EFI_HII_HANDLE engine_ = nullptr;
  std::deque<std::vector<uint8_t>> records_;
  POST_MANAGER_PROTOCOL manager_ = {};
  EFI_HANDLE managerHandle_ = nullptr;
};

// Each row goes through three stages: a failing record with a manager, a passing record with a
// manager, and a failing record without one.
TEST_F(ControlCheckTest, AFailingRecordShowsItsMessageUnderItsTitle) {
  struct Row {
    const char *name;
    uint8_t op;
    UINT16 type;
    const char16_t *title;
    std::function<BOOLEAN()> check;
  };
  const std::vector<Row> rows = {
      {"inconsistent-if", EFI_IFR_INCONSISTENT_IF_OP, CONTROL_TYPE_INCONSISTENT_IF, u"Inconsistency error",
       [] { return CheckInconsistentIf(1); }},
      {"no-submit-if", EFI_IFR_NO_SUBMIT_IF_OP, CONTROL_TYPE_NO_SUBMIT_IF, u"Submit error",
       [] { return CheckNoSubmitIf(); }},
  };
  // One error string serves both rows, so only the title tells the two checks apart.
  UINT16 error = Str(u"Value out of range");
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Needed in each round, because the last stage of the previous row removed the manager.
    InstallPostManager();
    SetRecord(row.op, row.type, error, true);
    EXPECT_TRUE(row.check());
    ASSERT_EQ(gShownBoxes.size(), 1u);
    EXPECT_EQ(gShownBoxes[0].title, row.title);
    EXPECT_EQ(gShownBoxes[0].message, u"Value out of range");
    EXPECT_EQ(gShownBoxes[0].type, 1);
    // Emptied here so that the check after the passing record sees only what that record caused.
    gShownBoxes.clear();

    SetRecord(row.op, row.type, error, false);
    EXPECT_FALSE(row.check()) << "a passing record";
    EXPECT_TRUE(gShownBoxes.empty());

    // The record fails again, so the FALSE that follows can come only from the absent manager.
    SetRecord(row.op, row.type, error, true);
    RemovePostManager();
    EXPECT_FALSE(row.check()) << "no post manager to show it";
  }
}

// Both records are true and would stop their own check, so each FALSE shows that the control's
// type or page ruled the record out. The second SetRecord reuses the slot of the first, leaving
// one check record there at a time.
TEST_F(ControlCheckTest, EachCheckLooksOnlyAtItsOwnRecords) {
  InstallPostManager();
  SetRecord(EFI_IFR_NO_SUBMIT_IF_OP, CONTROL_TYPE_NO_SUBMIT_IF, Str(u"x"), true);
  EXPECT_FALSE(CheckInconsistentIf(1));
  SetRecord(EFI_IFR_INCONSISTENT_IF_OP, CONTROL_TYPE_INCONSISTENT_IF, Str(u"x"), true);
  EXPECT_FALSE(CheckNoSubmitIf());
  EXPECT_FALSE(CheckInconsistentIf(2)) << "another page";
  EXPECT_FALSE(CheckInconsistentIf(99)) << "a page that does not exist";
}

}  // namespace
}  // namespace callback_test
