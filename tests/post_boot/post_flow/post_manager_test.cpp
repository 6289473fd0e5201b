// The post manager's services besides the flow, the boot-flow actions and
// the page filter, on the simulated board with the driver started.
#include <cstring>

#include "driver_runtime.h"
#include "form_tables.h"
#include "post_flow_fixture.h"
#include "post_flow_seams.h"
#include "post_manager.h"
#include "screen_buffer.h"
#include "setup_engine.h"
#include "startup.h"
#include "uefi/protocols/graphics_output.h"

namespace post_flow_test {
namespace {

// Each test starts on a booted board with the manager's protocol already located, and calls the
// services the way another driver would, through the slots of its member table. The effects are
// then read back from the driver's globals, the screen's pixels or the stored variables.
class PostManagerTest : public PostFlowTest {
 protected:
  void SetUp() override {
    PostFlowTest::SetUp();
    Boot();
    // A fatal failure in SetUp makes googletest skip the test body, so the tests can use manager_
    // without a null check.
    ASSERT_EQ(gBS->LocateProtocol(&POST_MANAGER_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&manager_)),
              EFI_SUCCESS);
  }
  // Nothing checks that F fits the slot: the caller must name the function type that belongs to
  // it, or the call goes out with the wrong signature.
  template <typename F>
  F Member(POST_MANAGER_SLOT slot) {
    // Through the untyped function pointer type, as the slots are meant.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(manager_->Member[slot]));
  }
  // Reads one pixel back from video memory. If the read fails, the pixel stays zeroed, so the
  // failed expectation here is what tells that apart from a black pixel.
  static EFI_GRAPHICS_OUTPUT_BLT_PIXEL Pixel(UINTN x, UINTN y) {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel = {};
    EXPECT_EQ(gGop->Blt(gGop, &pixel, EfiBltVideoToBltBuffer, x, y, 0, 0, 1, 1, 0), EFI_SUCCESS);
    return pixel;
  }
  POST_MANAGER_PROTOCOL *manager_ = nullptr;
};

TEST_F(PostManagerTest, CursorAndAttributeMembers) {
  auto set = Member<POST_MGR_SET_POST_CURSOR>(POST_MANAGER_SET_POST_CURSOR);
  auto get = Member<POST_MGR_GET_POST_CURSOR>(POST_MANAGER_GET_POST_CURSOR);
  // Positions count from zero, so the column count itself is the first column off the screen, and
  // likewise for the rows.
  EXPECT_EQ(set(gScreenColumns, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(set(0, gScreenRows), EFI_UNSUPPORTED);
  EXPECT_EQ(set(3, 2), EFI_SUCCESS);
  UINTN column = 99, row = 99;
  EXPECT_EQ(get(&column, &row), EFI_SUCCESS);
  EXPECT_EQ(column, 3u);
  EXPECT_EQ(row, 2u);
  // The set member refuses such a position, so it is written straight into the globals; the get
  // member must then clamp it to the last column and row.
  gPostCursorColumn = gScreenColumns + 40;  // the message area ran past the screen
  gPostCursorRow = gScreenRows + 3;
  EXPECT_EQ(get(&column, &row), EFI_SUCCESS);
  EXPECT_EQ(column, gScreenColumns - 1);
  EXPECT_EQ(row, gScreenRows - 1);
  EXPECT_EQ(get(nullptr, &row), EFI_INVALID_PARAMETER);

  UINT8 attribute = 0;
  EXPECT_EQ(Member<POST_MGR_SET_POST_ATTRIBUTE>(POST_MANAGER_SET_POST_ATTRIBUTE)(0x1F), EFI_SUCCESS);
  EXPECT_EQ(Member<POST_MGR_GET_POST_ATTRIBUTE>(POST_MANAGER_GET_POST_ATTRIBUTE)(&attribute), EFI_SUCCESS);
  EXPECT_EQ(attribute, 0x1F);
  gPostState = 3;
  EXPECT_EQ(Member<POST_MGR_GET_POST_STATE>(POST_MANAGER_GET_POST_STATE)(), 3u);
}

TEST_F(PostManagerTest, PostTextIsRefusedWhileSetupRunsAndInOtherModes) {
  auto line = Member<POST_MGR_PRINT_POST_LINE>(POST_MANAGER_PRINT_POST_LINE);
  auto text = Member<POST_MGR_PRINT_POST_TEXT>(POST_MANAGER_PRINT_POST_TEXT);
  // Post messages are kept in the text screen's buffers.
  ASSERT_EQ(InitScreenBuffers(), EFI_SUCCESS);
  EXPECT_EQ(line(u"Memory test passed"), EFI_SUCCESS);
  EXPECT_EQ(text(u"...", 1), EFI_SUCCESS);
  EXPECT_EQ(text(u"...", 0), EFI_UNSUPPORTED);
  gPostTextEnabled = 0;
  EXPECT_EQ(line(u"while setup runs"), EFI_UNSUPPORTED);
  EXPECT_EQ(Member<POST_MGR_LEAVE_QUIET_BOOT>(POST_MANAGER_LEAVE_QUIET_BOOT)(), EFI_UNSUPPORTED);
  gPostTextEnabled = 1;
  // Text is enabled again first, so this refusal can come only from the cleared quiet-boot flag.
  gQuietBoot = 0;
  EXPECT_EQ(Member<POST_MGR_LEAVE_QUIET_BOOT>(POST_MANAGER_LEAVE_QUIET_BOOT)(), EFI_UNSUPPORTED)
      << "no quiet-boot logo to leave";
  FreeScreenBuffers();
}

TEST_F(PostManagerTest, ProgressBarFillsStepByStepInsideItsBorder) {
  auto start = Member<POST_MGR_START_PROGRESS_BAR>(POST_MANAGER_START_PROGRESS_BAR);
  auto step = Member<POST_MGR_STEP_PROGRESS_BAR>(POST_MANAGER_STEP_PROGRESS_BAR);
  gProgressBar = PROGRESS_BAR_STATE{};
  EXPECT_EQ(step(), EFI_UNSUPPORTED) << "no bar started";
  EXPECT_EQ(start(100, 200, 100, 10, 0), EFI_INVALID_PARAMETER) << "a bar needs steps";
  ASSERT_EQ(start(100, 200, 100, 10, 3), EFI_SUCCESS);
  // The width is cut to a whole number of steps: 100 / 3 gives 33 pixels a step, and 3 * 33 gives
  // 99.
  EXPECT_EQ(gProgressBar.Width, 99u);
  EXPECT_EQ(gProgressBar.StepWidth, 33u);
  gQuietBoot = 1;
  // The step counts even though nothing is drawn, which is why the next one reaches 66 and not 33.
  EXPECT_EQ(step(), EFI_SUCCESS);
  EXPECT_EQ(Pixel(150, 205).Red, 0) << "nothing drawn before the logo made the bar visible";
  gProgressBar.Visible = 1;
  EXPECT_EQ(step(), EFI_SUCCESS);  // 66 of 99 filled
  EXPECT_EQ(Pixel(150, 205).Red, 0xC0) << "filled";
  EXPECT_EQ(Pixel(180, 205).Red, 0x00) << "not yet filled";
  EXPECT_EQ(Pixel(180, 200).Red, 0xC0) << "the top border";
  // The bar starts at 100 and is 99 wide, so 198 is its last column; 199 lay inside the requested
  // width but not the rounded one.
  EXPECT_EQ(Pixel(198, 205).Red, 0xC0) << "the right border";
  EXPECT_EQ(Pixel(199, 205).Red, 0x00) << "outside the bar";
  EXPECT_EQ(step(), EFI_SUCCESS);
  EXPECT_EQ(Pixel(180, 205).Red, 0xC0);
  gQuietBoot = 0;
}

// The override's slots 12 and 14 take the context; slot 0 is its box.
struct Override {
  VOID *slots[16];
};
// The box function receives no context, so what it was called with is kept in a global.
struct BoxCall {
  std::u16string title;
  UINT8 type = 0;
  int calls = 0;
} gBoxCall;
EFI_STATUS EFIAPI OverrideBox(const CHAR16 *title, const CHAR16 *, UINT8 type, UINT8 *result) {
  gBoxCall.title = title;
  gBoxCall.type = type;
  gBoxCall.calls++;
  *result = 1;
  // An unusual status, so that finding it at the caller shows the override's own result was passed
  // through.
  return EFI_WARN_STALE_DATA;
}
EFI_STATUS EFIAPI OverrideContext(UINT64, UINT64, VOID *, VOID *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI OverrideInitialize(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return EFI_SUCCESS; }

TEST_F(PostManagerTest, AnInstalledOverrideDrawsTheBoxesWithTheSameArguments) {
  // Static, since the protocol database keeps the pointer and not a copy; the slots not set below
  // stay null.
  static Override override = {};
  override.slots[0] = reinterpret_cast<VOID *>(&OverrideBox);
  override.slots[12] = reinterpret_cast<VOID *>(&OverrideInitialize);
  override.slots[14] = reinterpret_cast<VOID *>(&OverrideContext);
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&handle, &SETUP_UI_OVERRIDE_PROTOCOL_GUID, &override, nullptr),
            EFI_SUCCESS);
  gBoxCall = BoxCall();
  UINT8 result = 0;
  EXPECT_EQ(Member<POST_MGR_SHOW_MESSAGE_BOX>(POST_MANAGER_SHOW_MESSAGE_BOX)(u"Title", u"Text", 3, &result),
            EFI_WARN_STALE_DATA);
  EXPECT_EQ(gBoxCall.calls, 1);
  EXPECT_EQ(gBoxCall.title, u"Title");
  EXPECT_EQ(gBoxCall.type, 3);
  EXPECT_EQ(result, 1);
  ASSERT_EQ(gBS->UninstallMultipleProtocolInterfaces(handle, &SETUP_UI_OVERRIDE_PROTOCOL_GUID, &override, nullptr),
            EFI_SUCCESS);
  gUiOverride = nullptr;
}

TEST_F(PostManagerTest, TheBootMenuHotkeyHonoursTheInstalledPasswords) {
  // Without a user password the menu opens. With one, only level 2 opens it, and only when an
  // admin password is installed too.
  const struct {
    bool user, admin;
    UINT32 level;
    bool menu;
  } cases[] = {
      {false, false, 0, true}, {true, false, 0, false}, {true, false, 2, false},
      {false, true, 0, true},  {true, true, 1, false},  {true, true, 2, true},
  };
  VARIABLE_CACHE_ENTRY &record = gVariableCache[5];
  // The size check covers both offsets written below: the user password starts at 0 and the admin
  // password at 40, and a non-zero first character counts as installed.
  ASSERT_EQ(record.Size, 81u);
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.user << c.admin << c.level);
    record.Buffer[0] = c.user ? 'U' : 0;
    record.Buffer[40] = c.admin ? 'A' : 0;
    gPasswordAccessLevel = c.level;
    // Reset in each round, because an opened menu leaves state 6 and the request set.
    gPostState = 3;
    gSetupRequested = 0;
    EXPECT_EQ(PostHotkeyBootMenu(nullptr), EFI_SUCCESS);
    EXPECT_EQ(gSetupRequested, c.menu ? 1 : 0);
    EXPECT_EQ(gPostState, c.menu ? 6 : 3);
  }
  gPasswordAccessLevel = 0;
}

