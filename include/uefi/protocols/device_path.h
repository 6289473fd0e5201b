// Device path protocol: the generic node header, the end node, and the node
// types and layouts the system builds or reads. Nodes are byte-packed; read
// them only after checking the node length.
#pragma once

#include "uefi/uefi_base.h"

// Defines the byte layout of device paths: chains of variable-length nodes that name a device, a
// partition or a file. A reader starts at the common header, picks the node's structure by Type
// and SubType, and adds the node's length to its address to reach the next one, until it meets the
// end node. The node structures are packed, so many fields are unaligned and the sizes asserted
// below are exact. The two helpers at the end read and write the length that this walk depends on.
inline constexpr EFI_GUID EFI_DEVICE_PATH_PROTOCOL_GUID =
    EFI_GUID_INIT(0x09576E91, 0x6D3F, 0x11D2, 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B);

struct EFI_DEVICE_PATH_PROTOCOL {
  UINT8 Type;
  UINT8 SubType;
  // Length of the whole node in bytes, header included, so a valid value is at least 4; a walk
  // that accepted 0 would never advance. Kept as two bytes because a node can start at an odd
  // address.
  UINT8 Length[2];
};
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4, "device path node header");

constexpr UINT8 END_DEVICE_PATH_TYPE = 0x7F;
// Ends the whole path. A walk must stop here, as nothing after this node belongs to the path.
constexpr UINT8 END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xFF;
// Ends one instance of a path that holds several; another instance follows. Code that treats it as
// the end of the path misses the later ones.
constexpr UINT8 END_INSTANCE_DEVICE_PATH_SUBTYPE = 0x01;

// Node types.
constexpr UINT8 HARDWARE_DEVICE_PATH = 0x01;
constexpr UINT8 ACPI_DEVICE_PATH = 0x02;
constexpr UINT8 MESSAGING_DEVICE_PATH = 0x03;
constexpr UINT8 MEDIA_DEVICE_PATH = 0x04;
constexpr UINT8 BBS_DEVICE_PATH = 0x05;

// Hardware subtypes.
constexpr UINT8 HW_PCI_DP = 0x01;
constexpr UINT8 HW_PCCARD_DP = 0x02;
constexpr UINT8 HW_MEMMAP_DP = 0x03;
// Vendor nodes have a different subtype under each type: 0x04 here, 0x0A for messaging and 0x03
// for media. Test Type before SubType.
constexpr UINT8 HW_VENDOR_DP = 0x04;
constexpr UINT8 HW_CONTROLLER_DP = 0x05;
constexpr UINT8 HW_BMC_DP = 0x06;

// ACPI subtypes.
constexpr UINT8 ACPI_DP = 0x01;
constexpr UINT8 ACPI_EXTENDED_DP = 0x02;
constexpr UINT8 ACPI_ADR_DP = 0x03;

// Messaging subtypes.
constexpr UINT8 MSG_ATAPI_DP = 0x01;
constexpr UINT8 MSG_SCSI_DP = 0x02;
constexpr UINT8 MSG_FIBRECHANNEL_DP = 0x03;
constexpr UINT8 MSG_1394_DP = 0x04;
constexpr UINT8 MSG_USB_DP = 0x05;
constexpr UINT8 MSG_I2O_DP = 0x06;
constexpr UINT8 MSG_INFINIBAND_DP = 0x09;
constexpr UINT8 MSG_VENDOR_DP = 0x0A;
constexpr UINT8 MSG_MAC_ADDR_DP = 0x0B;
constexpr UINT8 MSG_IPv4_DP = 0x0C;
constexpr UINT8 MSG_IPv6_DP = 0x0D;
constexpr UINT8 MSG_UART_DP = 0x0E;
constexpr UINT8 MSG_USB_CLASS_DP = 0x0F;
constexpr UINT8 MSG_USB_WWID_DP = 0x10;
constexpr UINT8 MSG_DEVICE_LOGICAL_UNIT_DP = 0x11;
constexpr UINT8 MSG_SATA_DP = 0x12;
constexpr UINT8 MSG_ISCSI_DP = 0x13;
constexpr UINT8 MSG_VLAN_DP = 0x14;
constexpr UINT8 MSG_NVME_NAMESPACE_DP = 0x17;
constexpr UINT8 MSG_URI_DP = 0x18;

