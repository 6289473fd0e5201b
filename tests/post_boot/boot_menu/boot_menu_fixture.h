// The whole machine for the boot-menu tests: the host firmware over a store
// file, the simulated board, our driver loaded from the board's volume and
// started, the consoles, the engine's data, and boot options written as the
// operating system writes them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "board_input.h"
#include "board_sim.h"
#include "boot_manager_actions.h"
#include "boot_menu.h"
#include "boot/host_boot_images.h"
#include "confirm_requests.h"
#include "boot_options.h"
#include "console/host_console.h"
#include "driver_runtime.h"
#include "hii/host_hii.h"
#include "host_firmware.h"
#include "misc/host_misc.h"
#include "post_manager.h"
#include "post_hotkeys.h"
#include "screen_buffer.h"
#include "setup_driver.h"
#include "setup_engine.h"
#include "setup_string_package.h"

namespace boot_menu_test {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes &b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// Boot#### bytes: attributes, a file-path node of `file`, the description.
inline Bytes LoadOption(uint32_t attributes, const std::u16string &description, const std::u16string &file) {
  Bytes path = {4, 4};
  Put16(path, static_cast<uint16_t>(4 + 2 * (file.size() + 1)));
  for (char16_t c : file) Put16(path, c);
  Put16(path, 0);
  path.insert(path.end(), {0x7F, 0xFF, 4, 0});
  Bytes out;
  Put16(out, static_cast<uint16_t>(attributes));
  Put16(out, static_cast<uint16_t>(attributes >> 16));
  Put16(out, static_cast<uint16_t>(path.size()));
  for (char16_t c : description) Put16(out, c);
  Put16(out, 0);
  out.insert(out.end(), path.begin(), path.end());
  return out;
}

inline std::string Utf8Of(const std::u16string &text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Console cells of one row as text.
inline std::string ConsoleRow(uint32_t row, uint32_t column = 0, uint32_t width = 100) {
  std::u16string line;
  for (uint32_t x = column; x < column + width; x++) {
    HostTextCell cell = HostConsoleCell(x, row);
    if (!cell.continuation) line += cell.ch;
  }
  return Utf8Of(line);
}

class BootMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/boot-menu-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    HostFirmwareConfig config;
    config.variableStorePath = dir_ + "/variables.bin";
    ASSERT_NE(HostFirmwareStart(config), nullptr);
    ASSERT_EQ(HostHiiInstall(), EFI_SUCCESS);
    std::string why;
    ASSERT_TRUE(BoardSimStart(BoardSimOptions(), &why)) << why;
    BeforeDriverStarts();
    if (HasFatalFailure()) return;
    EFI_HANDLE image = nullptr;
    ASSERT_EQ(BoardSimLoadSetupDriver(SetupDriverEntry, gSetupStringPackageList, gSetupStringPackageListSize, &image),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->StartImage(image, nullptr, nullptr), EFI_SUCCESS);
    ASSERT_EQ(BoardSimConnectConsoles(), EFI_SUCCESS);
    // The boxes read keys through the board's key-data keyboard.
    ASSERT_EQ(BoardInputInstall(), EFI_SUCCESS);
    ASSERT_EQ(InitSetupData(), EFI_SUCCESS);
  }
  // What a test installs on the board before the driver starts (its forms).
  virtual void BeforeDriverStarts() {}
  void TearDown() override {
    StopKeys();
    for (const auto &saved : savedMembers_) gPostManager.Member[saved.first] = saved.second;
    savedMembers_.clear();
    FreeBootMenuList();
    FreeLoadOptions();
    gSetupRequested = 0;
    if (HostFirmwareRunning()) HostFirmwareStop();
    std::filesystem::remove_all(dir_);
  }

