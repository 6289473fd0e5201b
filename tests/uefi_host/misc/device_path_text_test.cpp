// Device Path To Text: standard forms for typical paths, the display-only
// and shortcut variants, unknown and malformed nodes, and pool results.
#include <string>
#include <vector>

#include "misc_fixture.h"

namespace {

// Builds a device path node by node.
class PathBuilder {
 public:
  // The length field counts the 4-byte header as well as the body and is stored low byte first.
  // The returned reference allows calls to be chained.
  PathBuilder &Node(UINT8 type, UINT8 subType, const std::vector<uint8_t> &body) {
    size_t length = 4 + body.size();
    bytes_.push_back(type);
    bytes_.push_back(subType);
    bytes_.push_back(static_cast<uint8_t>(length));
    bytes_.push_back(static_cast<uint8_t>(length >> 8));
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    return *this;
  }
  PathBuilder &InstanceEnd() { return Node(END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, {}); }
  // The end node is added once, however often this is called. Nodes appended afterwards would lie
  // behind it, and appending may also move the bytes the returned pointer refers to.
  const EFI_DEVICE_PATH_PROTOCOL *Path() {
    if (!ended_) Node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {});
    ended_ = true;
    return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(bytes_.data());
  }

 private:
  std::vector<uint8_t> bytes_;
  bool ended_ = false;
};

template <typename T>
void Put(std::vector<uint8_t> &out, T value) {
  // Low byte first, whatever the width: a UINT16 of 0x0781 becomes 81 07. Widening to 64 bits
  // first keeps the shifts valid for every type used here.
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
}
std::vector<uint8_t> Guid(const EFI_GUID &g) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&g);
  return std::vector<uint8_t>(p, p + 16);
}
std::vector<uint8_t> Acpi(UINT32 hid, UINT32 uid) {
  std::vector<uint8_t> b;
  Put(b, hid);
  Put(b, uid);
  return b;
}
// The node stores the function before the device, the reverse of the argument order and of the
// text.
std::vector<uint8_t> Pci(UINT8 device, UINT8 function) { return {function, device}; }
std::vector<uint8_t> Wide(const std::u16string &s) {
  std::vector<uint8_t> b;
  // The terminator added after the loop is part of the node's body.
  for (char16_t c : s) Put(b, static_cast<UINT16>(c));
  Put(b, static_cast<UINT16>(0));
  return b;
}
std::vector<uint8_t> HardDrive(UINT32 number, UINT64 start, UINT64 size, const std::vector<uint8_t> &signature,
                               UINT8 mbrType, UINT8 signatureType) {
  std::vector<uint8_t> b;
  Put(b, number);
  Put(b, start);
  Put(b, size);
  std::vector<uint8_t> sig = signature;
  // The signature field is 16 bytes whatever its kind: a GUID fills it, and a 4-byte MBR signature
  // is padded with zeros.
  sig.resize(16, 0);
  b.insert(b.end(), sig.begin(), sig.end());
  b.push_back(mbrType);
  b.push_back(signatureType);
  return b;
}

constexpr EFI_GUID kGuid = EFI_GUID_INIT(0x7C04A583, 0x9E3E, 0x4F1C, 0xAD, 0x65, 0xE0, 0x52, 0x68, 0xD0, 0xB4, 0xD1);
// The same GUID as text. The first three fields are printed as numbers, so their digits are not in
// the order of the bytes in memory.
const std::u16string kGuidText = u"7C04A583-9E3E-4F1C-AD65-E05268D0B4D1";

using DevicePathTextTest = MiscFixture;

