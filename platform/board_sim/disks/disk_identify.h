// The identify data disks return, in their standard layouts: ATA IDENTIFY
// DEVICE (512 bytes, strings with the two bytes of each word swapped),
// NVMe Identify Controller (4,096 bytes) and SCSI standard INQUIRY (36
// bytes), with the fields the board's drivers name a disk by.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kAtaIdentifySize = 512;
constexpr size_t kAtaSerialOffset = 20;  // words 10-19
constexpr size_t kAtaSerialBytes = 20;
constexpr size_t kAtaFirmwareOffset = 46;  // words 23-26
constexpr size_t kAtaFirmwareBytes = 8;
constexpr size_t kAtaModelOffset = 54;  // words 27-46
constexpr size_t kAtaModelBytes = 40;

constexpr size_t kNvmeIdentifySize = 4096;
constexpr size_t kNvmeSerialOffset = 4;
constexpr size_t kNvmeSerialBytes = 20;
constexpr size_t kNvmeModelOffset = 24;
constexpr size_t kNvmeModelBytes = 40;
constexpr size_t kNvmeFirmwareOffset = 64;
constexpr size_t kNvmeFirmwareBytes = 8;

constexpr size_t kInquirySize = 36;
constexpr size_t kInquiryVendorOffset = 8;
constexpr size_t kInquiryVendorBytes = 8;
constexpr size_t kInquiryProductOffset = 16;
constexpr size_t kInquiryProductBytes = 16;

// `text` into bytes[offset, offset + size) padded with spaces; ATA strings
// swap the two bytes of each word.
inline void PutIdentifyString(uint8_t *bytes, size_t offset, size_t size, const std::string &text, bool ataSwap) {
  for (size_t i = 0; i < size; i++) {
    uint8_t c = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
    bytes[offset + (ataSwap ? (i ^ 1) : i)] = c;
  }
}
// The string back as it stands in the data (trailing blanks kept).
inline std::string GetIdentifyString(const uint8_t *bytes, size_t offset, size_t size, bool ataSwap) {
  std::string text;
  for (size_t i = 0; i < size; i++) text += static_cast<char>(bytes[offset + (ataSwap ? (i ^ 1) : i)]);
  return text;
}
