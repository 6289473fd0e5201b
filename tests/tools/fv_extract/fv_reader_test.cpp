// Tests of the firmware-volume reader over volumes built in the test.
#include "fv_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fv_builder.h"

namespace {

using namespace fvtest;

// One run of the reader: what it filled in, and whether it succeeded. The tests that look at file
// or section data keep the input bytes in a local that lives as long as this result.
struct Read {
  fv::Image image;
  fv::FvError error;
  bool ok = false;
};

Read ReadBytes(const Bytes &bytes, const fv::Limits &limits = {}) {
  Read r;
  r.ok = fv::ReadFlashImage(bytes.data(), bytes.size(), limits, &r.image, &r.error);
  return r;
}

// Repeatable test bytes. The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0
// is 0, but byte 256 is 1792 + 1, which is 1 modulo 256, so data taken from the wrong place does
// not compare equal.
Bytes Payload(size_t size) {
  Bytes b;
  for (size_t i = 0; i < size; ++i) b.push_back(static_cast<uint8_t>(i * 7 + i / 251));
  return b;
}

// Gathers the files in the order ForEachFile visits them, those of nested volumes included. The
// pointers lead into image and must not outlive it.
std::vector<const fv::File *> AllFiles(const fv::Image &image) {
  std::vector<const fv::File *> files;
  fv::ForEachFile(image.volumes, [&](const fv::File &f) { files.push_back(&f); });
  return files;
}

// Looks through encapsulated sections as well as the file's own. Null stands for both no match and
// several matches, so a non-null result also proves that the section is unique.
const fv::Section *OnlySection(const fv::File &file, uint8_t type) {
  std::vector<const fv::Section *> found;
  fv::CollectSections(file.sections, type, &found);
  return found.size() == 1 ? found[0] : nullptr;
}

// The nesting OVMF uses and then some: a PE32 inside an uncompressed
// compression section inside LZMA inside a CRC32 section, with a pad file
// and a raw file beside it and an extended header on the volume.
TEST(FvReader, ReadsFilesThroughNestedEncapsulations) {
  Bytes pe = Payload(3000);
  Bytes raw = Payload(77);
  // Sections are built from the inside out, so the reader has to undo CRC32, LZMA and the
  // compression section in turn to reach the PE32 and the name. The version section lies beside
  // them: two bytes of build number, then "v" and its terminator in UCS-2. With checksum set, the
  // file's data sum is verified too.
  Bytes driver = FfsFile(kGuidA, EFI_FV_FILETYPE_DRIVER,
                         Stream({Crc32Section(Lzma(Compressed(Stream({Section(EFI_SECTION_PE32, pe),
                                                                      UiSection("MyDriver")})))),
                                 Section(EFI_SECTION_VERSION, {1, 0, 'v', 0, 0, 0})}),
                         {.checksum = true});
  Bytes image = Volume({FfsFile(kGuidC, EFI_FV_FILETYPE_FFS_PAD, Bytes(40, 0xFF)), driver,
                        FfsFile(kGuidB, EFI_FV_FILETYPE_RAW, raw)},
                       {.extHeader = true});
  Read r = ReadBytes(image);
  ASSERT_TRUE(r.ok) << r.error.Message();
  ASSERT_EQ(r.image.volumes.size(), 1u);
  const fv::Volume &volume = r.image.volumes[0];
  EXPECT_TRUE(volume.ffs);
  EXPECT_TRUE(volume.hasName);
  // Volume() puts kGuidC into the extended header, which is where the volume's name comes from.
  EXPECT_TRUE(volume.name == kGuidC);
  EXPECT_EQ(volume.length, image.size());
  ASSERT_EQ(volume.files.size(), 2u) << "the pad file is not listed";

  const fv::File &file = volume.files[0];
  EXPECT_TRUE(file.name == kGuidA);
  EXPECT_EQ(file.type, EFI_FV_FILETYPE_DRIVER);
  EXPECT_EQ(fv::FileUiName(file), "MyDriver");
  const fv::Section *peSection = OnlySection(file, EFI_SECTION_PE32);
  ASSERT_NE(peSection, nullptr);
  EXPECT_EQ(Bytes(peSection->data, peSection->data + peSection->size), pe);
  const fv::Section *version = OnlySection(file, EFI_SECTION_VERSION);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text, "v");
  // A lower bound, since the decoded output also holds section headers and the name.
  EXPECT_GE(r.image.decodedBytes, pe.size());

