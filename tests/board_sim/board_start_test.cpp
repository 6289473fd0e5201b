// The board on the host firmware: the settings of a new board stored once
// and kept across restarts, the firmware's defaults images at every boot,
// the form sets on driver handles with a device path and Config Access, and
// the setup driver's file whose blob section is found the way the driver
// looks it up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board_sim.h"
#include "driver_runtime.h"
#include "setup_data_blob.h"
#include "nvar_record.h"
#include "uefi/hii/ifr.h"
#include "uefi/protocols/firmware_volume2.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/loaded_image.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"

namespace {

constexpr EFI_GUID kSetupGuid = EFI_GUID_INIT(0xEC87D643, 0xEBA4, 0x4BB5, 0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9);
// The UEFI namespace for global variables, which holds the platform language variables.
constexpr EFI_GUID kGlobalGuid = EFI_GUID_INIT(0x8BE4DF61, 0x93CA, 0x11D2, 0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C);

// Every test has its own directory for the variable store, so settings survive the restarts within
// a test but never reach another test.
class BoardStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into its argument, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/board-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    config_.variableStorePath = dir_ + "/variables.bin";
  }
  void TearDown() override {
    // The firmware is stopped first, since its variable store lies in the directory removed next.
    if (HostFirmwareRunning()) HostFirmwareStop();
    std::filesystem::remove_all(dir_);
  }
  // A second call in the same test acts as a restart: the running firmware is stopped and started
  // again with the same store path. The order is fixed, with the firmware first, then the HII
  // services, then the board that publishes its forms through them.
  void Boot(const BoardSimOptions &options = BoardSimOptions()) {
    if (HostFirmwareRunning()) HostFirmwareStop();
    ASSERT_NE(HostFirmwareStart(config_), nullptr);
    ASSERT_FALSE(EFI_ERROR(HostHiiInstall()));
    std::string error;
    ASSERT_TRUE(BoardSimStart(options, &error)) << error;
  }
  // Returns the variable's bytes cut to their real size, or an empty vector on any error, which
  // includes a variable larger than the 4096 bytes offered. Pass status to tell a failure from an
  // empty result.
  std::vector<uint8_t> Read(const CHAR16 *name, const EFI_GUID &guid, EFI_STATUS *status = nullptr) {
    std::vector<uint8_t> data(4096);
    UINTN size = data.size();
    EFI_STATUS s = gRT->GetVariable(name, &guid, nullptr, &size, data.data());
    if (status) *status = s;
    data.resize(EFI_ERROR(s) ? 0 : size);
    return data;
  }

  std::string dir_;
  HostFirmwareConfig config_;
};

TEST_F(BoardStartTest, NewBoardSettingsAreStoredOnceAndKeptAcrossBoots) {
  Boot();
  std::vector<uint8_t> setup = Read(u"Setup", kSetupGuid);
  ASSERT_EQ(setup.size(), 454u);
  EXPECT_EQ(setup[60], 1);  // the full POST check's standard default
  EXPECT_EQ(setup[437], 1);
  std::vector<uint8_t> lang = Read(u"PlatformLang", kGlobalGuid);
  // The length 6 takes in the terminating zero, which is stored as part of the variable.
  EXPECT_EQ(std::string(lang.begin(), lang.end()), std::string("en-US", 6));
  EXPECT_EQ(Read(u"KELORBSetup", EFI_GUID_INIT(0xC811FA38, 0x42C8, 0x4579, 0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34)).size(), 81u);
  std::vector<uint8_t> airvo = Read(u"AirvoConfig", kSetupGuid);
  ASSERT_EQ(airvo.size(), 74u);
  for (int curve = 0; curve < 6; curve++) {
    // Each curve takes 9 bytes, and the first five of them must rise strictly: for curve 2 these
    // are bytes 18 to 22. The six curves fill the first 54 of the 74 bytes.
    for (int t = 1; t < 5; t++) EXPECT_GT(airvo[9 * curve + t], airvo[9 * curve + t - 1]) << curve;
  }

  setup[60] = 0;
  // Attributes 7 are non-volatile, boot service and runtime access. Without the non-volatile bit
  // the value would not outlast the restart below.
  ASSERT_FALSE(EFI_ERROR(gRT->SetVariable(u"Setup", &kSetupGuid, 7, setup.size(), setup.data())));
  Boot();
  EXPECT_EQ(Read(u"Setup", kSetupGuid)[60], 0) << "a board that booted before is not reset to its first-boot values";
}

