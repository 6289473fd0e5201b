// A simulated ATA disk with the security feature set: its IDENTIFY DEVICE
// data and the security state machine (not enabled, enabled and locked,
// unlocked, frozen, try count expired), kept in a state file across power
// cycles as a disk keeps its passwords.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct AtaDiskSpec {
  std::string model = "SIM SATA SSD 512GB";
  std::string serial = "SIM0000000000001";
  std::string firmware = "SIM10001";
  uint64_t sectors = 1000215216;  // 512 GB
  bool maximumSecurity = false;   // master password can only erase
};

// Outcome of a security command: done, or aborted as the disk reports it.
enum class AtaResult { kDone, kAborted };

class AtaDisk {
 public:
  static constexpr int kUnlockAttempts = 5;
  static constexpr size_t kPasswordBytes = 32;
  using Password = std::array<uint8_t, kPasswordBytes>;

  // Loads the state file when there is one (a missing file is a new disk),
  // then powers on: a disk with a user password starts locked.
  AtaDisk(const AtaDiskSpec &spec, const std::string &stateFile);

  AtaResult SetPassword(bool user, const Password &password, uint16_t revision);
  AtaResult Unlock(bool user, const Password &password);
  AtaResult DisablePassword(bool user, const Password &password);
  AtaResult FreezeLock();
  // A power cycle: the freeze and the attempt counter end, a set user
  // password locks the disk again.
  void PowerCycle();

  bool enabled() const { return enabled_; }
  bool locked() const { return locked_; }
  bool frozen() const { return frozen_; }
  bool expired() const { return attempts_ == 0; }
  bool masterSet() const { return masterSet_; }
  int attemptsLeft() const { return attempts_; }
  // Word 128 of IDENTIFY DEVICE.
  uint16_t SecurityWord() const;
  // The 512 bytes of IDENTIFY DEVICE as the disk returns them now.
  std::array<uint8_t, 512> Identify() const;

 private:
  void Save() const;
  void CountFailure();

  AtaDiskSpec spec_;
  std::string stateFile_;
  bool enabled_ = false;
  bool locked_ = false;
  bool frozen_ = false;
  bool masterSet_ = false;
  uint16_t masterRevision_ = 0xFFFE;
  int attempts_ = kUnlockAttempts;
  Password user_{};
  Password master_{};
};
