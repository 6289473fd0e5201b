// On-media layout of firmware volumes: the volume header with its block map
// and extended header, firmware files (FFS) and their sections, and the GUIDs
// of the section encodings found in firmware images. Everything here is read
// from flash or from decompressed data, so the structures are byte-packed and
// every size in them must be checked against the buffer that holds it.
#pragma once

#include "uefi/protocols/firmware_volume2.h"
#include "uefi/uefi_base.h"

// ---------------------------------------------------------------------------
// Firmware volume header.

typedef UINT32 EFI_FVB_ATTRIBUTES_2;

constexpr UINT32 EFI_FVH_SIGNATURE = 0x4856465F;  // "_FVH" read as a little-endian UINT32
constexpr UINT8 EFI_FVH_REVISION = 0x02;

constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_READ_STATUS = 0x00000004;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_WRITE_STATUS = 0x00000020;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_MEMORY_MAPPED = 0x00000200;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_ERASE_POLARITY = 0x00000800;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_WEAK_ALIGNMENT = 0x80000000;
constexpr EFI_FVB_ATTRIBUTES_2 EFI_FVB2_ALIGNMENT = 0x001F0000;

struct EFI_FV_BLOCK_MAP_ENTRY {
  UINT32 NumBlocks;
  UINT32 Length;
};
static_assert(sizeof(EFI_FV_BLOCK_MAP_ENTRY) == 8, "EFI_FV_BLOCK_MAP_ENTRY layout");

// The block map runs past BlockMap[0] until an entry of {0, 0}; HeaderLength
// covers the whole map including that terminator.
struct EFI_FIRMWARE_VOLUME_HEADER {
  UINT8 ZeroVector[16];
  EFI_GUID FileSystemGuid;
  UINT64 FvLength;
  UINT32 Signature;
  EFI_FVB_ATTRIBUTES_2 Attributes;
  UINT16 HeaderLength;
  UINT16 Checksum;
  UINT16 ExtHeaderOffset;
  UINT8 Reserved[1];
  UINT8 Revision;
  EFI_FV_BLOCK_MAP_ENTRY BlockMap[1];
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME_HEADER) == 64, "EFI_FIRMWARE_VOLUME_HEADER layout");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid) == 16, "FileSystemGuid offset");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength) == 32, "FvLength offset");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature) == 40, "Signature offset");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes) == 44, "Attributes offset");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength) == 48, "HeaderLength offset");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum) == 50, "Checksum offset");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset) == 52, "ExtHeaderOffset offset");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Revision) == 55, "Revision offset");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap) == 56, "BlockMap offset");

// Extended header, at ExtHeaderOffset from the volume start; its entries
// follow it up to ExtHeaderSize.
struct EFI_FIRMWARE_VOLUME_EXT_HEADER {
  EFI_GUID FvName;
  UINT32 ExtHeaderSize;
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) == 20, "EFI_FIRMWARE_VOLUME_EXT_HEADER layout");

struct EFI_FIRMWARE_VOLUME_EXT_ENTRY {
  UINT16 ExtEntrySize;
  UINT16 ExtEntryType;
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME_EXT_ENTRY) == 4, "EFI_FIRMWARE_VOLUME_EXT_ENTRY layout");

constexpr UINT16 EFI_FV_EXT_TYPE_OEM_TYPE = 0x01;
constexpr UINT16 EFI_FV_EXT_TYPE_GUID_TYPE = 0x02;
constexpr UINT16 EFI_FV_EXT_TYPE_USED_SIZE_TYPE = 0x03;

struct EFI_FIRMWARE_VOLUME_EXT_ENTRY_OEM_TYPE {
  EFI_FIRMWARE_VOLUME_EXT_ENTRY Hdr;
  UINT32 TypeMask;  // followed by one EFI_GUID per set bit
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME_EXT_ENTRY_OEM_TYPE) == 8, "OEM ext entry layout");

