// Firmware files as a firmware volume holds them: sections (PE32 image,
// user-interface name, dependency expression, free-form data) and the FFS
// file around them with its checksums.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uefi/pi_firmware_volume.h"

namespace fvbuild {

using Bytes = std::vector<uint8_t>;

// A section of the given type around body; the extended header when the
// section does not fit the 24-bit size.
Bytes MakeSection(EFI_SECTION_TYPE type, const Bytes &body);

// The user-interface section of a printable ASCII name (as UCS-2 with its NUL).
Bytes MakeUiSection(const std::string &name);

// A free-form section: the sub-type GUID, then the data.
Bytes MakeFreeformSection(const EFI_GUID &subtype, const Bytes &data);

// A DXE dependency section that holds once every protocol is installed
// (PUSH each, AND between them, END); with none it always holds.
Bytes MakeDxeDepexSection(const std::vector<EFI_GUID> &protocols);

// Sections back to back, each starting at 4-byte alignment.
Bytes JoinSections(const std::vector<Bytes> &sections);

// The FFS file around a section stream: the large-file header when needed,
// the header checksum, the fixed data checksum and the state of a complete
// file as a volume of erase polarity 0 holds it (SetFileState changes it).
Bytes MakeFfsFile(const EFI_GUID &name, EFI_FV_FILETYPE type, const Bytes &sections);

// Rewrites a file's state byte for a volume of the given erase polarity:
// header and data valid. The header checksum does not cover the state.
void SetFileState(uint8_t *file, bool erasePolarity);

// The 8-bit checksum that makes the header sum to zero, its state and file
// checksum bytes counting as zero.
uint8_t FileHeaderChecksum(const uint8_t *header, size_t headerSize);

// Checks a whole .ffs file: its size field gives its length (up to 7 bytes
// of padding after it), its header checksum and data checksum hold. Fills
// *name and *headerSize; false with *why otherwise.
bool CheckFfsFile(const Bytes &file, EFI_GUID *name, size_t *headerSize, std::string *why);

// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces.
bool ParseGuid(const std::string &text, EFI_GUID *guid);

}  // namespace fvbuild
