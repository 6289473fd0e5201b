// The parser over real forms: every form set of Debian's OVMF and our own
// assembled forms, checked against a count taken by a separate op-code walk.
#include <dirent.h>

#include <algorithm>
#include <map>

#include "form_seams.h"
#include "forms_test_support.h"

namespace forms_test {
namespace {

// What a plain walk of the op-codes finds in one forms package.
struct IndependentCount {
  // Decides which status is expected: success if true, EFI_ABORTED if false.
  bool accepted = false;
  uint32_t pages = 0;
  uint32_t varstores = 0;
  std::map<uint16_t, uint32_t> byType;  // control type -> questions
};

// Control type the model uses for a question op-code; 0 for others.
uint16_t TypeOfOpcode(uint8_t opcode) {
  switch (opcode) {
    case EFI_IFR_ONE_OF_OP: return CONTROL_TYPE_POPUPSEL;
    case EFI_IFR_CHECKBOX_OP: return CONTROL_TYPE_CHECKBOX;
    case EFI_IFR_NUMERIC_OP: return CONTROL_TYPE_NUMERIC;
    case EFI_IFR_PASSWORD_OP: return CONTROL_TYPE_PASSWORD;
    case EFI_IFR_STRING_OP: return CONTROL_TYPE_POPUP_STRING;
    case EFI_IFR_DATE_OP: return CONTROL_TYPE_DATE;
    case EFI_IFR_TIME_OP: return CONTROL_TYPE_TIME;
    case EFI_IFR_ORDERED_LIST_OP: return CONTROL_TYPE_ORDERED_LIST;
    case EFI_IFR_ACTION_OP: return CONTROL_TYPE_ACTION;
    case EFI_IFR_REF_OP: return CONTROL_TYPE_SUBMENU;
    case EFI_IFR_RESET_BUTTON_OP: return CONTROL_TYPE_RESET_BUTTON;
    case EFI_IFR_TEXT_OP: return CONTROL_TYPE_TEXT;
    default: return 0;
  }
}

// The package must have at least its 4-byte header, or the length below would wrap; FormsPackages
// drops shorter ones.
IndependentCount CountOpcodes(const Bytes &package) {
  IndependentCount count;
  const uint8_t *ops = package.data() + 4;
  size_t length = package.size() - 4;
  // The flags byte follows the 2-byte op-code header, the 16-byte GUID, title and help, so it sits
  // at 22; its low two bits count the class GUIDs. The first of them fills bytes 23 to 38, hence
  // the minimum of 39. Only that first one is compared.
  if (length >= 39 && ops[0] == EFI_IFR_FORM_SET_OP && (ops[22] & 3) != 0) {
    EFI_GUID classGuid;
    memcpy(&classGuid, ops + 23, 16);
    count.accepted = classGuid == EFI_HII_PLATFORM_SETUP_FORMSET_GUID;
  }
  // The top bit of the length byte marks a scope, so 0x86 means 6 bytes. A length below 2 would
  // never move past the op-code and ends the walk.
  for (size_t at = 0; at + 2 <= length && (ops[at + 1] & 0x7F) >= 2; at += ops[at + 1] & 0x7F) {
    uint8_t opcode = ops[at];
    if (opcode == EFI_IFR_FORM_OP || opcode == EFI_IFR_FORM_MAP_OP) count.pages++;
    if (opcode == EFI_IFR_VARSTORE_OP || opcode == EFI_IFR_VARSTORE_EFI_OP || opcode == EFI_IFR_VARSTORE_NAME_VALUE_OP)
      count.varstores++;
    if (uint16_t type = TypeOfOpcode(opcode)) count.byType[type]++;
  }
  return count;
}

std::vector<std::string> PackageListFiles(const std::string &dir) {
  std::vector<std::string> files;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".hpk") files.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  // readdir gives no fixed order; sorting keeps the handle of each form set the same from run to
  // run.
  std::sort(files.begin(), files.end());
  return files;
}

class FixtureFormsTest : public FormModelTest {
 protected:
  struct Loaded {
    std::string file;
    Bytes package;
    IndependentCount expected;
  };
  std::vector<Loaded> LoadDir(const std::string &dir) {
    std::vector<Loaded> loaded;
    for (const std::string &file : PackageListFiles(dir)) {
      // String packages are kept in files of their own and hold nothing to count here.
      if (file.find("_strings.hpk") != std::string::npos) continue;
      for (Bytes &package : FormsPackages(ReadFile(file))) {
        loaded.push_back({file, package, CountOpcodes(package)});
      }
    }
    return loaded;
  }

