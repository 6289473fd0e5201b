// NVRAM store images for the "StdDefaults" and "MfgDefaults" variables.
#include "nvar_image.h"

#include <cstring>

#include "nvar_record.h"

// Builds an NVRAM store image in memory. Add appends one record per variable to a byte buffer and
// gives each new GUID the next index in a shared table, and records name their GUID by that index.
// Finish joins the records, an erased gap and the table, and leaves the writer unchanged, so more
// variables may be added afterwards.
bool NvarImageWriter::Add(const std::u16string &name, const EFI_GUID &guid, const std::vector<uint8_t> &data) {
  bool ascii = true;
  for (char16_t c : name) ascii = ascii && c != 0 && c < 0x80;
  // Counts the terminator: "Setup" takes 6 bytes in ASCII and 12 in UCS-2.
  size_t nameBytes = (name.size() + 1) * (ascii ? 1 : 2);
  size_t size = sizeof(NVAR_RECORD) + 1 + nameBytes + data.size();
  // Both limits are tested before anything changes, so a refused variable leaves records and table
  // as they were. The second one keeps the GUID index within its single byte.
  if (size > 0xFFFE || guids_.size() >= 0xFF) return false;

  size_t guidIndex = 0;
  while (guidIndex < guids_.size() && !(guids_[guidIndex] == guid)) ++guidIndex;
  if (guidIndex == guids_.size()) guids_.push_back(guid);

  NVAR_RECORD header;
  memcpy(header.Signature, "NVAR", 4);
  header.Size = static_cast<UINT16>(size);
  header.Next[0] = header.Next[1] = header.Next[2] = 0xFF;
  // The flag must agree with the character width written below, or a reader would misjudge where
  // the name ends and the data starts.
  header.Flags = NVAR_FLAG_VALID | (ascii ? NVAR_FLAG_ASCII_NAME : 0);
  const uint8_t *h = reinterpret_cast<const uint8_t *>(&header);
  records_.insert(records_.end(), h, h + sizeof(header));
  records_.push_back(static_cast<uint8_t>(guidIndex));
  for (char16_t c : name) {
    records_.push_back(static_cast<uint8_t>(c & 0xFF));
    if (!ascii) records_.push_back(static_cast<uint8_t>(c >> 8));
  }
  records_.push_back(0);
  if (!ascii) records_.push_back(0);
  records_.insert(records_.end(), data.begin(), data.end());
  ++count_;
  return true;
}

std::vector<uint8_t> NvarImageWriter::Finish() const {
  std::vector<uint8_t> image = records_;
  // With two GUIDs the image ends in 16 bytes of 0xFF, GUID 1 and then GUID 0.
  image.insert(image.end(), 16, 0xFF);
  // GUID index i ends 16 * i bytes before the store end: the table runs
  // backwards from the last GUID index to index 0.
  for (size_t i = guids_.size(); i-- > 0;) {
    const uint8_t *g = reinterpret_cast<const uint8_t *>(&guids_[i]);
    image.insert(image.end(), g, g + sizeof(EFI_GUID));
  }
  return image;
}
