// Disassembly of the OVMF package lists: Shell.hpk is nearly all string
// packages (byte lines), the others mostly forms (op-code lines, each
// encoded again to check it). Reports bytes per second.
#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/host_file.h"
#include "ifr_asm.h"

namespace {

std::vector<uint8_t> Read(const std::string &name) {
  std::vector<uint8_t> data;
  std::string error;
  host_file::ReadFile(std::string(OVMF_FIXTURE_DIR) + "/" + name, &data, &error);
  return data;
}

void Run(benchmark::State &state, const std::vector<std::vector<uint8_t>> &lists) {
  size_t bytes = 0;
  for (const auto &l : lists) bytes += l.size();
  if (bytes == 0) {
    state.SkipWithError("no OVMF fixtures");
    return;
  }
  for (auto _ : state) {
    for (const auto &l : lists) {
      std::string text, error;
      benchmark::DoNotOptimize(ifr::Disassemble(l.data(), l.size(), &text, &error));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void ShellStrings(benchmark::State &state) { Run(state, {Read("Shell.hpk")}); }

void OvmfForms(benchmark::State &state) {
  std::vector<std::vector<uint8_t>> lists;
  if (DIR *d = opendir(OVMF_FIXTURE_DIR)) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".hpk") == 0 && name != "Shell.hpk")
        lists.push_back(Read(name));
    }
    closedir(d);
  }
  Run(state, lists);
}

BENCHMARK(ShellStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(OvmfForms)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
