// One form of a form set: a control record for each statement, question,
// check, rule, modal tag and stray LOCKED, in display order, with the
// condition that governs it.
#include <cstring>

#include "engine_utility.h"
#include "form_seams.h"
#include "ifr_opcode_stack.h"
#include "ifr_parser.h"
#include "ifr_question_scope.h"
#include "ifr_scope_walk.h"
#include "uefi/hii/ifr.h"

// Internal types of the two checks before they become records.
constexpr UINT16 CHECK_INCONSISTENT = 0x15;
constexpr UINT16 CHECK_NO_SUBMIT = 0x16;
constexpr UINT16 NO_RECORD = 0xFFFF;

// Control type an op-code produces in a form; NO_RECORD for none.
static UINT16 ControlTypeOf(UINT8 opcode, BOOLEAN nested) {
  if (nested) {
    return opcode == EFI_IFR_INCONSISTENT_IF_OP ? CHECK_INCONSISTENT
           : opcode == EFI_IFR_NO_SUBMIT_IF_OP  ? CHECK_NO_SUBMIT
                                                : NO_RECORD;
  }
  switch (opcode) {
    case EFI_IFR_SUBTITLE_OP: return CONTROL_TYPE_MEMO;
    case EFI_IFR_TEXT_OP: return CONTROL_TYPE_TEXT;
    case EFI_IFR_ONE_OF_OP: return CONTROL_TYPE_POPUPSEL;
    case EFI_IFR_CHECKBOX_OP: return CONTROL_TYPE_POPUPSEL;
    case EFI_IFR_NUMERIC_OP: return CONTROL_TYPE_NUMERIC;
    case EFI_IFR_PASSWORD_OP: return CONTROL_TYPE_PASSWORD;
    case EFI_IFR_ACTION_OP: return CONTROL_TYPE_ACTION;
    case EFI_IFR_RESET_BUTTON_OP: return CONTROL_TYPE_RESET_BUTTON;
    case EFI_IFR_REF_OP: return CONTROL_TYPE_SUBMENU;
    case EFI_IFR_NO_SUBMIT_IF_OP: return CHECK_NO_SUBMIT;
    case EFI_IFR_INCONSISTENT_IF_OP: return CHECK_INCONSISTENT;
    case EFI_IFR_RULE_OP: return CONTROL_TYPE_RULE;
    case EFI_IFR_DATE_OP: return CONTROL_TYPE_DATE;
    case EFI_IFR_TIME_OP: return CONTROL_TYPE_TIME;
    case EFI_IFR_STRING_OP: return CONTROL_TYPE_POPUP_STRING;
    case EFI_IFR_ORDERED_LIST_OP: return CONTROL_TYPE_ORDERED_LIST;
    case EFI_IFR_LOCKED_OP: return CONTROL_TYPE_NONE;
    case EFI_IFR_MODAL_TAG_OP: return CONTROL_TYPE_NONE;
    default: return NO_RECORD;
  }
}


// Op-codes whose byte 6 is a question id.
static BOOLEAN HasQuestionHeader(UINT8 opcode) {
  switch (opcode) {
    case EFI_IFR_ONE_OF_OP: case EFI_IFR_CHECKBOX_OP: case EFI_IFR_NUMERIC_OP: case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP: case EFI_IFR_REF_OP: case EFI_IFR_DATE_OP: case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP: case EFI_IFR_ORDERED_LIST_OP:
      return TRUE;
    default:
      return FALSE;
  }
}