struct EFI_FIRMWARE_VOLUME_EXT_ENTRY_GUID_TYPE {
  EFI_FIRMWARE_VOLUME_EXT_ENTRY Hdr;
  EFI_GUID FormatType;  // followed by format-specific data
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME_EXT_ENTRY_GUID_TYPE) == 20, "GUID ext entry layout");

struct EFI_FIRMWARE_VOLUME_EXT_ENTRY_USED_SIZE_TYPE {
  EFI_FIRMWARE_VOLUME_EXT_ENTRY Hdr;
  UINT32 UsedSize;
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME_EXT_ENTRY_USED_SIZE_TYPE) == 8, "used-size ext entry layout");

// File systems a volume can carry. FFS3 allows large files.
inline constexpr EFI_GUID EFI_FIRMWARE_FILE_SYSTEM2_GUID =
    EFI_GUID_INIT(0x8C8CE578, 0x8A3D, 0x4F1C, 0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3);
inline constexpr EFI_GUID EFI_FIRMWARE_FILE_SYSTEM3_GUID =
    EFI_GUID_INIT(0x5473C07A, 0x3DCB, 0x4DCA, 0xBD, 0x6F, 0x1E, 0x96, 0x89, 0xE7, 0x34, 0x9A);
// A volume of variable storage rather than files.
inline constexpr EFI_GUID EFI_SYSTEM_NV_DATA_FV_GUID =
    EFI_GUID_INIT(0xFFF12B8D, 0x7696, 0x4C8B, 0xA9, 0x85, 0x27, 0x47, 0x07, 0x5B, 0x4F, 0x50);
// The file placed at the very top of a boot volume (reset vector).
inline constexpr EFI_GUID EFI_FFS_VOLUME_TOP_FILE_GUID =
    EFI_GUID_INIT(0x1BA0062E, 0xC779, 0x4582, 0x85, 0x66, 0x33, 0x6A, 0xE8, 0xF7, 0x8F, 0x09);

// ---------------------------------------------------------------------------
// Firmware files.

// File types (EFI_FV_FILETYPE_*) come with the Firmware Volume 2 protocol.
typedef UINT8 EFI_FFS_FILE_ATTRIBUTES;
typedef UINT8 EFI_FFS_FILE_STATE;

constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_LARGE_FILE = 0x01;
constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_DATA_ALIGNMENT_2 = 0x02;
constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_FIXED = 0x04;
constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_DATA_ALIGNMENT = 0x38;
constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_CHECKSUM = 0x40;

// The file checksum stored when FFS_ATTRIB_CHECKSUM is clear.
constexpr UINT8 FFS_FIXED_CHECKSUM = 0xAA;

// State bits as written with erase polarity 0; with polarity 1 every bit is
// inverted on the medium. The highest set bit is the file's state.
constexpr EFI_FFS_FILE_STATE EFI_FILE_HEADER_CONSTRUCTION = 0x01;
constexpr EFI_FFS_FILE_STATE EFI_FILE_HEADER_VALID = 0x02;
constexpr EFI_FFS_FILE_STATE EFI_FILE_DATA_VALID = 0x04;
constexpr EFI_FFS_FILE_STATE EFI_FILE_MARKED_FOR_UPDATE = 0x08;
constexpr EFI_FFS_FILE_STATE EFI_FILE_DELETED = 0x10;
constexpr EFI_FFS_FILE_STATE EFI_FILE_HEADER_INVALID = 0x20;

// The largest size the 24-bit Size field can give; larger files use
// EFI_FFS_FILE_HEADER2.
constexpr UINT32 MAX_FFS_SIZE = 0x1000000;

struct EFI_FFS_INTEGRITY_CHECK_PARTS {
  UINT8 Header;
  UINT8 File;
};

union EFI_FFS_INTEGRITY_CHECK {
  EFI_FFS_INTEGRITY_CHECK_PARTS Checksum;
  UINT16 Checksum16;
};
static_assert(sizeof(EFI_FFS_INTEGRITY_CHECK) == 2, "EFI_FFS_INTEGRITY_CHECK layout");

