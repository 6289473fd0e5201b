// The form-set level of the IFR parser: the FORM_SET op-code, varstores,
// class and subclass, conditions around forms, and one page per form.
#include <cstring>

#include "engine_utility.h"
#include "form_seams.h"
#include "ifr_opcode_stack.h"
#include "ifr_parser.h"
#include "ifr_parser_internal.h"
#include "setup_data_blob_tables.h"
#include "uefi/hii/ifr.h"

// Walks one form set's op-codes and adds its pages, variables and GUID entries to the work tables.
// ParseFormSet checks the framing of the whole stream, then steps through it. BeginFormSet must
// run before any form, since it fills in the form set's GUID and title, the varstore map and the
// page map that ParseForm reads. ParseForm then builds and commits one page per form. The parse
// context carries state between these steps, and the shared op-code stack tells which scope an END
// closes.
static const EFI_GUID kAcceptedClassGuids[] = {EFI_HII_PLATFORM_SETUP_FORMSET_GUID, VENDOR_SETUP_FORMSET_GUID};

static BOOLEAN IsVendorFormSet(const EFI_GUID &guid) {
  return guid == VENDOR_SETUP_FORMSET_GUID || guid == VENDOR_MAIN_FORMSET_GUID;
}

// TRUE when compiled pages of the setup-data blob cover the form set.
static BOOLEAN IsCoveredFormSet(const EFI_GUID &guid) {
  for (UINT32 i = 0; i < gCoveredFormSetGuidCount; i++) {
    if (gCoveredFormSetGuids[i] == guid) {
      return TRUE;
    }
  }
  return FALSE;
}

