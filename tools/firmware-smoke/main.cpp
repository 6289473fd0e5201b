// firmware-smoke [WORKDIR]: runs the host firmware smoke run and prints one
// line per step; exits non-zero when a step fails.
#include <cstdio>
#include <string>

#include "firmware_smoke.h"

int main(int argc, char **argv) {
  if (argc > 2) {
    fprintf(stderr, "usage: firmware-smoke [WORKDIR]\n");
    return 2;
  }
  std::string workDir = argc == 2 ? argv[1] : "firmware-smoke.out";
  int failed = 0;
  for (const SmokeStep &step : RunFirmwareSmoke(workDir)) {
    printf("%-16s %s  %s\n", step.name.c_str(), step.passed ? "ok  " : "FAIL", step.detail.c_str());
    if (!step.passed) ++failed;
  }
  return failed == 0 ? 0 : 1;
}
