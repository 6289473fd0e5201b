// Launches over the board's disk and stick: each kind of option runs the
// right host image with its load options and BootCurrent, failures fall
// back as a firmware would, and a legacy group boots through the module.
#include "board_sim/boot/board_boot_devices.h"
#include "boot/host_boot_images.h"
#include "boot/host_legacy_bios.h"
#include "boot_fixture.h"
#include "boot_launch.h"
#include "console/host_console.h"
#include "post_hotkeys.h"
#include "startup.h"
#include "uefi/protocols/loaded_image.h"
#include "uefi/protocols/simple_text_out.h"

namespace boot_test {
namespace {

// Launches boot options against the board's simulated disk and stick and checks which host image
// ran and what it was given. SetUp adds the devices and keeps their device paths. A typical test
// registers images at exact paths with ImageAt, stores Boot#### variables with AddOption, calls
// EnumerateLoadOptions, and only then launches by number. Results come from the host's run
// records, its load and start counts, the status code log and the variable store. Launches by file
// GUID or file name need no stored option.
class LaunchTest : public BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    diskDir_ = MakeDir("disk");
    stickDir_ = MakeDir("stick");
    devices_ = BoardAddBootDevices(diskDir_, stickDir_);
    ASSERT_NE(devices_.disk, nullptr);
    ASSERT_NE(devices_.stick, nullptr);
    ASSERT_NE(devices_.legacyBios, nullptr);
    disk_ = HandlePathBytes(devices_.disk);
    stick_ = HandlePathBytes(devices_.stick);
    // A pending flow can send a launch another way, as the removable-flow test shows, so each test
    // starts with none.
    gPendingBootFlow = 0;
  }
  static std::string MakeDir(const std::string &name) {
    std::string dir = ::testing::TempDir() + "boot_launch_" + name;
    std::string command = "mkdir -p '" + dir + "'";
    // With -p a folder that already exists from an earlier run is not an error.
    EXPECT_EQ(system(command.c_str()), 0);
    return dir;
  }
  // A boot image found at exactly this path.
  int ImageAt(const Bytes &path, EFI_STATUS load = EFI_SUCCESS, EFI_STATUS exit = EFI_SUCCESS,
              void (*whileRunning)(EFI_HANDLE) = nullptr) {
    // The spec takes a raw pointer into the path, so the bytes are kept in paths_ while the
    // fixture lives. When paths_ grows, the inner vectors are moved but their heap buffers stay in
    // place, so pointers given out earlier remain valid.
    paths_.push_back(path);
    HostBootImageSpec spec;
    spec.devicePath = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(paths_.back().data());
    spec.loadStatus = load;
    spec.exitStatus = exit;
    spec.whileRunning = whileRunning;
    return HostAddBootImage(spec);
  }
  static UINTN LoadedImages() {
    UINTN count = 0;
    EFI_HANDLE *handles = nullptr;
    // When no handle carries the protocol the lookup itself fails, which counts as zero images.
    if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID *>(&EFI_LOADED_IMAGE_PROTOCOL_GUID), nullptr,
                                          &count, &handles))) {
      return 0;
    }
    // The handle buffer comes from the pool and is the caller's to free; only the count is wanted.
    gBS->FreePool(handles);
    return count;
  }
  // The device's own end node has to go first, as a reader stops at the first one it meets; a new
  // one closes the path after the file.
  Bytes OnDisk(const std::u16string &file) { return Concat({WithoutEnd(disk_), FileNode(file), EndNode()}); }
  Bytes OnStick(const std::u16string &file) { return Concat({WithoutEnd(stick_), FileNode(file), EndNode()}); }
  // The disk's hard-drive node alone, as a short-form option holds it.
  Bytes DiskHardDriveNode() {
    Bytes path = WithoutEnd(disk_);
    for (size_t at = 0; at < path.size();) {
      // A node's length is in bytes 2 and 3, low byte first, and includes the 4-byte header, so
      // adding it leads to the next node: 0x2A, 0x00 is a step of 42 bytes, the size of a
      // hard-drive node.
      size_t length = path[at + 2] | (path[at + 3] << 8);
      if (path[at] == 4 && path[at + 1] == 1) return Bytes(path.begin() + at, path.begin() + at + length);
      at += length;
    }
    return {};
  }
  void AddOption(uint16_t number, const Bytes &paths, const Bytes &optional = {}, const std::u16string &text = u"OS") {
    char16_t name[9] = u"Boot0000";
    // Writes four hex digits, highest first: for 0x001A the shifts 12, 8, 4 and 0 pick 0, 0, 1 and
    // A, giving Boot001A.
    for (int i = 0; i < 4; i++) name[4 + i] = u"0123456789ABCDEF"[(number >> (12 - 4 * i)) & 0xF];
    ASSERT_EQ(PutVar(name, kGlobal, LoadOption(LOAD_OPTION_ACTIVE, text, paths, optional)), EFI_SUCCESS);
  }

  std::string diskDir_, stickDir_;
  BoardBootDevices devices_;
  Bytes disk_, stick_;
  std::vector<Bytes> paths_;
};

