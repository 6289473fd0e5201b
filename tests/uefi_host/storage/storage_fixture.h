// A running host firmware and a scratch folder with helpers for drives.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "driver_runtime.h"
#include "storage/host_storage.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/disk_io.h"
#include "uefi/protocols/simple_file_system.h"

// Gives each test a folder of its own under /tmp and a firmware started for that test alone. SetUp
// makes the folder before it starts the firmware, and TearDown goes the other way, stopping the
// firmware before the files under it are deleted. Tests reach a drive through its handle: Protocol
// looks up an interface on it, and OpenRoot builds on that to open the volume. Both turn a failure
// into nullptr.
class StorageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/rt-storage-XXXXXX";
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable array.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    std::filesystem::create_directories(scratch_ + "/drive");
    ASSERT_NE(HostFirmwareStart(), nullptr);
  }
  void TearDown() override {
    HostFirmwareStop();
    std::filesystem::remove_all(scratch_);
  }

  static void WriteHostFile(const std::string &path, const std::string &bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string ReadHostFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, just like an empty file.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  template <typename T>
  static T *Protocol(EFI_HANDLE handle, const EFI_GUID &guid) {
    VOID *interface = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(handle, &guid, &interface))) return nullptr;
    return static_cast<T *>(interface);
  }
  // The root directory of a folder drive.
  EFI_FILE_PROTOCOL *OpenRoot(EFI_HANDLE drive) {
    auto *sfs = Protocol<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(drive, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID);
    EFI_FILE_PROTOCOL *root = nullptr;
    if (!sfs || EFI_ERROR(sfs->OpenVolume(sfs, &root))) return nullptr;
    return root;
  }

  std::string scratch_;
};
