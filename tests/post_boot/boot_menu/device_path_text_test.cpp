// Display texts of device paths, node by node, and paths that are damaged
// or too long for the work area.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device_path_text.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "host_firmware.h"
#include "text_ui_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds one node. The length in bytes 2 and 3, low byte first, counts the four-byte header too:
// Node(1, 1, {0, 2}) gives {1, 1, 6, 0, 0, 2}.
Bytes Node(uint8_t type, uint8_t subType, Bytes body) {
  size_t length = body.size() + 4;
  Bytes node = {type, subType, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  node.insert(node.end(), body.begin(), body.end());
  return node;
}
Bytes End() { return {0x7F, 0xFF, 4, 0}; }
// Joins nodes as they are and adds no end node. A caller has to put End() last, or the walk under
// test would run off the buffer.
Bytes Path(std::initializer_list<Bytes> nodes) {
  Bytes path;
  for (const Bytes &n : nodes) path.insert(path.end(), n.begin(), n.end());
  return path;
}
// Low byte first: 0x0A0341D0 becomes D0 41 03 0A.
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
// The same joining as Path, named apart for the fields inside one node's body.
Bytes Cat(std::initializer_list<Bytes> parts) { return Path(parts); }
Bytes Zeros(size_t n) { return Bytes(n, 0); }
// Each character takes two bytes, low byte first, and two zero bytes end the name.
Bytes FileName(const std::u16string &name) {
  Bytes b;
  for (char16_t c : name) {
    b.push_back(uint8_t(c));
    b.push_back(uint8_t(c >> 8));
  }
  b.push_back(0);
  b.push_back(0);
  return b;
}
// A hard-drive node: partition, start, size, signature, MBR type, signature type.
Bytes HardDrive(uint32_t partition, Bytes signature, uint8_t mbrType, uint8_t sigType) {
  // Pads a four-byte MBR signature with zeros to the 16 bytes of the field. The body is then 4 +
  // 16 + 16 + 2 = 38 bytes and the node 42, with start and size left zero.
  signature.resize(16);
  return Node(4, 1, Cat({Le32(partition), Zeros(16), signature, {mbrType, sigType}}));
}
// The first three GUID fields are stored low byte first, so 78 56 34 12 prints as 12345678, BC 9A
// as 9abc and F0 DE as def0. The last eight bytes print in stored order.
const Bytes kGuidBytes = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                          0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

class DevicePathTextTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(HostFirmwareStart(), nullptr); }
  void TearDown() override { HostFirmwareStop(); }
  // The text comes from pool and belongs to the caller, so it is copied out and freed here. A null
  // result becomes "(null)", which no case expects, so it fails as a readable mismatch.
  std::string Text(const Bytes &path) {
    CHAR16 *text = DevicePathToDisplayText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(path.data()));
    if (text == nullptr) return "(null)";
    std::string out = Utf8(std::u16string(text));
    FreePoolAndClear(&text);
    return out;
  }
};