TEST_F(BoardStartTest, FirmwareVariablesAreProvidedAtEveryBoot) {
  // The second pass boots with a store that is already filled, which is where variables provided
  // only on a first boot would be missed.
  for (int boot = 0; boot < 2; boot++) {
    Boot();
    for (const CHAR16 *name : {u"StdDefaults", u"MfgDefaults"}) {
      std::vector<uint8_t> image = Read(name, DEFAULTS_IMAGE_VARIABLE_GUID);
      // The image must hold more than the record header, and the check also keeps the four-byte
      // comparison below within the data.
      ASSERT_GT(image.size(), sizeof(NVAR_RECORD));
      EXPECT_EQ(memcmp(image.data(), "NVAR", 4), 0);
    }
    std::vector<uint8_t> codes = Read(u"PlatformLangCodes", kGlobalGuid);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(codes.data())).substr(0, 11), "en-US;fr-FR");
  }
}

TEST_F(BoardStartTest, FormSetsLiveOnDriverHandlesWithDevicePathAndConfigAccess) {
  Boot();
  ASSERT_EQ(BoardSimHiiHandles().size(), kBoardFormFileCount);
  EFI_HII_DATABASE_PROTOCOL *db = HostHiiDatabase();
  for (EFI_HII_HANDLE hii : BoardSimHiiHandles()) {
    EFI_HANDLE driver = nullptr;
    // Leads from the HII handle back to the driver handle, on which both protocols have to be
    // installed.
    ASSERT_FALSE(EFI_ERROR(db->GetPackageListHandle(db, hii, &driver)));
    VOID *path = nullptr, *access = nullptr;
    EXPECT_FALSE(EFI_ERROR(gBS->HandleProtocol(driver, &EFI_DEVICE_PATH_PROTOCOL_GUID, &path)));
    ASSERT_FALSE(EFI_ERROR(gBS->HandleProtocol(driver, &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID, &access)));
    auto *config = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(access);
    struct {
      EFI_BROWSER_ACTION action;
      EFI_STATUS expected;
    } const cases[] = {
        {EFI_BROWSER_ACTION_FORM_OPEN, EFI_SUCCESS},
        {EFI_BROWSER_ACTION_RETRIEVE, EFI_SUCCESS},
        {EFI_BROWSER_ACTION_CHANGING, EFI_SUCCESS},
        {EFI_BROWSER_ACTION_CHANGED, EFI_SUCCESS},
        {EFI_BROWSER_ACTION_FORM_CLOSE, EFI_SUCCESS},
        {EFI_BROWSER_ACTION_DEFAULT_STANDARD, EFI_UNSUPPORTED},
        {EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING, EFI_UNSUPPORTED},
    };
    for (const auto &c : cases) {
      EFI_IFR_TYPE_VALUE value = {};
      // Starts at 99, so the NONE expected below shows that the callback sets the request itself,
      // also for actions it doesn't support.
      EFI_BROWSER_ACTION_REQUEST request = 99;
      EXPECT_EQ(config->Callback(config, c.action, 0x100A, EFI_IFR_TYPE_NUM_SIZE_8, &value, &request), c.expected);
      EXPECT_EQ(request, EFI_BROWSER_ACTION_REQUEST_NONE);
    }
    const CHAR16 *progress = nullptr;
    EFI_STRING results = nullptr;
    EXPECT_EQ(config->ExtractConfig(config, u"GUID=00&NAME=00&PATH=00", &progress, &results), EFI_NOT_FOUND);
  }
  // All seven actions are logged for each form set, the two unsupported ones included, while the
  // ExtractConfig call adds nothing.
  EXPECT_EQ(BoardSimCallbackLog().size(), 7u * kBoardFormFileCount);
}

