// fv-build's library: the sections and firmware files it makes, read back
// by the image reader, and files added to volumes built in the test (plain
// and LZMA-compressed inside another volume, as in OVMF) and to Debian's
// OVMF image.
#include <gtest/gtest.h>

#include <lzma.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ffs_file.h"
#include "fv_extract/fv_builder.h"
#include "fv_reader.h"
#include "image_insert.h"

namespace {

using fvtest::Bytes;

constexpr EFI_GUID kDriverName = EFI_GUID_INIT(0x5923B746, 0xF460, 0x4777, 0x9D, 0x43, 0xD9, 0x9E, 0xAB, 0xA5, 0x5E, 0xA3);
constexpr EFI_GUID kOtherName = EFI_GUID_INIT(0x4692550B, 0x76D5, 0x4531, 0xBA, 0xA9, 0xF4, 0xD7, 0x63, 0x0A, 0x8E, 0xB4);
constexpr EFI_GUID kBlobType = EFI_GUID_INIT(0xFE612B72, 0x203C, 0x47B1, 0x85, 0x60, 0xA6, 0x6D, 0x94, 0x6E, 0xB3, 0x71);
constexpr EFI_GUID kWordsName = EFI_GUID_INIT(0x0C1D2E3F, 0x4A5B, 0x6C7D, 0x8E, 0x9F, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5);
constexpr EFI_GUID kCoreName = EFI_GUID_INIT(0xD6A2CB7F, 0x6A18, 0x4E2F, 0xB4, 0x3B, 0x99, 0x20, 0xA7, 0x33, 0x70, 0x0A);
constexpr EFI_GUID kOuterFile = EFI_GUID_INIT(0x9E21FD93, 0x9C72, 0x4C15, 0x8C, 0x4B, 0xE7, 0x7F, 0x1D, 0xB2, 0xD7, 0x92);

Bytes Payload(size_t size, unsigned seed = 1) {
  Bytes b;
  for (size_t i = 0; i < size; ++i) b.push_back(static_cast<uint8_t>(i * 7 * seed + i / 251 + seed));
  return b;
}

// A PE32-looking image ("MZ" and the rest of a DOS header's size).
Bytes Image(size_t size, unsigned seed = 1) {
  Bytes b = Payload(size, seed);
  b[0] = 'M';
  b[1] = 'Z';
  return b;
}

struct Read {
  fv::Image image;
  fv::FvError error;
  bool ok = false;
};

Read ReadImage(const Bytes &bytes) {
  Read r;
  r.ok = fv::ReadFlashImage(bytes.data(), bytes.size(), fv::Limits(), &r.image, &r.error);
  return r;
}

// The image read points into the bytes, which must outlive it.
Read ReadImage(Bytes &&) = delete;

std::map<std::string, const fv::File *> FilesByName(const fv::Image &image) {
  std::map<std::string, const fv::File *> files;
  fv::ForEachFile(image.volumes, [&](const fv::File &f) { files[fv::GuidToString(f.name)] = &f; });
  return files;
}

// A driver file as fv-build makes it, for a volume of erase polarity 1.
Bytes DriverFfs(const EFI_GUID &name, const Bytes &image, const std::vector<EFI_GUID> &depex = {}) {
  Bytes file = fvbuild::MakeFfsFile(name, EFI_FV_FILETYPE_DRIVER,
                                    fvbuild::JoinSections({fvbuild::MakeSection(EFI_SECTION_PE32, image),
                                                           fvbuild::MakeUiSection("Added"),
                                                           fvbuild::MakeDxeDepexSection(depex)}));
  return file;
}

// 64 KiB of words, which LZMA's presets pack to quite different sizes.
Bytes Words() {
  static const char *const kWords[] = {"setup", "driver", "form", "question", "varstore", "boot", "option",
                                       "the", "a", "of", "resolution", "password", "console", "engine"};
  Bytes text;
  uint32_t x = 12345;
  while (text.size() < 0x10000) {
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFF;
    for (const char *c = kWords[(x >> 16) % 14]; *c != 0; ++c) text.push_back(static_cast<uint8_t>(*c));
    text.push_back(' ');
  }
  text.resize(0x10000);
  return text;
}

// The DXE volume: a DXE core, another driver and a file of words, with
// free space.
Bytes DxeVolume(size_t freeSpace) {
  return fvtest::Volume({fvtest::FfsFile(kCoreName, EFI_FV_FILETYPE_DXE_CORE,
                                         fvtest::Stream({fvtest::Section(EFI_SECTION_PE32, Image(900, 3))})),
                         fvtest::DriverFile(fvtest::kGuidA, "Existing", Image(500, 5)),
                         fvtest::FfsFile(kWordsName, EFI_FV_FILETYPE_FREEFORM,
                                         fvtest::Section(EFI_SECTION_RAW, Words()))},
                        {.freeSpace = freeSpace});
}

// LZMA in the guided section's form at the fastest preset, which packs
// less tightly than fv-build's.
Bytes LooseLzma(const Bytes &raw) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 0);
  lzma_stream stream = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_alone_encoder(&stream, &options), LZMA_OK);
  Bytes out(raw.size() + raw.size() / 2 + 1024);
  stream.next_in = raw.data();
  stream.avail_in = raw.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  EXPECT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
  out.resize(stream.total_out);
  lzma_end(&stream);
  fvtest::Poke(out, 5, raw.size(), 8);
  return fvtest::Guided(EFI_LZMA_CUSTOM_DECOMPRESS_GUID, out, EFI_GUIDED_SECTION_PROCESSING_REQUIRED);
}