TEST_F(PostManagerTest, ThePageFilterHangsTheBootFlowFormsUnderTheRoot) {
  PAGE_INFO *page = nullptr;
  ASSERT_EQ(GetPageRecord(1, &page), EFI_SUCCESS);
  ASSERT_EQ(page->FormId, 0x2714);
  // A parent that is deliberately wrong, so that the 0 expected afterwards proves the filter wrote
  // it.
  page->ParentPage = 5;
  page->Flags = PAGE_FLAG_FOREIGN_FORMSET;
  EXPECT_EQ(FilterSetupPagesForBootFlow(0, 0), 0u);
  EXPECT_EQ(page->ParentPage, 0);
  EXPECT_EQ(page->Flags, PAGE_FLAG_FOREIGN_FORMSET) << "not a top-level form";
  // The same record under another form id gets the opposite treatment: its parent is kept and its
  // flags are replaced.
  page->FormId = 0x2711;
  page->ParentPage = 5;
  EXPECT_EQ(FilterSetupPagesForBootFlow(0, 0), 0u);
  EXPECT_EQ(page->ParentPage, 5) << "not a root-parent form";
  EXPECT_EQ(page->Flags, PAGE_FLAG_TOP_LEVEL);
  // The pointer leads to the live record, so the form id is put back.
  page->FormId = 0x2714;
}

TEST_F(PostManagerTest, AnUnreadableOsIndicationsIsReplacedByZero) {
  // Twelve bytes where the variable holds eight, with every bit set: had the value been used, bit
  // 0 would have requested setup through BootFlow.
  Bytes tooLong(12, 0xFF);
  ASSERT_EQ(Store(u"OsIndications", kGlobalGuid, tooLong), EFI_SUCCESS);
  EXPECT_EQ(CheckOsIndications(), EFI_SUCCESS);
  EXPECT_EQ(Stored(u"OsIndications", kGlobalGuid), Bytes(8, 0));
  EXPECT_TRUE(Stored(u"BootFlow", BOOT_FLOW_VARIABLE_GUID).empty()) << "no request read, none made";
}

}  // namespace
}  // namespace post_flow_test