TEST_F(LaunchTest, EachKindOfOptionRunsItsImageWithItsLoadOptionsAndBootCurrent) {
  int loader = ImageAt(OnDisk(u"\\EFI\\OS\\LOADER.EFI"));
  int removable = ImageAt(OnStick(u"\\EFI\\BOOT\\BOOTX64.EFI"));
  int other = ImageAt(OnDisk(u"\\EFI\\OTHER\\GRUB.EFI"));
  AddOption(1, OnDisk(u"\\EFI\\OS\\LOADER.EFI"), {'a', 'b', 'c'});
  AddOption(2, stick_);  // the stick itself: its removable-media default
  // This short form leaves out the nodes that lead to the disk, so the launch has to find the disk
  // from its hard-drive node.
  AddOption(3, Concat({DiskHardDriveNode(), FileNode(u"\\EFI\\OTHER\\GRUB.EFI"), EndNode()}), {7});
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  struct Row {
    uint16_t number;
    int image;
    Bytes options;
  } rows[] = {{1, loader, {'a', 'b', 'c'}}, {2, removable, {}}, {3, other, {7}}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.number);
    // The run records pile up over the rows, so the count taken here shows that this launch added
    // exactly one.
    size_t before = HostBootImageRuns().size();
    gPostState = 3;
    EXPECT_EQ(LaunchBootOptionByNumber(row.number, nullptr, 0), EFI_SUCCESS);
    ASSERT_EQ(HostBootImageRuns().size(), before + 1);
    const HostBootImageRun &run = HostBootImageRuns().back();
    EXPECT_EQ(run.image, row.image);
    EXPECT_EQ(run.loadOptions, row.options);
    EXPECT_EQ(run.bootCurrent, std::optional<uint16_t>(row.number));
    EXPECT_FALSE(GetVar(u"BootCurrent", kGlobal).has_value()) << "deleted when the launch returns";
    EXPECT_EQ(gPostState, 3) << "the post state comes back";
  }
  EXPECT_EQ(LaunchBootOptionByNumber(9, nullptr, 0), EFI_NOT_FOUND);
}

TEST_F(LaunchTest, AFileMissingBehindAFilePathIsNotReplacedByTheDefaultLoader) {
  int removable = ImageAt(OnStick(u"\\EFI\\BOOT\\BOOTX64.EFI"));
  AddOption(1, OnStick(u"\\EFI\\GONE\\LOADER.EFI"));
  AddOption(2, OnDisk(u"\\EFI\\GONE\\LOADER.EFI"));
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  // The option's own path names a file: the fallback needs a path that ends
  // at the file system, so nothing else is tried for either.
  EXPECT_EQ(LaunchBootOptionByNumber(1, nullptr, 0), EFI_NOT_FOUND);
  EXPECT_EQ(LaunchBootOptionByNumber(2, nullptr, 0), EFI_NOT_FOUND);
  // The stick does have a default loader registered, which gives the zero its meaning: option 1
  // could have fallen back to it and must not.
  EXPECT_EQ(HostImageStartCount(removable), 0u);
  size_t errors = 0;
  for (const auto &record : HostStatusCodeLog()) {
    if (record.value == EFI_SW_DXE_BS_EC_BOOT_OPTION_LOAD_ERROR) errors++;
  }
  EXPECT_EQ(errors, 2u) << "each failed load is reported";
}

