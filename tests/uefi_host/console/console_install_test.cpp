// Installing the consoles: handles, protocols, system table, teardown.
#include <cstring>

#include "boot/host_boot.h"
#include "console_fixture.h"
#include "uefi/protocols/console_control.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/edid.h"
#include "uefi/protocols/simple_pointer.h"
#include "uefi/protocols/simple_text_in_ex.h"

namespace {

using ConsoleInstall = ConsoleFixture;

// Checks what HostConsoleInstall adds to a started host firmware and what HostFirmwareStop takes
// away again. The fixture has already started the firmware and installed the consoles with default
// options when a test body begins, so the first tests just read the finished state through gST,
// the boot services and the two handles. Tests that need other options stop that firmware first
// and run their own cycles of start, install and stop.
TEST_F(ConsoleInstall, SystemTableNamesTheConsoleHandleAndItsCrcHolds) {
  EXPECT_EQ(gST->ConsoleInHandle, HostConsoleHandle());
  EXPECT_EQ(gST->ConsoleOutHandle, HostConsoleHandle());
  EXPECT_EQ(gST->StandardErrorHandle, HostConsoleHandle());
  EXPECT_NE(gST->ConIn, nullptr);
  EXPECT_NE(gST->ConOut, nullptr);
  // Standard error has no output of its own: it is the same protocol instance as ConOut, so text
  // sent to either one goes to the same place.
  EXPECT_EQ(gST->StdErr, gST->ConOut);

  // The CRC of a table is computed with its own CRC32 field taken as zero. The field is cleared in
  // a copy, because clearing it in gST would destroy the value to compare with.
  EFI_SYSTEM_TABLE copy = *gST;
  copy.Hdr.CRC32 = 0;
  UINT32 crc = 0;
  ASSERT_EQ(gBS->CalculateCrc32(&copy, copy.Hdr.HeaderSize, &crc), EFI_SUCCESS);
  EXPECT_EQ(crc, gST->Hdr.CRC32);
}

TEST_F(ConsoleInstall, ConsoleHandleCarriesEveryConsoleProtocol) {
  struct Expect {
    const EFI_GUID *guid;
    const char *name;
  } expected[] = {{&EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, "text input"},
                  {&EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID, "text input ex"},
                  {&EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, "text output"},
                  {&EFI_CONSOLE_CONTROL_PROTOCOL_GUID, "console control"},
                  {&EFI_SIMPLE_POINTER_PROTOCOL_GUID, "simple pointer"},
                  {&EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, "graphics output"}};
  for (const Expect &e : expected) {
    VOID *interface = nullptr;
    EXPECT_EQ(gBS->HandleProtocol(HostConsoleHandle(), e.guid, &interface), EFI_SUCCESS) << e.name;
    EXPECT_NE(interface, nullptr) << e.name;
  }
  VOID *interface = nullptr;
  EXPECT_EQ(gBS->HandleProtocol(HostConsoleHandle(), &EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, &interface), EFI_SUCCESS);
  // The handle and the system table must lead to the same instance, so that it makes no difference
  // which way a client finds its input.
  EXPECT_EQ(interface, gST->ConIn);
  // A splitter's handle has no device path; the display's handle does.
  EXPECT_EQ(gBS->HandleProtocol(HostConsoleHandle(), &EFI_DEVICE_PATH_PROTOCOL_GUID, &interface), EFI_UNSUPPORTED);
}

TEST_F(ConsoleInstall, DisplayHandleHasPathGopAndEdidNamingThePreferredMode) {
  VOID *path = nullptr, *gop = nullptr, *consoleGop = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(HostDisplayHandle(), &EFI_DEVICE_PATH_PROTOCOL_GUID, &path), EFI_SUCCESS);
  ASSERT_EQ(gBS->HandleProtocol(HostDisplayHandle(), &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &gop), EFI_SUCCESS);
  ASSERT_EQ(gBS->HandleProtocol(HostConsoleHandle(), &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &consoleGop), EFI_SUCCESS);
  // One Graphics Output instance sits on both handles, so a mode set through either is seen
  // through the other.
  EXPECT_EQ(gop, consoleGop);
  // The path walks by node lengths to an end node: PciRoot, then a PCI node.
  const UINT8 *node = static_cast<const UINT8 *>(path);
  EXPECT_EQ(node[0], 0x02);
  // Bytes 2 and 3 hold the length of the whole node, header included, low byte first. Length bytes
  // 0x0C and 0x00, for example, move the pointer on by 12.
  node += node[2] | (node[3] << 8);
  EXPECT_EQ(node[0], 0x01);
  node += node[2] | (node[3] << 8);
  EXPECT_EQ(node[0], END_DEVICE_PATH_TYPE);
  EXPECT_EQ(node[1], END_ENTIRE_DEVICE_PATH_SUBTYPE);

  EFI_EDID_ACTIVE_PROTOCOL *active = nullptr;
  EFI_EDID_DISCOVERED_PROTOCOL *discovered = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(HostDisplayHandle(), &EFI_EDID_ACTIVE_PROTOCOL_GUID, (VOID **)&active), EFI_SUCCESS);
  ASSERT_EQ(gBS->HandleProtocol(HostDisplayHandle(), &EFI_EDID_DISCOVERED_PROTOCOL_GUID, (VOID **)&discovered),
            EFI_SUCCESS);
  ASSERT_EQ(active->SizeOfEdid, 128u);
  ASSERT_EQ(discovered->SizeOfEdid, 128u);
  const UINT8 *e = active->Edid;
  static const UINT8 header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  EXPECT_EQ(std::memcmp(e, header, 8), 0);
  // The 128 bytes of an EDID block must add up to 0 modulo 256, so the sum is kept in a single
  // byte.
  UINT8 sum = 0;
  for (int i = 0; i < 128; ++i) sum = UINT8(sum + e[i]);
  EXPECT_EQ(sum, 0) << "checksum";
  EXPECT_NE(e[24] & 0x02, 0) << "first detailed timing is preferred";
  // Preferred size as readers decode it from the first detailed timing.
  EXPECT_EQ(((e[58] >> 4) << 8) | e[56], 1024);
  // The height is split in two: the low eight bits in byte 59, the high four in the upper half of
  // byte 61. 768 is 0x300, so they hold 0x00 and 3, and 3 << 8 gives 768.
  EXPECT_EQ(((e[61] >> 4) << 8) | e[59], 768);
}