// Each case gives a path, the two switches and the full text expected. Display only shortens a
// node to its main fields; shortcuts pick a more specific name where one exists.
TEST_F(DevicePathTextTest, TypicalPaths) {
  struct Case {
    const char *what;
    PathBuilder path;
    bool displayOnly;
    bool shortcuts;
    std::u16string expected;
  };
  std::vector<uint8_t> sata;
  Put(sata, UINT16(1));
  Put(sata, UINT16(0xFFFF));
  Put(sata, UINT16(0));
  // Vendor, product, then class 8, subclass 6 and protocol 0x50. The shortcut name already implies
  // the class, so its text leaves the 0x8 out.
  std::vector<uint8_t> usbClass;
  Put(usbClass, UINT16(0x0781));
  Put(usbClass, UINT16(0x5567));
  usbClass.insert(usbClass.end(), {0x08, 0x06, 0x50});
  // The address field has 32 bytes, but for interface type 1, pushed last, only the first six are
  // printed.
  std::vector<uint8_t> mac(32, 0);
  mac[0] = 0x52, mac[1] = 0x54, mac[5] = 0x56;
  mac.push_back(1);
  // The local address comes first in the node and the remote one second, while the text begins
  // with the remote one. The two ports, 0 and 80, are not printed, protocol 6 reads as TCP, and
  // the 0 before the gateway gives DHCP.
  std::vector<uint8_t> ipv4 = {0, 0, 0, 0, 192, 168, 1, 10};
  Put(ipv4, UINT16(0));
  Put(ipv4, UINT16(80));
  Put(ipv4, UINT16(6));
  ipv4.insert(ipv4.end(), {0, 192, 168, 1, 1, 255, 255, 255, 0});
  std::vector<uint8_t> bbs;
  Put(bbs, UINT16(BBS_TYPE_HARDDRIVE));
  Put(bbs, UINT16(0));
  for (char c : std::string("SATA disk")) bbs.push_back(static_cast<uint8_t>(c));
  bbs.push_back(0);
  std::vector<uint8_t> nvme;
  Put(nvme, UINT32(1));
  // The text shows these eight bytes in reverse, from 08 down to 01.
  nvme.insert(nvme.end(), {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
  // Read as a little-endian number this is 0x12345678, the form the text uses.
  std::vector<uint8_t> mbrSignature = {0x78, 0x56, 0x34, 0x12};

  // The last two cases share the fallback form: type and subtype in decimal (0x33 and 0x44 give 51
  // and 68), then the body in hex. A PCI node with one byte of body falls back to it as well,
  // since its function and device need two.
  Case cases[] = {
      {"USB stick",
       PathBuilder().Node(2, 1, Acpi(EISA_PNP_ID(0x0A03), 0)).Node(1, 1, Pci(0x14, 0)).Node(3, 5, {3, 0}), false,
       false, u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)"},
      {"SATA partition, GPT",
       PathBuilder()
           .Node(2, 1, Acpi(EISA_PNP_ID(0x0A08), 0))
           .Node(1, 1, Pci(0x1F, 2))
           .Node(3, 0x12, sata)
           .Node(4, 1, HardDrive(2, 0x800, 0x100000, Guid(kGuid), 2, 2)),
       false, false, u"PcieRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)/HD(2,GPT," + kGuidText + u",0x800,0x100000)"},
      {"MBR partition, display only",
       PathBuilder().Node(4, 1, HardDrive(1, 0x3F, 0x1000, mbrSignature, 1, 1)), true, false,
       u"HD(1,MBR,0x12345678)"},
      {"file path", PathBuilder().Node(4, 4, Wide(u"\\EFI\\BOOT\\BOOTX64.EFI")), false, false,
       u"\\EFI\\BOOT\\BOOTX64.EFI"},
      {"firmware file in a volume", PathBuilder().Node(4, 7, Guid(kGuid)).Node(4, 6, Guid(kGuid)), false, false,
       u"Fv(" + kGuidText + u")/FvFile(" + kGuidText + u")"},
      {"CD-ROM, display only", PathBuilder().Node(4, 2, std::vector<uint8_t>(20, 0)), true, false, u"CDROM(0x0)"},
      {"NVMe namespace", PathBuilder().Node(3, 0x17, nvme), false, false, u"NVMe(0x1,08-07-06-05-04-03-02-01)"},
      {"USB class with shortcut", PathBuilder().Node(3, 15, usbClass), false, true,
       u"UsbMassStorage(0x781,0x5567,0x6,0x50)"},
      {"USB class without shortcut", PathBuilder().Node(3, 15, usbClass), false, false,
       u"UsbClass(0x781,0x5567,0x8,0x6,0x50)"},
      {"PCI root without shortcut", PathBuilder().Node(2, 1, Acpi(EISA_PNP_ID(0x0A03), 0)), false, false,
       u"PciRoot(0x0)"},
      {"MAC then IPv4", PathBuilder().Node(3, 11, mac).Node(3, 12, ipv4), false, false,
       u"MAC(525400000056,0x1)/IPv4(192.168.1.10,TCP,DHCP,0.0.0.0,192.168.1.1,255.255.255.0)"},
      {"IPv4, display only", PathBuilder().Node(3, 12, ipv4), true, false, u"IPv4(192.168.1.10)"},
      {"BBS", PathBuilder().Node(5, 1, bbs), false, false, u"BBS(HD,SATA disk,0x0)"},
      {"two instances", PathBuilder().Node(1, 1, Pci(1, 0)).InstanceEnd().Node(1, 1, Pci(2, 0)), false, false,
       u"Pci(0x1,0x0),Pci(0x2,0x0)"},
      {"unknown node", PathBuilder().Node(0x33, 0x44, {0xAB, 0xCD}), false, false, u"Path(51,68,ABCD)"},
      {"PCI node too short", PathBuilder().Node(1, 1, {7}), false, false, u"Path(1,1,07)"},
  };
  // Not const, because Path() may still have to append the end node.
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HostDevicePathText(c.path.Path(), c.displayOnly, c.shortcuts), c.expected);
  }
}