// Notes a question id of the form set; a second use is a problem.
static EFI_STATUS NoteQuestionId(IFR_PARSE_CONTEXT *context, UINT16 questionId) {
  if (questionId == 0) {
    return EFI_SUCCESS;
  }
  if (context->QuestionIdSeen == nullptr) {
    context->QuestionIdSeen = static_cast<UINT8 *>(AllocZeroedPool(0x10000 / 8));
    if (context->QuestionIdSeen == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  UINT8 bit = static_cast<UINT8>(1u << (questionId & 7));
  UINT8 *byte = &context->QuestionIdSeen[questionId >> 3];
  if ((*byte & bit) != 0) {
    context->Item->Problems |= FORM_PROBLEM_DUPLICATE_QUESTION;
  }
  *byte |= bit;
  return EFI_SUCCESS;
}

// 0x0A, or 0x1F for a checkbox whose scope holds the vendor kind GUID.
UINT16 GetCheckboxControlType(const CONTROL_INFO *control) {
  if (control == nullptr || control->Statement == 0) {
    return CONTROL_TYPE_CHECKBOX;
  }
  const UINT8 *op = reinterpret_cast<const UINT8 *>(control->Statement);
  if (!IfrOpensScope(op)) {
    return CONTROL_TYPE_CHECKBOX;
  }
  UINTN span = IfrScopeSpan(op, IfrBytesAvailable(op), nullptr);
  for (UINTN at = span != 0 ? IfrLength(op) : 0; at < span; at += IfrLength(op + at)) {
    const UINT8 *cur = op + at;
    if (cur[0] == EFI_IFR_GUID_OP && IfrLength(cur) >= sizeof(EFI_IFR_GUID)) {
      EFI_GUID guid;
      memcpy(&guid, cur + 2, sizeof(guid));
      if (guid == VENDOR_FORMSET_KIND_GUID) {
        return CONTROL_TYPE_VENDOR_CHECKBOX;
      }
    }
  }
  return CONTROL_TYPE_CHECKBOX;
}

// Builds and stores the record of one statement and lists it on the page.
static EFI_STATUS AddStatementRecord(IFR_PARSE_CONTEXT *context, const UINT8 *op, UINT16 type, QUESTION_SCOPE *scope,
                                     const UINT8 *condition, UINT16 scopeOpcodes, BOOLEAN mapPage, BOOLEAN emptyScope,
                                     FORM_WORK_AREA *page) {
  UINT8 length = IfrLength(op);
  UINT16 width = scope->Width;
  // A question without a varstore has a value width but no stored default:
  // no defaults cache takes bytes of it, and its record holds none, so the
  // record's size is the one its fields give (the control area is walked
  // by them).
  UINT16 defaultWidth = scope->NoStorage ? 0 : width;
  UINT32 storeCount = scope->DefaultCount;
  UINT32 size = ControlRecordSize(defaultWidth, storeCount);
  CONTROL_INFO *record = static_cast<CONTROL_INFO *>(AllocZeroedPool(size));
  if (record == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  record->HiiHandle = context->Handle;
  record->VariableIndex = scope->VariableIndex;
  if (op[0] == EFI_IFR_RULE_OP) {
    record->QuestionId = op[2];
  } else if (HasQuestionHeader(op[0])) {
    memcpy(&record->QuestionId, op + 6, sizeof(UINT16));
  }
  if (op[0] != EFI_IFR_SUBTITLE_OP && op[0] != EFI_IFR_RULE_OP && type != CHECK_INCONSISTENT &&
      type != CHECK_NO_SUBMIT && type != CONTROL_TYPE_NONE) {
    memcpy(&record->HelpId, op + 4, sizeof(UINT16));
  }
  if (type != CHECK_INCONSISTENT && type != CHECK_NO_SUBMIT && type != CONTROL_TYPE_NONE && op[0] != EFI_IFR_RULE_OP) {
    memcpy(&record->PromptId, op + 2, sizeof(UINT16));
  }
  record->DevicePathStringId = scope->DevicePathId;
  record->DefaultStoreCount = static_cast<UINT8>(storeCount);
  record->DestinationPage = CONTROL_NO_DESTINATION;
  if (op[0] == EFI_IFR_REF_OP) {
    if (length >= sizeof(EFI_IFR_REF)) {
      UINT16 formId = 0;
      memcpy(&formId, op + offsetof(EFI_IFR_REF, FormId), sizeof(formId));
      record->DestinationPage = RefTargetsOwnFormSet(context, op) ? FindPageByFormId(context, formId) : 0;
    }
    if (length > 16) {
      memcpy(&record->RefQuestionId, op + offsetof(EFI_IFR_REF2, QuestionId), sizeof(UINT16));
    }
  }
  record->Type = type == CHECK_INCONSISTENT ? CONTROL_TYPE_INCONSISTENT_IF : type;
  record->PageNumber = WorkPageCount();
  record->Flags = scope->Flags | CONTROL_FLAG_PARSED;
  record->ScopeOpcodeCount = scopeOpcodes;
  record->Statement = (type == CHECK_INCONSISTENT || type == CHECK_NO_SUBMIT) ? 0 : reinterpret_cast<UINT64>(op);
  record->Condition = reinterpret_cast<UINT64>(condition);
  record->ValueWidth = width;
  record->DefaultWidth = defaultWidth;
  if (mapPage && type != CONTROL_TYPE_NONE && IfrOpensScope(op) && (op[0] != EFI_IFR_SUBTITLE_OP || emptyScope) &&
      scope->HasMapExpression) {
    record->Flags |= CONTROL_FLAG_MAP_EXPRESSION;
  }
  UINT32 copy = defaultWidth < QUESTION_VALUE_BYTES ? defaultWidth : QUESTION_VALUE_BYTES;
  memcpy(ControlMfgDefault(record), scope->Mfg, copy);
  memcpy(ControlStdDefault(record), scope->Std, copy);
  for (UINT32 i = 0; i < storeCount; i++) {
    UINT8 *entry = ControlDefaultStoreEntry(record, i);
    memcpy(entry, &scope->Defaults[i].DefaultId, sizeof(UINT16));
    if (defaultWidth == 1 || defaultWidth == 2 || defaultWidth == 4 || defaultWidth == 8) {
      memcpy(entry + 2, scope->Defaults[i].Value, defaultWidth);
    }
  }
  EFI_STATUS status = EFI_SUCCESS;
  if (record->Flags & CONTROL_FLAG_REFRESH_GROUP) {
    status = RegisterRefreshEventGroup(record, &scope->RefreshGroup);
  }
  if (!EFI_ERROR(status) && op[0] == EFI_IFR_CHECKBOX_OP) {
    record->Type = GetCheckboxControlType(record);
  }
  UINT32 offset = 0;
  if (!EFI_ERROR(status)) {
    status = AddControlRecord(record, size, &offset);
  }
  if (!EFI_ERROR(status)) {
    status = AppendToRecordBuffer(page, &offset, sizeof(offset));
  }
  FreePoolAndClear(&record);
  return status;
}

// Walks the op-codes of [ops, ops + length). Outside a check pass the walk
// ends at the END that closes the form, and *consumed gets the bytes through
// it. In a check pass only inconsistent-if and no-submit-if give records.
static EFI_STATUS WalkForm(IFR_PARSE_CONTEXT *context, const UINT8 *ops, UINT32 length, FORM_WORK_AREA *page,
                           BOOLEAN nested, UINT32 *consumed) {
  BOOLEAN mapPage = (reinterpret_cast<PAGE_INFO *>(page->Buffer)->Flags & PAGE_FLAG_STANDARD_FORM_MAP) != 0;
  UINT16 scopeOpcodes = 0;
  UINT32 at = 0;
  while (at + 2 <= length) {
    const UINT8 *cur = ops + at;
    UINT8 curLength = IfrLength(cur);
    if (curLength < 2 || curLength > length - at) {
      break;
    }
    if (cur[0] == EFI_IFR_END_OP) {
      UINT8 closed = 0;
      PopOpcode(&closed);
      if (IfrIsConditionOp(closed) && context->FormConditionDepth != 0) {
        if (--context->FormConditionDepth == 0) {
          context->FormCondition = nullptr;
        }
      }
      at += curLength;
      if (!nested && (closed == EFI_IFR_FORM_OP || closed == EFI_IFR_FORM_MAP_OP)) {
        *consumed = at;
        return EFI_SUCCESS;
      }
      continue;
    }
    if (IfrOpensScope(cur)) {
      EFI_STATUS status = PushOpcode(cur[0]);
      if (EFI_ERROR(status)) {
        *consumed = length;
        return status;
      }
    }
    if (cur[0] == EFI_IFR_RULE_OP && !nested) {
      // The RULE op-code itself: the evaluator starts a rule's expression
      // there and steps over the op-code by its own length.
      context->FormCondition = cur;
    }
    if (IfrIsConditionOp(cur[0]) && IfrOpensScope(cur)) {
      if (context->FormConditionDepth == 0) {
        context->FormCondition = context->FormSetConditionOpen ? context->FormSetCondition : cur;
      }
      context->FormConditionDepth++;
    }
    if (cur[0] == EFI_IFR_MODAL_TAG_OP && !nested) {
      reinterpret_cast<PAGE_INFO *>(page->Buffer)->Flags |= PAGE_FLAG_MODAL;
    }
    UINT16 type = ControlTypeOf(cur[0], nested);
    if (type == NO_RECORD) {
      at += curLength;
      continue;
    }
    const UINT8 *condition = context->FormSetConditionOpen ? context->FormSetCondition : context->FormCondition;
    QUESTION_SCOPE scope = {};
    EFI_STATUS status = ParseQuestionScope(context, cur, length - at, &scope, condition, nested);
    if (cur[0] == EFI_IFR_LOCKED_OP) {
      scope.Flags |= CONTROL_FLAG_READ_ONLY;
    }
    UINT32 inside = 0;
    UINT32 total = static_cast<UINT32>(IfrScopeSpan(cur, length - at, &inside));
    if (total == 0) {
      FreePoolAndClear(&scope.Defaults);
      *consumed = length;
      return EFI_VOLUME_CORRUPTED;
    }
    BOOLEAN emptyScope = IfrOpensScope(cur) && inside == 1;
    if (!EFI_ERROR(status) && HasQuestionHeader(cur[0]) && !nested) {
      UINT16 questionId = 0;
      memcpy(&questionId, cur + 6, sizeof(questionId));
      status = NoteQuestionId(context, questionId);
    }
    if (!EFI_ERROR(status)) {
      status = AddStatementRecord(context, cur, type, &scope, condition, scopeOpcodes, mapPage, emptyScope, page);
    }
    if (EFI_ERROR(status)) {
      FreePoolAndClear(&scope.Defaults);
      *consumed = length;
      return status;
    }
    FreePoolAndClear(&scope.Defaults);

    BOOLEAN skip = type != CONTROL_TYPE_NONE && type != CHECK_INCONSISTENT && type != CHECK_NO_SUBMIT &&
                   IfrOpensScope(cur) && (cur[0] != EFI_IFR_SUBTITLE_OP || emptyScope);
    if (!skip) {
      at += curLength;
      continue;
    }
    if (scope.HasChecks && total > curLength + 2u) {
      // The checks of the question become records of their own, each
      // governed by itself; the form-set condition does not cover them.
      const UINT8 *savedCondition = context->FormCondition;
      UINT32 savedDepth = context->FormConditionDepth;
      BOOLEAN savedOpen = context->FormSetConditionOpen;
      context->FormCondition = nullptr;
      context->FormConditionDepth = 0;
      context->FormSetConditionOpen = FALSE;
      UINT32 endLength = 0;
      for (UINT32 scan = curLength; scan < total; scan += IfrLength(cur + scan)) {
        endLength = IfrLength(cur + scan);
      }
      UINT32 ignored = 0;
      status = WalkForm(context, cur + curLength, total - curLength - endLength, page, TRUE, &ignored);
      context->FormCondition = savedCondition;
      context->FormConditionDepth = savedDepth;
      context->FormSetConditionOpen = savedOpen;
      if (EFI_ERROR(status)) {
        *consumed = length;
        return status;
      }
    }
    // The scope is passed over; its END pops the statement.
    UINT8 closed = 0;
    PopOpcode(&closed);
    scopeOpcodes = static_cast<UINT16>(scopeOpcodes + inside);
    at += total;
  }
  *consumed = at;
  return nested ? EFI_SUCCESS : EFI_VOLUME_CORRUPTED;
}

// Parses one form into *page (see ifr_parser_internal.h).
EFI_STATUS ParseFormContent(IFR_PARSE_CONTEXT *context, const UINT8 *op, UINT32 available, FORM_WORK_AREA *page,
                            UINT32 *consumed) {
  context->FormCondition = nullptr;
  context->FormConditionDepth = 0;
  *consumed = 0;
  if (!IfrOpensScope(op)) {
    *consumed = IfrLength(op);
    return EFI_SUCCESS;
  }
  EFI_STATUS status = PushOpcode(op[0]);
  if (EFI_ERROR(status)) {
    *consumed = available;
    return status;
  }
  UINT32 inner = 0;
  status = WalkForm(context, op + IfrLength(op), available - IfrLength(op), page, FALSE, &inner);
  *consumed = IfrLength(op) + inner;
  return status;
}
