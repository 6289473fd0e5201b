// The engine's Config Access for plain variable stores on the host
// firmware: extract of a whole variable or of blocks, route of blocks into
// the variable (growing it when a block lies past its end), and refusals of
// malformed requests, unknown paths and names too long.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_runtime.h"
#include "uefi/protocols/device_path.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"
#include "varstore_access.h"
#include "varstore_routing.h"
#include "engine_utility.h"

namespace {

// Sends configuration texts straight to the engine's Config Access and checks the answers and the
// stored variable. SetUp starts the host firmware, puts gPath on a handle and stores the four
// bytes 11 22 33 44, so each test begins from the same state. Header spells the same GUID and path
// as hex text, Extract and Route pass the text on, and Stored reads the variable back.
constexpr EFI_GUID kGuid = EFI_GUID_INIT(0x00112233, 0x4455, 0x6677, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF);

// Packed because the struct is used as raw device path bytes, both on the handle and in the PATH
// text, and padding would break the node chain.
struct EFI_PACKED VendorPath {
  EFI_DEVICE_PATH_PROTOCOL vendor;
  EFI_GUID guid;
  EFI_DEVICE_PATH_PROTOCOL end;
};
// Node lengths are two bytes, low byte first, and include the four-byte node header: 4 + 16 for
// the vendor node with its GUID, 4 for the end node.
VendorPath gPath = {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {20, 0}}, kGuid, {END_DEVICE_PATH_TYPE, 0xFF, {4, 0}}};

// Writes bytes in memory order, high digit first, so a GUID starting with 0x00112233 comes out as
// "33221100".
std::u16string HexBytes(const void *data, size_t size) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string out;
  const auto *p = static_cast<const uint8_t *>(data);
  for (size_t i = 0; i < size; i++) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

// Name characters are written high byte first, unlike the GUID and path, which keep memory order:
// 'O' becomes "004f". Tests pass their own path bytes to get a header that names another device.
std::u16string Header(const std::u16string &name, const void *path = &gPath, size_t pathSize = sizeof(gPath)) {
  std::u16string text = u"GUID=" + HexBytes(&kGuid, sizeof(kGuid)) + u"&NAME=";
  for (char16_t c : name) {
    uint8_t be[2] = {uint8_t(c >> 8), uint8_t(c)};
    text += HexBytes(be, 2);
  }
  return text + u"&PATH=" + HexBytes(path, pathSize);
}

class VarStoreAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    ASSERT_EQ(HostHiiInstall(), EFI_SUCCESS);
    // handle_ is still null here, so the firmware creates a new handle and returns it.
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&handle_, &EFI_DEVICE_PATH_PROTOCOL_GUID, &gPath, nullptr),
              EFI_SUCCESS);
    Store({0x11, 0x22, 0x33, 0x44});
  }
  void TearDown() override { HostFirmwareStop(); }

  void Store(const std::vector<uint8_t> &bytes) {
    std::u16string name = u"Opts";
    EFI_GUID guid = kGuid;
    ASSERT_EQ(gRT->SetVariable(name.data(), &guid, 3, bytes.size(), const_cast<uint8_t *>(bytes.data())),
              EFI_SUCCESS);
  }
  // Gives an empty vector when the variable is missing or longer than the 64-byte buffer.
  std::vector<uint8_t> Stored() {
    std::u16string name = u"Opts";
    EFI_GUID guid = kGuid;
    UINTN size = 64;
    std::vector<uint8_t> bytes(size);
    if (gRT->GetVariable(name.data(), &guid, nullptr, &size, bytes.data()) != EFI_SUCCESS) return {};
    bytes.resize(size);
    return bytes;
  }
  // Copies the results text and frees the pool buffer, which the caller owns. progressAt receives
  // a character offset into the request, so ask for it only where the call leaves progress
  // pointing into that text.
  std::u16string Extract(const std::u16string &request, EFI_STATUS *status, size_t *progressAt = nullptr) {
    const CHAR16 *progress = nullptr;
    EFI_STRING results = nullptr;
    *status = gVarStoreConfigAccess.ExtractConfig(&gVarStoreConfigAccess, request.c_str(), &progress, &results);
    if (progressAt != nullptr) *progressAt = static_cast<size_t>(progress - request.c_str());
    std::u16string text = results != nullptr ? std::u16string(results) : std::u16string();
    if (results != nullptr) gBS->FreePool(results);
    return text;
  }
  EFI_STATUS Route(const std::u16string &configuration) {
    const CHAR16 *progress = nullptr;
    return gVarStoreConfigAccess.RouteConfig(&gVarStoreConfigAccess, configuration.c_str(), &progress);
  }

  EFI_HANDLE handle_ = nullptr;
};

