// The boot-manager page's action controls over a form set assembled from
// tests/forms/boot_manager_actions.ifr, on a driver handle of its own, and
// parsed with the board's by the engine on the whole machine. The setup
// data's special list names each action varstore; pressing a control boots
// the entry its condition names (or saves and resets when a reset is
// due), runs a confirmation, tells the form's driver that a question
// changed, or launches the list's files in turn, with the warning when
// none starts. A condition on a plain varstore, or none, does nothing.
// Driver options are deleted from the list and the cached order.
#include <cstring>
#include <filesystem>

#include "board_sim/boot/board_boot_devices.h"
#include "boot_menu_fixture.h"
#include "form_tables.h"
#include "key_script.h"
#include "post_flow.h"
#include "question_controls.h"
#include "runtime/host_runtime.h"
#include "setup_data_blob_tables.h"
#include "screen_buffer.h"
#include "setup_engine/forms/forms_test_support.h"
#include "uefi/protocols/hii_config_access.h"
#include "variable_cache.h"
#include "variable_info.h"

namespace boot_menu_test {
namespace {

constexpr EFI_GUID kFormSet = EFI_GUID_INIT(0x4E2D8B17, 0x6A3C, 0x4F95, 0x8B, 0x21, 0x7C, 0x0D, 0x1E, 0x2F, 0x3A, 0x41);
constexpr EFI_GUID kEntryList = EFI_GUID_INIT(0x4E2D8B17, 0x6A3C, 0x4F95, 0x8B, 0x21, 0x7C, 0x0D, 0x1E, 0x2F, 0x3A, 0x42);
constexpr EFI_GUID kConfirmList =
    EFI_GUID_INIT(0x4E2D8B17, 0x6A3C, 0x4F95, 0x8B, 0x21, 0x7C, 0x0D, 0x1E, 0x2F, 0x3A, 0x43);
constexpr EFI_GUID kChangedList =
    EFI_GUID_INIT(0x4E2D8B17, 0x6A3C, 0x4F95, 0x8B, 0x21, 0x7C, 0x0D, 0x1E, 0x2F, 0x3A, 0x44);
constexpr EFI_GUID kFileList = EFI_GUID_INIT(0x4E2D8B17, 0x6A3C, 0x4F95, 0x8B, 0x21, 0x7C, 0x0D, 0x1E, 0x2F, 0x3A, 0x45);

// Action bits of a special record: a special action of its kind, or a
// launch of the "|"-separated files of its name.
constexpr UINT32 kSpecialAction = 0x1;
constexpr UINT32 kLaunchFiles = 0x4;

// The form's driver: a device path and a Config Access whose callback
// records what it was told.
struct FormDriver {
  struct Path {
    VENDOR_DEVICE_PATH vendor;
    EFI_DEVICE_PATH_PROTOCOL end;
  } __attribute__((packed)) path;
  EFI_HII_CONFIG_ACCESS_PROTOCOL access;
  EFI_HANDLE handle = nullptr;
};

struct CallbackSeen {
  EFI_BROWSER_ACTION action;
  EFI_QUESTION_ID question;
};
std::vector<CallbackSeen> gCallbacks;

EFI_STATUS EFIAPI Extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const CHAR16 *request, const CHAR16 **progress,
                          EFI_STRING *results) {
  if (progress != nullptr) *progress = request;
  if (results != nullptr) *results = nullptr;
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI Route(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const CHAR16 *configuration, const CHAR16 **progress) {
  if (progress != nullptr) *progress = configuration;
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION action, EFI_QUESTION_ID question,
                           UINT8, EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *request) {
  gCallbacks.push_back({action, question});
  if (request != nullptr) *request = EFI_BROWSER_ACTION_REQUEST_NONE;
  return EFI_SUCCESS;
}

class BootManagerActionsTest : public BootMenuTest {
 protected:
  void BeforeDriverStarts() override { InstallForms(); }
  void SetUp() override {
    BootMenuTest::SetUp();
    if (HasFatalFailure()) return;
    InstallSpecialList();
    // The file list's count, which its launch control's condition compares
    // with the control's element (0): shown, as with the list's two paths.
    UINT16 files = 2;
    ASSERT_EQ(SetSetupValue(Record(0x13)->VariableIndex, 0, sizeof(files), &files), EFI_SUCCESS);
    gCallbacks.clear();
    gResetRequired = 0;
    gStayInSetup = 0;
  }
  void TearDown() override {
    for (CONTROL *control : controls_) control->Object.Methods->Destroy(&control->Object, TRUE);
    controls_.clear();
    gSetupBlob.SpecialVariableList = savedList_;
    gResetRequired = 0;
    gStayInSetup = 0;
    FreeDeletedOptions();
    BootMenuTest::TearDown();
  }

  void InstallForms() {
    forms_test::Bytes list =
        forms_test::ReadFile(std::string(FORM_FIXTURE_DIR) + "/boot_manager_actions.hpk");
    ASSERT_GE(list.size(), sizeof(EFI_HII_PACKAGE_LIST_HEADER)) << "boot_manager_actions.hpk is missing";
    driver_.path.vendor.Header.Type = HARDWARE_DEVICE_PATH;
    driver_.path.vendor.Header.SubType = HW_VENDOR_DP;
    SetDevicePathNodeLength(&driver_.path.vendor.Header, sizeof(VENDOR_DEVICE_PATH));
    driver_.path.vendor.Guid = kFormSet;
    driver_.path.end.Type = END_DEVICE_PATH_TYPE;
    driver_.path.end.SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
    SetDevicePathNodeLength(&driver_.path.end, sizeof(EFI_DEVICE_PATH_PROTOCOL));
    driver_.access = {Extract, Route, Callback};
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&driver_.handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &driver_.path,
                                                     &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID, &driver_.access, nullptr),
              EFI_SUCCESS);
    EFI_HII_DATABASE_PROTOCOL *db = HostHiiDatabase();
    ASSERT_EQ(db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()),
                                 driver_.handle, &handle_),
              EFI_SUCCESS);
  }

  // The setup data's special list, as the blob carries it: one record a
  // list, by the GUID of the varstore its controls' conditions read.
  void InstallSpecialList() {
    struct Record {
      EFI_GUID guid;
      UINT32 attributes;
      UINT32 kind;
      const char16_t *name;
    } const records[] = {
        {kEntryList, kSpecialAction, 1, u""},
        {kConfirmList, kSpecialAction, 2, u""},
        {kChangedList, kSpecialAction, 3, u""},
        {kFileList, kLaunchFiles, 0, u"\\EFI\\TOOLS\\NONE.EFI|\\EFI\\TOOLS\\TOOL.EFI"},
    };
    constexpr size_t kCount = sizeof(records) / sizeof(records[0]);
    const size_t header = 4 + 4 * kCount;
    list_.assign(header + kCount * sizeof(VARIABLE_INFO), 0);
    UINT32 count = kCount;
    memcpy(list_.data(), &count, sizeof(count));
    for (size_t i = 0; i < kCount; i++) {
      UINT32 offset = static_cast<UINT32>(header + i * sizeof(VARIABLE_INFO));
      memcpy(list_.data() + 4 + 4 * i, &offset, sizeof(offset));
      VARIABLE_INFO info = {};
      info.Guid = records[i].guid;
      info.Attributes = records[i].attributes;
      info.VarStoreId = records[i].kind;
      std::u16string name = records[i].name;
      memcpy(VariableName(&info), name.c_str(), (name.size() + 1) * sizeof(char16_t));
      memcpy(list_.data() + offset, &info, sizeof(info));
    }
    savedList_ = gSetupBlob.SpecialVariableList;
    gSetupBlob.SpecialVariableList = reinterpret_cast<SETUP_SPECIAL_VARIABLE_LIST *>(list_.data());
  }

  // The parsed record of question `id` of the form set.
  CONTROL_INFO *Record(uint16_t id) {
    CONTROL_INFO *record = nullptr;
    for (CONTROL_INFO *control : forms_test::ControlsOf(reinterpret_cast<UINT64>(handle_))) {
      if (control->QuestionId == id && control->Statement != 0) record = control;
    }
    EXPECT_NE(record, nullptr) << "no question " << id;
    return record;
  }
  // The text-mode control of question `id`, made as a frame makes it and
  // focused.
  CONTROL *Control(uint16_t id) {
    CONTROL_INFO *record = Record(id);
    if (record == nullptr) return nullptr;
    const CONTROL_TYPE_MAP_ROW *row = nullptr;
    for (const CONTROL_TYPE_MAP_ROW *r = gControlTypeMap; r->ControlType != 0; r++) {
      if (r->ControlType == (record->Type & CONTROL_TYPE_MASK)) row = r;
    }
    EXPECT_NE(row, nullptr);
    if (row == nullptr) return nullptr;
    OBJECT *object = nullptr;
    EXPECT_EQ(row->Methods->Create(&object), EFI_SUCCESS);
    EXPECT_EQ(object->Methods->Initialize(object, record), EFI_SUCCESS);
    CONTROL *control = reinterpret_cast<CONTROL *>(object);
    ControlMethods(control)->SetFocus(control, TRUE);
    controls_.push_back(control);
    return control;
  }
  // Enter on the control, as its frame hands the key on.
  static EFI_STATUS PressEnter(CONTROL *control) {
    ACTION_DATA action{};
    action.Methods = &gActionDataMethods;
    action.Source = ACTION_SOURCE_KEY;
    action.Event.Key.UnicodeChar = u'\r';
    return control->Object.Methods->HandleAction(&control->Object, &action);
  }
  // Cells of the live screen buffer as text.
  static std::string LiveCells(UINTN first, UINTN count) {
    std::u16string cells;
    for (UINTN i = first; i < first + count && i < kScreenCapacity; i++) cells += gScreenBuffer->Chars[i];
    return Utf8Of(cells);
  }
  // The console as text, row by row.
  std::string Screen() const {
    std::string shown;
    for (uint32_t row = 0; row < gScreenRows; row++) shown += ConsoleRow(row, 0, gScreenColumns) + "\n";
    return shown;
  }

  FormDriver driver_;
  EFI_HII_HANDLE handle_ = nullptr;
  std::vector<uint8_t> list_;
  SETUP_SPECIAL_VARIABLE_LIST *savedList_ = nullptr;
  std::vector<CONTROL *> controls_;
};

