// The board's members at their hooks, raised through the engine's hook
// table on the simulated board: the post logo hooks, setup entry, the
// post hotkeys, legacy and UEFI boots, saves, defaults, the reset and the
// compatibility-module defaults at save.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "board_fixture.h"
#include "boot_option.h"
#include "cpu_access.h"
#include "driver_runtime.h"
#include "hooks.h"
#include "platform_hooks.h"
#include "post_flow.h"
#include "post_hotkey_state.h"
#include "setup_engine.h"
#include "setup_utility.h"
#include "uefi/acpi.h"
#include "uefi_host/boot/host_boot.h"
#include "uefi_host/boot/host_legacy_bios.h"
#include "uefi_host/console/host_console.h"
#include "uefi_host/host_firmware.h"
#include "uefi_host/misc/host_cpu.h"
#include "uefi_host/runtime/host_runtime.h"
#include "uefi_host/storage/host_storage.h"

namespace board_test {
namespace {

// The logo test stores SIBoardItemControl under this GUID. A UEFI variable is identified by name
// and GUID together, so a change here would leave the board reading no hint at all.
const EFI_GUID kSiBoardItemGuid = EFI_GUID_INIT(0x0024FD50, 0x3BC1, 0x436C, 0xBD, 0xDD, 0x2C, 0x92, 0x51, 0x5C, 0x12, 0x85);

// The hook table holds its members as 64-bit words, so a function has to be converted before it
// can be compared with what MemberAt returns.
UINT64 Word(HOOK_MEMBER member) { return reinterpret_cast<UINT64>(member); }

// The member at a place of a hook's list in the table.
UINT64 MemberAt(UINT32 id, UINTN position) {
  // Both ends of the range are inclusive indexes into gHookTable. With a range of 10 to 13,
  // position 3 gives entry 13 and position 4 gives 0. An unknown hook also gives 0, so a caller
  // that casts the result and calls it relies on the place being filled.
  UINT64 first = 0, last = 0;
  if (FindHookRange(id, &first, &last) == 0 || first + position > last) return 0;
  return gHookTable[first + position];
}

// One counter serves every event made by CountGroup and CountProtocol, and CountSignal cannot tell
// them apart. A test therefore sets it to zero just before the step it wants to measure.
UINT32 gSignals;
VOID EFIAPI CountSignal(EFI_EVENT, VOID *) { gSignals++; }

class PlatformHookTest : public BoardTest {
 protected:
  // An event of a group, or for a protocol's arrival, that counts its signals.
  void CountGroup(const EFI_GUID &group) {
    // The event joins the group through its GUID, so it has to exist before the group is
    // signalled. ASSERT_EQ needs a function returning void, and a failure here leaves this helper
    // without ending the calling test.
    EFI_EVENT event = nullptr;
    ASSERT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountSignal, nullptr, &group, &event), EFI_SUCCESS);
  }
  // The event itself is a plain one; RegisterProtocolNotify ties it to the GUID. It is signalled
  // for installations made after this call, so the call has to come before the code that installs
  // the protocol.
  void CountProtocol(const EFI_GUID &guid) {
    EFI_EVENT event = nullptr;
    VOID *registration = nullptr;
    ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountSignal, nullptr, &event), EFI_SUCCESS);
    ASSERT_EQ(gBS->RegisterProtocolNotify(const_cast<EFI_GUID *>(&guid), event, &registration), EFI_SUCCESS);
  }
};

