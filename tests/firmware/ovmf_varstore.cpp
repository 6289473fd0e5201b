// The authenticated variable store format: after the volume header, a
// 28-byte store header (its format GUID, size, format 0x5A, state 0xFE),
// then records of a 60-byte header (start 0x55AA, state, attributes,
// counter, time, key index, name size, data size, vendor GUID), the UCS-2
// name and the data, each record starting at 4-byte alignment. A record's
// state loses bits as it is replaced: 0x3F live, 0x3E being deleted (live
// while no newer copy is), anything else gone.
#include "ovmf_varstore.h"

#include <cstring>

namespace qemu_test {
namespace {

// Parses a variable-store image into records and builds reading and adding on that one walk. Walk
// checks a record's sizes before it uses them, so its callers can index the image by the offsets
// it hands back. Reading drops the records that are gone or superseded; adding marks the old
// copies, then writes the new record in place at the walk's end position, without resizing the
// image.
constexpr EFI_GUID kAuthenticatedStoreGuid =
    EFI_GUID_INIT(0xAAF32C78, 0x947B, 0x439A, 0xA1, 0x80, 0x2E, 0x14, 0x4E, 0xC3, 0x77, 0x92);
constexpr size_t kStoreHeaderSize = 28;
constexpr size_t kRecordHeaderSize = 60;
constexpr uint16_t kStartId = 0x55AA;
constexpr uint8_t kAdded = 0x3F;
constexpr uint8_t kInDeletion = 0x3E;
constexpr uint8_t kDeletedBit = 0x02;  // cleared when a record is deleted

uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// p[3] is widened before its shift, since as an int a byte of 0x80 or more would reach the sign
// bit.
uint32_t Le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
size_t Align4(size_t value) { return (value + 3) & ~static_cast<size_t>(3); }

struct Record {
  size_t offset;
  uint8_t state;
  StoredVariable variable;
};

// Walks the records; *end is where the next one would go.
bool Walk(const std::vector<uint8_t> &image, std::vector<Record> *records, size_t *end, std::string *why) {
  if (image.size() < 64 || Le32(image.data() + 40) != 0x4856465F) {
    *why = "no firmware-volume header";
    return false;
  }
  size_t store = Le16(image.data() + 48);
  EFI_GUID format;
  if (store + kStoreHeaderSize > image.size()) {
    *why = "the store header is cut short";
    return false;
  }
  memcpy(&format, image.data() + store, sizeof format);
  size_t storeEnd = store + Le32(image.data() + store + 16);
  if (!(format == kAuthenticatedStoreGuid) || storeEnd > image.size()) {
    *why = "not an authenticated variable store";
    return false;
  }
  size_t at = store + kStoreHeaderSize;
  // Stops at the first place without a start ID, such as erased flash reading 0xFFFF; whatever
  // lies beyond is not looked at.
  while (at + kRecordHeaderSize <= storeEnd && Le16(image.data() + at) == kStartId) {
    const uint8_t *h = image.data() + at;
    uint32_t nameSize = Le32(h + 36), dataSize = Le32(h + 40);
    // Each subtraction relies on the test before it: the loop leaves room for the header and the
    // first comparison leaves room for the name, so neither wraps. Summing the 32-bit sizes could
    // wrap, as 0xFFFFFFFE + 4 gives 2.
    if (nameSize % 2 != 0 || nameSize > storeEnd - at - kRecordHeaderSize ||
        dataSize > storeEnd - at - kRecordHeaderSize - nameSize) {
      *why = "a record at " + std::to_string(at) + " does not fit the store";
      return false;
    }
    Record record{at, h[2], {}};
    for (uint32_t i = 0; i + 1 < nameSize; i += 2) {
      char16_t c = static_cast<char16_t>(Le16(h + kRecordHeaderSize + i));
      if (c == 0) break;
      record.variable.name += c;
    }
    memcpy(&record.variable.guid, h + 44, sizeof(EFI_GUID));
    record.variable.attributes = Le32(h + 4);
    record.variable.data.assign(h + kRecordHeaderSize + nameSize, h + kRecordHeaderSize + nameSize + dataSize);
    records->push_back(std::move(record));
    // Counted from the image's start: a 73-byte record at 100 ends at 173 and the next starts at
    // 176.
    at = Align4(at + kRecordHeaderSize + nameSize + dataSize);
  }
  *end = at;
  return true;
}

bool SameVariable(const StoredVariable &a, const StoredVariable &b) { return a.name == b.name && a.guid == b.guid; }

}  // namespace

bool ReadVariableStore(const std::vector<uint8_t> &image, std::vector<StoredVariable> *variables, std::string *why) {
  std::vector<Record> records;
  size_t end = 0;
  if (!Walk(image, &records, &end, why)) return false;
  // Cleared only after a good walk, so a damaged store leaves the caller's list as it was.
  variables->clear();
  for (const Record &record : records) {
    if (record.state != kAdded && record.state != kInDeletion) continue;
    // Set for a record in deletion when an added copy of the same variable exists. Without such a
    // copy the old one still counts, as after an update that stopped halfway.
    bool newer = false;
    for (const Record &other : records) {
      newer = newer || (other.state == kAdded && other.offset != record.offset &&
                        SameVariable(other.variable, record.variable) && record.state == kInDeletion);
    }
    if (!newer) variables->push_back(record.variable);
  }
  return true;
}

bool AddStoredVariable(std::vector<uint8_t> *image, const StoredVariable &variable, std::string *why) {
  std::vector<Record> records;
  size_t end = 0;
  if (!Walk(*image, &records, &end, why)) return false;
  size_t store = Le16(image->data() + 48);
  size_t storeEnd = store + Le32(image->data() + store + 16);
  size_t nameSize = (variable.name.size() + 1) * 2;
  size_t size = kRecordHeaderSize + nameSize + variable.data.size();
  // Checked before any record is marked, so a refusal leaves the image unchanged.
  if (size > storeEnd - end) {
    *why = "the store has no room for the variable";
    return false;
  }
  for (const Record &record : records) {
    // 0x3F becomes 0x3D and 0x3E becomes 0x3C, and neither counts as live any more.
    if ((record.state == kAdded || record.state == kInDeletion) && SameVariable(record.variable, variable)) {
      (*image)[record.offset + 2] = static_cast<uint8_t>(record.state & ~kDeletedBit);
    }
  }
  uint8_t *h = image->data() + end;
  // Zeroes the counter, time and key index as well as the name's terminator, which nothing below
  // writes.
  memset(h, 0, size);
  h[0] = kStartId & 0xFF;
  h[1] = kStartId >> 8;
  h[2] = kAdded;
  memcpy(h + 4, &variable.attributes, 4);
  uint32_t name32 = static_cast<uint32_t>(nameSize), data32 = static_cast<uint32_t>(variable.data.size());
  memcpy(h + 36, &name32, 4);
  memcpy(h + 40, &data32, 4);
  memcpy(h + 44, &variable.guid, sizeof(EFI_GUID));
  for (size_t i = 0; i < variable.name.size(); i++) {
    h[kRecordHeaderSize + 2 * i] = static_cast<uint8_t>(variable.name[i]);
    h[kRecordHeaderSize + 2 * i + 1] = static_cast<uint8_t>(variable.name[i] >> 8);
  }
  // An empty vector's data() may be null, which memcpy must not be given even for 0 bytes.
  if (!variable.data.empty()) memcpy(h + kRecordHeaderSize + nameSize, variable.data.data(), variable.data.size());
  return true;
}

const StoredVariable *FindStoredVariable(const std::vector<StoredVariable> &variables, const std::u16string &name,
                                         const EFI_GUID &guid) {
  // The result points into the caller's vector and holds only until that changes.
  for (const StoredVariable &v : variables) {
    if (v.name == name && v.guid == guid) return &v;
  }
  return nullptr;
}

}  // namespace qemu_test