// Media subtypes.
constexpr UINT8 MEDIA_HARDDRIVE_DP = 0x01;
constexpr UINT8 MEDIA_CDROM_DP = 0x02;
constexpr UINT8 MEDIA_VENDOR_DP = 0x03;
constexpr UINT8 MEDIA_FILEPATH_DP = 0x04;
constexpr UINT8 MEDIA_PROTOCOL_DP = 0x05;
constexpr UINT8 MEDIA_PIWG_FW_FILE_DP = 0x06;
constexpr UINT8 MEDIA_PIWG_FW_VOL_DP = 0x07;
constexpr UINT8 MEDIA_RELATIVE_OFFSET_RANGE_DP = 0x08;
constexpr UINT8 MEDIA_RAM_DISK_DP = 0x09;

// BBS subtypes and device types.
constexpr UINT8 BBS_BBS_DP = 0x01;
constexpr UINT16 BBS_TYPE_FLOPPY = 0x01;
constexpr UINT16 BBS_TYPE_HARDDRIVE = 0x02;
constexpr UINT16 BBS_TYPE_CDROM = 0x03;
constexpr UINT16 BBS_TYPE_PCMCIA = 0x04;
constexpr UINT16 BBS_TYPE_USB = 0x05;
constexpr UINT16 BBS_TYPE_EMBEDDED_NETWORK = 0x06;
constexpr UINT16 BBS_TYPE_BEV = 0x80;
constexpr UINT16 BBS_TYPE_UNKNOWN = 0xFF;

// Compressed EISA ids of ACPI nodes: "PNP" in the low word, the product id in the high word.
constexpr UINT32 PNP_EISA_ID_CONST = 0x41D0;
// The product id must fit in 16 bits, as the shift drops anything above. EISA_PNP_ID(0x0A03) gives
// 0x0A0341D0.
constexpr UINT32 EISA_PNP_ID(UINT32 id) { return (id << 16) | PNP_EISA_ID_CONST; }
// Takes the product id back out: 0x0A0341D0 gives 0x0A03. The low word is discarded unchecked, so
// compare it with PNP_EISA_ID_CONST first if the id may come from another vendor.
constexpr UINT32 EISA_ID_TO_NUM(UINT32 id) { return id >> 16; }

// Hard drive node: partition format and signature kinds.
constexpr UINT8 MBR_TYPE_PCAT = 0x01;
constexpr UINT8 MBR_TYPE_EFI_PARTITION_TABLE_HEADER = 0x02;
// With this kind the Signature bytes of the node identify nothing and should not be compared.
constexpr UINT8 NO_DISK_SIGNATURE = 0x00;
constexpr UINT8 SIGNATURE_TYPE_MBR = 0x01;
constexpr UINT8 SIGNATURE_TYPE_GUID = 0x02;

#pragma pack(push, 1)

struct PCI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // The function comes before the device, the reverse of the usual device.function notation:
  // device 0x1F, function 2 is stored as 02 1F.
  UINT8 Function;
  UINT8 Device;
};
static_assert(sizeof(PCI_DEVICE_PATH) == 6, "PCI node");

struct MEMMAP_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 MemoryType;
  EFI_PHYSICAL_ADDRESS StartingAddress;
  // Last address of the range, itself included.
  EFI_PHYSICAL_ADDRESS EndingAddress;
};
static_assert(sizeof(MEMMAP_DEVICE_PATH) == 24, "memory-mapped node");

// Hardware, messaging and media vendor nodes share this shape; vendor data may follow.
struct VENDOR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Tells whose data follows and so how to read it. The data's size is the node length minus 20.
  EFI_GUID Guid;
};
static_assert(sizeof(VENDOR_DEVICE_PATH) == 20, "vendor node");

struct CONTROLLER_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 ControllerNumber;
};
static_assert(sizeof(CONTROLLER_DEVICE_PATH) == 8, "controller node");

struct ACPI_HID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // A compressed id as EISA_PNP_ID builds it, not a string.
  UINT32 HID;
  // Tells apart devices with the same HID, such as several PCI root bridges.
  UINT32 UID;
};
static_assert(sizeof(ACPI_HID_DEVICE_PATH) == 12, "ACPI node");

// Followed by three ASCII strings: HIDSTR, UIDSTR, CIDSTR, each zero-terminated.
struct ACPI_EXTENDED_HID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // The numeric ids can be 0 when the strings after the node carry the id instead, so a comparison
  // must look at both forms.
  UINT32 HID;
  UINT32 UID;
  UINT32 CID;
};
static_assert(sizeof(ACPI_EXTENDED_HID_DEVICE_PATH) == 16, "expanded ACPI node");

