// The secure-boot page's varstores in the engine's cache after
// LoadSecureBootStateVariables: the engine started from its volume, the
// page's form set (tests/forms/secure_boot_page.ifr) registered by a board
// handle beside the standard board's.
#include <string>

#include "board_secure_boot.h"
#include "engine_fixture.h"
#include "driver_runtime.h"
#include "form_seams.h"
#include "hii/host_hii.h"
#include "secure_boot_state.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/hii_database.h"

namespace engine_test {
namespace {

// Boots the simulated firmware with the secure-boot form set added, starts the engine on it, and
// checks what UpdateSecureVarPresent puts into the engine's variable cache. The packed device path
// gives the form set's handle an identity, and the fixture registers strings and forms on that
// handle before the driver starts. The test then sets one key store and three mode variables, runs
// the update and compares the cached bytes.
struct EFI_PACKED PagePath {
  EFI_DEVICE_PATH_PROTOCOL vendor;
  EFI_GUID guid;
  EFI_DEVICE_PATH_PROTOCOL end;
};
// The first node's length of 20 is its 4-byte header plus the 16-byte GUID, and the end node is a
// bare 4-byte header. The firmware keeps the pointer it is given, so the object has to outlive the
// boot.
PagePath gPagePath = {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {20, 0}}, SECURE_BOOT_FORMSET_GUID,
                      {END_DEVICE_PATH_TYPE, 0xFF, {4, 0}}};

Bytes ReadFixture(const std::string &path) { return board_secure_boot::ReadFile(path); }

class SecureBootPageTest : public EngineTest {
 protected:
  // The firmware with both form sets, then the engine and its set-up.
  void BootWithPage() {
    BootFirmware();
    // A null handle makes the firmware create a new one, which then ties both package lists to
    // this device path.
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &gPagePath, nullptr),
              EFI_SUCCESS);
    for (const char *name : {"/secure_boot_page_strings.hpk", "/secure_boot_page.hpk"}) {
      Bytes list = ReadFixture(std::string(FORM_FIXTURE_DIR) + name);
      ASSERT_FALSE(list.empty()) << name;
      EFI_HII_DATABASE_PROTOCOL *db = HostHiiDatabase();
      EFI_HII_HANDLE hii = nullptr;
      ASSERT_EQ(db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), handle, &hii),
                EFI_SUCCESS)
          << name;
    }
    ASSERT_EQ(StartDriver(), EFI_SUCCESS);
    ASSERT_EQ(InitSetupData(), EFI_SUCCESS);
  }
};

TEST_F(SecureBootPageTest, StatesAndPresentModesReachThePageAndAbsentOnesStayAbsent) {
  BootWithPage();
  const uint32_t present = IndexOf(u"SecureVarPresent", SECURE_BOOT_FORMSET_GUID);
  const uint32_t setupMode = IndexOf(u"SetupMode", kGlobalGuid);
  const uint32_t secureBoot = IndexOf(u"SecureBoot", kGlobalGuid);
  const uint32_t vendorKeys = IndexOf(u"VendorKeys", kGlobalGuid);
  const uint32_t deployedMode = IndexOf(u"DeployedMode", kGlobalGuid);
  ASSERT_NE(present, 0u);
  ASSERT_NE(secureBoot, 0u);

  // Set after the boot, so the expected bytes cannot come from what InitSetupData loaded. Store 5
  // is the PK and has no default, which gives 1 in the sixth byte.
  ASSERT_EQ(board_secure_boot::SetStore(5, board_secure_boot::Sha256List({Bytes{1}})), EFI_SUCCESS);
  ASSERT_EQ(board_secure_boot::SetModeVariable(u"SetupMode", 1), EFI_SUCCESS);
  ASSERT_EQ(board_secure_boot::SetModeVariable(u"VendorKeys", 0), EFI_SUCCESS);
  ASSERT_EQ(board_secure_boot::SetModeVariable(u"DeployedMode", 1), EFI_SUCCESS);
  // SecureBoot and AuditMode are absent.
  UpdateSecureVarPresent(0, 0);

  EXPECT_EQ(Cached(present), (Bytes{0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(Cached(setupMode), Bytes{1});
  EXPECT_EQ(Cached(vendorKeys), Bytes{0});
  EXPECT_EQ(Cached(deployedMode), Bytes{1});
  const Bytes secureBootValue = Cached(secureBoot);
  ASSERT_FALSE(secureBootValue.empty());
  EXPECT_EQ(secureBootValue[0], 0) << "an absent mode variable does not take the one read before it";
  EXPECT_FALSE(gConfigCallOut) << "the engine's call-out flag is restored";
}

}  // namespace
}  // namespace engine_test