TEST_F(PlatformHookTest, EveryBoardMemberStandsAtItsPlace) {
  Boot();
  // A position is an index within one hook's list, counted from 0. Adding or removing a member
  // ahead of a listed one shifts it, and this table and the tests that call MemberAt with fixed
  // positions must then change together.
  const struct {
    HOOK_ID id;
    UINTN position;
    HOOK_MEMBER member;
  } places[] = {
      {HOOK_POST_LOGO, 1, ResetOnBoardRequest},
      {HOOK_POST_LOGO, 3, SignalConsoleInputReady},
      {HOOK_POST_LOGO, 4, ShowHighResLogo},
      {HOOK_ENTERING_SETUP, 2, NotifyOsBootServiceOfSetupEntry},
      {HOOK_ENGINE_STARTED, 1, InstallPostHotkeyStateProtocol},
      {HOOK_CHECK_POST_HOTKEY, 1, NotifyHotkeyActionProtocol},
      {HOOK_BEFORE_LEGACY_BOOT, 2, ClearLegacyTableCopy},
      {HOOK_AFTER_LEGACY_BOOT, 1, RetryLegacyBootOfCurrent},
      {HOOK_BEFORE_EFI_BOOT, 0, StopPostTimer},
      {HOOK_BEFORE_EFI_BOOT, 2, CopyAcpiPointerToLegacyRegion},
      {HOOK_BEFORE_EFI_BOOT, 3, CallBoardReadyMember0},
      {HOOK_BEFORE_EFI_BOOT, 4, LaunchWindowsBootManager},
      {HOOK_AFTER_EFI_BOOT, 1, CallBoardReadyMember1},
      {HOOK_CHANGES_SAVED, 1, IncrementUpdateCount},
      {HOOK_LOAD_DEFAULTS_ACTION, 0, LoadDefaultsOnHook},
      {HOOK_BEFORE_SYSTEM_RESET, 0, ClearCmosFlag84},
      {HOOK_TEXT_POST_SCREEN_SHOWN, 1, SignalConsoleInputReady},
      {HOOK_SETUP_STARTING_LATE, 2, RegisterCsmDefaultsNotify},
      {HOOK_SETUP_STARTING_LATE, 3, InstallSetupUtilityProtocol},
      // The processor vendor's variable members are left empty.
      {HOOK_SETUP_STARTING, 2, EmptyHandler},
      {HOOK_SETUP_STARTING, 4, EmptyHandler},
      {HOOK_BEFORE_SYSTEM_RESET, 3, EmptyHandler},
  };
  // A place beyond its list reads as 0, which differs from any real member, so a list that became
  // too short fails here as well. The position is printed in hexadecimal too, because std::hex
  // stays set on the stream.
  for (const auto &p : places) EXPECT_EQ(MemberAt(p.id, p.position), Word(p.member)) << std::hex << p.id << " " << p.position;
}

TEST_F(PlatformHookTest, APendingBoardResetRequestResetsWithItsType) {
  BoardSimOptions options;
  options.bootServices.resetPending = 1;
  options.bootServices.resetType = EfiResetWarm;
  Boot(options);
  HostClearLastReset();
  // The member is called straight from the table instead of through CallHook, so the hook's other
  // members do not run and a reset can only come from this one.
  auto member = reinterpret_cast<HOOK_MEMBER>(MemberAt(HOOK_POST_LOGO, 1));
  // HostRunUntilReset answers true when the callback ended in a reset and false when it simply
  // returned, which lets a call that would not come back be tested.
  EXPECT_TRUE(HostRunUntilReset([&] { member(0, 0); }));
  EXPECT_EQ(HostLastReset().type, EfiResetWarm);
  EXPECT_EQ(BoardResetRequestRecord()[0], 0) << "the request is taken";
  // The record is left as the first call made it. A second reset here would mean the request
  // outlives its own handling and would be carried out again on the next call.
  HostClearLastReset();
  EXPECT_FALSE(HostRunUntilReset([&] { member(0, 0); })) << "no request left";

  BoardSimOptions absent;
  absent.bootServices.resetRequest = false;
  // Without the board's request protocol the member has to return quietly. The pointer fetched in
  // the first boot is still good, since it is the address of a function and not data of that boot.
  Boot(absent);
  EXPECT_FALSE(HostRunUntilReset([&] { member(0, 0); }));
}

TEST_F(PlatformHookTest, ConsoleInputReadyIsSignalledOnceConsoleInputExists) {
  Boot();
  gSignals = 0;
  CountGroup(CONSOLE_INPUT_READY_GROUP_GUID);
  // With no console input the member cannot signal at once, so it has to wait for the arrival.
  // That is why the count rises during BoardSimConnectConsoles below, without another call of the
  // hook.
  CallHook(HOOK_TEXT_POST_SCREEN_SHOWN, nullptr);
  EXPECT_EQ(gSignals, 0u) << "no console input yet";
  ASSERT_EQ(BoardSimConnectConsoles(), EFI_SUCCESS);
  EXPECT_EQ(gSignals, 1u) << "signalled when console input arrived";
  CallHook(HOOK_TEXT_POST_SCREEN_SHOWN, nullptr);
  EXPECT_EQ(gSignals, 1u) << "and never again";

  // Console input there before the member first runs: signalled at once.
  Boot();
  ASSERT_EQ(BoardSimInstallConsoles(HostConsoleOptions(), false), EFI_SUCCESS);
  // The count is cleared after the consoles are in place, so the signal expected next belongs to
  // the member's own call and not to the installation.
  gSignals = 0;
  CountGroup(CONSOLE_INPUT_READY_GROUP_GUID);
  // The first half went through the text screen hook and this half uses the logo hook. Both lists
  // hold the same function, so signalling once has to hold whichever of the two is reached first,
  // and however often.
  auto member = reinterpret_cast<HOOK_MEMBER>(MemberAt(HOOK_POST_LOGO, 3));
  member(0, 0);
  EXPECT_EQ(gSignals, 1u) << "console input present: at once";
  member(0, 0);
  EXPECT_EQ(gSignals, 1u);
}

