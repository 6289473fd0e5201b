// Shared set-up of the text-mode tests: a running host firmware with HII
// (the font gives cell widths) and consoles, fresh screen buffers, a ConOut
// that records every call before passing it on, and readers of the console
// grid as text and as attributes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "boot/host_boot.h"
#include "console/host_console.h"
#include "driver_runtime.h"
#include "hii/host_hii.h"
#include "hii_strings.h"
#include "host_firmware.h"
#include "screen_buffer.h"
#include "uefi/uefi.h"

// One call that reached ConOut.
struct ConOutCall {
  std::string member;  // "string", "attribute", "cursor", "enable", "clear", "mode", "reset"
  std::u16string text;
  UINTN a = 0, b = 0;
};

// A ConOut that logs each call and forwards it to the host console.
class RecordingConOut {
 public:
  void Install() {
    inner_ = gST->ConOut;
    protocol_ = *inner_;
    protocol_.OutputString = OutputString;
    protocol_.SetAttribute = SetAttribute;
    protocol_.SetCursorPosition = SetCursorPosition;
    protocol_.EnableCursor = EnableCursor;
    protocol_.ClearScreen = ClearScreenCall;
    protocol_.SetMode = SetMode;
    protocol_.Reset = Reset;
    self_ = this;
    gST->ConOut = &protocol_;
  }
  void Remove() {
    if (self_ == this) {
      gST->ConOut = inner_;
      self_ = nullptr;
    }
  }
  std::vector<ConOutCall> calls;
  // Calls other than cursor hiding, which a flush sends per changed row.
  std::vector<ConOutCall> Writes() const {
    std::vector<ConOutCall> out;
    for (const auto &c : calls) {
      if (c.member != "enable") out.push_back(c);
    }
    return out;
  }
  size_t Count(const std::string &member) const {
    size_t n = 0;
    for (const auto &c : calls) n += c.member == member;
    return n;
  }

 private:
  static EFI_STATUS EFIAPI OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *s) {
    self_->calls.push_back({"string", std::u16string(s), 0, 0});
    return self_->inner_->OutputString(self_->inner_, s);
  }
  static EFI_STATUS EFIAPI SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN attribute) {
    self_->calls.push_back({"attribute", u"", attribute, 0});
    return self_->inner_->SetAttribute(self_->inner_, attribute);
  }
  static EFI_STATUS EFIAPI SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN column, UINTN row) {
    self_->calls.push_back({"cursor", u"", column, row});
    return self_->inner_->SetCursorPosition(self_->inner_, column, row);
  }
  static EFI_STATUS EFIAPI EnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN on) {
    self_->calls.push_back({"enable", u"", on, 0});
    return self_->inner_->EnableCursor(self_->inner_, on);
  }
  static EFI_STATUS EFIAPI ClearScreenCall(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *) {
    self_->calls.push_back({"clear", u"", 0, 0});
    return self_->inner_->ClearScreen(self_->inner_);
  }
  static EFI_STATUS EFIAPI SetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN mode) {
    self_->calls.push_back({"mode", u"", mode, 0});
    return self_->inner_->SetMode(self_->inner_, mode);
  }
  static EFI_STATUS EFIAPI Reset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN extended) {
    self_->calls.push_back({"reset", u"", extended, 0});
    return self_->inner_->Reset(self_->inner_, extended);
  }
  static inline RecordingConOut *self_ = nullptr;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *inner_ = nullptr;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL protocol_{};
};

inline std::string Utf8(const std::u16string &text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

class TextUiTest : public ::testing::Test {
 protected:
  // Console text modes of the host: 0 80x25, 2 100x31, 3 128x40.
  void StartConsole(uint32_t mode) {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    ASSERT_EQ(HostHiiInstall(), EFI_SUCCESS);
    HostConsoleOptions options;
    options.initialTextMode = mode;
    ASSERT_EQ(HostConsoleInstall(options), EFI_SUCCESS);
    gScreenColumns = options.textModes[mode].columns;
    gScreenRows = options.textModes[mode].rows;
    gDirtyFirstRow = gDirtyLastRow = kDirtyNone;
    ASSERT_EQ(InitScreenBuffers(), EFI_SUCCESS);
  }
  // The console mode the test starts in.
  virtual uint32_t ConsoleMode() const { return 0; }
  void SetUp() override { StartConsole(ConsoleMode()); }
  void TearDown() override {
    recorder_.Remove();
    FreeScreenBuffers();
    ReleaseStringWidthCache();
    HostFirmwareStop();
  }

  void Flush(UINT64 first, UINT64 last) {
    MarkScreenRowsDirty(first, last);
    FlushScreenBuffer();
  }
  void FlushAll() { Flush(0, gScreenRows - 1); }

  // Console cells (column..column+width-1, row..row+height-1) as text, one
  // string a row; the right half of a wide character is left out.
  static std::vector<std::string> Region(uint32_t column, uint32_t row, uint32_t width, uint32_t height) {
    std::vector<std::string> out;
    for (uint32_t y = row; y < row + height; y++) {
      std::u16string line;
      for (uint32_t x = column; x < column + width; x++) {
        HostTextCell cell = HostConsoleCell(x, y);
        if (!cell.continuation) line += cell.ch;
      }
      out.push_back(Utf8(line));
    }
    return out;
  }
  // The same cells' attributes, each shown by the legend character of its
  // attribute ('?' for one not in the legend).
  static std::vector<std::string> Attributes(uint32_t column, uint32_t row, uint32_t width, uint32_t height,
                                             const std::vector<std::pair<uint8_t, char>> &legend) {
    std::vector<std::string> out;
    for (uint32_t y = row; y < row + height; y++) {
      std::string line;
      for (uint32_t x = column; x < column + width; x++) {
        uint8_t attribute = HostConsoleCell(x, y).attribute;
        char shown = '?';
        for (const auto &[value, letter] : legend) {
          if (value == attribute) shown = letter;
        }
        line += shown;
      }
      out.push_back(line);
    }
    return out;
  }

  RecordingConOut recorder_;
};