TEST_F(VarStoreAccessTest, ExtractGivesTheWholeVariableOrTheBlocksAskedFor) {
  EFI_STATUS status;
  std::u16string whole = Extract(Header(u"Opts"), &status);
  ASSERT_EQ(status, EFI_SUCCESS);
  // Without blocks in the request, the answer is one block over the whole variable. VALUE is
  // written as a number, highest byte first, so the stored 11 22 33 44 reads 44332211.
  EXPECT_NE(whole.find(u"&OFFSET=0&WIDTH=4&VALUE=44332211"), std::u16string::npos) << std::string(whole.begin(), whole.end());
  std::u16string block = Extract(Header(u"Opts") + u"&OFFSET=1&WIDTH=2", &status);
  ASSERT_EQ(status, EFI_SUCCESS);
  // Bytes 1 and 2 are 22 33, hence 3322.
  EXPECT_NE(block.find(u"&OFFSET=1&WIDTH=2&VALUE=3322"), std::u16string::npos);
  Extract(Header(u"Missing"), &status);
  EXPECT_EQ(status, EFI_NOT_FOUND);
}

TEST_F(VarStoreAccessTest, MalformedRequestsAreRefusedWhereTheyFail) {
  // One character more than is accepted: progress stops after the 79th, at 5 + 32 + 6 + 79 * 4 =
  // 359.
  std::u16string longName(80, u'A');
  // progress is the offset where parsing gave up. For example, 37 is "GUID=" plus 32 digits, the
  // point where "&NAME=" should follow, and a WIDTH without an OFFSET stops at the end of the
  // header.
  struct Case {
    std::u16string request;
    size_t progress;
  } cases[] = {
      {u"GUID=0011", 9},
      {u"NAME=0011", 0},
      {Header(u"Opts").substr(0, 37) + u"&PATH=00", 37},
      {Header(longName), 5 + 32 + 6 + 79 * 4},
      {Header(u"Opts") + u"&WIDTH=2", Header(u"Opts").size()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.request.begin(), c.request.end()));
    EFI_STATUS status;
    size_t progress = 0;
    Extract(c.request, &status, &progress);
    EXPECT_EQ(status, EFI_INVALID_PARAMETER);
    EXPECT_EQ(progress, c.progress);
  }
  EFI_STATUS status;
  const CHAR16 *progress = nullptr;
  EFI_STRING results = nullptr;
  EXPECT_EQ(gVarStoreConfigAccess.ExtractConfig(&gVarStoreConfigAccess, nullptr, &progress, &results),
            EFI_INVALID_PARAMETER);
  (void)status;
}

TEST_F(VarStoreAccessTest, RouteWritesTheBlocksIntoTheVariable) {
  ASSERT_EQ(Route(Header(u"Opts") + u"&OFFSET=1&WIDTH=2&VALUE=beef"), EFI_SUCCESS);
  // The value's low byte goes first, so beef at offset 1 is stored as ef be.
  EXPECT_EQ(Stored(), (std::vector<uint8_t>{0x11, 0xEF, 0xBE, 0x44}));
  // A block past the end grows the variable and keeps its bytes.
  ASSERT_EQ(Route(Header(u"Opts") + u"&OFFSET=5&WIDTH=1&VALUE=07"), EFI_SUCCESS);
  // Continues from the previous route's result. The length goes from 4 to 6, and byte 4, which no
  // block covers, becomes zero.
  EXPECT_EQ(Stored(), (std::vector<uint8_t>{0x11, 0xEF, 0xBE, 0x44, 0x00, 0x07}));
}