TEST_F(BootManagerActionsTest, TheEntryTheConditionNamesBootsAndAnEntryPastTheLastBootsNothing) {
  AddOptions({u"Disk One", u"USB Stick", u"Network"});
  StartTextScreen();
  EXPECT_TRUE(RunBootManagerControlAction(Control(0x21)));
  EXPECT_EQ(Launches(), (std::vector<uint16_t>{1})) << "entry 1 only: a boot-manager launch tries no others";
  ASSERT_EQ(HostBootImageRuns().size(), 1u);
  EXPECT_EQ(HostBootImageRuns()[0].bootCurrent, std::optional<uint16_t>(1));
  EXPECT_TRUE(Stored(u"BootCurrent", EFI_GLOBAL_VARIABLE_GUID).empty()) << "deleted when the launch returned";

  // Entry 9 of three: the boot is asked for, nothing is there to run.
  EXPECT_TRUE(RunBootManagerControlAction(Control(0x22)));
  EXPECT_EQ(HostBootImageRuns().size(), 1u);
}

TEST_F(BootManagerActionsTest, StayInSetupOrAResetDueKeepTheEntryFromBooting) {
  AddOptions({u"Disk One", u"USB Stick"});
  StartTextScreen();
  gStayInSetup = 1;
  EXPECT_TRUE(RunBootManagerControlAction(Control(0x21)));
  EXPECT_TRUE(HostBootImageRuns().empty());

  // With a change that needs a reset, the changes are saved (the session
  // then resets) instead of the boot.
  gStayInSetup = 0;
  gResetRequired = 1;
  UINT8 off = 0;
  ASSERT_EQ(SetSetupValue(0, 60, 1, &off), EFI_SUCCESS);
  ASSERT_NE(Stored(u"Setup", SETUP_VARIABLE_GUID).at(60), 0) << "the board starts with Full POST Check On";
  // "Save configuration and reset?" answered Yes.
  KeyScript yes;
  std::string box;
  yes.Start({kEnter}, [&] { box = HostConsoleScreenText(); });
  EXPECT_TRUE(RunBootManagerControlAction(Control(0x21)));
  yes.Stop();
  EXPECT_NE(box.find("Save configuration and reset?"), std::string::npos) << box;
  EXPECT_TRUE(HostBootImageRuns().empty());
  EXPECT_EQ(Stored(u"Setup", SETUP_VARIABLE_GUID).at(60), 0);
  EXPECT_EQ(gResetRequired, 1);
}

