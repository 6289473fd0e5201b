// A boot-services table with only a pool, for tests of the engine's pure
// helpers: every block is a separate heap allocation (so the sanitizers see
// overruns), fresh blocks are filled with 0xA5, freed blocks are remembered
// as they were at the moment of the free, and allocations can be made to fail.
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "driver_runtime.h"

class FakePool {
 public:
  FakePool() {
    State() = Shared{};
    bootServices_.AllocatePool = Allocate;
    bootServices_.FreePool = Free;
    systemTable_.BootServices = &bootServices_;
    DriverRuntimeInit(reinterpret_cast<EFI_HANDLE>(0x1000), &systemTable_);
  }
  ~FakePool() {
    for (auto &block : State().live) free(block.first);
    State().live.clear();
    DriverRuntimeInit(nullptr, nullptr);
  }
  FakePool(const FakePool &) = delete;
  FakePool &operator=(const FakePool &) = delete;

  // Blocks allocated and not yet freed.
  size_t Outstanding() const { return State().live.size(); }
  // The next `allocations` succeed, every one after fails; -1 disarms.
  void FailAfter(int allocations) { State().failAfter = allocations; }
  // Bytes of the block freed last, as they were just before the free.
  const std::vector<UINT8> &LastFreed() const { return State().lastFreed; }
  // FreePool calls with a pointer the pool never gave out (or gave back).
  int BadFrees() const { return State().badFrees; }
  EFI_BOOT_SERVICES &BootServices() { return bootServices_; }

 private:
  struct Shared {
    std::map<void *, size_t> live;
    std::vector<UINT8> lastFreed;
    int failAfter = -1;
    int badFrees = 0;
  };
  static Shared &State() {
    static Shared shared;
    return shared;
  }
  static EFI_STATUS EFIAPI Allocate(EFI_MEMORY_TYPE type, UINTN size, VOID **buffer) {
    if (type != EfiBootServicesData || buffer == nullptr) return EFI_INVALID_PARAMETER;
    Shared &state = State();
    if (state.failAfter == 0) return EFI_OUT_OF_RESOURCES;
    if (state.failAfter > 0) --state.failAfter;
    void *block = malloc(size == 0 ? 1 : size);
    memset(block, 0xA5, size == 0 ? 1 : size);
    state.live[block] = size;
    *buffer = block;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Free(VOID *buffer) {
    Shared &state = State();
    auto found = state.live.find(buffer);
    if (found == state.live.end()) {
      ++state.badFrees;
      return EFI_INVALID_PARAMETER;
    }
    const UINT8 *bytes = static_cast<const UINT8 *>(buffer);
    state.lastFreed.assign(bytes, bytes + found->second);
    state.live.erase(found);
    free(buffer);
    return EFI_SUCCESS;
  }

  EFI_BOOT_SERVICES bootServices_{};
  EFI_SYSTEM_TABLE systemTable_{};
};
