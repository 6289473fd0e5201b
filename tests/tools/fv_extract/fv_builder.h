// Builds small firmware images for the reader's tests: sections (plain,
// compressed, LZMA, CRC32, nested volumes), FFS files with correct checksums
// and state bits, and volumes with a correct header checksum.
#pragma once

#include <lzma.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "uefi/pi_firmware_volume.h"

namespace fvtest {

using Bytes = std::vector<uint8_t>;

inline void Put(Bytes &b, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
inline void Poke(Bytes &b, size_t at, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) b.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}
inline void Append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }
inline void AppendGuid(Bytes &b, const EFI_GUID &g) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&g);
  b.insert(b.end(), p, p + sizeof g);
}

inline constexpr EFI_GUID kGuidA = EFI_GUID_INIT(0x11111111, 0x2222, 0x3333, 1, 2, 3, 4, 5, 6, 7, 8);
inline constexpr EFI_GUID kGuidB = EFI_GUID_INIT(0xAAAAAAAA, 0xBBBB, 0xCCCC, 8, 7, 6, 5, 4, 3, 2, 1);
inline constexpr EFI_GUID kGuidC = EFI_GUID_INIT(0x12345678, 0x9ABC, 0xDEF0, 9, 9, 9, 9, 9, 9, 9, 9);

// A section: header (the 8-byte form when large) and body.
inline Bytes Section(uint8_t type, const Bytes &body, bool large = false) {
  Bytes s;
  if (large) {
    Put(s, EFI_SECTION_SIZE_EXTENDED, 3);
    s.push_back(type);
    Put(s, body.size() + 8, 4);
  } else {
    Put(s, body.size() + 4, 3);
    s.push_back(type);
  }
  Append(s, body);
  return s;
}

// Sections back to back, each starting at 4-byte alignment.
inline Bytes Stream(std::initializer_list<Bytes> sections) {
  Bytes s;
  for (const Bytes &section : sections) {
    while (s.size() % 4) s.push_back(0);
    Append(s, section);
  }
  return s;
}

inline Bytes UiSection(const std::string &name) {
  Bytes body;
  for (char c : name) Put(body, static_cast<uint8_t>(c), 2);
  Put(body, 0, 2);
  return Section(EFI_SECTION_USER_INTERFACE, body);
}

inline Bytes Compressed(const Bytes &inner, uint8_t kind = EFI_NOT_COMPRESSED) {
  Bytes body;
  Put(body, inner.size(), 4);
  body.push_back(kind);
  Append(body, inner);
  return Section(EFI_SECTION_COMPRESSION, body);
}

// A GUID-defined section whose data follows `extra` header bytes.
inline Bytes Guided(const EFI_GUID &guid, const Bytes &data, uint16_t attributes, const Bytes &extra = {}) {
  Bytes body;
  AppendGuid(body, guid);
  Put(body, 4 + 20 + extra.size(), 2);
  Put(body, attributes, 2);
  Append(body, extra);
  Append(body, data);
  return Section(EFI_SECTION_GUID_DEFINED, body);
}

// The 13-byte-header LZMA encoding with the real size in the header.
inline Bytes LzmaEncode(const Bytes &raw) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&stream, &options) != LZMA_OK) throw std::runtime_error("lzma encoder");
  Bytes out(raw.size() + raw.size() / 2 + 1024);
  stream.next_in = raw.data();
  stream.avail_in = raw.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
  out.resize(stream.total_out);
  lzma_end(&stream);
  if (ret != LZMA_STREAM_END) throw std::runtime_error("lzma encode");
  Poke(out, 5, raw.size(), 8);
  return out;
}

inline Bytes Lzma(const Bytes &inner) {
  return Guided(EFI_LZMA_CUSTOM_DECOMPRESS_GUID, LzmaEncode(inner), EFI_GUIDED_SECTION_PROCESSING_REQUIRED);
}

inline Bytes Crc32Section(const Bytes &inner) {
  Bytes crc;
  Put(crc, crc32(0, inner.data(), static_cast<uInt>(inner.size())), 4);
  return Guided(EFI_CRC32_GUIDED_SECTION_EXTRACTION_GUID, inner, EFI_GUIDED_SECTION_AUTH_STATUS_VALID, crc);
}

struct FileOptions {
  bool large = false;
  bool checksum = false;
  bool polarity = true;  // erase polarity of the volume the file goes into
  uint8_t state = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;
};