// FORM_SET: class check, default variable, page map and the root entry
// that leads to the form set's first page. EFI_ABORTED when the class GUID
// is not accepted.
static EFI_STATUS BeginFormSet(IFR_PARSE_CONTEXT *context, const UINT8 *op) {
  // Fields are copied out with memcpy because op-codes are packed and may lie at unaligned
  // addresses.
  memcpy(&context->FormSetGuid, op + 2, sizeof(EFI_GUID));
  memcpy(&context->FormSetTitle, op + 18, sizeof(UINT16));
  UINT8 length = IfrLength(op);
  BOOLEAN accepted = FALSE;
  // The first class GUID follows the 23 fixed bytes, so the op-code must be at least 39 bytes
  // long; later class GUIDs are not compared. A form set without a class GUID stays unaccepted.
  if ((op[22] & EFI_IFR_FORM_SET_CLASS_COUNT) != 0 && length >= sizeof(EFI_IFR_FORM_SET) + sizeof(EFI_GUID)) {
    EFI_GUID classGuid;
    memcpy(&classGuid, op + sizeof(EFI_IFR_FORM_SET), sizeof(classGuid));
    for (const EFI_GUID &candidate : kAcceptedClassGuids) {
      accepted = accepted || classGuid == candidate;
    }
  }
  // This check comes before any table is touched, so a rejected form set leaves nothing to undo.
  if (!accepted) {
    return EFI_ABORTED;
  }

  UINT32 setupIndex = 0;
  if (EFI_ERROR(FindSetupVariableByGuid(&context->FormSetGuid, &setupIndex))) {
    VARIABLE_INFO setup = {};
    setup.Guid = context->FormSetGuid;
    memcpy(VariableName(&setup), u"Setup", sizeof(u"Setup"));
    setup.Attributes = 7;
    EFI_STATUS status = AddVariableRecord(&setup, &setupIndex);
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  // Varstore id 0 is bound to the setup variable, although ResolveQuestionStorage still marks
  // questions with id 0 as having no storage.
  EFI_STATUS status = AppendVarStoreMap(context, 0, setupIndex, 0);
  if (!EFI_ERROR(status)) {
    // Forms are numbered from the current page count in stream order: with a count of 5, three
    // forms get pages 5, 6 and 7. ParseForm looks up parents by the running page count, so the two
    // must advance together.
    status = ScanFormPageMap(context, op, WorkPageCount());
  }
  if (!EFI_ERROR(status)) {
    status = EnsureRootPageRecord();
  }
  if (!EFI_ERROR(status)) {
    status = AppendRootPlaceholder();
  }
  if (EFI_ERROR(status)) {
    return status;
  }
  return AddRootSubmenu(context->Handle, WorkPageCount(), context->FormSetTitle, 0);
}

// FORM or FORM_MAP: builds the page record, parses the form's content and
// commits the page. *consumed gets the bytes through the form's END.
static EFI_STATUS ParseForm(IFR_PARSE_CONTEXT *context, const UINT8 *op, UINT32 available, EFI_STATUS *result,
                            UINT32 *consumed) {
  UINT8 length = IfrLength(op);
  PAGE_INFO header = {};
  header.HiiHandle = context->Handle;
  memcpy(&header.FormId, op + 2, sizeof(UINT16));
  header.PageNumber = WorkPageCount();
  UINT16 guidIndex = 0;
  // Class and subclass are the values known at this point of the walk; a class or subclass op-code
  // after this form affects later forms.
  EFI_STATUS status = FindOrAddGuidEntry(&context->FormSetGuid, context->Class, context->SubClass, &guidIndex);
  if (EFI_ERROR(status)) {
    return status;
  }
  header.GuidIndex = guidIndex;
  // The result is 0 for the first form and also for a form repeating an earlier id, since the page
  // map lists a page for the first use of an id. Such pages can take the top-level branch below.
  header.ParentPage = FindParentByPage(context, header.PageNumber);
  if (op[0] == EFI_IFR_FORM_OP) {
    memcpy(&header.TitleId, op + 4, sizeof(UINT16));
  } else {
    // The standard-form method gives the title, else the first method.
    memcpy(&header.TitleId, op + 4, sizeof(UINT16));
    // Each method is a 2-byte title followed by a 16-byte GUID, starting at offset 4. A 40-byte
    // op-code thus holds two, at 4 and 22.
    for (UINT32 at = 4; at + sizeof(EFI_IFR_FORM_MAP_METHOD) <= length; at += sizeof(EFI_IFR_FORM_MAP_METHOD)) {
      EFI_GUID method;
      memcpy(&method, op + at + 2, sizeof(method));
      if (method == EFI_HII_STANDARD_FORM_GUID) {
        memcpy(&header.TitleId, op + at, sizeof(UINT16));
        header.Flags |= PAGE_FLAG_STANDARD_FORM_MAP;
        break;
      }
    }
  }
  if (!IsCoveredFormSet(context->FormSetGuid) && header.ParentPage == 0) {
    header.TitleId = context->FormSetTitle;
    if (!gSendFormActive) {
      if (!IsVendorFormSet(context->FormSetGuid)) {
        header.Flags |= PAGE_FLAG_FOREIGN_FORMSET;
        header.ParentPage = gForeignFormSetParentPage;
      } else if (context->FormSetGuid == VENDOR_SETUP_FORMSET_GUID) {
        *result = EFI_ABORTED;
      }
    }
    header.Flags |= PAGE_FLAG_TOP_LEVEL;
    if (gSendFormActive && header.ParentPage == 0) {
      // SendForm shows the form set it names or, when it names none, any non-vendor one. That form
      // set's parentless pages lose the top-level flag just set.
      BOOLEAN named = gSendFormFormSetGuid != nullptr ? *gSendFormFormSetGuid == context->FormSetGuid
                                                      : !IsVendorFormSet(context->FormSetGuid);
      if (named) {
        header.Flags &= ~PAGE_FLAG_TOP_LEVEL;
      }
    }
  }
  // The record starts out zeroed with the header at its front, so PAGE_INFO_MIN_RECORD must be at
  // least the size of PAGE_INFO.
  UINT8 initial[PAGE_INFO_MIN_RECORD] = {};
  memcpy(initial, &header, sizeof(header));
  FORM_WORK_AREA page = {};
  status = AppendToRecordBuffer(&page, initial, sizeof(initial));
  if (EFI_ERROR(status)) {
    return status;
  }
  status = ParseFormContent(context, op, available, &page, consumed);
  // A form whose content fails to parse is not committed, and its work buffer is freed below in
  // both cases.
  if (!EFI_ERROR(status)) {
    status = CommitPageRecord(reinterpret_cast<PAGE_INFO *>(page.Buffer), page.Used);
  }
  FreePoolAndClear(&page.Buffer);
  return status;
}

// Other scopes at form-set level are pushed on the stack as well, but are not recorded as a
// condition around forms.
static BOOLEAN IsFormSetCondition(UINT8 opcode) {
  return opcode == EFI_IFR_SUPPRESS_IF_OP || opcode == EFI_IFR_GRAY_OUT_IF_OP || opcode == EFI_IFR_DISABLE_IF_OP;
}

// Parses one form set into the work tables (see ifr_parser.h).
EFI_STATUS ParseFormSet(FORM_SET_ITEM *item) {
  if (item == nullptr || item->Package == nullptr || item->PackageSize < sizeof(EFI_HII_PACKAGE_HEADER)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HII_PACKAGE_HEADER header;
  memcpy(&header, item->Package, sizeof(header));
  if (header.Type() != EFI_HII_PACKAGE_FORMS) {
    return EFI_UNSUPPORTED;
  }
  // The declared length must fit the package and hold a 4-byte header plus a 23-byte FORM_SET,
  // which makes reading Ops[0] below valid.
  if (header.Length() > item->PackageSize || header.Length() < sizeof(header) + sizeof(EFI_IFR_FORM_SET)) {
    return EFI_VOLUME_CORRUPTED;
  }
  IFR_PARSE_CONTEXT context = {};
  context.Item = item;
  context.Handle = item->HiiHandle;
  context.Ops = item->Package + sizeof(header);
  context.Length = header.Length() - sizeof(header);
  context.Class = item->Class;
  context.SubClass = item->SubClass;
  if (context.Ops[0] != EFI_IFR_FORM_SET_OP) {
    return EFI_VOLUME_CORRUPTED;
  }
  // The walk depends on this check: lengths of at least 2 keep it advancing, fixed fields can be
  // read without further tests, and every END has a scope to close.
  EFI_STATUS status = ValidateIfrStream(context.Ops, context.Length);
  if (EFI_ERROR(status)) {
    return status;
  }
  // Entries left by an earlier user of the shared stack would make an END appear to close the
  // wrong op-code.
  FreeOpcodeStack();

  // status stops the walk; result keeps an outcome to report after the walk has run on to its end.
  EFI_STATUS result = EFI_SUCCESS;
  UINTN formSetConditionDepth = 0;
  UINT32 at = 0;
  while (at < context.Length && !EFI_ERROR(status)) {
    const UINT8 *op = context.Ops + at;
    UINT8 length = IfrLength(op);
    switch (op[0]) {
      case EFI_IFR_FORM_SET_OP:
        context.FormSetConditionOpen = FALSE;
        status = BeginFormSet(&context, op);
        // An unaccepted class GUID still goes through the clean-up below and marks the item as
        // parsed.
        if (status == EFI_ABORTED) {
          result = EFI_ABORTED;
          at = context.Length;
          continue;
        }
        if (!EFI_ERROR(status) && IfrOpensScope(op)) {
          status = PushOpcode(op[0]);
        }
        break;
      case EFI_IFR_FORM_OP:
      case EFI_IFR_FORM_MAP_OP: {
        if (op[0] == EFI_IFR_FORM_MAP_OP && length < 22) {
          status = EFI_INVALID_PARAMETER;
          continue;
        }
        UINT32 consumed = 0;
        // consumed includes the form's END, so the form is not pushed here and the length step at
        // the bottom is skipped.
        status = ParseForm(&context, op, context.Length - at, &result, &consumed);
        at += consumed;
        continue;
      }
      case EFI_IFR_VARSTORE_OP:
      case EFI_IFR_VARSTORE_NAME_VALUE_OP:
      case EFI_IFR_VARSTORE_EFI_OP: {
        // A varstore that cannot be mapped leaves its questions unresolved;
        // the form set goes on.
        EFI_STATUS declared = DeclareVarStore(&context, op);
        if (declared == EFI_OUT_OF_RESOURCES) {
          result = EFI_OUT_OF_RESOURCES;
        }
        if (IfrOpensScope(op)) {
          status = PushOpcode(op[0]);
        }
        break;
      }
      case EFI_IFR_END_OP: {
        UINT8 closed = 0;
        PopOpcode(&closed);
        // The depth was taken just after the condition was pushed. With the condition at depth 2,
        // a nested scope closing from 3 to 2 leaves it open, and its own END, dropping to 1,
        // closes it.
        if (context.FormSetConditionOpen && OpcodeStackDepth() < formSetConditionDepth) {
          context.FormSetConditionOpen = FALSE;
        }
        if (closed == EFI_IFR_FORM_SET_OP) {
          FreeFormPageMap(&context);
          at = context.Length;
          continue;
        }
        break;
      }
      case EFI_IFR_GUID_OP:
        if (length >= sizeof(EFI_IFR_GUID_CLASS) && op[18] == EFI_IFR_EXTEND_OP_CLASS) {
          memcpy(&context.Class, op + 19, sizeof(UINT16));
        } else if (length >= sizeof(EFI_IFR_GUID_SUBCLASS) && op[18] == EFI_IFR_EXTEND_OP_SUBCLASS) {
          memcpy(&context.SubClass, op + 19, sizeof(UINT16));
        }
        if (IfrOpensScope(op)) {
          status = PushOpcode(op[0]);
        }
        break;
      default:
        if (IfrOpensScope(op)) {
          status = PushOpcode(op[0]);
          // The outermost condition is kept; nested ones do not replace it. The pointer stays set
          // after the scope closes, so FormSetConditionOpen tells whether it applies.
          if (!EFI_ERROR(status) && IsFormSetCondition(op[0]) && !context.FormSetConditionOpen) {
            context.FormSetConditionOpen = TRUE;
            context.FormSetCondition = op;
            formSetConditionDepth = OpcodeStackDepth();
          }
        }
        break;
    }
    at += length;
  }

  FreeVarStoreMap(&context);
  FreeFormPageMap(&context);
  FreePoolAndClear(&context.QuestionIdSeen);
  FreeOpcodeStack();
  // This return comes before Parsed is set, so the item stays unmarked even if earlier forms were
  // committed.
  if (status == EFI_INVALID_PARAMETER) {
    return status;  // a short form map ends the parse at once
  }
  item->Parsed = 1;
  if (EFI_ERROR(status)) {
    return status;
  }
  return result;
}