TEST_F(BootManagerActionsTest, ConfirmationAndQuestionChangedReachTheirHandlers) {
  StartTextScreen();
  // The confirmation row's handler runs: carried out, as an exit action is.
  EXPECT_TRUE(RunBootManagerControlAction(Control(0x23)));
  EXPECT_TRUE(gCallbacks.empty()) << "a confirmation is not the driver's";

  // The driver hears that question 0x40 changed; nothing else happened.
  EXPECT_FALSE(RunBootManagerControlAction(Control(0x24)));
  ASSERT_EQ(gCallbacks.size(), 1u);
  EXPECT_EQ(gCallbacks[0].action, EFI_BROWSER_ACTION_CHANGED);
  EXPECT_EQ(gCallbacks[0].question, 0x40);
  EXPECT_TRUE(HostBootImageRuns().empty());
}

TEST_F(BootManagerActionsTest, ControlsWithoutASpecialConditionDoNothing) {
  AddOptions({u"Disk One"});
  StartTextScreen();
  EXPECT_FALSE(RunBootManagerControlAction(Control(0x26))) << "a plain varstore's condition";
  EXPECT_FALSE(RunBootManagerControlAction(Control(0x27))) << "no condition";
  EXPECT_FALSE(RunBootManagerControlAction(nullptr));
  EXPECT_TRUE(gCallbacks.empty());
  EXPECT_TRUE(HostBootImageRuns().empty());
}

