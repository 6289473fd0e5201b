// The disk list over the board's disk security driver: entries with the
// drive's model and port from its IDENTIFY data, a list rebuilt when a disk
// goes while the disks that stay keep their unlock state, and the status
// record the setup page shows.
#include <cstring>
#include <functional>

#include "engine_utility.h"
#include "hdd_security.h"
#include "hdd_security_sim.h"
#include "passwords.h"
#include "popup_fixture.h"

namespace {

// Text longer than the field is cut at its size and shorter text is padded with zero bytes, so
// equal texts give equal fields.
AtaDisk::Password Pw(const char *text) {
  AtaDisk::Password password{};
  for (size_t i = 0; text[i] != 0 && i < password.size(); i++) password[i] = static_cast<uint8_t>(text[i]);
  return password;
}

// LoadHiiString hands back a pool buffer that the caller frees, so the text is converted first. A
// missing string comes back as "", which fails a comparison instead of faulting.
std::string Label(UINT16 id) {
  CHAR16 *text = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(gSetupHiiHandle), id, nullptr);
  std::string out = text != nullptr ? Utf8(text) : "";
  FreePoolAndClear(&text);
  return out;
}

class HddSecurityTest : public PopupTest {
 protected:
  void TearDown() override {
    ReleaseHddSecDevices();
    HddSimReset();
    PopupTest::TearDown();
  }
  // Returns the simulator's index for the disk, negative on failure. A null userPassword leaves
  // the disk without a password.
  int AddDisk(const char *model, uint16_t port, const char *userPassword) {
    HddSimDiskOptions options;
    options.spec.model = model;
    options.port = port;
    int index = HddSimAddDisk(options);
    if (index >= 0 && userPassword != nullptr) {
      AtaDisk *disk = HddSimDisk(static_cast<size_t>(index));
      EXPECT_EQ(disk->SetPassword(true, Pw(userPassword), 0), AtaResult::kDone);
      // Setting a password leaves the drive open; the power cycle is what makes it start locked,
      // as the tests expect to find it.
      disk->PowerCycle();
    }
    return index;
  }
};

TEST_F(HddSecurityTest, EntriesNameEachDiskAndARemovedDiskRebuildsTheListKeepingTheOthersState) {
  ASSERT_EQ(AddDisk("FIRST DISK", 0, "ONE"), 0);
  ASSERT_EQ(AddDisk("SECOND DISK", 3, "TWO"), 1);
  ASSERT_EQ(EnumerateHddSecDevices(), 2);
  HDD_SECURITY_DEVICE *first = GetHddSecDevice(0);
  HDD_SECURITY_DEVICE *second = GetHddSecDevice(1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetHddSecDevice(2), nullptr);
  // The label is "P", the port, ":" and the model, so port 3 gives "P3:SECOND DISK". The port
  // comes from the disk, not from its place in the list.
  EXPECT_EQ(Label(first->LabelStringId), "P0:FIRST DISK");
  EXPECT_EQ(Label(second->LabelStringId), "P3:SECOND DISK");
  EXPECT_EQ(Label(first->ModelStringId), "FIRST DISK");
  EXPECT_EQ(first->Locked, 1);
  // Either case opens the disk.
  CHAR16 typed[] = u"one";
  ASSERT_EQ(UnlockHddWithPassword(typed, first, TRUE), EFI_SUCCESS);
  EXPECT_EQ(first->Locked, 0);
  // Asks the simulated drive itself, since the entry's Locked flag alone would not prove that the
  // unlock reached it.
  EXPECT_FALSE(HddSimDisk(0)->locked());
  CHAR16 wrong[] = u"three";
  EXPECT_EQ(UnlockHddWithPassword(wrong, second, TRUE), EFI_ACCESS_DENIED);

  // The second disk goes: the list is rebuilt and the first keeps its state.
  ASSERT_TRUE(HddSimRemoveDisk(1));
  ASSERT_EQ(EnumerateHddSecDevices(), 1);
  // The entry is fetched again because the list was rebuilt; pointers taken before the second
  // enumeration must not be used after it.
  first = GetHddSecDevice(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Label(first->LabelStringId), "P0:FIRST DISK");
  EXPECT_EQ(first->Locked, 0);
  // "one" was typed, yet the kept text starts with 'O': the entry holds the upper-case form.
  EXPECT_EQ(first->Password[0], 'O') << "the unlock password is kept for a later removal";
  WipeHddPasswords();
  EXPECT_EQ(first->Password[0], 0);
}

TEST_F(HddSecurityTest, TheStatusRecordFollowsTheDisk) {
  ASSERT_EQ(AddDisk("STATUS DISK", 1, nullptr), 0);
  HDD_SECURITY_CONFIG zero = {};
  // A zeroed record is stored first, so a later Supported of 1 can only come from
  // UpdateIdeSecDevVariable.
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"IDESecDev"), &HDD_SECURITY_CONFIG_GUID,
                             EFI_VARIABLE_BOOTSERVICE_ACCESS, sizeof(zero), &zero),
            EFI_SUCCESS);
  // The steps run in order on one disk and each builds on the state before it. Enabled follows the
  // user password alone, and ShowMasterItem is 1 only while no user password is set.
  struct Step {
    const char *what;
    std::function<void()> act;
    UINT16 enabled, locked, frozen, user, master, showMaster;
  } steps[] = {
      {"new disk", [] {}, 0, 0, 0, 0, 0, 1},
      {"master set", [] { CHAR16 t[] = u"Boss"; EXPECT_TRUE(SetHddPassword(0, t, TRUE)); }, 0, 0, 0, 0, 1, 1},
      {"user set", [] { CHAR16 t[] = u"mine"; EXPECT_TRUE(SetHddPassword(0, t, FALSE)); }, 1, 0, 0, 1, 1, 0},
      {"user removed", [] { CHAR16 t[] = u""; EXPECT_TRUE(SetHddPassword(0, t, FALSE)); }, 0, 0, 0, 0, 1, 1},
      {"frozen", [] { FreezeHddSecurity(); }, 0, 0, 1, 0, 1, 1},
  };
  for (const Step &step : steps) {
    step.act();
    ASSERT_NE(UpdateIdeSecDevVariable(0), 0) << step.what;
    HDD_SECURITY_CONFIG config = {};
    // GetVariable writes the record's length back into size, so it is set anew for each step.
    UINTN size = sizeof(config);
    ASSERT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"IDESecDev"), &HDD_SECURITY_CONFIG_GUID, nullptr, &size, &config),
              EFI_SUCCESS);
    EXPECT_EQ(size, sizeof(config));
    EXPECT_EQ(config.Supported, 1) << step.what;
    EXPECT_EQ(config.Enabled, step.enabled) << step.what;
    EXPECT_EQ(config.Locked, step.locked) << step.what;
    EXPECT_EQ(config.Frozen, step.frozen) << step.what;
    EXPECT_EQ(config.UserPasswordPresent, step.user) << step.what;
    EXPECT_EQ(config.MasterPasswordPresent, step.master) << step.what;
    EXPECT_EQ(config.ShowMasterItem, step.showMaster) << step.what;
  }
  // Frozen: a new password is refused.
  CHAR16 late[] = u"late";
  EXPECT_FALSE(SetHddPassword(0, late, FALSE));
  EXPECT_EQ(gHddSecurityFrozen, 1);
}

}  // namespace
