// Any bytes as the variable-store file: loaded without a fault, and what
// loads (all of it, or what a damaged file still holds) saves and loads
// again, undamaged, to the same variables.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/variable_store.h"

namespace {

std::string TempPath(const char *what) {
  return std::string("/tmp/fuzz-variable-file.") + std::to_string(getpid()) + "." + what;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string in = TempPath("in"), again = TempPath("again");
  FILE *f = fopen(in.c_str(), "wb");
  if (f == nullptr) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  bool damaged = false;
  HostVariableMap map = LoadVariableFile(in, &damaged);
  if (!map.empty()) {
    if (!SaveVariableFile(again, map, -1)) abort();
    bool damagedAgain = true;
    HostVariableMap back = LoadVariableFile(again, &damagedAgain);
    if (damagedAgain || back.size() != map.size()) abort();
    for (const auto &[key, var] : map) {
      auto it = back.find(key);
      if (it == back.end() || it->second.attributes != var.attributes || it->second.data != var.data) abort();
    }
    unlink(again.c_str());
  }
  unlink(in.c_str());
  return 0;
}
