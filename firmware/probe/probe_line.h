// One line of the probe's text, built in a fixed buffer (cut at its end)
// and handed whole to a sink.
#pragma once

#include "uefi/uefi.h"

// Receives one finished probe line (without the "forms-probe " marker).
typedef void (*PROBE_LINE_SINK)(const char *text, UINTN length);

class ProbeLine {
 public:
  ProbeLine &Text(const char *text) {
    while (*text != 0 && length_ < sizeof(text_)) text_[length_++] = *text++;
    return *this;
  }
  ProbeLine &Dec(UINT64 value) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0 && length_ < sizeof(text_)) text_[length_++] = digits[--n];
    return *this;
  }
  ProbeLine &Hex(UINT64 value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0 && length_ < sizeof(text_); shift -= 4) {
      text_[length_++] = kHexDigits[(value >> shift) & 0xF];
    }
    return *this;
  }
  // Each byte as two hex digits.
  ProbeLine &Bytes(const VOID *data, UINTN size) {
    const UINT8 *bytes = static_cast<const UINT8 *>(data);
    for (UINTN i = 0; i < size; i++) Hex(bytes[i], 2);
    return *this;
  }
  ProbeLine &Guid(const EFI_GUID &g) {
    Hex(g.Data1, 8).Text("-").Hex(g.Data2, 4).Text("-").Hex(g.Data3, 4).Text("-");
    for (int i = 0; i < 8; i++) {
      if (i == 2) Text("-");
      Hex(g.Data4[i], 2);
    }
    return *this;
  }
  void End(PROBE_LINE_SINK sink) { sink(text_, length_); }

 private:
  static constexpr char kHexDigits[] = "0123456789abcdef";
  char text_[320];
  UINTN length_ = 0;
};
