// The stream level: the search order of "file://" names over the simulated
// volumes (own volume first, then 0 to 9), explicit volumes, the built-in
// font, and reads and seeks that agree between memory and volume streams.
#include <cstring>
#include <set>

#include "builtin_font.h"
#include "gui_file_stream.h"
#include "gui_toolkit/file/storage_fixture.h"

namespace {

using gui_file_test::Bytes;
using gui_file_test::FatFile;

// Four volumes as a user has them: fs0 a USB stick (FAT32), fs1 the
// internal disk (FAT16), fs2 a host folder, fs3 a second stick (FAT12).
// Each case's file is on some of them, holding "vN" for volume N.
class StreamTest : public gui_file_test::StorageTest {
 protected:
  struct Placement {
    const char *file;
    std::set<int> on;
  };

  void AddVolumes(const std::vector<Placement> &placements) {
    std::vector<FatFile> files[4];
    for (const Placement &p : placements)
      for (int v : p.on) files[v].push_back({p.file, Bytes("v" + std::to_string(v))});
    volumes_[0] = AddFat(HostDriveKind::UsbStick, "usb.img", 32, "USB STICK", files[0]);
    volumes_[1] = AddFat(HostDriveKind::SataDisk, "disk.img", 16, "DATA", files[1]);
    volumes_[2] = AddFolder("folder", files[2]);
    volumes_[3] = AddFat(HostDriveKind::UsbStick, "stick.img", 12, "STICK2", files[3]);
  }

  // The text of the stream a name opens; "" when none opens.
  static std::string Open(const char *name) {
    GUI_FILE_STREAM *stream = FileOpenRead(name);
    if (stream == nullptr) return "";
    std::string text(stream->Size, '\0');
    EXPECT_EQ(FileRead(stream, text.data(), stream->Size), stream->Size);
    FileClose(stream);
    return text;
  }

  EFI_HANDLE volumes_[4] = {};
};

struct SearchCase {
  const char *name;
  int own;  // the driver's volume; -1 none
  const char *expected;
};

TEST_F(StreamTest, FileNamesSearchTheOwnVolumeFirstThenTheOthersInOrder) {
  AddVolumes({{"all.png", {0, 1, 2, 3}},
              {"notown.png", {0, 1, 3}},
              {"late.png", {1, 3}},
              {"last.png", {3}},
              {"two.png", {1, 2}},
              {"ownonly.png", {2}},
              {"c.png", {0, 3}},
              {"d.png", {2, 3}}});
  EFI_HANDLE fvHandle = HostAddFirmwareVolume(EFI_GUID_INIT(0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2), {});
  const SearchCase cases[] = {
      {"file://all.png", 2, "v2"},
      {"file://all.png", -1, "v0"},
      {"file://notown.png", 2, "v0"},
      {"file://late.png", 2, "v1"},
      {"file://late.png", 1, "v1"},
      {"file://last.png", 2, "v3"},
      {"file://two.png", -1, "v1"},
      {"file://two.png", 2, "v2"},
      {"file://ownonly.png", 0, "v2"},
      {"FILE://c.png", 3, "v3"},
      {"file://\\c.png", -1, "v0"},
      {"file://missing.png", 2, ""},
      // An explicit volume opens directly; when it fails the path is searched.
      {"FILE://fs3:\\c.png", -1, "v3"},
      {"file://fs3:\\d.png", 2, "v3"},
      {"file://fs1:\\c.png", -1, "v0"},
      {"file://fs1:\\c.png", 3, "v0"},
      {"file://fs7:\\last.png", -1, "v3"},
      // No fall-back between the two forms.
      {"all.png", -1, ""},
      {"file://DroidSans.ttf", -1, ""},
  };
  for (const SearchCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " own " << c.own);
    SetOwnDevice(c.own >= 0 ? volumes_[c.own] : fvHandle);
    EXPECT_EQ(Open(c.name), c.expected);
  }
}

