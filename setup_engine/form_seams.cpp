// Least implementations of what the form model calls in parts not built yet
// (see form_seams.h for what each does today).
#include "form_seams.h"

#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "uefi/hii/ifr.h"
#include "uefi/protocols/hii_string.h"

VARIABLE_CACHE_ENTRY *gVariableCache;
VARIABLE_CACHE_ENTRY *gStdDefaultsCache;
VARIABLE_CACHE_ENTRY *gMfgDefaultsCache;
UINT32 gVariableCacheEntries;
EFI_GUID *gCoveredFormSetGuids;
UINT32 gCoveredFormSetGuidCount;
BOOLEAN gSendFormActive;
const EFI_GUID *gSendFormFormSetGuid;
UINT16 gForeignFormSetParentPage;
UINT32 gRefreshEventCount;
UINT32 gFatalSetupErrorCount;

// No post-manager yet: the caller writes to the console instead.
EFI_STATUS PostMgrShowInfoBox(const CHAR16 *, const CHAR16 *, UINTN) { return EFI_NOT_READY; }

// Grows or shrinks one cache array to `count` entries; entries dropped by a
// shrink have their buffers freed.
static EFI_STATUS ResizeCache(VARIABLE_CACHE_ENTRY **cache, UINT32 oldCount, UINT32 count) {
  if (*cache == nullptr) {
    return EFI_SUCCESS;
  }
  for (UINT32 i = count; i < oldCount; i++) {
    FreePoolAndClear(&(*cache)[i].Buffer);
  }
  VOID *resized = ReallocBuffer(*cache, oldCount * sizeof(VARIABLE_CACHE_ENTRY), count * sizeof(VARIABLE_CACHE_ENTRY));
  if (resized == nullptr && count != 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  *cache = static_cast<VARIABLE_CACHE_ENTRY *>(resized);
  return EFI_SUCCESS;
}

// Resizes the loaded variable caches (see form_seams.h).
EFI_STATUS ResizeVariableCaches(UINT32 count) {
  if (gVariableCache == nullptr && gStdDefaultsCache == nullptr && gMfgDefaultsCache == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS status = ResizeCache(&gVariableCache, gVariableCacheEntries, count);
  if (!EFI_ERROR(status)) {
    status = ResizeCache(&gStdDefaultsCache, gVariableCacheEntries, count);
  }
  if (!EFI_ERROR(status)) {
    status = ResizeCache(&gMfgDefaultsCache, gVariableCacheEntries, count);
  }
  if (!EFI_ERROR(status)) {
    gVariableCacheEntries = count;
  }
  return status;
}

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

// Counts the request; the loading will create the event (see form_seams.h).
EFI_STATUS RegisterRefreshEventGroup(const CONTROL_INFO *control, const EFI_GUID *group) {
  if (control == nullptr || group == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  gRefreshEventCount++;
  return EFI_SUCCESS;
}

// Forgets kept protocol pointers.
VOID ReleaseFormSeams() { ForgetDevicePathToText(); }
