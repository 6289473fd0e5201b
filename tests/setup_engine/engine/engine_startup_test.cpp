// The driver's start-up on the host firmware: the blob found in our own
// firmware-volume file, the cache loaded, the protocols installed, the
// console notifications and the sign-on trigger; a missing or damaged blob.
#include "action_request_seams.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "engine_fixture.h"
#include "action_request_seams.h"
#include "form_tables.h"
#include "hii_strings.h"
#include "post_flow_seams.h"
#include "post_screen.h"
#include "screen_buffer.h"
#include "setup_utility_protocol.h"
#include "setup_data_blob_tables.h"
#include "startup.h"
#include "uefi/protocols/form_browser2.h"
#include "uefi/protocols/simple_text_in.h"
#include "uefi/protocols/simple_text_out.h"
#include "uefi_host/console/host_console.h"
#include "uefi_host/misc/host_misc.h"
#include "variable_cache.h"

namespace engine_test {
namespace {

// The fixture adds nothing of its own. Its tests call BootFirmware and StartDriver themselves, so
// variables, consoles or a blob can be in place before the driver runs.
class StartupTest : public EngineTest {};

TEST_F(StartupTest, DriverFindsItsBlobLoadsTheCacheAndInstallsItsProtocols) {
  BootFirmware();
  // The variable has to exist before StartDriver, because the start fills the cache that is
  // compared with these two bytes further down.
  ASSERT_EQ(StoreVariable(u"BootTimeout", kEngineVarGuid, {5, 0}), EFI_SUCCESS);
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  // A fatal check, since the blob's Info pointer is dereferenced below.
  ASSERT_NE(gSetupBlob.Base, nullptr) << "the matching section is found behind another freeform section";
  EXPECT_EQ(FinishedVariableCount(), StandardVariables().size());
  ASSERT_NE(gVariableCache, nullptr);
  EXPECT_EQ(Cached(VARIABLE_INDEX_TIMEOUT), (Bytes{5, 0}));
  EXPECT_EQ(gSetupBlob.Info->DefaultTitleId, 3);
  EXPECT_EQ(gSetupBlob.Info->DefaultVersionId, 4);
  UINT64 supported = 0;
  // GetVariable takes the buffer's capacity in size and writes the variable's length back, so it
  // must hold 8 before the call.
  UINTN size = sizeof(supported);
  static const EFI_GUID kGlobal = EFI_GLOBAL_VARIABLE_GUID;
  EXPECT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"OsIndicationsSupported"), const_cast<EFI_GUID *>(&kGlobal),
                             nullptr, &size, &supported),
            EFI_SUCCESS)
      << "the engine-started hook ran the boot-flow start";
  EXPECT_EQ(supported, 1u);
  VOID *hotkeyState = nullptr;
  EXPECT_EQ(gBS->LocateProtocol(const_cast<EFI_GUID *>(&POST_HOTKEY_STATE_PROTOCOL_GUID), nullptr, &hotkeyState),
            EFI_SUCCESS)
      << "the board's member of the engine-started hook ran";
  VOID *browser = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&EFI_FORM_BROWSER2_PROTOCOL_GUID, nullptr, &browser), EFI_SUCCESS);
  EFI_HANDLE handle = nullptr;
  // The buffer has room for exactly one handle. LocateHandle would answer EFI_BUFFER_TOO_SMALL if
  // a second handle carried the post manager protocol, so success also shows that there is a
  // single one.
  size = sizeof(handle);
  ASSERT_EQ(gBS->LocateHandle(ByProtocol, &POST_MANAGER_PROTOCOL_GUID, nullptr, &size, &handle), EFI_SUCCESS);
  VOID *logo = nullptr;
  EXPECT_EQ(gBS->HandleProtocol(handle, &BOOT_LOGO_INVALIDATE_PROTOCOL_GUID, &logo), EFI_SUCCESS)
      << "all three protocols on one handle";
  EXPECT_EQ(gBS->HandleProtocol(handle, &EFI_FORM_BROWSER2_PROTOCOL_GUID, &browser), EFI_SUCCESS);
}

