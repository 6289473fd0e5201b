// Shared fixture of the boot-services tests: a running host firmware per
// test, stopped afterwards with a check that the test left no pool block,
// and a builder for device paths.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "uefi_host/boot/host_boot.h"
#include "uefi_host/host_firmware.h"
#include "driver_runtime.h"
#include "uefi/uefi.h"

class BootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    st = HostFirmwareStart();
    ASSERT_NE(st, nullptr);
    bs = st->BootServices;
  }
  void TearDown() override {
    HostFirmwareStop();
    EXPECT_EQ(HostPoolLeakedAtStop(), 0u) << "the test left pool blocks behind";
  }
  EFI_SYSTEM_TABLE *st = nullptr;
  EFI_BOOT_SERVICES *bs = nullptr;
};

// For tests that start the firmware themselves: stops it on every way out,
// so a failed assertion does not leave it running for the next test.
struct StopFirmwareAtEnd {
  ~StopFirmwareAtEnd() { HostFirmwareStop(); }
};

// Device path bytes, node by node, always closed by an end node.
class PathBuilder {
 public:
  PathBuilder &Node(UINT8 type, UINT8 subType, const std::vector<UINT8> &data) {
    size_t length = 4 + data.size();
    bytes_.insert(bytes_.end(), {type, subType, static_cast<UINT8>(length), static_cast<UINT8>(length >> 8)});
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }
  PathBuilder &Pci(UINT8 device, UINT8 function) { return Node(1, 1, {function, device}); }
  PathBuilder &Usb(UINT8 port) { return Node(3, 5, {port, 0}); }
  PathBuilder &File(const char *text) {
    std::vector<UINT8> data;
    for (const char *c = text; *c != 0; ++c) data.insert(data.end(), {static_cast<UINT8>(*c), 0});
    data.insert(data.end(), {0, 0});
    return Node(4, 4, data);
  }
  PathBuilder &FirmwareFile(const EFI_GUID &guid) {
    std::vector<UINT8> data(sizeof(guid));
    memcpy(data.data(), &guid, sizeof(guid));
    return Node(4, 6, data);
  }
  // The finished path (a copy that lives as long as the builder's result).
  std::vector<UINT8> Build() const {
    std::vector<UINT8> out = bytes_;
    out.insert(out.end(), {0x7F, 0xFF, 4, 0});
    return out;
  }

 private:
  std::vector<UINT8> bytes_;
};

inline EFI_DEVICE_PATH_PROTOCOL *AsPath(std::vector<UINT8> &bytes) {
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(bytes.data());
}

inline constexpr EFI_GUID kTestProtocolA =
    EFI_GUID_INIT(0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01);
inline constexpr EFI_GUID kTestProtocolB =
    EFI_GUID_INIT(0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02);
inline constexpr EFI_GUID kTestGroup =
    EFI_GUID_INIT(0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x03);
