// Device-path display text.
#include "device_path_text.h"

#include <cstring>

#include "engine_utility.h"

namespace {

// Turns a device path into one line of display text. DevicePathToDisplayText walks the nodes, asks
// NodeText for the text of each in a scratch buffer, falls back to a generic type and subtype
// form, and joins the pieces in a second buffer. ReadNode copies a node into a local structure
// after checking its length, so a truncated node takes the fallback too. Both buffers hold 512
// characters, and the caller receives a separate copy.
constexpr UINTN kWorkChars = 1024 / sizeof(CHAR16);

// The length is stored as two bytes, low byte first, so 0x0C and 0x01 give 0x010C, or 268 bytes.
// Building it from bytes also avoids an unaligned 16-bit read.
UINTN NodeLength(const EFI_DEVICE_PATH_PROTOCOL *node) {
  return static_cast<UINTN>(node->Length[0]) | (static_cast<UINTN>(node->Length[1]) << 8);
}

// A copy of the node's fields when the node is long enough to hold them;
// shorter nodes are shown by their type alone.
template <typename T>
bool ReadNode(const EFI_DEVICE_PATH_PROTOCOL *node, T *out) {
  if (NodeLength(node) < sizeof(T)) return false;
  memcpy(out, node, sizeof(T));
  return true;
}

// The node's text into `text` of `limit` characters; false when it has no
// text of its own form (the caller then writes the default).
bool NodeText(const EFI_DEVICE_PATH_PROTOCOL *node, CHAR16 *text, UINTN limit) {
  switch (node->Type) {
    case HARDWARE_DEVICE_PATH: {
      if (node->SubType == HW_PCI_DP) {
        PCI_DEVICE_PATH pci;
        if (!ReadNode(node, &pci)) return false;
        FormatUnicodeString(text, limit, u"PCI(%X|%X)\\", static_cast<UINT64>(pci.Device),
                            static_cast<UINT64>(pci.Function));
        return true;
      }
      if (node->SubType == HW_PCCARD_DP) {
        struct EFI_PACKED {
          EFI_DEVICE_PATH_PROTOCOL Header;
          UINT8 FunctionNumber;
        } card;
        if (!ReadNode(node, &card)) return false;
        FormatUnicodeString(text, limit, u"Pccard(Socket %x)\\", static_cast<UINT64>(card.FunctionNumber));
        return true;
      }
      if (node->SubType == HW_VENDOR_DP) {
        VENDOR_DEVICE_PATH vendor;
        if (!ReadNode(node, &vendor)) return false;
        FormatUnicodeString(text, limit, u"VenHw(%g)\\", &vendor.Guid);
        return true;
      }
      return false;
    }
    // An empty text with a true result drops the ACPI node from the line; returning false would
    // print the generic form instead.
    case ACPI_DEVICE_PATH:
      text[0] = 0;
      return true;
    case MESSAGING_DEVICE_PATH: {
      if (node->SubType == MSG_ATAPI_DP) {
        ATAPI_DEVICE_PATH atapi;
        if (!ReadNode(node, &atapi)) return false;
        FormatUnicodeString(text, limit, u"ATA(%s,%s)\\", atapi.PrimarySecondary == 0 ? u"Pri" : u"Sec",
                            atapi.SlaveMaster == 0 ? u"Ma" : u"Sl");
        return true;
      }
      if (node->SubType == MSG_SCSI_DP) {
        SCSI_DEVICE_PATH scsi;
        if (!ReadNode(node, &scsi)) return false;
        FormatUnicodeString(text, limit, u"SCSI(%x,%x)\\", static_cast<UINT64>(scsi.Pun),
                            static_cast<UINT64>(scsi.Lun));
        return true;
      }
      if (node->SubType == MSG_USB_DP) {
        USB_DEVICE_PATH usb;
        if (!ReadNode(node, &usb)) return false;
        FormatUnicodeString(text, limit, u"USB(%x,%x)\\", static_cast<UINT64>(usb.ParentPortNumber),
                            static_cast<UINT64>(usb.InterfaceNumber));
        return true;
      }
      if (node->SubType == MSG_VENDOR_DP) {
        VENDOR_DEVICE_PATH vendor;
        if (!ReadNode(node, &vendor)) return false;
        FormatUnicodeString(text, limit, u"VenMsg(%g)\\", &vendor.Guid);
        return true;
      }
      return false;
    }
    case MEDIA_DEVICE_PATH: {
      if (node->SubType == MEDIA_HARDDRIVE_DP) {
        HARDDRIVE_DEVICE_PATH hd;
        if (!ReadNode(node, &hd)) return false;
        // Type 1 is the 32-bit MBR disk signature, held in the first four bytes of the signature
        // field, and type 2 is a GUID. Other types show the raw type numbers.
        if (hd.SignatureType == 1) {
          UINT32 signature = 0;
          memcpy(&signature, hd.Signature, sizeof(signature));
          FormatUnicodeString(text, limit, u"HD(Part%d,Sig%08X)", static_cast<UINT64>(hd.PartitionNumber),
                              static_cast<UINT64>(signature));
        } else if (hd.SignatureType == 2) {
          EFI_GUID signature;
          memcpy(&signature, hd.Signature, sizeof(signature));
          FormatUnicodeString(text, limit, u"HD(Part%d,Sig%g)", static_cast<UINT64>(hd.PartitionNumber),
                              &signature);
        } else {
          FormatUnicodeString(text, limit, u"HD(Part%d,MBRType=%02x,SigType=%02x)",
                              static_cast<UINT64>(hd.PartitionNumber), static_cast<UINT64>(hd.MBRType),
                              static_cast<UINT64>(hd.SignatureType));
        }
        return true;
      }
      if (node->SubType == MEDIA_CDROM_DP) {
        CDROM_DEVICE_PATH cd;
        if (!ReadNode(node, &cd)) return false;
        FormatUnicodeString(text, limit, u"CDROM(Entry%x)\\", static_cast<UINT64>(cd.BootEntry));
        return true;
      }
      if (node->SubType == MEDIA_VENDOR_DP) {
        VENDOR_DEVICE_PATH vendor;
        if (!ReadNode(node, &vendor)) return false;
        FormatUnicodeString(text, limit, u"VenMedia(%g)\\", &vendor.Guid);
        return true;
      }
      if (node->SubType == MEDIA_FILEPATH_DP) {
        // The name is read only inside the node, whether or not it ends in
        // a zero.
        UINTN chars = (NodeLength(node) - SIZE_OF_FILEPATH_DEVICE_PATH) / sizeof(CHAR16);
        const UINT8 *name = reinterpret_cast<const UINT8 *>(node) + SIZE_OF_FILEPATH_DEVICE_PATH;
        UINTN out = 0;
        // Two places stay free for the backslash and the closing zero. With a limit of 512, at
        // most 510 characters are copied, and the two land at 510 and 511.
        for (UINTN i = 0; i < chars && out + 2 < limit; i++) {
          CHAR16 c;
          memcpy(&c, name + i * sizeof(CHAR16), sizeof(c));
          if (c == 0) break;
          text[out++] = c;
        }
        text[out++] = u'\\';
        text[out] = 0;
        return true;
      }
      return false;
    }
    case 0xFF:
      FormatUnicodeString(text, limit, u"|");
      return true;
    default:
      return false;
  }
}

}  // namespace

