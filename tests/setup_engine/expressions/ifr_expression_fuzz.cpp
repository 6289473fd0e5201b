// Feeds arbitrary op-code streams to both expression evaluators: the first
// byte picks the evaluator and the start op-code, the rest is the stream
// that follows it. Every outcome is allowed except a crash, a hang or a
// read outside the input.
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver_runtime.h"
#include "form_seams.h"
#include "ifr_expression.h"
#include "uefi/hii/ifr.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"
#include "uefi_host/misc/host_misc.h"

namespace {

const uint8_t kStarts[] = {EFI_IFR_SUPPRESS_IF_OP, EFI_IFR_GRAY_OUT_IF_OP, EFI_IFR_INCONSISTENT_IF_OP,
                           EFI_IFR_VALUE_OP, EFI_IFR_RULE_OP};

bool StartFirmware() {
  HostFirmwareStart();
  HostHiiInstall();
  HostMiscServicesInstall();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = StartFirmware();
  (void)started;
  if (size < 1) return 0;
  uint8_t selector = data[0];
  std::vector<uint8_t> stream;
  stream.push_back(kStarts[selector % sizeof(kStarts)]);
  stream.push_back(0x82);
  stream.insert(stream.end(), data + 1, data + size);

  CONTROL_INFO control{};
  control.HiiHandle = 1;
  control.Condition = reinterpret_cast<UINT64>(stream.data());
  IFR_EXPRESSION_VALUE value;
  if ((selector & 0x80) != 0) {
    EvaluateMapExpressionWithin(stream.data() + 2, stream.size() - 2, &control, &value);
  } else {
    UINTN consumed = 0;
    EvaluateIfrExpressionWithin(&control, stream.size(), &value, &consumed);
    if (consumed > stream.size()) __builtin_trap();
  }
  return 0;
}