struct EFI_FFS_FILE_HEADER {
  EFI_GUID Name;
  EFI_FFS_INTEGRITY_CHECK IntegrityCheck;
  EFI_FV_FILETYPE Type;
  EFI_FFS_FILE_ATTRIBUTES Attributes;
  UINT8 Size[3];
  EFI_FFS_FILE_STATE State;
};
static_assert(sizeof(EFI_FFS_FILE_HEADER) == 24, "EFI_FFS_FILE_HEADER layout");
static_assert(offsetof(EFI_FFS_FILE_HEADER, Type) == 18, "FFS Type offset");
static_assert(offsetof(EFI_FFS_FILE_HEADER, Attributes) == 19, "FFS Attributes offset");
static_assert(offsetof(EFI_FFS_FILE_HEADER, Size) == 20, "FFS Size offset");
static_assert(offsetof(EFI_FFS_FILE_HEADER, State) == 23, "FFS State offset");

struct EFI_FFS_FILE_HEADER2 {
  EFI_GUID Name;
  EFI_FFS_INTEGRITY_CHECK IntegrityCheck;
  EFI_FV_FILETYPE Type;
  EFI_FFS_FILE_ATTRIBUTES Attributes;
  UINT8 Size[3];
  EFI_FFS_FILE_STATE State;
  UINT64 ExtendedSize;
};
static_assert(sizeof(EFI_FFS_FILE_HEADER2) == 32, "EFI_FFS_FILE_HEADER2 layout");
static_assert(offsetof(EFI_FFS_FILE_HEADER2, ExtendedSize) == 24, "FFS ExtendedSize offset");

// ---------------------------------------------------------------------------
// Sections.

// Section types (EFI_SECTION_*) and the common section headers come with
// the Firmware Volume 2 protocol. A 24-bit Size of 0xFFFFFF means the size is
// in ExtendedSize of the EFI_COMMON_SECTION_HEADER2 form.
constexpr UINT32 EFI_SECTION_SIZE_EXTENDED = 0x00FFFFFF;

constexpr UINT8 EFI_NOT_COMPRESSED = 0x00;
constexpr UINT8 EFI_STANDARD_COMPRESSION = 0x01;

struct EFI_PACKED EFI_COMPRESSION_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  UINT32 UncompressedLength;
  UINT8 CompressionType;
};
static_assert(sizeof(EFI_COMPRESSION_SECTION) == 9, "EFI_COMPRESSION_SECTION layout");

struct EFI_PACKED EFI_COMPRESSION_SECTION2 {
  EFI_COMMON_SECTION_HEADER2 CommonHeader;
  UINT32 UncompressedLength;
  UINT8 CompressionType;
};
static_assert(sizeof(EFI_COMPRESSION_SECTION2) == 13, "EFI_COMPRESSION_SECTION2 layout");

constexpr UINT16 EFI_GUIDED_SECTION_PROCESSING_REQUIRED = 0x01;
constexpr UINT16 EFI_GUIDED_SECTION_AUTH_STATUS_VALID = 0x02;

// DataOffset counts from the start of the section to its encoded data.
struct EFI_PACKED EFI_GUID_DEFINED_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  EFI_GUID SectionDefinitionGuid;
  UINT16 DataOffset;
  UINT16 Attributes;
};
static_assert(sizeof(EFI_GUID_DEFINED_SECTION) == 24, "EFI_GUID_DEFINED_SECTION layout");
static_assert(offsetof(EFI_GUID_DEFINED_SECTION, DataOffset) == 20, "DataOffset offset");

struct EFI_PACKED EFI_GUID_DEFINED_SECTION2 {
  EFI_COMMON_SECTION_HEADER2 CommonHeader;
  EFI_GUID SectionDefinitionGuid;
  UINT16 DataOffset;
  UINT16 Attributes;
};
static_assert(sizeof(EFI_GUID_DEFINED_SECTION2) == 28, "EFI_GUID_DEFINED_SECTION2 layout");

