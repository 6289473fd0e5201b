// A running host firmware with the other services installed.
#pragma once

#include <gtest/gtest.h>

#include "driver_runtime.h"
#include "misc/host_misc.h"

// Every test runs against a newly started firmware with the misc services installed over it, and
// finds protocols by GUID through Locate, which returns null on failure, so callers assert first.
class MiscFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    ASSERT_EQ(HostMiscServicesInstall(), EFI_SUCCESS);
  }
  void TearDown() override { HostFirmwareStop(); }
  template <typename T>
  static T *Locate(const EFI_GUID &guid) {
    VOID *interface = nullptr;
    if (EFI_ERROR(gBS->LocateProtocol(&guid, nullptr, &interface))) return nullptr;
    return static_cast<T *>(interface);
  }
};
