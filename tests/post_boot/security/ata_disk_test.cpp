// The simulated ATA disk: its security state machine through every state,
// the state kept across power cycles in its file, and IDENTIFY data laid
// out as a disk returns it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ata_disk.h"

namespace {

// Drives the simulated disk through its ATA security commands and checks the result of each
// command and the status bits in the security word. Pw turns short text into a zero-padded
// password, cut at the array's size. The fixture gives each test its own directory, and the disk
// keeps its state there in a file, which lets a second disk object take over from the first. The
// last test decodes the IDENTIFY data.
AtaDisk::Password Pw(const char *text) {
  AtaDisk::Password password{};
  for (size_t i = 0; text[i] != 0 && i < password.size(); i++) password[i] = static_cast<uint8_t>(text[i]);
  return password;
}

class AtaDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ata-disk-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    file_ = dir_ + "/disk.ata";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_, file_;
};

constexpr AtaResult kDone = AtaResult::kDone;
constexpr AtaResult kAborted = AtaResult::kAborted;

TEST_F(AtaDiskTest, TheSecurityStatesFollowEachCommand) {
  AtaDisk disk(AtaDiskSpec(), file_);
  // Not enabled: nothing to unlock or disable; a user password enables it.
  EXPECT_EQ(disk.SecurityWord() & 0x1F, 0x01);
  // The first argument selects the password: true for the user's, false for the master's. The mask
  // 0x1F keeps the low state bits of the security word: 0x01 supported, 0x02 enabled, 0x04 locked,
  // 0x08 frozen, 0x10 tries expired.
  EXPECT_EQ(disk.Unlock(true, Pw("X")), kAborted);
  EXPECT_EQ(disk.DisablePassword(true, Pw("X")), kAborted);
  // A master password alone does not enable security; only the user password does.
  EXPECT_EQ(disk.SetPassword(false, Pw("MASTER"), 0x0002), kDone);
  EXPECT_FALSE(disk.enabled());
  EXPECT_EQ(disk.SetPassword(true, Pw("USER"), 0), kDone);
  EXPECT_EQ(disk.SecurityWord() & 0x1F, 0x03) << "enabled, not locked until the next power-on";

  // A power cycle locks it; wrong passwords count down; the right one opens.
  disk.PowerCycle();
  EXPECT_EQ(disk.SecurityWord() & 0x1F, 0x07);
  EXPECT_EQ(disk.SetPassword(true, Pw("OTHER"), 0), kAborted) << "a locked disk takes no password";
  EXPECT_EQ(disk.FreezeLock(), kAborted) << "a locked disk cannot be frozen";
  EXPECT_EQ(disk.Unlock(true, Pw("WRONG")), kAborted);
  // One wrong password takes the count from 5 to 4. The refused SetPassword and FreezeLock before
  // it cost no try.
  EXPECT_EQ(disk.attemptsLeft(), 4);
  EXPECT_EQ(disk.Unlock(false, Pw("MASTER")), kDone);
  EXPECT_EQ(disk.SecurityWord() & 0x1F, 0x03);

  // Unlocked: frozen, it refuses changes until the next power cycle.
  EXPECT_EQ(disk.FreezeLock(), kDone);
  EXPECT_EQ(disk.SecurityWord() & 0x1F, 0x0B);
  EXPECT_EQ(disk.SetPassword(true, Pw("NEW"), 0), kAborted);
  EXPECT_EQ(disk.DisablePassword(true, Pw("USER")), kAborted);
  disk.PowerCycle();
  EXPECT_FALSE(disk.frozen());
  // The power cycle lifted the freeze but locked the disk again, so it has to be unlocked before
  // the password can be removed.
  EXPECT_EQ(disk.Unlock(true, Pw("USER")), kDone);
  EXPECT_EQ(disk.DisablePassword(true, Pw("USER")), kDone);
  EXPECT_EQ(disk.SecurityWord() & 0x1F, 0x01);
  EXPECT_TRUE(disk.masterSet()) << "removing the user password keeps the master";
}