TEST_F(StartupTest, ConsolesAfterStartTriggerTheSignOnUnlessSetupIsEntered) {
  // The two states lie on either side of the expected limit: 0 must give the sign-on and 4 must
  // not.
  for (uint8_t state : {uint8_t(0), uint8_t(4)}) {
    SCOPED_TRACE(state);
    BootFirmware();
    ASSERT_EQ(StartDriver(), EFI_SUCCESS);
    // The state is set after the start and before any console is installed, so the arrival
    // notifications already run under it.
    gPostState = state;
    ASSERT_EQ(HostConsoleInstall(), EFI_SUCCESS);
    // Text input counts once the system table has a ConIn: a text input
    // installed now (ConIn set) completes the set if the first did not.
    ASSERT_NE(gST->ConIn, nullptr);
    // A null handle makes the install create a new one, so this text input arrives as a separate
    // device although it shares its interface with ConIn.
    EFI_HANDLE extra = nullptr;
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&extra, &EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, gST->ConIn, nullptr),
              EFI_SUCCESS);
    EXPECT_EQ(gSignOnDone, state < 4 ? 1 : 0);
    // Both sides are truth values: for state 0 the mask must hold at least one bit, for state 4 it
    // must still be zero.
    EXPECT_EQ(gConsoleArrivedMask == 0, state >= 4) << "consoles are ignored once setup is entered";
    ASSERT_EQ(gBS->UninstallMultipleProtocolInterfaces(extra, &EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, gST->ConIn,
                                                       nullptr),
              EFI_SUCCESS);
    // Each round ends its own firmware, so the sign-on mark and the arrival mask of state 0 are
    // not carried into the round for state 4 by a running driver.
    PowerOff();
  }
}

// The console-in handle becomes the console-out handle only where that
// handle is a text input too; the system table keeps its checksum.
TEST_F(StartupTest, ConsoleInHandleTakesTheOutputHandleOnlyWhenItIsATextInput) {
  for (bool outputIsInput : {false, true}) {
    SCOPED_TRACE(outputIsInput);
    BootFirmware();
    ASSERT_EQ(StartDriver(), EFI_SUCCESS);
    // The zeroed tables serve as identities: the test compares handles and pointers and calls none
    // of their functions. Being static, they keep their addresses over both rounds.
    static EFI_SIMPLE_TEXT_INPUT_PROTOCOL input = {};
    static EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL output = {};
    EFI_HANDLE inHandle = nullptr, outHandle = nullptr;
    // The argument list ends at the first null GUID. With outputIsInput false the third GUID is
    // that null, so the &input after it is never read and the handle gets the text output alone.
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&outHandle, &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, &output,
                                                     outputIsInput ? &EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID : nullptr,
                                                     &input, nullptr),
              EFI_SUCCESS);
    // The table's console fields are kept here and put back before PowerOff, so the firmware does
    // not shut down with the test's own tables as its consoles.
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL *savedConIn = gST->ConIn;
    EFI_HANDLE savedIn = gST->ConsoleInHandle, savedOut = gST->ConsoleOutHandle;
    // The input's handle exists (with a protocol of its own) before its
    // text input arrives, as a console splitter's does.
    static const EFI_GUID kHandleMaker = kOwnFormSetGuid;
    static UINT8 marker;
    // ConsoleInHandle must name a real handle before the text input is announced, and a handle
    // exists only while it carries a protocol. The marker's address is all this one needs as its
    // interface.
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&inHandle, &kHandleMaker, &marker, nullptr), EFI_SUCCESS);
    gST->ConIn = &input;
    gST->ConsoleInHandle = inHandle;
    gST->ConsoleOutHandle = outHandle;
    // Since inHandle is not null, the protocol is added to the existing handle. The table fields
    // have to be set before this call, because the arrival notification it sets off looks at them.
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&inHandle, &EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, &input, nullptr),
              EFI_SUCCESS);
    EXPECT_NE(gConsoleArrivedMask & CONSOLE_TEXT_IN, 0u);
    EXPECT_EQ(gST->ConsoleInHandle, outputIsInput ? outHandle : inHandle);
    // A UEFI table checksum is computed with its own CRC32 field set to zero, so the stored value
    // is taken out for the calculation and put back afterwards.
    UINT32 stored = gST->Hdr.CRC32, computed = 0;
    gST->Hdr.CRC32 = 0;
    ASSERT_EQ(gBS->CalculateCrc32(gST, gST->Hdr.HeaderSize, &computed), EFI_SUCCESS);
    gST->Hdr.CRC32 = stored;
    // The assignments to gST above do not renew the checksum. Equality is therefore expected just
    // for the round in which the driver itself replaces ConsoleInHandle.
    if (outputIsInput) {
      EXPECT_EQ(stored, computed) << "a changed table gets its checksum again";
    }
    gST->ConIn = savedConIn;
    gST->ConsoleInHandle = savedIn;
    gST->ConsoleOutHandle = savedOut;
    PowerOff();
  }
}

