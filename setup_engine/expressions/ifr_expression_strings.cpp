// The string operations of the expression evaluator: conversions to and
// from strings, case changes, concatenation, matching, search, substrings,
// tokens and spans. Operands are popped from the value stack; strings come
// from the control's HII package and results are added to it.
#include "driver_runtime.h"
#include "engine_utility.h"
#include "ifr_expression_internal.h"
#include "ifr_expression_services.h"
#include "uefi/hii/ifr.h"
#include "uefi/protocols/regular_expression.h"

EFI_UNICODE_COLLATION_PROTOCOL *gUnicodeCollation;

namespace {

constexpr UINTN NO_LIMIT = ~static_cast<UINTN>(0);

UINTN Length(const CHAR16 *text) {
  UINTN length = 0;
  while (text[length] != 0) length++;
  return length;
}

// Pops `count` operands; ops[0] is the first popped (the right-most). When
// any of them is undefined, *undefined is set and so is the result, which the
// caller then returns as it stands.
EFI_STATUS PopOperands(IFR_EXPRESSION_VALUE *ops, UINTN count, IFR_EXPRESSION_VALUE *result, bool *undefined) {
  *undefined = false;
  for (UINTN i = 0; i < count; i++) {
    EFI_STATUS status = PopExpressionValue(&ops[i]);
    if (EFI_ERROR(status)) return status;
    *undefined = *undefined || IsExpressionUndefined(&ops[i]);
  }
  if (*undefined) SetExpressionUndefined(result);
  return EFI_SUCCESS;
}

// Locates Unicode Collation on first use.
EFI_STATUS EnsureCollation() {
  if (gUnicodeCollation != nullptr) return EFI_SUCCESS;
  EFI_STATUS status = LocateUnicodeCollation(&gUnicodeCollation);
  if (EFI_ERROR(status)) gUnicodeCollation = nullptr;
  return status;
}

// Upper-cases a string in place: through Unicode Collation when there is
// one, else in the ASCII range.
VOID UpperCase(CHAR16 *text) {
  if (!EFI_ERROR(EnsureCollation())) {
    gUnicodeCollation->StrUpr(gUnicodeCollation, text);
    return;
  }
  for (; *text != 0; text++) {
    if (*text >= u'a' && *text <= u'z') *text = static_cast<CHAR16>(*text - u'a' + u'A');
  }
}

// Loads the strings of operands ops[first..first+count-1] into texts[];
// each must be a string value. EFI_UNSUPPORTED for another type,
// EFI_NOT_FOUND for a missing string. On failure nothing stays allocated.
EFI_STATUS LoadOperandStrings(const CONTROL_INFO *control, const IFR_EXPRESSION_VALUE *ops, UINTN count,
                              CHAR16 **texts) {
  for (UINTN i = 0; i < count; i++) texts[i] = nullptr;
  for (UINTN i = 0; i < count; i++) {
    if (ops[i].Type != EFI_IFR_TYPE_STRING) {
      for (UINTN j = 0; j < i; j++) FreePoolAndClear(&texts[j]);
      return EFI_UNSUPPORTED;
    }
  }
  for (UINTN i = 0; i < count; i++) {
    EFI_STATUS status = LoadExpressionString(control->HiiHandle, &ops[i], &texts[i]);
    if (EFI_ERROR(status)) {
      for (UINTN j = 0; j < i; j++) FreePoolAndClear(&texts[j]);
      return status;
    }
  }
  return EFI_SUCCESS;
}

VOID FreeTexts(CHAR16 **texts, UINTN count) {
  for (UINTN i = 0; i < count; i++) FreePoolAndClear(&texts[i]);
}

// Adds the `count` characters at `text` as a new string.
EFI_STATUS AddSubString(const CONTROL_INFO *control, const CHAR16 *text, UINTN count, IFR_EXPRESSION_VALUE *result) {
  CHAR16 *copy = static_cast<CHAR16 *>(AllocZeroedPool((count + 1) * sizeof(CHAR16)));
  if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
  if (count != 0) memcpy(copy, text, count * sizeof(CHAR16));
  EFI_STATUS status = AddExpressionString(control->HiiHandle, copy, result);
  FreePoolAndClear(&copy);
  return status;
}

// Unsigned decimal digits of `value` into `buffer` (21 characters).
VOID UnsignedDecimal(UINT64 value, CHAR16 *buffer) {
  CHAR16 reversed[21];
  UINTN count = 0;
  do {
    reversed[count++] = static_cast<CHAR16>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (UINTN i = 0; i < count; i++) buffer[i] = reversed[count - 1 - i];
  buffer[count] = 0;
}

// Whether `c` lies in one of the low-high pairs of `ranges`.
bool InRanges(CHAR16 c, const CHAR16 *ranges, UINTN pairs) {
  for (UINTN i = 0; i < pairs; i++) {
    if (c >= ranges[2 * i] && c <= ranges[2 * i + 1]) return true;
  }
  return false;
}

}  // namespace

// Loads a string value's text (see ifr_expression_internal.h).
EFI_STATUS LoadExpressionString(UINT64 hiiHandle, const IFR_EXPRESSION_VALUE *value, CHAR16 **text) {
  *text = nullptr;
  if (value->Type != EFI_IFR_TYPE_STRING) return EFI_UNSUPPORTED;
  if (value->Value.string == 0) return EFI_NOT_FOUND;
  *text = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(hiiHandle), value->Value.string, nullptr);
  return *text != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// TO_STRING: unsigned integers in format 0 (unsigned decimal), 1 (signed
// decimal), 2 (lower-case hex) or 3 (upper-case hex); booleans as "True" or
// "False"; a string stays. Other types and formats: EFI_UNSUPPORTED.
EFI_STATUS ExprToString(const CONTROL_INFO *control, UINT8 format, IFR_EXPRESSION_VALUE *result) {
  IFR_EXPRESSION_VALUE value;
  EFI_STATUS status = PopExpressionValue(&value);
  if (EFI_ERROR(status)) return status;
  if (IsExpressionUndefined(&value)) {
    SetExpressionUndefined(result);
    return EFI_SUCCESS;
  }
  if (value.Type == EFI_IFR_TYPE_STRING) {
    *result = value;
    return EFI_SUCCESS;
  }
  if (value.Type == EFI_IFR_TYPE_BOOLEAN) {
    return AddExpressionString(control->HiiHandle, value.Value.b != 0 ? u"True" : u"False", result);
  }
  if (!IsExpressionUnsigned(&value)) return EFI_UNSUPPORTED;
  CHAR16 text[24];
  UINT64 number = ExpressionNumber(&value);
  switch (format) {
    case EFI_IFR_STRING_UNSIGNED_DEC: UnsignedDecimal(number, text); break;
    case EFI_IFR_STRING_SIGNED_DEC: FormatUnicodeString(text, 24, u"%ld", number); break;
    case EFI_IFR_STRING_LOWERCASE_HEX: FormatUnicodeString(text, 24, u"%lx", number); break;
    case EFI_IFR_STRING_UPPERCASE_HEX: FormatUnicodeString(text, 24, u"%lX", number); break;
    default: return EFI_UNSUPPORTED;
  }
  return AddExpressionString(control->HiiHandle, text, result);
}

// TO_UINT: a string holding "0X" (in any case) gives the hexadecimal number
// after it (at most 16 digits), any other string its leading decimal digits;
// integers, booleans, dates and times keep their value. The result is a
// UINT64; other types: EFI_UNSUPPORTED.
EFI_STATUS ExprToUint(const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result) {
  IFR_EXPRESSION_VALUE value;
  EFI_STATUS status = PopExpressionValue(&value);
  if (EFI_ERROR(status)) return status;
  if (IsExpressionUndefined(&value)) {
    SetExpressionUndefined(result);
    return EFI_SUCCESS;
  }
  if (IsExpressionNumeric(&value)) {
    SetExpressionInteger(result, EFI_IFR_TYPE_NUM_SIZE_64, ExpressionNumber(&value));
    return EFI_SUCCESS;
  }
  if (value.Type != EFI_IFR_TYPE_STRING) return EFI_UNSUPPORTED;
  CHAR16 *text = nullptr;
  status = LoadExpressionString(control->HiiHandle, &value, &text);
  if (EFI_ERROR(status)) return status;
  UpperCase(text);
  UINT64 number = 0;
  const CHAR16 *hex = FindSubString(text, u"0X");
  if (hex != nullptr) {
    CHAR16 digits[17] = {};
    for (UINTN i = 0; i < 16 && hex[2 + i] != 0; i++) digits[i] = hex[2 + i];
    UINTN size = sizeof(number), digitCount = 0;
    HexStringToBuffer(reinterpret_cast<UINT8 *>(&number), &size, digits, &digitCount);
  } else {
    for (const CHAR16 *c = text; *c >= u'0' && *c <= u'9'; c++) number = number * 10 + static_cast<UINT64>(*c - u'0');
  }
  FreePoolAndClear(&text);
  SetExpressionInteger(result, EFI_IFR_TYPE_NUM_SIZE_64, number);
  return EFI_SUCCESS;
}

// TO_LOWER and TO_UPPER through Unicode Collation, as a new string.
EFI_STATUS ExprChangeCase(const CONTROL_INFO *control, BOOLEAN lower, IFR_EXPRESSION_VALUE *result) {
  IFR_EXPRESSION_VALUE value;
  bool undefined = false;
  EFI_STATUS status = PopOperands(&value, 1, result, &undefined);
  if (EFI_ERROR(status) || undefined) return status;
  CHAR16 *text = nullptr;
  status = LoadOperandStrings(control, &value, 1, &text);
  if (EFI_ERROR(status)) return status;
  status = EnsureCollation();
  if (!EFI_ERROR(status)) {
    if (lower) {
      gUnicodeCollation->StrLwr(gUnicodeCollation, text);
    } else {
      gUnicodeCollation->StrUpr(gUnicodeCollation, text);
    }
    status = AddExpressionString(control->HiiHandle, text, result);
  }
  FreePoolAndClear(&text);
  return status;
}

// CATENATE: L followed by R, as a new string.
EFI_STATUS ExprCatenate(const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result) {
  IFR_EXPRESSION_VALUE ops[2];
  bool undefined = false;
  EFI_STATUS status = PopOperands(ops, 2, result, &undefined);
  if (EFI_ERROR(status) || undefined) return status;
  CHAR16 *texts[2];
  status = LoadOperandStrings(control, ops, 2, texts);
  if (EFI_ERROR(status)) return status;
  UINTN right = Length(texts[0]), left = Length(texts[1]);
  CHAR16 *joined = static_cast<CHAR16 *>(AllocZeroedPool((left + right + 1) * sizeof(CHAR16)));
  if (joined == nullptr) {
    status = EFI_OUT_OF_RESOURCES;
  } else {
    memcpy(joined, texts[1], left * sizeof(CHAR16));
    memcpy(joined + left, texts[0], right * sizeof(CHAR16));
    status = AddExpressionString(control->HiiHandle, joined, result);
    FreePoolAndClear(&joined);
  }
  FreeTexts(texts, 2);
  return status;
}

// MATCH: MetaiMatch of the string (first popped) against the pattern.
EFI_STATUS ExprMatch(const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result) {
  IFR_EXPRESSION_VALUE ops[2];
  bool undefined = false;
  EFI_STATUS status = PopOperands(ops, 2, result, &undefined);
  if (EFI_ERROR(status) || undefined) return status;
  CHAR16 *texts[2];
  status = LoadOperandStrings(control, ops, 2, texts);
  if (EFI_ERROR(status)) return status;
  status = EnsureCollation();
  if (!EFI_ERROR(status)) {
    SetExpressionBoolean(result, gUnicodeCollation->MetaiMatch(gUnicodeCollation, texts[0], texts[1]) != 0);
  }
  FreeTexts(texts, 2);
  return status;
}

// Whether a Regular Expression instance lists `syntax`.
static bool SupportsSyntax(EFI_REGULAR_EXPRESSION_PROTOCOL *regex, const EFI_GUID *syntax) {
  UINTN size = 0;
  EFI_REGEX_SYNTAX_TYPE probe;
  if (regex->GetInfo(regex, &size, &probe) == EFI_SUCCESS) {
    return size >= sizeof(probe) && probe == *syntax;
  }
  if (size < sizeof(EFI_REGEX_SYNTAX_TYPE)) return false;
  auto *list = static_cast<EFI_REGEX_SYNTAX_TYPE *>(AllocZeroedPool(size));
  if (list == nullptr) return false;
  bool found = false;
  if (!EFI_ERROR(regex->GetInfo(regex, &size, list))) {
    for (UINTN i = 0; i < size / sizeof(EFI_REGEX_SYNTAX_TYPE) && !found; i++) found = list[i] == *syntax;
  }
  FreePoolAndClear(&list);
  return found;
}

// MATCH2: the string (first popped) against the pattern in the syntax, by
// the first Regular Expression instance that lists it; undefined when none
// does.
EFI_STATUS ExprMatch2(const CONTROL_INFO *control, const EFI_GUID *syntax, IFR_EXPRESSION_VALUE *result) {
  IFR_EXPRESSION_VALUE ops[2];
  bool undefined = false;
  EFI_STATUS status = PopOperands(ops, 2, result, &undefined);
  if (EFI_ERROR(status) || undefined) return status;
  CHAR16 *texts[2];
  status = LoadOperandStrings(control, ops, 2, texts);
  if (EFI_ERROR(status)) return status;
  SetExpressionUndefined(result);
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  if (gBS != nullptr &&
      !EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &EFI_REGULAR_EXPRESSION_PROTOCOL_GUID, nullptr, &count, &handles))) {
    for (UINTN i = 0; i < count; i++) {
      EFI_REGULAR_EXPRESSION_PROTOCOL *regex = nullptr;
      if (EFI_ERROR(gBS->HandleProtocol(handles[i], &EFI_REGULAR_EXPRESSION_PROTOCOL_GUID,
                                        reinterpret_cast<VOID **>(&regex))) ||
          regex == nullptr || !SupportsSyntax(regex, syntax)) {
        continue;
      }
      EFI_REGEX_SYNTAX_TYPE type = *syntax;
      BOOLEAN matched = FALSE;
      EFI_REGEX_CAPTURE *captures = nullptr;
      UINTN captureCount = 0;
      status = regex->MatchString(regex, texts[0], texts[1], &type, &matched, &captures, &captureCount);
      FreePoolAndClear(&captures);
      if (!EFI_ERROR(status)) SetExpressionBoolean(result, matched != 0);
      break;
    }
    FreePoolAndClear(&handles);
  }
  FreeTexts(texts, 2);
  return status;
}

