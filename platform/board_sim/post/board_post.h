// The simulated board's post-time protocols: the platform failure check (a
// status record with two failure-pending flags, a prompt that asks whether
// to enter setup) and the firmware build information. Tests and setup-sim
// choose what the board reports and read back what it was asked.
#pragma once

#include <cstdint>
#include <string>

#include "uefi/uefi.h"

struct BoardPostConfig {
  bool failureCheck = true;          // install the two failure protocols
  uint8_t statusByte0 = 0;           // the platform's own byte
  uint8_t failurePending1 = 0;       // status byte 1
  uint8_t failurePending2 = 0;       // status byte 2
  EFI_STATUS checkStatus = EFI_SUCCESS;  // what the prompt's Check answers
  EFI_STATUS askStatus = EFI_SUCCESS;    // what AskEnterSetup answers
  uint8_t answer = 0;                // 1: the user asked for setup
  bool buildInfo = true;             // install the build-information protocol
  std::string buildText = "2.17.1246.2019";
};

struct BoardPostCalls {
  uint32_t notify = 0;
  uint32_t check = 0;
  uint32_t ask = 0;
  uint32_t buildItem = 0;
};

// Installs the protocols on a handle of the board (replacing those of an
// earlier call). The host firmware must be running.
EFI_STATUS BoardPostInstall(const BoardPostConfig &config = BoardPostConfig());
// Removes them again; nothing when none are installed.
void BoardPostUninstall();
const BoardPostCalls &BoardPostCallCounts();
// The status record as the post flow left it.
const uint8_t *BoardPostStatusBytes();
