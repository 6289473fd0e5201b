// The name grammar of the GUI file layer (see gui_file_name.h).
#include "gui_file_name.h"

namespace {

// Splits handle names and stream names into the parts an opener needs, and compares name text with
// volume labels and GUIDs. ParseGuiFileName cuts at the first colon, has ParseDeviceName classify
// the left part and passes the right part to the parser for that kind. ParseGuiStreamName only
// recognises the URL prefix and an explicit volume. Apart from the copied firmware file name, the
// results point into the caller's string, so that string must outlive them.
CHAR8 Lower(CHAR8 c) { return c >= 'A' && c <= 'Z' ? static_cast<CHAR8>(c + 32) : c; }

int HexDigit(CHAR8 c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A result equal to limit means no terminator was found within it. ParseGuiFileName refuses that
// case, which is what keeps the later unbounded FindChar scans inside the text.
UINTN AsciiLength(const CHAR8 *text, UINTN limit) {
  UINTN n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

// A hexadecimal number of [begin, end): "0x" allowed, at least one digit,
// at most 16. FALSE when malformed.
BOOLEAN ParseHex(const CHAR8 *begin, const CHAR8 *end, UINT64 *value) {
  if (end - begin >= 2 && begin[0] == '0' && Lower(begin[1]) == 'x') begin += 2;
  // A bare "0x" fails here too, since stripping the prefix leaves no digits. Sixteen digits fill
  // 64 bits exactly, so the shift below cannot lose any; leading zeros count towards the sixteen.
  if (begin == end || end - begin > 16) return FALSE;
  UINT64 v = 0;
  for (const CHAR8 *p = begin; p < end; ++p) {
    int d = HexDigit(*p);
    if (d < 0) return FALSE;
    v = v << 4 | static_cast<UINT64>(d);
  }
  *value = v;
  return TRUE;
}

const CHAR8 *FindChar(const CHAR8 *p, CHAR8 c) {
  while (*p != 0 && *p != c) ++p;
  return p;
}

// "START" or "START:LENGTH" up to the end of text. An empty text gives
// start 0 and no length when allowEmpty.
BOOLEAN ParseWindow(const CHAR8 *text, BOOLEAN allowEmpty, UINT64 *start, UINT64 *length) {
  *start = 0;
  *length = 0;
  if (*text == 0) return allowEmpty;
  const CHAR8 *colon = FindChar(text, ':');
  // ParseHex refuses an empty range, so ":200" and "1000:" both fail, while "1000:200" gives start
  // 0x1000 and length 0x200. A second colon fails as a non-digit in the length.
  if (!ParseHex(text, colon, start)) return FALSE;
  if (*colon == 0) return TRUE;
  const CHAR8 *lengthText = colon + 1;
  return ParseHex(lengthText, lengthText + AsciiLength(lengthText, GUI_FILE_NAME_MAX), length);
}

// Kind letters followed by 1 to 9 decimal digits, nothing else.
BOOLEAN ParseDeviceName(const CHAR8 *volume, UINTN length, UINT32 *kind, UINTN *number) {
  UINTN letters;
  if (length >= 2 && Lower(volume[0]) == 'f' && Lower(volume[1]) == 's') {
    *kind = GUI_FILE_FILE_SYSTEM;
    letters = 2;
  } else if (length >= 2 && Lower(volume[0]) == 'f' && Lower(volume[1]) == 'v') {
    *kind = GUI_FILE_FIRMWARE_VOLUME;
    letters = 2;
  } else if (length >= 1 && Lower(volume[0]) == 'a') {
    *kind = GUI_FILE_MEMORY;
    letters = 1;
  } else if (length >= 1 && Lower(volume[0]) == 'b') {
    *kind = GUI_FILE_BLOCK_DEVICE;
    letters = 1;
  } else if (length >= 1 && Lower(volume[0]) == 'l') {
    *kind = GUI_FILE_LOAD_FILE;
    letters = 1;
  } else {
    return FALSE;
  }
  UINTN digits = length - letters;
  // Nine digits end at 999999999, which fits even a 32-bit UINTN, so the loop needs no overflow
  // check.
  if (digits == 0 || digits > 9) return FALSE;
  UINTN n = 0;
  for (UINTN i = letters; i < length; ++i) {
    // The kind has already been written by now, so it means something only when the function
    // returns TRUE.
    if (volume[i] < '0' || volume[i] > '9') return FALSE;
    n = n * 10 + static_cast<UINTN>(volume[i] - '0');
  }
  *number = n;
  return TRUE;
}

// fv paths: [\ or /]FILE[":"SECTION].
BOOLEAN ParseFvPath(const CHAR8 *path, GUI_FILE_NAME *out) {
  if (*path == '\\' || *path == '/') ++path;
  const CHAR8 *colon = FindChar(path, ':');
  UINTN length = static_cast<UINTN>(colon - path);
  if (length >= GUI_FILE_NAME_MAX) return FALSE;
  for (UINTN i = 0; i < length; ++i) out->FvFile[i] = path[i];
  out->FvFile[length] = 0;
  // Without a section the default that ParseGuiFileName stored beforehand stays in place.
  // "\Shell:10" gives the file "Shell" and section 0x10.
  if (*colon == 0) return TRUE;
  const CHAR8 *sectionText = colon + 1;
  UINT64 section = 0;
  // A value above one byte is refused rather than cut down, otherwise "110" would silently select
  // section 0x10.
  if (!ParseHex(sectionText, sectionText + AsciiLength(sectionText, GUI_FILE_NAME_MAX), &section) ||
      section > 0xFF)
    return FALSE;
  out->SectionType = static_cast<UINT8>(section);
  return TRUE;
}

}  // namespace

EFI_STATUS ParseGuiFileName(const CHAR8 *name, UINT8 defaultSectionType, GUI_FILE_NAME *out) {
  if (name == nullptr || out == nullptr) return EFI_INVALID_PARAMETER;
  *out = GUI_FILE_NAME{};
  UINTN length = AsciiLength(name, GUI_FILE_NAME_MAX);
  if (length == 0 || length >= GUI_FILE_NAME_MAX) return EFI_INVALID_PARAMETER;
  const CHAR8 *colon = FindChar(name, ':');
  if (*colon == 0 || colon == name) return EFI_INVALID_PARAMETER;
  out->Volume = name;
  out->VolumeLength = static_cast<UINTN>(colon - name);
  out->Path = colon + 1;
  out->SectionType = defaultSectionType;
  out->IsDeviceName = ParseDeviceName(name, out->VolumeLength, &out->Kind, &out->VolumeNumber);
  if (!out->IsDeviceName) {
    // Only a volume part that is no device name can be a label; one that
    // begins with device letters but is malformed is refused.
    out->Kind = GUI_FILE_FILE_SYSTEM;
    return EFI_SUCCESS;
  }
  switch (out->Kind) {
    case GUI_FILE_FIRMWARE_VOLUME:
      return ParseFvPath(out->Path, out) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    case GUI_FILE_BLOCK_DEVICE:
      return ParseWindow(out->Path, TRUE, &out->Start, &out->Length) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    case GUI_FILE_MEMORY:
      // The zero-length test must precede the subtraction, which would wrap. Comparing length - 1
      // lets a range end on the very last address: start 0xFFFFFFFFFFFFF000 takes length 0x1000
      // but not 0x1001.
      if (!ParseWindow(out->Path, FALSE, &out->Start, &out->Length) || out->Start == 0 || out->Length == 0 ||
          out->Length - 1 > ~0ULL - out->Start)
        return EFI_INVALID_PARAMETER;
      return EFI_SUCCESS;
    // File-system and load-file paths are left unparsed in Path.
    default:
      return EFI_SUCCESS;
  }
}

EFI_STATUS ParseGuiStreamName(const CHAR8 *name, GUI_STREAM_NAME *out) {
  if (name == nullptr || out == nullptr) return EFI_INVALID_PARAMETER;
  *out = GUI_STREAM_NAME{};
  UINTN length = AsciiLength(name, GUI_FILE_NAME_MAX);
  if (length >= GUI_FILE_NAME_MAX) return EFI_INVALID_PARAMETER;
  static const CHAR8 kPrefix[] = "file://";
  out->IsFileUrl = length >= 7;
  // Only the four letters ignore case; "://" is compared as it stands. The length test above keeps
  // the seven reads within the name.
  for (UINTN i = 0; i < 7 && out->IsFileUrl; ++i)
    if ((i < 4 ? Lower(name[i]) : name[i]) != kPrefix[i]) out->IsFileUrl = FALSE;
  out->Rest = out->IsFileUrl ? name + 7 : name;
  if (!out->IsFileUrl) return EFI_SUCCESS;
  // "fs", digits, ":\" and at least one character after the backslash.
  const CHAR8 *r = out->Rest;
  if (Lower(r[0]) != 'f' || Lower(r[1]) != 's') return EFI_SUCCESS;
  const CHAR8 *p = r + 2;
  while (*p >= '0' && *p <= '9') ++p;
  if (p == r + 2 || p[0] != ':' || p[1] != '\\' || p[2] == 0) return EFI_SUCCESS;
  out->ExplicitVolume = TRUE;
  out->VolumePath = p + 1;
  return EFI_SUCCESS;
}

BOOLEAN VolumeLabelMatches(const CHAR8 *volume, UINTN volumeLength, const CHAR16 *label) {
  if (volume == nullptr || label == nullptr || volumeLength == 0) return FALSE;
  UINTN i = 0;
  for (; i < volumeLength; ++i) {
    // Going through UINT8 keeps a byte above 0x7F from being sign-extended into a different UCS-2
    // character.
    CHAR16 want = volume[i] == '_' ? u' ' : static_cast<CHAR16>(static_cast<UINT8>(volume[i]));
    if (label[i] == 0 || label[i] != want) return FALSE;
  }
  // The label must end here as well, or "DATA" would match a volume called "DATA2".
  return label[i] == 0;
}

BOOLEAN GuidTextMatches(const CHAR8 *text, const EFI_GUID *guid) {
  if (text == nullptr || guid == nullptr) return FALSE;
  // The GUID's digits in text order: Data1, Data2, Data3 big-endian, then the eight bytes.
  UINT8 bytes[16];
  bytes[0] = static_cast<UINT8>(guid->Data1 >> 24);
  bytes[1] = static_cast<UINT8>(guid->Data1 >> 16);
  bytes[2] = static_cast<UINT8>(guid->Data1 >> 8);
  bytes[3] = static_cast<UINT8>(guid->Data1);
  bytes[4] = static_cast<UINT8>(guid->Data2 >> 8);
  bytes[5] = static_cast<UINT8>(guid->Data2);
  bytes[6] = static_cast<UINT8>(guid->Data3 >> 8);
  bytes[7] = static_cast<UINT8>(guid->Data3);
  for (int i = 0; i < 8; ++i) bytes[8 + i] = guid->Data4[i];
  UINTN digit = 0;
  for (const CHAR8 *p = text; *p != 0; ++p) {
    if (*p == '-') continue;
    int d = HexDigit(*p);
    // Refusing a 33rd digit also keeps the index into bytes below 16.
    if (d < 0 || digit == 32) return FALSE;
    // Even digits compare with the high half of a byte and odd ones with the low half: digit 5 is
    // the low half of bytes[2].
    UINT8 want = digit % 2 == 0 ? bytes[digit / 2] >> 4 : bytes[digit / 2] & 0x0F;
    if (d != want) return FALSE;
    ++digit;
  }
  return digit == 32;
}