// The length of 11 is the 4-byte header, two bytes each for vendor and product, and one each for
// class, subclass and protocol. 0xFF in those last three matches any device, as does 0xFFFF for
// vendor or product.
Bytes UsbClassNode(uint16_t vendor, uint16_t product) {
  Bytes node = {3, 15, 11, 0};
  Put16(node, vendor);
  Put16(node, product);
  node.insert(node.end(), {0xFF, 0xFF, 0xFF});
  return node;
}
// The fixed part is 10 bytes: header, interface number, vendor and product. The serial follows as
// UCS-2 without a terminator, so the 20 characters used below make a node of 10 + 40 = 50 bytes.
Bytes UsbWwidNode(uint16_t vendor, uint16_t product, const std::u16string &serial) {
  Bytes node = {3, 16};
  Put16(node, static_cast<uint16_t>(10 + 2 * serial.size()));
  Put16(node, 0);
  Put16(node, vendor);
  Put16(node, product);
  for (char16_t c : serial) Put16(node, c);
  return node;
}

// Short-form USB options name the device, not its port: the stick is found
// wherever it is plugged in and its default loader is booted.
TEST_F(LaunchTest, UsbClassAndWwidOptionsBootTheStickWhereverItIs) {
  int removable = ImageAt(OnStick(u"\\EFI\\BOOT\\BOOTX64.EFI"));
  AddOption(1, Concat({UsbClassNode(0x0781, 0x5581), EndNode()}));
  AddOption(2, Concat({UsbClassNode(0xFFFF, 0xFFFF), EndNode()}));
  AddOption(3, Concat({UsbWwidNode(0x0781, 0x5581, u"4C530001230917110253"), EndNode()}));
  // The last three options must find nothing: another vendor, a serial that differs in its last
  // digit, and an empty serial, which does not stand for any serial.
  AddOption(4, Concat({UsbClassNode(0x1234, 0x5581), EndNode()}));
  AddOption(5, Concat({UsbWwidNode(0x0781, 0x5581, u"4C530001230917110254"), EndNode()}));
  AddOption(6, Concat({UsbWwidNode(0x0781, 0x5581, u""), EndNode()}));
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  struct Row {
    uint16_t number;
    EFI_STATUS status;
  } rows[] = {{1, EFI_SUCCESS}, {2, EFI_SUCCESS},   {3, EFI_SUCCESS},
              {4, EFI_NOT_FOUND}, {5, EFI_NOT_FOUND}, {6, EFI_NOT_FOUND}};
  for (const Row &row : rows) {
    uint32_t before = HostImageStartCount(removable);
    EXPECT_EQ(LaunchBootOptionByNumber(row.number, nullptr, 0), row.status) << row.number;
    EXPECT_EQ(HostImageStartCount(removable) - before, row.status == EFI_SUCCESS ? 1u : 0u) << row.number;
  }
}

