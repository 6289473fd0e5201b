// The index parser. Each tag is searched after the previous one; a value
// runs from the tag to the line feed (or the end of the text); a record
// counts only when its version, date and a path with a separator are all
// there.
#include "update_index.h"

#include "driver_runtime.h"
#include "net_debug.h"

namespace {

constexpr UINT64 kDefaultVersion = 315;  // "%a%a" of "03" and "15"

struct Text {
  const CHAR8 *bytes;
  UINTN length;
};

// The offset of `tag` at or after `from`, or `length` when there is none.
UINTN Find(const Text &text, UINTN from, const CHAR8 *tag) {
  UINTN tagLength = 0;
  while (tag[tagLength] != 0) ++tagLength;
  for (UINTN at = from; at + tagLength <= text.length; ++at) {
    UINTN i = 0;
    while (i < tagLength && text.bytes[at + i] == tag[i]) ++i;
    if (i == tagLength) return at;
  }
  return text.length;
}

// The value after a tag: leading tabs and blanks skipped, up to the line feed.
Text ValueAfter(const Text &text, UINTN tagAt, UINTN tagLength) {
  UINTN at = tagAt + tagLength;
  while (at < text.length && (text.bytes[at] == ' ' || text.bytes[at] == '\t')) ++at;
  UINTN end = at;
  while (end < text.length && text.bytes[end] != '\n') ++end;
  return {text.bytes + at, end - at};
}

// The decimal number at the start of `value`; FALSE when it has no digit or
// does not fit.
BOOLEAN Decimal(const Text &value, UINTN *at, UINT64 *number) {
  UINT64 result = 0;
  UINTN start = *at;
  while (*at < value.length && value.bytes[*at] >= '0' && value.bytes[*at] <= '9') {
    if (result > (0xFFFFFFFFFFFFFFFFULL - 9) / 10) return FALSE;
    result = result * 10 + static_cast<UINT64>(value.bytes[*at] - '0');
    ++*at;
  }
  *number = result;
  return *at > start;
}

CHAR16 *Widen(const CHAR8 *bytes, UINTN length) {
  CHAR16 *out = static_cast<CHAR16 *>(RuntimeAllocZeroed((length + 1) * sizeof(CHAR16)));
  if (out == nullptr) return nullptr;
  for (UINTN i = 0; i < length; ++i) out[i] = static_cast<UINT8>(bytes[i]);
  return out;
}

// day "/" month "/" year; FALSE when a part is missing.
BOOLEAN ParseReleaseDate(const Text &value, UPDATE_INDEX_INFO *record) {
  UINTN at = 0;
  UINT64 day = 0, month = 0, year = 0;
  if (!Decimal(value, &at, &day) || at >= value.length || value.bytes[at++] != '/') return FALSE;
  if (!Decimal(value, &at, &month) || at >= value.length || value.bytes[at++] != '/') return FALSE;
  if (!Decimal(value, &at, &year)) return FALSE;
  record->Day = static_cast<UINT8>(day);
  record->Month = static_cast<UINT8>(month);
  record->Year = static_cast<UINT16>((year - 2000) % 256);
  NetDebugPrint("Day=%d    Month=%d    Year=%d\n", day, month, year);
  return TRUE;
}

// Splits the path at its last separator into ROMPath and Name. The value
// starts at its first "\" (else "/"); a carriage return ending the line is
// not part of the name. EFI_NOT_FOUND without a separator or a name.
EFI_STATUS GetPath(const Text &value, UPDATE_INDEX_INFO *record) {
  UINTN length = value.length;
  if (length > 0 && value.bytes[length - 1] == '\r') --length;
  CHAR8 separator = '\\';
  UINTN first = 0;
  while (first < length && value.bytes[first] != separator) ++first;
  if (first == length) {
    separator = '/';
    first = 0;
    while (first < length && value.bytes[first] != separator) ++first;
  }
  if (first == length) {
    NetDebugPrint("GetPath: can't find symbol\n");
    return EFI_NOT_FOUND;
  }
  UINTN last = length - 1;
  while (value.bytes[last] != separator) --last;
  if (last + 1 == length) return EFI_NOT_FOUND;
  record->ROMPath = Widen(value.bytes + first, last - first);
  record->Name = Widen(value.bytes + last + 1, length - last - 1);
  if (record->ROMPath == nullptr || record->Name == nullptr) return EFI_OUT_OF_RESOURCES;
  NetDebugPrint("Rom path is %s\n", record->ROMPath);
  NetDebugPrint("Rom name is %s\n", record->Name);
  return EFI_SUCCESS;
}

VOID ClearTexts(UPDATE_INDEX_INFO *record) {
  RuntimeFree(record->Name);
  RuntimeFree(record->ROMPath);
  record->Name = nullptr;
  record->ROMPath = nullptr;
}

}  // namespace

