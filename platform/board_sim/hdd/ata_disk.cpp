// The ATA security state machine of one simulated disk and its IDENTIFY
// DEVICE data.
#include "ata_disk.h"

#include <cstdio>
#include <fstream>
#include <vector>

namespace {

// The state file: "ATASEC1", then enabled, master set, the master revision
// and both passwords.
constexpr char kMagic[8] = "ATASEC1";

// Text longer than the field is cut and shorter text is padded with spaces. "AB" at word 10 puts A
// in byte 21 and B in byte 20.
void PutString(std::array<uint8_t, 512> *data, size_t word, size_t words, const std::string &text) {
  for (size_t i = 0; i < words * 2; i++) {
    char ch = i < text.size() ? text[i] : ' ';
    // Two characters a word, the first in the high byte.
    (*data)[word * 2 + (i ^ 1)] = static_cast<uint8_t>(ch);
  }
}

// Words are stored low byte first whatever the host's byte order.
void PutWord(std::array<uint8_t, 512> *data, size_t word, uint16_t value) {
  (*data)[word * 2] = static_cast<uint8_t>(value & 0xFF);
  (*data)[word * 2 + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

// Restores the saved security state, if there is any, and then powers the disk up. A missing file
// reads as empty and fails the size check, which leaves the members at their initial values.
AtaDisk::AtaDisk(const AtaDiskSpec &spec, const std::string &stateFile) : spec_(spec), stateFile_(stateFile) {
  std::ifstream in(stateFile_, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t size = sizeof(kMagic) + 4 + 2 * kPasswordBytes;
  // Size and signature must both match before any field is taken, so the reads below stay within
  // the buffer.
  if (bytes.size() == size && std::equal(kMagic, kMagic + sizeof(kMagic), bytes.begin())) {
    size_t at = sizeof(kMagic);
    enabled_ = bytes[at++] != 0;
    masterSet_ = bytes[at++] != 0;
    masterRevision_ = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    at += 2;
    std::copy(bytes.begin() + at, bytes.begin() + at + kPasswordBytes, user_.begin());
    at += kPasswordBytes;
    std::copy(bytes.begin() + at, bytes.begin() + at + kPasswordBytes, master_.begin());
  }
  // Comes after the load because the lock state is derived from enabled_: a disk saved with a user
  // password starts locked.
  PowerCycle();
}

// Writes the whole state to a side file and then renames it, so a failed write leaves the previous
// state file as it was. Lock, freeze and attempt count are not saved, as a power cycle sets them
// anew.
void AtaDisk::Save() const {
  // An empty path keeps the state in memory only.
  if (stateFile_.empty()) return;
  std::string temporary = stateFile_ + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(kMagic, sizeof(kMagic));
    const uint8_t flags[4] = {static_cast<uint8_t>(enabled_), static_cast<uint8_t>(masterSet_),
                              static_cast<uint8_t>(masterRevision_ & 0xFF), static_cast<uint8_t>(masterRevision_ >> 8)};
    out.write(reinterpret_cast<const char *>(flags), sizeof(flags));
    out.write(reinterpret_cast<const char *>(user_.data()), kPasswordBytes);
    out.write(reinterpret_cast<const char *>(master_.data()), kPasswordBytes);
    if (!out.flush()) return;
  }
  // The stream's scope has ended by now, so the file is closed before it takes the real name.
  std::rename(temporary.c_str(), stateFile_.c_str());
}

// The one place that lifts a freeze and refills the unlock attempts.
void AtaDisk::PowerCycle() {
  frozen_ = false;
  attempts_ = kUnlockAttempts;
  locked_ = enabled_;
}

void AtaDisk::CountFailure() {
  if (attempts_ > 0) attempts_--;
}

// A user password turns security on but does not lock the disk until the next power cycle. A
// master password alone is only stored and leaves enabled_ as it is.
AtaResult AtaDisk::SetPassword(bool user, const Password &password, uint16_t revision) {
  if (frozen_ || locked_) return AtaResult::kAborted;
  if (user) {
    user_ = password;
    enabled_ = true;
  } else {
    master_ = password;
    masterSet_ = true;
    // Revisions 0 and 0xFFFF leave the stored revision unchanged, while the password itself is
    // still replaced.
    if (revision != 0 && revision != 0xFFFF) masterRevision_ = revision;
  }
  Save();
  return AtaResult::kDone;
}

// Needs no frozen check: a locked disk refuses to freeze, and nothing locks a frozen disk without
// first clearing the freeze, so the two states never occur together.
AtaResult AtaDisk::Unlock(bool user, const Password &password) {
  if (!enabled_ || expired()) return AtaResult::kAborted;
  // At the maximum level the master password only erases.
  bool match = user ? password == user_ : (!spec_.maximumSecurity && masterSet_ && password == master_);
  if (!match) {
    // A wrong password uses up an attempt only while the disk is locked.
    if (locked_) CountFailure();
    return AtaResult::kAborted;
  }
  locked_ = false;
  return AtaResult::kDone;
}

AtaResult AtaDisk::DisablePassword(bool user, const Password &password) {
  if (!enabled_ || locked_ || frozen_ || expired()) return AtaResult::kAborted;
  bool match = user ? password == user_ : (!spec_.maximumSecurity && masterSet_ && password == master_);
  if (!match) {
    // The disk is already unlocked here, yet a wrong password still draws on the same attempts
    // that Unlock uses.
    CountFailure();
    return AtaResult::kAborted;
  }
  enabled_ = false;
  // Cleared before the save, so the state file no longer holds the old user password. The master
  // password and its revision stay.
  user_.fill(0);
  Save();
  return AtaResult::kDone;
}

AtaResult AtaDisk::FreezeLock() {
  // A locked disk has to be unlocked before it can be frozen.
  if (locked_) return AtaResult::kAborted;
  frozen_ = true;
  return AtaResult::kDone;
}

// Built from the current state on each call. An enabled and locked disk at the high level gives
// 0x0021 + 0x0002 + 0x0004 = 0x0027.
uint16_t AtaDisk::SecurityWord() const {
  uint16_t word = 0x0001 | 0x0020;  // supported, enhanced erase supported
  if (enabled_) word |= 0x0002;
  if (locked_) word |= 0x0004;
  if (frozen_) word |= 0x0008;
  if (expired()) word |= 0x0010;
  if (spec_.maximumSecurity) word |= 0x0100;
  return word;
}

// Starts from zeros, so words not set below read as 0. The order is free except for the checksum,
// which must come last.
std::array<uint8_t, 512> AtaDisk::Identify() const {
  std::array<uint8_t, 512> data{};
  PutWord(&data, 0, 0x0040);  // fixed device
  PutWord(&data, 1, 16383);
  PutWord(&data, 3, 16);
  PutWord(&data, 6, 63);
  PutString(&data, 10, 10, spec_.serial);
  PutString(&data, 23, 4, spec_.firmware);
  PutString(&data, 27, 20, spec_.model);
  PutWord(&data, 47, 0x8010);
  PutWord(&data, 49, 0x2F00);  // LBA, DMA, IORDY
  PutWord(&data, 53, 0x0007);
  // Words 60-61 can count only 28-bit sectors, so larger disks report 0x0FFFFFFF there and give
  // their full size in words 100-103.
  uint64_t lba28 = spec_.sectors > 0x0FFFFFFF ? 0x0FFFFFFF : spec_.sectors;
  PutWord(&data, 60, static_cast<uint16_t>(lba28));
  PutWord(&data, 61, static_cast<uint16_t>(lba28 >> 16));
  PutWord(&data, 75, 31);
  PutWord(&data, 76, 0x850E);  // SATA 3 Gb/s and 6 Gb/s, NCQ
  PutWord(&data, 80, 0x07F0);  // ATA/ATAPI-4 to ACS-3
  PutWord(&data, 82, 0x746B);  // bit 1: the security feature set
  PutWord(&data, 83, 0x7D09);  // bit 10: 48-bit addresses
  PutWord(&data, 84, 0x6063);
  // Word 82 says the security feature exists; this word says whether it is on, going from 0x7469
  // to 0x746B once a user password is set.
  PutWord(&data, 85, static_cast<uint16_t>(0x7469 | (enabled_ ? 0x0002 : 0)));
  PutWord(&data, 86, 0xBC01);
  PutWord(&data, 87, 0x6063);
  PutWord(&data, 88, 0x407F);  // UDMA 0-6 supported, mode 6 selected
  PutWord(&data, 89, 0x0002);  // erase time
  PutWord(&data, 90, 0x0002);
  PutWord(&data, 92, masterRevision_);
  // The 64-bit sector count goes out in four words, lowest first.
  for (size_t i = 0; i < 4; i++) PutWord(&data, 100 + i, static_cast<uint16_t>(spec_.sectors >> (16 * i)));
  PutWord(&data, 106, 0x4000);
  PutWord(&data, 128, SecurityWord());
  PutWord(&data, 217, 0x0001);  // not rotating
  PutWord(&data, 222, 0x107F);  // serial transport, SATA 3.x
  // Integrity word: signature A5h and a checksum that makes the bytes sum to 0.
  data[510] = 0xA5;
  uint8_t sum = 0;
  // Sums bytes 0-510, signature included. If the sum is 0xF0, the last byte becomes 0x10 and the
  // total wraps to 0.
  for (size_t i = 0; i < 511; i++) sum = static_cast<uint8_t>(sum + data[i]);
  data[511] = static_cast<uint8_t>(-sum);
  return data;
}