// FIND: the position of the first occurrence of the second popped string in
// the third at or after the start index (first popped); all ones when there
// is none. Format 1 compares case-insensitively.
EFI_STATUS ExprFind(const CONTROL_INFO *control, UINT8 format, IFR_EXPRESSION_VALUE *result) {
  IFR_EXPRESSION_VALUE ops[3];
  bool undefined = false;
  EFI_STATUS status = PopOperands(ops, 3, result, &undefined);
  if (EFI_ERROR(status) || undefined) return status;
  if (format > EFI_IFR_FF_CASE_INSENSITIVE || !IsExpressionUnsigned(&ops[0])) return EFI_UNSUPPORTED;
  CHAR16 *texts[2];
  status = LoadOperandStrings(control, ops + 1, 2, texts);
  if (EFI_ERROR(status)) return status;
  CHAR16 *pattern = texts[0], *string = texts[1];
  if (format == EFI_IFR_FF_CASE_INSENSITIVE) {
    UpperCase(pattern);
    UpperCase(string);
  }
  UINT64 start = ExpressionNumber(&ops[0]);
  UINT64 position = IFR_NOT_FOUND_INDEX;
  if (start <= Length(string)) {
    const CHAR16 *found = FindSubString(string + start, pattern);
    if (found != nullptr) position = static_cast<UINT64>(found - string);
  }
  SetExpressionInteger(result, EFI_IFR_TYPE_NUM_SIZE_64, position);
  FreeTexts(texts, 2);
  return EFI_SUCCESS;
}