TEST_F(VarStoreAccessTest, RouteRefusesPathsThatNameNoHandle) {
  VendorPath other = gPath;
  // One changed bit keeps the path well formed but matches no installed handle.
  other.guid.Data1 ^= 1;
  // The next three paths are malformed: an unknown node type, a node claiming 64 bytes in an
  // 8-byte path, and two bytes that cannot hold a node header. They must give the same status as
  // an unmatched path.
  const uint8_t badType[] = {0x09, 0x01, 0x04, 0x00, 0x7F, 0xFF, 0x04, 0x00};
  const uint8_t overlong[] = {0x01, 0x04, 0x40, 0x00, 0x7F, 0xFF, 0x04, 0x00};
  const uint8_t shortPath[] = {0x7F, 0xFF};
  struct Case {
    const void *path;
    size_t size;
  } cases[] = {{&other, sizeof(other)}, {badType, sizeof(badType)}, {overlong, sizeof(overlong)},
               {shortPath, sizeof(shortPath)}};
  for (const Case &c : cases) {
    EXPECT_EQ(Route(Header(u"Opts", c.path, c.size) + u"&OFFSET=0&WIDTH=1&VALUE=00"), EFI_NOT_FOUND);
  }
  EXPECT_EQ(Stored(), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  // A header without its GUID is a malformed text, not an unknown path, and gets a different
  // status.
  EXPECT_EQ(Route(u"NAME=00&PATH=00"), EFI_INVALID_PARAMETER);
  // Starts non-null to show that a null configuration clears it.
  const CHAR16 *progress = u"x";
  EXPECT_EQ(gVarStoreConfigAccess.RouteConfig(&gVarStoreConfigAccess, nullptr, &progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(progress, nullptr);
}

TEST_F(VarStoreAccessTest, ShapeChecksAndValueDecoders) {
  // nameValue selects what must follow the header: Name=value pairs when TRUE, OFFSET, WIDTH and
  // VALUE blocks when FALSE.
  struct Case {
    const char16_t *text;
    BOOLEAN nameValue;
    EFI_STATUS status;
  } cases[] = {
      {u"GUID=00&NAME=00&PATH=00&OFFSET=0&WIDTH=1&VALUE=00", FALSE, EFI_SUCCESS},
      {u"GUID=00&NAME=00&PATH=00&Name=1", TRUE, EFI_SUCCESS},
      {u"GUID=00&NAME=00&PATH=00&OFFSET=0&WIDTH=1", FALSE, EFI_NOT_FOUND},
      {u"GUID=00&PATH=00&NAME=00&OFFSET=0&WIDTH=1&VALUE=00", FALSE, EFI_NOT_FOUND},  // out of order
      {u"&GUID=00&NAME=00&PATH=00", TRUE, EFI_NOT_FOUND},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ValidateConfigString(reinterpret_cast<const CHAR16 *>(c.text), c.nameValue), c.status)
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
  }
  UINT8 *value = nullptr;
  // Decoding stops at the '&', and the number is stored low byte first. The decoder allocates the
  // buffer, and the caller frees it.
  ASSERT_EQ(DecodeConfigNumber(&value, u"1234&x"), EFI_SUCCESS);
  EXPECT_EQ(value[0], 0x34);
  EXPECT_EQ(value[1], 0x12);
  FreePoolAndClear(&value);
  // Each group of four digits is one UTF-16 character, so 36 digits give nine characters in 18
  // bytes, and the last, 'I', starts at byte 16.
  ASSERT_EQ(DecodeNameValueValue(&value, u"004100420043004400450046004700480049", 18), EFI_SUCCESS);
  EXPECT_EQ(value[0], 'A');
  EXPECT_EQ(value[1], 0);
  EXPECT_EQ(value[16], 'I');
  FreePoolAndClear(&value);
}

}  // namespace