// A 24-bit BMP of one colour.
Bytes Bmp(uint32_t width, uint32_t height, uint8_t shade) {
  // BMP rows are padded to a multiple of 4 bytes. A width of 64 gives 192 bytes, already a
  // multiple, and a width of 5 gives 15 padded to 16. The 54 bytes are the 14-byte file header and
  // the 40-byte information header, so 64 x 32 makes 54 + 192 * 32 = 6198 bytes.
  uint32_t row = (width * 3 + 3) & ~3u, size = 54 + row * height;
  Bytes b(size, shade);
  auto put32 = [&b](size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); };
  // The buffer was filled with the shade, headers included. Clearing the first 54 bytes leaves
  // unset header fields at zero, and it is also why writing just the low byte of the 16-bit plane
  // and depth fields below is enough.
  memset(b.data(), 0, 54);
  b[0] = 'B', b[1] = 'M';
  put32(2, size);
  // The pixels start right behind the two headers, as there is no palette at 24 bits per pixel.
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  b[26] = 1;
  b[28] = 24;
  put32(34, row * height);
  return b;
}

TEST_F(PlatformHookTest, TheHighResolutionLogoIsDrawnBlankOnlyOnA4kScreen) {
  const EFI_GUID volume = EFI_GUID_INIT(0x5D3E1A20, 0x1B2C, 0x4D3E, 0x8F, 0x40, 0x51, 0x62, 0x73, 0x84, 0x95, 0xA6);
  const struct {
    const char *name;
    uint32_t width, height;
    uint8_t hint;
    // The short case is 30 bytes, fewer than the 54 bytes of headers, so a member that read the
    // width or the pixel offset without looking at the length could run past the image.
    size_t imageBytes;  // 0: a 64 x 32 image
    bool drawn;
  } cases[] = {
      {"4K, no hint", 3840, 2160, 0, 0, true},
      {"4K with the setup hint", 3840, 2160, 1, 0, false},
      {"full HD", 1920, 1080, 0, 0, false},
      {"4K, an image shorter than its headers", 3840, 2160, 0, 30, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Boot();
    HostConsoleOptions screen;
    // The screen offers a single mode, which is also the current and the preferred one, so there
    // is no other resolution for the member to find or switch to.
    screen.videoModes = {{c.width, c.height}};
    screen.initialVideoMode = 0;
    screen.edidPreferredMode = 0;
    ASSERT_EQ(BoardSimConnectConsoles(screen), EFI_SUCCESS);
    // Byte 7 of the 35 is the one the cases vary. The attributes 3 mean non-volatile with
    // boot-service access.
    Bytes items(35, 0);
    items[7] = c.hint;
    Store(u"SIBoardItemControl", kSiBoardItemGuid, items, 3);
    Bytes image = c.imageBytes != 0 ? Bytes(c.imageBytes, 0x77) : Bmp(64, 32, 0xFF);
    // The image is put in a raw section of a file whose name is the logo's GUID, and a fresh
    // volume is added after every Boot.
    HostFvFile file;
    file.name = HIGH_RES_LOGO_FILE_GUID;
    file.sections = {HostFvRawSection(image)};
    ASSERT_NE(HostAddFirmwareVolume(volume, {file}), nullptr);
    EFI_GRAPHICS_OUTPUT_PROTOCOL *gop = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(const_cast<EFI_GUID *>(&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID), nullptr,
                                  reinterpret_cast<VOID **>(&gop)),
              EFI_SUCCESS);
    // Three values keep the outcomes apart: 0x80 is an untouched screen, 0xFF would be the pixels
    // of the white image, and 0 is the blank drawing. A black or grey image could not show the
    // difference.
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL grey = {0x80, 0x80, 0x80, 0};
    ASSERT_EQ(gop->Blt(gop, &grey, EfiBltVideoFill, 0, 0, 0, 0, c.width, c.height, 0), EFI_SUCCESS);
    auto member = reinterpret_cast<HOOK_MEMBER>(MemberAt(HOOK_POST_LOGO, 4));
    member(0, 0);
    // On the 4K screen this is the point (1920, 2144), the middle of a 64 x 32 image that is
    // centred and rests on the bottom edge. The corner is far outside such an image, so it shows
    // whether more than the image's area was painted.
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL centre = HostGopPixel(HostGopWidth() / 2, HostGopHeight() - 16);
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL corner = HostGopPixel(0, 0);
    EXPECT_EQ(centre.Blue, c.drawn ? 0 : 0x80) << "the bottom centre";
    EXPECT_EQ(corner.Blue, 0x80) << "the rest of the screen";
  }
}

