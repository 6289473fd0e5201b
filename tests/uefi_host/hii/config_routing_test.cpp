// Config routing: requests reach the Config Access protocol of the driver
// whose device path the PATH field names; blocks convert to and from
// OFFSET/WIDTH/VALUE strings; alternative configurations are picked out.
#include <string>
#include <vector>

#include "hii_fixture.h"
#include "uefi/protocols/hii_config_access.h"
#include "uefi/protocols/hii_config_routing.h"

namespace {

// The pointer is only cast from char16_t, not copied, so it points into `text` and dies with it.
// Keep the string in a variable when the pointer, or a progress pointer into it, is used after the
// call. A literal such as W(u"Setup") makes a temporary that lives to the end of the full
// expression, which is long enough for one call.
const CHAR16 *W(const std::u16string &text) { return reinterpret_cast<const CHAR16 *>(text.c_str()); }
// Copies up to the terminating null, so the result stays valid after the source buffer is freed.
// `text` must not be null.
std::u16string S(const CHAR16 *text) { return std::u16string(reinterpret_cast<const char16_t *>(text)); }

// Two lowercase digits per byte, high half first, in memory order: {0x0A, 0xF1} becomes "0af1".
// ExportConfig writes headers of its own that are compared exactly with Header(), so the case of
// the digits matters.
std::u16string Hex(const Bytes &bytes) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string out;
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

// A driver's Config Access that records what it is asked and answers from
// a script.
struct FakeDriver {
  // The address of this member identifies the driver in DriverOf, so a FakeDriver must stay where
  // it is once its interface is installed.
  EFI_HII_CONFIG_ACCESS_PROTOCOL access;
  std::vector<std::u16string> extracts, routes;
  // Returned as it stands, whatever was asked. Its header fields match neither test driver, so a
  // test that finds this text in the results knows it was passed on unchanged.
  std::u16string answer = u"GUID=0&NAME=0&PATH=0&OFFSET=0&WIDTH=1&VALUE=05";
  EFI_STATUS status = EFI_SUCCESS;
  // Counted in characters from the start of the string this driver was handed, not from the start
  // of the caller's whole request.
  size_t failAt = 0;  // progress offset reported on failure
};
// Holds plain pointers into the current fixture object. SetUp clears it before filling it, because
// the entries of an earlier test point into a fixture that is gone.
std::vector<FakeDriver *> gDrivers;

// The protocol functions get no context beyond `This`, so the driver is found by comparing
// interface addresses.
FakeDriver *DriverOf(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
  for (FakeDriver *d : gDrivers)
    if (&d->access == This) return d;
  return nullptr;
}

EFI_STATUS EFIAPI FakeExtract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *request,
                              const CHAR16 **progress, EFI_STRING *results) {
  FakeDriver *d = DriverOf(This);
  // Recorded before the status is looked at, so a request that is going to fail is counted as
  // well.
  d->extracts.push_back(S(request));
  if (EFI_ERROR(d->status)) {
    *progress = request + d->failAt;
    // `results` is not written on this path; only the progress is reported.
    return d->status;
  }
  // In bytes: two for each character and two for the terminating null.
  UINTN size = 2 * (d->answer.size() + 1);
  // The buffer comes from the pool because the Config Access protocol leaves it to the caller to
  // free the results.
  gBS->AllocatePool(EfiBootServicesData, size, reinterpret_cast<VOID **>(results));
  memcpy(*results, d->answer.c_str(), size);
  *progress = request + S(request).size();
  // On success progress stands on the terminating null of the request, which tells the caller that
  // all of it was processed.
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeRoute(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *config,
                            const CHAR16 **progress) {
  FakeDriver *d = DriverOf(This);
  d->routes.push_back(S(config));
  *progress = config + (EFI_ERROR(d->status) ? d->failAt : S(config).size());
  // As in FakeExtract, the string has been recorded even when the scripted status is an error.
  return d->status;
}

// Only fills the third slot of the protocol table; the tests here drive extract and route.
EFI_STATUS EFIAPI FakeCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                               EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}

