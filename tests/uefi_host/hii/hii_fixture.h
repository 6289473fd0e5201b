// Shared set-up of the HII tests: a running host firmware with the HII
// services, builders for package lists and string packages, and a check
// that nothing was left in the pool at stop.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot/host_boot.h"
#include "driver_runtime.h"
#include "hii/host_hii.h"
#include "host_firmware.h"
#include "uefi/hii/hii_package.h"
#include "uefi/hii/string_package.h"
#include "uefi/protocols/device_path.h"

using Bytes = std::vector<uint8_t>;

inline void Append16(Bytes *b, uint16_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
inline void Append32(Bytes *b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void AppendText(Bytes *b, const std::u16string &text) {
  for (char16_t ch : text) Append16(b, ch);
  Append16(b, 0);
}

// A package: header with the length of `body` + 4 and the type.
inline Bytes MakePackage(uint8_t type, const Bytes &body) {
  Bytes out;
  Append32(&out, static_cast<uint32_t>((body.size() + 4) | static_cast<uint32_t>(type) << 24));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A package list of the given packages, closed by an END package.
inline Bytes MakeList(const EFI_GUID &guid, const std::vector<Bytes> &packages) {
  Bytes out(sizeof(EFI_HII_PACKAGE_LIST_HEADER), 0);
  for (const Bytes &p : packages) out.insert(out.end(), p.begin(), p.end());
  Append32(&out, 4u | static_cast<uint32_t>(EFI_HII_PACKAGE_END) << 24);
  EFI_HII_PACKAGE_LIST_HEADER header{guid, static_cast<UINT32>(out.size())};
  memcpy(out.data(), &header, sizeof(header));
  return out;
}

// A string package in `languages` whose blocks are `blocks` (END added).
inline Bytes MakeStringPackage(const std::string &languages, const Bytes &blocks, bool addEnd = true) {
  Bytes body;
  uint32_t hdrSize = static_cast<uint32_t>(sizeof(EFI_HII_STRING_PACKAGE_HDR) + languages.size() + 1);
  Append32(&body, hdrSize);
  Append32(&body, hdrSize);
  for (int i = 0; i < 16; ++i) Append16(&body, 0);
  Append16(&body, 0);
  body.insert(body.end(), languages.begin(), languages.end());
  body.push_back(0);
  body.insert(body.end(), blocks.begin(), blocks.end());
  if (addEnd) body.push_back(EFI_HII_SIBT_END);
  return MakePackage(EFI_HII_PACKAGE_STRINGS, body);
}

// UCS-2 string blocks, one a text, ids from 1.
inline Bytes Ucs2Blocks(const std::vector<std::u16string> &texts) {
  Bytes b;
  for (const std::u16string &t : texts) {
    b.push_back(EFI_HII_SIBT_STRING_UCS2);
    AppendText(&b, t);
  }
  return b;
}

inline EFI_GUID TestGuid(uint8_t n) {
  return EFI_GUID_INIT(0x5A1E0000u + n, 0x1234, 0x5678, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, n);
}

inline const EFI_HII_PACKAGE_LIST_HEADER *AsList(const Bytes &bytes) {
  return reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(bytes.data());
}

class HiiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    ASSERT_EQ(HostHiiInstall(), EFI_SUCCESS);
    db = HostHiiDatabase();
    str = HostHiiString();
  }
  void TearDown() override {
    HostFirmwareStop();
    EXPECT_EQ(HostPoolLeakedAtStop(), 0u);
  }

  // Adds a list (no driver handle) and returns its handle.
  EFI_HII_HANDLE Add(const Bytes &list, EFI_HANDLE driver = nullptr) {
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(db->NewPackageList(db, AsList(list), driver, &handle), EFI_SUCCESS);
    return handle;
  }

  // Exports one list (or all) into a host buffer.
  Bytes Export(EFI_HII_HANDLE handle) {
    UINTN size = 0;
    EXPECT_EQ(db->ExportPackageLists(db, handle, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    Bytes out(size);
    EXPECT_EQ(db->ExportPackageLists(db, handle, &size,
                                     reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(out.data())),
              EFI_SUCCESS);
    out.resize(size);
    return out;
  }

  // GetString into a host string; the status is returned through `status`.
  std::u16string Get(EFI_HII_HANDLE handle, const char *language, EFI_STRING_ID id, EFI_STATUS *status = nullptr) {
    UINTN size = 0;
    EFI_STATUS s = str->GetString(str, reinterpret_cast<const CHAR8 *>(language), handle, id, nullptr, &size, nullptr);
    if (s == EFI_BUFFER_TOO_SMALL) {
      std::vector<CHAR16> buffer(size / 2);
      s = str->GetString(str, reinterpret_cast<const CHAR8 *>(language), handle, id, buffer.data(), &size, nullptr);
      if (status != nullptr) *status = s;
      return s == EFI_SUCCESS ? std::u16string(reinterpret_cast<const char16_t *>(buffer.data())) : u"";
    }
    if (status != nullptr) *status = s;
    return u"";
  }

  EFI_HII_DATABASE_PROTOCOL *db = nullptr;
  EFI_HII_STRING_PROTOCOL *str = nullptr;
};

// A device path of one vendor hardware node with the given tag byte.
inline Bytes VendorPath(uint8_t tag) {
  Bytes p = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 21, 0};
  EFI_GUID g = TestGuid(tag);
  const uint8_t *gb = reinterpret_cast<const uint8_t *>(&g);
  p.insert(p.end(), gb, gb + 16);
  p.push_back(tag);
  p.insert(p.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return p;
}
