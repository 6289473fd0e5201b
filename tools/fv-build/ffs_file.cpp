// Sections and FFS files, laid out and checksummed as the volume format
// asks; every size is checked before a field is filled.
#include "ffs_file.h"

#include <cstdio>
#include <cstring>

namespace fvbuild {
namespace {

// Dependency-expression op-codes.
constexpr uint8_t kDepexPush = 0x02;
constexpr uint8_t kDepexAnd = 0x03;
constexpr uint8_t kDepexTrue = 0x06;
constexpr uint8_t kDepexEnd = 0x08;

constexpr size_t kMaxSmallSection = 0x00FFFFFF;

// Appends the low size bytes of value, lowest first: 0x1234 with size 3 gives 34 12 00. Higher
// bytes are dropped without notice, so the caller must pick a size that holds the value.
void PutLe(Bytes *b, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) b->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void AppendGuid(Bytes *b, const EFI_GUID &guid) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&guid);
  b->insert(b->end(), p, p + sizeof guid);
}

uint32_t Le24(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16; }

// Gives -1 for a character that is no hex digit; ParseGuid relies on that to refuse the text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Bytes MakeSection(EFI_SECTION_TYPE type, const Bytes &body) {
  Bytes s;
  // The 24-bit value 0xFFFFFF marks an extended header, so a whole size equal to it cannot use the
  // small form. A body of 0xFFFFFA bytes makes 0xFFFFFE and stays small; one byte more makes
  // 0xFFFFFF and takes the header with the 4-byte size.
  if (body.size() + sizeof(EFI_COMMON_SECTION_HEADER) < kMaxSmallSection) {
    PutLe(&s, body.size() + sizeof(EFI_COMMON_SECTION_HEADER), 3);
    s.push_back(type);
  } else {
    PutLe(&s, EFI_SECTION_SIZE_EXTENDED, 3);
    s.push_back(type);
    PutLe(&s, body.size() + sizeof(EFI_COMMON_SECTION_HEADER2), 4);
  }
  s.insert(s.end(), body.begin(), body.end());
  return s;
}

Bytes MakeUiSection(const std::string &name) {
  Bytes body;
  // The cast to uint8_t keeps a char above 0x7F from being sign-extended. "ab" becomes 61 00 62 00
  // and then the two zero bytes of the NUL.
  for (char c : name) PutLe(&body, static_cast<uint8_t>(c), 2);
  PutLe(&body, 0, 2);
  return MakeSection(EFI_SECTION_USER_INTERFACE, body);
}

Bytes MakeFreeformSection(const EFI_GUID &subtype, const Bytes &data) {
  Bytes body;
  AppendGuid(&body, subtype);
  body.insert(body.end(), data.begin(), data.end());
  return MakeSection(EFI_SECTION_FREEFORM_SUBTYPE_GUID, body);
}

Bytes MakeDxeDepexSection(const std::vector<EFI_GUID> &protocols) {
  Bytes body;
  if (protocols.empty()) body.push_back(kDepexTrue);
  // The expression is in postfix order: three GUIDs give PUSH a, PUSH b, AND, PUSH c, AND, END.
  // The first push has nothing to combine with, so it gets no AND.
  for (size_t i = 0; i < protocols.size(); ++i) {
    body.push_back(kDepexPush);
    AppendGuid(&body, protocols[i]);
    if (i > 0) body.push_back(kDepexAnd);
  }
  body.push_back(kDepexEnd);
  return MakeSection(EFI_SECTION_DXE_DEPEX, body);
}

Bytes JoinSections(const std::vector<Bytes> &sections) {
  Bytes stream;
  // Padding goes in before a section, not after it, so the stream ends with the last section's own
  // bytes: a 5-byte section is followed by three zeros only if another comes, which then starts at
  // 8.
  for (const Bytes &section : sections) {
    while (stream.size() % 4 != 0) stream.push_back(0);
    stream.insert(stream.end(), section.begin(), section.end());
  }
  return stream;
}

uint8_t FileHeaderChecksum(const uint8_t *header, size_t headerSize) {
  uint8_t sum = 0;
  // The state and both checksum bytes are skipped, so the result is the same before and after they
  // are filled in. A sum of 0x34 gives 0xCC, and a sum of 0 wraps back to 0.
  for (size_t i = 0; i < headerSize; ++i) {
    if (i == offsetof(EFI_FFS_FILE_HEADER, State) || i == offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) ||
        i == offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1) {
      continue;
    }
    sum = static_cast<uint8_t>(sum + header[i]);
  }
  return static_cast<uint8_t>(0x100 - sum);
}

