/*
 * Fits the simulated board with its logos and pictures from a data folder, and turns a monitor's
 * name into console options. Logos and pictures are read separately, so missing pictures do not
 * cost the board its logos. An unknown monitor name is answered with the list of known ones.
 */
#include "sim_display.h"

#include "board_images.h"
#include "board_logo.h"
#include "board_sim.h"

void SimAddBoardLogos(const std::string &dataDir) {
  BoardLogoImages images;
  if (BoardSimReadLogoImages(dataDir, &images)) (void)BoardSimAddLogoVolume(images);
  BoardImageSet pictures;
  if (!BoardSimReadImages(dataDir, &pictures)) return;
  (void)BoardSimAddImageVolume(pictures);
  (void)BoardSimInstallPlatformImages(pictures);
}

bool SimMonitorConsole(const std::string &monitor, HostConsoleOptions *console, std::string *err) {
  *console = HostConsoleOptions();
  if (monitor.empty()) return true;
  const BoardMonitor *found = BoardSimFindMonitor(monitor);
  if (found == nullptr) {
    *err += "setup-sim: unknown monitor " + monitor + " (one of: " + SimMonitorNames() + ")\n";
    return false;
  }
  *console = BoardSimMonitorConsole(*found);
  return true;
}

std::string SimMonitorNames() {
  std::string names;
  for (const BoardMonitor &m : BoardSimMonitors()) names += (names.empty() ? "" : ", ") + std::string(m.name);
  return names;
}
