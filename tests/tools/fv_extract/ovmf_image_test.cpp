// The HII forms of Debian's OVMF image: the drivers that hold forms, their
// counts, and the fixture files the build extracted from the same image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fv_extract.h"
#include "hii_finder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFileBytes(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The form packages of a list, in order.
std::vector<Bytes> FormPackages(const Bytes &list) {
  std::vector<Bytes> forms;
  for (size_t pos = sizeof(EFI_HII_PACKAGE_LIST_HEADER); pos + 4 <= list.size();) {
    EFI_HII_PACKAGE_HEADER header;
    memcpy(&header, list.data() + pos, sizeof header);
    if (header.Type() == EFI_HII_PACKAGE_END || header.Length() < 4) break;
    if (header.Type() == EFI_HII_PACKAGE_FORMS) forms.emplace_back(list.begin() + pos, list.begin() + pos + header.Length());
    pos += header.Length();
  }
  return forms;
}

class OvmfImage : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(OVMF_CODE_IMAGE)) GTEST_SKIP() << OVMF_CODE_IMAGE << " is not installed";
    image_ = ReadFileBytes(OVMF_CODE_IMAGE);
    fv::FvError error;
    ASSERT_TRUE(fv::ReadFlashImage(image_.data(), image_.size(), fv::Limits(), &parsed_, &error)) << error.Message();
    fv::ForEachFile(parsed_.volumes, [&](const fv::File &file) {
      fv::DriverHii hii;
      if (fv::FindFileHii(file, &hii)) drivers_[fv::FileUiName(file)] = hii;
    });
  }

  Bytes image_;
  fv::Image parsed_;
  std::map<std::string, fv::DriverHii> drivers_;
};

// Each driver's forms are listed as the driver holds them: 20 form packages
// in twelve drivers. DriverHealthManagerDxe holds two forms of one size that
// are different form sets; one form package is held, byte for byte, by four
// drivers, so the image has 17 distinct form packages.
TEST_F(OvmfImage, FormsAreInTheTwelveDrivers) {
  const std::set<std::string> expected = {"PlatformDxe",      "UiApp",       "Ip4Dxe",          "Ip6Dxe",
                                          "HttpBootDxe",      "IScsiDxe",    "RamDiskDxe",      "SecureBootConfigDxe",
                                          "Tcg2ConfigDxe",    "TlsAuthConfigDxe", "VlanConfigDxe", "DriverHealthManagerDxe"};
  std::set<std::string> withForms;
  std::map<Bytes, std::set<std::string>> holders;
  unsigned forms = 0;
  for (const auto &[name, hii] : drivers_) {
    std::vector<Bytes> packages = FormPackages(hii.packageList);
    EXPECT_EQ(packages.size(), hii.forms) << name;
    if (packages.empty()) continue;
    withForms.insert(name);
    forms += packages.size();
    for (const Bytes &p : packages) holders[p].insert(name);
    EXPECT_GE(hii.strings, 1u) << name << " has forms but no strings";
  }
  EXPECT_EQ(withForms, expected);
  EXPECT_EQ(forms, 20u);
  EXPECT_EQ(holders.size(), 17u);
  const std::set<std::string> shared = {"RamDiskDxe", "SecureBootConfigDxe", "TlsAuthConfigDxe", "UiApp"};
  unsigned sharedForms = 0;
  for (const auto &[package, names] : holders) sharedForms += names == shared;
  EXPECT_EQ(sharedForms, 1u);
  EXPECT_EQ(drivers_["UiApp"].forms, 5u);

  std::vector<Bytes> health = FormPackages(drivers_["DriverHealthManagerDxe"].packageList);
  ASSERT_EQ(health.size(), 2u);
  EXPECT_EQ(health[0].size(), health[1].size());
  EXPECT_NE(health[0], health[1]) << "two form sets, not one form stored twice";
}

// The fixtures the build wrote are the lists found here, byte for byte.
TEST_F(OvmfImage, FixturesMatchTheImage) {
  const std::filesystem::path dir = OVMF_FIXTURE_DIR;
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir << " was not extracted";
  size_t files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) files += entry.path().extension() == ".hpk";
  EXPECT_EQ(files, drivers_.size());
  for (const auto &[name, hii] : drivers_) {
    Bytes fixture = ReadFileBytes(dir / (fv::SafeFileName(name) + ".hpk"));
    EXPECT_EQ(fixture, hii.packageList) << name;
    size_t length;
    EXPECT_TRUE(fv::IsPackageList(fixture.data(), fixture.size(), &length) && length == fixture.size()) << name;
  }
}

}  // namespace