TEST_F(PlatformHookTest, SetupEntryAndPostHotkeysReachTheBoardsDrivers) {
  Boot();
  ASSERT_EQ(BoardSimConnectConsoles(), EFI_SUCCESS);
  // This is a copy and not a reference, because the log goes on counting. The checks compare
  // differences, so calls already made during the boot or the console connection do not matter.
  const BoardBootServiceCalls before = BoardBootServiceLog();
  CallHook(HOOK_ENTERING_SETUP, nullptr);
  EXPECT_EQ(BoardBootServiceLog().setupEntered, before.setupEntered + 1);
  CallHookWithArgs(HOOK_CHECK_POST_HOTKEY, nullptr, nullptr, 0);
  EXPECT_EQ(BoardBootServiceLog().hotkeyNotify, before.hotkeyNotify + 1);
  CallHook(HOOK_AFTER_EFI_BOOT, nullptr);
  EXPECT_EQ(BoardBootServiceLog().afterBoot, before.afterBoot + 1);

  BoardSimOptions none;
  none.bootServices.osBootSelect = none.bootServices.hotkeyNotify = none.bootServices.bootEvent = false;
  Boot(none);
  // The members are called one by one here because their own status is what is checked, and it has
  // to be seen separately for each protocol that is absent.
  auto entering = reinterpret_cast<HOOK_MEMBER>(MemberAt(HOOK_ENTERING_SETUP, 2));
  auto hotkey = reinterpret_cast<HOOK_MEMBER>(MemberAt(HOOK_CHECK_POST_HOTKEY, 1));
  auto ready = reinterpret_cast<HOOK_MEMBER>(MemberAt(HOOK_AFTER_EFI_BOOT, 1));
  EXPECT_EQ(entering(0, 0), EFI_NOT_FOUND) << "absent protocols are reported, not called";
  EXPECT_EQ(hotkey(0, 0), EFI_NOT_FOUND);
  EXPECT_EQ(ready(0, 0), EFI_NOT_FOUND);
}

// The ACPI and SMBIOS entry points the firmware publishes.
struct EntryPoints {
  uint8_t rsdp[36];
  uint8_t smbios[31];
};

TEST_F(PlatformHookTest, BeforeAUefiBootTheEntryPointsGoToTheLegacyRegionAndTheTimerStops) {
  Boot();
  // InstallConfigurationTable keeps the pointer it is given and makes no copy, so the tables must
  // outlive this function's frame.
  static EntryPoints points;
  memcpy(points.rsdp, "RSD PTR ", 8);
  // Each byte after the signature depends on its index, so a copy that is cut short, shifted or
  // mixed up with the other table cannot pass the comparisons.
  for (int i = 8; i < 36; i++) points.rsdp[i] = static_cast<uint8_t>(i);
  memcpy(points.smbios, "_SM_", 4);
  for (int i = 4; i < 31; i++) points.smbios[i] = static_cast<uint8_t>(0x40 + i);
  ASSERT_EQ(gBS->InstallConfigurationTable(const_cast<EFI_GUID *>(&EFI_ACPI_20_TABLE_GUID), points.rsdp), EFI_SUCCESS);
  ASSERT_EQ(gBS->InstallConfigurationTable(const_cast<EFI_GUID *>(&SMBIOS_TABLE_GUID), points.smbios), EFI_SUCCESS);
  // No boot countdown runs in this test, so the timer is made by hand to give the hook something
  // to stop.
  ASSERT_EQ(gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &gBootTimeoutTimer), EFI_SUCCESS);
  CallHook(HOOK_BEFORE_EFI_BOOT, nullptr);
  EXPECT_EQ(gBootTimeoutTimer, nullptr) << "the boot timeout's timer is stopped and closed";
  // The reference is used again after the legacy boot hook, to find where in the region the copies
  // were put.
  const std::vector<BoardLegacyCopy> &copies = BoardBootServiceLog().legacyCopies;
  // The order is part of the check: the RSDP first, then the marker "IFE$" with its terminating
  // zero, then the SMBIOS entry point.
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_EQ(copies[0].bytes, Bytes(points.rsdp, points.rsdp + 36));
  EXPECT_EQ(copies[1].bytes, (Bytes{'I', 'F', 'E', '$', 0}));
  EXPECT_EQ(copies[2].bytes, Bytes(points.smbios, points.smbios + 31));
  // Software that looks for these structures in the legacy region searches on 16-byte boundaries,
  // so a copy at any other offset would not be found.
  for (const BoardLegacyCopy &copy : copies) EXPECT_EQ(copy.offset % 16, 0u);
  EXPECT_EQ(BoardBootServiceLog().beforeBoot, 1u);

  // Before a legacy boot with the module enabled ("Setup" byte 437 = 1)
  // the RSDP copy is cleared with the region made writable and restored.
  Bytes setup = Stored(u"Setup");
  // The size is checked before byte 437 is written, as a shorter variable would make that write
  // run outside the buffer.
  ASSERT_EQ(setup.size(), 454u);
  setup[437] = 1;
  Store(u"Setup", kSetupGuid, setup);
  // 0xC0010010 is the AMD SYSCFG register and 0x26E the fixed-range MTRR for the 32 KB from
  // 0xF0000. Both are read before the hook so that their return to the old values can be shown.
  const UINT64 syscfg = HostMsrGet(0xC0010010), mtrr = HostMsrGet(0x26E);
  // The write log runs on from earlier steps. Remembering its length lets the check below cut out
  // just the writes made by this hook.
  size_t msrWrites = HostMsrWriteLog().size();
  CallHook(HOOK_BEFORE_LEGACY_BOOT, nullptr);
  const Bytes &region = BoardLegacyRegion();
  EXPECT_EQ(Bytes(region.begin() + copies[0].offset, region.begin() + copies[0].offset + 36), Bytes(36, 0));
  // The marker next to the RSDP copy has to survive, which shows that the clearing is limited to
  // the 36 bytes of the RSDP.
  EXPECT_EQ(Bytes(region.begin() + copies[1].offset, region.begin() + copies[1].offset + 4), (Bytes{'I', 'F', 'E', '$'}));
  std::vector<HostMsrWrite> writes(HostMsrWriteLog().begin() + msrWrites, HostMsrWriteLog().end());
  ASSERT_EQ(writes.size(), 12u);
  EXPECT_EQ(writes[0].index, 0xC0010010u);
  // 0xC0000 is bits 18 and 19, which make the DRAM bits of the fixed ranges effective and
  // changeable. They have to be set first, because the value written to 0x26E next uses those
  // bits.
  EXPECT_EQ(writes[0].value, syscfg | 0xC0000);
  EXPECT_EQ(writes[1].index, 0x26Eu);
  // Each of the eight bytes describes 4 KB. 0x18 sets the read and write DRAM bits, so the
  // clearing reaches memory.
  EXPECT_EQ(writes[1].value, 0x1818181818181818ULL);
  // Of the twelve writes the first two are checked by value. The rest are covered by their number
  // and by both registers ending where they started.
  EXPECT_EQ(HostMsrGet(0xC0010010), syscfg);
  EXPECT_EQ(HostMsrGet(0x26E), mtrr) << "the fixed ranges are put back";
}