TEST_F(ConsoleInstall, EdidFollowsTheChosenModeOrIsAbsent) {
  // The fixture's install used the default options, and a second install in a running firmware is
  // refused, so each case gets a firmware of its own.
  HostFirmwareStop();
  struct Case {
    // Index of the video mode the EDID is to name; -1 asks for no EDID.
    int32_t preferred;
    int width, height;  // 0: no EDID
  } cases[] = {{3, 1920, 1080}, {0, 800, 600}, {-1, 0, 0}};
  for (const Case &c : cases) {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    HostConsoleOptions o;
    o.edidPreferredMode = c.preferred;
    ASSERT_EQ(HostConsoleInstall(o), EFI_SUCCESS);
    EFI_EDID_ACTIVE_PROTOCOL *active = nullptr;
    EFI_STATUS status = gBS->HandleProtocol(HostDisplayHandle(), &EFI_EDID_ACTIVE_PROTOCOL_GUID, (VOID **)&active);
    if (c.width == 0) {
      EXPECT_EQ(status, EFI_UNSUPPORTED);
      EXPECT_TRUE(HostDisplayEdid().empty());
    } else {
      ASSERT_EQ(status, EFI_SUCCESS);
      // For 1920, which is 0x780, byte 56 holds 0x80 and the upper half of byte 58 holds 7: 7 *
      // 256 + 128 = 1920.
      EXPECT_EQ(((active->Edid[58] >> 4) << 8) | active->Edid[56], c.width);
      EXPECT_EQ(((active->Edid[61] >> 4) << 8) | active->Edid[59], c.height);
    }
    HostFirmwareStop();
  }
  // TearDown stops the firmware once more, so the test hands it a running one.
  ASSERT_NE(HostFirmwareStart(), nullptr);
}

TEST_F(ConsoleInstall, RefusesASecondInstallAndBadOptions) {
  EXPECT_EQ(HostConsoleInstall(), EFI_ALREADY_STARTED);
  HostFirmwareStop();
  // With no firmware running, the answer changes from EFI_ALREADY_STARTED to EFI_NOT_STARTED: the
  // stop has also ended the earlier install.
  EXPECT_EQ(HostConsoleInstall(), EFI_NOT_STARTED);
  struct Case {
    const char *what;
    // Spoils one thing in otherwise default options, so a refusal can be put down to that change.
    // A lambda without captures converts to this plain function pointer.
    void (*change)(HostConsoleOptions &);
  } cases[] = {
      {"mode 0 unsupported", [](HostConsoleOptions &o) { o.textModes[0] = {0, 0}; }},
      {"initial text mode unsupported", [](HostConsoleOptions &o) { o.textModes[1] = {0, 0};
         // The initial mode is pointed at the emptied entry, so the case does not depend on which
         // text mode the defaults start in.
         o.initialTextMode = 1; }},
      {"no video modes", [](HostConsoleOptions &o) { o.videoModes.clear(); }},
      {"initial video mode missing", [](HostConsoleOptions &o) { o.initialVideoMode = 4; }},
      {"EDID mode missing", [](HostConsoleOptions &o) { o.edidPreferredMode = 4; }},
      {"empty video mode", [](HostConsoleOptions &o) { o.videoModes[2] = {0, 768}; }},
  };
  for (const Case &c : cases) {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    HostConsoleOptions o;
    c.change(o);
    EXPECT_EQ(HostConsoleInstall(o), EFI_INVALID_PARAMETER) << c.what;
    EXPECT_FALSE(HostConsoleInstalled()) << c.what;
    EXPECT_EQ(gST->ConOut, nullptr) << c.what;
    // Nothing half-installed stays behind.
    UINTN count = 0;
    EFI_HANDLE *handles = nullptr;
    // Searching by protocol finds a leftover on whatever handle it might sit. When nothing is
    // found no buffer is returned, so there is none to free.
    EXPECT_EQ(gBS->LocateHandleBuffer(ByProtocol, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, nullptr, &count, &handles),
              EFI_NOT_FOUND)
        << c.what;
    EXPECT_EQ(HostConsoleInstall(), EFI_SUCCESS) << c.what;  // a good install still works
    HostFirmwareStop();
  }
  ASSERT_NE(HostFirmwareStart(), nullptr);
}

TEST_F(ConsoleInstall, StopRemovesEverythingAndARestartInstallsAfresh) {
  // These keys are never read, so the stop has to drop them. After the restart both the pending
  // count and ReadKeyStroke must find an empty queue.
  HostConsoleQueueText(u"abc");
  HostFirmwareStop();
  EXPECT_FALSE(HostConsoleInstalled());
  EXPECT_EQ(HostPoolLeakedAtStop(), 0u);
  ASSERT_NE(HostFirmwareStart(), nullptr);
  ASSERT_EQ(HostConsoleInstall(), EFI_SUCCESS);
  EXPECT_EQ(HostConsolePendingKeys(), 0u);
  EFI_INPUT_KEY key;
  EXPECT_EQ(gST->ConIn->ReadKeyStroke(gST->ConIn, &key), EFI_NOT_READY);
}

}  // namespace
