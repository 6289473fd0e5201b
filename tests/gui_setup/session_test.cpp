// The graphical setup's session on the host firmware: what it does when
// the board has no usable pointer.
#include <gtest/gtest.h>

#include "board_input.h"
#include "gui_application.h"
#include "gui_fixture.h"
#include "session.h"

namespace {

using SessionTest = gui_test::GuiTest;

// Without the board's pointer (no interface at all, or one installed with
// a null interface) the session ends at once: no engine, no reader of
// its own, the toolkit's reader left as it was.
TEST_F(SessionTest, APointerLookupFailureOfAnyKindEndsTheSessionCleanly) {
  PointerStateReader *before = app->pointerReader;
  ASSERT_EQ(BoardInputUninstall(), EFI_SUCCESS);
  EXPECT_EQ(GraphicalSetupSession(nullptr, gST), EFI_NOT_FOUND) << "no pointer interface";
  EXPECT_EQ(app->pointerReader, before);
  EXPECT_EQ(gSessionPointerReader, nullptr);
  EXPECT_FALSE(gGuiEngineStarted);

  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID *>(&BOARD_POINTER_PROTOCOL_GUID),
                                          EFI_NATIVE_INTERFACE, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(GraphicalSetupSession(nullptr, gST), EFI_NOT_FOUND) << "a null pointer interface";
  EXPECT_EQ(app->pointerReader, before);
  EXPECT_EQ(gSessionPointerReader, nullptr);
  EXPECT_FALSE(gGuiEngineStarted);
  ASSERT_EQ(gBS->UninstallProtocolInterface(handle, const_cast<EFI_GUID *>(&BOARD_POINTER_PROTOCOL_GUID), nullptr),
            EFI_SUCCESS);
}

}  // namespace