TEST_F(PlatformHookTest, WithExitflagNothingIsCopiedAndNothingCleared) {
  Boot();
  static uint8_t rsdp[36] = {'R', 'S', 'D', ' ', 'P', 'T', 'R', ' '};
  // The RSDP is published on purpose, so an empty list of copies comes from the flag and not from
  // having no table to copy.
  ASSERT_EQ(gBS->InstallConfigurationTable(const_cast<EFI_GUID *>(&EFI_ACPI_20_TABLE_GUID), rsdp), EFI_SUCCESS);
  Store(u"Exitflag", LEGACY_REGION_COPY_PROTOCOL_GUID, {1});
  CallHook(HOOK_BEFORE_EFI_BOOT, nullptr);
  EXPECT_TRUE(BoardBootServiceLog().legacyCopies.empty());
  // Opening the region takes MSR writes, as the test above shows, so an unchanged log length means
  // that the region was not opened at all.
  size_t msrWrites = HostMsrWriteLog().size();
  CallHook(HOOK_BEFORE_LEGACY_BOOT, nullptr);
  EXPECT_EQ(HostMsrWriteLog().size(), msrWrites) << "nothing to clear";
}

TEST_F(PlatformHookTest, TheOperatingSystemsBootManagerStartsFromFixedDrivesOnly) {
  BoardSimOptions options;
  options.bootServices.osSelectEnabled = 1;
  options.bootServices.osBootManagerWanted = true;
  Boot(options);
  // Both drives carry the same file at the same path, so the kind of drive is what decides between
  // them.
  for (const char *drive : {"fixed", "stick"}) {
    std::filesystem::create_directories(dir_ + "/" + drive + "/EFI/OsVendor/Boot");
    std::ofstream(dir_ + "/" + drive + "/EFI/OsVendor/Boot/bootmgfw.efi") << "MZ";
  }
  // The stick is added ahead of the disk, so the order of arrival does not favour the fixed drive.
  ASSERT_NE(HostAddDrive(HostDriveKind::UsbStick, dir_ + "/stick"), nullptr);
  ASSERT_NE(HostAddDrive(HostDriveKind::SataDisk, dir_ + "/fixed"), nullptr);
  HostImageSpec spec;
  // The file on disk holds just "MZ". What is started is the simulated image registered for this
  // path, and its id is the handle for counting the starts.
  spec.filePath = "\\EFI\\OsVendor\\Boot\\bootmgfw.efi";
  int id = HostRegisterImage(spec);
  ASSERT_GE(id, 0);
  gSignals = 0;
  CountProtocol(OS_BOOT_MANAGER_STARTING_GUID);
  auto member = reinterpret_cast<HOOK_MEMBER>(MemberAt(HOOK_BEFORE_EFI_BOOT, 4));
  EXPECT_EQ(member(0, 0), EFI_SUCCESS);
  EXPECT_EQ(HostImageStartCount(id), 1u) << "the fixed drive's, not the stick's";
  EXPECT_GE(gSignals, 1u);

  BoardSimOptions off = options;
  off.bootServices.osBootManagerWanted = false;
  Boot(off);
  // The image is registered again for this boot, so the count read below belongs to a new id and
  // not to the start made above.
  id = HostRegisterImage(spec);
  ASSERT_NE(HostAddDrive(HostDriveKind::SataDisk, dir_ + "/fixed"), nullptr);
  member(0, 0);
  EXPECT_EQ(HostImageStartCount(id), 0u) << "the board does not ask for it";
}

