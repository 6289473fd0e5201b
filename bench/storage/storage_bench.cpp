// ExtractConfig / RouteConfig round trips of every buffer varstore of
// OVMF's forms: the engine builds the request, host config routing finds
// the driver by PATH, the host driver answers from its bytes, and the
// engine checks and decodes the answer. Per-call times of a whole-varstore
// extract, a one-question extract and a whole-varstore route.
#include <benchmark/benchmark.h>

#include <vector>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_set_item.h"
#include "form_tables.h"
#include "hii/host_hii.h"
#include "host_firmware.h"
#include "ifr_parser.h"
#include "ovmf_varstore_driver.h"
#include "question_storage.h"
#include "varstore_routing.h"

namespace {

// The drivers installed and their form sets parsed; the routed variables.
class OvmfWorld {
 public:
  OvmfWorld() {
    HostFirmwareStart();
    HostHiiInstall();
    drivers_ = storage_test::InstallOvmfDrivers(OVMF_FIXTURE_DIR);
    // Indexes past the engine's fixed variable-service ones.
    for (uint32_t i = 0; i < 60; i++) {
      VARIABLE_INFO pad = {};
      pad.Guid.Data4[7] = uint8_t(i);
      VariableName(&pad)[0] = u'P';
      pad.Flags = VARIABLE_FLAG_EFI_VARSTORE;
      UINT32 index = 0;
      AddVariableRecord(&pad, &index);
    }
    for (storage_test::OvmfDriver *driver : drivers_) {
      for (auto &package : driver->formsPackages) {
        FORM_SET_ITEM item = {};
        item.Package = package.data();
        item.PackageSize = package.size();
        item.HiiHandle = reinterpret_cast<uint64_t>(driver->hiiHandle);
        ParseFormSet(&item);
      }
    }
    FinalizeGuidList();
    FinalizeVariableList();
    FinalizePageList();
    for (uint32_t i = 0; i < FinishedVariableCount(); i++) {
      VARIABLE_INFO *variable = GetVariableRecord(i);
      if (variable != nullptr && variable->Size != 0 && !IsNvramVariable(i, variable) &&
          (variable->Flags & VARIABLE_FLAG_NAME_VALUE) == 0)
        routed.push_back(variable);
    }
  }
  ~OvmfWorld() {
    FreeFormTables();
    storage_test::UninstallOvmfDrivers(&drivers_);
    HostFirmwareStop();
  }
  std::vector<VARIABLE_INFO *> routed;

 private:
  std::vector<storage_test::OvmfDriver *> drivers_;
};

void ExtractWhole(benchmark::State &state) {
  OvmfWorld world;
  for (auto _ : state) {
    for (VARIABLE_INFO *variable : world.routed) {
      UINT8 *bytes = nullptr;
      if (EFI_ERROR(ExtractVarStoreBlock(variable, &bytes, 0, variable->Size))) state.SkipWithError("extract failed");
      FreePoolAndClear(&bytes);
    }
  }
  state.SetItemsProcessed(state.iterations() * world.routed.size());
  state.counters["varstores"] = static_cast<double>(world.routed.size());
}

void ExtractOneByte(benchmark::State &state) {
  OvmfWorld world;
  for (auto _ : state) {
    for (VARIABLE_INFO *variable : world.routed) {
      UINT8 *bytes = nullptr;
      if (EFI_ERROR(ExtractVarStoreBlock(variable, &bytes, 0, 1))) state.SkipWithError("extract failed");
      FreePoolAndClear(&bytes);
    }
  }
  state.SetItemsProcessed(state.iterations() * world.routed.size());
}

void RouteWhole(benchmark::State &state) {
  OvmfWorld world;
  std::vector<std::vector<UINT8>> values;
  for (VARIABLE_INFO *variable : world.routed) values.emplace_back(static_cast<size_t>(variable->Size), UINT8(0x5A));
  for (auto _ : state) {
    for (size_t i = 0; i < world.routed.size(); i++) {
      if (EFI_ERROR(RouteVarStoreBlock(world.routed[i], values[i].data(), 0, world.routed[i]->Size)))
        state.SkipWithError("route failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * world.routed.size());
}

BENCHMARK(ExtractWhole);
BENCHMARK(ExtractOneByte);
BENCHMARK(RouteWhole);

}  // namespace

BENCHMARK_MAIN();
