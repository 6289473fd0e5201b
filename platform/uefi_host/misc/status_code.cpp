// The status code runtime protocol: every report goes into a log that tests
// read; string data (ASCII or UCS-2) is decoded into text.
#include <cstring>

#include "misc/host_misc.h"

namespace {

std::vector<HostStatusCodeRecord> gLog;

// Longest debug text kept; reports carry at most a couple of kilobytes.
constexpr size_t kMaxText = 64 * 1024;

std::string DecodeString(const EFI_STATUS_CODE_STRING_DATA *data) {
  std::string text;
  if (data->StringType == EfiStringAscii && data->String.Ascii) {
    for (const CHAR8 *p = data->String.Ascii; *p && text.size() < kMaxText; ++p) text.push_back(*p);
  } else if (data->StringType == EfiStringUnicode && data->String.Unicode) {
    for (const CHAR16 *p = data->String.Unicode; *p && text.size() < kMaxText; ++p)
      text.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
  }
  return text;
}

}  // namespace

const std::vector<HostStatusCodeRecord> &HostStatusCodeLog() { return gLog; }
void HostStatusCodeClear() { gLog.clear(); }

// Records one report. Data is read only within its own HeaderSize + Size.
EFI_STATUS EFIAPI HostReportStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                       const EFI_GUID *CallerId, EFI_STATUS_CODE_DATA *Data) {
  HostStatusCodeRecord record = {};
  record.type = Type;
  record.value = Value;
  record.instance = Instance;
  record.hasCallerId = CallerId != nullptr;
  if (CallerId) record.callerId = *CallerId;
  if (Data && Data->HeaderSize >= sizeof(EFI_STATUS_CODE_DATA)) {
    record.hasData = true;
    record.dataType = Data->Type;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(Data) + Data->HeaderSize;
    record.data.assign(bytes, bytes + Data->Size);
    size_t total = static_cast<size_t>(Data->HeaderSize) + Data->Size;
    if (Data->Type == EFI_STATUS_CODE_DATA_TYPE_STRING_GUID && total >= sizeof(EFI_STATUS_CODE_STRING_DATA))
      record.text = DecodeString(reinterpret_cast<const EFI_STATUS_CODE_STRING_DATA *>(Data));
  }
  gLog.push_back(std::move(record));
  return EFI_SUCCESS;
}
