// One statement and its scope: storage, width, default values, default-store
// entries and the control flags the scope's op-codes give.
#include <cstring>

#include "engine_utility.h"
#include "form_seams.h"
#include "ifr_parser.h"
#include "ifr_question_scope.h"
#include "ifr_scope_walk.h"
#include "uefi/hii/ifr.h"

// Decodes an IFR value of `type` from `value` (at most `available` bytes)
// into `out` (QUESTION_VALUE_BYTES) and sets *width. Buffer and reference
// values keep the width the caller set; a DEFAULT of type OTHER takes the
// constant of a VALUE expression that opens its scope (`op`, `opAvailable`).
static VOID DecodeIfrValue(UINT8 type, const UINT8 *value, UINT32 available, UINT16 *width, UINT8 *out,
                           const UINT8 *op, UINT32 opAvailable) {
  // Clearing first means an early return or a short value leaves zeros in the remaining bytes.
  memset(out, 0, QUESTION_VALUE_BYTES);
  switch (type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_BOOLEAN:
      *width = 1;
      break;
    case EFI_IFR_TYPE_NUM_SIZE_16:
    case EFI_IFR_TYPE_STRING:
      *width = 2;
      break;
    case EFI_IFR_TYPE_NUM_SIZE_32:
      *width = 4;
      break;
    case EFI_IFR_TYPE_NUM_SIZE_64:
      *width = 8;
      break;
    case EFI_IFR_TYPE_TIME:
      *width = 3;
      break;
    case EFI_IFR_TYPE_DATE:
      *width = 4;
      break;
    case EFI_IFR_TYPE_OTHER: {
      *width = 0;
      // Four more bytes are needed after the DEFAULT: the 2-byte headers of the VALUE op-code and
      // of the constant behind it.
      if (op == nullptr || !IfrOpensScope(op) || opAvailable < IfrLength(op) + 4u) {
        return;
      }
      const UINT8 *valueOp = op + IfrLength(op);
      UINT32 left = opAvailable - IfrLength(op);
      // The VALUE must come directly after the DEFAULT and open a scope; anything else leaves
      // width 0, which the caller reads as no constant.
      if (valueOp[0] != EFI_IFR_VALUE_OP || !IfrOpensScope(valueOp) || left < IfrLength(valueOp) + 2u) {
        return;
      }
      const UINT8 *constant = valueOp + IfrLength(valueOp);
      UINT8 constantLength = IfrLength(constant);
      if (constantLength > left - IfrLength(valueOp)) {
        return;
      }
      // Only the four sized unsigned constants are taken. A UINT16 constant needs 4 bytes, 2 of
      // header and 2 of data, and gives width 2; any other expression leaves width 0.
      UINT16 size = constant[0] == EFI_IFR_UINT8_OP    ? 1
                    : constant[0] == EFI_IFR_UINT16_OP ? 2
                    : constant[0] == EFI_IFR_UINT32_OP ? 4
                    : constant[0] == EFI_IFR_UINT64_OP ? 8
                                                       : 0;
      if (size != 0 && constantLength >= 2u + size) {
        memcpy(out, constant + 2, size);
        *width = size;
      }
      // The constant has already been copied, so the shared copy from the value bytes below must
      // not run.
      return;
    }
    case EFI_IFR_TYPE_BUFFER:
    case EFI_IFR_TYPE_REF:
      break;
    default:
      *width = 0;
      return;
  }
  // Only the copy is clamped, not the width: a 32-bit value with 2 bytes available copies 2,
  // leaves 2 zero and still reports width 4.
  UINT32 copy = *width;
  if (copy > available) {
    copy = available;
  }
  if (copy > QUESTION_VALUE_BYTES) {
    copy = QUESTION_VALUE_BYTES;
  }
  memcpy(out, value, copy);
}

