// Framing check of an IFR op-code stream before the parser reads any field.
#include "ifr_parser.h"
#include "uefi/hii/ifr.h"

// Shortest length an op-code may have for the fields the parser reads.
static UINT8 MinimumOpcodeLength(UINT8 opcode) {
  // These are lower bounds, not exact sizes: a longer op-code passes, and one without a case needs
  // only its 2-byte header.
  switch (opcode) {
    case EFI_IFR_FORM_SET_OP:
      return sizeof(EFI_IFR_FORM_SET);
    case EFI_IFR_FORM_OP:
      return sizeof(EFI_IFR_FORM);
    case EFI_IFR_FORM_MAP_OP:
      return sizeof(EFI_IFR_FORM_MAP);
    case EFI_IFR_SUBTITLE_OP:
      return 2 + sizeof(EFI_IFR_STATEMENT_HEADER);
    case EFI_IFR_TEXT_OP:
    case EFI_IFR_RESET_BUTTON_OP:
      return 2 + sizeof(EFI_IFR_STATEMENT_HEADER);
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
    case EFI_IFR_ORDERED_LIST_OP:
      // One byte more than the 13-byte question minimum, so that byte 13, the size flags of ONE_OF
      // and NUMERIC, can be read.
      return 14;
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_REF_OP:
      return 13;
    case EFI_IFR_VARSTORE_OP:
      return sizeof(EFI_IFR_VARSTORE);
    case EFI_IFR_VARSTORE_NAME_VALUE_OP:
      return sizeof(EFI_IFR_VARSTORE_NAME_VALUE);
    case EFI_IFR_VARSTORE_EFI_OP:
      // Reaches through the attributes at bytes 20 to 23. DeclareVarStore reads the size and name
      // after them only when the length is 26 or more.
      return 24;
    case EFI_IFR_GUID_OP:
    case EFI_IFR_REFRESH_ID_OP:
      return sizeof(EFI_IFR_GUID);
    case EFI_IFR_RULE_OP:
    case EFI_IFR_REFRESH_OP:
    case EFI_IFR_UINT8_OP:
      return 3;
    case EFI_IFR_VARSTORE_DEVICE_OP:
    case EFI_IFR_UINT16_OP:
      return 4;
    case EFI_IFR_DEFAULT_OP:
      return sizeof(EFI_IFR_DEFAULT_2);
    case EFI_IFR_ONE_OF_OPTION_OP:
    case EFI_IFR_UINT32_OP:
    case EFI_IFR_EQ_ID_VAL_OP:
      return 6;
    case EFI_IFR_UINT64_OP:
      return 10;
    default:
      return 2;
  }
}

// Checks framing and scope balance (see ifr_parser.h).
EFI_STATUS ValidateIfrStream(const UINT8 *ops, UINT32 length) {
  if (ops == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 depth = 0;
  UINT32 at = 0;
  while (at < length) {
    // Must come before the length byte is read, as a single trailing byte has none.
    if (length - at < 2) {
      return EFI_VOLUME_CORRUPTED;
    }
    UINT8 opLength = ops[at + 1] & EFI_IFR_LENGTH_MASK;
    // A zero length would leave the loop standing still. `at` never passes `length`, so the
    // subtraction cannot wrap.
    if (opLength < MinimumOpcodeLength(ops[at]) || opLength < 2 || opLength > length - at) {
      return EFI_VOLUME_CORRUPTED;
    }
    // The END is counted before its own scope bit, so an END that carries the bit leaves the depth
    // unchanged.
    if (ops[at] == EFI_IFR_END_OP) {
      if (depth == 0) {
        return EFI_VOLUME_CORRUPTED;
      }
      depth--;
    }
    if (ops[at + 1] & EFI_IFR_SCOPE_BIT) {
      depth++;
    }
    at += opLength;
  }
  // A scope left open fails here; an empty stream succeeds.
  return depth == 0 ? EFI_SUCCESS : EFI_VOLUME_CORRUPTED;
}