TEST_F(PlatformHookTest, AFolderNameFromTheRecordIsCheckedBeforeAPathIsBuilt) {
  const std::u16string tooLong(64, u'a');
  // A dot inside a name is allowed, but two in a row are refused even in the middle of one. Both
  // kinds of slash, a colon, a lone dot, an empty name and one that is too long are refused as
  // well.
  const struct {
    std::u16string folder;
    const char *path;  // null: refused
  } cases[] = {
      {u"OsVendor", "\\EFI\\OsVendor\\Boot\\bootmgfw.efi"},
      {u"ubuntu.2", "\\EFI\\ubuntu.2\\Boot\\bootmgfw.efi"},
      {u"..", nullptr},
      {u"..\\..\\Tools", nullptr},
      {u"a..b", nullptr},
      {u"Micro\\soft", nullptr},
      {u"Micro/soft", nullptr},
      {u"C:", nullptr},
      {u".", nullptr},
      {u"", nullptr},
      {tooLong, nullptr},
  };
  for (const auto &c : cases) {
    CHAR16 folder[OS_BOOT_FOLDER_CHARS] = {};
    // The copy is capped at the size of the array. A name that fills it leaves no terminating
    // zero, which is why the function is given the array's length along with the pointer.
    memcpy(folder, c.folder.data(), std::min<size_t>(c.folder.size(), OS_BOOT_FOLDER_CHARS) * sizeof(CHAR16));
    CHAR16 path[128];
    // "OsVendor" becomes 5 + 8 + 18 = 31 characters and a terminating zero, well within the 128
    // given here.
    EFI_STATUS status = BuildOsBootManagerPath(folder, OS_BOOT_FOLDER_CHARS, path, 128);
    if (c.path == nullptr) {
      EXPECT_EQ(status, EFI_INVALID_PARAMETER) << Narrow(reinterpret_cast<const CHAR16 *>(c.folder.c_str()));
    } else {
      ASSERT_EQ(status, EFI_SUCCESS);
      EXPECT_EQ(Narrow(path), c.path);
    }
  }
  // Through the hook: a record naming a way out of its folder starts nothing.
  BoardSimOptions options;
  options.bootServices.osSelectEnabled = 1;
  options.bootServices.osBootManagerWanted = true;
  options.bootServices.osFolder = u"..\\..\\Tools";
  Boot(options);
  // Two steps up from \EFI end at the root, so this is where the folder name would lead if it were
  // used. With a file waiting there, the zero starts come from the refusal and not from a missing
  // file.
  std::filesystem::create_directories(dir_ + "/fixed/Tools/Boot");
  std::ofstream(dir_ + "/fixed/Tools/Boot/bootmgfw.efi") << "MZ";
  ASSERT_NE(HostAddDrive(HostDriveKind::SataDisk, dir_ + "/fixed"), nullptr);
  HostImageSpec spec;
  // The image is registered under the path as it would read with the folder name simply inserted,
  // so a start by that path would be counted.
  spec.filePath = "\\EFI\\..\\..\\Tools\\Boot\\bootmgfw.efi";
  int id = HostRegisterImage(spec);
  auto member = reinterpret_cast<HOOK_MEMBER>(MemberAt(HOOK_BEFORE_EFI_BOOT, 4));
  EXPECT_EQ(member(0, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(HostImageStartCount(id), 0u);
}

TEST_F(PlatformHookTest, TheLegacyRetryBootsEachFurtherDeviceOfTheGroupOnce) {
  Boot();
  std::vector<HostBbsDevice> devices(3);
  for (int i = 0; i < 3; i++) devices[i].description = "SIM LEGACY DISK " + std::to_string(i);
  ASSERT_NE(HostLegacyBiosInstall(devices, {}), nullptr);
  // Boot0001: a hard-disk group of the three devices.
  static uint8_t bbsPath[] = {BBS_DEVICE_PATH, BBS_BBS_DP, 8, 0, BBS_HARDDISK, 0, 0, 0, 0x7F, 0xFF, 4, 0};
  // The first number of each entry is the device's index in the list given to the legacy BIOS. The
  // entries, the path and the option are static because the option and gBootOptions refer to them
  // by pointer.
  static LEGACY_DEVICE_ENTRY entries[3] = {{0, {}}, {1, {}}, {2, {}}};
  static BOOT_OPTION option = {};
  option.Number = 1;
  option.Attributes = LOAD_OPTION_ACTIVE;
  option.DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(bbsPath);
  option.DeviceCount = 3;
  option.Devices = entries;
  gBootOptions = &option;
  gBootOptionCount = 1;
  // BootCurrent is a 16-bit little-endian number, so {1, 0} is Boot0001 and matches option.Number.
  // The attributes 6 give boot-service and runtime access without non-volatile storage.
  Store(u"BootCurrent", EFI_GLOBAL_VARIABLE_GUID, {1, 0}, 6);
  CallHook(HOOK_AFTER_LEGACY_BOOT, nullptr);
  const std::vector<HostLegacyBootRecord> &boots = HostLegacyBootLog();
  // The hook runs when a legacy boot has come back, so the group's first device counts as tried.
  // For three devices that leaves 3 - 1 = 2 boots.
  ASSERT_EQ(boots.size(), 2u) << "count - 1 further devices";
  EXPECT_EQ(boots[0].priorities[1], 0) << "device 1 first";
  EXPECT_EQ(boots[1].priorities[2], 0) << "then device 2";
  // Priority 0 is the place that boots first. The device of the earlier attempt must have lost it,
  // or the same disk would be tried again.
  EXPECT_NE(boots[0].priorities[0], 0);
  EXPECT_NE(boots[1].priorities[1], 0);

  option.DeviceCount = 1;
  CallHook(HOOK_AFTER_LEGACY_BOOT, nullptr);
  EXPECT_EQ(HostLegacyBootLog().size(), 2u) << "a group of one has nothing to retry";
  // The globals are emptied so that code running later does not walk this test's static option.
  gBootOptions = nullptr;
  gBootOptionCount = 0;
}

TEST_F(PlatformHookTest, SavesAreCountedAndTheResetClearsTheCmosFlag) {
  Boot();
  // No counter exists before the first save, so the hook has to treat a missing variable as 0 and
  // create it. The count is stored as 32 bits, lowest byte first.
  EXPECT_TRUE(Stored(u"SetUpdateCountVar", SET_UPDATE_COUNT_GUID).empty());
  CallHook(HOOK_CHANGES_SAVED, nullptr);
  EXPECT_EQ(Stored(u"SetUpdateCountVar", SET_UPDATE_COUNT_GUID), (Bytes{1, 0, 0, 0}));
  CallHook(HOOK_CHANGES_SAVED, nullptr);
  EXPECT_EQ(Stored(u"SetUpdateCountVar", SET_UPDATE_COUNT_GUID), (Bytes{2, 0, 0, 0}));

  // The simulated CMOS puts the extended bank at 128, so register 0x84 is 128 + 4. Starting from
  // 0xFF, clearing bit 1 alone gives 0xFD, and any other bit that was touched would show.
  HostCmosSet(128 + 0x04, 0xFF);
  CallHook(HOOK_BEFORE_SYSTEM_RESET, nullptr);
  EXPECT_EQ(HostCmosGet(128 + 0x04), 0xFD) << "extended CMOS 0x84 bit 1";
  EXPECT_EQ(HostCmosGet(128 + 0x05), 0) << "no other register";
}

TEST_F(PlatformHookTest, TheDefaultsActionLoadsTheDefaultsItIsGiven) {
  Boot();
  EnterSetup();
  int index = IndexOf(u"Setup");
  ASSERT_GE(index, 0);
  // This points into the live cache and is read again after the hook, so the check also relies on
  // the defaults being written into the same buffer.
  uint8_t *setup = Cached(u"Setup");
  const uint8_t standard = gStdDefaultsCache[index].Buffer[60];
  // Flipping a bit of the default makes the byte differ from it whatever its value is, so the load
  // has something to change.
  setup[60] = static_cast<uint8_t>(standard ^ 1);
  CallHookWithArgs(HOOK_LOAD_DEFAULTS_ACTION, nullptr, gStdDefaultsCache, 0);
  EXPECT_EQ(setup[60], standard);
}

// SetVariable as a strict store answers it: a non-volatile variable
// without boot-service access is refused, whatever the size.
EFI_SET_VARIABLE gHostSetVariable;
// The attributes of every call with size 0 are kept in order, including calls that are then
// refused, so a failed attempt at deleting is visible too.
std::vector<UINT32> gDeleteAttributes;
EFI_STATUS EFIAPI StrictSetVariable(const CHAR16 *name, const EFI_GUID *guid, UINT32 attributes, UINTN size,
                                    const VOID *data) {
  if (size == 0) gDeleteAttributes.push_back(attributes);
  // Non-volatile alone (1) is refused and non-volatile with boot-service access (3) passes.
  // Attributes of 0 pass as well, which is the form the test expects for a deletion.
  if ((attributes & EFI_VARIABLE_NON_VOLATILE) != 0 && (attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  return gHostSetVariable(name, guid, attributes, size, data);
}

TEST_F(PlatformHookTest, CompatibilityModuleDefaultsAreAppliedWhenSavingStarts) {
  // startCsm is put in "Setup" byte 437 and request in byte 436; csm is what byte 437 must hold
  // after the save. A request of 3 is taken over as it stands. Otherwise secure boot gives 2 and
  // its absence 1, and the force flag gives 1 even with secure boot on.
  const struct {
    const char *name;
    uint8_t startCsm, request, secureBoot;
    bool force;
    uint8_t csm;
    bool bootBytes, ordersDeleted;
  } cases[] = {
      {"secure boot on", 1, 0, 1, false, 2, true, false},
      {"secure boot off", 1, 0, 0, false, 1, true, false},
      {"the board's request", 1, 3, 1, false, 3, false, false},
      {"forced on", 1, 0, 1, true, 1, true, false},
      {"switched off from 2", 2, 0, 0, false, 1, true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Boot();
    Bytes setup = Stored(u"Setup");
    ASSERT_EQ(setup.size(), 454u);
    setup[436] = c.request;
    setup[437] = c.startCsm;
    Store(u"Setup", kSetupGuid, setup);
    Store(u"SecureBootSetup", SECURE_BOOT_SETUP_GUID, {c.secureBoot});
    Store(u"VgaNotFoundFlag", kSetupGuid, {1});
    if (c.force) Store(u"ForceCsmEnable", kSetupGuid, {1});
    Store(u"DefaultBootOrder", DEFAULT_BOOT_ORDER_GUID, {1, 0});
    Store(u"DefaultLegacyDevOrder", DEFAULT_LEGACY_DEV_ORDER_GUID, {1, 0});
    // The strict store is put in after the variables are written and taken out right after setup
    // is entered, so the recorded deletions are those of EnterSetup and not of the preparation or
    // the save.
    gHostSetVariable = gRT->SetVariable;
    gRT->SetVariable = StrictSetVariable;
    gDeleteAttributes.clear();
    EnterSetup();
    gRT->SetVariable = gHostSetVariable;
    EXPECT_TRUE(Stored(u"VgaNotFoundFlag").empty()) << "deleted in a way a strict store accepts";
    ASSERT_FALSE(gDeleteAttributes.empty());
    EXPECT_EQ(gDeleteAttributes[0], 0u);
    uint8_t *cached = Cached(u"Setup");
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached[437], c.startCsm) << "nothing happens before the save";
    // The member applies its values while the save is starting. If it ran after the writes, the
    // cache and the stored variable would disagree about byte 437.
    ASSERT_TRUE(SaveSetupChanges(nullptr));
    cached = Cached(u"Setup");  // the save read the entry back from storage
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached[437], c.csm);
    EXPECT_EQ(Stored(u"Setup")[437], c.csm) << "set before the writes, so stored";
    if (c.bootBytes) {
      // These are the five bytes 442 to 446. The row with the board's request leaves them out of
      // the comparison.
      EXPECT_EQ(Bytes(cached + 442, cached + 447), (Bytes{0, 5, 5, 2, 5}));
    }
    // Both orders were stored above, so an empty result means a deletion. Of the five rows, that
    // is expected just where byte 437 goes from 2 to 1.
    EXPECT_EQ(Stored(u"DefaultBootOrder", DEFAULT_BOOT_ORDER_GUID).empty(), c.ordersDeleted);
    EXPECT_EQ(Stored(u"DefaultLegacyDevOrder", DEFAULT_LEGACY_DEV_ORDER_GUID).empty(), c.ordersDeleted);
  }
}

}  // namespace
}  // namespace board_test