// The DXE volume LZMA-compressed in a file of an outer volume, as OVMF
// holds it; `after` files follow that file.
Bytes NestedImage(size_t innerFree, size_t outerFree, const std::vector<Bytes> &after = {}, bool loose = false) {
  Bytes stream = fvtest::Stream({fvtest::Section(EFI_SECTION_FIRMWARE_VOLUME_IMAGE, DxeVolume(innerFree))});
  Bytes nested = fvtest::FfsFile(kOuterFile, EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE,
                                 loose ? LooseLzma(stream) : fvtest::Lzma(stream));
  std::vector<Bytes> files = {fvtest::DriverFile(fvtest::kGuidB, "Before", Image(300, 7)), nested};
  files.insert(files.end(), after.begin(), after.end());
  return fvtest::Volume(files, {.freeSpace = outerFree});
}

// What fv-build's sections and file hold, as the reader sees them in a
// volume: the image, the name, the dependency expression (each protocol
// pushed, AND between, END; TRUE when there is none) and free-form data.
TEST(FvBuildFile, SectionsReadBackThroughTheImageReader) {
  const EFI_GUID protocols[] = {fvtest::kGuidA, fvtest::kGuidB, fvtest::kGuidC};
  struct Row {
    size_t protocols;
    Bytes depex;  // the expression's op-codes, GUIDs left out
  } rows[] = {{0, {0x06, 0x08}}, {1, {0x02, 0x08}}, {3, {0x02, 0x02, 0x03, 0x02, 0x03, 0x08}}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.protocols);
    std::vector<EFI_GUID> depex(protocols, protocols + row.protocols);
    Bytes pe = Image(1234), blob = Payload(333, 9);
    Bytes file = fvbuild::MakeFfsFile(
        kDriverName, EFI_FV_FILETYPE_DRIVER,
        fvbuild::JoinSections({fvbuild::MakeSection(EFI_SECTION_PE32, pe), fvbuild::MakeUiSection("SetupDriver"),
                               fvbuild::MakeDxeDepexSection(depex), fvbuild::MakeFreeformSection(kBlobType, blob)}));
    EFI_GUID name;
    size_t headerSize = 0;
    std::string why;
    ASSERT_TRUE(fvbuild::CheckFfsFile(file, &name, &headerSize, &why)) << why;
    EXPECT_EQ(name, kDriverName);
    EXPECT_EQ(headerSize, sizeof(EFI_FFS_FILE_HEADER));
    fvbuild::SetFileState(file.data(), true);

    // The image read points into the volume's bytes.
    const Bytes volume = fvtest::Volume({file});
    Read r = ReadImage(volume);
    ASSERT_TRUE(r.ok) << r.error.Message();
    ASSERT_EQ(r.image.volumes[0].files.size(), 1u);
    const fv::File &read = r.image.volumes[0].files[0];
    EXPECT_EQ(read.type, EFI_FV_FILETYPE_DRIVER);
    EXPECT_EQ(fv::FileUiName(read), "SetupDriver");
    ASSERT_EQ(read.sections.size(), 4u);
    EXPECT_EQ(Bytes(read.sections[0].data, read.sections[0].data + read.sections[0].size), pe);
    const fv::Section &expression = read.sections[2];
    EXPECT_EQ(expression.type, EFI_SECTION_DXE_DEPEX);
    Bytes codes;
    for (size_t at = 0; at < expression.size;) {
      codes.push_back(expression.data[at]);
      if (expression.data[at] == 0x02) {
        EFI_GUID pushed;
        memcpy(&pushed, expression.data + at + 1, sizeof pushed);
        EXPECT_EQ(pushed, depex.at(std::count(codes.begin(), codes.end(), 0x02) - 1));
        at += 1 + sizeof(EFI_GUID);
      } else {
        at += 1;
      }
    }
    EXPECT_EQ(codes, row.depex);
    EXPECT_EQ(read.sections[3].type, EFI_SECTION_FREEFORM_SUBTYPE_GUID);
    EXPECT_EQ(read.sections[3].guid, kBlobType);
    EXPECT_EQ(Bytes(read.sections[3].data, read.sections[3].data + read.sections[3].size), blob);
  }
}

