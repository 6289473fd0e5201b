// Walk of firmware volumes, their files and their section streams. Each
// check comes before the field it guards is used; a failed check fills the
// FvError with the buffer, the offset and the reason, and the walk stops.
#include "fv_reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "fv_decode.h"

namespace fv {
namespace {

// The header checksum treats the state and file-checksum bytes as zero.
constexpr size_t kFileChecksumByte = offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1;
// Room for the fixed header, which already includes one block map entry, plus one more: 64 + 8 =
// 72 bytes, the least that holds a single block run and its terminator.
constexpr size_t kMinVolumeHeader = sizeof(EFI_FIRMWARE_VOLUME_HEADER) + sizeof(EFI_FV_BLOCK_MAP_ENTRY);

// A buffer the walk reads: the image or decoded section data. Offsets are
// counted from base; label names the buffer in messages.
struct Buffer {
  // Not owned. File and Section keep pointers into these bytes, so the image or decoded data
  // behind them must outlive the results.
  const uint8_t *base;
  size_t size;
  // Grows with each nesting step, for example "image+0x48(LZMA)", so a message shows which decoded
  // buffer its offset counts in.
  std::string label;
};

// These readers build values byte by byte, so the data may be unaligned and the host's byte order
// does not matter. None checks bounds; the caller does that first.
uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le24(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16; }
// The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
uint32_t Le32(const uint8_t *p) { return Le24(p) | static_cast<uint32_t>(p[3]) << 24; }
uint64_t Le64(const uint8_t *p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }
// Works only for powers of two: AlignUp(0x49, 8) is (0x49 + 7) & ~7 = 0x50.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...) {
  // Longer messages are cut to 255 characters, not overflowed.
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// UCS-2 text up to the first NUL or the end of the bytes, as UTF-8.
std::string Ucs2ToUtf8(const uint8_t *p, size_t size) {
  std::string text;
  // Stopping at i + 1 < size ignores an odd last byte, so text without a terminator never reads
  // past its section.
  for (size_t i = 0; i + 1 < size; i += 2) {
    uint16_t c = Le16(p + i);
    if (c == 0) break;
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes carry 5 + 6 bits: 0x00E9 becomes C3 A9.
      text += static_cast<char>(0xC0 | c >> 6);
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c < 0xE000) {
      text += '?';  // UCS-2 has no surrogates
    } else {
      // Three bytes carry 4 + 6 + 6 bits: 0x20AC becomes E2 82 AC.
      text += static_cast<char>(0xE0 | c >> 12);
      text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

bool IsSectionedFile(EFI_FV_FILETYPE type) {
  // Raw files (below the range) and pad files (above it) carry no section stream, so their bytes
  // must not be parsed as sections.
  return type >= EFI_FV_FILETYPE_FREEFORM && type <= EFI_FV_FILETYPE_MM_CORE_STANDALONE;
}

// Recursive descent over one image: ReadVolume leads to ReadFiles, then ReadSections, which calls
// itself, ReadGuided or ReadVolume for nested content. Every step passes a larger depth, so
// limits_.maxDepth bounds the recursion whatever the data holds. A volume inside an LZMA section
// of a top-level file is at depth 3: volume 0, file sections 1, decoded stream 2, inner volume 3.
class Walker {
 public:
  Walker(const Limits &limits, Image *image, FvError *error) : limits_(limits), image_(image), error_(error) {}

  bool ReadVolume(const Buffer &buffer, uint64_t offset, unsigned depth, Volume *volume);

 private:
  bool Fail(const Buffer &buffer, uint64_t offset, std::string what);
  bool ReadExtHeader(const Buffer &buffer, uint64_t volumeOffset, uint64_t length, uint16_t extOffset,
                     Volume *volume, uint64_t *firstFile);
  bool ReadFiles(const Buffer &buffer, uint64_t volumeOffset, uint64_t firstFile, unsigned depth, Volume *volume);
  bool ReadSections(const Buffer &buffer, uint64_t start, uint64_t end, unsigned depth, std::vector<Section> *out);
  bool ReadGuided(const Buffer &buffer, uint64_t offset, uint64_t size, uint64_t headerSize, unsigned depth,
                  Section *section);
  bool ReadLzma(const Buffer &buffer, uint64_t offset, const uint8_t *data, size_t size, unsigned depth,
                Section *section);

  // Held by reference, so the Limits object must outlive the walker.
  const Limits &limits_;
  // Receives the decoded buffers and the running counts. Top-level volumes are added by
  // ReadFlashImage, nested ones by their section.
  Image *image_;
  FvError *error_;
};

// Records the first fault; the walk returns false all the way up after it.
bool Walker::Fail(const Buffer &buffer, uint64_t offset, std::string what) {
  // Callers return this result at once, which is why a later fault cannot overwrite the first.
  error_->buffer = buffer.label;
  error_->offset = offset;
  error_->what = std::move(what);
  return false;
}

// Reads the volume whose header is at offset in buffer; the volume may use
// the rest of the buffer. depth: nesting level of the volume. Fills *volume.
bool Walker::ReadVolume(const Buffer &buffer, uint64_t offset, unsigned depth, Volume *volume) {
  if (depth > limits_.maxDepth) return Fail(buffer, offset, Format("volumes nested deeper than %u levels", limits_.maxDepth));
  // Needs offset <= buffer.size, or the subtraction wraps. Nested volumes pass 0, and the scan in
  // ReadFlashImage stops before the end.
  uint64_t available = buffer.size - offset;
  if (available < kMinVolumeHeader)
    return Fail(buffer, offset, Format("volume header truncated: %llu bytes left, %zu needed",
                                       static_cast<unsigned long long>(available), kMinVolumeHeader));
  const uint8_t *p = buffer.base + offset;
  EFI_FIRMWARE_VOLUME_HEADER header;
  memcpy(&header, p, sizeof header);
  if (header.Signature != EFI_FVH_SIGNATURE) return Fail(buffer, offset + 40, "no \"_FVH\" volume signature");
  // An even length is required because the checksum below adds 16-bit words, and the upper bound
  // keeps that loop inside the buffer.
  if (header.HeaderLength < kMinVolumeHeader || header.HeaderLength % 2 != 0 || header.HeaderLength > available)
    return Fail(buffer, offset + 48, Format("volume header length 0x%x is invalid", header.HeaderLength));
  // From here on, staying within FvLength also means staying within the buffer. The file and
  // extended header checks rely on this.
  if (header.FvLength < header.HeaderLength || header.FvLength > available)
    return Fail(buffer, offset + 32, Format("volume length 0x%llx does not fit its buffer (0x%llx bytes left)",
                                            static_cast<unsigned long long>(header.FvLength),
                                            static_cast<unsigned long long>(available)));
  // The stored checksum is part of the sum, so an intact header adds up to 0 modulo 0x10000.
  uint16_t sum = 0;
  for (uint32_t i = 0; i < header.HeaderLength; i += 2) sum = static_cast<uint16_t>(sum + Le16(p + i));
  if (sum != 0) return Fail(buffer, offset + 50, Format("volume header checksum is wrong (sum 0x%04x)", sum));
  uint64_t entry = offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap);
  for (;; entry += sizeof(EFI_FV_BLOCK_MAP_ENTRY)) {
    // With a 72-byte header the entries at 56 and 64 are tested; one at 72 would end at 80, so the
    // map is rejected instead of being read beyond the header.
    if (entry + sizeof(EFI_FV_BLOCK_MAP_ENTRY) > header.HeaderLength)
      return Fail(buffer, offset + entry, "block map has no terminating entry inside the header");
    if (Le32(p + entry) == 0 && Le32(p + entry + 4) == 0) break;
  }

  volume->offset = offset;
  volume->length = header.FvLength;
  volume->fileSystem = header.FileSystemGuid;
  volume->attributes = header.Attributes;
  // Other file systems are accepted too: their header is checked and recorded, but their contents
  // are not walked and files stays empty.
  volume->ffs = header.FileSystemGuid == EFI_FIRMWARE_FILE_SYSTEM2_GUID ||
                header.FileSystemGuid == EFI_FIRMWARE_FILE_SYSTEM3_GUID;
  // Relative to the volume, not the buffer. An extended header replaces it: one at 0x60 of 0x14
  // bytes ends at 0x74, so files start at 0x78.
  uint64_t firstFile = AlignUp(header.HeaderLength, 8);
  if (header.ExtHeaderOffset != 0 &&
      !ReadExtHeader(buffer, offset, header.FvLength, header.ExtHeaderOffset, volume, &firstFile))
    return false;
  if (!volume->ffs) return true;
  return ReadFiles(buffer, offset, firstFile, depth, volume);
}

// Checks the extended header and its entries, keeps the volume name, and
// moves *firstFile past the header (files follow it at 8-byte alignment).
bool Walker::ReadExtHeader(const Buffer &buffer, uint64_t volumeOffset, uint64_t length, uint16_t extOffset,
                           Volume *volume, uint64_t *firstFile) {
  uint64_t at = volumeOffset + extOffset;
  if (extOffset + sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) > length)
    return Fail(buffer, volumeOffset + 52, Format("extended header offset 0x%x lies outside the volume", extOffset));
  EFI_FIRMWARE_VOLUME_EXT_HEADER ext;
  memcpy(&ext, buffer.base + at, sizeof ext);
  // Widening to 64 bits matters: a 32-bit sum with a size near 4 GiB would wrap and pass the
  // check.
  if (ext.ExtHeaderSize < sizeof ext || extOffset + static_cast<uint64_t>(ext.ExtHeaderSize) > length)
    return Fail(buffer, at + 16, Format("extended header size 0x%x is invalid", ext.ExtHeaderSize));
  for (uint64_t e = sizeof ext; e < ext.ExtHeaderSize;) {
    if (ext.ExtHeaderSize - e < sizeof(EFI_FIRMWARE_VOLUME_EXT_ENTRY))
      return Fail(buffer, at + e, "extended header entry truncated");
    uint16_t entrySize = Le16(buffer.base + at + e);
    // The lower bound also guarantees progress, since an entry of size 0 would keep this loop in
    // place forever.
    if (entrySize < sizeof(EFI_FIRMWARE_VOLUME_EXT_ENTRY) || entrySize > ext.ExtHeaderSize - e)
      return Fail(buffer, at + e, Format("extended header entry size 0x%x is invalid", entrySize));
    e += entrySize;
  }
  volume->hasName = true;
  volume->name = ext.FvName;
  *firstFile = AlignUp(extOffset + static_cast<uint64_t>(ext.ExtHeaderSize), 8);
  return true;
}

// Walks the files of an FFS volume from firstFile (relative to the volume)
// to the first free space or the end, checking sizes, state and checksums.
bool Walker::ReadFiles(const Buffer &buffer, uint64_t volumeOffset, uint64_t firstFile, unsigned depth,
                       Volume *volume) {
  // Erase polarity tells whether erased flash reads as ones or zeros. It decides both what free
  // space looks like and how state bits are read.
  const bool polarity = (volume->attributes & EFI_FVB2_ERASE_POLARITY) != 0;
  const uint8_t erased = polarity ? 0xFF : 0x00;
  const uint64_t length = volume->length;
  // Files are aligned relative to the volume start, so the volume's own offset in the buffer plays
  // no part.
  for (uint64_t pos = firstFile; pos < length; pos = AlignUp(pos, 8)) {
    const uint8_t *h = buffer.base + volumeOffset + pos;
    const uint64_t at = volumeOffset + pos;
    const uint64_t left = length - pos;
    // A header's worth of erased bytes ends the walk, and whatever follows is not examined. Near
    // the end fewer than 24 bytes may remain; if all are erased they count as free space,
    // otherwise the header is truncated.
    bool free = true;
    for (size_t i = 0; i < sizeof(EFI_FFS_FILE_HEADER) && i < left && free; ++i) free = h[i] == erased;
    if (free) break;
    if (left < sizeof(EFI_FFS_FILE_HEADER)) return Fail(buffer, at, "file header truncated by the end of the volume");

    EFI_FFS_FILE_HEADER header;
    memcpy(&header, h, sizeof header);
    const bool large = (header.Attributes & FFS_ATTRIB_LARGE_FILE) != 0;
    const uint64_t headerSize = large ? sizeof(EFI_FFS_FILE_HEADER2) : sizeof(EFI_FFS_FILE_HEADER);
    // Must precede the read of the 64-bit size at h + 24, as between 24 and 31 bytes may be left.
    if (headerSize > length - pos) return Fail(buffer, at, "large-file header truncated by the end of the volume");
    const uint64_t fileSize = large ? Le64(h + 24) : Le24(header.Size);
    const std::string name = GuidToString(header.Name);

    // State bits are set in turn as a file is written, by moving away from the erased value, so
    // the highest one set is the current state. With erase polarity 1, 0xF8 inverts to 0x07, whose
    // highest bit is 2, EFI_FILE_DATA_VALID. Bits 6 and 7 are ignored.
    uint8_t state = static_cast<uint8_t>(polarity ? ~header.State : header.State);
    int highest = -1;
    for (int bit = 5; bit >= 0 && highest < 0; --bit)
      if (state & (1u << bit)) highest = bit;
    if (highest < 0) return Fail(buffer, at + 23, Format("file %s has no valid state (0x%02x)", name.c_str(), header.State));
    if ((1u << highest) == EFI_FILE_HEADER_CONSTRUCTION || (1u << highest) == EFI_FILE_HEADER_INVALID) {
      // Its size cannot be trusted: step over the header only.
      pos += headerSize;
      continue;
    }
    // The lower bound keeps dataSize from wrapping and makes each step move forward.
    if (fileSize < headerSize || fileSize > length - pos)
      return Fail(buffer, at + 20, Format("file %s size 0x%llx does not fit the volume (0x%llx bytes left)",
                                          name.c_str(), static_cast<unsigned long long>(fileSize),
                                          static_cast<unsigned long long>(length - pos)));
    // The size is usable in these states, but the contents are not, so the file is skipped without
    // checking its checksums.
    if ((1u << highest) != EFI_FILE_DATA_VALID && (1u << highest) != EFI_FILE_MARKED_FOR_UPDATE) {
      pos += fileSize;  // deleted, or its data never completed
      continue;
    }

    uint8_t sum = 0;
    // Both skipped bytes count as zero. A large file's sum also covers its extended size, because
    // headerSize is then 32.
    for (uint64_t i = 0; i < headerSize; ++i)
      if (i != offsetof(EFI_FFS_FILE_HEADER, State) && i != kFileChecksumByte) sum = static_cast<uint8_t>(sum + h[i]);
    if (sum != 0) return Fail(buffer, at + 16, Format("file %s header checksum is wrong", name.c_str()));
    const uint8_t *data = h + headerSize;
    const size_t dataSize = fileSize - headerSize;
    if (header.Attributes & FFS_ATTRIB_CHECKSUM) {
      // Starting from the stored byte makes intact data sum to 0 modulo 256.
      uint8_t fileSum = header.IntegrityCheck.Checksum.File;
      for (size_t i = 0; i < dataSize; ++i) fileSum = static_cast<uint8_t>(fileSum + data[i]);
      if (fileSum != 0) return Fail(buffer, at + 17, Format("file %s data checksum is wrong", name.c_str()));
    } else if (header.IntegrityCheck.Checksum.File != FFS_FIXED_CHECKSUM) {
      return Fail(buffer, at + 17, Format("file %s has no data checksum but its checksum byte is 0x%02x, not 0xaa",
                                          name.c_str(), header.IntegrityCheck.Checksum.File));
    }

    File file;
    file.name = header.Name;
    file.type = header.Type;
    file.attributes = header.Attributes;
    file.offset = at;
    file.data = data;
    file.size = dataSize;
    // The sections are read before the file is added, so a fault inside them leaves this file out
    // of the volume.
    if (IsSectionedFile(header.Type) &&
        !ReadSections(buffer, at + headerSize, at + fileSize, depth + 1, &file.sections))
      return false;
    // Pad files are checked like others but not listed; they only fill space.
    if (header.Type != EFI_FV_FILETYPE_FFS_PAD) volume->files.push_back(std::move(file));
    pos += fileSize;
  }
  return true;
}

// Reads the section stream in [start, end) of buffer into *out, decoding
// encapsulation sections into children. depth: the stream's nesting level.
bool Walker::ReadSections(const Buffer &buffer, uint64_t start, uint64_t end, unsigned depth,
                          std::vector<Section> *out) {
  if (depth > limits_.maxDepth)
    return Fail(buffer, start, Format("sections nested deeper than %u levels", limits_.maxDepth));
  // Alignment counts from the start of the stream, which itself may lie at any offset. A section
  // of 0x15 bytes at the start is followed by one at 0x18. Rounding up before the comparison lets
  // up to three padding bytes end the stream.
  for (uint64_t pos = start; (pos = start + AlignUp(pos - start, 4)) < end;) {
    const uint8_t *p = buffer.base + pos;
    if (end - pos < sizeof(EFI_COMMON_SECTION_HEADER)) return Fail(buffer, pos, "section header truncated");
    uint64_t size = Le24(p);
    uint64_t headerSize = sizeof(EFI_COMMON_SECTION_HEADER);
    if (size == EFI_SECTION_SIZE_EXTENDED) {
      headerSize = sizeof(EFI_COMMON_SECTION_HEADER2);
      if (end - pos < headerSize) return Fail(buffer, pos, "extended section header truncated");
      // The 24-bit field held only the marker; the real size is the 32-bit field after the common
      // header.
      size = Le32(p + 4);
    }
    // A size below the header would make the payload length wrap, and a size of 0 would never
    // advance pos.
    if (size < headerSize || size > end - pos)
      return Fail(buffer, pos, Format("section size 0x%llx does not fit (0x%llx bytes left, header 0x%llx)",
                                      static_cast<unsigned long long>(size),
                                      static_cast<unsigned long long>(end - pos),
                                      static_cast<unsigned long long>(headerSize)));
    Section section;
    section.type = p[3];
    section.offset = pos;
    section.data = p + headerSize;
    section.size = size - headerSize;
    switch (section.type) {
      case EFI_SECTION_COMPRESSION: {
        if (section.size < 5) return Fail(buffer, pos, "compression section header truncated");
        uint32_t uncompressed = Le32(section.data);
        uint8_t kind = section.data[4];
        // Four bytes of length and one of type precede the payload.
        section.data += 5;
        section.size -= 5;
        if (kind == EFI_STANDARD_COMPRESSION)
          return Fail(buffer, pos, "standard (type 1) compression is not supported by this reader");
        if (kind != EFI_NOT_COMPRESSED) return Fail(buffer, pos, Format("unknown compression type %u", kind));
        if (uncompressed > section.size)
          return Fail(buffer, pos, Format("uncompressed length 0x%x exceeds the section data (0x%zx bytes)",
                                          uncompressed, section.size));
        // Only the declared uncompressed length is walked; extra bytes up to the section's end are
        // ignored. The same buffer is used, so offsets in messages still count from its base.
        uint64_t inner = pos + headerSize + 5;
        if (!ReadSections(buffer, inner, inner + uncompressed, depth + 1, &section.children)) return false;
        break;
      }
      case EFI_SECTION_GUID_DEFINED:
        if (!ReadGuided(buffer, pos, size, headerSize, depth, &section)) return false;
        break;
      case EFI_SECTION_FIRMWARE_VOLUME_IMAGE: {
        // Offsets restart at 0 here, and the volume can claim no more than this section's payload.
        Buffer inner{section.data, section.size,
                     buffer.label + Format("+0x%llx(volume image)", static_cast<unsigned long long>(pos))};
        Volume volume;
        if (!ReadVolume(inner, 0, depth + 1, &volume)) return false;
        section.volumes.push_back(std::move(volume));
        break;
      }
      case EFI_SECTION_USER_INTERFACE:
        section.text = Ucs2ToUtf8(section.data, section.size);
        break;
      case EFI_SECTION_VERSION:
        // The first two bytes hold the build number, not text. A shorter section is accepted with
        // its text left empty.
        if (section.size >= 2) section.text = Ucs2ToUtf8(section.data + 2, section.size - 2);
        break;
      case EFI_SECTION_FREEFORM_SUBTYPE_GUID:
        if (section.size < sizeof(EFI_GUID)) return Fail(buffer, pos, "free-form section shorter than its GUID");
        memcpy(&section.guid, section.data, sizeof(EFI_GUID));
        // After this, data and size describe the payload alone, with the GUID kept separately.
        section.data += sizeof(EFI_GUID);
        section.size -= sizeof(EFI_GUID);
        break;
      default:
        break;
    }
    out->push_back(std::move(section));
    pos += size;
  }
  return true;
}

// Reads a GUID-defined section of the given size at offset: LZMA and CRC32
// are decoded, other encodings are walked when they need no processing.
bool Walker::ReadGuided(const Buffer &buffer, uint64_t offset, uint64_t size, uint64_t headerSize, unsigned depth,
                        Section *section) {
  const uint8_t *p = buffer.base + offset;
  // 20 bytes hold the GUID, the data offset and the attributes, so an ordinary 4-byte section
  // header needs 24 in all and an extended one 28.
  if (size < headerSize + 20) return Fail(buffer, offset, "GUID-defined section header truncated");
  memcpy(&section->guid, p + headerSize, sizeof(EFI_GUID));
  const uint16_t dataOffset = Le16(p + headerSize + 16);
  section->guidedAttributes = Le16(p + headerSize + 18);
  // The offset counts from the section's start, headers included. Its equal-to-size case is
  // allowed and gives an empty payload.
  if (dataOffset < headerSize + 20 || dataOffset > size)
    return Fail(buffer, offset, Format("GUID-defined section data offset 0x%x is outside the section (size 0x%llx)",
                                       dataOffset, static_cast<unsigned long long>(size)));
  section->data = p + dataOffset;
  section->size = size - dataOffset;

  if (section->guid == EFI_LZMA_CUSTOM_DECOMPRESS_GUID)
    return ReadLzma(buffer, offset, section->data, section->size, depth, section);
  if (section->guid == EFI_CRC32_GUIDED_SECTION_EXTRACTION_GUID) {
    // The checksum sits between the GUID-defined header and the data: for an ordinary section at
    // bytes 24 to 27, so data may begin at 28 or later.
    if (dataOffset < headerSize + 24) return Fail(buffer, offset, "CRC32 section has no room for its checksum");
    uint32_t stored = Le32(p + headerSize + 20);
    uint32_t actual = Crc32(section->data, section->size);
    if (stored != actual)
      return Fail(buffer, offset, Format("CRC32 section checksum 0x%08x does not match its data (0x%08x)", stored, actual));
  } else if (section->guidedAttributes & EFI_GUIDED_SECTION_PROCESSING_REQUIRED) {
    // Not a fault: the section is kept without children and counted, so the caller can report what
    // was not read.
    section->undecoded = true;
    ++image_->undecodedSections;
    return true;
  }
  // Reached after a matching CRC32, or for an unknown GUID whose attributes say the data can be
  // read as it stands.
  return ReadSections(buffer, offset + dataOffset, offset + size, depth + 1, &section->children);
}

// Decodes LZMA data into a buffer the image keeps and walks it as a section
// stream; the output counts against both output limits.
bool Walker::ReadLzma(const Buffer &buffer, uint64_t offset, const uint8_t *data, size_t size, unsigned depth,
                      Section *section) {
  // The comparison prevents the unsigned subtraction from wrapping. With a total limit of 100 and
  // 70 already decoded, room is 30, and the smaller of that and the per-section limit applies.
  size_t room = limits_.maxTotalOutput > image_->decodedBytes ? limits_.maxTotalOutput - image_->decodedBytes : 0;
  size_t limit = room < limits_.maxSectionOutput ? room : limits_.maxSectionOutput;
  auto decoded = std::make_unique<std::vector<uint8_t>>();
  std::string why;
  // An exhausted budget is reported as a decoding fault at the LZMA section, and the walk stops.
  if (!DecodeLzma(data, size, limit, decoded.get(), &why)) return Fail(buffer, offset, why);
  // Never given back, so the total covers all LZMA sections of the image, nested ones included.
  image_->decodedBytes += decoded->size();
  Buffer inner{decoded->data(), decoded->size(),
               buffer.label + Format("+0x%llx(LZMA)", static_cast<unsigned long long>(offset))};
  // Ownership passes to the image before the walk, since the sections found point into these
  // bytes. Moving the unique_ptr or growing the list does not move the bytes, so inner.base stays
  // valid.
  image_->decoded.push_back(std::move(decoded));
  return ReadSections(inner, 0, inner.size, depth + 1, &section->children);
}

}  // namespace

std::string FvError::Message() const {
  return buffer + Format("+0x%llx: ", static_cast<unsigned long long>(offset)) + what;
}

// Steps through the image 8 bytes at a time; a volume found is read whole and
// the scan resumes after it.
bool ReadFlashImage(const uint8_t *data, size_t size, const Limits &limits, Image *image, FvError *error) {
  Walker walker(limits, image, error);
  Buffer buffer{data, size, "image"};
  // The bound covers everything up to the end of the signature, so the read below stays inside the
  // data. ReadVolume checks the rest of the header.
  for (uint64_t pos = 0; pos + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes) <= size;) {
    if (Le32(data + pos + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature)) != EFI_FVH_SIGNATURE) {
      pos += 8;
      continue;
    }
    Volume volume;
    // Each signature match is taken as a volume, and one failed check ends the whole scan. Volumes
    // read earlier remain in *image, so its contents count only after a true return.
    if (!walker.ReadVolume(buffer, pos, 0, &volume)) return false;
    // Skipping the whole volume keeps nested volumes stored in it from being listed again at the
    // top level.
    pos += AlignUp(volume.length, 8);
    image->volumes.push_back(std::move(volume));
  }
  // A scan without faults still fails when it finds nothing, so success means at least one volume.
  if (image->volumes.empty()) {
    error->buffer = buffer.label;
    error->offset = 0;
    error->what = "no firmware volume found (no \"_FVH\" signature at any 8-byte offset)";
    return false;
  }
  return true;
}

// Depth-first, so a file's own UI section comes before those of nested files.
void CollectSections(const std::vector<Section> &sections, EFI_SECTION_TYPE type, std::vector<const Section *> *out) {
  for (const Section &section : sections) {
    // Results are appended, parents before children, and point into the given tree, so they last
    // only while it is unchanged. Only children are followed, not the files of volumes held in
    // section.volumes.
    if (section.type == type) out->push_back(&section);
    CollectSections(section.children, type, out);
  }
}

std::string FileUiName(const File &file) {
  std::vector<const Section *> names;
  CollectSections(file.sections, EFI_SECTION_USER_INTERFACE, &names);
  // The first match in walk order wins. An empty string means there is no such section, or that
  // its text is empty.
  return names.empty() ? std::string() : names.front()->text;
}


std::string GuidToString(const EFI_GUID &guid) {
  // The first three fields print as numbers and Data4 as bytes in stored order, split two and six:
  // 36 characters, well within Format's buffer.
  return Format("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1, guid.Data2, guid.Data3,
                guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
}

}  // namespace fv