TEST_F(BootManagerActionsTest, TheListsFilesAreTriedInTurnUntilOneStarts) {
  std::string disk = dir_ + "/disk", stick = dir_ + "/stick";
  std::filesystem::create_directories(disk);
  std::filesystem::create_directories(stick);
  BoardBootDevices devices = BoardAddBootDevices(disk, stick, false);
  ASSERT_NE(devices.disk, nullptr);
  StartTextScreen();
  // Only the second path has a tool; Enter on the control launches it.
  files_.push_back("\\EFI\\TOOLS\\TOOL.EFI");
  HostBootImageSpec spec;
  spec.filePath = files_.back().c_str();
  int tool = HostAddBootImage(spec);
  ASSERT_GE(tool, 0);
  CONTROL *launch = Control(0x25);
  EXPECT_EQ(PressEnter(launch), EFI_SUCCESS);
  ASSERT_EQ(HostBootImageRuns().size(), 1u);
  EXPECT_EQ(HostBootImageRuns()[0].image, tool);
  EXPECT_FALSE(HostBootImageRuns()[0].bootCurrent.has_value()) << "a file launch is no boot option";
  EXPECT_TRUE(RunBootManagerControlAction(launch));
  EXPECT_EQ(HostBootImageRuns().size(), 2u);
}

