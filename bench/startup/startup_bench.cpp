// The setup driver on the simulated board with the board's and every OVMF
// form set in the HII database: the driver's start (LoadImage done;
// StartImage, SetupDriverEntry, then the consoles' arrival, whose
// notifications trigger the sign-on, timed), the engine's data set-up
// (every form set parsed, defaults, cache) and a save of every variable.
// Counters: pool_KB, pool bytes held after the timed step; left_blocks,
// the pool blocks the engine's teardown still leaves at the stop.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board_sim/board_sim.h"
#include "driver_runtime.h"
#include "setup_driver.h"
#include "setup_engine.h"
#include "setup_string_package.h"
#include "startup.h"
#include "uefi_host/boot/host_boot.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"

namespace {

std::vector<std::vector<uint8_t>> OvmfLists() {
  std::vector<std::string> files;
  if (DIR *d = opendir(OVMF_FIXTURE_DIR)) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".hpk") == 0)
        files.push_back(std::string(OVMF_FIXTURE_DIR) + "/" + name);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  std::vector<std::vector<uint8_t>> lists;
  for (const std::string &file : files) {
    std::ifstream in(file, std::ios::binary);
    lists.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return lists;
}

// The driver is started once per boot; each iteration boots a new machine
// in the same process, so the engine is released as far as its teardown
// goes (caches, baseline, blob, screen buffers, protocols, timers) before
// the machine stops; *left gets the pool blocks that teardown still leaves.
void ShutDown(double *left) {
  ReleaseSetupEngine();
  HostFirmwareStop();
  *left = static_cast<double>(HostPoolLeakedAtStop());
}

// Ends a case that cannot go on; the machine is stopped for the next case.
void Fail(benchmark::State &state, const std::string &why) {
  state.SkipWithError(why.c_str());
  if (HostFirmwareRunning()) HostFirmwareStop();
}

// A machine up to the point where the driver is loaded; false on failure.
bool BootToDriver(const std::vector<std::vector<uint8_t>> &ovmf, EFI_HANDLE *image, benchmark::State &state) {
  std::string error;
  HostFirmwareConfig config;
  config.reportPoolAtStop = false;  // counted as left_blocks
  if (HostFirmwareStart(config) == nullptr || EFI_ERROR(HostHiiInstall()) ||
      !BoardSimStart(BoardSimOptions(), &error)) {
    Fail(state, "the machine does not boot: " + error);
    return false;
  }
  for (const auto &list : ovmf) {
    if (!BoardSimAddDriverFormSet(list, &error)) {
      Fail(state, "an OVMF package list is refused: " + error);
      return false;
    }
  }
  if (EFI_ERROR(BoardSimLoadSetupDriver(SetupDriverEntry, gSetupStringPackageList, gSetupStringPackageListSize,
                                        image))) {
    Fail(state, "the setup driver does not load");
    return false;
  }
  return true;
}

void BM_DriverStartToSignOn(benchmark::State &state) {
  auto ovmf = OvmfLists();
  double poolBytes = 0, left = 0;
  for (auto _ : state) {
    state.PauseTiming();
    EFI_HANDLE image = nullptr;
    if (!BootToDriver(ovmf, &image, state)) break;
    state.ResumeTiming();
    EFI_STATUS status = gBS->StartImage(image, nullptr, nullptr);
    if (!EFI_ERROR(status)) status = BoardSimConnectConsoles();
    state.PauseTiming();
    if (EFI_ERROR(status) || !gSignOnDone) {
      Fail(state, "the setup driver fails to start or does not reach the sign-on");
      break;
    }
    poolBytes = static_cast<double>(HostPoolBytesInUse());
    ShutDown(&left);
    state.ResumeTiming();
  }
  state.counters["pool_KB"] = poolBytes / 1024;
  state.counters["left_blocks"] = left;
}
BENCHMARK(BM_DriverStartToSignOn)->Unit(benchmark::kMillisecond);

void BM_SetupDataAndSaveEveryVariable(benchmark::State &state) {
  auto ovmf = OvmfLists();
  double poolBytes = 0, left = 0;
  bool setupStep = state.range(0) == 0;
  for (auto _ : state) {
    state.PauseTiming();
    EFI_HANDLE image = nullptr;
    if (!BootToDriver(ovmf, &image, state)) break;
    if (EFI_ERROR(gBS->StartImage(image, nullptr, nullptr)) || EFI_ERROR(BoardSimConnectConsoles())) {
      Fail(state, "the setup driver fails to start");
      break;
    }
    if (setupStep) state.ResumeTiming();
    EFI_STATUS status = InitSetupData();
    if (!setupStep) state.ResumeTiming();
    BOOLEAN saved = setupStep ? TRUE : SaveSetupChanges(nullptr);
    state.PauseTiming();
    if (EFI_ERROR(status) || !saved) {
      Fail(state, "set-up or save failed (set-up status " + std::to_string(status) + ", saved " + std::to_string(saved) + ")");
      break;
    }
    poolBytes = static_cast<double>(HostPoolBytesInUse());
    ShutDown(&left);
    state.ResumeTiming();
  }
  state.counters["pool_KB"] = poolBytes / 1024;
  state.counters["left_blocks"] = left;
}
// 0: the engine's data set-up when setup starts; 1: a save of every variable.
BENCHMARK(BM_SetupDataAndSaveEveryVariable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