// Consoles already present when the driver starts: its one signal of each
// fresh notification finds them, as real firmware returns the handles
// present at the registration, and the sign-on follows without any
// console being announced again.
TEST_F(StartupTest, ConsolesPresentBeforeStartGiveTheSignOn) {
  BootFirmware();
  ASSERT_EQ(HostConsoleInstall(), EFI_SUCCESS);
  ASSERT_NE(gST->ConIn, nullptr);
  // Here the state has to be set before StartDriver, because the sign-on is expected to happen
  // inside that call.
  gPostState = 0;
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  EXPECT_EQ(gSignOnDone, 1);
  EXPECT_NE(gPostKeyPollTimer, nullptr) << "the sign-on starts the hotkey poll";
  PowerOff();
}

// The image's string package is registered at start-up; the sign-on builds
// the language table from it and the teardown leaves nothing behind.
TEST_F(StartupTest, OwnStringsAreRegisteredAndTheSignOnBuildsTheLanguages) {
  BootFirmware();
  // The value is the text en-US;de-DE with its terminating zero. Its two codes are why the
  // language count must be 2 and why de-DE is expected at index 1.
  ASSERT_EQ(StoreVariable(u"PlatformLangCodes", kGlobalGuid, {'e', 'n', '-', 'U', 'S', ';', 'd', 'e', '-', 'D', 'E', 0}),
            EFI_SUCCESS);
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  ASSERT_NE(gSetupHiiHandle, 0u);
  // The handle is kept as an integer and needs the cast for HII calls. The returned string is a
  // pool block that the test has to free.
  CHAR16 *name = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(gSetupHiiHandle), 1, u"de-DE");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(name)), u"Deutsch");
  gBS->FreePool(name);
  ASSERT_EQ(HostConsoleInstall(), EFI_SUCCESS);
  // As in the console test above, a second text input is announced while ConIn is set, in case the
  // first one came too early to count.
  EFI_HANDLE extra = nullptr;
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&extra, &EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, gST->ConIn, nullptr),
            EFI_SUCCESS);
  ASSERT_EQ(gSignOnDone, 1);
  ASSERT_EQ(gLanguageCount, 2u);
  EXPECT_STREQ(gLanguageTable[1].AsciiCode, "de-DE");
  // ExitSetupEngine is the teardown here. It hands back the status it was given, and the table
  // pointer and the count must be cleared together so that no count remains for a freed table.
  EXPECT_EQ(ExitSetupEngine(EFI_ABORTED), EFI_ABORTED);
  EXPECT_EQ(gLanguageTable, nullptr);
  EXPECT_EQ(gLanguageCount, 0u);
  ASSERT_EQ(gBS->UninstallMultipleProtocolInterfaces(extra, &EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, gST->ConIn, nullptr),
            EFI_SUCCESS);
}

TEST_F(StartupTest, GraphicsOutputWithoutADevicePathIsIgnored) {
  BootFirmware();
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  // The new handle carries this protocol alone, hence no device path. The table lives on the
  // stack, so it must be uninstalled before the test returns.
  EFI_GRAPHICS_OUTPUT_PROTOCOL splitter = {};
  EFI_HANDLE virtualHandle = nullptr;
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&virtualHandle, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &splitter,
                                                   nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(gConsoleArrivedMask & CONSOLE_GOP, 0u);
  EXPECT_EQ(gConsoleNotifyTable[0].Interface, nullptr);
  EXPECT_EQ(gGop, nullptr) << "the post screen's output is a display, not a splitter";
  ASSERT_EQ(gBS->UninstallMultipleProtocolInterfaces(virtualHandle, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &splitter,
                                                     nullptr),
            EFI_SUCCESS);
}