// A forms package declaring a buffer store "Setup" of `guid`.
Bytes FormsWithVarStore(const EFI_GUID &guid) {
  Bytes body = {0x0E, 0x80 | 2};  // form set, scope (header only: enough for the walk)
  // The length byte covers the whole opcode: 2 for the opcode header, 16 for the GUID, 2 for the
  // store id, 2 for the store size, then 6 for "Setup" with its null, 28 in all. A longer name
  // needs a larger count here.
  Bytes store = {0x24, static_cast<uint8_t>(22 + 6)};
  const uint8_t *g = reinterpret_cast<const uint8_t *>(&guid);
  store.insert(store.end(), g, g + 16);
  // Store id 1, followed by a store size of 4 bytes.
  Append16(&store, 1);
  Append16(&store, 4);
  store.insert(store.end(), {'S', 'e', 't', 'u', 'p', 0});
  body.insert(body.end(), store.begin(), store.end());
  // The end opcode closes the scope opened by the 0x80 bit of the form set.
  body.insert(body.end(), {0x29, 0x02});
  return MakePackage(EFI_HII_PACKAGE_FORMS, body);
}

// Two fake drivers, each with its own handle, device path and package list. Both declare a store
// of the same GUID and name, so the PATH field is the only thing that tells their headers apart.
class ConfigRoutingTest : public HiiFixture {
 protected:
  void SetUp() override {
    HiiFixture::SetUp();
    routing = HostHiiConfigRouting();
    gDrivers.clear();
    for (int i = 0; i < 2; ++i) {
      drivers[i].access = {FakeExtract, FakeRoute, FakeCallback};
      gDrivers.push_back(&drivers[i]);
      paths[i] = VendorPath(static_cast<uint8_t>(0x40 + i));
      // The handles start out null, so this call creates them. It has to come before Add, which is
      // given the handle and thereby ties the package list to the driver's device path.
      ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&handles[i], &EFI_DEVICE_PATH_PROTOCOL_GUID, paths[i].data(),
                                                       &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID, &drivers[i].access,
                                                       nullptr),
                EFI_SUCCESS);
      // The list GUIDs differ (10 and 11) while the store GUID is 0x70 in both.
      Add(MakeList(TestGuid(static_cast<uint8_t>(10 + i)), {FormsWithVarStore(TestGuid(0x70))}), handles[i]);
    }
  }

  // Builds the header that names one driver's store. The NAME digits are "Setup" with four digits
  // per character (0053 is 'S'), unlike GUID and PATH, which are bytes in memory order. Works only
  // after SetUp has filled `paths`.
  std::u16string Header(int driver) {
    EFI_GUID g = TestGuid(0x70);
    Bytes guid(reinterpret_cast<uint8_t *>(&g), reinterpret_cast<uint8_t *>(&g) + 16);
    return u"GUID=" + Hex(guid) + u"&NAME=00530065007400750070&PATH=" + Hex(paths[driver]);
  }

  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = nullptr;
  FakeDriver drivers[2];
  Bytes paths[2];
  EFI_HANDLE handles[2] = {};
};

TEST_F(ConfigRoutingTest, ExtractAndRouteReachTheDriverOfThePath) {
  std::u16string request = Header(1) + u"&OFFSET=0&WIDTH=1";
  const CHAR16 *progress = nullptr;
  EFI_STRING results = nullptr;
  ASSERT_EQ(routing->ExtractConfig(routing, W(request), &progress, &results), EFI_SUCCESS);
  EXPECT_EQ(drivers[0].extracts.size(), 0u);
  ASSERT_EQ(drivers[1].extracts.size(), 1u);
  EXPECT_EQ(drivers[1].extracts[0], request);
  EXPECT_EQ(S(results), drivers[1].answer);
  // Progress must be at the terminating null of the caller's own string, so this compares
  // pointers, not text.
  EXPECT_EQ(progress, W(request) + request.size());
  gBS->FreePool(results);

  // A multi request is split at each header; the answers are joined by '&'.
  std::u16string multi = Header(0) + u"&OFFSET=0&WIDTH=2&" + Header(1);
  ASSERT_EQ(routing->ExtractConfig(routing, W(multi), &progress, &results), EFI_SUCCESS);
  EXPECT_EQ(drivers[0].extracts.back(), Header(0) + u"&OFFSET=0&WIDTH=2");
  // The second part has no elements, so its driver gets the bare header, without the '&' that
  // separated the parts.
  EXPECT_EQ(drivers[1].extracts.back(), Header(1));
  EXPECT_EQ(S(results), drivers[0].answer + u"&" + drivers[1].answer);
  gBS->FreePool(results);

  std::u16string config = Header(0) + u"&OFFSET=0&WIDTH=1&VALUE=07";
  ASSERT_EQ(routing->RouteConfig(routing, W(config), &progress), EFI_SUCCESS);
  ASSERT_EQ(drivers[0].routes.size(), 1u);
  EXPECT_EQ(drivers[0].routes[0], config);
  EXPECT_TRUE(drivers[1].routes.empty());
}