// What the setup driver's entry saw of its own file.
struct ProbeResult {
  EFI_STATUS status = EFI_NOT_STARTED;
  std::vector<uint8_t> blob;
  UINTN instancesTried = 0;
};
// A global, because the entry point has a fixed signature and can't return its findings. It has to
// be reset before each start of the image.
ProbeResult gProbe;

// The blob lookup of the driver: its loaded image's device and file name,
// then every freeform section of the file until the sub-type matches.
EFI_STATUS EFIAPI ProbeEntry(EFI_HANDLE image, EFI_SYSTEM_TABLE *) {
  VOID *interface = nullptr;
  gProbe.status = gBS->HandleProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &interface);
  if (EFI_ERROR(gProbe.status)) return gProbe.status;
  auto *loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(interface);
  gProbe.status = gBS->HandleProtocol(loaded->DeviceHandle, &EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID, &interface);
  if (EFI_ERROR(gProbe.status)) return gProbe.status;
  auto *fv = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(interface);
  EFI_GUID file;
  // The first 4 bytes are the header of the device path node: type, subtype and a two-byte length.
  // The file's GUID follows, and it is copied because it need not be aligned there.
  memcpy(&file, reinterpret_cast<UINT8 *>(loaded->FilePath) + 4, sizeof(file));
  // The loop has no bound of its own: it ends at a match or when ReadSection fails past the last
  // section. The buffer starts as null so that each section arrives in a new allocation, which is
  // freed in the same round.
  for (UINTN instance = 0;; instance++) {
    VOID *buffer = nullptr;
    UINTN size = 0;
    UINT32 authentication = 0;
    gProbe.instancesTried = instance + 1;
    gProbe.status = fv->ReadSection(fv, &file, EFI_SECTION_FREEFORM_SUBTYPE_GUID, instance, &buffer, &size,
                                    &authentication);
    // The failure stays in gProbe.status while the entry itself succeeds, so the test can expect
    // StartImage to work in both cases.
    if (EFI_ERROR(gProbe.status)) return EFI_SUCCESS;
    bool match = size >= sizeof(EFI_GUID) && memcmp(buffer, &SETUP_DATA_SECTION_GUID, sizeof(EFI_GUID)) == 0;
    // The section's data begins with the 16-byte sub-type GUID, which is not part of the blob. The
    // copy has to be made before the buffer is freed.
    if (match) gProbe.blob.assign(static_cast<UINT8 *>(buffer) + 16, static_cast<UINT8 *>(buffer) + size);
    gBS->FreePool(buffer);
    if (match) return EFI_SUCCESS;
  }
}

TEST_F(BoardStartTest, SetupDriverFindsItsBlobSectionInItsOwnFile) {
  std::vector<uint8_t> built;
  ASSERT_TRUE(BoardSimReadDataFile(BoardSimDefaultDataDir(), "setup_data.bin", &built));
  struct {
    const char *what;
    bool omitBlob;
    EFI_STATUS status;
    // Both cases take two tries. With the blob, instance 0 is the other section and instance 1
    // matches; without it, instance 1 is the read that fails.
    UINTN instances;
  } const cases[] = {
      {"blob after another freeform section", false, EFI_SUCCESS, 2},
      {"no blob section", true, EFI_NOT_FOUND, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    BoardSimOptions options;
    options.omitBlob = c.omitBlob;
    Boot(options);
    // Registered after Boot, which starts a new firmware for each case, and before LoadImage looks
    // for the file.
    ASSERT_GE(BoardSimRegisterSetupDriver(ProbeEntry), 0);
    gProbe = ProbeResult();
    EFI_HANDLE image = nullptr;
    ASSERT_FALSE(EFI_ERROR(gBS->LoadImage(FALSE, HostImageHandle(), BoardSimSetupDriverPath(), nullptr, 0, &image)));
    EXPECT_FALSE(EFI_ERROR(gBS->StartImage(image, nullptr, nullptr)));
    EXPECT_EQ(gProbe.status, c.status);
    EXPECT_EQ(gProbe.instancesTried, c.instances);
    EXPECT_EQ(gProbe.blob, c.omitBlob ? std::vector<uint8_t>() : built);
  }
}

}  // namespace
