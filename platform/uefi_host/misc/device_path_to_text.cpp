// Device Path To Text: the standard text forms of device nodes and paths.
// DisplayOnly drops the fields the short forms leave out; AllowShortcuts
// picks the USB class names (UsbMassStorage, ...) over UsbClass(...). ACPI
// nodes of the well-known ids always use their names (PciRoot, ...), as
// firmware does whatever the flags say.
// Every node is read only within its own length; a node too short for its
// type is shown in the generic Path(type,subtype,data) form.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "driver_runtime.h"
#include "misc/host_misc.h"

namespace {

// Turns binary device path nodes into their UEFI text. The protocol's two entry points hand over
// to HostDeviceNodeText and HostDevicePathText, which collect UTF-16 text in a Text and pass nodes
// to AppendNode. That has NodeText decode the node and falls back to Generic when it returns
// false. ToPool then copies the finished string into a pool buffer, for which gBS must be set; the
// Host* functions return the string itself and do without it. Support for a further node type
// belongs in NodeText, with the length checked before the first field is read.
struct Text {
  std::u16string out;
  // One call adds at most 255 characters, and each byte becomes one UTF-16 unit. Data of open
  // length is better added piece by piece, as Hex does.
  void Add(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    for (const char *p = buffer; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
  }
  void Guid(const void *bytes) {
    EFI_GUID g;
    memcpy(&g, bytes, sizeof(g));
    Add("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1],
        g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  }
  void Hex(const uint8_t *bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) Add("%02X", bytes[i]);
  }
};

// Copies the value out because fields of a packed node need not be aligned. There is no bounds
// check here: the caller must know that offset + sizeof(T) lies within the node.
template <typename T>
T Read(const uint8_t *node, size_t offset) {
  T value;
  memcpy(&value, node + offset, sizeof(T));
  return value;
}

// The low half holds three letters of five bits each, with 1 for A, and the high half the product
// number: 0x0A0341D0 yields 16, 14, 16 and 0A03, so PNP0A03.
void EisaId(Text &t, UINT32 id) {
  t.Add("%c%c%c%04X", static_cast<char>(((id >> 10) & 0x1F) + 'A' - 1), static_cast<char>(((id >> 5) & 0x1F) + 'A' - 1),
        static_cast<char>((id & 0x1F) + 'A' - 1), id >> 16);
}

// Needs just the 4-byte header; a node with nothing after it gets no data part. Type 1, subtype 9
// with the bytes AB CD gives Path(1,9,ABCD).
void Generic(Text &t, const uint8_t *node, UINT16 length) {
  t.Add("Path(%u,%u", node[0], node[1]);
  if (length > 4) {
    t.Add(",");
    t.Hex(node + 4, length - 4u);
  }
  t.Add(")");
}

// Vendor nodes: GUID, then any vendor data as hex.
void Vendor(Text &t, const char *name, const uint8_t *node, UINT16 length) {
  t.Add("%s(", name);
  t.Guid(node + 4);
  // The 4-byte header and the 16-byte GUID make 20. Callers check for those before they come here,
  // as the GUID is read unconditionally.
  if (length > 20) {
    t.Add(",");
    t.Hex(node + 20, length - 20u);
  }
  t.Add(")");
}

void Ipv4(Text &t, const uint8_t *a) { t.Add("%u.%u.%u.%u", a[0], a[1], a[2], a[3]); }

// Eight groups with the longest run of two or more zero groups written "::".
void Ipv6(Text &t, const uint8_t *a) {
  UINT16 g[8];
  // The address is in network order, so the first byte of a pair is the high one.
  for (int i = 0; i < 8; ++i) g[i] = static_cast<UINT16>((a[2 * i] << 8) | a[2 * i + 1]);
  int bestStart = -1, bestLength = 0;
  for (int i = 0; i < 8;) {
    if (g[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && g[j] == 0) ++j;
    // A later run must be strictly longer to replace an earlier one, so the first of two equal
    // runs is shortened: 1:0:0:2:0:0:3:4 becomes 1::2:0:0:3:4.
    if (j - i > bestLength && j - i >= 2) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      t.Add("::");
      // One less than the run, because the loop's own increment takes the last step.
      i += bestLength - 1;
      continue;
    }
    // The group right after the shortened run gets no colon, since the double colon already
    // separates it.
    if (i > 0 && i != bestStart + bestLength) t.Add(":");
    t.Add("%X", g[i]);
  }
}

void NetworkProtocol(Text &t, UINT16 protocol) {
  if (protocol == 6)
    t.Add("TCP");
  else if (protocol == 17)
    t.Add("UDP");
  else
    t.Add("0x%X", protocol);
}

// Returns false with nothing added when the class has no name, so the caller can still write the
// UsbClass form. The named forms leave out the class, and for 0xFE the subclass too, because the
// name implies them.
bool UsbClassShortcut(Text &t, const uint8_t *node) {
  UINT16 vid = Read<UINT16>(node, 4), pid = Read<UINT16>(node, 6);
  UINT8 cls = node[8], sub = node[9], proto = node[10];
  static const struct {
    UINT8 cls;
    const char *name;
  } kNames[] = {{0x01, "UsbAudio"},    {0x02, "UsbCDCControl"}, {0x03, "UsbHID"},       {0x06, "UsbImage"},
                {0x07, "UsbPrinter"},  {0x08, "UsbMassStorage"}, {0x09, "UsbHub"},      {0x0A, "UsbCDCData"},
                {0x0B, "UsbSmartCard"}, {0x0E, "UsbVideo"},      {0xDC, "UsbDiagnostic"}, {0xE0, "UsbWireless"}};
  for (const auto &entry : kNames) {
    if (entry.cls != cls) continue;
    t.Add("%s(0x%X,0x%X,0x%X,0x%X)", entry.name, vid, pid, sub, proto);
    return true;
  }
  // Class 0xFE covers several kinds of device told apart by subclass. Subclasses start at 1, so
  // entry 0 of the table is a filler that the range check keeps out of use.
  if (cls == 0xFE) {
    static const char *kApp[] = {nullptr, "UsbDeviceFirmwareUpdate", "UsbIrdaBridge", "UsbTestAndMeasurement"};
    if (sub >= 1 && sub <= 3) {
      t.Add("%s(0x%X,0x%X,0x%X)", kApp[sub], vid, pid, proto);
      return true;
    }
  }
  return false;
}

// Appends the text of one node; false when the node is not understood (the
// caller then writes the generic form).
bool NodeText(Text &t, const uint8_t *n, UINT16 length, bool displayOnly, bool shortcuts) {
  UINT8 type = n[0], sub = n[1];
  // Takes the offset just past the last field needed: a read of byte 41 calls for fits(42). Parts
  // of open length are bounded by their own loops instead.
  auto fits = [&](size_t size) { return length >= size; };
  switch (type) {
    case HARDWARE_DEVICE_PATH:
      // The node stores the function at 4 and the device at 5, while the text puts the device
      // first.
      if (sub == HW_PCI_DP && fits(6)) return t.Add("Pci(0x%X,0x%X)", n[5], n[4]), true;
      if (sub == HW_PCCARD_DP && fits(5)) return t.Add("PcCard(0x%X)", n[4]), true;
      if (sub == HW_MEMMAP_DP && fits(24))
        return t.Add("MemoryMapped(0x%X,0x%llX,0x%llX)", Read<UINT32>(n, 4),
                     static_cast<unsigned long long>(Read<UINT64>(n, 8)),
                     static_cast<unsigned long long>(Read<UINT64>(n, 16))),
               true;
      if (sub == HW_VENDOR_DP && fits(20)) return Vendor(t, "VenHw", n, length), true;
      if (sub == HW_CONTROLLER_DP && fits(8)) return t.Add("Ctrl(0x%X)", Read<UINT32>(n, 4)), true;
      return false;
    case ACPI_DEVICE_PATH:
      if (sub == ACPI_DP && fits(12)) {
        UINT32 hid = Read<UINT32>(n, 4), uid = Read<UINT32>(n, 8);
        // The low half is the vendor code. Ids of other vendors, and PNP ids missing from the
        // table, take the Acpi form below.
        if ((hid & 0xFFFF) == PNP_EISA_ID_CONST) {
          static const struct {
            UINT32 id;
            const char *name;
          } kNames[] = {{0x0A03, "PciRoot"}, {0x0A08, "PcieRoot"}, {0x0604, "Floppy"},
                        {0x0301, "Keyboard"}, {0x0501, "Serial"},  {0x0401, "ParallelPort"}};
          for (const auto &entry : kNames)
            if (EISA_ID_TO_NUM(hid) == entry.id) return t.Add("%s(0x%X)", entry.name, uid), true;
        }
        t.Add("Acpi(");
        EisaId(t, hid);
        t.Add(",0x%X)", uid);
        return true;
      }
      if (sub == ACPI_EXTENDED_DP && fits(19)) {
        // Three zero-terminated strings follow the fixed part; each must end inside the node.
        const char *strings[3];
        size_t offset = 16;
        // A pass leaves offset just past the terminator of its string. In a node of 19 bytes, the
        // least allowed, three empty strings take up offsets 16 to 18.
        for (const char *&s : strings) {
          const void *end = memchr(n + offset, 0, length - offset);
          if (!end) return false;
          s = reinterpret_cast<const char *>(n + offset);
          offset = static_cast<size_t>(static_cast<const uint8_t *>(end) - n) + 1;
          if (offset > length) return false;
        }
        UINT32 hid = Read<UINT32>(n, 4), uid = Read<UINT32>(n, 8), cid = Read<UINT32>(n, 12);
        const char *hidStr = strings[0], *uidStr = strings[1], *cidStr = strings[2];
        // The short form applies when the UID is the one string present, and it then leaves out
        // the numeric uid. The long form writes the strings in the order HID, CID, UID, although
        // the node stores the UID second.
        if (!*hidStr && !*cidStr && *uidStr) {
          t.Add("AcpiExp(");
          EisaId(t, hid);
          t.Add(",");
          if (cid) EisaId(t, cid); else t.Add("0");
          t.Add(",%s)", uidStr);
        } else {
          t.Add("AcpiEx(");
          EisaId(t, hid);
          t.Add(",");
          if (cid) EisaId(t, cid); else t.Add("0");
          t.Add(",0x%X,%s,%s,%s)", uid, hidStr, cidStr, uidStr);
        }
        return true;
      }
      if (sub == ACPI_ADR_DP && fits(8)) {
        t.Add("AcpiAdr(0x%X", Read<UINT32>(n, 4));
        // The first address is covered by the length check above; more may follow, 4 bytes apiece.
        // A rest of under 4 bytes is ignored.
        for (size_t offset = 8; offset + 4 <= length; offset += 4) t.Add(",0x%X", Read<UINT32>(n, offset));
        t.Add(")");
        return true;
      }
      return false;
    case MESSAGING_DEVICE_PATH:
      switch (sub) {
        case MSG_ATAPI_DP:
          if (!fits(8)) return false;
          if (displayOnly) return t.Add("Ata(0x%X)", Read<UINT16>(n, 6)), true;
          return t.Add("Ata(%s,%s,0x%X)", n[4] ? "Secondary" : "Primary", n[5] ? "Slave" : "Master",
                       Read<UINT16>(n, 6)),
                 true;
        case MSG_SCSI_DP:
          // The comma operator turns the added text into a true result. A short node stops at
          // fits, so nothing is added and false is returned.
          return fits(8) && (t.Add("Scsi(0x%X,0x%X)", Read<UINT16>(n, 4), Read<UINT16>(n, 6)), true);
        case MSG_USB_DP:
          return fits(6) && (t.Add("USB(0x%X,0x%X)", n[4], n[5]), true);
        case MSG_VENDOR_DP:
          return fits(20) && (Vendor(t, "VenMsg", n, length), true);
        case MSG_MAC_ADDR_DP: {
          if (!fits(37)) return false;
          // The address field is 32 bytes wide whatever the interface type; types 0 and 1 use just
          // the first 6.
          size_t size = (n[36] == 0 || n[36] == 1) ? 6 : 32;
          t.Add("MAC(");
          t.Hex(n + 4, size);
          t.Add(",0x%X)", n[36]);
          return true;
        }
        case MSG_IPv4_DP: {
          if (!fits(19)) return false;
          t.Add("IPv4(");
          // The remote address at offset 8 comes first and is all that the short form shows. The
          // local one at offset 4 follows after the protocol and the origin.
          Ipv4(t, n + 8);
          if (!displayOnly) {
            t.Add(",");
            NetworkProtocol(t, Read<UINT16>(n, 16));
            t.Add(",%s,", n[18] ? "Static" : "DHCP");
            Ipv4(t, n + 4);
            // Older, shorter nodes stop at 19 bytes, so the gateway at 19 and the subnet mask at
            // 23 are written only when both fit.
            if (fits(27)) {
              t.Add(",");
              Ipv4(t, n + 19);
              t.Add(",");
              Ipv4(t, n + 23);
            }
          }
          t.Add(")");
          return true;
        }
        case MSG_IPv6_DP: {
          if (!fits(43)) return false;
          t.Add("IPv6(");
          Ipv6(t, n + 20);
          if (!displayOnly) {
            t.Add(",");
            NetworkProtocol(t, Read<UINT16>(n, 40));
            UINT8 origin = n[42];
            t.Add(",%s,", origin == 0 ? "Static" : origin == 1 ? "StatelessAutoConfigure" : "StatefulAutoConfigure");
            Ipv6(t, n + 4);
            // The prefix length at 43 is stored before the gateway at 44 but written after it. A
            // node of under 60 bytes shows neither.
            if (fits(60)) {
              t.Add(",");
              Ipv6(t, n + 44);
              t.Add(",%u", n[43]);
            }
          }
          t.Add(")");
          return true;
        }
        case MSG_USB_CLASS_DP:
          if (!fits(11)) return false;
          if (shortcuts && UsbClassShortcut(t, n)) return true;
          return t.Add("UsbClass(0x%X,0x%X,0x%X,0x%X,0x%X)", Read<UINT16>(n, 4), Read<UINT16>(n, 6), n[8], n[9],
                       n[10]),
                 true;
        case MSG_USB_WWID_DP: {
          if (!fits(10)) return false;
          t.Add("UsbWwid(0x%X,0x%X,0x%X,\"", Read<UINT16>(n, 6), Read<UINT16>(n, 8), Read<UINT16>(n, 4));
          // The serial number need not end in a zero, so the node length ends the loop as well.
          // Its characters are already UTF-16 and skip Add, which takes bytes.
          for (size_t offset = 10; offset + 2 <= length; offset += 2) {
            UINT16 c = Read<UINT16>(n, offset);
            if (c == 0) break;
            t.out.push_back(c);
          }
          t.Add("\")");
          return true;
        }
        case MSG_DEVICE_LOGICAL_UNIT_DP:
          return fits(5) && (t.Add("Unit(0x%X)", n[4]), true);
        case MSG_SATA_DP:
          return fits(10) &&
                 (t.Add("Sata(0x%X,0x%X,0x%X)", Read<UINT16>(n, 4), Read<UINT16>(n, 6), Read<UINT16>(n, 8)), true);
        case MSG_VLAN_DP:
          return fits(6) && (t.Add("Vlan(%u)", Read<UINT16>(n, 4)), true);
        case MSG_NVME_NAMESPACE_DP:
          if (!fits(16)) return false;
          t.Add("NVMe(0x%X,", Read<UINT32>(n, 4));
          // Counts down because the text begins with the byte stored last; the final one, at i =
          // 0, gets no dash.
          for (int i = 7; i >= 0; --i) t.Add(i ? "%02X-" : "%02X", n[8 + i]);
          t.Add(")");
          return true;
        case MSG_URI_DP:
          t.Add("Uri(");
          // A bare header is enough here and gives empty brackets. The characters go straight to
          // out, which keeps a long URI clear of the length limit in Add.
          for (size_t i = 4; i < length && n[i]; ++i) t.out.push_back(n[i]);
          t.Add(")");
          return true;
      }
      return false;
    case MEDIA_DEVICE_PATH:
      switch (sub) {
        case MEDIA_HARDDRIVE_DP: {
          if (!fits(42)) return false;
          UINT32 number = Read<UINT32>(n, 4);
          UINT8 signatureType = n[41];
          // The signature type decides how the field at 24 is read: as a 32-bit number for MBR, as
          // a GUID for GPT. For other types the type number and a plain 0 are written.
          if (signatureType == SIGNATURE_TYPE_MBR) {
            t.Add("HD(%u,MBR,0x%08X", number, Read<UINT32>(n, 24));
          } else if (signatureType == SIGNATURE_TYPE_GUID) {
            t.Add("HD(%u,GPT,", number);
            t.Guid(n + 24);
          } else {
            t.Add("HD(%u,%u,0", number, signatureType);
          }
          if (!displayOnly)
            t.Add(",0x%llX,0x%llX", static_cast<unsigned long long>(Read<UINT64>(n, 8)),
                  static_cast<unsigned long long>(Read<UINT64>(n, 16)));
          t.Add(")");
          return true;
        }
        case MEDIA_CDROM_DP:
          if (!fits(24)) return false;
          if (displayOnly) return t.Add("CDROM(0x%X)", Read<UINT32>(n, 4)), true;
          return t.Add("CDROM(0x%X,0x%llX,0x%llX)", Read<UINT32>(n, 4),
                       static_cast<unsigned long long>(Read<UINT64>(n, 8)),
                       static_cast<unsigned long long>(Read<UINT64>(n, 16))),
                 true;
        case MEDIA_VENDOR_DP:
          return fits(20) && (Vendor(t, "VenMedia", n, length), true);
        case MEDIA_FILEPATH_DP:
          // A file path appears as bare text, without a name or brackets. It ends at a zero or at
          // the end of the node, and an odd last byte is skipped.
          for (size_t offset = 4; offset + 2 <= length; offset += 2) {
            UINT16 c = Read<UINT16>(n, offset);
            if (c == 0) break;
            t.out.push_back(c);
          }
          return true;
        case MEDIA_PROTOCOL_DP:
          if (!fits(20)) return false;
          t.Add("Media(");
          t.Guid(n + 4);
          t.Add(")");
          return true;
        case MEDIA_PIWG_FW_FILE_DP:
        case MEDIA_PIWG_FW_VOL_DP:
          if (!fits(20)) return false;
          // File and volume nodes share one layout and differ in the name alone.
          t.Add(sub == MEDIA_PIWG_FW_FILE_DP ? "FvFile(" : "Fv(");
          t.Guid(n + 4);
          t.Add(")");
          return true;
        case MEDIA_RELATIVE_OFFSET_RANGE_DP:
          return fits(24) && (t.Add("Offset(0x%llX,0x%llX)", static_cast<unsigned long long>(Read<UINT64>(n, 8)),
                                    static_cast<unsigned long long>(Read<UINT64>(n, 16))),
                              true);
        case MEDIA_RAM_DISK_DP: {
          if (!fits(38)) return false;
          // The addresses are joined from two 32-bit halves, low half first: 0x80000000 at 4 and
          // 0x1 at 8 give 0x180000000.
          UINT64 start = Read<UINT32>(n, 4) | (static_cast<UINT64>(Read<UINT32>(n, 8)) << 32);
          UINT64 end = Read<UINT32>(n, 12) | (static_cast<UINT64>(Read<UINT32>(n, 16)) << 32);
          t.Add("RamDisk(0x%llX,0x%llX,%u,", static_cast<unsigned long long>(start),
                static_cast<unsigned long long>(end), Read<UINT16>(n, 36));
          t.Guid(n + 20);
          t.Add(")");
          return true;
        }
      }
      return false;
    case BBS_DEVICE_PATH: {
      if (sub != BBS_BBS_DP || !fits(8)) return false;
      static const char *kTypes[] = {nullptr, "Floppy", "HD", "CDROM", "PCMCIA", "USB", "Network"};
      UINT16 deviceType = Read<UINT16>(n, 4);
      // The range check keeps 0, whose entry is null, and values past the table away from kTypes;
      // those are written as numbers.
      if (deviceType >= 1 && deviceType <= 6)
        t.Add("BBS(%s,", kTypes[deviceType]);
      else
        t.Add("BBS(0x%X,", deviceType);
      // The description comes after the status flags in the node but before them in the text. It
      // ends at a zero or at the end of the node.
      for (size_t i = 8; i < length && n[i]; ++i) t.out.push_back(n[i]);
      if (!displayOnly) t.Add(",0x%X", Read<UINT16>(n, 6));
      t.Add(")");
      return true;
    }
  }
  return false;
}

void AppendNode(Text &t, const EFI_DEVICE_PATH_PROTOCOL *node, bool displayOnly, bool shortcuts) {
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(node);
  UINT16 length = DevicePathNodeLength(node);
  // NodeText writes into a string of its own, so whatever it may have added before giving up never
  // ends up in front of the generic form.
  Text piece;
  if (NodeText(piece, bytes, length, displayOnly, shortcuts))
    t.out += piece.out;
  else
    Generic(t, bytes, length);
}

// Returns a zero-terminated copy that the caller releases with FreePool, or null when boot
// services are not set up or the allocation fails.
CHAR16 *ToPool(const std::u16string &text) {
  if (!gBS) return nullptr;
  VOID *memory = nullptr;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, (text.size() + 1) * sizeof(CHAR16), &memory))) return nullptr;
  memcpy(memory, text.c_str(), (text.size() + 1) * sizeof(CHAR16));
  return static_cast<CHAR16 *>(memory);
}