// MID: at most `length` (first popped) characters of the string (third)
// from the position (second); empty when the position is past the end.
EFI_STATUS ExprMid(const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result) {
  IFR_EXPRESSION_VALUE ops[3];
  bool undefined = false;
  EFI_STATUS status = PopOperands(ops, 3, result, &undefined);
  if (EFI_ERROR(status) || undefined) return status;
  if (!IsExpressionUnsigned(&ops[0]) || !IsExpressionUnsigned(&ops[1])) return EFI_UNSUPPORTED;
  CHAR16 *string = nullptr;
  status = LoadOperandStrings(control, ops + 2, 1, &string);
  if (EFI_ERROR(status)) return status;
  UINT64 length = ExpressionNumber(&ops[0]), position = ExpressionNumber(&ops[1]);
  UINTN total = Length(string);
  UINTN count = 0;
  if (position < total) {
    UINT64 left = total - position;
    count = static_cast<UINTN>(length < left ? length : left);
  } else {
    position = 0;
  }
  status = AddSubString(control, string + position, count, result);
  FreePoolAndClear(&string);
  return status;
}

// TOKEN: piece `index` (first popped) of the string (third) split at every
// character of the delimiter string (second); empty when there are fewer.
EFI_STATUS ExprToken(const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result) {
  IFR_EXPRESSION_VALUE ops[3];
  bool undefined = false;
  EFI_STATUS status = PopOperands(ops, 3, result, &undefined);
  if (EFI_ERROR(status) || undefined) return status;
  if (!IsExpressionUnsigned(&ops[0])) return EFI_UNSUPPORTED;
  CHAR16 *texts[2];
  status = LoadOperandStrings(control, ops + 1, 2, texts);
  if (EFI_ERROR(status)) return status;
  const CHAR16 *delimiters = texts[0], *string = texts[1];
  UINTN delimiterCount = Length(delimiters);
  UINT64 index = ExpressionNumber(&ops[0]);
  const CHAR16 *piece = string;
  UINTN pieceLength = 0;
  bool exists = true;
  for (UINT64 current = 0;; current++) {
    pieceLength = 0;
    while (piece[pieceLength] != 0) {
      bool isDelimiter = false;
      for (UINTN d = 0; d < delimiterCount && !isDelimiter; d++) isDelimiter = piece[pieceLength] == delimiters[d];
      if (isDelimiter) break;
      pieceLength++;
    }
    if (current == index) break;
    if (piece[pieceLength] == 0) {
      exists = false;
      break;
    }
    piece += pieceLength + 1;
  }
  status = AddSubString(control, piece, exists ? pieceLength : 0, result);
  FreeTexts(texts, 2);
  return status;
}