  // Parses every package together (handles 0x1000, 0x2000, ...) and checks
  // each form set against its independent count.
  void ParseAndCompare(std::vector<Loaded> &loaded) {
    std::vector<FORM_SET_ITEM> items;
    // The item points into the loaded bytes, and the controls' Statement pointers are read further
    // down, so `loaded` must not change or go away before the comparison ends.
    for (size_t i = 0; i < loaded.size(); i++) items.push_back(MakeItem(loaded[i].package, 0x1000 * (i + 1)));
    std::vector<EFI_STATUS> statuses;
    // All packages are parsed before the tables are finished, so pages of different form sets
    // share one numbering and REFs between them can resolve.
    for (FORM_SET_ITEM &item : items) statuses.push_back(ParseFormSet(&item));
    FinishTables();
    // Starts at 1 for the root page, which belongs to no form set.
    uint32_t totalPages = 1;
    for (size_t i = 0; i < loaded.size(); i++) {
      SCOPED_TRACE(loaded[i].file);
      const IndependentCount &expected = loaded[i].expected;
      EXPECT_EQ(statuses[i], expected.accepted ? EFI_SUCCESS : EFI_ABORTED);
      EXPECT_EQ(items[i].Problems, 0u);
      uint64_t handle = items[i].HiiHandle;
      uint32_t pages = 0;
      for (uint32_t n = 1; n < FinishedPageCount(); n++) {
        PAGE_INFO *page = nullptr;
        ASSERT_EQ(GetPageRecord(n, &page), EFI_SUCCESS);
        EXPECT_EQ(page->PageNumber, n) << "page numbers are dense";
        if (page->HiiHandle == handle) pages++;
      }
      std::map<uint16_t, uint32_t> byType;
      for (CONTROL_INFO *control : ControlsOf(handle)) {
        // The op-code walk cannot tell a vendor check box from a plain one, so both count as a
        // check box.
        uint16_t type = control->Type == CONTROL_TYPE_VENDOR_CHECKBOX ? CONTROL_TYPE_CHECKBOX : control->Type;
        const uint8_t *statement = reinterpret_cast<const uint8_t *>(control->Statement);
        // Check records have no statement, and subtitles map to 0. Leaving both out makes this
        // side count the same op-codes as CountOpcodes.
        if (statement != nullptr && TypeOfOpcode(statement[0]) != 0) {
          byType[type]++;
        }
        if (control->Type == CONTROL_TYPE_SUBMENU) {
          EXPECT_LT(control->DestinationPage, FinishedPageCount()) << "REF destination resolves";
          PAGE_INFO *target = nullptr;
          ASSERT_EQ(GetPageRecord(control->DestinationPage, &target), EFI_SUCCESS);
          EXPECT_NE(control->DestinationPage, 0) << "no REF leads back to the root";
        }
      }
      uint32_t varstores = 0;
      for (uint32_t v = 0; v < FinishedVariableCount(); v++) {
        if (GetVariableRecord(v)->HiiHandle == handle) varstores++;
      }
      if (expected.accepted) {
        EXPECT_EQ(pages, expected.pages);
        EXPECT_EQ(byType, expected.byType);
        EXPECT_EQ(varstores, expected.varstores);
        totalPages += expected.pages;
      } else {
        EXPECT_EQ(pages, 0u);
      }
    }
    // Catches pages that the counts per handle would not see, such as one with a handle of no
    // loaded package.
    EXPECT_EQ(FinishedPageCount(), totalPages);
    ExpectParentsAcyclic();
  }
};

TEST_F(FixtureFormsTest, EveryOvmfFormSetLoadsAsItsOpcodesSay) {
  std::vector<Loaded> loaded = LoadDir(OVMF_FIXTURE_DIR);
  if (loaded.empty()) GTEST_SKIP() << "no OVMF fixtures (Debian's ovmf is not installed)";
  uint32_t accepted = 0;
  for (const Loaded &l : loaded) accepted += l.expected.accepted;
  // Without a minimum the test would also pass if the walk accepted nothing and the parser refused
  // everything.
  EXPECT_GE(accepted, 5u) << "the fixtures hold OVMF's setup form sets";
  ParseAndCompare(loaded);
}

TEST_F(FixtureFormsTest, OurAssembledFormsLoadAsTheirOpcodesSay) {
  std::vector<Loaded> loaded = LoadDir(FORM_FIXTURE_DIR);
  // These forms are part of the project, so an empty directory is a failure here, not a reason to
  // skip as with OVMF.
  ASSERT_FALSE(loaded.empty()) << "form fixtures missing in " << FORM_FIXTURE_DIR;
  ParseAndCompare(loaded);
}

}  // namespace
}  // namespace forms_test
