// A smoke run of the host firmware: a small driver written the way product
// code is (through gBS and gRT only) exercises protocols, notifications,
// timers, variables that survive a restart, a USB stick and the frame buffer.
#pragma once

#include <string>
#include <vector>

struct SmokeStep {
  std::string name;
  bool passed;
  std::string detail;
};

// Runs every step with its files under workDir (created when missing) and
// returns one entry per step. A screenshot of the frame buffer is written to
// workDir/screen.png.
std::vector<SmokeStep> RunFirmwareSmoke(const std::string &workDir);