  const fv::File &rawFile = volume.files[1];
  EXPECT_EQ(rawFile.type, EFI_FV_FILETYPE_RAW);
  // A raw file's content is not parsed as sections; its bytes are compared whole below.
  EXPECT_TRUE(rawFile.sections.empty());
  EXPECT_EQ(Bytes(rawFile.data, rawFile.data + rawFile.size), raw);
}

// Large file headers and extended section headers, in an FFS3 volume with
// erase polarity 0; a deleted file is stepped over.
TEST(FvReader, ReadsLargeHeadersAndPolarityZero) {
  Bytes body = Payload(100);
  // Both long forms at once: the section is 8 + 100 = 108 bytes with its size in the extended
  // field, and the file is 32 + 108 = 140 bytes with its 3-byte size left at 0 and the real one in
  // the 8-byte field. The polarity given here must match the volume's, as it decides whether the
  // state byte is stored inverted.
  Bytes large = FfsFile(kGuidA, EFI_FV_FILETYPE_FREEFORM, Section(EFI_SECTION_RAW, body, true),
                        {.large = true, .polarity = false});
  // State 0x17 is the three default bits, 0x07, plus the deleted bit 0x10. The file comes first in
  // the volume, so the reader must use its size to step over it and reach the large one.
  Bytes deleted = FfsFile(kGuidB, EFI_FV_FILETYPE_FREEFORM, Section(EFI_SECTION_RAW, body),
                          {.polarity = false, .state = 0x17});
  Bytes image = Volume({deleted, large}, {.polarity = false, .fileSystem = EFI_FIRMWARE_FILE_SYSTEM3_GUID});
  Read r = ReadBytes(image);
  ASSERT_TRUE(r.ok) << r.error.Message();
  ASSERT_EQ(r.image.volumes.at(0).files.size(), 1u);
  const fv::File &file = r.image.volumes[0].files[0];
  EXPECT_TRUE(file.name == kGuidA);
  EXPECT_EQ(file.attributes & FFS_ATTRIB_LARGE_FILE, FFS_ATTRIB_LARGE_FILE);
  const fv::Section *section = OnlySection(file, EFI_SECTION_RAW);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(Bytes(section->data, section->data + section->size), body);
}

// A flash image: a variable-store volume (kept, not walked), filler, and a
// volume whose file holds a nested volume image; nested files are visited.
TEST(FvReader, ScansFlashImageAndNestedVolumes) {
  Bytes inner = Volume({DriverFile(kGuidB, "Inner", Payload(64))});
  Bytes outer = Volume({FfsFile(kGuidA, EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE,
                                Lzma(Section(EFI_SECTION_FIRMWARE_VOLUME_IMAGE, inner)))});
  // No files and 200 free bytes after the 72-byte header make a volume of 272 bytes, so the outer
  // volume starts at 272 + 4096 = 4368.
  Bytes nv = Volume({}, {.fileSystem = EFI_SYSTEM_NV_DATA_FV_GUID, .freeSpace = 200});
  Bytes flash = nv;
  flash.insert(flash.end(), 0x1000, 0xFF);
  size_t outerAt = flash.size();
  Append(flash, outer);
  // The filler at the end is shorter than a volume header and must be neither an error nor a third
  // volume.
  flash.insert(flash.end(), 24, 0xFF);

  Read r = ReadBytes(flash);
  ASSERT_TRUE(r.ok) << r.error.Message();
  // Top-level volumes alone are listed here; the nested one is reached through its file, which is
  // why AllFiles still returns two files, the outer one first.
  ASSERT_EQ(r.image.volumes.size(), 2u);
  EXPECT_FALSE(r.image.volumes[0].ffs);
  EXPECT_EQ(r.image.volumes[1].offset, outerAt);
  std::vector<const fv::File *> files = AllFiles(r.image);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[0]->name == kGuidA);
  EXPECT_TRUE(files[1]->name == kGuidB);
  EXPECT_EQ(fv::FileUiName(*files[1]), "Inner");
}

