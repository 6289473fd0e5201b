// Finds the HII packages a driver image carries. Drivers hold them in one of
// two ways: a package list in a PE resource named "HII", or package arrays in
// their data, each a UINT32 total length followed by the packages (one form
// package, or the string packages of every language). Either way the result
// is one package list per driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fv_reader.h"
#include "uefi/hii/hii_package.h"

namespace fv {

// Where a driver's packages came from.
enum class HiiSource {
  kNone,
  kResource,     // the "HII" resource of a PE32 image, copied as it is
  kPackageList,  // a whole package list found in the image bytes, copied as it is
  kArrays,       // length-prefixed package arrays, joined into a new list
};

struct DriverHii {
  HiiSource source = HiiSource::kNone;
  std::vector<uint8_t> packageList;  // header, packages, END package
  unsigned forms = 0;
  unsigned strings = 0;
};

// True when data[0, size) begins with a whole package list: its length fits,
// its packages chain to an END package that closes it exactly, and its form
// and string packages are well formed. *length: the list's length.
bool IsPackageList(const uint8_t *data, size_t size, size_t *length);

// Finds the packages of one PE32 or TE image (a section body). listGuid: the
// GUID of a list this call has to build from arrays. Returns true when any
// package was found, with *hii filled.
bool FindImageHii(const uint8_t *image, size_t size, const EFI_GUID &listGuid, DriverHii *hii);

// Finds the packages of a firmware file: its first PE32 or TE section that
// holds any; a built list takes the file's name GUID.
bool FindFileHii(const File &file, DriverHii *hii);

// Counts the packages of the given type in a well-formed package list.
unsigned CountPackages(const std::vector<uint8_t> &packageList, uint8_t type);

}  // namespace fv
