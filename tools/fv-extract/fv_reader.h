// Reader of firmware images: finds the firmware volumes of a flash image and
// walks their files and sections, decoding compressed and guided sections
// into buffers the result owns. Every size and offset is checked against the
// buffer that holds it; a malformed image gives an FvError naming the place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uefi/pi_firmware_volume.h"

namespace fv {

// Bounds on what one image may make the reader do.
struct Limits {
  size_t maxSectionOutput = 64u << 20;  // bytes one decoded section may hold
  size_t maxTotalOutput = 512u << 20;   // bytes all decoded sections may hold together
  unsigned maxDepth = 16;               // nested volumes and encapsulation sections
};

// Where a fault was found: the buffer (the image, or decoded data and the
// section it came from), the byte offset in it, and what was wrong.
struct FvError {
  std::string buffer;
  uint64_t offset = 0;
  std::string what;
  std::string Message() const;
};

struct Volume;

struct Section {
  EFI_SECTION_TYPE type = 0;
  uint64_t offset = 0;            // of the section header in its buffer
  const uint8_t *data = nullptr;  // the section body after its (type-specific) header
  size_t size = 0;
  EFI_GUID guid{};                // guided: definition GUID; free-form: sub-type GUID
  uint16_t guidedAttributes = 0;
  bool undecoded = false;         // an encoding this reader does not know: no children
  std::string text;               // user-interface and version strings, as UTF-8
  std::vector<Section> children;  // compression and guided sections
  std::vector<Volume> volumes;    // firmware-volume image sections
};

struct File {
  EFI_GUID name{};
  EFI_FV_FILETYPE type = 0;
  EFI_FFS_FILE_ATTRIBUTES attributes = 0;
  uint64_t offset = 0;            // of the file header in its volume's buffer
  const uint8_t *data = nullptr;  // the file body after its header
  size_t size = 0;
  std::vector<Section> sections;  // empty for raw and pad files
};

struct Volume {
  uint64_t offset = 0;  // in the buffer that holds the volume
  uint64_t length = 0;
  EFI_GUID fileSystem{};
  EFI_FVB_ATTRIBUTES_2 attributes = 0;
  bool hasName = false;  // the extended header gave a volume name
  EFI_GUID name{};
  bool ffs = false;      // a file system this reader walks (FFS2 or FFS3)
  std::vector<File> files;
};

// The volumes of an image and the decoded buffers their sections point into.
// Sections of the top-level volumes point into the caller's image bytes, which
// must outlive this record.
struct Image {
  std::vector<Volume> volumes;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> decoded;
  size_t decodedBytes = 0;
  size_t undecodedSections = 0;
};

// Finds every firmware volume of a flash image by its signature at 8-byte
// steps and reads each one whole. data/size: the image. Returns false with
// *error filled on the first malformed volume, or when no volume is found.
bool ReadFlashImage(const uint8_t *data, size_t size, const Limits &limits, Image *image, FvError *error);

// Calls visit(file) for every file of every volume, nested volumes included,
// parents before the volumes they contain.
template <typename Visit>
void ForEachFile(const std::vector<Volume> &volumes, Visit &&visit);

// Appends to *out every section of the given type found in the tree under
// sections (depth first, in stream order).
void CollectSections(const std::vector<Section> &sections, EFI_SECTION_TYPE type, std::vector<const Section *> *out);

// The file's user-interface name, or "" when it has none.
std::string FileUiName(const File &file);


// The GUID in registry format, upper-case hex.
std::string GuidToString(const EFI_GUID &guid);

// ---------------------------------------------------------------------------

namespace detail {
template <typename Visit>
void VisitSections(const std::vector<Section> &sections, Visit &visit) {
  for (const Section &section : sections) {
    VisitSections(section.children, visit);
    for (const Volume &volume : section.volumes) {
      for (const File &file : volume.files) {
        visit(file);
        VisitSections(file.sections, visit);
      }
    }
  }
}
}  // namespace detail

template <typename Visit>
void ForEachFile(const std::vector<Volume> &volumes, Visit &&visit) {
  for (const Volume &volume : volumes) {
    for (const File &file : volume.files) {
      visit(file);
      detail::VisitSections(file.sections, visit);
    }
  }
}

}  // namespace fv
