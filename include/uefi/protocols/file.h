// File protocol (revision 1 members) and the information records of GetInfo
// and SetInfo: file info, file system info and volume label.
#pragma once

#include "uefi/uefi_base.h"

// Lays out the interface to an open file or directory and the records that describe it. Calls
// start from a directory's handle: Open gives a new handle, Read and Write move its position, and
// Close or Delete ends its use. GetInfo and SetInfo take one of the GUIDs below to choose the
// record in the buffer. The records end in a name of variable length, so they are sized by the
// SIZE_OF constants and not by sizeof.
constexpr UINT64 EFI_FILE_PROTOCOL_REVISION = 0x00010000;

// Open modes.
constexpr UINT64 EFI_FILE_MODE_READ = 0x0000000000000001ULL;
constexpr UINT64 EFI_FILE_MODE_WRITE = 0x0000000000000002ULL;
// Valid only together with read and write, so creating a file takes 0x8000000000000003.
constexpr UINT64 EFI_FILE_MODE_CREATE = 0x8000000000000000ULL;

// File attributes.
constexpr UINT64 EFI_FILE_READ_ONLY = 0x0000000000000001ULL;
constexpr UINT64 EFI_FILE_HIDDEN = 0x0000000000000002ULL;
constexpr UINT64 EFI_FILE_SYSTEM = 0x0000000000000004ULL;
constexpr UINT64 EFI_FILE_RESERVED = 0x0000000000000008ULL;
constexpr UINT64 EFI_FILE_DIRECTORY = 0x0000000000000010ULL;
constexpr UINT64 EFI_FILE_ARCHIVE = 0x0000000000000020ULL;
// All attributes above except the reserved 0x08: 0x01 + 0x02 + 0x04 + 0x10 + 0x20 = 0x37.
constexpr UINT64 EFI_FILE_VALID_ATTR = 0x0000000000000037ULL;

// SetPosition to this value moves to the end of the file.
constexpr UINT64 EFI_FILE_POSITION_END = 0xFFFFFFFFFFFFFFFFULL;

inline constexpr EFI_GUID EFI_FILE_INFO_ID =
    EFI_GUID_INIT(0x09576E92, 0x6D3F, 0x11D2, 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B);
inline constexpr EFI_GUID EFI_FILE_SYSTEM_INFO_ID =
    EFI_GUID_INIT(0x09576E93, 0x6D3F, 0x11D2, 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B);
inline constexpr EFI_GUID EFI_FILE_SYSTEM_VOLUME_LABEL_ID =
    EFI_GUID_INIT(0xDB47D7D3, 0xFE81, 0x11D3, 0x9A, 0x35, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D);

// Size is the whole record, name and terminator included.
struct EFI_FILE_INFO {
  // For the name "a.txt" this is 80 + 6 * 2 = 92.
  UINT64 Size;
  UINT64 FileSize;
  // Space taken on the volume, which can exceed FileSize because of rounding to allocation units.
  UINT64 PhysicalSize;
  EFI_TIME CreateTime;
  EFI_TIME LastAccessTime;
  EFI_TIME ModificationTime;
  UINT64 Attribute;
  CHAR16 FileName[1];
};
// Three sizes of 8 bytes, three times of 16 and the attribute make 80. sizeof is larger, as it
// adds the first character and tail padding.
constexpr UINTN SIZE_OF_EFI_FILE_INFO = 80;
static_assert(offsetof(EFI_FILE_INFO, FileName) == SIZE_OF_EFI_FILE_INFO, "EFI_FILE_INFO layout");
static_assert(offsetof(EFI_FILE_INFO, Attribute) == 72, "EFI_FILE_INFO layout");

struct EFI_FILE_SYSTEM_INFO {
  UINT64 Size;
  BOOLEAN ReadOnly;
  UINT64 VolumeSize;
  UINT64 FreeSpace;
  // Nominal allocation size of the volume, not necessarily the block size of the device beneath.
  UINT32 BlockSize;
  CHAR16 VolumeLabel[1];
};
// ReadOnly is padded to 8 bytes, so the fixed part is 8 + 8 + 8 + 8 + 4 = 36, while sizeof rounds
// up to 40.
constexpr UINTN SIZE_OF_EFI_FILE_SYSTEM_INFO = 36;
static_assert(offsetof(EFI_FILE_SYSTEM_INFO, VolumeSize) == 16, "EFI_FILE_SYSTEM_INFO layout");
static_assert(offsetof(EFI_FILE_SYSTEM_INFO, VolumeLabel) == SIZE_OF_EFI_FILE_SYSTEM_INFO,
              "EFI_FILE_SYSTEM_INFO layout");

struct EFI_FILE_SYSTEM_VOLUME_LABEL {
  CHAR16 VolumeLabel[1];
};

struct EFI_FILE_PROTOCOL;

// FileName is relative to This unless it starts with a backslash, which means the volume's root.
// Attributes matter just when a file is created.
typedef EFI_STATUS(EFIAPI *EFI_FILE_OPEN)(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle,
                                          const CHAR16 *FileName, UINT64 OpenMode, UINT64 Attributes);
typedef EFI_STATUS(EFIAPI *EFI_FILE_CLOSE)(EFI_FILE_PROTOCOL *This);
// Closes the handle even when the file can't be deleted, so This must not be used afterwards.
typedef EFI_STATUS(EFIAPI *EFI_FILE_DELETE)(EFI_FILE_PROTOCOL *This);
// BufferSize holds the room on entry and the bytes read on return; 0 means the end. On a directory
// each read gives one EFI_FILE_INFO record instead of raw bytes.
typedef EFI_STATUS(EFIAPI *EFI_FILE_READ)(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_WRITE)(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, const VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_GET_POSITION)(EFI_FILE_PROTOCOL *This, UINT64 *Position);
// On a directory 0 is the one position allowed; it restarts the listing.
typedef EFI_STATUS(EFIAPI *EFI_FILE_SET_POSITION)(EFI_FILE_PROTOCOL *This, UINT64 Position);
// If the buffer is too small the call fails and sets BufferSize to the size needed, so callers can
// ask, allocate and ask again.
typedef EFI_STATUS(EFIAPI *EFI_FILE_GET_INFO)(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType,
                                              UINTN *BufferSize, VOID *Buffer);
// Changing FileName in an EFI_FILE_INFO record renames the file, so start from a record that
// GetInfo filled in.
typedef EFI_STATUS(EFIAPI *EFI_FILE_SET_INFO)(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType,
                                              UINTN BufferSize, const VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FILE_FLUSH)(EFI_FILE_PROTOCOL *This);

struct EFI_FILE_PROTOCOL {
  UINT64 Revision;
  EFI_FILE_OPEN Open;
  EFI_FILE_CLOSE Close;
  EFI_FILE_DELETE Delete;
  EFI_FILE_READ Read;
  EFI_FILE_WRITE Write;
  EFI_FILE_GET_POSITION GetPosition;
  EFI_FILE_SET_POSITION SetPosition;
  EFI_FILE_GET_INFO GetInfo;
  EFI_FILE_SET_INFO SetInfo;
  EFI_FILE_FLUSH Flush;
};
static_assert(sizeof(EFI_FILE_PROTOCOL) == 88, "EFI_FILE_PROTOCOL layout");
static_assert(offsetof(EFI_FILE_PROTOCOL, GetInfo) == 64, "EFI_FILE_PROTOCOL layout");