CHAR16 *DevicePathToDisplayText(const EFI_DEVICE_PATH_PROTOCOL *path) {
  if (path == nullptr) return nullptr;
  CHAR16 *work = static_cast<CHAR16 *>(AllocZeroedPool(kWorkChars * sizeof(CHAR16)));
  CHAR16 *piece = static_cast<CHAR16 *>(AllocZeroedPool(kWorkChars * sizeof(CHAR16)));
  CHAR16 *result = nullptr;
  if (work != nullptr && piece != nullptr) {
    UINTN used = 0;
    const EFI_DEVICE_PATH_PROTOCOL *node = path;
    // A length of at least one header guarantees that each step moves forward, so a zero length
    // cannot hold the walk in place.
    while (NodeLength(node) >= sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      if (node->Type == END_DEVICE_PATH_TYPE) {
        // An end node of another subtype closes just one instance of the path; it adds no text and
        // the walk goes on into the next instance.
        if (node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) break;
      } else {
        piece[0] = 0;
        // A messaging node of an unlisted subtype, such as a MAC address, takes this generic form.
        if (!NodeText(node, piece, kWorkChars)) {
          FormatUnicodeString(piece, kWorkChars, u"DevicePath(Type %x, SubType %x)", static_cast<UINT64>(node->Type),
                              static_cast<UINT64>(node->SubType));
        }
        UINTN length = 0;
        while (piece[length] != 0) length++;
        // The extra 1 is the closing zero. With 500 characters used, a piece of 11 fills the 512
        // exactly, while a piece of 12 ends the walk with the text so far.
        if (used + length + 1 > kWorkChars) break;
        memcpy(work + used, piece, length * sizeof(CHAR16));
        used += length;
        work[used] = 0;
      }
      node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const UINT8 *>(node) +
                                                                 NodeLength(node));
    }
    // The work area came zeroed, so a path whose nodes add nothing yields an empty string here and
    // not stray memory.
    result = DuplicateString(work);
  }
  // Both buffers are released here even when just one of them could be allocated.
  FreePoolAndClear(&work);
  FreePoolAndClear(&piece);
  return result;
}