// Guided sections of an unknown encoding: walked when no processing is
// required, kept undecoded (and counted) when it is.
TEST(FvReader, UnknownGuidedSections) {
  Bytes inner = Stream({UiSection("Plain")});
  Bytes image = Volume({FfsFile(kGuidA, EFI_FV_FILETYPE_DRIVER, Guided(kGuidB, inner, 0)),
                        FfsFile(kGuidB, EFI_FV_FILETYPE_DRIVER,
                                Guided(kGuidC, inner, EFI_GUIDED_SECTION_PROCESSING_REQUIRED))});
  Read r = ReadBytes(image);
  ASSERT_TRUE(r.ok) << r.error.Message();
  const auto &files = r.image.volumes.at(0).files;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(fv::FileUiName(files[0]), "Plain");
  // The name lies inside the undecoded data, so the file reads without error but has no name.
  EXPECT_EQ(fv::FileUiName(files[1]), "");
  EXPECT_TRUE(files[1].sections.at(0).undecoded);
  EXPECT_EQ(r.image.undecodedSections, 1u);
}

// Wraps a name section in the given number of uncompressed compression sections. Each level adds 9
// bytes, 4 of section header and 5 of length and kind, so depth grows while the data stays tiny
// and no size limit gets in the way.
Bytes Nest(int levels) {
  Bytes s = UiSection("Deep");
  for (int i = 0; i < levels; ++i) s = Compressed(s);
  return s;
}

// One malformed image and the error it must give. The name becomes part of the test's name, so it
// must be unique and made of letters and digits.
struct BadCase {
  const char *name;
  std::function<Bytes()> build;
  const char *message;  // a part of the expected error text
};

// The volume most cases damage. It is 224 bytes long: a 72-byte header, an 82-byte file, padding
// to 160 and 64 erased bytes.
Bytes GoodVolume() { return Volume({DriverFile(kGuidA, "Good", Payload(40))}); }

