// fv-extract over every firmware image of Debian's firmware packages (all
// architectures), against an independent scan: the raw image bytes searched
// for forms and string packages, with every LZMA-compressed guided section
// found by its GUID decoded (liblzma directly) and searched the same way.
// The packages the extractor finds, and the forms of the fixtures the build
// made with it, must be exactly those the scan finds.
#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fv_extract.h"
#include "hii_finder.h"
#include "uefi/hii/ifr.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads a whole file in one call: images are up to 64 MiB.
Bytes ReadFileBytes(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  Bytes bytes(in ? static_cast<size_t>(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

uint32_t Le24(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16; }

// The LZMA custom-decompress GUID as it is stored, byte for byte.
const uint8_t kLzmaGuid[16] = {0x98, 0x58, 0x4E, 0xEE, 0x14, 0x39, 0x59, 0x42,
                               0x9D, 0x6E, 0xDC, 0x7B, 0xD7, 0x94, 0x03, 0xCF};

// Decodes an LZMA stream with the 13-byte header; false when it is not one.
bool DecodeLzmaAlone(const uint8_t *data, size_t size, Bytes *out) {
  if (size < 13) return false;
  uint64_t claimed = 0;
  memcpy(&claimed, data + 5, sizeof claimed);
  if (claimed == 0 || claimed > (256u << 20)) return false;
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK) return false;
  out->assign(claimed, 0);
  stream.next_in = data;
  stream.avail_in = size;
  stream.next_out = out->data();
  stream.avail_out = out->size();
  lzma_ret result = lzma_code(&stream, LZMA_FINISH);
  bool whole = (result == LZMA_STREAM_END || result == LZMA_OK) && stream.avail_out == 0;
  lzma_end(&stream);
  return whole;
}

// A forms package at p: a FORM_SET op-code first, op-codes chaining exactly
// to the package's end.
bool IsFormsPackage(const uint8_t *p, size_t available, size_t *length) {
  if (available < 6 || p[3] != EFI_HII_PACKAGE_FORMS || p[4] != EFI_IFR_FORM_SET_OP) return false;
  size_t total = Le24(p);
  if (total < 6 || total > available) return false;
  for (size_t at = 4; at < total;) {
    size_t op = p[at + 1] & 0x7F;
    if (total - at < 2 || op < 2 || op > total - at) return false;
    at += op;
  }
  *length = total;
  return true;
}

// The first place of needle in [from, end), or end.
const uint8_t *Find(const uint8_t *from, const uint8_t *end, const uint8_t *needle, size_t length) {
  if (from >= end) return end;
  const void *at = memmem(from, size_t(end - from), needle, length);
  return at == nullptr ? end : static_cast<const uint8_t *>(at);
}

// A string package at p: its header as the HII tools write it (header size
// and string-info offset equal, a printable language ending in NUL) and an
// END block last.
bool IsStringsPackage(const uint8_t *p, size_t available, size_t *length) {
  if (available < 50 || p[3] != EFI_HII_PACKAGE_STRINGS) return false;
  size_t total = Le24(p);
  uint32_t headerSize, infoOffset;
  memcpy(&headerSize, p + 4, 4);
  memcpy(&infoOffset, p + 8, 4);
  if (headerSize < 48 || headerSize >= 64 || infoOffset != headerSize || total <= headerSize || total > available ||
      p[total - 1] != 0 || p[headerSize - 1] != 0)
    return false;
  for (size_t i = 46; i + 1 < headerSize; i++) {
    if (p[i] < 0x20 || p[i] > 0x7E) return false;
  }
  *length = total;
  return true;
}

// Appends every forms package in data, and those of every LZMA guided
// section in it (normal or extended header), depth first.
void ScanForPackages(const uint8_t *data, size_t size, std::vector<Bytes> *forms, std::vector<Bytes> *strings,
                     unsigned depth = 0) {
  if (size < 6) return;
  // Candidates by their type byte and FORM_SET op-code, bytes 3 and 4.
  static const uint8_t kMarker[2] = {EFI_HII_PACKAGE_FORMS, EFI_IFR_FORM_SET_OP};
  const uint8_t *end = data + size;
  for (const uint8_t *m = Find(data + 3, end, kMarker, 2); m != end; m = Find(m + 1, end, kMarker, 2)) {
    size_t length;
    if (IsFormsPackage(m - 3, size_t(end - (m - 3)), &length)) forms->emplace_back(m - 3, m - 3 + length);
  }
  static const uint8_t kStringsType = EFI_HII_PACKAGE_STRINGS;
  for (const uint8_t *m = Find(data + 3, end, &kStringsType, 1); m != end; m = Find(m + 1, end, &kStringsType, 1)) {
    size_t length;
    if (IsStringsPackage(m - 3, size_t(end - (m - 3)), &length)) strings->emplace_back(m - 3, m - 3 + length);
  }
  if (depth > 8) return;
  for (const uint8_t *g = Find(data, end, kLzmaGuid, 16); g != end; g = Find(g + 1, end, kLzmaGuid, 16)) {
    // Section header: size[3] type [extended size] GUID DataOffset Attributes.
    for (size_t headerBefore : {size_t(4), size_t(8)}) {
      if (size_t(g - data) < headerBefore || size_t(end - g) < 20) continue;
      const uint8_t *section = g - headerBefore;
      if (section[3] != 0x02) continue;
      uint64_t sectionSize = Le24(section);
      if (headerBefore == 8) {
        if (sectionSize != 0xFFFFFF) continue;
        uint32_t extended;
        memcpy(&extended, section + 4, sizeof extended);
        sectionSize = extended;
      }
      uint16_t dataOffset;
      memcpy(&dataOffset, g + 16, sizeof dataOffset);
      if (dataOffset < headerBefore + 20 || sectionSize <= dataOffset || sectionSize > size_t(end - section)) continue;
      Bytes decoded;
      if (DecodeLzmaAlone(section + dataOffset, sectionSize - dataOffset, &decoded)) {
        ScanForPackages(decoded.data(), decoded.size(), forms, strings, depth + 1);
      }
    }
  }
}

// The packages of one type in a package list, in order.
void ListPackages(const Bytes &list, uint8_t type, std::vector<Bytes> *packages) {
  for (size_t pos = sizeof(EFI_HII_PACKAGE_LIST_HEADER); pos + 4 <= list.size();) {
    EFI_HII_PACKAGE_HEADER header;
    memcpy(&header, list.data() + pos, sizeof header);
    if (header.Type() == EFI_HII_PACKAGE_END || header.Length() < 4) break;
    if (header.Type() == type) packages->emplace_back(list.begin() + pos, list.begin() + pos + header.Length());
    pos += header.Length();
  }
}

struct FirmwareImage {
  std::string package;
  std::string path;
  std::string fixtures;  // "-" for a variable store
};

std::vector<FirmwareImage> ListedImages() {
  std::vector<FirmwareImage> images;
  std::ifstream in(FIRMWARE_IMAGE_LIST);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    FirmwareImage image;
    if (fields >> image.package >> image.path >> image.fixtures) images.push_back(image);
  }
  return images;
}

std::vector<Bytes> Sorted(std::vector<Bytes> forms) {
  std::sort(forms.begin(), forms.end());
  return forms;
}

// Every image of every package: the extractor's forms are the scan's.
TEST(FirmwareImagesTest, ExtractorFindsEveryPackageTheRawScanFinds) {
  std::vector<FirmwareImage> images = ListedImages();
  if (images.empty()) GTEST_SKIP() << "no firmware images listed in " << FIRMWARE_IMAGE_LIST
                                   << " (install Debian's ovmf, ovmf-ia32 and qemu-efi-aarch64)";
  std::set<std::string> packagesWithForms;
  for (const FirmwareImage &image : images) {
    SCOPED_TRACE(image.path);
    Bytes bytes = ReadFileBytes(image.path);
    ASSERT_FALSE(bytes.empty());
    std::vector<Bytes> scanned, scannedStrings;
    ScanForPackages(bytes.data(), bytes.size(), &scanned, &scannedStrings);

    std::vector<Bytes> extracted, extractedStrings;
    fv::Image parsed;
    fv::FvError error;
    if (fv::ReadFlashImage(bytes.data(), bytes.size(), fv::Limits(), &parsed, &error)) {
      fv::ForEachFile(parsed.volumes, [&](const fv::File &file) {
        fv::DriverHii hii;
        if (!fv::FindFileHii(file, &hii)) return;
        ListPackages(hii.packageList, EFI_HII_PACKAGE_FORMS, &extracted);
        ListPackages(hii.packageList, EFI_HII_PACKAGE_STRINGS, &extractedStrings);
      });
    } else {
      EXPECT_TRUE(scanned.empty()) << "unreadable image with forms: " << error.Message();
    }
    EXPECT_EQ(Sorted(extracted).size(), scanned.size());
    EXPECT_TRUE(Sorted(extracted) == Sorted(scanned)) << "the forms packages differ";
    EXPECT_EQ(extractedStrings.size(), scannedStrings.size());
    EXPECT_TRUE(Sorted(extractedStrings) == Sorted(scannedStrings)) << "the string packages differ";

    if (image.fixtures == "-") {
      EXPECT_TRUE(scanned.empty()) << "a variable store holds no forms";
      continue;
    }
    EXPECT_FALSE(scanned.empty()) << "a code image holds the drivers' forms";
    packagesWithForms.insert(image.package);
    std::vector<Bytes> fixtureForms;
    ASSERT_TRUE(std::filesystem::is_directory(image.fixtures)) << image.fixtures << " was not extracted";
    for (const auto &entry : std::filesystem::directory_iterator(image.fixtures)) {
      if (entry.path().extension() == ".hpk") ListPackages(ReadFileBytes(entry.path()), EFI_HII_PACKAGE_FORMS, &fixtureForms);
    }
    EXPECT_TRUE(Sorted(fixtureForms) == Sorted(scanned)) << "the fixtures hold other forms than the image";
  }
  EXPECT_EQ(packagesWithForms.size(), 3u) << "x86-64, IA-32 and AArch64 images were all read";
}

// The scan itself: a package inside an LZMA section is found, one whose
// op-codes overrun it is not, and neither is a stream that fails to decode.
TEST(FirmwareImagesTest, RawScanDecodesLzmaSectionsAndChecksPackages) {
  const Bytes good = {0x0A, 0x00, 0x00, EFI_HII_PACKAGE_FORMS, EFI_IFR_FORM_SET_OP, 0x04, 0, 0,
                      EFI_IFR_END_OP, 0x02};
  Bytes overrun = good;
  overrun[5] = 0x08;  // the FORM_SET claims more bytes than the package has

  lzma_options_lzma options;
  ASSERT_FALSE(lzma_lzma_preset(&options, 6));
  lzma_stream stream = LZMA_STREAM_INIT;
  ASSERT_EQ(lzma_alone_encoder(&stream, &options), LZMA_OK);
  Bytes encoded(1024);
  stream.next_in = good.data();
  stream.avail_in = good.size();
  stream.next_out = encoded.data();
  stream.avail_out = encoded.size();
  ASSERT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
  encoded.resize(encoded.size() - stream.avail_out);
  lzma_end(&stream);
  // The alone encoder leaves the size unknown; sections store it.
  uint64_t plainSize = good.size();
  memcpy(encoded.data() + 5, &plainSize, sizeof plainSize);

  auto section = [](const Bytes &payload) {
    Bytes s(24, 0);
    uint32_t size = static_cast<uint32_t>(s.size() + payload.size());
    s[0] = size & 0xFF, s[1] = size >> 8 & 0xFF, s[2] = size >> 16 & 0xFF, s[3] = 0x02;
    memcpy(s.data() + 4, kLzmaGuid, 16);
    s[20] = 24;
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
  };
  Bytes corrupt = encoded;
  corrupt[corrupt.size() / 2] ^= 0xFF;

  Bytes image(64, 0xFF);
  for (const Bytes &part : {section(encoded), overrun, section(corrupt), Bytes(16, 0xFF)}) {
    image.insert(image.end(), part.begin(), part.end());
  }
  std::vector<Bytes> found, strings;
  ScanForPackages(image.data(), image.size(), &found, &strings);
  EXPECT_TRUE(strings.empty());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], good);
}

}  // namespace