TEST_F(AtaDiskTest, FiveFailuresExpireTheTriesUntilAPowerCycle) {
  AtaDisk disk(AtaDiskSpec(), file_);
  ASSERT_EQ(disk.SetPassword(true, Pw("USER"), 0), kDone);
  disk.PowerCycle();
  for (int i = 0; i < AtaDisk::kUnlockAttempts; i++) EXPECT_EQ(disk.Unlock(true, Pw("BAD")), kAborted);
  EXPECT_TRUE(disk.expired());
  EXPECT_EQ(disk.SecurityWord() & 0x10, 0x10);
  EXPECT_EQ(disk.Unlock(true, Pw("USER")), kAborted) << "the right password is refused once the tries are out";
  disk.PowerCycle();
  EXPECT_EQ(disk.Unlock(true, Pw("USER")), kDone);
}

TEST_F(AtaDiskTest, AtMaximumSecurityTheMasterPasswordDoesNotUnlock) {
  AtaDiskSpec spec;
  spec.maximumSecurity = true;
  AtaDisk disk(spec, file_);
  ASSERT_EQ(disk.SetPassword(false, Pw("MASTER"), 0), kDone);
  ASSERT_EQ(disk.SetPassword(true, Pw("USER"), 0), kDone);
  disk.PowerCycle();
  EXPECT_EQ(disk.Unlock(false, Pw("MASTER")), kAborted);
  // 0x0100 is the security level bit, set for maximum. The 0x1F masks in the other tests leave it
  // out.
  EXPECT_EQ(disk.SecurityWord() & 0x0100, 0x0100);
}

TEST_F(AtaDiskTest, PasswordsOutliveThePowerCycleInTheDisksFile) {
  {
    // The scope destroys the first disk before the next one opens the file, so the password can
    // only come from there. Constructing a disk counts as a power-on, which is why it starts
    // locked.
    AtaDisk disk(AtaDiskSpec(), file_);
    ASSERT_EQ(disk.SetPassword(true, Pw("KEPT"), 0), kDone);
  }
  AtaDisk again(AtaDiskSpec(), file_);
  EXPECT_TRUE(again.locked());
  EXPECT_EQ(again.Unlock(true, Pw("KEPT")), kDone);
  // A damaged file is a new disk.
  FILE *f = fopen(file_.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("garbage", f);
  fclose(f);
  AtaDisk fresh(AtaDiskSpec(), file_);
  EXPECT_FALSE(fresh.enabled());
}

TEST_F(AtaDiskTest, IdentifyDataCarriesTheModelTheSecurityWordAndAValidChecksum) {
  AtaDiskSpec spec;
  spec.model = "TEST MODEL 1";
  AtaDisk disk(spec, file_);
  ASSERT_EQ(disk.SetPassword(true, Pw("U"), 0), kDone);
  auto data = disk.Identify();
  // Model: words 27-46, the first character of each pair in the high byte.
  std::string model;
  // i ^ 1 swaps the bytes of each pair: characters 0 and 1 come from bytes 55 and 54, word 27
  // starting at byte 54. The 12-character model is padded with spaces to 40.
  for (size_t i = 0; i < 40; i++) model += static_cast<char>(data[54 + (i ^ 1)]);
  EXPECT_EQ(model, "TEST MODEL 1                            ");
  EXPECT_EQ(data[82 * 2] & 0x02, 0x02) << "security feature set supported";
  EXPECT_EQ(data[85 * 2] & 0x02, 0x02) << "and enabled";
  EXPECT_EQ(data[128 * 2] | (data[128 * 2 + 1] << 8), disk.SecurityWord());
  EXPECT_EQ(data[510], 0xA5);
  // The checksum byte after the 0xA5 marker makes all bytes of the data add up to 0 modulo 256.
  uint8_t sum = 0;
  for (uint8_t b : data) sum = static_cast<uint8_t>(sum + b);
  EXPECT_EQ(sum, 0);
}

}  // namespace