TEST_F(DevicePathTextTest, AcpiNodesUseNamedFormsForWellKnownIds) {
  // The low 16 bits of an id hold three letters of 5 bits each and the high 16 the product number.
  // In 0x000144AD the low half 0x44AD splits into 17, 5 and 13, which are Q, E and M, and the
  // product is 0001. PNP0303 shows that a PNP id without a named form keeps the general one.
  struct Case {
    UINT32 hid;
    std::u16string expected;
  } cases[] = {
      {EISA_PNP_ID(0x0301), u"Keyboard(0x1)"},
      {EISA_PNP_ID(0x0501), u"Serial(0x1)"},
      {EISA_PNP_ID(0x0303), u"Acpi(PNP0303,0x1)"},
      {0x000144ADu, u"Acpi(QEM0001,0x1)"},  // a vendor id other than PNP, decoded from its letters
  };
  for (const Case &c : cases) {
    PathBuilder path;
    path.Node(2, 1, Acpi(c.hid, 1));
    EXPECT_EQ(HostDevicePathText(path.Path(), false, false), c.expected);
  }
}

TEST_F(DevicePathTextTest, ProtocolReturnsPoolText) {
  auto *toText = Locate<EFI_DEVICE_PATH_TO_TEXT_PROTOCOL>(EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID);
  ASSERT_NE(toText, nullptr);
  PathBuilder path;
  path.Node(1, 1, Pci(0x1D, 0)).Node(3, 5, {1, 0});
  // Taken before the first conversion and compared after both texts are freed, so a temporary
  // allocation left behind by either call would show.
  uint64_t before = HostPoolAllocationCount();
  CHAR16 *text = toText->ConvertDevicePathToText(path.Path(), FALSE, FALSE);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"Pci(0x1D,0x0)/USB(0x1,0x0)");
  EXPECT_EQ(gBS->FreePool(text), EFI_SUCCESS);
  // Given the same two-node path, the node conversion stops after the first node.
  CHAR16 *node = toText->ConvertDeviceNodeToText(path.Path(), FALSE, FALSE);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(std::u16string(node), u"Pci(0x1D,0x0)");
  EXPECT_EQ(gBS->FreePool(node), EFI_SUCCESS);
  EXPECT_EQ(HostPoolAllocationCount(), before);
  EXPECT_EQ(toText->ConvertDevicePathToText(nullptr, FALSE, FALSE), nullptr);
  // A length of 0 would never move the walk forward. The result is an empty string, not null, and
  // still has to be freed.
  const uint8_t zeroLength[4] = {1, 1, 0, 0};
  CHAR16 *empty = toText->ConvertDevicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(zeroLength),
                                                  FALSE, FALSE);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], 0) << "a node shorter than its header ends the walk";
  gBS->FreePool(empty);
}

}  // namespace