TEST_F(LaunchTest, RefusedAndFailingImagesReturnTheirStatusAndReportIt) {
  // The two images fail at different stages: this one when it is loaded, so it never starts, the
  // next one only by the status it returns after running.
  int refused = ImageAt(OnDisk(u"\\EFI\\BAD.EFI"), EFI_SECURITY_VIOLATION);
  int failing = ImageAt(OnDisk(u"\\EFI\\FAIL.EFI"), EFI_SUCCESS, EFI_LOAD_ERROR);
  AddOption(1, OnDisk(u"\\EFI\\BAD.EFI"));
  AddOption(2, OnDisk(u"\\EFI\\FAIL.EFI"));
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  // Cleared after enumeration so that the records examined below come from the two launches.
  HostStatusCodeClear();
  UINTN imagesBefore = LoadedImages();
  EXPECT_TRUE(EFI_ERROR(LaunchBootOptionByNumber(1, nullptr, 0)));
  EXPECT_EQ(HostImageStartCount(refused), 0u);
  EXPECT_EQ(HostImageLoadCount(refused), 1u);
  EXPECT_EQ(LoadedImages(), imagesBefore) << "the refused image's handle is unloaded";
  EXPECT_EQ(LaunchBootOptionByNumber(2, nullptr, 0), EFI_LOAD_ERROR);
  EXPECT_EQ(HostImageStartCount(failing), 1u);
  bool readyToBoot = false, failed = false;
  for (const auto &record : HostStatusCodeLog()) {
    readyToBoot |= record.value == EFI_SW_DXE_BS_PC_READY_TO_BOOT_EVENT;
    failed |= record.value == EFI_SW_DXE_BS_EC_BOOT_OPTION_FAILED;
  }
  EXPECT_TRUE(readyToBoot);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(GetVar(u"BootCurrent", kGlobal).has_value());
}

// The notify function gets no context and cannot reach the fixture, so the count lives outside it;
// the test sets it to zero before launching.
int gReadyToBootSeen;
VOID EFIAPI CountReadyToBoot(EFI_EVENT, VOID *) { gReadyToBootSeen++; }

TEST_F(LaunchTest, EveryLaunchSignalsTheReadyToBootGroup) {
  EFI_EVENT event = nullptr;
  ASSERT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountReadyToBoot, nullptr,
                               &EFI_EVENT_GROUP_READY_TO_BOOT_GUID, &event),
            EFI_SUCCESS);
  gReadyToBootSeen = 0;
  ImageAt(OnDisk(u"\\EFI\\OS\\LOADER.EFI"));
  AddOption(1, OnDisk(u"\\EFI\\OS\\LOADER.EFI"));
  // No image is registered at this path, so the second launch fails, yet it must signal the group
  // as well: hence the count of 2.
  AddOption(2, OnDisk(u"\\EFI\\NONE.EFI"));
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  LaunchBootOptionByNumber(1, nullptr, 0);
  LaunchBootOptionByNumber(2, nullptr, 0);
  EXPECT_EQ(gReadyToBootSeen, 2);
  gBS->CloseEvent(event);
}

// Runs while the shell image is running and publishes the shell protocol on a new handle, as a
// shell does when it starts. The interface is just the address of a static, which stays valid
// after the return; nothing may call through it.
VOID StartShell(EFI_HANDLE) {
  EFI_HANDLE handle = nullptr;
  static int shellInterface;
  gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID *>(&EFI_SHELL_PROTOCOL_GUID), EFI_NATIVE_INTERFACE,
                                &shellInterface);
}