inline Bytes FfsFile(const EFI_GUID &name, uint8_t type, const Bytes &body, FileOptions options = {}) {
  Bytes f;
  AppendGuid(f, name);
  f.push_back(0);  // header checksum, set below
  f.push_back(0);  // file checksum
  f.push_back(type);
  f.push_back(static_cast<uint8_t>((options.large ? FFS_ATTRIB_LARGE_FILE : 0) |
                                   (options.checksum ? FFS_ATTRIB_CHECKSUM : 0)));
  size_t headerSize = options.large ? 32 : 24;
  Put(f, options.large ? 0 : body.size() + headerSize, 3);
  f.push_back(0);  // state, set below
  if (options.large) Put(f, body.size() + headerSize, 8);
  uint8_t sum = 0;
  for (uint8_t c : f) sum = static_cast<uint8_t>(sum + c);
  f[16] = static_cast<uint8_t>(-sum);
  if (options.checksum) {
    uint8_t data = 0;
    for (uint8_t c : body) data = static_cast<uint8_t>(data + c);
    f[17] = static_cast<uint8_t>(-data);
  } else {
    f[17] = FFS_FIXED_CHECKSUM;
  }
  f[23] = static_cast<uint8_t>(options.polarity ? ~options.state : options.state);
  Append(f, body);
  return f;
}

struct VolumeOptions {
  bool polarity = true;
  bool extHeader = false;
  EFI_GUID fileSystem = EFI_FIRMWARE_FILE_SYSTEM2_GUID;
  size_t freeSpace = 64;  // erased bytes after the last file
};

// Fixes the UINT16 header checksum of the volume at offset in b.
inline void FixVolumeChecksum(Bytes &b, size_t offset = 0) {
  uint16_t headerLength = static_cast<uint16_t>(b.at(offset + 48) | b.at(offset + 49) << 8);
  Poke(b, offset + 50, 0, 2);
  uint16_t sum = 0;
  for (size_t i = 0; i < headerLength; i += 2) sum = static_cast<uint16_t>(sum + (b[offset + i] | b[offset + i + 1] << 8));
  Poke(b, offset + 50, static_cast<uint16_t>(-sum), 2);
}

// Fixes the header checksum of the (small) file header at offset in b.
inline void FixFileChecksum(Bytes &b, size_t offset) {
  b.at(offset + 16) = 0;
  uint8_t sum = 0;
  for (size_t i = 0; i < 24; ++i)
    if (i != 17 && i != 23) sum = static_cast<uint8_t>(sum + b.at(offset + i));
  b[offset + 16] = static_cast<uint8_t>(-sum);
}

inline Bytes Volume(const std::vector<Bytes> &files, VolumeOptions options = {}) {
  const uint8_t erased = options.polarity ? 0xFF : 0x00;
  Bytes v(16, 0);
  AppendGuid(v, options.fileSystem);
  Put(v, 0, 8);  // length, set below
  Put(v, EFI_FVH_SIGNATURE, 4);
  Put(v, options.polarity ? EFI_FVB2_ERASE_POLARITY : 0, 4);
  Put(v, 0x48, 2);
  Put(v, 0, 2);
  Put(v, 0, 2);  // extended header offset, set below
  v.push_back(0);
  v.push_back(EFI_FVH_REVISION);
  Put(v, 1, 4);  // one block whose size is set below
  Put(v, 0, 4);
  Put(v, 0, 8);  // block map terminator
  if (options.extHeader) {
    Poke(v, 52, v.size(), 2);
    AppendGuid(v, kGuidC);
    Put(v, 20 + 8, 4);
    Put(v, 8, 2);  // a used-size entry
    Put(v, EFI_FV_EXT_TYPE_USED_SIZE_TYPE, 2);
    Put(v, 0, 4);
  }
  for (const Bytes &file : files) {
    while (v.size() % 8) v.push_back(erased);
    Append(v, file);
  }
  while (v.size() % 8) v.push_back(erased);
  v.insert(v.end(), options.freeSpace, erased);
  Poke(v, 32, v.size(), 8);
  Poke(v, 60, v.size(), 4);
  FixVolumeChecksum(v);
  return v;
}

// A minimal driver file: a user-interface name and a PE32 section holding image.
inline Bytes DriverFile(const EFI_GUID &name, const std::string &uiName, const Bytes &image) {
  return FfsFile(name, EFI_FV_FILETYPE_DRIVER, Stream({Section(EFI_SECTION_PE32, image), UiSection(uiName)}));
}

}  // namespace fvtest
