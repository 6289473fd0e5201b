// Ending the run on a fault that real firmware would hang on or corrupt
// memory with: the message goes to standard error, a hook set by the
// harness sees it, and the process aborts, so a test fails at the fault
// instead of going on with a status real firmware never returns.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "host_firmware.h"

namespace {
void (*gEndRunHook)(const char *message) = nullptr;
}

void HostSetEndRunHook(void (*hook)(const char *message)) { gEndRunHook = hook; }

void HostEndRun(const char *format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  fprintf(stderr, "host firmware: run ended: %s\n", message);
  fflush(stderr);
  if (gEndRunHook != nullptr) gEndRunHook(message);
  abort();
}