// SPAN: from the start index (first popped), the position of the first
// character of the string (third) inside (flags 0) or outside (flags 1) the
// character ranges (second: low-high pairs); the length when there is none.
// A start outside a non-empty string: EFI_UNSUPPORTED. A range string with
// an unpaired character gives undefined.
EFI_STATUS ExprSpan(const CONTROL_INFO *control, UINT8 flags, IFR_EXPRESSION_VALUE *result) {
  IFR_EXPRESSION_VALUE ops[3];
  bool undefined = false;
  EFI_STATUS status = PopOperands(ops, 3, result, &undefined);
  if (EFI_ERROR(status) || undefined) return status;
  if (flags > EFI_IFR_FLAGS_FIRST_NON_MATCHING || !IsExpressionUnsigned(&ops[0])) return EFI_UNSUPPORTED;
  CHAR16 *texts[2];
  status = LoadOperandStrings(control, ops + 1, 2, texts);
  if (EFI_ERROR(status)) return status;
  const CHAR16 *ranges = texts[0], *string = texts[1];
  UINTN rangeLength = Length(ranges), length = Length(string);
  UINT64 start = ExpressionNumber(&ops[0]);
  if (length == 0 || start >= length) {
    status = EFI_UNSUPPORTED;
  } else if (rangeLength % 2 != 0) {
    SetExpressionUndefined(result);
  } else {
    UINTN position = static_cast<UINTN>(start);
    bool wantInside = flags == EFI_IFR_FLAGS_FIRST_MATCHING;
    while (position < length && InRanges(string[position], ranges, rangeLength / 2) != wantInside) position++;
    SetExpressionInteger(result, EFI_IFR_TYPE_NUM_SIZE_64, position);
  }
  FreeTexts(texts, 2);
  return status;
}

