// Question storage helpers and the refresh of a question from storage.
#include "question_storage.h"

#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "form_callbacks.h"
#include "form_tables.h"
#include "setup_engine.h"
#include "uefi/hii/ifr.h"
#include "variable_cache.h"
#include "varstore_routing.h"

// EFI varstores and the engine's fixed NVRAM indexes use variable services.
BOOLEAN IsNvramVariable(UINT32 index, const VARIABLE_INFO *variable) {
  // The flag decides first, whatever the index; without a record the index alone decides.
  if (variable != nullptr && (variable->Flags & VARIABLE_FLAG_EFI_VARSTORE) != 0) {
    return TRUE;
  }
  // Without the flag, index 15 counts as NVRAM and 16 does not.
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
      // The low two bits of byte 13 select the width: 0 to 3 give 1, 2, 4 and 8 bytes.
      return length > 13 ? static_cast<UINT16>(1u << (op[13] & EFI_IFR_NUMERIC_SIZE)) : 0;
    case EFI_IFR_CHECKBOX_OP:
      return 1;
    case EFI_IFR_PASSWORD_OP:
      if (length >= 17) {
        UINT16 maximum = 0;
        memcpy(&maximum, op + 15, sizeof(maximum));
        // The maximum counts 2-byte characters, so 20 characters take 40 bytes.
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
  // 0xFFFF stands for no value, both for input that cannot be walked and for a search that finds
  // nothing.
  if (op == nullptr || position == nullptr || available < 2 || op[0] != EFI_IFR_SUPPRESS_IF_OP || position < op) {
    return 0xFFFF;
  }
  // Depth of each open scope and where the innermost SUPPRESS_IF opened.
  const UINT8 *suppress = nullptr;
  UINT32 depth = 0;
  UINT32 suppressDepth = 0;
  UINTN at = 0;
  // The first pass stops at the position, or at the end of the available bytes if that comes
  // sooner, to learn which scopes are open there.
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
      // Compared before depth drops, because suppressDepth was recorded after its own scope had
      // been counted.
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
  // The second pass starts behind the chosen SUPPRESS_IF and is bounded by the available bytes,
  // not by the position.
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
      // This END closes the SUPPRESS_IF itself, so later comparisons do not belong to it.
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

namespace {

constexpr UINT8 kDateTimeStorageMask = 0x30;
constexpr UINT8 kDateTimeInVarStore = 0x00;
constexpr UINT32 kRetrieveCallback = 2;

}  // namespace

// Bytes an ordered list occupies: the container count in byte 13 times the value width of the
// first option directly in its scope. Eight containers of 16-bit options give 16. Without such an
// option the result is 0.
UINT16 OrderedListLength(const UINT8 *op) {
  if (op == nullptr || op[0] != EFI_IFR_ORDERED_LIST_OP) return 0;
  UINT8 length = op[1] & EFI_IFR_LENGTH_MASK;
  if (length < 14) return 0;
  UINT32 depth = 0;
  for (const UINT8 *at = op + length; (at[1] & EFI_IFR_LENGTH_MASK) >= 2; at += at[1] & EFI_IFR_LENGTH_MASK) {
    if (at[0] == EFI_IFR_ONE_OF_OPTION_OP && depth == 0 && (at[1] & EFI_IFR_LENGTH_MASK) > 5) {
      static const UINT8 kWidth[] = {1, 2, 4, 8};
      // Types above 3 count as one byte wide.
      return static_cast<UINT16>(op[13] * (at[5] < 4 ? kWidth[at[5]] : 1));
    }
    if (at[0] == EFI_IFR_END_OP) {
      if (depth == 0) break;
      depth--;
    } else if ((at[1] & EFI_IFR_SCOPE_BIT) != 0) {
      depth++;
    }
  }
  return 0;
}

// Chooses the width by the control's type rather than by its op-code. For an ordered list the
// result is the container count, not bytes, which is why the refresh uses OrderedListLength
// instead.
UINT16 GetControlValueWidth(const CONTROL_INFO *control) {
  if (control == nullptr || control->Statement == 0) return 0;
  const UINT8 *op = reinterpret_cast<const UINT8 *>(control->Statement);
  switch (control->Type & CONTROL_TYPE_MASK) {
    case CONTROL_TYPE_TEXT:
      return 2;
    case CONTROL_TYPE_DATE:
      return 4;
    case CONTROL_TYPE_TIME:
      return 3;
    case CONTROL_TYPE_POPUPSEL:
    case CONTROL_TYPE_CHECKBOX:
    case CONTROL_TYPE_NUMERIC:
    case CONTROL_TYPE_PASSWORD:
    case CONTROL_TYPE_POPUP_STRING:
      return GetIfrStorageWidth(op, op[1] & EFI_IFR_LENGTH_MASK);
    case CONTROL_TYPE_ORDERED_LIST:
      return (op[1] & EFI_IFR_LENGTH_MASK) > 13 ? op[13] : 0;
    default:
      return 0;
  }
}

// Counts calls to the refresh, including those rejected for a missing control or statement.
UINT32 gRefreshedControlCount;

// Fetches the question's stored bytes and compares them with the working cache. If they differ, or
// the cache cannot be read, the stored bytes go into the cache; if they agree, an interactive
// question gets its retrieve callback instead.
EFI_STATUS RefreshControlFromStorage(const CONTROL_INFO *control) {
  gRefreshedControlCount++;
  if (control == nullptr || control->Statement == 0) return EFI_INVALID_PARAMETER;
  const UINT8 *op = reinterpret_cast<const UINT8 *>(control->Statement);
  UINT32 index = control->VariableIndex;
  VARIABLE_INFO *variable = index < FinishedVariableCount() ? GetVariableRecord(index) : nullptr;
  if (variable == nullptr) return EFI_SUCCESS;
  UINT16 offset = GetIfrVariableOffset(op);
  // An offset of 0xFFFF is taken as no place in a variable.
  if (offset == 0xFFFF) return EFI_UNSUPPORTED;
  BOOLEAN ordered = op[0] == EFI_IFR_ORDERED_LIST_OP;
  // `length` is what the op-code says and `width` what the control type says; they are checked
  // against each other further down.
  UINT32 length = ordered ? OrderedListLength(op) : GetIfrStorageWidth(op, op[1] & EFI_IFR_LENGTH_MASK);
  UINT32 width = ordered ? length : GetControlValueWidth(control);
  if (width == 0) return EFI_UNSUPPORTED;

  UINT8 *stored = nullptr;
  if (IsNvramVariable(index, variable)) {
    UINTN size = 0;
    EFI_GUID guid = variable->Guid;
    UINT8 *whole = static_cast<UINT8 *>(ReadVariableAllocated(VariableName(variable), &guid, nullptr, &size));
    // The variable must reach the end of the field: offset 6 with width 2 needs at least 8 bytes.
    if (whole != nullptr && size >= static_cast<UINTN>(offset) + width) {
      stored = static_cast<UINT8 *>(AllocZeroedPool(width));
      if (stored != nullptr) memcpy(stored, whole + offset, width);
    }
    FreePoolAndClear(&whole);
  } else if (variable->Size >= static_cast<UINT32>(offset) + width) {
    if (EFI_ERROR(ExtractVarStoreBlock(variable, &stored, offset, width))) stored = nullptr;
  }
  // A value that is missing, too short or unreadable is not an error; the cache stays as it is.
  if (stored == nullptr) return EFI_SUCCESS;

  EFI_STATUS status = EFI_SUCCESS;
  UINT16 type = control->Type & CONTROL_TYPE_MASK;
  // Date and time questions kept in the clock or wake-up timer have no varstore bytes to refresh,
  // so they succeed without touching the cache.
  BOOLEAN clock = (op[0] == EFI_IFR_DATE_OP || op[0] == EFI_IFR_TIME_OP) && (op[1] & EFI_IFR_LENGTH_MASK) > 13 &&
                  (op[13] & kDateTimeStorageMask) != kDateTimeInVarStore;
  // A time control over a date op-code has width 3 against length 4, and a partial value is
  // refused.
  if (width < length) {
    status = EFI_UNSUPPORTED;
  } else if (clock) {
    status = EFI_SUCCESS;
  } else if (type != CONTROL_TYPE_DATE && type != CONTROL_TYPE_TIME && type != CONTROL_TYPE_POPUPSEL &&
             type != CONTROL_TYPE_CHECKBOX && type != CONTROL_TYPE_NUMERIC && type != CONTROL_TYPE_PASSWORD &&
             type != CONTROL_TYPE_ORDERED_LIST && type != CONTROL_TYPE_POPUP_STRING) {
    status = EFI_UNSUPPORTED;
  } else {
    UINT8 *cached = static_cast<UINT8 *>(AllocZeroedPool(width));
    if (cached == nullptr) {
      status = EFI_OUT_OF_RESOURCES;
    } else if (EFI_ERROR(GetSetupValue(index, offset, width, cached, 0)) || memcmp(cached, stored, width) != 0) {
      // All `width` bytes are replaced, not just those that differ.
      status = AccessCacheBytes(CACHE_WRITE, gVariableCache, index, offset, width, stored);
    } else if ((control->Flags & CONTROL_FLAG_INTERACTIVE) != 0) {
      status = CallControlCallback(control, control->QuestionId, 0, kRetrieveCallback);
    }
    FreePoolAndClear(&cached);
  }
  // Both storage paths leave `stored` owned here, and each outcome after the null test passes this
  // release.
  FreePoolAndClear(&stored);
  return status;
}