// A body that does not fit the 24-bit size takes the extended section
// header; a file that does not fit takes the large-file header.
TEST(FvBuildFile, LargeSectionsAndFilesTakeTheExtendedHeaders) {
  for (size_t body : {size_t(0xFFFFFA), size_t(0xFFFFFB), size_t(0x1000000)}) {
    SCOPED_TRACE(body);
    Bytes section = fvbuild::MakeSection(EFI_SECTION_RAW, Bytes(body, 0x5A));
    bool extended = body + 4 >= 0xFFFFFF;
    EXPECT_EQ(section.size(), body + (extended ? 8 : 4));
    uint32_t small = section[0] | section[1] << 8 | section[2] << 16;
    EXPECT_EQ(small, extended ? 0xFFFFFFu : body + 4);
    Bytes file = fvbuild::MakeFfsFile(kDriverName, EFI_FV_FILETYPE_FREEFORM, section);
    EFI_GUID name;
    size_t headerSize = 0;
    std::string why;
    ASSERT_TRUE(fvbuild::CheckFfsFile(file, &name, &headerSize, &why)) << why;
    bool large = section.size() + sizeof(EFI_FFS_FILE_HEADER) >= 0x1000000;
    EXPECT_EQ(headerSize, large ? sizeof(EFI_FFS_FILE_HEADER2) : sizeof(EFI_FFS_FILE_HEADER));
    EXPECT_EQ(file.size(), section.size() + headerSize);
  }
}

