// The bounded IFR walk (see ifr_scope_walk.h).
#include "ifr_scope_walk.h"

#include "form_loading.h"
#include "uefi/hii/ifr.h"

// Measures how far IFR op-codes may be read. IfrBytesAvailable and IfrOwningHiiHandle look an
// address up in the form-set packages, while IfrScopeSpan steps through op-codes with
// IfrOpcodeLength, inside a byte count its caller supplies. The shared gFormSetItems table is only
// read here.
UINTN IfrBytesAvailable(const UINT8 *op) {
  for (UINT32 i = 0; op != nullptr && gFormSetItems != nullptr && i < gFormSetItemCount; i++) {
    const FORM_SET_ITEM *item = &gFormSetItems[i];
    if (item->Package != nullptr && op >= item->Package && op < item->Package + item->PackageSize) {
      return static_cast<UINTN>(item->Package + item->PackageSize - op);
    }
  }
  return IFR_UNBOUNDED;
}

BOOLEAN IfrOwningHiiHandle(const UINT8 *op, UINT64 *hiiHandle) {
  for (UINT32 i = 0; op != nullptr && gFormSetItems != nullptr && i < gFormSetItemCount; i++) {
    const FORM_SET_ITEM *item = &gFormSetItems[i];
    if (item->Package != nullptr && op >= item->Package && op < item->Package + item->PackageSize) {
      *hiiHandle = item->HiiHandle;
      return TRUE;
    }
  }
  return FALSE;
}

UINT8 IfrOpcodeLength(const UINT8 *op, UINTN available) {
  if (op == nullptr || available < 2) {
    return 0;
  }
  UINT8 length = op[1] & EFI_IFR_LENGTH_MASK;
  // The byte 0x86 is the scope bit plus length 6; with 5 bytes available the result is 0.
  return length >= 2 && length <= available ? length : 0;
}

UINTN IfrScopeSpan(const UINT8 *op, UINTN available, UINT32 *inside) {
  UINT32 count = 0;
  UINTN offset = 0;
  UINTN depth = 0;
  do {
    // An accepted length fits what is left, so this subtraction cannot wrap; a scope still open at
    // the bound gets 0 here.
    UINT8 length = IfrOpcodeLength(op + offset, available - offset);
    if (length == 0) {
      return 0;
    }
    const UINT8 *at = op + offset;
    // As the stream check counts them: an END closes a scope, and any
    // op-code with the scope bit (an END too) opens one.
    if (at[0] == EFI_IFR_END_OP && depth != 0) {
      depth--;
    }
    if ((at[1] & EFI_IFR_SCOPE_BIT) != 0) {
      depth++;
    }
    if (offset != 0) {
      count++;
    }
    // A 2-byte scope opener, a 3-byte op-code and a 2-byte END take depth through 1, 1, 0, giving
    // 7 bytes with 2 inside.
    offset += length;
  } while (depth != 0);
  if (inside != nullptr) {
    *inside = count;
  }
  return offset;
}
