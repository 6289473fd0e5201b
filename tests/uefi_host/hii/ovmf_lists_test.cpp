// The package lists of Debian's OVMF drivers: each one exports byte for
// byte as added, and every string of its string packages reads back as the
// package bytes hold it (decoded here by the string-package reader of the
// tools, a decoder independent of the database's own).
#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hii_fixture.h"
#include "string_package_reader.h"

namespace {

struct Fixture {
  std::string name;
  Bytes bytes;
};

std::vector<Fixture> LoadFixtures() {
  std::vector<Fixture> out;
  DIR *dir = opendir(OVMF_FIXTURE_DIR);
  if (dir == nullptr) return out;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() < 5 || name.substr(name.size() - 4) != ".hpk") continue;
    std::ifstream file(std::string(OVMF_FIXTURE_DIR) + "/" + name, std::ios::binary);
    out.push_back({name, Bytes(std::istreambuf_iterator<char>(file), {})});
  }
  closedir(dir);
  return out;
}

using OvmfListsTest = HiiFixture;

TEST_F(OvmfListsTest, EveryListExportsAsAddedAndItsStringsReadBack) {
  std::vector<Fixture> fixtures = LoadFixtures();
  if (fixtures.empty()) GTEST_SKIP() << "no OVMF fixtures in " << OVMF_FIXTURE_DIR;
  size_t stringPackages = 0, strings = 0;
  for (const Fixture &f : fixtures) {
    SCOPED_TRACE(f.name);
    ASSERT_GE(f.bytes.size(), sizeof(EFI_HII_PACKAGE_LIST_HEADER));
    EFI_HII_HANDLE h = Add(f.bytes);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Export(h), f.bytes);

    // Each string package, found by walking the list. Packages of one
    // language share the list's ids: an id answers from the first of them.
    std::vector<std::pair<std::string, EFI_STRING_ID>> seen;
    for (size_t pos = sizeof(EFI_HII_PACKAGE_LIST_HEADER); pos + 4 <= f.bytes.size();) {
      uint32_t word;
      memcpy(&word, &f.bytes[pos], 4);
      uint32_t length = word & 0xFFFFFF;
      uint8_t type = static_cast<uint8_t>(word >> 24);
      if (type == EFI_HII_PACKAGE_END || length < 4) break;
      if (type == EFI_HII_PACKAGE_STRINGS) {
        hii::StringPackage package;
        ASSERT_EQ(hii::ReadStringPackage(&f.bytes[pos], length, &package), EFI_SUCCESS);
        std::string language = package.language.substr(0, package.language.find(';'));
        ++stringPackages;
        for (const hii::StringEntry &entry : package.strings) {
          std::pair<std::string, EFI_STRING_ID> key(language, entry.id);
          if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
          seen.push_back(key);
          EFI_STATUS status;
          EXPECT_EQ(Get(h, language.c_str(), entry.id, &status), entry.text) << language << " id " << entry.id;
          EXPECT_EQ(status, EFI_SUCCESS);
          ++strings;
        }
      }
      pos += length;
    }
    ASSERT_EQ(db->RemovePackageList(db, h), EFI_SUCCESS);
  }
  EXPECT_GE(stringPackages, 12u);
  EXPECT_GT(strings, 500u);
}

TEST_F(OvmfListsTest, AllListsAtOnceExportTogether) {
  std::vector<Fixture> fixtures = LoadFixtures();
  if (fixtures.empty()) GTEST_SKIP() << "no OVMF fixtures in " << OVMF_FIXTURE_DIR;
  Bytes expected;
  for (const Fixture &f : fixtures) {
    EFI_HII_HANDLE h = nullptr;
    EFI_STATUS status = db->NewPackageList(db, AsList(f.bytes), nullptr, &h);
    // Lists of the same GUID cannot be in the database twice.
    if (status == EFI_INVALID_PARAMETER) continue;
    ASSERT_EQ(status, EFI_SUCCESS) << f.name;
    expected.insert(expected.end(), f.bytes.begin(), f.bytes.end());
  }
  EXPECT_EQ(Export(nullptr), expected);
}

}  // namespace