// LENGTH: the number of characters of a string as a UINT64.
EFI_STATUS ExprLength(const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result) {
  IFR_EXPRESSION_VALUE value;
  EFI_STATUS status = PopExpressionValue(&value);
  if (EFI_ERROR(status)) return status;
  if (IsExpressionUndefined(&value)) {
    SetExpressionUndefined(result);
    return EFI_SUCCESS;
  }
  CHAR16 *text = nullptr;
  if (EFI_ERROR(LoadExpressionString(control->HiiHandle, &value, &text))) return EFI_INVALID_PARAMETER;
  SetExpressionInteger(result, EFI_IFR_TYPE_NUM_SIZE_64, Length(text));
  FreePoolAndClear(&text);
  return EFI_SUCCESS;
}

// TO_BOOLEAN: integers are true when not zero; the strings "true" and
// "false" (in any case) give TRUE and FALSE, other strings undefined; a
// missing string is EFI_INVALID_PARAMETER; other values stay as they are.
EFI_STATUS ExprToBoolean(const CONTROL_INFO *control, IFR_EXPRESSION_VALUE *result) {
  IFR_EXPRESSION_VALUE value;
  EFI_STATUS status = PopExpressionValue(&value);
  if (EFI_ERROR(status)) return status;
  if (IsExpressionUnsigned(&value) || value.Type == EFI_IFR_TYPE_BOOLEAN) {
    SetExpressionBoolean(result, ExpressionNumber(&value) != 0);
    return EFI_SUCCESS;
  }
  if (value.Type != EFI_IFR_TYPE_STRING) {
    *result = value;
    return EFI_SUCCESS;
  }
  CHAR16 *text = nullptr;
  if (EFI_ERROR(LoadExpressionString(control->HiiHandle, &value, &text))) return EFI_INVALID_PARAMETER;
  UpperCase(text);
  if (CompareStringsN(text, u"TRUE", NO_LIMIT) == 0) {
    SetExpressionBoolean(result, true);
  } else if (CompareStringsN(text, u"FALSE", NO_LIMIT) == 0) {
    SetExpressionBoolean(result, false);
  } else {
    SetExpressionUndefined(result);
  }
  FreePoolAndClear(&text);
  return EFI_SUCCESS;
}
