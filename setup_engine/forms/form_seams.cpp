// Least implementations of what the form model calls in parts not built yet
// (see form_seams.h for what each does today).
#include "form_seams.h"

#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_loading.h"
#include "form_tables.h"
#include "uefi/hii/ifr.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_string.h"

BOOLEAN gSendFormActive;
const EFI_GUID *gSendFormFormSetGuid;
UINT16 gForeignFormSetParentPage;
UINT32 gRefreshEventCount;
UINT32 gFatalSetupErrorCount;

// No post-manager yet: the caller writes to the console instead.
EFI_STATUS PostMgrShowInfoBox(const CHAR16 *, const CHAR16 *, UINTN) { return EFI_NOT_READY; }

// Reads a string in "en-US" through the HII String protocol.
CHAR16 *LoadHiiString(EFI_HII_HANDLE handle, EFI_STRING_ID id, const CHAR16 *) {
  if (gBS == nullptr || id == 0) {
    return nullptr;
  }
  EFI_HII_STRING_PROTOCOL *strings = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&EFI_HII_STRING_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&strings)))) {
    return nullptr;
  }
  static const CHAR8 kLanguage[] = "en-US";
  UINTN size = 0;
  CHAR16 probe = 0;
  EFI_STATUS status = strings->GetString(strings, kLanguage, handle, id, &probe, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL || size == 0) {
    return nullptr;
  }
  CHAR16 *text = static_cast<CHAR16 *>(AllocZeroedPool(size + sizeof(CHAR16)));
  if (text == nullptr) {
    return nullptr;
  }
  if (EFI_ERROR(strings->GetString(strings, kLanguage, handle, id, text, &size, nullptr))) {
    FreePoolAndClear(&text);
  }
  return text;
}

// EFI varstores and the engine's fixed NVRAM indexes use variable services.
BOOLEAN IsNvramVariable(UINT32 index, const VARIABLE_INFO *variable) {
  if (variable != nullptr && (variable->Flags & VARIABLE_FLAG_EFI_VARSTORE) != 0) {
    return TRUE;
  }
  return (index >= 1 && index <= 15) || (index >= 22 && index <= 25) || (index >= 47 && index <= 54);
}

// Storage width of a question op-code (see form_seams.h).
UINT16 GetIfrStorageWidth(const UINT8 *op, UINT32 length) {
  if (op == nullptr || length < 2) {
    return 0;
  }
  switch (op[0]) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP:
      return length > 13 ? static_cast<UINT16>(1u << (op[13] & EFI_IFR_NUMERIC_SIZE)) : 0;
    case EFI_IFR_CHECKBOX_OP:
      return 1;
    case EFI_IFR_PASSWORD_OP:
      if (length >= 17) {
        UINT16 maximum = 0;
        memcpy(&maximum, op + 15, sizeof(maximum));
        return static_cast<UINT16>(maximum * 2u);
      }
      return 0;
    case EFI_IFR_STRING_OP:
      return length > 14 ? static_cast<UINT16>(op[14] * 2u) : 0;
    case EFI_IFR_DATE_OP:
      return 4;
    case EFI_IFR_TIME_OP:
      return 3;
    default:
      return 0;
  }
}

// Value of the first EQ_ID_VAL of the innermost open SUPPRESS_IF.
UINT16 GetSuppressIfValue(const UINT8 *op, const UINT8 *position, UINTN available) {
  if (op == nullptr || position == nullptr || available < 2 || op[0] != EFI_IFR_SUPPRESS_IF_OP || position < op) {
    return 0xFFFF;
  }
  // Depth of each open scope and where the innermost SUPPRESS_IF opened.
  const UINT8 *suppress = nullptr;
  UINT32 depth = 0;
  UINT32 suppressDepth = 0;
  UINTN at = 0;
  UINTN end = static_cast<UINTN>(position - op);
  if (end > available) {
    end = available;
  }
  while (at + 2 <= end) {
    const UINT8 *cur = op + at;
    UINT8 length = cur[1] & EFI_IFR_LENGTH_MASK;
    if (length < 2 || at + length > available) {
      break;
    }
    if (cur[0] == EFI_IFR_END_OP) {
      if (depth == 0) {
        break;
      }
      if (suppress != nullptr && depth == suppressDepth) {
        suppress = nullptr;
      }
      depth--;
    } else if (cur[1] & EFI_IFR_SCOPE_BIT) {
      depth++;
      if (cur[0] == EFI_IFR_SUPPRESS_IF_OP) {
        suppress = cur;
        suppressDepth = depth;
      }
    }
    at += length;
  }
  if (suppress == nullptr) {
    return 0xFFFF;
  }
  UINTN from = static_cast<UINTN>(suppress - op);
  UINT32 inner = 0;
  for (UINTN scan = from + (suppress[1] & EFI_IFR_LENGTH_MASK); scan + 2 <= available;) {
    const UINT8 *cur = op + scan;
    UINT8 length = cur[1] & EFI_IFR_LENGTH_MASK;
    if (length < 2 || scan + length > available) {
      break;
    }
    if (cur[0] == EFI_IFR_EQ_ID_VAL_OP && length >= 6) {
      UINT16 value = 0;
      memcpy(&value, cur + 4, sizeof(value));
      return value;
    }
    if (cur[0] == EFI_IFR_END_OP) {
      if (inner == 0) {
        break;
      }
      inner--;
    } else if (cur[1] & EFI_IFR_SCOPE_BIT) {
      inner++;
    }
    scan += length;
  }
  return 0xFFFF;
}