// A file given to add is checked whole first.
TEST(FvBuildFile, DamagedFilesAreRefusedWithTheReason) {
  Bytes good = DriverFfs(kDriverName, Image(200));
  struct Row {
    const char *what;
    std::function<void(Bytes &)> damage;
    const char *reason;
  } rows[] = {
      {"short", [](Bytes &f) { f.resize(20); }, "shorter than a file header"},
      {"cut", [](Bytes &f) { f.resize(f.size() - 9); }, "does not give its length"},
      {"long", [](Bytes &f) { f.insert(f.end(), 8, 0); }, "does not give its length"},
      {"header", [](Bytes &f) { f[18] ^= 1; }, "header checksum is wrong"},
      {"checksum byte", [](Bytes &f) { f[17] = 0; }, "checksum byte is not 0xaa"},
      {"data", [](Bytes &f) {
         f[19] |= FFS_ATTRIB_CHECKSUM;
         f[16] = fvbuild::FileHeaderChecksum(f.data(), 24);
         f[30] ^= 1;
       }, "data checksum is wrong"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Bytes file = good;
    row.damage(file);
    EFI_GUID name;
    size_t headerSize = 0;
    std::string why;
    EXPECT_FALSE(fvbuild::CheckFfsFile(file, &name, &headerSize, &why));
    EXPECT_NE(why.find(row.reason), std::string::npos) << why;
  }
}

TEST(FvBuildFile, GuidsParseInRegistryFormOnly) {
  struct Row {
    const char *text;
    bool ok;
  } rows[] = {
      {"5923B746-F460-4777-9D43-D99EABA55EA3", true},  {"{5923b746-f460-4777-9d43-d99eaba55ea3}", true},
      {"5923B746F46047779D43D99EABA55EA3", false},     {"5923B746-F460-4777-9D43-D99EABA55EA", false},
      {"5923B746-F460-4777-9D43-D99EABA55EAG", false}, {"{5923B746-F460-4777-9D43-D99EABA55EA3", false},
      {"5923B746-F460-47779-D43-D99EABA55EA3", false}, {"", false},
  };
  for (const Row &row : rows) {
    EFI_GUID guid{};
    EXPECT_EQ(fvbuild::ParseGuid(row.text, &guid), row.ok) << row.text;
    if (row.ok) {
      EXPECT_EQ(guid, kDriverName) << row.text;
    }
  }
}

Bytes After() { return fvtest::DriverFile(fvtest::kGuidC, "After", Image(64, 2)); }

// Files go after the last file of the volume that holds the DXE core,
// whether that volume is at the top or LZMA-compressed in another: the
// result reads whole (every checksum and size holds), keeps every file
// that was there with its bytes, and holds the new ones.
TEST(FvBuildAdd, FilesJoinTheDxeVolumePlainOrCompressed) {
  struct Row {
    const char *what;
    Bytes image;
    bool compressed;
  } rows[] = {
      {"plain", DxeVolume(0x2000), false},
      {"compressed", NestedImage(0x2000, 0x3000), true},
      // Packed tighter than it was, the file leaves a gap that a pad file fills.
      {"compressed, a file after it", NestedImage(0x2000, 0x3000, {After()}, true), true},
  };
  Bytes first = DriverFfs(kDriverName, Image(150, 11), {fvtest::kGuidC});
  Bytes second = DriverFfs(kOtherName, Image(70, 13));
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Read before = ReadImage(row.image);
    ASSERT_TRUE(before.ok) << before.error.Message();
    Bytes out;
    fvbuild::InsertReport report;
    std::string why;
    ASSERT_TRUE(fvbuild::InsertFiles(row.image, {first, second}, &out, &report, &why)) << why;
    EXPECT_EQ(report.compressed, row.compressed);
    EXPECT_EQ(out.size(), row.image.size());
    EXPECT_LT(report.freeAfter, report.freeBefore - first.size() - second.size() + 8);

    Read after = ReadImage(out);
    ASSERT_TRUE(after.ok) << after.error.Message();
    std::map<std::string, const fv::File *> was = FilesByName(before.image), is = FilesByName(after.image);
    for (const auto &[name, file] : was) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(is.count(name));
      // The file holding the compressed volume is rebuilt; every other keeps its bytes.
      if (file->name == kOuterFile) continue;
      EXPECT_EQ(Bytes(is[name]->data, is[name]->data + is[name]->size), Bytes(file->data, file->data + file->size));
    }
    ASSERT_TRUE(is.count(fv::GuidToString(kDriverName)));
    ASSERT_TRUE(is.count(fv::GuidToString(kOtherName)));
    const fv::File &added = *is[fv::GuidToString(kDriverName)];
    EXPECT_EQ(fv::FileUiName(added), "Added");
    EXPECT_EQ(Bytes(added.sections[0].data, added.sections[0].data + added.sections[0].size), Image(150, 11));
    EXPECT_EQ(is.size(), was.size() + 2);
    if (was.count(fv::GuidToString(fvtest::kGuidC))) {
      // The file after the compressed one stays where it was, after a pad
      // file (which the reader does not list) in the gap.
      const fv::File &rebuilt = *is[fv::GuidToString(kOuterFile)];
      uint64_t padAt = (rebuilt.offset + sizeof(EFI_FFS_FILE_HEADER) + rebuilt.size + 7) & ~uint64_t(7);
      EXPECT_EQ(is[fv::GuidToString(fvtest::kGuidC)]->offset, was[fv::GuidToString(fvtest::kGuidC)]->offset);
      ASSERT_LT(padAt + sizeof(EFI_FFS_FILE_HEADER), is[fv::GuidToString(fvtest::kGuidC)]->offset);
      EXPECT_EQ(out[padAt + offsetof(EFI_FFS_FILE_HEADER, Type)], EFI_FV_FILETYPE_FFS_PAD);
    }
  }
}