// Without a usable blob the varstores of the form sets would take the
// engine's fixed indexes: start-up ends with the loader's error, reported
// as a status code, and installs nothing.
TEST_F(StartupTest, MissingOrDamagedBlobEndsStartUpWithTheLoadersError) {
  Bytes damaged = BuildBlob(kOwnFormSetGuid, StandardVariables());
  // The list offset now points two bytes before the end of the blob, which leaves no room for even
  // one 32-bit field.
  PutAt32(damaged, offsetof(SETUP_DATA_BLOB_HEADER, VariableListOffset), uint32_t(damaged.size() - 2));
  Bytes truncated = BuildBlob(kOwnFormSetGuid, StandardVariables());
  truncated.resize(truncated.size() - 30);
  // The three cases are a list offset too near the end, a blob that lost its last 30 bytes, and
  // ten zero bytes. All must give the same status.
  for (const Bytes &blob : {damaged, truncated, Bytes(10, 0)}) {
    SCOPED_TRACE(blob.size());
    BootFirmware(blob);
    EXPECT_EQ(StartDriver(), EFI_VOLUME_CORRUPTED);
    EXPECT_EQ(gSetupBlob.Base, nullptr);
    EXPECT_EQ(gVariableCache, nullptr);
    for (const EFI_GUID *installed : {&POST_MANAGER_PROTOCOL_GUID, &EFI_FORM_BROWSER2_PROTOCOL_GUID}) {
      VOID *interface = nullptr;
      EXPECT_EQ(gBS->LocateProtocol(installed, nullptr, &interface), EFI_NOT_FOUND);
    }
    // The log may hold other codes as well, so every record is looked at and one match is enough.
    bool reported = false;
    for (const HostStatusCodeRecord &record : HostStatusCodeLog()) {
      reported = reported || record.value == SETUP_BLOB_UNAVAILABLE_CODE;
    }
    EXPECT_TRUE(reported);
    PowerOff();
  }
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

// The arguments of one SetContextValue call. The pointers are kept for comparing addresses and are
// not dereferenced by the test.
struct ContextCall {
  UINT64 id;
  UINT64 kind;
  VOID *value;
  VOID *second;
};
// The callbacks receive no pointer to the test, so what they record has to live at namespace
// scope.
std::vector<ContextCall> gContextCalls;
EFI_HANDLE gInitializedWith;

EFI_STATUS EFIAPI SetContextValue(UINT64 id, UINT64 kind, VOID *value, VOID *second) {
  gContextCalls.push_back({id, kind, value, second});
  // Id 13 alone gets a distinct status. If PublishSetupContext returns EFI_NOT_READY, the result
  // came from that call and not from one of the others.
  return id == 13 ? EFI_NOT_READY : EFI_SUCCESS;
}

EFI_STATUS EFIAPI InitializeContext(EFI_HANDLE image, EFI_SYSTEM_TABLE *) {
  gInitializedWith = image;
  return EFI_SUCCESS;
}

TEST_F(StartupTest, PublishSetupContextHandsTheValuesToTheOverrideProtocol) {
  BootFirmware();
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  EXPECT_EQ(PublishSetupContext(), EFI_NOT_FOUND) << "no override protocol";
  // The protocol is laid out as a plain array of 15 pointers. Only slots 12 and 14 are filled, so
  // a call through another slot would go to a null pointer.
  static VOID *members[15] = {};
  members[12] = reinterpret_cast<VOID *>(&InitializeContext);
  members[14] = reinterpret_cast<VOID *>(&SetContextValue);
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&handle, &SETUP_UI_OVERRIDE_PROTOCOL_GUID, members, nullptr),
            EFI_SUCCESS);
  gContextCalls.clear();
  EXPECT_EQ(PublishSetupContext(), EFI_NOT_READY) << "the id-13 call's result";
  std::vector<UINT64> ids;
  for (const ContextCall &call : gContextCalls) {
    ids.push_back(call.id);
    EXPECT_EQ(call.kind, 1u);
  }
  // The whole sequence is compared, so order counts as well as content, and the ids 1, 2, 10 and
  // 11 must not appear.
  EXPECT_EQ(ids, (std::vector<UINT64>{0, 3, 4, 5, 6, 7, 8, 9, 12, 13}));
  ASSERT_FALSE(gContextCalls.empty());
  // The index is the position of the call, not its id: position 3 is id 5 and position 5 is id 7.
  // The values are addresses of the engine's own variables, not copies of their contents.
  EXPECT_EQ(gContextCalls[0].value, &gSetupHiiHandle);
  EXPECT_EQ(gContextCalls[3].second, &gPostState);
  EXPECT_EQ(gContextCalls[5].second, gPostFlags) << "the post flags, the third being the sign-on mark";
  EXPECT_EQ(gInitializedWith, gEngineImageHandle);
  ASSERT_EQ(gBS->UninstallMultipleProtocolInterfaces(handle, &SETUP_UI_OVERRIDE_PROTOCOL_GUID, members, nullptr),
            EFI_SUCCESS);
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

TEST_F(StartupTest, ExitSetupEngineReturnsTheStatusItWasGiven) {
  BootToSetup();
  // The list mixes success, errors and a warning, which EFI_ERROR does not count as an error. The
  // boot happens once, outside the loop, so from the second round on the teardown runs with the
  // cache already freed.
  for (EFI_STATUS status : {EFI_SUCCESS, EFI_NOT_FOUND, EFI_VOLUME_CORRUPTED, EFI_WARN_UNKNOWN_GLYPH}) {
    EXPECT_EQ(ExitSetupEngine(status), status);
    EXPECT_EQ(gVariableCache, nullptr) << "the working cache is freed";
  }
}

}  // namespace
}  // namespace engine_test