TEST_F(LaunchTest, ShellLaunchLeavesTheConsoleInTextModeThreeWithTheCursorShown) {
  static const EFI_GUID kShellFile = EFI_GUID_INIT(0xC57AD6B7, 0x0515, 0x40A8, 0x9D, 0x21, 0x55, 0x16, 0x52, 0x85,
                                                   0x4E, 0x37);
  HostBootImageSpec spec;
  spec.fileGuid = &kShellFile;
  spec.whileRunning = StartShell;
  int shell = HostAddBootImage(spec);
  HostFvFile file;
  file.name = kShellFile;
  file.type = EFI_FV_FILETYPE_APPLICATION;
  // The file in the volume and the image spec carry the same GUID, which ties a launch by file
  // GUID to the image that is counted.
  ASSERT_NE(HostAddFirmwareVolume(EFI_GUID_INIT(0x1, 0x2, 0x3, 4, 5, 6, 7, 8, 9, 10, 11), {file}), nullptr);
  ASSERT_EQ(HostConsoleInstall(), EFI_SUCCESS);
  ASSERT_NE(gST->ConOut, nullptr);
  // Hidden beforehand, so that the last check shows the launch turned the cursor on.
  gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  EXPECT_EQ(LaunchFvFileByGuid(&kShellFile), EFI_SUCCESS);
  EXPECT_EQ(HostImageStartCount(shell), 1u);
  // MaxMode is a count of modes, so mode 3 can exist only when it is at least 4.
  if (gST->ConOut->Mode->MaxMode > 3) {
    EXPECT_EQ(gST->ConOut->Mode->Mode, 3);
  }
  EXPECT_TRUE(gST->ConOut->Mode->CursorVisible);
}

TEST_F(LaunchTest, FileFromAnyVolumeTriesEveryVolumeUntilOneBoots) {
  int removable = ImageAt(OnStick(u"\\EFI\\BOOT\\BOOTX64.EFI"));
  // Only the stick has an image at this path, so success means the search got as far as that
  // volume.
  EXPECT_EQ(LaunchFileFromAnyVolume(kRemovableMediaBootPath), EFI_SUCCESS);
  EXPECT_EQ(HostImageStartCount(removable), 1u);
  EXPECT_FALSE(HostBootImageRuns().back().bootCurrent.has_value()) << "a file launch sets no BootCurrent";
  EXPECT_EQ(LaunchFileFromAnyVolume(u"\\NOWHERE.EFI"), EFI_NOT_FOUND);
}

TEST_F(LaunchTest, RemovableBootFlowHandsTheBootToTheOverrideProtocol) {
  int loader = ImageAt(OnDisk(u"\\EFI\\OS\\LOADER.EFI"));
  AddOption(1, OnDisk(u"\\EFI\\OS\\LOADER.EFI"));
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  gPendingBootFlow = BOOT_FLOW_BOOT_REMOVABLE;
  gPostState = 3;
  // The loader of option 1 is registered and could boot, but the pending flow takes precedence and
  // the missing protocol ends the launch.
  EXPECT_EQ(LaunchBootOptionByNumber(1, nullptr, 0), EFI_UNSUPPORTED) << "no override protocol on this board";
  EXPECT_EQ(gPostState, 7) << "stays booting";
  // Static so that the lambda below can use it without a capture, which it needs to convert to a
  // plain function pointer. The separate reset is there because a static is initialised once, even
  // when the test is repeated in one process.
  static int calls;
  calls = 0;
  static BOOT_OVERRIDE_PROTOCOL override = {[]() EFIAPI -> EFI_STATUS {
    calls++;
    return EFI_SUCCESS;
  }};
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&handle, const_cast<EFI_GUID *>(&BOOT_OVERRIDE_PROTOCOL_GUID),
                                          EFI_NATIVE_INTERFACE, &override),
            EFI_SUCCESS);
  EXPECT_EQ(LaunchBootOptionByNumber(1, nullptr, 0), EFI_SUCCESS);
  EXPECT_EQ(calls, 1);
  // The override takes the place of the option's own image: the launch succeeds and the loader is
  // still not started.
  EXPECT_EQ(HostImageStartCount(loader), 0u);
  gPendingBootFlow = 0;
}

TEST_F(LaunchTest, LaunchWithoutAPathIsRefusedBeforeAnythingRuns) {
  HostStatusCodeClear();
  // Both logs must stay empty, so the null option has to be turned down before a legacy boot is
  // tried or a status code reported.
  EXPECT_EQ(LaunchBootOption(nullptr, nullptr, 0, TRUE), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(HostLegacyBootLog().empty());
  EXPECT_TRUE(HostStatusCodeLog().empty());
}

}  // namespace
}  // namespace boot_test