TEST_F(StreamTest, OnlyVolumesZeroToNineAreSearched) {
  AddVolumes({});
  std::vector<FatFile> none;
  for (int i = 4; i < 10; ++i) AddFolder("f" + std::to_string(i), none);
  AddFolder("f10", {{"far.png", Bytes("v10")}});
  AddFolder("f11", {{"far.png", Bytes("v11")}});
  SetOwnDevice(nullptr);
  EXPECT_EQ(Open("file://far.png"), "");
  // Still reachable by its explicit name.
  EXPECT_EQ(Open("file://fs10:\\far.png"), "v10");
}

TEST_F(StreamTest, TheBuiltInFontIsAMemoryFile) {
  AddVolumes({{"DroidSans.ttf", {0}}});
  GUI_FILE_STREAM *stream = FileOpenRead("DroidSans.ttf");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->Kind, GUI_FILE_STREAM_MEMORY);
  EXPECT_EQ(stream->Size, kBuiltinFontSize);
  std::vector<uint8_t> font(stream->Size);
  ASSERT_EQ(FileRead(stream, font.data(), stream->Size), stream->Size);
  EXPECT_EQ(memcmp(font.data(), gBuiltinFontData, font.size()), 0);
  const uint8_t trueType[4] = {0, 1, 0, 0};
  EXPECT_EQ(memcmp(font.data(), trueType, 4), 0);
  FileClose(stream);
  EXPECT_EQ(FileOpenRead("droidsans.ttf"), nullptr);
  EXPECT_EQ(FileOpenRead("DroidSans.ttf "), nullptr);
  EXPECT_EQ(Open("file://DroidSans.ttf"), "v0");  // the volume's file, not the built-in one
}

// The same reads on a memory stream and on a volume stream of the same
// bytes give the same counts and positions.
TEST_F(StreamTest, MemoryAndVolumeStreamsReadAndSeekAlike) {
  const UINT32 size = kBuiltinFontSize;
  std::vector<uint8_t> copy(gBuiltinFontData, gBuiltinFontData + size);
  AddVolumes({});
  volumes_[0] = AddFolder("fontdir", {{"font.ttf", copy}});
  GUI_FILE_STREAM *streams[2] = {FileOpenRead("DroidSans.ttf"), FileOpenRead("file://fs4:\\font.ttf")};
  ASSERT_NE(streams[0], nullptr);
  ASSERT_NE(streams[1], nullptr);
  for (GUI_FILE_STREAM *stream : streams) {
    SCOPED_TRACE(stream->Kind);
    ASSERT_EQ(stream->Size, size);
    uint8_t buffer[16];
    EXPECT_EQ(FileSeek(stream, size - 5, 0), EFI_SUCCESS);
    EXPECT_EQ(FileRead(stream, buffer, 10), 5u);
    EXPECT_EQ(memcmp(buffer, gBuiltinFontData + size - 5, 5), 0);
    EXPECT_EQ(FileRead(stream, buffer, 10), 0u);
    EXPECT_EQ(FileSeek(stream, 0, 0), EFI_SUCCESS);
    EXPECT_EQ(FileSeek(stream, 7, 1), EFI_SUCCESS);
    EXPECT_EQ(FileRead(stream, buffer, 4), 4u);
    EXPECT_EQ(memcmp(buffer, gBuiltinFontData + 7, 4), 0);
    EXPECT_NE(FileSeek(stream, size + 1, 0), EFI_SUCCESS);
    EXPECT_NE(FileSeek(stream, size, 1), EFI_SUCCESS);
    EXPECT_NE(FileSeek(stream, 0, 3), EFI_SUCCESS);
    EXPECT_EQ(FileRead(stream, buffer, 4), 4u);  // the refused seeks left the position at 11
    EXPECT_EQ(memcmp(buffer, gBuiltinFontData + 11, 4), 0);
    EXPECT_EQ(FileSeek(stream, 0, 2), EFI_SUCCESS);
    EXPECT_EQ(FileRead(stream, buffer, 1), 0u);
    EXPECT_EQ(FileRead(stream, nullptr, 1), 0u);
    FileClose(stream);
  }
  FileClose(nullptr);
}

}  // namespace