Bytes MakeFfsFile(const EFI_GUID &name, EFI_FV_FILETYPE type, const Bytes &sections) {
  // The test uses the small header's size. Once it holds, the file takes the longer header, the
  // 3-byte size stays 0 and the real size goes into the 8-byte field after the state.
  bool large = sections.size() + sizeof(EFI_FFS_FILE_HEADER) >= MAX_FFS_SIZE;
  size_t headerSize = large ? sizeof(EFI_FFS_FILE_HEADER2) : sizeof(EFI_FFS_FILE_HEADER);
  Bytes file;
  AppendGuid(&file, name);
  PutLe(&file, 0, 2);  // checksums, below
  file.push_back(type);
  file.push_back(large ? FFS_ATTRIB_LARGE_FILE : 0);
  PutLe(&file, large ? 0 : sections.size() + headerSize, 3);
  file.push_back(0);  // state, below
  if (large) PutLe(&file, sections.size() + headerSize, 8);
  file.insert(file.end(), sections.begin(), sections.end());
  // This has to follow the size and attribute bytes, which the checksum covers. The data checksum
  // and the state can come later because the sum leaves them out.
  file[offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck)] = FileHeaderChecksum(file.data(), headerSize);
  file[offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1] = FFS_FIXED_CHECKSUM;
  SetFileState(file.data(), false);
  return file;
}

void SetFileState(uint8_t *file, bool erasePolarity) {
  // Each flag is one bit, and with erase polarity 1 a set flag is stored as a 0 bit: the three
  // flags make 0x07, stored as 0xF8 there.
  uint8_t state = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;
  file[offsetof(EFI_FFS_FILE_HEADER, State)] = erasePolarity ? static_cast<uint8_t>(~state) : state;
}

bool CheckFfsFile(const Bytes &file, EFI_GUID *name, size_t *headerSize, std::string *why) {
  char text[160];
  if (file.size() < sizeof(EFI_FFS_FILE_HEADER)) {
    *why = "shorter than a file header";
    return false;
  }
  bool large = (file[offsetof(EFI_FFS_FILE_HEADER, Attributes)] & FFS_ATTRIB_LARGE_FILE) != 0;
  *headerSize = large ? sizeof(EFI_FFS_FILE_HEADER2) : sizeof(EFI_FFS_FILE_HEADER);
  if (file.size() < *headerSize) {
    *why = "shorter than its large-file header";
    return false;
  }
  uint64_t size = Le24(file.data() + offsetof(EFI_FFS_FILE_HEADER, Size));
  if (large) memcpy(&size, file.data() + offsetof(EFI_FFS_FILE_HEADER2, ExtendedSize), sizeof size);
  // The subtraction cannot wrap, because a size above the file's length has already failed the
  // test before it. A file of 0x28 bytes may state any size from 0x21 to 0x28.
  if (size < *headerSize || size > file.size() || file.size() - size > 7) {
    snprintf(text, sizeof text, "its size field (0x%llx) does not give its length (0x%zx bytes)",
             static_cast<unsigned long long>(size), file.size());
    *why = text;
    return false;
  }
  if (file[offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck)] != FileHeaderChecksum(file.data(), *headerSize)) {
    *why = "its header checksum is wrong";
    return false;
  }
  uint8_t attributes = file[offsetof(EFI_FFS_FILE_HEADER, Attributes)];
  uint8_t fileChecksum = file[offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1];
  if (attributes & FFS_ATTRIB_CHECKSUM) {
    uint8_t sum = fileChecksum;
    // The stored checksum byte starts the sum, so correct data brings the total to zero. Padding
    // after the stated size is not counted.
    for (uint64_t i = *headerSize; i < size; ++i) sum = static_cast<uint8_t>(sum + file[i]);
    if (sum != 0) {
      *why = "its data checksum is wrong";
      return false;
    }
  } else if (fileChecksum != FFS_FIXED_CHECKSUM) {
    *why = "it has no data checksum but its checksum byte is not 0xaa";
    return false;
  }
  memcpy(name, file.data(), sizeof *name);
  return true;
}

bool ParseGuid(const std::string &text, EFI_GUID *guid) {
  std::string t = text;
  // 38 characters are the 36 of the plain form and two braces; the length tests come before the
  // fixed dash positions are indexed.
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return false;
  std::string digits;
  for (char c : t) {
    if (c != '-') digits += c;
  }
  // A dash in any other place leaves fewer than 32 digits and is refused here, which keeps the
  // indexing below in range.
  if (digits.size() != 32) return false;
  uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) {
    int hi = HexDigit(digits[2 * i]), lo = HexDigit(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  // The first three fields are numbers written high digit first, so "12345678" becomes the value
  // 0x12345678; the last eight bytes are kept in text order.
  guid->Data1 = static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
  guid->Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  guid->Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  memcpy(guid->Data4, bytes + 8, 8);
  return true;
}

}  // namespace fvbuild