// Forgets kept protocol pointers and the form loading's state.
VOID ReleaseFormSeams() {
  ForgetDevicePathToText();
  ReleaseFormLoading();
  FreeRemovedPageNodes();
}

BOOLEAN gConfigCallOut;
UINT32 gCurrentEnginePage;
VOID **gRemovedPageNodes;
UINT64 gRemovedPageNodeCount;
UINT32 gRefreshedControlCount;

// Empties the removed page-node list.
VOID FreeRemovedPageNodes() {
  FreePoolAndClear(&gRemovedPageNodes);
  gRemovedPageNodeCount = 0;
}

// Exports the package list and copies its first form-set forms package.
EFI_STATUS GetHiiFormPackage(EFI_HII_HANDLE handle, UINT8 **package, UINT64 *size) {
  if (package == nullptr || size == nullptr || gBS == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *package = nullptr;
  *size = 0;
  EFI_HII_DATABASE_PROTOCOL *database = nullptr;
  EFI_STATUS status = gBS->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, reinterpret_cast<VOID **>(&database));
  if (EFI_ERROR(status)) {
    return status;
  }
  UINTN listSize = 0;
  status = database->ExportPackageLists(database, handle, &listSize, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL || listSize < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  }
  UINT8 *list = static_cast<UINT8 *>(AllocZeroedPool(listSize));
  if (list == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  status = database->ExportPackageLists(database, handle, &listSize,
                                        reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(list));
  if (!EFI_ERROR(status)) {
    EFI_HII_PACKAGE_LIST_HEADER header;
    memcpy(&header, list, sizeof(header));
    UINTN end = header.PackageLength < listSize ? header.PackageLength : listSize;
    status = EFI_NOT_FOUND;
    for (UINTN at = sizeof(header); at + sizeof(EFI_HII_PACKAGE_HEADER) <= end;) {
      EFI_HII_PACKAGE_HEADER packageHeader;
      memcpy(&packageHeader, list + at, sizeof(packageHeader));
      UINT32 length = packageHeader.Length();
      if (length < sizeof(packageHeader) || length > end - at) {
        status = EFI_VOLUME_CORRUPTED;
        break;
      }
      if (packageHeader.Type() == EFI_HII_PACKAGE_END) {
        break;
      }
      if (packageHeader.Type() == EFI_HII_PACKAGE_FORMS && length >= sizeof(packageHeader) + 2 &&
          list[at + sizeof(packageHeader)] == EFI_IFR_FORM_SET_OP) {
        *package = static_cast<UINT8 *>(AllocZeroedPool(length));
        status = *package != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
        if (*package != nullptr) {
          memcpy(*package, list + at, length);
          *size = length;
        }
        break;
      }
      at += length;
    }
  }
  FreePoolAndClear(&list);
  return status;
}

// Walks the form-set level of the package for the class GUID op-codes.
VOID GetFormSetClass(const UINT8 *package, UINT64 size, UINT16 *classId, UINT16 *subClass) {
  UINT16 foundClass = 0;
  UINT16 foundSubClass = 0;
  if (package != nullptr && size >= sizeof(EFI_HII_PACKAGE_HEADER)) {
    EFI_HII_PACKAGE_HEADER header;
    memcpy(&header, package, sizeof(header));
    UINT64 end = header.Length() < size ? header.Length() : size;
    UINT32 depth = 0;
    for (UINT64 at = sizeof(header); at + 2 <= end;) {
      const UINT8 *op = package + at;
      UINT8 length = op[1] & EFI_IFR_LENGTH_MASK;
      if (length < 2 || length > end - at) {
        break;
      }
      // Depth 1 is inside the FORM_SET, outside any form.
      if (depth == 1 && op[0] == EFI_IFR_GUID_OP && length >= sizeof(EFI_IFR_GUID_CLASS)) {
        if (op[18] == EFI_IFR_EXTEND_OP_CLASS) {
          memcpy(&foundClass, op + 19, sizeof(UINT16));
        } else if (op[18] == EFI_IFR_EXTEND_OP_SUBCLASS) {
          memcpy(&foundSubClass, op + 19, sizeof(UINT16));
        }
      }
      if (op[0] == EFI_IFR_END_OP) {
        if (depth == 0 || --depth == 0) {
          break;
        }
      } else if (op[1] & EFI_IFR_SCOPE_BIT) {
        depth++;
      }
      at += length;
    }
  }
  if (classId != nullptr) {
    *classId = foundClass;
  }
  if (subClass != nullptr) {
    *subClass = foundSubClass;
  }
}

VOID *FindAdvancedPageNode(UINT32) { return nullptr; }

VOID RebindAdvancedPageItems(const VOID *) {}

EFI_STATUS RefreshControlFromStorage(const CONTROL_INFO *control) {
  if (control == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  gRefreshedControlCount++;
  return EFI_SUCCESS;
}