CHAR16 *EFIAPI ConvertDeviceNodeToText(const EFI_DEVICE_PATH_PROTOCOL *DeviceNode, BOOLEAN DisplayOnly,
                                       BOOLEAN AllowShortcuts) {
  // Null in gives null out, whereas a node with a length below its header's size gives an
  // allocated empty string.
  if (!DeviceNode) return nullptr;
  return ToPool(HostDeviceNodeText(DeviceNode, DisplayOnly != FALSE, AllowShortcuts != FALSE));
}

CHAR16 *EFIAPI ConvertDevicePathToText(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN DisplayOnly,
                                       BOOLEAN AllowShortcuts) {
  if (!DevicePath) return nullptr;
  return ToPool(HostDevicePathText(DevicePath, DisplayOnly != FALSE, AllowShortcuts != FALSE));
}

EFI_DEVICE_PATH_TO_TEXT_PROTOCOL gDevicePathToText = {ConvertDeviceNodeToText, ConvertDevicePathToText};

// Bounds the walk of a path whose end node is missing.
constexpr int kMaxNodes = 4096;

}  // namespace

std::u16string HostDeviceNodeText(const EFI_DEVICE_PATH_PROTOCOL *node, bool displayOnly, bool allowShortcuts) {
  Text t;
  // NodeText reads type and subtype without a check of its own, so an incomplete header has to be
  // turned away here.
  if (node && DevicePathNodeLength(node) >= sizeof(EFI_DEVICE_PATH_PROTOCOL))
    AppendNode(t, node, displayOnly, allowShortcuts);
  return t.out;
}

// Nodes joined by '/', instances by ','; a node shorter than its header ends the walk.
std::u16string HostDevicePathText(const EFI_DEVICE_PATH_PROTOCOL *path, bool displayOnly, bool allowShortcuts) {
  Text t;
  bool separator = false;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(path);
  for (int count = 0; p && count < kMaxNodes; ++count) {
    const auto *node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(p);
    UINT16 length = DevicePathNodeLength(node);
    // A length of 0 would otherwise leave p on the same node and repeat it until the count runs
    // out.
    if (length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) break;
    if (node->Type == END_DEVICE_PATH_TYPE) {
      // An end-of-instance node leads on to the next instance; any other end subtype closes the
      // path.
      if (node->SubType != END_INSTANCE_DEVICE_PATH_SUBTYPE) break;
      t.Add(",");
      // Keeps a slash from following the comma, as in PciRoot(0x0)/Pci(0x1,0x0),PciRoot(0x1).
      separator = false;
    } else {
      if (separator) t.Add("/");
      AppendNode(t, node, displayOnly, allowShortcuts);
      separator = true;
    }
    p += length;
  }
  return t.out;
}

EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *HostDevicePathToText() { return &gDevicePathToText; }
