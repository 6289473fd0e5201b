// Tests of finding HII packages in driver images, and of the fv-extract run
// and program over images built in the test.
#include "hii_finder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fv_builder.h"
#include "fv_extract.h"

namespace {

using namespace fvtest;
namespace fs = std::filesystem;

Bytes Package(uint8_t type, const Bytes &body) {
  Bytes p;
  Put(p, (body.size() + 4) | static_cast<uint32_t>(type) << 24, 4);
  Append(p, body);
  return p;
}

// A form package: a form set op-code (scope opened), then END.
Bytes FormPackage(uint8_t tag) {
  Bytes ops = {0x0E, 0x80 | 24};
  AppendGuid(ops, kGuidB);
  Put(ops, tag, 2);  // title
  Put(ops, 0, 2);    // help
  Put(ops, 0, 2);    // flags and padding
  ops.push_back(0x29);
  ops.push_back(0x02);
  return Package(EFI_HII_PACKAGE_FORMS, ops);
}

// A string package of one language with one UCS-2 string.
Bytes StringPackage(const std::string &language) {
  Bytes body;
  uint32_t headerSize = static_cast<uint32_t>(46 + language.size() + 1);
  Put(body, headerSize, 4);
  Put(body, headerSize, 4);
  body.resize(body.size() + 32 + 2, 0);  // language window, language name
  body.insert(body.end(), language.begin(), language.end());
  body.push_back(0);
  body.push_back(0x14);  // UCS-2 string block
  for (char c : std::string("Hi")) Put(body, static_cast<uint8_t>(c), 2);
  Put(body, 0, 2);
  body.push_back(0x00);  // END block
  return Package(EFI_HII_PACKAGE_STRINGS, body);
}

Bytes PackageList(const EFI_GUID &guid, std::initializer_list<Bytes> packages) {
  Bytes list;
  AppendGuid(list, guid);
  Put(list, 0, 4);
  for (const Bytes &p : packages) Append(list, p);
  Put(list, 4 | static_cast<uint32_t>(EFI_HII_PACKAGE_END) << 24, 4);
  Poke(list, 16, list.size(), 4);
  return list;
}

// A length-prefixed array: the total length, then the packages.
Bytes PackageArray(std::initializer_list<Bytes> packages) {
  Bytes a;
  Put(a, 0, 4);
  for (const Bytes &p : packages) Append(a, p);
  Poke(a, 0, a.size(), 4);
  return a;
}

// A PE32+ image with one section holding a resource directory whose type
// entry is named `name` and leads (name, language levels) to `data`.
Bytes PeWithResource(const std::u16string &name, const Bytes &data) {
  Bytes pe(0x40, 0);
  Poke(pe, 0, 0x5A4D, 2);
  Poke(pe, 0x3C, 0x40, 4);
  Put(pe, 0x00004550, 4);
  Put(pe, 0x8664, 2);
  Put(pe, 1, 2);  // sections
  pe.resize(pe.size() + 12, 0);  // time stamp, symbol table
  Put(pe, 240, 2);  // optional header size
  Put(pe, 0x2022, 2);
  size_t optional = pe.size();
  pe.resize(optional + 240, 0);
  Poke(pe, optional, 0x20B, 2);
  Poke(pe, optional + 108, 16, 4);
  const uint32_t rva = 0x1000, raw = 0x200;
  Bytes rsrc(16, 0);
  Poke(rsrc, 12, 1, 2);                  // root: one named entry
  Put(rsrc, 0x80000000u | 96, 4);        // name string at 96
  Put(rsrc, 0x80000000u | 24, 4);        // subdirectory at 24
  rsrc.resize(24 + 16, 0);
  Poke(rsrc, 24 + 14, 1, 2);             // one id entry
  Put(rsrc, 1, 4);
  Put(rsrc, 0x80000000u | 48, 4);
  rsrc.resize(48 + 16, 0);
  Poke(rsrc, 48 + 14, 1, 2);
  Put(rsrc, 0x409, 4);
  Put(rsrc, 72, 4);                      // data entry at 72
  Put(rsrc, rva + 112, 4);
  Put(rsrc, data.size(), 4);
  Put(rsrc, 0, 8);
  rsrc.resize(96, 0);
  Put(rsrc, name.size(), 2);
  for (char16_t c : name) Put(rsrc, c, 2);
  rsrc.resize(112, 0);
  Append(rsrc, data);
  Poke(pe, optional + 112 + 2 * 8, rva, 4);
  Poke(pe, optional + 112 + 2 * 8 + 4, rsrc.size(), 4);
  Bytes section(40, 0);
  memcpy(section.data(), ".rsrc", 5);
  Poke(section, 8, rsrc.size(), 4);
  Poke(section, 12, rva, 4);
  Poke(section, 16, rsrc.size(), 4);
  Poke(section, 20, raw, 4);
  Append(pe, section);
  pe.resize(raw, 0);
  Append(pe, rsrc);
  return pe;
}

TEST(HiiFinder, ResourceNamedHiiIsCopiedAsItIs) {
  Bytes list = PackageList(kGuidC, {FormPackage(1), StringPackage("en-US"), StringPackage("fr-FR")});
  Bytes pe = PeWithResource(u"HII", list);
  fv::DriverHii hii;
  ASSERT_TRUE(fv::FindImageHii(pe.data(), pe.size(), kGuidA, &hii));
  EXPECT_EQ(hii.source, fv::HiiSource::kResource);
  EXPECT_EQ(hii.packageList, list);
  EXPECT_EQ(hii.forms, 1u);
  EXPECT_EQ(hii.strings, 2u);
}

// Another resource name is not the HII resource, but the list in it is still
// found by the scan and copied as it is.
TEST(HiiFinder, OtherResourceFallsBackToScan) {
  Bytes list = PackageList(kGuidC, {FormPackage(1)});
  Bytes pe = PeWithResource(u"HIX", list);
  fv::DriverHii hii;
  ASSERT_TRUE(fv::FindImageHii(pe.data(), pe.size(), kGuidA, &hii));
  EXPECT_EQ(hii.source, fv::HiiSource::kPackageList);
  EXPECT_EQ(hii.packageList, list);
}

// Arrays in data (a form, and the string packages of two languages), among
// bytes that begin like a package, are joined into one list with the given
// GUID, in address order, the same form kept twice.
TEST(HiiFinder, ArraysAreJoinedIntoOneList) {
  Bytes form = FormPackage(7), en = StringPackage("en-US"), fr = StringPackage("fr-FR");
  Bytes decoy = PackageArray({form});
  decoy[4 + 4] = 0x0F;  // not a form set op-code
  Bytes image(64, 0x90);
  // Arrays at aligned offsets, with other bytes between them.
  for (const Bytes &piece : {decoy, PackageArray({form}), Bytes{1, 2, 3, 4}, PackageArray({form}),
                             PackageArray({en, fr}), Bytes(13, 0xCC)}) {
    while (image.size() % 4) image.push_back(0);
    Append(image, piece);
  }
  fv::DriverHii hii;
  ASSERT_TRUE(fv::FindImageHii(image.data(), image.size(), kGuidA, &hii));
  EXPECT_EQ(hii.source, fv::HiiSource::kArrays);
  EXPECT_EQ(hii.packageList, PackageList(kGuidA, {form, form, en, fr}));
  EXPECT_EQ(hii.forms, 2u);
  EXPECT_EQ(hii.strings, 2u);
}

// AArch64 drivers hold the arrays at 2-byte offsets, one straight after the
// other (a form array of odd length, then the next): each is found where it
// starts, at any offset.
TEST(HiiFinder, ArraysAtAnyOffsetPackedEndToEnd) {
  Bytes form = FormPackage(7), other = FormPackage(8), en = StringPackage("en-US");
  form.insert(form.end() - 2, 0x00);  // an odd-length package: pad the form set
  form[0] += 1;
  form[4 + 1] += 1;
  for (size_t start : {1u, 2u, 3u}) {
    Bytes image(64 + start, 0x90);
    for (const Bytes &piece : {PackageArray({form}), PackageArray({other}), PackageArray({en})}) Append(image, piece);
    fv::DriverHii hii;
    ASSERT_TRUE(fv::FindImageHii(image.data(), image.size(), kGuidA, &hii)) << start;
    EXPECT_EQ(hii.packageList, PackageList(kGuidA, {form, other, en})) << start;
  }
}

struct Rejected {
  const char *name;
  Bytes (*build)();
};

const Rejected kRejected[] = {
    {"FormOpCodeRunsPastPackage",
     [] {
       Bytes f = FormPackage(1);
       f.back() = 0x10;
       return PackageArray({f});
     }},
    {"StringLanguageNotTerminated",
     [] {
       Bytes s = StringPackage("en-US");
       s[46 + 5] = 'X';  // the language's NUL
       return PackageArray({s});
     }},
    {"ArrayLongerThanImage",
     [] {
       Bytes a = PackageArray({FormPackage(1)});
       Poke(a, 0, a.size() + 4, 4);
       return a;
     }},
    {"ArrayOfMixedTypes", [] { return PackageArray({FormPackage(1), StringPackage("en-US")}); }},
    {"ListWithoutEnd",
     [] {
       Bytes l = PackageList(kGuidC, {FormPackage(1)});
       l.erase(l.end() - 4, l.end());
       Poke(l, 16, l.size(), 4);
       return l;
     }},
    {"ListOfOnlyEnd", [] { return PackageList(kGuidC, {}); }},
};

class HiiFinderRejects : public testing::TestWithParam<Rejected> {};

TEST_P(HiiFinderRejects, NothingFound) {
  Bytes image = GetParam().build();
  image.shrink_to_fit();
  fv::DriverHii hii;
  EXPECT_FALSE(fv::FindImageHii(image.data(), image.size(), kGuidA, &hii));
}

INSTANTIATE_TEST_SUITE_P(Cases, HiiFinderRejects, testing::ValuesIn(kRejected),
                         [](const testing::TestParamInfo<Rejected> &info) { return info.param.name; });

TEST(FvExtract, SafeFileName) {
  const struct {
    const char *in, *out;
  } cases[] = {{"UiApp", "UiApp"},       {"Ip4Dxe-1.0_x", "Ip4Dxe-1.0_x"}, {"../../etc/passwd", "_._.._etc_passwd"},
               {"a/b\\c", "a_b_c"},      {".hidden", "_hidden"},            {"sp ace", "sp_ace"},
               {"", ""}};
  for (const auto &c : cases) EXPECT_EQ(fv::SafeFileName(c.in), c.out) << c.in;
}

class FvExtractRun : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("fv-extract-test-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string WriteImage(const Bytes &image) {
    std::string path = (dir_ / "image.fd").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(image.data()), image.size());
    return path;
  }

  // Runs ExtractDrivers, keeping what it printed.
  int Run(const std::string &image, std::string *out, std::string *err) {
    char *outText = nullptr, *errText = nullptr;
    size_t outSize = 0, errSize = 0;
    FILE *o = open_memstream(&outText, &outSize);
    FILE *e = open_memstream(&errText, &errSize);
    int status = fv::ExtractDrivers(image, (dir_ / "out").string(), fv::Limits(), o, e);
    fclose(o);
    fclose(e);
    *out = outText;
    *err = errText;
    free(outText);
    free(errText);
    return status;
  }

  Bytes ReadOut(const std::string &name) {
    std::ifstream in(dir_ / "out" / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
};

// Names from the image are made safe, a driver without a name is named by
// its GUID, and a driver without packages is not listed.
TEST_F(FvExtractRun, WritesOneListPerDriver) {
  Bytes listA = PackageList(kGuidC, {FormPackage(1), StringPackage("en-US")});
  Bytes listB = PackageList(kGuidC, {StringPackage("en-US")});
  Bytes image = Volume({DriverFile(kGuidA, "../Evil", PeWithResource(u"HII", listA)),
                        DriverFile(kGuidB, "NoHii", Bytes(64, 0x90)),
                        FfsFile(kGuidC, EFI_FV_FILETYPE_DRIVER, Lzma(Section(EFI_SECTION_PE32, listB)))});
  std::string out, err;
  ASSERT_EQ(Run(WriteImage(image), &out, &err), fv::kExitSuccess) << err;
  EXPECT_EQ(out, "_._Evil: forms 1, strings 1\n" + fv::GuidToString(kGuidC) + ": forms 0, strings 1\n");
  EXPECT_EQ(ReadOut("_._Evil.hpk"), listA);
  EXPECT_EQ(ReadOut(fv::GuidToString(kGuidC) + ".hpk"), listB);
  EXPECT_FALSE(fs::exists(dir_ / "Evil.hpk"));
}

TEST_F(FvExtractRun, RepeatedNameGetsTheFileGuid) {
  Bytes list = PackageList(kGuidC, {FormPackage(1)});
  Bytes image = Volume({DriverFile(kGuidA, "Same", PeWithResource(u"HII", list)),
                        DriverFile(kGuidB, "Same", PeWithResource(u"HII", list))});
  std::string out, err;
  ASSERT_EQ(Run(WriteImage(image), &out, &err), fv::kExitSuccess) << err;
  EXPECT_EQ(ReadOut("Same.hpk"), list);
  EXPECT_EQ(ReadOut("Same-" + fv::GuidToString(kGuidB) + ".hpk"), list);
}

TEST_F(FvExtractRun, InputErrorsNameTheFault) {
  std::string out, err;
  EXPECT_EQ(Run((dir_ / "missing.fd").string(), &out, &err), fv::kExitInputError);
  EXPECT_NE(err.find("missing.fd: No such file or directory"), std::string::npos) << err;

  Bytes image = Volume({DriverFile(kGuidA, "X", Bytes(10, 0))});
  image[50] ^= 1;
  EXPECT_EQ(Run(WriteImage(image), &out, &err), fv::kExitInputError);
  EXPECT_NE(err.find("image+0x32: volume header checksum is wrong"), std::string::npos) << err;
  EXPECT_EQ(out, "");
}

// An image without any HII package is said to be one, and leaves no
// output folder behind.
TEST_F(FvExtractRun, ImageWithoutHiiSaysSo) {
  Bytes image = Volume({DriverFile(kGuidB, "NoHii", Bytes(64, 0x90))});
  std::string out, err;
  EXPECT_EQ(Run(WriteImage(image), &out, &err), fv::kExitInputError);
  EXPECT_NE(err.find("image.fd: the image holds no HII packages"), std::string::npos) << err;
  EXPECT_EQ(out, "");
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

// The program's exit codes: 2 for usage, 1 for a bad image, 0 for success.
TEST_F(FvExtractRun, ProgramExitCodes) {
  const std::string program = FV_EXTRACT_PROGRAM;
  auto run = [&](const std::string &args) {
    int status = std::system((program + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string good = WriteImage(Volume({DriverFile(kGuidA, "D", PeWithResource(u"HII", PackageList(kGuidC, {FormPackage(1)})))}));
  EXPECT_EQ(run(""), fv::kExitUsage);
  EXPECT_EQ(run(good), fv::kExitUsage);
  EXPECT_EQ(run(good + " " + (dir_ / "out").string()), fv::kExitSuccess);
  EXPECT_TRUE(fs::exists(dir_ / "out" / "D.hpk"));
  std::string bad = (dir_ / "bad.fd").string();
  std::ofstream(bad) << "not an image";
  EXPECT_EQ(run(bad + " " + (dir_ / "out2").string()), fv::kExitInputError);
}

}  // namespace