// Adds an entry to the default list; more than 255 entries do not fit the
// record's 8-bit count and are dropped (noted as a problem).
static EFI_STATUS AddDefaultEntry(IFR_PARSE_CONTEXT *context, QUESTION_SCOPE *scope, UINT16 id, const UINT8 *value) {
  if (scope->DefaultCount == 255) {
    context->Item->Problems |= FORM_PROBLEM_TOO_MANY_DEFAULTS;
    return EFI_SUCCESS;
  }
  // The list grows by 8 entries at a time, and the scope takes over the new pointer and capacity
  // only once the allocation has succeeded.
  if (scope->DefaultCount == scope->DefaultCapacity) {
    UINT32 capacity = scope->DefaultCapacity + 8;
    VOID *grown = ReallocBuffer(scope->Defaults, scope->DefaultCapacity * sizeof(QUESTION_DEFAULT),
                                capacity * sizeof(QUESTION_DEFAULT));
    if (grown == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    scope->Defaults = static_cast<QUESTION_DEFAULT *>(grown);
    scope->DefaultCapacity = capacity;
  }
  QUESTION_DEFAULT *entry = &scope->Defaults[scope->DefaultCount++];
  entry->DefaultId = id;
  memcpy(entry->Value, value, sizeof(entry->Value));
  return EFI_SUCCESS;
}

// Variable of the question header's varstore id (byte 8); an unknown id
// leaves no storage and makes the question read-only. Id 0 names no
// varstore: the question keeps its value outside every variable.
static VOID ResolveQuestionStorage(IFR_PARSE_CONTEXT *context, const UINT8 *op, QUESTION_SCOPE *scope) {
  UINT16 varStoreId = 0;
  memcpy(&varStoreId, op + 8, sizeof(varStoreId));
  BOOLEAN known = FALSE;
  scope->VariableIndex = ResolveVarStore(context, varStoreId, op, &known);
  // Id 0 means no storage even when the varstore map knows it, but only an unknown id is noted as
  // a problem. The read-only flag is applied by ParseQuestionScope after the scope walk, when the
  // question's flags are final.
  scope->NoStorage = varStoreId == 0 || !known;
  if (!known) {
    scope->UnknownVarStore = TRUE;
    context->Item->Problems |= FORM_PROBLEM_UNKNOWN_VARSTORE;
  }
}

// Reads a statement and its scope (see ifr_question_scope.h).
EFI_STATUS ParseQuestionScope(IFR_PARSE_CONTEXT *context, const UINT8 *op, UINT32 available, QUESTION_SCOPE *scope,
                              const UINT8 *condition, BOOLEAN nested) {
  UINT8 length = IfrLength(op);
  UINT8 questionFlags = 0;
  // Refresh starts from what the caller put in the flags. Some op-codes below reset it, a REFRESH
  // op-code in the scope replaces it, and the result is written back at the end.
  UINT32 refresh = (scope->Flags & CONTROL_FLAG_REFRESH_MASK) >> CONTROL_FLAG_REFRESH_SHIFT;
  UINT32 entrySize = 0;
  switch (op[0]) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP:
      ResolveQuestionStorage(context, op, scope);
      questionFlags = op[12];
      // The size bits hold a power of two: 0, 1, 2 and 3 give 1, 2, 4 and 8 bytes.
      scope->Width = static_cast<UINT16>(1u << (op[13] & EFI_IFR_NUMERIC_SIZE));
      if (op[0] == EFI_IFR_NUMERIC_OP) {
        refresh = 0;
      }
      break;
    case EFI_IFR_CHECKBOX_OP:
      ResolveQuestionStorage(context, op, scope);
      questionFlags = op[12];
      scope->Width = 1;
      // The standard default is bit 0 and can be stored as it is; the manufacturing default is a
      // higher bit and has to be turned into 1.
      scope->Std[0] = op[13] & EFI_IFR_CHECKBOX_DEFAULT;
      scope->Mfg[0] = (op[13] & EFI_IFR_CHECKBOX_DEFAULT_MFG) ? 1 : 0;
      refresh = 0;
      break;
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_STRING_OP:
      // Strings and passwords store their maximum length in UCS-2.
      ResolveQuestionStorage(context, op, scope);
      questionFlags = op[12];
      scope->Width = GetIfrStorageWidth(op, length);
      break;
    case EFI_IFR_ACTION_OP:
      ResolveQuestionStorage(context, op, scope);
      questionFlags = op[12];
      // The condition must lie inside this form set's op-codes, or the subtraction for the bytes
      // left would be meaningless.
      if (condition != nullptr && condition[0] == EFI_IFR_SUPPRESS_IF_OP && condition >= context->Ops &&
          condition < context->Ops + context->Length) {
        UINTN left = context->Length - static_cast<UINTN>(condition - context->Ops);
        if (GetSuppressIfValue(condition, op, left) == 11) {
          refresh = 1;
        }
      }
      break;
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
      ResolveQuestionStorage(context, op, scope);
      questionFlags = op[12];
      scope->Width = GetIfrStorageWidth(op, length);
      // This is a starting value; a REFRESH op-code in the scope overrides it.
      if ((op[13] & EFI_QF_DATE_STORAGE) == QF_DATE_STORAGE_TIME) {
        refresh = 5;
      }
      break;
    // The width has to wait until after the walk, because the size of an entry comes from the
    // options.
    case EFI_IFR_ORDERED_LIST_OP:
      ResolveQuestionStorage(context, op, scope);
      questionFlags = op[12];
      break;
    case EFI_IFR_REF_OP:
      questionFlags = op[12];
      break;
    default:
      break;
  }

  // Without a scope the span equals the op-code's own length, so the loop below does not run.
  UINT32 span = length;
  if (IfrOpensScope(op)) {
    span = static_cast<UINT32>(IfrScopeSpan(op, available, nullptr));
    if (span == 0) {
      return EFI_VOLUME_CORRUPTED;
    }
  }
  // The scope is walked flat: END op-codes are skipped and nesting is not tracked, so an option
  // inside a nested condition counts like a direct one. The position moves on before the switch,
  // so the current op-code starts at at - curLength.
  for (UINT32 at = length; at < span;) {
    const UINT8 *cur = op + at;
    UINT8 curLength = IfrLength(cur);
    at += curLength;
    if (cur[0] == EFI_IFR_END_OP) {
      continue;
    }
    UINT8 decoded[QUESTION_VALUE_BYTES];
    UINT16 decodedWidth = 0;
    switch (cur[0]) {
      case EFI_IFR_ONE_OF_OPTION_OP: {
        UINT8 type = cur[5];
        // The value starts at byte 6. The unsigned subtraction relies on the stream check having
        // refused options shorter than their fixed fields.
        DecodeIfrValue(type, cur + 6, curLength - 6u, &decodedWidth, decoded, nullptr, 0);
        // The first option with a non-zero width sets the entry size for an ordered list.
        if (entrySize == 0) {
          entrySize = decodedWidth;
        }
        // One option may be both the standard and the manufacturing default. When several options
        // or DEFAULT op-codes supply the same default, the last in the stream wins.
        if (cur[4] & EFI_IFR_OPTION_DEFAULT) {
          memcpy(scope->Std, decoded, QUESTION_VALUE_BYTES);
        }
        if (cur[4] & EFI_IFR_OPTION_DEFAULT_MFG) {
          memcpy(scope->Mfg, decoded, QUESTION_VALUE_BYTES);
        }
        break;
      }
      case EFI_IFR_DEFAULT_OP: {
        UINT8 type = cur[4];
        UINT16 id = 0;
        memcpy(&id, cur + 2, sizeof(id));
        // A buffer value fills the rest of the op-code after 5 bytes, so a 13-byte DEFAULT has
        // width 8. The width is set here because DecodeIfrValue keeps the caller's width for
        // buffers and references.
        if (type == EFI_IFR_TYPE_BUFFER) {
          decodedWidth = static_cast<UINT16>(curLength - 5u);
        } else if (type == EFI_IFR_TYPE_REF) {
          decodedWidth = sizeof(EFI_HII_REF);
        }
        DecodeIfrValue(type, cur + 5, curLength - 5u, &decodedWidth, decoded, cur, available - (at - curLength));
        if (IfrOpensScope(cur) && type > EFI_IFR_TYPE_BUFFER) {
          scope->Flags |= CONTROL_FLAG_DEFAULT_NOT_STORED;
        } else if (id == EFI_HII_DEFAULT_CLASS_STANDARD) {
          memcpy(scope->Std, decoded, QUESTION_VALUE_BYTES);
        } else if (id == MFG_DEFAULT_STORE_ID) {
          memcpy(scope->Mfg, decoded, QUESTION_VALUE_BYTES);
        }
        // An entry is added even when no constant could be decoded; its value is then all zeros,
        // and the not-stored flag set below marks the question.
        EFI_STATUS status = AddDefaultEntry(context, scope, id, decoded);
        if (EFI_ERROR(status)) {
          return status;
        }
        // OTHER without a constant, or UNDEFINED: no value can be stored.
        if (decodedWidth == 0 && (type == EFI_IFR_TYPE_OTHER || type == EFI_IFR_TYPE_UNDEFINED)) {
          scope->Flags |= CONTROL_FLAG_DEFAULT_NOT_STORED;
        } else if (scope->Width == 0) {
          scope->Width = decodedWidth;
        }
        break;
      }
      case EFI_IFR_LOCKED_OP:
        questionFlags |= EFI_IFR_FLAG_READ_ONLY;
        break;
      case EFI_IFR_REFRESH_OP:
        // The refresh field has 8 bits: 51 gives 255, and anything from 52 up is held at 255
        // instead of wrapping.
        refresh = cur[2] < 52 ? cur[2] * 5u : 255u;
        break;
      case EFI_IFR_REFRESH_ID_OP:
        memcpy(&scope->RefreshGroup, cur + 2, sizeof(EFI_GUID));
        scope->Flags |= CONTROL_FLAG_REFRESH_GROUP;
        break;
      case EFI_IFR_NO_SUBMIT_IF_OP:
      case EFI_IFR_INCONSISTENT_IF_OP:
        // Checks in the scope of a nested statement are not reported through HasChecks.
        if (!nested) {
          scope->HasChecks = TRUE;
        }
        break;
      case EFI_IFR_MAP_OP:
      case EFI_IFR_READ_OP:
      case EFI_IFR_WRITE_OP:
        scope->HasMapExpression = TRUE;
        break;
      case EFI_IFR_VARSTORE_DEVICE_OP:
        // The first device path id that is not 0 is kept; later ones are ignored.
        if (scope->DevicePathId == 0) {
          memcpy(&scope->DevicePathId, cur + 2, sizeof(UINT16));
        }
        break;
      default:
        break;
    }
  }

  // Five entries with 16-bit options need 10 bytes, and five without options need 5. This replaces
  // any width a DEFAULT op-code set during the walk.
  if (op[0] == EFI_IFR_ORDERED_LIST_OP) {
    // Storage of an ordered list: its entries times the size of one entry
    // (the type of its options; one byte when it has none).
    scope->Width = static_cast<UINT16>(op[13] * (entrySize != 0 ? entrySize : 1u));
  }
  if (scope->UnknownVarStore) {
    questionFlags |= EFI_IFR_FLAG_READ_ONLY;
  }
  // The caller's values of these three flags are dropped and rebuilt from the question's own
  // flags, while the refresh-group and default-not-stored flags set during the walk survive.
  scope->Flags &= ~(CONTROL_FLAG_RESET_REQUIRED | CONTROL_FLAG_READ_ONLY | CONTROL_FLAG_INTERACTIVE);
  if (questionFlags & EFI_IFR_FLAG_READ_ONLY) {
    scope->Flags |= CONTROL_FLAG_READ_ONLY;
  }
  if (questionFlags & EFI_IFR_FLAG_CALLBACK) {
    scope->Flags |= CONTROL_FLAG_INTERACTIVE;
  }
  if (questionFlags & EFI_IFR_FLAG_RESET_REQUIRED) {
    scope->Flags |= CONTROL_FLAG_RESET_REQUIRED;
  }
  scope->Flags = (scope->Flags & ~CONTROL_FLAG_REFRESH_MASK) | ((refresh & 0xFF) << CONTROL_FLAG_REFRESH_SHIFT);

  // A name/value or EFI variable records the name string of the question.
  VARIABLE_INFO *variable = WorkVariable(scope->VariableIndex);
  // The name string id sits at bytes 10 and 11, hence the length test. Each question on the
  // variable overwrites NameStringId, but the name text is loaded only while it is still empty.
  if (scope->VariableIndex != 0 && variable != nullptr && variable->Flags != 0 && length >= 12) {
    memcpy(&variable->NameStringId, op + 10, sizeof(UINT16));
    if (VariableName(variable)[0] == 0) {
      CHAR16 *name = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(context->Handle), variable->NameStringId, nullptr);
      // The loop stops one character short of the array and writes no terminator, so it relies on
      // the rest of the name already being zero.
      for (UINT32 i = 0; name != nullptr && i + 1 < VARIABLE_NAME_CHARS && name[i] != 0; i++) {
        VariableName(variable)[i] = name[i];
      }
      FreePoolAndClear(&name);
    }
  }
  return EFI_SUCCESS;
}
