// Reset-button defaults and DEFAULT expressions (see page_defaults.h).
#include "page_defaults.h"

#include <cstring>

#include "form_seams.h"
#include "form_tables.h"
#include "ifr_expression.h"
#include "ifr_expression_services.h"
#include "ifr_scope_walk.h"
#include "uefi/hii/ifr.h"

namespace {

// The default id whose expression defaults also go to the standard cache.
constexpr UINT16 DEFAULT_ID_ALSO_STANDARD = 1;

// The statement op-code of a control; null when it has none.
const UINT8 *StatementOf(const CONTROL_INFO *control) {
  return reinterpret_cast<const UINT8 *>(static_cast<UINTN>(control->Statement));
}

// Length and scope bit of an op-code header.
UINT8 LengthOf(const UINT8 *op) { return op[1] & EFI_IFR_LENGTH_MASK; }
bool OpensScope(const UINT8 *op) { return (op[1] & EFI_IFR_SCOPE_BIT) != 0; }

// The varstore offset of a control's question; false without storage.
bool QuestionOffset(const CONTROL_INFO *control, UINT16 *offset) {
  const UINT8 *statement = StatementOf(control);
  if (statement == nullptr || LengthOf(statement) < QUESTION_MIN_LENGTH) {
    return false;
  }
  UINT16 varStore = 0;
  memcpy(&varStore, statement + QUESTION_VARSTORE_ID, sizeof(varStore));
  memcpy(offset, statement + QUESTION_VAR_OFFSET, sizeof(*offset));
  return varStore != 0 && control->ValueWidth != 0;
}

// The END that closes the scope opened by `op` within its package; null
// when the scope is damaged or does not close there.
const UINT8 *ScopeEnd(const UINT8 *op) {
  UINTN available = IfrBytesAvailable(op);
  UINTN span = IfrScopeSpan(op, available, nullptr);
  if (span == 0 || !OpensScope(op)) return nullptr;
  // The last op-code of the span is the END.
  const UINT8 *last = op;
  for (UINTN offset = 0; offset < span; offset += IfrOpcodeLength(op + offset, available - offset)) {
    last = op + offset;
  }
  return last[0] == EFI_IFR_END_OP ? last : nullptr;
}

// The first DEFAULT with an expression directly or deeper in the scope of
// `statement` (within its package); null when there is none.
const UINT8 *FirstDefaultExpression(const UINT8 *statement) {
  if (statement == nullptr || !OpensScope(statement)) return nullptr;
  UINTN available = IfrBytesAvailable(statement);
  UINTN depth = 1;
  UINTN offset = IfrOpcodeLength(statement, available);
  while (depth != 0 && offset != 0) {
    const UINT8 *at = statement + offset;
    UINT8 length = IfrOpcodeLength(at, available - offset);
    if (length == 0) return nullptr;
    if (at[0] == EFI_IFR_DEFAULT_OP) {
      return OpensScope(at) ? at : nullptr;
    }
    if (OpensScope(at)) {
      depth++;
    } else if (at[0] == EFI_IFR_END_OP) {
      depth--;
    }
    offset += length;
  }
  return nullptr;
}

// Writes `width` bytes into the standard defaults cache when it holds them.
VOID WriteStandardDefault(UINT32 index, UINT16 offset, UINT32 width, const VOID *bytes) {
  if (gStdDefaultsCache == nullptr || index >= gVariableCacheEntries) return;
  VARIABLE_CACHE_ENTRY *entry = &gStdDefaultsCache[index];
  if (entry->Buffer == nullptr || offset + static_cast<UINT64>(width) > entry->Size) return;
  memcpy(entry->Buffer + offset, bytes, width);
}

}  // namespace

// Each control's default-store entries of `defaultId` and its expression
// default go to its storage.
EFI_STATUS LoadPageDefaults(const CONTROL_INFO *control, UINT16 defaultId) {
  PAGE_INFO *page = nullptr;
  if (control == nullptr || EFI_ERROR(GetPageRecord(control->PageNumber, &page)) || page->HiiHandle == 0) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS status = EFI_SUCCESS;
  for (UINT32 i = 0; i < page->ControlCount; i++) {
    CONTROL_INFO *each = GetPageControl(page, i);
    UINT16 offset = 0;
    if (each == nullptr || !QuestionOffset(each, &offset)) continue;
    UINT32 width = each->ValueWidth < each->DefaultWidth ? each->ValueWidth : each->DefaultWidth;
    for (UINT32 entry = 0; entry < each->DefaultStoreCount; entry++) {
      UINT8 *stored = ControlDefaultStoreEntry(each, entry);
      UINT16 id = 0;
      memcpy(&id, stored, sizeof(id));
      if (id == defaultId && width != 0) {
        status = SetSetupValue(each->VariableIndex, offset, width, stored + sizeof(id));
      }
    }
    if ((each->Flags & CONTROL_FLAG_DEFAULT_NOT_STORED) != 0) {
      EFI_IFR_TYPE_VALUE value;
      UINT16 valueWidth = EvaluateDefaultExpression(each, &value);
      if (valueWidth != 0) {
        status = SetSetupValue(each->VariableIndex, offset, valueWidth, &value);
        if (defaultId == DEFAULT_ID_ALSO_STANDARD) {
          WriteStandardDefault(each->VariableIndex, offset, valueWidth, &value);
        }
      }
    }
  }
  return status;
}

// A temporary control runs the DEFAULT's expression: its condition is the
// op-code after the DEFAULT and its statement the DEFAULT's END.
UINT16 EvaluateDefaultExpression(const CONTROL_INFO *control, EFI_IFR_TYPE_VALUE *value) {
  if (control == nullptr || value == nullptr) return 0;
  memset(value, 0, sizeof(*value));
  const UINT8 *defaultOp = FirstDefaultExpression(StatementOf(control));
  const UINT8 *end = defaultOp != nullptr ? ScopeEnd(defaultOp) : nullptr;
  if (end == nullptr) return 0;
  CONTROL_INFO temporary = {};
  temporary.HiiHandle = control->HiiHandle;
  temporary.PageNumber = control->PageNumber;
  temporary.QuestionId = control->QuestionId;
  temporary.Condition = static_cast<UINT64>(reinterpret_cast<UINTN>(defaultOp + LengthOf(defaultOp)));
  temporary.Statement = static_cast<UINT64>(reinterpret_cast<UINTN>(end));
  IFR_EXPRESSION_VALUE result;
  UINTN consumed = 0;
  EFI_STATUS status = EvaluateIfrExpression(&temporary, &result, &consumed);
  if (EFI_ERROR(status) || result.Type > EFI_IFR_TYPE_DATE) return 0;
  UINT16 width = control->ValueWidth < sizeof(*value) ? control->ValueWidth : static_cast<UINT16>(sizeof(*value));
  if (width > sizeof(UINT64)) width = sizeof(UINT64);
  memcpy(value, &result.Value, width);
  return width;
}