TEST_F(BootManagerActionsTest, NoFileStartingPutsTheScreenBackAndWarns) {
  std::string disk = dir_ + "/disk", stick = dir_ + "/stick";
  std::filesystem::create_directories(disk);
  std::filesystem::create_directories(stick);
  ASSERT_NE(BoardAddBootDevices(disk, stick, false).disk, nullptr);
  StartTextScreen();
  DrawString(2, 3, u"Boot Manager page", 0x07);
  FlushScreenBuffer();
  const UINTN columns = ScreenColumnsInUse();
  std::string warning;
  TypeKeys({kEnter}, [&](size_t i) {
    if (i == 0) warning = Screen();
  });
  EXPECT_FALSE(RunBootManagerControlAction(Control(0x25)));
  StopKeys();
  EXPECT_TRUE(HostBootImageRuns().empty());
  EXPECT_NE(warning.find("WARNING"), std::string::npos) << warning;
  EXPECT_NE(warning.find("The Secure Boot is enabled"), std::string::npos) << warning;
  // The launch cleared the console; the page's cells are back in the live
  // buffer for the text setup's redraw.
  EXPECT_EQ(LiveCells(3 * columns + 2, 17), "Boot Manager page");
}

// Driver options: the deleted one leaves the list and the cached order,
// the count variable follows, and the save writes the order without it;
// an unknown number or an empty list changes nothing.
TEST_F(BootManagerActionsTest, DeletingADriverOptionDropsItFromTheListAndTheSavedOrder) {
  EXPECT_EQ(DeleteDriverOption(1), EFI_NOT_FOUND) << "no driver options";
  const char16_t *names[] = {u"Driver0000", u"Driver0001", u"Driver0002"};
  const char16_t *descriptions[] = {u"Raid", u"Network", u"Graphics"};
  Bytes order;
  for (int i = 0; i < 3; i++) {
    files_.push_back("\\EFI\\DRIVERS\\D" + std::to_string(i) + ".EFI");
    std::u16string file(files_.back().begin(), files_.back().end());
    ASSERT_EQ(Store(names[i], EFI_GLOBAL_VARIABLE_GUID, LoadOption(1, descriptions[i], file)), EFI_SUCCESS);
    Put16(order, static_cast<uint16_t>(i));
  }
  ASSERT_EQ(Store(u"DriverOrder", EFI_GLOBAL_VARIABLE_GUID, order), EFI_SUCCESS);
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  ASSERT_EQ(LoadVariableCache(&gVariableCache, gStdDefaultsCache), EFI_SUCCESS);
  ASSERT_EQ(gDriverOptionCount, 3u);
  StartTextScreen();
  EXPECT_EQ(DeleteDriverOption(7), EFI_NOT_FOUND);
  EXPECT_EQ(gDriverOptionCount, 3u);

  std::string shown;
  TypeKeys({kEnter}, [&](size_t i) {
    if (i == 0) shown = Screen();
  });
  EXPECT_EQ(DeleteDriverOption(1), EFI_SUCCESS);
  StopKeys();
  EXPECT_NE(shown.find("Driver Deleted Successfully"), std::string::npos) << shown;
  ASSERT_EQ(gDriverOptionCount, 2u);
  EXPECT_EQ(gDriverOptions[0].Number, 0);
  EXPECT_EQ(gDriverOptions[1].Number, 2);
  const VARIABLE_CACHE_ENTRY &cached = gVariableCache[VARIABLE_INDEX_DRIVER_ORDER];
  EXPECT_EQ(Bytes(cached.Buffer, cached.Buffer + cached.Size), (Bytes{0, 0, 2, 0}));
  const VARIABLE_CACHE_ENTRY &count = gVariableCache[VARIABLE_INDEX_DRIVER_OPTION_COUNT];
  ASSERT_GE(count.Size, 2u);
  EXPECT_EQ(count.Buffer[0], 2);

  ASSERT_TRUE(SaveSetupChanges(nullptr));
  EXPECT_EQ(Stored(u"DriverOrder", EFI_GLOBAL_VARIABLE_GUID), (Bytes{0, 0, 2, 0}));
}

}  // namespace
}  // namespace boot_menu_test
