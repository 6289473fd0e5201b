// HII packages in driver images: the PE resource directory walk, and the
// scan of image bytes for package lists and length-prefixed package arrays.
// Every candidate is checked whole before any of it is used, so bytes that
// only look like a package at first are passed over.
#include "hii_finder.h"

#include <cstring>

namespace fv {
namespace {

constexpr size_t kListHeaderSize = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
constexpr size_t kPackageHeaderSize = sizeof(EFI_HII_PACKAGE_HEADER);
constexpr uint8_t kIfrFormSetOp = 0x0E;
// Fixed part of a string package header: package header, HdrSize,
// StringInfoOffset, LanguageWindow[16], LanguageName; the language follows.
constexpr size_t kStringHeaderFixed = 46;
constexpr uint8_t kStringBlockEnd = 0x00;

// PE/COFF layout used by the resource walk (TE images have no resources and
// are only scanned).
constexpr uint16_t kDosMagic = 0x5A4D;  // "MZ"
constexpr uint32_t kPeMagic = 0x00004550;  // "PE\0\0"
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint32_t kResourceDirectory = 2;
constexpr size_t kResourceDirSize = 16;
constexpr size_t kResourceEntrySize = 8;
constexpr uint32_t kResourceSubdirectory = 0x80000000u;
constexpr unsigned kResourceLevels = 3;  // type, name, language

uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// A form package: IFR op-codes that start with a form set and chain exactly
// to the package end. p/length: the package including its header.
bool IsFormPackage(const uint8_t *p, size_t length) {
  if (length < kPackageHeaderSize + 2 || p[kPackageHeaderSize] != kIfrFormSetOp) return false;
  size_t pos = kPackageHeaderSize;
  while (pos < length) {
    if (length - pos < 2) return false;
    size_t opLength = p[pos + 1] & 0x7F;
    if (opLength < 2 || opLength > length - pos) return false;
    pos += opLength;
  }
  return true;
}

// A string package: header sizes inside the package, a printable language
// ending in NUL inside the header, and string blocks ending in an END block.
bool IsStringPackage(const uint8_t *p, size_t length) {
  if (length < kStringHeaderFixed + 2) return false;
  uint32_t headerSize = Le32(p + 4);
  uint32_t infoOffset = Le32(p + 8);
  if (headerSize <= kStringHeaderFixed || headerSize > length || infoOffset < headerSize || infoOffset >= length)
    return false;
  size_t end = kStringHeaderFixed;
  while (end < headerSize && p[end] != 0) {
    if (p[end] < 0x20 || p[end] > 0x7E) return false;
    ++end;
  }
  if (end == kStringHeaderFixed || end >= headerSize) return false;
  return p[length - 1] == kStringBlockEnd;
}

// Checks the package at p (size bytes available): its length fits and, for
// forms and strings, its content is well formed. *length: its length.
bool IsPackage(const uint8_t *p, size_t size, size_t *length) {
  if (size < kPackageHeaderSize) return false;
  EFI_HII_PACKAGE_HEADER header;
  memcpy(&header, p, sizeof header);
  if (header.Length() < kPackageHeaderSize || header.Length() > size) return false;
  if (header.Type() == EFI_HII_PACKAGE_FORMS && !IsFormPackage(p, header.Length())) return false;
  if (header.Type() == EFI_HII_PACKAGE_STRINGS && !IsStringPackage(p, header.Length())) return false;
  *length = header.Length();
  return true;
}

// A length-prefixed package array at p: a UINT32 total length (itself
// included) and packages of one type, forms or strings, that fill it exactly.
bool IsPackageArray(const uint8_t *p, size_t size, size_t *length) {
  if (size < 4 + kPackageHeaderSize) return false;
  uint32_t total = Le32(p);
  if (total < 4 + kPackageHeaderSize || total > size) return false;
  uint8_t type = p[4 + 3];
  if (type != EFI_HII_PACKAGE_FORMS && type != EFI_HII_PACKAGE_STRINGS) return false;
  for (size_t pos = 4; pos < total;) {
    size_t packageLength;
    if (!IsPackage(p + pos, total - pos, &packageLength) || p[pos + 3] != type) return false;
    pos += packageLength;
  }
  *length = total;
  return true;
}

// Maps an RVA of a PE image to its file offset through the section table;
// false when no section's raw data holds it.
bool RvaToOffset(const uint8_t *image, size_t size, size_t sectionTable, unsigned sections, uint32_t rva,
                 size_t *offset) {
  for (unsigned i = 0; i < sections; ++i) {
    const uint8_t *s = image + sectionTable + i * kSectionHeaderSize;
    uint32_t virtualAddress = Le32(s + 12);
    uint32_t rawSize = Le32(s + 16);
    uint32_t rawPointer = Le32(s + 20);
    if (rva < virtualAddress || rva - virtualAddress >= rawSize) continue;
    uint64_t at = static_cast<uint64_t>(rawPointer) + (rva - virtualAddress);
    if (at >= size) return false;
    *offset = at;
    return true;
  }
  return false;
}

// True when the resource-directory string at offset (relative to the
// resource directory) is "HII".
bool IsHiiName(const uint8_t *resources, size_t size, uint32_t offset) {
  if (offset > size || size - offset < 2 + 3 * 2) return false;
  const uint8_t *s = resources + offset;
  return Le16(s) == 3 && Le16(s + 2) == 'H' && Le16(s + 4) == 'I' && Le16(s + 6) == 'I';
}

// Finds the data of the "HII" resource of a PE32/PE32+ image: the type entry
// named "HII", then the first entry of each lower level. *data/*length: the
// bytes in the image. False when the image has no such resource.
bool FindHiiResource(const uint8_t *image, size_t size, const uint8_t **data, size_t *length) {
  if (size < 0x40 || Le16(image) != kDosMagic) return false;
  uint32_t peOffset = Le32(image + 0x3C);
  if (peOffset > size || size - peOffset < 4 + kCoffHeaderSize) return false;
  const uint8_t *pe = image + peOffset;
  if (Le32(pe) != kPeMagic) return false;
  unsigned sections = Le16(pe + 4 + 2);
  uint16_t optionalSize = Le16(pe + 4 + 16);
  size_t optional = peOffset + 4 + kCoffHeaderSize;
  size_t sectionTable = optional + optionalSize;
  if (sectionTable > size || (size - sectionTable) / kSectionHeaderSize < sections) return false;
  if (optionalSize < 2) return false;
  uint16_t magic = Le16(image + optional);
  size_t countField = magic == kPe32Magic ? 92 : magic == kPe32PlusMagic ? 108 : 0;
  if (countField == 0 || optionalSize < countField + 4) return false;
  uint32_t directories = Le32(image + optional + countField);
  size_t directory = optional + countField + 4 + kResourceDirectory * 8;
  if (directories <= kResourceDirectory || directory + 8 > sectionTable) return false;
  uint32_t resourceRva = Le32(image + directory);
  uint32_t resourceSize = Le32(image + directory + 4);
  size_t resourceOffset;
  if (resourceRva == 0 || !RvaToOffset(image, size, sectionTable, sections, resourceRva, &resourceOffset)) return false;
  size_t resourceBytes = size - resourceOffset < resourceSize ? size - resourceOffset : resourceSize;
  const uint8_t *resources = image + resourceOffset;

  uint32_t dir = 0;
  for (unsigned level = 0; level < kResourceLevels; ++level) {
    if (dir > resourceBytes || resourceBytes - dir < kResourceDirSize) return false;
    unsigned named = Le16(resources + dir + 12);
    unsigned ids = Le16(resources + dir + 14);
    size_t entries = dir + kResourceDirSize;
    if ((resourceBytes - entries) / kResourceEntrySize < named + ids) return false;
    uint32_t target = 0;
    bool found = false;
    if (level == 0) {
      for (unsigned i = 0; i < named && !found; ++i) {
        const uint8_t *e = resources + entries + i * kResourceEntrySize;
        if ((Le32(e) & kResourceSubdirectory) && IsHiiName(resources, resourceBytes, Le32(e) & ~kResourceSubdirectory)) {
          target = Le32(e + 4);
          found = true;
        }
      }
    } else if (named + ids > 0) {
      target = Le32(resources + entries + 4);
      found = true;
    }
    if (!found) return false;
    if (target & kResourceSubdirectory) {
      dir = target & ~kResourceSubdirectory;
      continue;
    }
    // A data entry: the RVA and size of the resource bytes.
    if (target > resourceBytes || resourceBytes - target < 16) return false;
    uint32_t dataRva = Le32(resources + target);
    uint32_t dataSize = Le32(resources + target + 4);
    size_t dataOffset;
    if (!RvaToOffset(image, size, sectionTable, sections, dataRva, &dataOffset) || dataSize > size - dataOffset)
      return false;
    *data = image + dataOffset;
    *length = dataSize;
    return true;
  }
  return false;
}

// Appends the packages (not the END package) of a well-formed list.
void AppendListPackages(const uint8_t *list, size_t length, std::vector<uint8_t> *packages) {
  for (size_t pos = kListHeaderSize; pos + kPackageHeaderSize <= length;) {
    EFI_HII_PACKAGE_HEADER header;
    memcpy(&header, list + pos, sizeof header);
    if (header.Type() == EFI_HII_PACKAGE_END) break;
    packages->insert(packages->end(), list + pos, list + pos + header.Length());
    pos += header.Length();
  }
}

void Count(DriverHii *hii) {
  hii->forms = CountPackages(hii->packageList, EFI_HII_PACKAGE_FORMS);
  hii->strings = CountPackages(hii->packageList, EFI_HII_PACKAGE_STRINGS);
}

}  // namespace

bool IsPackageList(const uint8_t *data, size_t size, size_t *length) {
  if (size < kListHeaderSize + kPackageHeaderSize) return false;
  uint32_t total = Le32(data + 16);
  if (total < kListHeaderSize + kPackageHeaderSize || total > size) return false;
  unsigned packages = 0;
  for (size_t pos = kListHeaderSize; pos < total; ++packages) {
    size_t packageLength;
    if (!IsPackage(data + pos, total - pos, &packageLength)) return false;
    uint8_t type = data[pos + 3];
    if (type == EFI_HII_PACKAGE_END) {
      if (pos + packageLength != total || packages == 0) return false;
      *length = total;
      return true;
    }
    if (type == EFI_HII_PACKAGE_TYPE_ALL) return false;
    pos += packageLength;
  }
  return false;
}

// The resource comes first: it is the list the driver publishes. Without it
// the image is scanned byte by byte: compilers align these arrays and lists
// as byte arrays (AArch64 images hold them at 2-byte offsets, and arrays
// that follow each other are packed end to end), so a find is skipped over
// exactly and the scan goes on at the next byte.
bool FindImageHii(const uint8_t *image, size_t size, const EFI_GUID &listGuid, DriverHii *hii) {
  *hii = DriverHii();
  const uint8_t *resource;
  size_t resourceLength, listLength;
  if (FindHiiResource(image, size, &resource, &resourceLength) &&
      IsPackageList(resource, resourceLength, &listLength)) {
    hii->source = HiiSource::kResource;
    hii->packageList.assign(resource, resource + listLength);
    Count(hii);
    return true;
  }

  std::vector<uint8_t> packages;
  const uint8_t *onlyList = nullptr;
  size_t onlyListLength = 0;
  unsigned finds = 0;
  for (size_t pos = 0; pos + 4 + kPackageHeaderSize <= size;) {
    size_t length;
    if (IsPackageList(image + pos, size - pos, &length)) {
      AppendListPackages(image + pos, length, &packages);
      onlyList = image + pos;
      onlyListLength = length;
    } else if (IsPackageArray(image + pos, size - pos, &length)) {
      packages.insert(packages.end(), image + pos + 4, image + pos + length);
      onlyList = nullptr;
    } else {
      ++pos;
      continue;
    }
    ++finds;
    pos += length;
  }
  if (finds == 0) return false;
  if (finds == 1 && onlyList != nullptr) {
    hii->source = HiiSource::kPackageList;
    hii->packageList.assign(onlyList, onlyList + onlyListLength);
  } else {
    hii->source = HiiSource::kArrays;
    EFI_HII_PACKAGE_LIST_HEADER header;
    header.PackageListGuid = listGuid;
    header.PackageLength = static_cast<UINT32>(kListHeaderSize + packages.size() + kPackageHeaderSize);
    EFI_HII_PACKAGE_HEADER end;
    end.Set(kPackageHeaderSize, EFI_HII_PACKAGE_END);
    const uint8_t *h = reinterpret_cast<const uint8_t *>(&header);
    const uint8_t *e = reinterpret_cast<const uint8_t *>(&end);
    hii->packageList.assign(h, h + sizeof header);
    hii->packageList.insert(hii->packageList.end(), packages.begin(), packages.end());
    hii->packageList.insert(hii->packageList.end(), e, e + sizeof end);
  }
  Count(hii);
  return true;
}

bool FindFileHii(const File &file, DriverHii *hii) {
  std::vector<const Section *> images;
  CollectSections(file.sections, EFI_SECTION_PE32, &images);
  CollectSections(file.sections, EFI_SECTION_TE, &images);
  for (const Section *image : images)
    if (FindImageHii(image->data, image->size, file.name, hii)) return true;
  return false;
}

unsigned CountPackages(const std::vector<uint8_t> &packageList, uint8_t type) {
  unsigned count = 0;
  size_t size = packageList.size();
  for (size_t pos = kListHeaderSize; pos + kPackageHeaderSize <= size;) {
    EFI_HII_PACKAGE_HEADER header;
    memcpy(&header, packageList.data() + pos, sizeof header);
    if (header.Type() == EFI_HII_PACKAGE_END || header.Length() < kPackageHeaderSize) break;
    if (header.Type() == type) ++count;
    pos += header.Length();
  }
  return count;
}

}  // namespace fv