VOID FreeUpdateIndex(UPDATE_INDEX_INFO *records) {
  if (records == nullptr) return;
  for (UINTN i = 0; i < UPDATE_INDEX_MAX_RECORDS; ++i) ClearTexts(&records[i]);
  RuntimeFree(records);
}

EFI_STATUS AnalyzeIdx(HTTP_CONTEXT *context, const CHAR8 *text, UINTN length, UPDATE_INDEX_INFO **out) {
  if (text == nullptr || out == nullptr) return EFI_INVALID_PARAMETER;
  *out = nullptr;
  UINTN textLength = 0;
  while (textLength < length && text[textLength] != 0) ++textLength;
  Text index = {text, textLength};
  UPDATE_INDEX_INFO *records =
      static_cast<UPDATE_INDEX_INFO *>(RuntimeAllocZeroed(UPDATE_INDEX_MAX_RECORDS * sizeof(UPDATE_INDEX_INFO)));
  if (records == nullptr) return EFI_OUT_OF_RESOURCES;
  NetDebugPrint("==============================================\n");
  NetDebugPrint("AnalyzeIdx\n");
  UINTN count = 0, best = UPDATE_INDEX_MAX_RECORDS;
  UINTN from = 0;
  EFI_STATUS status = EFI_SUCCESS;
  while (count < UPDATE_INDEX_MAX_RECORDS) {
    UPDATE_INDEX_INFO *record = &records[count];
    UINTN versionAt = Find(index, from, "<version>");
    if (versionAt == textLength) {
      NetDebugPrint("can't find <version>\n");
      break;
    }
    Text value = ValueAfter(index, versionAt, 9);
    UINTN at = 0;
    UINT64 version = 0;
    BOOLEAN hasVersion = Decimal(value, &at, &version);
    UINTN dateAt = Find(index, versionAt, "<release-date>");
    if (dateAt == textLength) {
      NetDebugPrint("can't find <release-date>\n");
      break;
    }
    UINTN pathAt = Find(index, dateAt, "<path>");
    if (pathAt == textLength) {
      NetDebugPrint("can't find <path>\n");
      break;
    }
    from = pathAt + 6;
    *record = {};
    record->Version = version;
    NetDebugPrint("Version=%04d\n", version);
    if (!hasVersion || !ParseReleaseDate(ValueAfter(index, dateAt, 14), record)) {
      NetDebugPrint("AnalyzeIdx: record without a version or date skipped\n");
      continue;
    }
    status = GetPath(ValueAfter(index, pathAt, 6), record);
    if (status == EFI_OUT_OF_RESOURCES) break;
    if (EFI_ERROR(status)) {
      ClearTexts(record);
      status = EFI_SUCCESS;
      continue;
    }
    if (best == UPDATE_INDEX_MAX_RECORDS || records[best].Version < version) best = count;
    ++count;
  }
  if (status == EFI_OUT_OF_RESOURCES) {
    FreeUpdateIndex(records);
    return status;
  }
  // Record 0 is the newest complete record, all its fields from that record.
  if (best != UPDATE_INDEX_MAX_RECORDS && best != 0) {
    UPDATE_INDEX_INFO first = records[0];
    records[0] = records[best];
    records[best] = first;
  }
  if (count == 0) {
    ClearTexts(&records[0]);
    records[0] = {};
    records[0].Version = kDefaultVersion;
  }
  NetDebugPrint("(**Dataptr).Version :%04d\n", records[0].Version);
  if (context != nullptr) context->IndexCount = static_cast<UINT8>(count);
  *out = records;
  return EFI_SUCCESS;
}
