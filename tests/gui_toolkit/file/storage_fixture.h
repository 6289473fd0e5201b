// The simulated volumes the GUI file layer is tested over: FAT images made
// at test time with dosfstools and mtools (a USB stick with a label, an
// internal disk), host folders, firmware volumes and load-file devices, on
// a running host firmware; and picture files made from a real photograph.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gui_file_handle.h"
#include "image_caches.h"
#include "gui_toolkit/file/photo_files.h"
#include "uefi/protocols/loaded_image.h"
#include "uefi_host/host_firmware.h"
#include "uefi_host/storage/host_storage.h"
#include "volume_tables.h"

namespace gui_file_test {

inline bool RunCommand(const std::string &command) { return system((command + " >/dev/null 2>&1").c_str()) == 0; }

inline void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct FatFile {
  std::string path;  // on the volume, "/" separated
  std::vector<uint8_t> bytes;
};

// A FAT image of `fatBits` (12, 16 or 32) with the label (empty: none) and
// the files, folders made as needed. Empty path on failure.
inline std::string MakeFatImage(const std::string &dir, const std::string &name, int fatBits,
                                const std::string &label, const std::vector<FatFile> &files) {
  const std::string image = dir + "/" + name;
  const char *size = fatBits == 12 ? "1440" : fatBits == 16 ? "16384" : "40960";
  std::string mkfs = "mkfs.fat -C -F " + std::to_string(fatBits) + (fatBits == 32 ? " -s 1" : "") + " ";
  if (!label.empty()) mkfs += "-n '" + label + "' ";
  if (!RunCommand(mkfs + "'" + image + "' " + size)) return "";
  for (const FatFile &file : files) {
    for (size_t slash = file.path.find('/'); slash != std::string::npos; slash = file.path.find('/', slash + 1))
      RunCommand("mmd -D s -i '" + image + "' '::/" + file.path.substr(0, slash) + "'");
    const std::string source = dir + "/source.bin";
    WriteFile(source, file.bytes);
    if (!RunCommand("mcopy -D o -i '" + image + "' '" + source + "' '::/" + file.path + "'")) return "";
  }
  return image;
}

// A running host firmware in a scratch folder; the layer's tables and
// caches are released before the firmware stops.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/gui-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_NE(HostFirmwareStart(), nullptr);
  }
  void TearDown() override {
    ReleaseImageCaches();
    ReleaseVolumeTables();
    HostFirmwareStop();
    RunCommand("rm -rf '" + dir_ + "'");
  }

  // Adds a FAT image drive; the test fails when it cannot be made.
  EFI_HANDLE AddFat(HostDriveKind kind, const std::string &name, int fatBits, const std::string &label,
                    const std::vector<FatFile> &files) {
    std::string image = MakeFatImage(dir_, name, fatBits, label, files);
    EXPECT_FALSE(image.empty()) << "mkfs.fat or mcopy failed for " << name;
    EFI_HANDLE handle = image.empty() ? nullptr : HostAddFatImage(kind, image);
    EXPECT_NE(handle, nullptr) << name;
    return handle;
  }

  // Adds a host-folder drive holding the files.
  EFI_HANDLE AddFolder(const std::string &name, const std::vector<FatFile> &files) {
    const std::string folder = dir_ + "/" + name;
    mkdir(folder.c_str(), 0755);
    for (const FatFile &file : files) WriteFile(folder + "/" + file.path, file.bytes);
    HostDriveOptions options;
    options.label = u"FOLDER";
    EFI_HANDLE handle = HostAddDrive(HostDriveKind::SataDisk, folder, options);
    EXPECT_NE(handle, nullptr);
    return handle;
  }

  // Makes the driver's image look loaded from `device`.
  static void SetOwnDevice(EFI_HANDLE device) {
    EFI_LOADED_IMAGE_PROTOCOL *image = nullptr;
    ASSERT_EQ(gBS->HandleProtocol(HostImageHandle(), &EFI_LOADED_IMAGE_PROTOCOL_GUID, reinterpret_cast<VOID **>(&image)),
              EFI_SUCCESS);
    image->DeviceHandle = device;
  }

  std::string dir_;
};

// Reads a handle to its end in chunks of `chunk` bytes.
inline std::vector<uint8_t> ReadAll(GUI_FILE_HANDLE *handle, UINT64 chunk = 4096) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> buffer(chunk);
  for (;;) {
    UINT64 count = chunk;
    if (ReadFileHandle(handle, buffer.data(), &count) != EFI_SUCCESS) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
  }
  return out;
}

}  // namespace gui_file_test
