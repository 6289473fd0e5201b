// The runtime services table of the host firmware and its start and teardown.
#include <zlib.h>

#include <cstdio>

#include "runtime/runtime_state.h"

namespace {

HostRuntimeState gState;
EFI_RUNTIME_SERVICES gRuntimeServices;
UINT32 gHighMonotonicCount = 0;

EFI_STATUS EFIAPI HostSetVirtualAddressMap(UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI HostConvertPointer(UINTN, VOID **) { return EFI_UNSUPPORTED; }

// Each call moves the high half of the platform's monotonic count on by one.
EFI_STATUS EFIAPI HostGetNextHighMonotonicCount(UINT32 *HighCount) {
  if (!HighCount) return EFI_INVALID_PARAMETER;
  *HighCount = ++gHighMonotonicCount;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostUpdateCapsule(EFI_CAPSULE_HEADER **, UINTN, EFI_PHYSICAL_ADDRESS) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI HostQueryCapsuleCapabilities(EFI_CAPSULE_HEADER **, UINTN, UINT64 *, EFI_RESET_TYPE *) {
  return EFI_UNSUPPORTED;
}

// Drops the volatile variables and forgets the store; the file stays.
void RuntimeTeardown() {
  gState = HostRuntimeState();
  gHighMonotonicCount = 0;
}

}  // namespace

HostRuntimeState &RuntimeState() { return gState; }

// Loads the variable store, starts the clock and fills the table, header
// CRC included. A damaged store is kept aside as it was and the variables
// still whole are stored again at once, so that none of them is lost; a
// path that is not a regular file (a link, a device) holds no store: null.
EFI_RUNTIME_SERVICES *HostRuntimeServicesCreate(const HostFirmwareConfig &config) {
  gState = HostRuntimeState();
  gState.storePath = config.variableStorePath;
  if (!gState.storePath.empty()) {
    gState.variables = LoadVariableFile(gState.storePath, &gState.storeReport);
    const HostVariableFileReport &report = gState.storeReport;
    if (!report.usable) {
      fprintf(stderr, "host variables: \"%s\" cannot hold the store: %s\n", gState.storePath.c_str(),
              report.problems.empty() ? "it cannot be read" : report.problems[0].c_str());
      return nullptr;
    }
    gState.storeDamaged = report.damaged;
    if (gState.storeDamaged) {
      std::string aside = gState.storePath + ".damaged";
      bool keptAside = rename(gState.storePath.c_str(), aside.c_str()) == 0;
      bool stored = gState.variables.empty() || SaveVariableFile(gState.storePath, gState.variables, -1);
      fprintf(stderr, "host variables: store \"%s\" is damaged: %s; %s%s\n", gState.storePath.c_str(),
              DescribeVariableFileDamage(report).c_str(),
              keptAside ? ("the damaged file is kept as \"" + aside + "\"").c_str() : "the damaged file stays",
              stored ? "" : "; what was kept cannot be stored again");
    }
  }
  RtcInit(config.startTime, config.realTime);
  HostAtStop(RuntimeTeardown);

  EFI_RUNTIME_SERVICES &rt = gRuntimeServices;
  rt = EFI_RUNTIME_SERVICES();
  rt.Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
  rt.Hdr.Revision = EFI_SYSTEM_TABLE_REVISION;
  rt.Hdr.HeaderSize = sizeof(EFI_RUNTIME_SERVICES);
  rt.GetTime = HostGetTime;
  rt.SetTime = HostSetTime;
  rt.GetWakeupTime = HostGetWakeupTime;
  rt.SetWakeupTime = HostSetWakeupTime;
  rt.SetVirtualAddressMap = HostSetVirtualAddressMap;
  rt.ConvertPointer = HostConvertPointer;
  rt.GetVariable = HostGetVariable;
  rt.GetNextVariableName = HostGetNextVariableName;
  rt.SetVariable = HostSetVariable;
  rt.GetNextHighMonotonicCount = HostGetNextHighMonotonicCount;
  rt.ResetSystem = HostResetSystem;
  rt.UpdateCapsule = HostUpdateCapsule;
  rt.QueryCapsuleCapabilities = HostQueryCapsuleCapabilities;
  rt.QueryVariableInfo = HostQueryVariableInfo;
  rt.Hdr.CRC32 = static_cast<UINT32>(crc32(0L, reinterpret_cast<const Bytef *>(&rt), sizeof(rt)));
  return &rt;
}
