// A running host firmware with a variable store in a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "driver_runtime.h"
#include "runtime/host_runtime.h"

// Gives each test a firmware whose variable store lives in its own temporary folder, deleted after
// the stop. Restart stops and starts with the same configuration, so the store file carries over;
// rt_ is fetched again from gRT at every start.
class RuntimeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array, since mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/rt-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    config_.variableStorePath = dir_ + "/vars.bin";
    Start();
  }
  void TearDown() override {
    HostFirmwareStop();
    std::filesystem::remove_all(dir_);
  }
  void Start() {
    ASSERT_NE(HostFirmwareStart(config_), nullptr);
    rt_ = gRT;
  }
  void Restart() {
    HostFirmwareStop();
    Start();
  }

  std::string dir_;
  HostFirmwareConfig config_;
  EFI_RUNTIME_SERVICES *rt_ = nullptr;
};

inline constexpr EFI_GUID kTestGuidA = EFI_GUID_INIT(0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0, 0, 0, 0, 0, 1);
inline constexpr EFI_GUID kTestGuidB = EFI_GUID_INIT(0x99999999, 0x2222, 0x3333, 0x44, 0x44, 0, 0, 0, 0, 0, 2);
constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kNvBsRt = kNvBs | EFI_VARIABLE_RUNTIME_ACCESS;