// CRC32 guided section: the checksum covers the data from DataOffset on.
struct EFI_PACKED EFI_CRC32_GUIDED_SECTION_HEADER {
  EFI_GUID_DEFINED_SECTION GuidedSectionHeader;
  UINT32 CRC32Checksum;
};
static_assert(sizeof(EFI_CRC32_GUIDED_SECTION_HEADER) == 28, "EFI_CRC32_GUIDED_SECTION_HEADER layout");

struct EFI_PACKED EFI_CRC32_GUIDED_SECTION_HEADER2 {
  EFI_GUID_DEFINED_SECTION2 GuidedSectionHeader;
  UINT32 CRC32Checksum;
};
static_assert(sizeof(EFI_CRC32_GUIDED_SECTION_HEADER2) == 32, "EFI_CRC32_GUIDED_SECTION_HEADER2 layout");

struct EFI_PACKED EFI_FREEFORM_SUBTYPE_GUID_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  EFI_GUID SubTypeGuid;
};
static_assert(sizeof(EFI_FREEFORM_SUBTYPE_GUID_SECTION) == 20, "EFI_FREEFORM_SUBTYPE_GUID_SECTION layout");

struct EFI_PACKED EFI_FREEFORM_SUBTYPE_GUID_SECTION2 {
  EFI_COMMON_SECTION_HEADER2 CommonHeader;
  EFI_GUID SubTypeGuid;
};
static_assert(sizeof(EFI_FREEFORM_SUBTYPE_GUID_SECTION2) == 24, "EFI_FREEFORM_SUBTYPE_GUID_SECTION2 layout");

// Version section: a build number, then a NUL-terminated UCS-2 string.
struct EFI_PACKED EFI_VERSION_SECTION {
  EFI_COMMON_SECTION_HEADER CommonHeader;
  UINT16 BuildNumber;
};
static_assert(sizeof(EFI_VERSION_SECTION) == 6, "EFI_VERSION_SECTION layout");

struct EFI_PACKED EFI_VERSION_SECTION2 {
  EFI_COMMON_SECTION_HEADER2 CommonHeader;
  UINT16 BuildNumber;
};
static_assert(sizeof(EFI_VERSION_SECTION2) == 10, "EFI_VERSION_SECTION2 layout");

// User-interface section: the header, then the file's NUL-terminated UCS-2 name.
typedef EFI_COMMON_SECTION_HEADER EFI_USER_INTERFACE_SECTION;
typedef EFI_COMMON_SECTION_HEADER2 EFI_USER_INTERFACE_SECTION2;

// Guided-section encodings.
// LZMA: the data starts with the 13-byte LZMA header (properties byte,
// UINT32 dictionary size, UINT64 uncompressed size).
inline constexpr EFI_GUID EFI_LZMA_CUSTOM_DECOMPRESS_GUID =
    EFI_GUID_INIT(0xEE4E5898, 0x3914, 0x4259, 0x9D, 0x6E, 0xDC, 0x7B, 0xD7, 0x94, 0x03, 0xCF);
// LZMA followed by the x86 branch-call-jump filter.
inline constexpr EFI_GUID EFI_LZMAF86_CUSTOM_DECOMPRESS_GUID =
    EFI_GUID_INIT(0xD42AE6BD, 0x1352, 0x4BFB, 0x90, 0x9A, 0xCA, 0x72, 0xA6, 0xEA, 0xE8, 0x89);
inline constexpr EFI_GUID EFI_CRC32_GUIDED_SECTION_EXTRACTION_GUID =
    EFI_GUID_INIT(0xFC1BCDB0, 0x7D31, 0x49AA, 0x93, 0x6A, 0xA4, 0x60, 0x0D, 0x9D, 0xD0, 0x83);
// Signed volume contents (a WIN_CERTIFICATE ahead of the data).
inline constexpr EFI_GUID EFI_FIRMWARE_CONTENTS_SIGNED_GUID =
    EFI_GUID_INIT(0x0F9D89E8, 0x9259, 0x4F76, 0xA5, 0xAF, 0x0C, 0x89, 0xE3, 0x40, 0x23, 0xDF);
