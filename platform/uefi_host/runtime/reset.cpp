// ResetSystem on the host: the reset is recorded and the current run ends,
// either back in HostRunUntilReset or, outside one, by leaving the process.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "runtime/runtime_state.h"

namespace {

HostResetRecord gLastReset;
std::vector<jmp_buf *> gRuns;  // innermost run last

constexpr size_t kMaxResetData = 64 * 1024;

}  // namespace

const HostResetRecord &HostLastReset() { return gLastReset; }

void HostClearLastReset() {
  uint32_t count = gLastReset.count;
  gLastReset = HostResetRecord();
  gLastReset.count = count;
}

// The jump buffer lives in this frame for the whole of fn; a reset pops it
// before jumping back here.
bool HostRunUntilReset(const std::function<void()> &fn) {
  jmp_buf run;
  gRuns.push_back(&run);
  if (setjmp(run) != 0) return true;
  fn();
  gRuns.pop_back();
  return false;
}

// Records the reset, then unwinds to the innermost run or exits the process
// (status 0 for a successful reset, 1 otherwise).
void HostResetNow(EFI_RESET_TYPE type, EFI_STATUS status, const void *data, size_t dataSize) {
  gLastReset.happened = true;
  gLastReset.type = type;
  gLastReset.status = status;
  gLastReset.count++;
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  if (dataSize > kMaxResetData) dataSize = kMaxResetData;
  gLastReset.data.assign(bytes, bytes ? bytes + dataSize : bytes);
  if (gRuns.empty()) {
    fprintf(stderr, "host firmware: reset (type %u, status 0x%llx)\n", static_cast<unsigned>(type),
            static_cast<unsigned long long>(status));
    fflush(nullptr);
    exit(EFI_ERROR(status) ? 1 : 0);
  }
  jmp_buf *run = gRuns.back();
  gRuns.pop_back();
  longjmp(*run, 1);
}

// The runtime-service member: never returns to the caller.
VOID EFIAPI HostResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID *ResetData) {
  HostResetNow(ResetType, ResetStatus, ResetData, ResetData ? DataSize : 0);
}