// PCI bodies are function, then device, but the text gives the device first: {2, 0x1F} is
// "PCI(1F|2)". An MBR signature is read low byte first, so EF BE AD DE prints as DEADBEEF.
// Hard-drive and unknown nodes have no closing backslash, so the next text follows directly.
TEST_F(DevicePathTextTest, EachNodeKindHasItsText) {
  struct Case {
    const char *what;
    Bytes path;
    std::string text;
  } cases[] = {
      {"a SATA disk's partition: ACPI gives nothing, SATA the default text, GUID signature",
       Path({Node(2, 1, Cat({Le32(0x0A0341D0), Le32(0)})), Node(1, 1, {2, 0x1F}), Node(3, 0x12, Zeros(6)),
             HardDrive(1, kGuidBytes, 2, 2), End()}),
       "PCI(1F|2)\\DevicePath(Type 3, SubType 12)HD(Part1,Sig12345678-9abc-def0-0123-456789abcdef)"},
      {"MBR signature", Path({HardDrive(3, {0xEF, 0xBE, 0xAD, 0xDE}, 1, 1), End()}), "HD(Part3,SigDEADBEEF)"},
      {"no signature", Path({HardDrive(2, {}, 1, 0), End()}), "HD(Part2,MBRType=01,SigType=00)"},
      {"USB stick", Path({Node(1, 1, {0, 0x14}), Node(3, 5, {3, 0}), End()}), "PCI(14|0)\\USB(3,0)\\"},
      {"ATAPI secondary slave", Path({Node(3, 1, {1, 1, 0, 0}), End()}), "ATA(Sec,Sl)\\"},
      {"ATAPI primary master", Path({Node(3, 1, {0, 0, 0, 0}), End()}), "ATA(Pri,Ma)\\"},
      {"SCSI", Path({Node(3, 2, {0x0A, 0, 2, 0}), End()}), "SCSI(a,2)\\"},
      {"CD-ROM", Path({Node(4, 2, Cat({Le32(0x1B), Zeros(16)})), End()}), "CDROM(Entry1b)\\"},
      {"file path", Path({Node(4, 4, FileName(u"\\EFI\\BOOT\\BOOTX64.EFI")), End()}), "\\EFI\\BOOT\\BOOTX64.EFI\\"},
      {"vendor hardware", Path({Node(1, 4, kGuidBytes), End()}), "VenHw(12345678-9abc-def0-0123-456789abcdef)\\"},
      {"vendor media", Path({Node(4, 3, kGuidBytes), End()}), "VenMedia(12345678-9abc-def0-0123-456789abcdef)\\"},
      {"a type-0xFF node, then an instance end that does not end the text",
       Path({Node(0xFF, 0, {}), {0x7F, 0x01, 4, 0}, Node(1, 1, {0, 2}), End()}), "|PCI(2|0)\\"},
      {"unknown node", Path({Node(5, 1, Zeros(8)), End()}), "DevicePath(Type 5, SubType 1)"},
  };
  // EXPECT and not ASSERT, so one wrong text does not hide the cases after it; the label tells
  // which one failed.
  for (const Case &c : cases) EXPECT_EQ(Text(c.path), c.text) << c.what;
}

// Two rules are checked. A node too short for its fields gets the default type and subtype text,
// and the walk goes on. A length below the four header bytes stops the walk, and the text made so
// far is kept: the PCI(4|0) after the zero-length node never shows.
TEST_F(DevicePathTextTest, DamagedNodesAreNotReadPastTheirLength) {
  struct Case {
    const char *what;
    Bytes path;
    std::string text;
  } cases[] = {
      // A PCI node that ends at its header has no function or device to read.
      {"PCI node without its fields", Path({Node(1, 1, {}), End()}), "DevicePath(Type 1, SubType 1)"},
      {"hard-drive node cut short", Path({Node(4, 1, Le32(1)), End()}), "DevicePath(Type 4, SubType 1)"},
      // A node length below the header ends the walk instead of looping.
      {"zero-length node", Path({Node(1, 1, {0, 3}), {1, 1, 0, 0}, Node(1, 1, {0, 4}), End()}), "PCI(3|0)\\"},
      {"length 3", Path({Node(1, 1, {0, 3}), {3, 5, 3, 0}, End()}), "PCI(3|0)\\"},
      // A file name without its zero is read up to the node's end only.
      {"file name without a zero", Path({Node(4, 4, {'A', 0, 'B', 0}), End()}), "AB\\"},
  };
  for (const Case &c : cases) EXPECT_EQ(Text(c.path), c.text) << c.what;
}

// 511 / 9 is 56 with 7 left over, so 56 whole nodes give 504 characters. A 57th would need 513,
// and it is left out whole rather than cut in the middle.
TEST_F(DevicePathTextTest, TextEndsAtTheLastNodeThatFitsTheWorkArea) {
  Bytes path;
  // 200 nodes would need 1,800 characters, well past the work area, while the path itself is well
  // formed.
  for (int i = 0; i < 200; i++) {
    Bytes usb = Node(3, 5, {0x0F, 0});
    path.insert(path.end(), usb.begin(), usb.end());
  }
  Bytes end = End();
  path.insert(path.end(), end.begin(), end.end());
  std::string text = Text(path);
  // "USB(f,0)\" is 9 characters; 511 characters and a zero fit 1,024 bytes.
  EXPECT_EQ(text.size(), 56u * 9u);
  // Two whole nodes from the start: the text keeps the beginning of the path and loses its tail.
  EXPECT_EQ(text.substr(0, 18), "USB(f,0)\\USB(f,0)\\");
}

}  // namespace