  // Boot0000.. with the given descriptions (a leading '-' makes the option
  // inactive) in BootOrder order, then the boot manager's records. Option i
  // boots the host image of "\EFI\Ei\LOADER.EFI", a loader that returns
  // `exit` (an error: the boot failed and the menu goes on).
  void AddOptions(const std::vector<std::u16string> &descriptions, EFI_STATUS exit = EFI_LOAD_ERROR) {
    Bytes order;
    for (size_t i = 0; i < descriptions.size(); i++) {
      std::u16string d = descriptions[i];
      uint32_t attributes = 1;
      if (!d.empty() && d[0] == u'-') {
        attributes = 0;
        d = d.substr(1);
      }
      char16_t name[9];
      static const char16_t kHex[] = u"0123456789ABCDEF";
      name[0] = u'B', name[1] = u'o', name[2] = u'o', name[3] = u't';
      for (int k = 0; k < 4; k++) name[4 + k] = kHex[(i >> (12 - 4 * k)) & 0xF];
      name[8] = 0;
      std::string file = "\\EFI\\E" + std::to_string(i) + "\\LOADER.EFI";
      files_.push_back(file);
      HostBootImageSpec spec;
      spec.filePath = files_.back().c_str();
      spec.exitStatus = exit;
      int image = HostAddBootImage(spec);
      ASSERT_GE(image, 0);
      images_.push_back(image);
      Bytes value = LoadOption(attributes, d, std::u16string(file.begin(), file.end()));
      ASSERT_EQ(Store(name, EFI_GLOBAL_VARIABLE_GUID, value), EFI_SUCCESS);
      Put16(order, static_cast<uint16_t>(i));
    }
    ASSERT_EQ(Store(u"BootOrder", EFI_GLOBAL_VARIABLE_GUID, order), EFI_SUCCESS);
    ASSERT_EQ(EnumerateLoadOptions(), EFI_SUCCESS);
  }
  static EFI_STATUS Store(const char16_t *name, const EFI_GUID &guid, const Bytes &value, uint32_t attributes = 7) {
    return gRT->SetVariable(const_cast<CHAR16 *>(name), const_cast<EFI_GUID *>(&guid), attributes, value.size(),
                            const_cast<uint8_t *>(value.data()));
  }
  static Bytes Stored(const char16_t *name, const EFI_GUID &guid, uint32_t *attributes = nullptr) {
    Bytes value(1024);
    UINTN size = value.size();
    if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(name), const_cast<EFI_GUID *>(&guid), attributes, &size,
                                   value.data()))) {
      return {};
    }
    value.resize(size);
    return value;
  }
  // The text screen in the console's mode, as a setup screen has it.
  void StartTextScreen() {
    UINTN columns = 0, rows = 0;
    ASSERT_EQ(gST->ConOut->QueryMode(gST->ConOut, static_cast<UINTN>(gST->ConOut->Mode->Mode), &columns, &rows),
              EFI_SUCCESS);
    gScreenColumns = columns;
    gScreenRows = rows;
    ASSERT_EQ(InitScreenBuffers(), EFI_SUCCESS);
  }
  // The options whose loaders ran, in order.
  std::vector<uint16_t> Launches() const {
    std::vector<uint16_t> options;
    for (const HostBootImageRun &run : HostBootImageRuns()) {
      for (size_t i = 0; i < images_.size(); i++) {
        if (images_[i] == run.image) options.push_back(static_cast<uint16_t>(i));
      }
    }
    return options;
  }

  // Types one key every 0.2 s of virtual time; `onKey(i)` runs just before
  // key i is typed (and once more after the last), while the menu is up.
  void TypeKeys(std::vector<HostKey> keys, std::function<void(size_t)> onKey = nullptr) {
    keys_ = std::move(keys);
    onKey_ = std::move(onKey);
    next_ = 0;
    ASSERT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Tick, this, &timer_), EFI_SUCCESS);
    ASSERT_EQ(gBS->SetTimer(timer_, TimerPeriodic, 2000000), EFI_SUCCESS);
  }
  void StopKeys() {
    if (timer_ != nullptr && HostFirmwareRunning()) gBS->CloseEvent(timer_);
    timer_ = nullptr;
  }

  // Puts `member` into a slot of the post manager, as the graphical setup
  // does while it runs; TearDown puts the driver's own back.
  template <typename F>
  void ReplacePostManagerMember(POST_MANAGER_SLOT slot, F member) {
    savedMembers_.push_back({slot, gPostManager.Member[slot]});
    gPostManager.Member[slot] = reinterpret_cast<EFI_STATUS(EFIAPI *)()>(reinterpret_cast<void (*)()>(member));
  }

  std::string dir_;
  std::deque<std::string> files_;
  std::vector<int> images_;

 private:
  std::vector<std::pair<UINTN, EFI_STATUS(EFIAPI *)()>> savedMembers_;
  static VOID EFIAPI Tick(EFI_EVENT, VOID *context) {
    auto *self = static_cast<BootMenuTest *>(context);
    if (self->next_ > self->keys_.size()) return;
    if (self->onKey_) self->onKey_(self->next_);
    if (self->next_ < self->keys_.size()) HostConsoleQueueKey(self->keys_[self->next_]);
    self->next_++;
  }
  std::vector<HostKey> keys_;
  std::function<void(size_t)> onKey_;
  size_t next_ = 0;
  EFI_EVENT timer_ = nullptr;
};

inline const HostKey kUp = {0x01, 0, 0, 0};
inline const HostKey kDown = {0x02, 0, 0, 0};
inline const HostKey kEnter = {0, u'\r', 0, 0};
inline const HostKey kEsc = {0x17, 0, 0, 0};

}  // namespace boot_menu_test
