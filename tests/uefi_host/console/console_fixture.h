// A running host firmware with the consoles installed, for the console tests.
#pragma once

#include <gtest/gtest.h>

#include "console/host_console.h"
#include "driver_runtime.h"
#include "host_firmware.h"

class ConsoleFixture : public ::testing::Test {
 protected:
  // Tests that need other options set them before calling Install().
  void SetUp() override {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    if (installOnSetUp) Install();
  }
  void Install() {
    ASSERT_EQ(HostConsoleInstall(options), EFI_SUCCESS);
    out = gST->ConOut;
    in = gST->ConIn;
  }
  void TearDown() override { HostFirmwareStop(); }

  bool installOnSetUp = true;
  HostConsoleOptions options;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = nullptr;
};
