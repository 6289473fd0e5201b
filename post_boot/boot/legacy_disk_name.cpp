// The disk part of a legacy device's name, from the messaging nodes of its
// handle's device path (the last such node wins).
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "legacy_groups.h"

namespace {

// Builds a readable name for the disk behind a handle by walking its device path and turning
// messaging nodes into text. GetLegacyDiskName does the walk and owns the result, while NodeText
// formats one node into a caller's buffer of kTextChars characters. For ATAPI nodes the drive's
// IDENTIFY data is consulted as well, to tell a SATA port from a master or slave position. The
// ReadNN helpers assemble values byte by byte, because fields in a packed device path need not be
// aligned.
constexpr UINTN kTextChars = 51;  // 102-byte buffers: 50 characters and the zero

UINT16 Read16(const UINT8 *p) { return static_cast<UINT16>(p[0] | (p[1] << 8)); }
UINT32 Read32(const UINT8 *p) { return static_cast<UINT32>(Read16(p)) | (static_cast<UINT32>(Read16(p + 2)) << 16); }
UINT64 Read64(const UINT8 *p) { return static_cast<UINT64>(Read32(p)) | (static_cast<UINT64>(Read32(p + 4)) << 32); }

// IDENTIFY word 76 of an ATA device: BBS index i uses HDD_INFO entry
// (i - 1) / 2, master for odd i, slave for even i. 0xFFFF when unknown.
UINT16 IdentifyWord76(UINT16 index, const HDD_INFO *table, UINT16 count) {
  if (index == 0 || table == nullptr || static_cast<UINT16>((index - 1) / 2) >= count) return 0xFFFF;
  const HDD_INFO &info = table[(index - 1) / 2];
  UINT16 word = 0;
  memcpy(&word, &info.IdentifyDrive[(index & 1) != 0 ? 0 : 1].Raw[76], sizeof(word));
  return word;
}

// The text of one messaging node, or FALSE when its subtype gives none.
BOOLEAN NodeText(const UINT8 *node, UINTN length, UINT16 index, const HDD_INFO *table, UINT16 count, CHAR16 *text) {
  // Each case checks the node's length up to the last byte it reads, so a truncated node gives no
  // text instead of reading into the next one.
  auto need = [length](UINTN bytes) { return length >= bytes; };
  switch (node[1]) {
    case 1: {  // ATAPI
      if (!need(6)) return FALSE;
      UINT16 word = IdentifyWord76(index, table, count);
      // Channel and position fold into one number from 0: channel 1 with position 0 gives 2, which
      // is "Secondary Master" in the table or "SATA 2" for a SATA drive.
      UINTN port = static_cast<UINTN>(node[4]) * 2 + node[5];
      static const CHAR16 *const kPorts[] = {u"Primary Master", u"Primary Slave", u"Secondary Master",
                                             u"Secondary Slave"};
      // The unknown marker 0xFFFF also has the tested bits set, so it must be excluded explicitly
      // or a drive without IDENTIFY data would be named as SATA.
      if (word != 0xFFFF && (word & 0x6) != 0) {
        FormatUnicodeString(text, kTextChars, u"SATA %d", static_cast<INT32>(port));
      } else if (port < 4) {
        FormatUnicodeString(text, kTextChars, u"%s", kPorts[port]);
      } else {
        // Only four names exist, so a larger port on a drive not known to be SATA gets no text.
        return FALSE;
      }
      return TRUE;
    }
    case 2:
      if (!need(8)) return FALSE;
      FormatUnicodeString(text, kTextChars, u"SCSI %d LUN %d", Read16(node + 4), Read16(node + 6));
      return TRUE;
    case 3:
      if (!need(24)) return FALSE;
      FormatUnicodeString(text, kTextChars, u"Fibre Channel %ld LUN %ld", Read64(node + 8), Read64(node + 16));
      return TRUE;
    case 4: FormatUnicodeString(text, kTextChars, u"1394 Device"); return TRUE;
    case 5:
      if (!need(6)) return FALSE;
      FormatUnicodeString(text, kTextChars, u"USB %d", node[4]);
      return TRUE;
    case 6:
      if (!need(8)) return FALSE;
      FormatUnicodeString(text, kTextChars, u"I20 (Tid: %x)", Read32(node + 4));
      return TRUE;
    case 9:
      if (!need(48)) return FALSE;
      FormatUnicodeString(text, kTextChars, u"InfiniBand Device %ld", Read64(node + 40));
      return TRUE;
    case 10: FormatUnicodeString(text, kTextChars, u"Vendor Specific Device"); return TRUE;
    case 11: {
      if (!need(36)) return FALSE;
      // The 32-byte address field as hex digits of its first six bytes.
      CHAR8 mac[13];
      static const char kHex[] = "0123456789ABCDEF";
      for (UINTN i = 0; i < 6; i++) {
        mac[2 * i] = kHex[node[4 + i] >> 4];
        mac[2 * i + 1] = kHex[node[4 + i] & 0xF];
      }
      mac[12] = 0;
      FormatUnicodeString(text, kTextChars, u"Mac: %a", mac);
      return TRUE;
    }
    case 12:
      if (!need(14)) return FALSE;
      FormatUnicodeString(text, kTextChars, u"Network IPv4 Device %d", Read16(node + 12));
      return TRUE;
    case 13:
      if (!need(38)) return FALSE;
      FormatUnicodeString(text, kTextChars, u"Network IPv6 Device %d", Read16(node + 36));
      return TRUE;
    case 14:
      if (!need(16)) return FALSE;
      FormatUnicodeString(text, kTextChars, u"UART Device (Baud Rate: %ld)", Read64(node + 8));
      return TRUE;
    case 15: {
      if (!need(9)) return FALSE;
      UINT8 usbClass = node[8];
      const CHAR16 *format = usbClass == 5   ? u"USB %xh - Physical Device"
                             : usbClass == 8 ? u"USB %xh - Mass Storage Device"
                                             : u"USB %xh - Class Device";
      FormatUnicodeString(text, kTextChars, format, usbClass);
      return TRUE;
    }
    case 17:
      if (!need(5)) return FALSE;
      FormatUnicodeString(text, kTextChars, u"USB Logical Device %d", node[4]);
      return TRUE;
    case 18:
      if (!need(6)) return FALSE;
      FormatUnicodeString(text, kTextChars, u"USB SATA Device %d", Read16(node + 4));
      return TRUE;
    case 19:
      if (!need(16)) return FALSE;
      FormatUnicodeString(text, kTextChars, u"USB iSCSI Device %ld", Read64(node + 8));
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

// Returns pool memory that the caller frees, or null when the handle has no path or none of its
// messaging nodes gives a text.
CHAR16 *GetLegacyDiskName(EFI_HANDLE handle, UINT16 bbsIndex, const HDD_INFO *hddInfo, UINT16 hddCount) {
  if (handle == nullptr) return nullptr;
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(handle, const_cast<EFI_GUID *>(&EFI_DEVICE_PATH_PROTOCOL_GUID),
                                    reinterpret_cast<VOID **>(&path))) ||
      path == nullptr) {
    return nullptr;
  }
  UINTN size = MeasureDevicePath(path);
  const auto *bytes = reinterpret_cast<const UINT8 *>(path);
  CHAR16 *text = nullptr;
  for (UINTN at = 0; at + 4 <= size;) {
    UINTN length = Read16(bytes + at + 2);
    // The length is checked against the bytes left as well as the minimum, so NodeText can rely on
    // the whole node being inside the path. A bad node ends the walk but keeps the name found so
    // far.
    if (length < 4 || length > size - at || bytes[at] == END_DEVICE_PATH_TYPE) break;
    if (bytes[at] == MESSAGING_DEVICE_PATH) {
      CHAR16 node[kTextChars] = {};
      if (NodeText(bytes + at, length, bbsIndex, hddInfo, hddCount, node)) {
        // A later node replaces the earlier text, so a USB node followed by a logical unit node
        // with unit 0 ends as "USB Logical Device 0". A node without text leaves the earlier name
        // standing.
        FreePoolAndClear(&text);
        text = DuplicateString(node);
      }
    }
    at += length;
  }
  return text;
}