struct ACPI_ADR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // The first _ADR value. More may follow in the same node: a length of 12 means two of them.
  UINT32 ADR;
};
static_assert(sizeof(ACPI_ADR_DEVICE_PATH) == 8, "ACPI _ADR node");

struct ATAPI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // 0 for the primary channel, 1 for the secondary.
  UINT8 PrimarySecondary;
  // 0 for the master, 1 for the slave.
  UINT8 SlaveMaster;
  UINT16 Lun;
};
static_assert(sizeof(ATAPI_DEVICE_PATH) == 8, "ATAPI node");

struct SCSI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 Pun;
  UINT16 Lun;
};
static_assert(sizeof(SCSI_DEVICE_PATH) == 8, "SCSI node");

struct USB_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 ParentPortNumber;
  UINT8 InterfaceNumber;
};
static_assert(sizeof(USB_DEVICE_PATH) == 6, "USB node");

struct EFI_MAC_ADDRESS {
  // Sized for the longest hardware address. An Ethernet address fills the first 6 bytes and the
  // rest is padding.
  UINT8 Addr[32];
};
struct EFI_IPv4_ADDRESS {
  UINT8 Addr[4];
};
struct EFI_IPv6_ADDRESS {
  UINT8 Addr[16];
};

struct MAC_ADDR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_MAC_ADDRESS MacAddress;
  // Interface type. It tells how many bytes of MacAddress count.
  UINT8 IfType;
};
static_assert(sizeof(MAC_ADDR_DEVICE_PATH) == 37, "MAC node");

struct IPv4_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_IPv4_ADDRESS LocalIpAddress;
  EFI_IPv4_ADDRESS RemoteIpAddress;
  UINT16 LocalPort;
  UINT16 RemotePort;
  UINT16 Protocol;
  // A single byte, which leaves the two addresses after it at the odd offsets 19 and 23. Copy them
  // out bytewise instead of reading them through a UINT32 pointer.
  BOOLEAN StaticIpAddress;
  EFI_IPv4_ADDRESS GatewayIpAddress;
  EFI_IPv4_ADDRESS SubnetMask;
};
static_assert(sizeof(IPv4_DEVICE_PATH) == 27, "IPv4 node");

struct IPv6_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_IPv6_ADDRESS LocalIpAddress;
  EFI_IPv6_ADDRESS RemoteIpAddress;
  UINT16 LocalPort;
  UINT16 RemotePort;
  UINT16 Protocol;
  UINT8 IpAddressOrigin;
  // Length of the subnet prefix in bits; it takes the place of the mask in the IPv4 node.
  UINT8 PrefixLength;
  EFI_IPv6_ADDRESS GatewayIpAddress;
};
static_assert(sizeof(IPv6_DEVICE_PATH) == 60, "IPv6 node");

struct USB_CLASS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // 0xFFFF matches any vendor, and likewise any product in ProductId.
  UINT16 VendorId;
  UINT16 ProductId;
  // 0xFF in this field or the next two matches any value, so this node describes a set of devices
  // instead of one port.
  UINT8 DeviceClass;
  UINT8 DeviceSubClass;
  UINT8 DeviceProtocol;
};
static_assert(sizeof(USB_CLASS_DEVICE_PATH) == 11, "USB class node");

// Followed by the serial number, UCS-2 without terminator.
struct USB_WWID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Two bytes here but one in USB_DEVICE_PATH, so the two nodes can't share code that reads it.
  // The serial number takes the node length minus 10, at two bytes a character.
  UINT16 InterfaceNumber;
  UINT16 VendorId;
  UINT16 ProductId;
};
static_assert(sizeof(USB_WWID_DEVICE_PATH) == 10, "USB WWID node");

struct DEVICE_LOGICAL_UNIT_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Lun;
};
static_assert(sizeof(DEVICE_LOGICAL_UNIT_DEVICE_PATH) == 5, "logical unit node");

struct SATA_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 HBAPortNumber;
  // 0xFFFF when the device is attached directly to the HBA port, with no port multiplier between.
  UINT16 PortMultiplierPortNumber;
  UINT16 Lun;
};
static_assert(sizeof(SATA_DEVICE_PATH) == 10, "SATA node");

struct NVME_NAMESPACE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 NamespaceId;
  // The namespace's EUI-64; 0 if it has none.
  UINT64 NamespaceUuid;
};
static_assert(sizeof(NVME_NAMESPACE_DEVICE_PATH) == 16, "NVMe node");