// Byte offsets in GoodVolume(): the file header is at 0x48, its data (the
// PE32 section) at 0x60.
const BadCase kBadCases[] = {
    {"NoVolume", [] { return Bytes(4096, 0xFF); }, "no firmware volume found"},
    {"VolumeLongerThanImage",
     [] {
       // The header still says 224 bytes, but 216 are left.
       Bytes b = GoodVolume();
       b.resize(b.size() - 8);
       return b;
     },
     "does not fit its buffer"},
    {"VolumeChecksum",
     [] {
       Bytes b = GoodVolume();
       // Byte 50 is the low half of the header checksum itself.
       b[50] ^= 1;
       return b;
     },
     "volume header checksum is wrong"},
    {"HeaderLengthPastImage",
     [] {
       Bytes b = GoodVolume();
       b.resize(0x50);
       Poke(b, 32, 0x50, 8);
       Poke(b, 48, 0x100, 2);
       FixVolumeChecksum(b);
       return b;
     },
     "volume header length 0x100 is invalid"},
    {"ExtHeaderOutside",
     [] {
       Bytes b = GoodVolume();
       // The checksum is set again after the change, so that the offset is what fails and not the
       // earlier checksum test.
       Poke(b, 52, 0xFFF0, 2);
       FixVolumeChecksum(b);
       return b;
     },
     "extended header offset 0xfff0 lies outside"},
    {"FileHeaderChecksum",
     [] {
       Bytes b = GoodVolume();
       // The type byte is part of the header sum, which is left as it was.
       b[0x48 + 18] = EFI_FV_FILETYPE_APPLICATION;
       return b;
     },
     "header checksum is wrong"},
    {"FileDataChecksum",
     [] {
       // The checksum option matters: without it the file carries the fixed value and its data
       // would not be summed. A raw file keeps section parsing out of the case.
       Bytes b = Volume({FfsFile(kGuidA, EFI_FV_FILETYPE_RAW, Payload(40), {.checksum = true})});
       b[0x60 + 5] ^= 0x40;
       return b;
     },
     "data checksum is wrong"},
    {"FileSizeOutsideVolume",
     [] {
       Bytes b = GoodVolume();
       // 65536 bytes in a volume of 224. The header sum is then made right again so that the size
       // is reached.
       Poke(b, 0x48 + 20, 0x10000, 3);
       FixFileChecksum(b, 0x48);
       return b;
     },
     "does not fit the volume"},
    {"SectionSizeOutsideFile",
     [] {
       Bytes s = Section(EFI_SECTION_RAW, Payload(8));
       // The section really has 12 bytes. Damaging it before FfsFile and Volume wrap it keeps
       // every outer size and checksum correct; the cases below do the same.
       Poke(s, 0, 0x400, 3);
       return Volume({FfsFile(kGuidA, EFI_FV_FILETYPE_FREEFORM, s)});
     },
     "section size 0x400 does not fit"},
    {"GuidedDataOffsetOutside",
     [] {
       Bytes s = Guided(kGuidB, Payload(8), 0);
       // The data offset field follows the 4-byte section header and the 16-byte GUID. The section
       // is 24 + 8 = 32 bytes, far short of 512.
       Poke(s, 20, 0x200, 2);
       return Volume({FfsFile(kGuidA, EFI_FV_FILETYPE_FREEFORM, s)});
     },
     "data offset 0x200 is outside the section"},
    {"Crc32Mismatch",
     [] {
       Bytes s = Crc32Section(Stream({UiSection("X")}));
       s.back() ^= 1;
       return Volume({FfsFile(kGuidA, EFI_FV_FILETYPE_FREEFORM, s)});
     },
     "CRC32 section checksum"},
    {"LzmaClaimsOneTerabyte",
     [] {
       Bytes data = LzmaEncode(UiSection("X"));
       // The size field follows one byte of properties and four of dictionary size. The claim of 2
       // to the 40th is what the message prints.
       Poke(data, 5, 1ull << 40, 8);
       return Volume({FfsFile(kGuidA, EFI_FV_FILETYPE_FREEFORM,
                              Guided(EFI_LZMA_CUSTOM_DECOMPRESS_GUID, data, EFI_GUIDED_SECTION_PROCESSING_REQUIRED))});
     },
     "LZMA header claims 1099511627776 bytes"},
    {"LzmaTruncated",
     [] {
       Bytes data = LzmaEncode(Payload(5000));
       // The header keeps its claim of 5000 bytes while half of the encoded stream is gone.
       data.resize(data.size() / 2);
       return Volume({FfsFile(kGuidA, EFI_FV_FILETYPE_FREEFORM,
                              Guided(EFI_LZMA_CUSTOM_DECOMPRESS_GUID, data, EFI_GUIDED_SECTION_PROCESSING_REQUIRED))});
     },
     "LZMA data"},
    {"LzmaShorterThanHeader",
     [] {
       return Volume({FfsFile(kGuidA, EFI_FV_FILETYPE_FREEFORM,
                              Guided(EFI_LZMA_CUSTOM_DECOMPRESS_GUID, Bytes{0x5D, 0, 0},
                                     EFI_GUIDED_SECTION_PROCESSING_REQUIRED))});
     },
     "shorter than its 13-byte header"},
    {"NestedTooDeep", [] { return Volume({FfsFile(kGuidA, EFI_FV_FILETYPE_FREEFORM, Nest(40))}); },
     "nested deeper than 16 levels"},
    {"StandardCompression",
     [] {
       // The body is stored plain; the kind byte alone must cause the refusal.
       return Volume({FfsFile(kGuidA, EFI_FV_FILETYPE_FREEFORM, Compressed(UiSection("X"), EFI_STANDARD_COMPRESSION))});
     },
     "standard (type 1) compression is not supported"},
    {"UncompressedLengthPastSection",
     [] {
       Bytes s = Compressed(UiSection("X"));
       Poke(s, 4, 0x1000, 4);
       return Volume({FfsFile(kGuidA, EFI_FV_FILETYPE_FREEFORM, s)});
     },
     "uncompressed length 0x1000 exceeds"},
    {"VolumeImageNotAVolume",
     [] {
       // 100 zero bytes are enough for a 72-byte header, so the missing signature is the fault,
       // not the length.
       return Volume({FfsFile(kGuidA, EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE,
                              Section(EFI_SECTION_FIRMWARE_VOLUME_IMAGE, Bytes(100, 0)))});
     },
     "no \"_FVH\" volume signature"},
};

class FvReaderBad : public testing::TestWithParam<BadCase> {};

