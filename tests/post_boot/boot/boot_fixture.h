// Shared set-up of the boot-manager tests: a running host firmware with
// its misc services, builders for load options and device paths as other
// programs store them, and readers of the variable store.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "boot/host_boot.h"
#include "boot_hotkeys.h"
#include "boot_options.h"
#include "driver_runtime.h"
#include "hii_strings.h"
#include "host_firmware.h"
#include "legacy_groups.h"
#include "misc/host_misc.h"
#include "setup_engine.h"
#include "storage/host_storage.h"
#include "uefi/uefi.h"

namespace boot_test {

using Bytes = std::vector<uint8_t>;

inline constexpr EFI_GUID kGlobal = EFI_GLOBAL_VARIABLE_GUID;

inline void Put16(Bytes &b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes &b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v));
  Put16(b, static_cast<uint16_t>(v >> 16));
}
inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes EndNode() { return {0x7F, 0xFF, 4, 0}; }
// A media file-path node.
inline Bytes FileNode(const std::u16string &path) {
  Bytes node = {4, 4};
  Put16(node, static_cast<uint16_t>(4 + 2 * (path.size() + 1)));
  for (char16_t c : path) Put16(node, c);
  Put16(node, 0);
  return node;
}
// A BBS node of a device type with an ASCII description.
inline Bytes BbsNode(uint16_t type, const std::string &text = "") {
  Bytes node = {5, 1};
  Put16(node, static_cast<uint16_t>(8 + text.size() + 1));
  Put16(node, type);
  Put16(node, 0);
  node.insert(node.end(), text.begin(), text.end());
  node.push_back(0);
  return node;
}
// The bytes of a handle's device path, end node included.
inline Bytes HandlePathBytes(EFI_HANDLE handle) {
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(handle, const_cast<EFI_GUID *>(&EFI_DEVICE_PATH_PROTOCOL_GUID),
                                    reinterpret_cast<VOID **>(&path)))) {
    return {};
  }
  const auto *bytes = reinterpret_cast<const uint8_t *>(path);
  Bytes out;
  for (size_t at = 0;;) {
    size_t length = bytes[at + 2] | (bytes[at + 3] << 8);
    out.insert(out.end(), bytes + at, bytes + at + length);
    if (bytes[at] == 0x7F && bytes[at + 1] == 0xFF) break;
    at += length;
  }
  return out;
}
// A path without its end node.
inline Bytes WithoutEnd(Bytes path) {
  path.resize(path.size() - 4);
  return path;
}

// EFI_LOAD_OPTION bytes.
inline Bytes LoadOption(uint32_t attributes, const std::u16string &description, const Bytes &paths,
                        const Bytes &optional = {}) {
  Bytes out;
  Put32(out, attributes);
  Put16(out, static_cast<uint16_t>(paths.size()));
  for (char16_t c : description) Put16(out, c);
  Put16(out, 0);
  out.insert(out.end(), paths.begin(), paths.end());
  out.insert(out.end(), optional.begin(), optional.end());
  return out;
}

inline Bytes Order(std::initializer_list<uint16_t> numbers) {
  Bytes out;
  for (uint16_t n : numbers) Put16(out, n);
  return out;
}

inline EFI_STATUS PutVar(const std::u16string &name, const EFI_GUID &guid, const Bytes &value,
                         uint32_t attributes = 7) {
  return gRT->SetVariable(const_cast<CHAR16 *>(name.c_str()), const_cast<EFI_GUID *>(&guid), attributes,
                          value.size(), const_cast<uint8_t *>(value.data()));
}
inline std::optional<Bytes> GetVar(const std::u16string &name, const EFI_GUID &guid, uint32_t *attributes = nullptr) {
  UINTN size = 0;
  UINT32 attr = 0;
  EFI_STATUS status =
      gRT->GetVariable(const_cast<CHAR16 *>(name.c_str()), const_cast<EFI_GUID *>(&guid), &attr, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL) return std::nullopt;
  Bytes value(size);
  status = gRT->GetVariable(const_cast<CHAR16 *>(name.c_str()), const_cast<EFI_GUID *>(&guid), &attr, &size,
                            value.data());
  if (EFI_ERROR(status)) return std::nullopt;
  if (attributes != nullptr) *attributes = attr;
  return value;
}
inline std::u16string Name(const CHAR16 *text) { return text == nullptr ? u"(null)" : std::u16string(text); }
// ASCII form of a UCS-2 text, for failure messages.
inline std::string Ascii(const std::u16string &text) { return std::string(text.begin(), text.end()); }

// A cache of the engine's fixed order indexes (7, 8, 23) with the values
// the test gives; the rest of the engine is not loaded.
class CacheStandIn {
 public:
  CacheStandIn() : entries_(24, VARIABLE_CACHE_ENTRY{}) {}
  ~CacheStandIn() { Remove(); }
  void Set(uint32_t index, const Bytes &value) {
    RuntimeFree(entries_[index].Buffer);
    entries_[index].Buffer = static_cast<UINT8 *>(RuntimeAllocZeroed(value.size() + 1));
    memcpy(entries_[index].Buffer, value.data(), value.size());
    entries_[index].Size = value.size();
    gVariableCache = entries_.data();
    gVariableCacheEntries = static_cast<UINT32>(entries_.size());
  }
  void Remove() {
    for (auto &e : entries_) {
      RuntimeFree(e.Buffer);
      e = VARIABLE_CACHE_ENTRY{};
    }
    if (gVariableCache == entries_.data()) {
      gVariableCache = nullptr;
      gVariableCacheEntries = 0;
    }
  }

 private:
  std::vector<VARIABLE_CACHE_ENTRY> entries_;
};

class BootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    ASSERT_EQ(HostMiscServicesInstall(), EFI_SUCCESS);
  }
  void TearDown() override {
    cache_.Remove();
    FreeLoadOptions();
    ClearBootOptionHotkeys();
    gHideHiddenOptions = 0;
    // The language table lives in the pool, which goes with the firmware.
    ReleaseSetupStrings();
    HostFirmwareStop();
  }
  CacheStandIn cache_;
};

}  // namespace boot_test