// Followed by the URI, ASCII without terminator.
struct URI_DEVICE_PATH {
  // The structure is just the header, so the URI starts at offset 4 and its length is the node
  // length minus 4. Copy it and add a zero before using it as a C string.
  EFI_DEVICE_PATH_PROTOCOL Header;
};

struct HARDDRIVE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Counts from 1.
  UINT32 PartitionNumber;
  // In logical blocks, as is PartitionSize; multiply by the device's block size to get bytes.
  UINT64 PartitionStart;
  UINT64 PartitionSize;
  // Read it by SignatureType: a GUID fills all 16 bytes, while an MBR signature takes the first 4.
  // For a GPT partition this is the partition's own unique GUID, which finds it again even if the
  // disk moves to another port.
  UINT8 Signature[16];
  UINT8 MBRType;
  UINT8 SignatureType;
};
static_assert(sizeof(HARDDRIVE_DEVICE_PATH) == 42, "hard drive node");
static_assert(offsetof(HARDDRIVE_DEVICE_PATH, Signature) == 24, "hard drive node");

struct CDROM_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Number of the entry in the El Torito boot catalog; 0 is the initial entry.
  UINT32 BootEntry;
  UINT64 PartitionStart;
  UINT64 PartitionSize;
};
static_assert(sizeof(CDROM_DEVICE_PATH) == 24, "CD-ROM node");

// Followed by the path name, UCS-2 with its terminator.
struct FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Placeholder for the first character. The name runs on past the structure to the end of the
  // node.
  CHAR16 PathName[1];
};
// Size of the fixed part before the name. sizeof would give 6, as it counts the placeholder
// character, and a node length built from it would be two bytes too long. For "\a" the length is 4
// + 3 * 2 = 10, terminator included.
constexpr UINTN SIZE_OF_FILEPATH_DEVICE_PATH = 4;

struct MEDIA_PROTOCOL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Protocol;
};
static_assert(sizeof(MEDIA_PROTOCOL_DEVICE_PATH) == 20, "media protocol node");

struct MEDIA_FW_VOL_FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvFileName;
};
static_assert(sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) == 20, "firmware file node");

struct MEDIA_FW_VOL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvName;
};
static_assert(sizeof(MEDIA_FW_VOL_DEVICE_PATH) == 20, "firmware volume node");

struct MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Reserved;
  // Offsets are relative to the start of the device or image that the preceding nodes name, and
  // EndingOffset is inclusive.
  UINT64 StartingOffset;
  UINT64 EndingOffset;
};
static_assert(sizeof(MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH) == 24, "relative offset node");

struct MEDIA_RAM_DISK_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // A 64-bit address in two halves, low half first: 0x123456000 is stored as 0x23456000, 0x1. Join
  // the halves in 64-bit arithmetic.
  UINT32 StartingAddr[2];
  UINT32 EndingAddr[2];
  EFI_GUID TypeGuid;
  UINT16 Instance;
};
static_assert(sizeof(MEDIA_RAM_DISK_DEVICE_PATH) == 38, "RAM disk node");

// Followed by the description, ASCII with its terminator.
struct BBS_BBS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 DeviceType;
  UINT16 StatusFlag;
  CHAR8 String[1];
};
// Size of the fixed part before the description, where sizeof gives 9. An empty description still
// needs its terminator, so the shortest node is 9 bytes long.
constexpr UINTN SIZE_OF_BBS_BBS_DEVICE_PATH = 8;

#pragma pack(pop)

// Node length from the little-endian header field.
inline UINT16 DevicePathNodeLength(const EFI_DEVICE_PATH_PROTOCOL *node) {
  // Joins the bytes without a 16-bit read, so node may have any alignment: 2A 01 gives 0x012A, or
  // 298. The result is not checked; a caller that walks a path must reject values below 4 or
  // beyond its buffer.
  return static_cast<UINT16>(node->Length[0] | (node->Length[1] << 8));
}
// The length must include the header and fit in 16 bits. Higher bits are dropped: 0x10004 would be
// stored as 4.
inline void SetDevicePathNodeLength(EFI_DEVICE_PATH_PROTOCOL *node, UINTN length) {
  node->Length[0] = static_cast<UINT8>(length & 0xFF);
  node->Length[1] = static_cast<UINT8>((length >> 8) & 0xFF);
}