TEST_P(FvReaderBad, FailsWithMessage) {
  Read r = ReadBytes(GetParam().build());
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.error.Message().find(GetParam().message), std::string::npos) << r.error.Message();
  // Searching backwards from position 0 matches at the start or not at all, so this demands that
  // each message begins with a location.
  EXPECT_EQ(r.error.Message().rfind("image+0x", 0), 0u) << r.error.Message();
}

INSTANTIATE_TEST_SUITE_P(Cases, FvReaderBad, testing::ValuesIn(kBadCases),
                         [](const testing::TestParamInfo<BadCase> &info) { return info.param.name; });

// The section nested too deep is a fault of the limit, not of the format:
// a higher limit reads it.
TEST(FvReader, DepthLimitIsTheLimitGiven) {
  Bytes image = Volume({FfsFile(kGuidA, EFI_FV_FILETYPE_FREEFORM, Nest(20))});
  EXPECT_FALSE(ReadBytes(image).ok);
  Read r = ReadBytes(image, {.maxDepth = 30});
  ASSERT_TRUE(r.ok) << r.error.Message();
  EXPECT_EQ(fv::FileUiName(r.image.volumes[0].files.at(0)), "Deep");
}

// The total output limit holds over many sections that each fit the
// per-section limit.
TEST(FvReader, TotalOutputLimit) {
  // Each section decodes to 100004 bytes, its header included. Three make 300012, which lies
  // between the two limits below; two make 200008, so under the lower limit it is the third that
  // fails.
  Bytes section = Lzma(Section(EFI_SECTION_RAW, Bytes(100000, 0)));
  Bytes image = Volume({FfsFile(kGuidA, EFI_FV_FILETYPE_FREEFORM, Stream({section, section, section}))});
  EXPECT_TRUE(ReadBytes(image, {.maxTotalOutput = 400000}).ok);
  Read r = ReadBytes(image, {.maxTotalOutput = 250000});
  ASSERT_FALSE(r.ok);
  EXPECT_NE(r.error.what.find("more than the limit"), std::string::npos) << r.error.Message();
}

// Every cut of a good volume, with the volume length set to the cut, is
// read without reading past it: a cut inside a file fails with a message, a
// cut between files leaves a shorter volume that reads.
TEST(FvReader, EveryTruncationIsAnErrorNotAnOverrun) {
  // Without free space the volume ends at its last file, apart from alignment padding, so nearly
  // every cut past the header hits a file.
  Bytes image = Volume({DriverFile(kGuidA, "Cut", Payload(301)),
                        FfsFile(kGuidB, EFI_FV_FILETYPE_FREEFORM, Lzma(Stream({UiSection("Z")})))},
                       {.freeSpace = 0});
  Read whole = ReadBytes(image);
  ASSERT_TRUE(whole.ok) << whole.error.Message();
  // Both bounds are strict: a cut at a file's first byte leaves that file out, and one at its end
  // keeps it whole. The first file spans 72 to 416, so cuts at 72 and 416 must read and 73 to 415
  // must fail. The data size excludes the header, which is added here.
  auto insideFile = [&](size_t cut) {
    for (const fv::File &f : whole.image.volumes[0].files)
      if (cut > f.offset && cut < f.offset + sizeof(EFI_FFS_FILE_HEADER) + f.size) return true;
    return false;
  };
  for (size_t size = 0; size < image.size(); ++size) {
    // The cut gets a buffer of its own, so a read past it leaves the allocation, where a memory
    // checker can see it, instead of landing in the rest of image.
    Bytes cut(image.begin(), image.begin() + size);
    // A shorter cut lacks part of the header that FixVolumeChecksum sums, so it is passed on
    // unpatched. For the others the length and checksum must agree with the cut, or each would
    // fail on those before any file was read.
    if (size >= 0x48) {
      Poke(cut, 32, size, 8);
      FixVolumeChecksum(cut);
    }
    Read r = ReadBytes(cut);
    // Tests both directions: a cut inside a file must not pass, and a cut between files must not
    // be refused.
    EXPECT_EQ(r.ok, size >= 0x48 && !insideFile(size)) << "cut at " << size << ": " << r.error.Message();
    if (!r.ok) {
      EXPECT_FALSE(r.error.what.empty()) << "cut at " << size;
    }
  }
}

}  // namespace
