// The name grammar of the GUI file layer, as pure functions over the text
// (no device is touched), so it can be tested and fuzzed on its own.
//
// Handle names: VOLUME ":" REST. VOLUME is a device name (kind letters and
// a decimal volume number: fsN, fvN, bN, lN, aN, any case) or else a volume
// label. REST by kind: fs and labels a path; fv [\ or /]FILE[":"SECTION]
// (FILE a GUID text or a user-interface name, SECTION hexadecimal); b
// [START[":"LENGTH]] and a START":"LENGTH, hexadecimal, "0x" allowed.
// Stream names: "file://" (any case) and a path, optionally beginning with
// an explicit volume "fsN:\"; any other name is a built-in file's.
#pragma once

#include "gui_file_handle.h"

// Longest name, terminator included, that the layer accepts.
constexpr UINTN GUI_FILE_NAME_MAX = 512;

struct GUI_FILE_NAME {
  BOOLEAN IsDeviceName;            // FALSE: Volume is a label to look up
  UINT32 Kind;                     // GUI_FILE_DEVICE_KIND of a device name
  UINTN VolumeNumber;
  const CHAR8 *Volume;             // the volume part (not terminated)
  UINTN VolumeLength;
  const CHAR8 *Path;               // everything after the first colon
  CHAR8 FvFile[GUI_FILE_NAME_MAX]; // fv: the file name, without the section
  UINT8 SectionType;               // fv: the section to read
  UINT64 Start;                    // a, b: first address or byte
  UINT64 Length;                   // a, b: 0 when not given (b only)
};

// Splits a handle name. EFI_INVALID_PARAMETER for a null, empty or
// over-long name, a name without a colon, an empty volume part, unknown
// kind letters, a volume number or hexadecimal number that is malformed or
// does not fit, trailing text after a number, and a memory name without a
// non-zero length or whose range passes the top of the address space.
EFI_STATUS ParseGuiFileName(const CHAR8 *name, UINT8 defaultSectionType, GUI_FILE_NAME *out);

struct GUI_STREAM_NAME {
  BOOLEAN IsFileUrl;        // began with "file://"
  const CHAR8 *Rest;        // after "file://" (the whole name otherwise)
  BOOLEAN ExplicitVolume;   // Rest is "fsN:\" followed by at least one character
  const CHAR8 *VolumePath;  // with an explicit volume: from the backslash on
};

// Splits a stream name; EFI_INVALID_PARAMETER for a null or over-long name.
EFI_STATUS ParseGuiStreamName(const CHAR8 *name, GUI_STREAM_NAME *out);

// True when a file-system volume label equals the volume part of a name:
// the whole label, case-sensitively, where "_" in the name stands for a
// space in the label. An empty volume part or label never matches.
BOOLEAN VolumeLabelMatches(const CHAR8 *volume, UINTN volumeLength, const CHAR16 *label);

// True when `text` names the GUID: its 32 hexadecimal digits in order,
// ignoring case and "-" anywhere, and nothing else.
BOOLEAN GuidTextMatches(const CHAR8 *text, const EFI_GUID *guid);