// What add refuses: the image and the output are left as they were.
TEST(FvBuildAdd, RefusesWhatCannotGoIn) {
  Bytes driver = DriverFfs(kDriverName, Image(1500, 11));
  Bytes aligned = driver;
  aligned[19] |= 0x08;  // a data alignment
  aligned[16] = fvbuild::FileHeaderChecksum(aligned.data(), 24);
  Bytes existing = DriverFfs(fvtest::kGuidA, Image(100));
  Bytes noCore = fvtest::Volume({fvtest::DriverFile(fvtest::kGuidA, "Existing", Image(500, 5))}, {.freeSpace = 0x2000});
  // The compressed file grows, and the file after it leaves it no room.
  Bytes boxedIn = NestedImage(0x2000, 0x3000, {After()});
  struct Row {
    const char *what;
    Bytes image;
    std::vector<Bytes> files;
    const char *reason;
  } rows[] = {
      {"no DXE core", noCore, {driver}, "no volume holds a DXE core"},
      {"already there", DxeVolume(0x2000), {existing}, "already holds a file"},
      {"given twice", DxeVolume(0x2000), {driver, driver}, "is given twice"},
      {"no room", DxeVolume(0x400), {driver}, "does not fit the DXE volume"},
      {"no room, compressed", NestedImage(0x400, 0x3000), {driver}, "does not fit the DXE volume"},
      {"no room around the compressed file", boxedIn, {DriverFfs(kDriverName, Payload(0x1800, 3))},
       "does not fit the volume that holds it"},
      {"data alignment", DxeVolume(0x2000), {aligned}, "data alignment"},
      {"damaged file", DxeVolume(0x2000), {Bytes(driver.begin(), driver.end() - 9)}, "file 1:"},
      {"not an image", Bytes(0x1000, 0xFF), {driver}, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Bytes out;
    fvbuild::InsertReport report;
    std::string why;
    EXPECT_FALSE(fvbuild::InsertFiles(row.image, row.files, &out, &report, &why));
    EXPECT_NE(why.find(row.reason), std::string::npos) << why;
  }
}

// Debian's OVMF image with a driver added: its DXE volume is LZMA-compressed
// inside the main volume; afterwards every file of the image is there with
// its bytes, the new one among the DXE volume's files.
TEST(FvBuildAdd, OvmfImageKeepsEveryFile) {
  if (!std::filesystem::exists(OVMF_CODE_IMAGE)) GTEST_SKIP() << OVMF_CODE_IMAGE << " is not installed";
  std::ifstream in(OVMF_CODE_IMAGE, std::ios::binary);
  Bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Read before = ReadImage(image);
  ASSERT_TRUE(before.ok) << before.error.Message();
  Bytes out;
  fvbuild::InsertReport report;
  std::string why;
  Bytes driver = DriverFfs(kDriverName, Image(40000, 17));
  ASSERT_TRUE(fvbuild::InsertFiles(image, {driver}, &out, &report, &why)) << why;
  EXPECT_TRUE(report.compressed);
  EXPECT_NE(report.encodedAfter, 0u);
  Read after = ReadImage(out);
  ASSERT_TRUE(after.ok) << after.error.Message();
  std::map<std::string, const fv::File *> was = FilesByName(before.image), is = FilesByName(after.image);
  size_t rebuilt = 0;
  for (const auto &[name, file] : was) {
    SCOPED_TRACE(name + " " + fv::FileUiName(*file));
    ASSERT_TRUE(is.count(name));
    if (Bytes(is[name]->data, is[name]->data + is[name]->size) != Bytes(file->data, file->data + file->size)) rebuilt++;
  }
  EXPECT_EQ(rebuilt, 1u) << "only the file around the compressed volume changes";
  EXPECT_EQ(is.size(), was.size() + 1);
  ASSERT_TRUE(is.count(fv::GuidToString(kDriverName)));
}

}  // namespace
