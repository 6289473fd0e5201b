// Key#### hotkeys: a row only for a key whose Boot#### still has the CRC32
// the key was made for, modifiers on either side, BootOptionSupport, and
// damaged key options left out.
#include "boot_fixture.h"
#include "post_hotkeys.h"

namespace boot_test {
namespace {

// Checks how stored Key#### variables turn into rows of gBootOptionHotkeys. A test stores boot
// options, builds keys with KeyOption around a checksum from Crc, runs LoadBootOptionHotkeys or a
// whole enumeration, and then looks at the table. A key made with Crc(option_) matches for as long
// as its Boot#### variable holds exactly the bytes of option_.
class HotkeyTest : public BootTest {
 protected:
  uint32_t Crc(const Bytes &data) {
    UINT32 crc = 0;
    EXPECT_EQ(gBS->CalculateCrc32(const_cast<uint8_t *>(data.data()), data.size(), &crc), EFI_SUCCESS);
    return crc;
  }
  // EFI_KEY_OPTION: key data, CRC, option number, keys.
  Bytes KeyOption(uint32_t keyData, uint32_t crc, uint16_t option, std::initializer_list<std::pair<uint16_t, uint16_t>> keys) {
    Bytes out;
    // The number of keys sits in the top two bits, so a key option can hold at most three: one key
    // adds 0x40000000, three add 0xC0000000.
    Put32(out, keyData | (static_cast<uint32_t>(keys.size()) << 30));
    Put32(out, crc);
    Put16(out, option);
    Put16(out, 0);
    for (const auto &[scan, character] : keys) {
      Put16(out, scan);
      Put16(out, character);
    }
    return out;
  }
  Bytes option_ = LoadOption(LOAD_OPTION_ACTIVE, u"OS", Concat({FileNode(u"\\OS.EFI"), EndNode()}));
};

TEST_F(HotkeyTest, KeyOfAnUnchangedOptionIsLoadedAndAChangedOneIsIgnored) {
  ASSERT_EQ(PutVar(u"Boot0001", kGlobal, option_), EFI_SUCCESS);
  ASSERT_EQ(PutVar(u"Boot0002", kGlobal, option_), EFI_SUCCESS);
  uint32_t crc = Crc(option_);
  ASSERT_EQ(PutVar(u"Key0001", kGlobal, KeyOption(KEY_OPTION_CONTROL | KEY_OPTION_ALT, crc, 1, {{0, u'x'}})),
            EFI_SUCCESS);
  ASSERT_EQ(PutVar(u"Key0002", kGlobal, KeyOption(0, crc, 2, {{0x0C, 0}})), EFI_SUCCESS);
  // Boot0002 changes after its key was made.
  Bytes changed = LoadOption(LOAD_OPTION_ACTIVE, u"OS 2", Concat({FileNode(u"\\OS.EFI"), EndNode()}));
  // The file path is the same and only the description differs, yet the checksum covers the whole
  // option, so Key0002 no longer matches.
  ASSERT_EQ(PutVar(u"Boot0002", kGlobal, changed), EFI_SUCCESS);
  ASSERT_EQ(PutVar(u"Key0003", kGlobal, KeyOption(0, crc, 7, {{0x0D, 0}})), EFI_SUCCESS);  // no Boot0007
  LoadBootOptionHotkeys();
  ASSERT_EQ(gBootOptionHotkeyCount, 1u);
  const BOOT_OPTION_HOTKEY &row = gBootOptionHotkeys[0];
  EXPECT_EQ(row.BootOption, 1);
  EXPECT_EQ(row.UnicodeChar, u'x');
  // The sum is 0x8000003C: the bit that marks the shift state valid, 0x0C for right and left Ctrl,
  // 0x30 for right and left Alt.
  EXPECT_EQ(row.ShiftPattern, 0x80000000u | 0x00C | 0x030) << "Ctrl and Alt on either side";
}

TEST_F(HotkeyTest, EnumerationLoadsTheKeysItMeets) {
  ASSERT_EQ(PutVar(u"Boot0001", kGlobal, option_), EFI_SUCCESS);
  // The variable's name starts with a small k here, and enumeration is still expected to load it.
  ASSERT_EQ(PutVar(u"key0001", kGlobal, KeyOption(KEY_OPTION_SHIFT, Crc(option_), 1, {{0x0B, 0}, {0x01, 0}})),
            EFI_SUCCESS);
  ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  ASSERT_EQ(gBootOptionHotkeyCount, 1u);
  EXPECT_EQ(gBootOptionHotkeys[0].ScanCode, 0x0B | 0x01) << "the keys' scan codes together";
  EXPECT_EQ(gBootOptionHotkeys[0].ShiftPattern, 0x80000003u);
}

TEST_F(HotkeyTest, BootOptionSupportGetsTheKeyBitAndKeepsTheRest) {
  uint32_t attributes = 0;
  ASSERT_EQ(PutVar(u"BootOptionSupport", kGlobal, {0x12, 0x03, 0, 0}, 7), EFI_SUCCESS);
  LoadBootOptionHotkeys();
  // Only bit 0 of the first byte is set, 0x12 to 0x13; the other bytes stay as they were stored.
  EXPECT_EQ(GetVar(u"BootOptionSupport", kGlobal, &attributes), (Bytes{0x13, 0x03, 0, 0}));
  EXPECT_EQ(attributes, 7u) << "the attributes as found";
  // Setting a variable with no data deletes it, so the next load finds none and has to create it.
  ASSERT_EQ(PutVar(u"BootOptionSupport", kGlobal, {}, 7), EFI_SUCCESS);
  LoadBootOptionHotkeys();
  EXPECT_EQ(GetVar(u"BootOptionSupport", kGlobal, &attributes), (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(attributes, 6u) << "boot-service and run-time access when it was absent";
}

TEST_F(HotkeyTest, DamagedKeyOptionsAddNoRow) {
  ASSERT_EQ(PutVar(u"Boot0001", kGlobal, option_), EFI_SUCCESS);
  uint32_t crc = Crc(option_);
  Bytes good = KeyOption(0, crc, 1, {{0x0B, 0}});
  Bytes threeKeysOneGiven = good;
  // Byte 3 is the top byte of the little-endian key data. The count now says three keys, 12 bytes,
  // while 4 bytes follow the 12-byte header; shortHeader stops one byte before that header ends.
  threeKeysOneGiven[3] = 0xC0;  // claims three keys
  Bytes shortHeader(good.begin(), good.begin() + 11);
  for (const Bytes &damaged : {threeKeysOneGiven, shortHeader, Bytes{}, Bytes{1}}) {
    ASSERT_TRUE(damaged.empty() || PutVar(u"Key0009", kGlobal, damaged) == EFI_SUCCESS);
    LoadBootOptionHotkeys();
    EXPECT_EQ(gBootOptionHotkeyCount, 0u) << "size " << damaged.size();
  }
  // The undamaged key loads under the same name, which shows that the damage kept the rows out and
  // not the set-up.
  ASSERT_EQ(PutVar(u"Key0009", kGlobal, good), EFI_SUCCESS);
  LoadBootOptionHotkeys();
  EXPECT_EQ(gBootOptionHotkeyCount, 1u);
}

}  // namespace
}  // namespace boot_test