TEST_F(ConfigRoutingTest, ProgressPointsWhereTheRequestFailed) {
  const CHAR16 *progress = nullptr;
  EFI_STRING results = nullptr;
  // A path no driver has: EFI_NOT_FOUND at the 'G' of that header.
  Bytes nobody = VendorPath(0x99);
  // Skips the 5 characters of "GUID=" and takes the 32 digits of the 16-byte GUID, so only the
  // path, and an empty name, differ from a known header.
  std::u16string unknown = Header(0) + u"&GUID=" + Header(0).substr(5, 32) + u"&NAME=&PATH=" + Hex(nobody);
  EXPECT_EQ(routing->ExtractConfig(routing, W(unknown), &progress, &results), EFI_NOT_FOUND);
  // The 1 steps over the '&' between the two parts.
  EXPECT_EQ(progress, W(unknown) + Header(0).size() + 1);
  // No partial result is handed out, although the first part names a driver that exists.
  EXPECT_EQ(results, nullptr);

  // A driver's failure is passed on with its progress mapped into the input.
  drivers[1].status = EFI_INVALID_PARAMETER;
  drivers[1].failAt = 3;
  std::u16string both = Header(0) + u"&" + Header(1) + u"&OFFSET=0&WIDTH=1&VALUE=00";
  EXPECT_EQ(routing->RouteConfig(routing, W(both), &progress), EFI_INVALID_PARAMETER);
  // Length of the first part, the '&', then the 3 characters the driver reported within its own
  // part.
  EXPECT_EQ(progress, W(both) + Header(0).size() + 1 + 3);

  // Bad syntax in the header.
  std::u16string bad = u"GUID=12&NAME=&PATH=00";
  EXPECT_EQ(routing->RouteConfig(routing, W(bad), &progress), EFI_INVALID_PARAMETER);
  // "12" is too short for a GUID, so nothing was accepted and progress stays at the start.
  EXPECT_EQ(progress, W(bad));
  EXPECT_EQ(routing->RouteConfig(routing, nullptr, &progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(progress, nullptr);
}

TEST_F(ConfigRoutingTest, ExportConfigAsksEveryVariableStore) {
  EFI_STRING results = nullptr;
  ASSERT_EQ(routing->ExportConfig(routing, &results), EFI_SUCCESS);
  ASSERT_EQ(drivers[0].extracts.size(), 1u);
  // The driver is asked with the bare header, made from the store in its forms package and its
  // device path. No element follows, which asks for the whole store.
  EXPECT_EQ(drivers[0].extracts[0], Header(0));
  EXPECT_EQ(drivers[1].extracts[0], Header(1));
  EXPECT_EQ(S(results), drivers[0].answer + u"&" + drivers[1].answer);
  gBS->FreePool(results);
}

TEST_F(ConfigRoutingTest, BlockToConfigAndBack) {
  // Values are written as little-endian numbers: bytes 0x34 0x12 become "1234" and 01 02 03 04
  // become "04030201". Byte 2 (0xAA) is covered by no element.
  const UINT8 block[] = {0x34, 0x12, 0xAA, 0x01, 0x02, 0x03, 0x04};
  std::u16string request = Header(0) + u"&OFFSET=0&WIDTH=2&OFFSET=3&WIDTH=4";
  const CHAR16 *progress = nullptr;
  EFI_STRING config = nullptr;
  ASSERT_EQ(routing->BlockToConfig(routing, W(request), block, sizeof(block), &config, &progress), EFI_SUCCESS);
  std::u16string expected = Header(0) + u"&OFFSET=0&WIDTH=2&VALUE=1234&OFFSET=3&WIDTH=4&VALUE=04030201";
  EXPECT_EQ(S(config), expected);
  EXPECT_EQ(progress, W(request) + request.size());

  // Back into a block: the size needed is reported without a block and for
  // one that is too small; the bytes come back where they were.
  UINTN size = 0;
  EXPECT_EQ(routing->ConfigToBlock(routing, config, nullptr, &size, &progress), EFI_INVALID_PARAMETER);
  // The furthest element ends at offset 3 + width 4.
  EXPECT_EQ(size, 7u);
  UINT8 out[7] = {};
  // Too small on purpose; the failing call sets `size` to 7, and the next call relies on that.
  size = 3;
  EXPECT_EQ(routing->ConfigToBlock(routing, config, out, &size, &progress), EFI_DEVICE_ERROR);
  EXPECT_EQ(size, 7u);
  ASSERT_EQ(routing->ConfigToBlock(routing, config, out, &size, &progress), EFI_SUCCESS);
  EXPECT_EQ(memcmp(out, block, 2), 0);
  EXPECT_EQ(memcmp(out + 3, block + 3, 4), 0);
  // The gap between the elements is not written, so the 0xAA of the source does not appear.
  EXPECT_EQ(out[2], 0);
  gBS->FreePool(config);

  // The first element of another shape stops the walk at its '&'.
  std::u16string mixed = Header(0) + u"&OFFSET=1&WIDTH=1&VALUE=ff&Name=1";
  UINT8 partial[4] = {};
  size = sizeof(partial);
  EXPECT_EQ(routing->ConfigToBlock(routing, W(mixed), partial, &size, &progress), EFI_INVALID_PARAMETER);
  // Elements before the bad one have already been stored when the call fails.
  EXPECT_EQ(partial[1], 0xFF);
  EXPECT_EQ(progress, W(mixed) + mixed.find(u"&Name"));
  // 1ff does not fit into a width of one byte.
  std::u16string overflowing = Header(0) + u"&OFFSET=0&WIDTH=1&VALUE=1ff";
  size = sizeof(partial);
  EXPECT_EQ(routing->ConfigToBlock(routing, W(overflowing), partial, &size, &progress), EFI_INVALID_PARAMETER);

  // Bytes 6 and 7 are asked for, but the block ends after byte 6.
  std::u16string beyond = Header(0) + u"&OFFSET=6&WIDTH=2";
  EXPECT_EQ(routing->BlockToConfig(routing, W(beyond), block, sizeof(block), &config, &progress), EFI_DEVICE_ERROR);
  std::u16string label = Header(0) + u"&OFFSET=0&WIDTH=1&Label";
  EXPECT_EQ(routing->BlockToConfig(routing, W(label), block, sizeof(block), &config, &progress),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(progress, W(label) + label.find(u"&Label"));
}

TEST_F(ConfigRoutingTest, GetAltConfigPicksTheCurrentOrAnAlternative) {
  std::u16string current = Header(0) + u"&OFFSET=0&WIDTH=1&VALUE=01";
  std::u16string standard = Header(0) + u"&ALTCFG=0000&OFFSET=0&WIDTH=1&VALUE=02";
  std::u16string manufacturing = Header(0) + u"&ALTCFG=0001&OFFSET=0&WIDTH=1&VALUE=03";
  std::u16string other = Header(1) + u"&OFFSET=0&WIDTH=1&VALUE=09";
  // `other` comes first and has the same GUID and name, so a search that ignored the path would
  // pick it.
  std::u16string all = other + u"&" + current + u"&" + standard + u"&" + manufacturing;
  EFI_GUID guid = TestGuid(0x70);
  auto *path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(paths[0].data());
  struct Case {
    const UINT16 *alt;
    const std::u16string *expected;
  };
  const UINT16 zero = 0, one = 1, two = 2;
  // A null id selects the entry without ALTCFG, and no entry carries id 2.
  const Case cases[] = {{nullptr, &current}, {&zero, &standard}, {&one, &manufacturing}, {&two, nullptr}};
  for (const Case &c : cases) {
    EFI_STRING out = nullptr;
    EFI_STATUS status = routing->GetAltConfig(routing, W(all), &guid, W(u"Setup"), path, c.alt, &out);
    if (c.expected == nullptr) {
      EXPECT_EQ(status, EFI_NOT_FOUND);
      continue;
    }
    ASSERT_EQ(status, EFI_SUCCESS);
    std::u16string want = *c.expected;
    size_t alt = want.find(u"&ALTCFG=");
    // The expected result has no ALTCFG field: "&ALTCFG=" is 8 characters and the id 4, so 12 are
    // cut.
    if (alt != std::u16string::npos) want.erase(alt, 12);
    EXPECT_EQ(S(out), want);
    gBS->FreePool(out);
  }
  EFI_STRING out = nullptr;
  EXPECT_EQ(routing->GetAltConfig(routing, W(all), &guid, W(u"Other"), nullptr, nullptr, &out), EFI_NOT_FOUND);
  EXPECT_EQ(routing->GetAltConfig(routing, nullptr, &guid, nullptr, nullptr, nullptr, &out), EFI_INVALID_PARAMETER);
}

TEST_F(ConfigRoutingTest, StatusConformance) {
  // Has no VALUE, so it suits ExtractConfig and BlockToConfig but is an incomplete element for
  // ConfigToBlock.
  std::u16string request = Header(0) + u"&OFFSET=0&WIDTH=1";
  const CHAR16 *progress = nullptr;
  EFI_STRING out = nullptr;
  UINT8 block[4] = {};
  UINTN size = sizeof(block);
  struct Case {
    const char *call;
    EFI_STATUS status;
    EFI_STATUS expected;
  };
  // The calls run in order while the array is being initialised and share `progress`, `out` and
  // `size`, so a new case must not depend on values an earlier one may have changed.
  const Case cases[] = {
      {"ExtractConfig null request", routing->ExtractConfig(routing, nullptr, &progress, &out), EFI_INVALID_PARAMETER},
      {"ExtractConfig null progress", routing->ExtractConfig(routing, W(request), nullptr, &out),
       EFI_INVALID_PARAMETER},
      {"ExtractConfig null results", routing->ExtractConfig(routing, W(request), &progress, nullptr),
       EFI_INVALID_PARAMETER},
      {"ExportConfig null results", routing->ExportConfig(routing, nullptr), EFI_INVALID_PARAMETER},
      {"RouteConfig null progress", routing->RouteConfig(routing, W(request), nullptr), EFI_INVALID_PARAMETER},
      {"BlockToConfig null request", routing->BlockToConfig(routing, nullptr, block, 4, &out, &progress),
       EFI_INVALID_PARAMETER},
      {"BlockToConfig null block", routing->BlockToConfig(routing, W(request), nullptr, 4, &out, &progress),
       EFI_INVALID_PARAMETER},
      {"BlockToConfig null config", routing->BlockToConfig(routing, W(request), block, 4, nullptr, &progress),
       EFI_INVALID_PARAMETER},
      {"BlockToConfig no header", routing->BlockToConfig(routing, W(u"OFFSET=0&WIDTH=1"), block, 4, &out, &progress),
       EFI_INVALID_PARAMETER},
      {"ConfigToBlock null response", routing->ConfigToBlock(routing, nullptr, block, &size, &progress),
       EFI_INVALID_PARAMETER},
      {"ConfigToBlock null size", routing->ConfigToBlock(routing, W(request), block, nullptr, &progress),
       EFI_INVALID_PARAMETER},
      {"ConfigToBlock element without value", routing->ConfigToBlock(routing, W(request), block, &size, &progress),
       EFI_INVALID_PARAMETER},
      {"GetAltConfig null out", routing->GetAltConfig(routing, W(request), nullptr, nullptr, nullptr, nullptr, nullptr),
       EFI_INVALID_PARAMETER},
  };
  for (const Case &c : cases) EXPECT_EQ(c.status, c.expected) << c.call;
}

}  // namespace
