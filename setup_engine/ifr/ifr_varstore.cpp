// Varstores of a form set: variables declared by VARSTORE, VARSTORE_EFI and
// VARSTORE_NAME_VALUE, and the varstore map that questions resolve through.
#include <cstring>

#include "engine_utility.h"
#include "form_seams.h"
#include "ifr_parser_internal.h"
#include "uefi/hii/ifr.h"

// Compares a variable's name with a UCS-2 string.
static BOOLEAN NameEquals(const VARIABLE_INFO *variable, const CHAR16 *name) {
  return CompareStringsN(VariableName(variable), name, VARIABLE_NAME_CHARS) == 0;
}

// Index of the variable of that GUID named "Setup" or "setup".
EFI_STATUS FindSetupVariableByGuid(const EFI_GUID *guid, UINT32 *index) {
  UINT32 count = WorkVariableCount();
  for (UINT32 i = 0; i < count; i++) {
    VARIABLE_INFO *variable = WorkVariable(i);
    if (variable->Guid == *guid && (NameEquals(variable, u"Setup") || NameEquals(variable, u"setup"))) {
      *index = i;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Appends {id, index, handle} to the form set's varstore map.
EFI_STATUS AppendVarStoreMap(IFR_PARSE_CONTEXT *context, UINT32 varStoreId, UINT32 index, UINT64 handle) {
  VARSTORE_MAP_ENTRY *entry = static_cast<VARSTORE_MAP_ENTRY *>(AllocZeroedPool(sizeof(VARSTORE_MAP_ENTRY)));
  if (entry == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  entry->VarStoreId = varStoreId;
  entry->VariableIndex = static_cast<UINT16>(index);
  entry->HiiHandle = handle;
  if (context->LastVarStore != nullptr) {
    context->LastVarStore->Next = entry;
  } else {
    context->VarStores = entry;
  }
  context->LastVarStore = entry;
  return EFI_SUCCESS;
}

// Widens the NUL-terminated ASCII name at `name` (at most `available`
// bytes) into `out`; FALSE when it does not fit the record's 39 characters.
static BOOLEAN WidenName(const UINT8 *name, UINT32 available, CHAR16 *out) {
  UINT32 i = 0;
  for (; i < available && name[i] != 0; i++) {
    if (i + 1 >= VARIABLE_NAME_CHARS) {
      return FALSE;
    }
    out[i] = name[i];
  }
  out[i] = 0;
  return TRUE;
}

// Declares a varstore (see the parser's header for the matching rules):
// takes a matching variable or adds one, then maps the varstore id to it.
EFI_STATUS DeclareVarStore(IFR_PARSE_CONTEXT *context, const UINT8 *op) {
  UINT8 length = IfrLength(op);
  VARIABLE_INFO declared = {};
  UINT16 id = 0;
  UINT16 size = 0;
  BOOLEAN fits = TRUE;
  switch (op[0]) {
    case EFI_IFR_VARSTORE_OP:
      memcpy(&declared.Guid, op + 2, sizeof(EFI_GUID));
      memcpy(&id, op + 18, sizeof(id));
      memcpy(&size, op + 20, sizeof(size));
      fits = WidenName(op + 22, length - 22u, VariableName(&declared));
      break;
    case EFI_IFR_VARSTORE_NAME_VALUE_OP:
      memcpy(&id, op + 2, sizeof(id));
      memcpy(&declared.Guid, op + 4, sizeof(EFI_GUID));
      declared.Flags = VARIABLE_FLAG_NAME_VALUE;
      break;
    case EFI_IFR_VARSTORE_EFI_OP:
      memcpy(&id, op + 2, sizeof(id));
      memcpy(&declared.Guid, op + 4, sizeof(EFI_GUID));
      memcpy(&declared.Attributes, op + 20, sizeof(UINT32));
      if (length >= 26) {
        memcpy(&size, op + 24, sizeof(size));
        fits = WidenName(op + 26, length - 26u, VariableName(&declared));
      }
      declared.Flags = VARIABLE_FLAG_EFI_VARSTORE;
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }
  if (!fits) {
    // A cut name could alias another variable: the varstore is left out and
    // its questions resolve to no storage.
    context->Item->Problems |= FORM_PROBLEM_VARSTORE_REFUSED;
    return EFI_UNSUPPORTED;
  }
  declared.VarStoreId = id;
  declared.Size = size;
  declared.HiiHandle = context->Handle;

  UINT32 count = WorkVariableCount();
  UINT32 taken = 0xFFFFFFFFu;
  for (UINT32 i = 0; i < count && taken == 0xFFFFFFFFu; i++) {
    VARIABLE_INFO *variable = WorkVariable(i);
    if (variable->Guid != declared.Guid) {
      continue;
    }
    if (op[0] == EFI_IFR_VARSTORE_NAME_VALUE_OP) {
      taken = i;
      break;
    }
    if (!NameEquals(variable, VariableName(&declared))) {
      continue;
    }
    if (variable->HiiHandle == context->Handle || i == 0 || IsNvramVariable(i, variable) ||
        (variable->HiiHandle == 0 && variable->Size == size)) {
      taken = i;
    }
  }
  if (taken != 0xFFFFFFFFu) {
    VARIABLE_INFO *variable = WorkVariable(taken);
    variable->HiiHandle = context->Handle;
    variable->Flags = declared.Flags;
    variable->VarStoreId = id;
    if (op[0] == EFI_IFR_VARSTORE_NAME_VALUE_OP) {
      memcpy(VariableName(variable), VariableName(&declared), sizeof(VARIABLE_INFO::Name));
    } else {
      variable->Size = size;
    }
  } else {
    EFI_STATUS status = AddVariableRecord(&declared, &taken);
    if (EFI_ERROR(status)) {
      return status;
    }
  }
  return AppendVarStoreMap(context, id, taken, context->Handle);
}

// Resolves a question's varstore id to a variable index (see the header).
// A name/value question names its variable: the variable takes that name,
// or a variable of that name is found or added beside it.
UINT32 ResolveVarStore(IFR_PARSE_CONTEXT *context, UINT32 varStoreId, const UINT8 *question, BOOLEAN *known) {
  *known = FALSE;
  VARSTORE_MAP_ENTRY *entry = context->VarStores;
  while (entry != nullptr &&
         !(entry->VarStoreId == varStoreId && (entry->HiiHandle == context->Handle || entry->HiiHandle == 0))) {
    entry = entry->Next;
  }
  if (entry == nullptr) {
    return 0;
  }
  *known = TRUE;
  UINT32 index = entry->VariableIndex;
  VARIABLE_INFO *variable = WorkVariable(index);
  if (variable == nullptr || (variable->Flags & VARIABLE_FLAG_NAME_VALUE) == 0) {
    return index;
  }
  UINT16 nameId = 0;
  memcpy(&nameId, question + 10, sizeof(nameId));
  CHAR16 *name = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(context->Handle), nameId, nullptr);
  if (name == nullptr) {
    return index;
  }
  UINT16 width = GetIfrStorageWidth(question, IfrLength(question));
  if (VariableName(variable)[0] == 0) {
    variable->Size = width;
    CHAR16 *to = VariableName(variable);
    for (UINT32 i = 0; i + 1 < VARIABLE_NAME_CHARS && name[i] != 0; i++) {
      to[i] = name[i];
    }
  } else {
    // The same name already has its variable: reuse it, so that one value is
    // not split over two cache entries.
    UINT32 count = WorkVariableCount();
    UINT32 found = 0xFFFFFFFFu;
    for (UINT32 i = 0; i < count; i++) {
      VARIABLE_INFO *other = WorkVariable(i);
      if (other->Guid == variable->Guid && other->HiiHandle == variable->HiiHandle &&
          (other->Flags & VARIABLE_FLAG_NAME_VALUE) != 0 && NameEquals(other, name)) {
        found = i;
        break;
      }
    }
    if (found != 0xFFFFFFFFu) {
      index = found;
    } else {
      VARIABLE_INFO copy = *variable;
      memset(VariableName(&copy), 0, sizeof(VARIABLE_INFO::Name));
      for (UINT32 i = 0; i + 1 < VARIABLE_NAME_CHARS && name[i] != 0; i++) {
        VariableName(&copy)[i] = name[i];
      }
      copy.Size = width;
      UINT32 added = 0;
      if (!EFI_ERROR(AddVariableRecord(&copy, &added))) {
        index = added;
      }
    }
  }
  FreePoolAndClear(&name);
  return index;
}

// Frees the varstore map of the form set.
VOID FreeVarStoreMap(IFR_PARSE_CONTEXT *context) {
  VARSTORE_MAP_ENTRY *entry = context->VarStores;
  while (entry != nullptr) {
    VARSTORE_MAP_ENTRY *next = entry->Next;
    FreePoolAndClear(&entry);
    entry = next;
  }
  context->VarStores = nullptr;
  context->LastVarStore = nullptr;
}
