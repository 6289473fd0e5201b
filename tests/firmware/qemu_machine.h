// A QEMU machine that tests drive as a person would: Debian's OVMF (or an
// image made from it) on q35, the serial console in a file, QEMU's monitor
// on a socket for keys (sendkey) and screen dumps (screendump), a FAT drive
// over a folder. KVM is used where it runs this firmware, TCG otherwise.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qemu_test {

// A whole file's bytes (none when it cannot be read), and bytes written as a file.
std::vector<uint8_t> ReadBytes(const std::filesystem::path &path);
void WriteBytes(const std::filesystem::path &path, const std::vector<uint8_t> &bytes);

struct QemuConfig {
  std::string program;            // qemu-system-x86_64
  std::string code;               // the firmware image (read only)
  std::filesystem::path vars;     // the variable store image (written)
  std::filesystem::path dir;      // the run's folder: serial, monitor socket, QEMU's log
  std::filesystem::path fat;      // a folder shown as a FAT disk; empty for none
  std::string accel = "tcg";      // kvm or tcg
  std::vector<std::string> extra; // further arguments
};

// Accelerators to try in order: SETUP_QEMU_ACCEL when set, else KVM (when
// /dev/kvm opens) and then TCG.
std::vector<std::string> QemuAccelerators();

class QemuMachine {
 public:
  QemuMachine() = default;
  QemuMachine(const QemuMachine &) = delete;
  QemuMachine &operator=(const QemuMachine &) = delete;
  ~QemuMachine() { Kill(); }

  // Starts QEMU and connects to its monitor; false with *why otherwise.
  bool Start(const QemuConfig &config, std::string *why);
  // An HMP command; its answer (the text before the next prompt).
  bool Monitor(const std::string &command, std::string *answer = nullptr);
  bool SendKey(const std::string &keys) { return Monitor("sendkey " + keys); }
  // The screen as a PPM file (screendump); false when none was written.
  bool ScreenDump(const std::filesystem::path &ppm);
  // The serial output so far and QEMU's own output.
  std::string Serial() const;
  std::string Log() const;
  // True once QEMU has ended; *status then its exit status.
  bool Ended(int *status = nullptr);
  bool WaitForEnd(std::chrono::seconds limit, int *status = nullptr);
  // KVM refused this firmware (the run must be made again with TCG).
  bool KvmFailed() const;
  void Kill();

 private:
  QemuConfig config_;
  pid_t pid_ = -1;
  int monitor_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

}  // namespace qemu_test
