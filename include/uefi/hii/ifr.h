// Internal Forms Representation (IFR): the op-code numbers, the packed
// op-code records of a forms package, their flags and value types, and the
// GUID-extension op-codes (label, banner, timeout, class, subclass).
// Every record is byte-packed as it is stored in a forms package.
#pragma once

#include "uefi/uefi_base.h"
#include "uefi/hii/hii_package.h"

#include "uefi/hii/ifr_types.h"

// Op-code numbers.
constexpr UINT8 EFI_IFR_FORM_OP = 0x01;
constexpr UINT8 EFI_IFR_SUBTITLE_OP = 0x02;
constexpr UINT8 EFI_IFR_TEXT_OP = 0x03;
constexpr UINT8 EFI_IFR_IMAGE_OP = 0x04;
constexpr UINT8 EFI_IFR_ONE_OF_OP = 0x05;
constexpr UINT8 EFI_IFR_CHECKBOX_OP = 0x06;
constexpr UINT8 EFI_IFR_NUMERIC_OP = 0x07;
constexpr UINT8 EFI_IFR_PASSWORD_OP = 0x08;
// Appears inside the scope of a one-of or ordered list, one record for each choice.
constexpr UINT8 EFI_IFR_ONE_OF_OPTION_OP = 0x09;
// The scope holds the condition expression first and then the statements it governs; gray-out-if
// and disable-if are laid out the same way.
constexpr UINT8 EFI_IFR_SUPPRESS_IF_OP = 0x0A;
constexpr UINT8 EFI_IFR_LOCKED_OP = 0x0B;
constexpr UINT8 EFI_IFR_ACTION_OP = 0x0C;
constexpr UINT8 EFI_IFR_RESET_BUTTON_OP = 0x0D;
constexpr UINT8 EFI_IFR_FORM_SET_OP = 0x0E;
constexpr UINT8 EFI_IFR_REF_OP = 0x0F;
constexpr UINT8 EFI_IFR_NO_SUBMIT_IF_OP = 0x10;
constexpr UINT8 EFI_IFR_INCONSISTENT_IF_OP = 0x11;
constexpr UINT8 EFI_IFR_EQ_ID_VAL_OP = 0x12;
constexpr UINT8 EFI_IFR_EQ_ID_ID_OP = 0x13;
constexpr UINT8 EFI_IFR_EQ_ID_VAL_LIST_OP = 0x14;
constexpr UINT8 EFI_IFR_AND_OP = 0x15;
constexpr UINT8 EFI_IFR_OR_OP = 0x16;
constexpr UINT8 EFI_IFR_NOT_OP = 0x17;
constexpr UINT8 EFI_IFR_RULE_OP = 0x18;
constexpr UINT8 EFI_IFR_GRAY_OUT_IF_OP = 0x19;
constexpr UINT8 EFI_IFR_DATE_OP = 0x1A;
constexpr UINT8 EFI_IFR_TIME_OP = 0x1B;
constexpr UINT8 EFI_IFR_STRING_OP = 0x1C;
constexpr UINT8 EFI_IFR_REFRESH_OP = 0x1D;
constexpr UINT8 EFI_IFR_DISABLE_IF_OP = 0x1E;
constexpr UINT8 EFI_IFR_ANIMATION_OP = 0x1F;
constexpr UINT8 EFI_IFR_TO_LOWER_OP = 0x20;
constexpr UINT8 EFI_IFR_TO_UPPER_OP = 0x21;
constexpr UINT8 EFI_IFR_MAP_OP = 0x22;
constexpr UINT8 EFI_IFR_ORDERED_LIST_OP = 0x23;
constexpr UINT8 EFI_IFR_VARSTORE_OP = 0x24;
constexpr UINT8 EFI_IFR_VARSTORE_NAME_VALUE_OP = 0x25;
constexpr UINT8 EFI_IFR_VARSTORE_EFI_OP = 0x26;
constexpr UINT8 EFI_IFR_VARSTORE_DEVICE_OP = 0x27;
constexpr UINT8 EFI_IFR_VERSION_OP = 0x28;
// Closes the innermost open scope. It doesn't say which op-code it ends, so a parser has to keep
// its own stack of scopes.
constexpr UINT8 EFI_IFR_END_OP = 0x29;
constexpr UINT8 EFI_IFR_MATCH_OP = 0x2A;
constexpr UINT8 EFI_IFR_GET_OP = 0x2B;
constexpr UINT8 EFI_IFR_SET_OP = 0x2C;
constexpr UINT8 EFI_IFR_READ_OP = 0x2D;
constexpr UINT8 EFI_IFR_WRITE_OP = 0x2E;
constexpr UINT8 EFI_IFR_EQUAL_OP = 0x2F;
constexpr UINT8 EFI_IFR_NOT_EQUAL_OP = 0x30;
constexpr UINT8 EFI_IFR_GREATER_THAN_OP = 0x31;
constexpr UINT8 EFI_IFR_GREATER_EQUAL_OP = 0x32;
constexpr UINT8 EFI_IFR_LESS_THAN_OP = 0x33;
constexpr UINT8 EFI_IFR_LESS_EQUAL_OP = 0x34;
constexpr UINT8 EFI_IFR_BITWISE_AND_OP = 0x35;
constexpr UINT8 EFI_IFR_BITWISE_OR_OP = 0x36;
constexpr UINT8 EFI_IFR_BITWISE_NOT_OP = 0x37;
constexpr UINT8 EFI_IFR_SHIFT_LEFT_OP = 0x38;
constexpr UINT8 EFI_IFR_SHIFT_RIGHT_OP = 0x39;
constexpr UINT8 EFI_IFR_ADD_OP = 0x3A;
constexpr UINT8 EFI_IFR_SUBTRACT_OP = 0x3B;
constexpr UINT8 EFI_IFR_MULTIPLY_OP = 0x3C;
constexpr UINT8 EFI_IFR_DIVIDE_OP = 0x3D;
constexpr UINT8 EFI_IFR_MODULO_OP = 0x3E;
constexpr UINT8 EFI_IFR_RULE_REF_OP = 0x3F;
constexpr UINT8 EFI_IFR_QUESTION_REF1_OP = 0x40;
constexpr UINT8 EFI_IFR_QUESTION_REF2_OP = 0x41;
// The constant op-codes from here to UINT64 carry their operand in the record, unlike TRUE, FALSE,
// ZERO, ONE and ONES, which are a bare header.
constexpr UINT8 EFI_IFR_UINT8_OP = 0x42;
constexpr UINT8 EFI_IFR_UINT16_OP = 0x43;
constexpr UINT8 EFI_IFR_UINT32_OP = 0x44;
constexpr UINT8 EFI_IFR_UINT64_OP = 0x45;
constexpr UINT8 EFI_IFR_TRUE_OP = 0x46;
constexpr UINT8 EFI_IFR_FALSE_OP = 0x47;
constexpr UINT8 EFI_IFR_TO_UINT_OP = 0x48;
constexpr UINT8 EFI_IFR_TO_STRING_OP = 0x49;
constexpr UINT8 EFI_IFR_TO_BOOLEAN_OP = 0x4A;
constexpr UINT8 EFI_IFR_MID_OP = 0x4B;
constexpr UINT8 EFI_IFR_FIND_OP = 0x4C;
constexpr UINT8 EFI_IFR_TOKEN_OP = 0x4D;
constexpr UINT8 EFI_IFR_STRING_REF1_OP = 0x4E;
constexpr UINT8 EFI_IFR_STRING_REF2_OP = 0x4F;
constexpr UINT8 EFI_IFR_CONDITIONAL_OP = 0x50;
constexpr UINT8 EFI_IFR_QUESTION_REF3_OP = 0x51;
constexpr UINT8 EFI_IFR_ZERO_OP = 0x52;
constexpr UINT8 EFI_IFR_ONE_OP = 0x53;
constexpr UINT8 EFI_IFR_ONES_OP = 0x54;
constexpr UINT8 EFI_IFR_UNDEFINED_OP = 0x55;
constexpr UINT8 EFI_IFR_LENGTH_OP = 0x56;
constexpr UINT8 EFI_IFR_DUP_OP = 0x57;
constexpr UINT8 EFI_IFR_THIS_OP = 0x58;
constexpr UINT8 EFI_IFR_SPAN_OP = 0x59;
constexpr UINT8 EFI_IFR_VALUE_OP = 0x5A;
constexpr UINT8 EFI_IFR_DEFAULT_OP = 0x5B;
constexpr UINT8 EFI_IFR_DEFAULTSTORE_OP = 0x5C;
constexpr UINT8 EFI_IFR_FORM_MAP_OP = 0x5D;
constexpr UINT8 EFI_IFR_CATENATE_OP = 0x5E;
// Extension point: the GUID in the record decides what the rest means, and a reader that doesn't
// know the GUID can skip the record by its length.
constexpr UINT8 EFI_IFR_GUID_OP = 0x5F;
constexpr UINT8 EFI_IFR_SECURITY_OP = 0x60;
constexpr UINT8 EFI_IFR_MODAL_TAG_OP = 0x61;
constexpr UINT8 EFI_IFR_REFRESH_ID_OP = 0x62;
constexpr UINT8 EFI_IFR_WARNING_IF_OP = 0x63;
constexpr UINT8 EFI_IFR_MATCH2_OP = 0x64;

// The op-code header's second byte: bits 0-6 length, bit 7 opens a scope.
constexpr UINT8 EFI_IFR_LENGTH_MASK = 0x7F;
// A second byte of 0x8E therefore means a 14-byte record that opens a scope. The length includes
// the 2 header bytes, so a record is at most 127 bytes long, and a walker that meets a length
// below 2 would stall or misread.
constexpr UINT8 EFI_IFR_SCOPE_BIT = 0x80;

// Value types (ONE_OF_OPTION, DEFAULT, callbacks).
constexpr UINT8 EFI_IFR_TYPE_NUM_SIZE_8 = 0x00;
// The four numeric types run in powers of two, so the width in bytes is 1 << type: type 1 is 2
// bytes and type 3 is 8. They match the EFI_IFR_NUMERIC_SIZE_* codes number for number.
constexpr UINT8 EFI_IFR_TYPE_NUM_SIZE_16 = 0x01;
constexpr UINT8 EFI_IFR_TYPE_NUM_SIZE_32 = 0x02;
constexpr UINT8 EFI_IFR_TYPE_NUM_SIZE_64 = 0x03;
constexpr UINT8 EFI_IFR_TYPE_BOOLEAN = 0x04;
constexpr UINT8 EFI_IFR_TYPE_TIME = 0x05;
constexpr UINT8 EFI_IFR_TYPE_DATE = 0x06;
constexpr UINT8 EFI_IFR_TYPE_STRING = 0x07;
// The value isn't stored in the record but comes from an expression nested in its scope.
constexpr UINT8 EFI_IFR_TYPE_OTHER = 0x08;
constexpr UINT8 EFI_IFR_TYPE_UNDEFINED = 0x09;
constexpr UINT8 EFI_IFR_TYPE_ACTION = 0x0A;
// Raw bytes, the type of an ordered list's value as a whole.
constexpr UINT8 EFI_IFR_TYPE_BUFFER = 0x0B;
constexpr UINT8 EFI_IFR_TYPE_REF = 0x0C;

// Question flags.
constexpr UINT8 EFI_IFR_FLAG_READ_ONLY = 0x01;
constexpr UINT8 EFI_IFR_FLAG_CALLBACK = 0x04;
// Marks a question whose change takes effect only after a reset.
constexpr UINT8 EFI_IFR_FLAG_RESET_REQUIRED = 0x10;
constexpr UINT8 EFI_IFR_FLAG_REST_STYLE = 0x20;
constexpr UINT8 EFI_IFR_FLAG_RECONNECT_REQUIRED = 0x40;
constexpr UINT8 EFI_IFR_FLAG_OPTIONS_ONLY = 0x80;

// Numeric and one-of flags: storage size and display format.
constexpr UINT8 EFI_IFR_NUMERIC_SIZE = 0x03;
// These are codes of a two-bit field, not separate bits: mask with EFI_IFR_NUMERIC_SIZE and then
// compare. Testing flags & SIZE_1 gives zero whatever the flags are, and SIZE_8 contains the bits
// of both SIZE_2 and SIZE_4. The width in bytes is 1 << (flags & 3).
constexpr UINT8 EFI_IFR_NUMERIC_SIZE_1 = 0x00;
constexpr UINT8 EFI_IFR_NUMERIC_SIZE_2 = 0x01;
constexpr UINT8 EFI_IFR_NUMERIC_SIZE_4 = 0x02;
constexpr UINT8 EFI_IFR_NUMERIC_SIZE_8 = 0x03;
constexpr UINT8 EFI_IFR_DISPLAY = 0x30;
// Signed decimal is the zero code of the display field, so it too can be recognised only by
// masking with EFI_IFR_DISPLAY. Flags of 0x12 mean a 4-byte value shown as unsigned decimal.
constexpr UINT8 EFI_IFR_DISPLAY_INT_DEC = 0x00;
constexpr UINT8 EFI_IFR_DISPLAY_UINT_DEC = 0x10;
constexpr UINT8 EFI_IFR_DISPLAY_UINT_HEX = 0x20;

// The two checkbox default bits are independent, so a box can be checked in the standard defaults,
// in the manufacturing defaults, in both or in neither.
constexpr UINT8 EFI_IFR_CHECKBOX_DEFAULT = 0x01;
constexpr UINT8 EFI_IFR_CHECKBOX_DEFAULT_MFG = 0x02;

// An option marks its defaults in bits 4 and 5, not in bits 0 and 1 as a checkbox does, so the two
// sets of constants can't be interchanged.
constexpr UINT8 EFI_IFR_OPTION_DEFAULT = 0x10;
constexpr UINT8 EFI_IFR_OPTION_DEFAULT_MFG = 0x20;

constexpr UINT8 EFI_IFR_FLAGS_HORIZONTAL = 0x01;

constexpr UINT8 EFI_IFR_STRING_MULTI_LINE = 0x01;

// Ordered-list flags: the first forbids repeated entries, the second forbids empty ones.
constexpr UINT8 EFI_IFR_UNIQUE_SET = 0x01;
constexpr UINT8 EFI_IFR_NO_EMPTY_SET = 0x02;

// Date and time flags: suppressed fields and where the value is kept.
constexpr UINT8 EFI_QF_DATE_YEAR_SUPPRESS = 0x01;
constexpr UINT8 EFI_QF_DATE_MONTH_SUPPRESS = 0x02;
constexpr UINT8 EFI_QF_DATE_DAY_SUPPRESS = 0x04;
// Bits 4 and 5 form one field beside the three suppress bits. Mask with this before comparing with
// the QF_*_STORAGE_* codes; flags of 0x14 mean the day is hidden and the value lives in the clock.
constexpr UINT8 EFI_QF_DATE_STORAGE = 0x30;
constexpr UINT8 EFI_QF_TIME_HOUR_SUPPRESS = 0x01;
constexpr UINT8 EFI_QF_TIME_MINUTE_SUPPRESS = 0x02;
constexpr UINT8 EFI_QF_TIME_SECOND_SUPPRESS = 0x04;
constexpr UINT8 EFI_QF_TIME_STORAGE = 0x30;
// The zero code keeps the value in the question's own variable store; the other two codes use the
// platform's current time or its wake-up time instead.
constexpr UINT8 QF_DATE_STORAGE_NORMAL = 0x00;
constexpr UINT8 QF_DATE_STORAGE_TIME = 0x10;
constexpr UINT8 QF_DATE_STORAGE_WAKEUP = 0x20;
constexpr UINT8 QF_TIME_STORAGE_NORMAL = 0x00;
constexpr UINT8 QF_TIME_STORAGE_TIME = 0x10;
constexpr UINT8 QF_TIME_STORAGE_WAKEUP = 0x20;

// FORM_SET flags: the low two bits count the class GUIDs that follow.
constexpr UINT8 EFI_IFR_FORM_SET_CLASS_COUNT = 0x03;

// Flags of the SPAN op-code: whether the scan stops at the first character inside the given set or
// at the first one outside it.
constexpr UINT8 EFI_IFR_FLAGS_FIRST_MATCHING = 0x00;
constexpr UINT8 EFI_IFR_FLAGS_FIRST_NON_MATCHING = 0x01;

// Formats of TO_STRING. The first four apply when the operand is a number, the next two when it is
// a buffer, so format 0 means unsigned decimal or ASCII depending on the operand's type.
constexpr UINT8 EFI_IFR_STRING_UNSIGNED_DEC = 0;
constexpr UINT8 EFI_IFR_STRING_SIGNED_DEC = 1;
constexpr UINT8 EFI_IFR_STRING_LOWERCASE_HEX = 2;
constexpr UINT8 EFI_IFR_STRING_UPPERCASE_HEX = 3;
constexpr UINT8 EFI_IFR_STRING_ASCII = 0;
constexpr UINT8 EFI_IFR_STRING_UNICODE = 8;

// Formats of the FIND op-code.
constexpr UINT8 EFI_IFR_FF_CASE_SENSITIVE = 0x00;
constexpr UINT8 EFI_IFR_FF_CASE_INSENSITIVE = 0x01;

// Default store ids.
constexpr UINT16 EFI_HII_DEFAULT_CLASS_STANDARD = 0x0000;
// Default ids link records together: a DEFAULT or RESET_BUTTON names the class by this number, and
// a DEFAULTSTORE gives the number its display name.
constexpr UINT16 EFI_HII_DEFAULT_CLASS_MANUFACTURING = 0x0001;
constexpr UINT16 EFI_HII_DEFAULT_CLASS_SAFE = 0x0002;

#pragma pack(push, 1)

// The bit-fields match EFI_IFR_LENGTH_MASK and EFI_IFR_SCOPE_BIT only where the compiler allocates
// them from the lowest bit up. A byte of 0x8E then reads as Length 14, Scope 1.
struct EFI_IFR_OP_HEADER {
  UINT8 OpCode;
  UINT8 Length : 7;
  UINT8 Scope : 1;
};
static_assert(sizeof(EFI_IFR_OP_HEADER) == 2, "EFI_IFR_OP_HEADER layout");

struct EFI_IFR_STATEMENT_HEADER {
  EFI_STRING_ID Prompt;
  EFI_STRING_ID Help;
};
static_assert(sizeof(EFI_IFR_STATEMENT_HEADER) == 4, "EFI_IFR_STATEMENT_HEADER layout");

// Follows the 2-byte op header in question records, which puts QuestionId at record offset 6,
// VarStoreId at 8, VarStoreInfo at 10 and Flags at 12.
struct EFI_IFR_QUESTION_HEADER {
  EFI_IFR_STATEMENT_HEADER Header;
  // The number by which expressions and references in the form set find this question.
  EFI_QUESTION_ID QuestionId;
  // Matches the VarStoreId of a variable-store record in the same form set; zero means the
  // question has no storage.
  EFI_VARSTORE_ID VarStoreId;
  // Nothing in the record tells which member applies. Look up VarStoreId first: a name/value store
  // uses VarName, while a buffer or EFI variable store uses VarOffset, a byte offset into its
  // data.
  union {
    EFI_STRING_ID VarName;
    UINT16 VarOffset;
  } VarStoreInfo;
  // Holds the general EFI_IFR_FLAG_* bits, not the type-specific flags that many question records
  // keep in a Flags byte of their own.
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_QUESTION_HEADER) == 11, "EFI_IFR_QUESTION_HEADER layout");

// Minimum, maximum and step of ONE_OF and NUMERIC, sized by the flags.
union MINMAXSTEP_DATA {
  // The members overlap from byte 0, so the width must be taken from the size flags before
  // reading. Stored bytes 01 0A 01 are minimum 1, maximum 10, step 1 through u8, but u16 would
  // give a minimum of 0x0A01.
  struct {
    UINT8 MinValue, MaxValue, Step;
  } u8;
  struct {
    UINT16 MinValue, MaxValue, Step;
  } u16;
  struct {
    UINT32 MinValue, MaxValue, Step;
  } u32;
  struct {
    UINT64 MinValue, MaxValue, Step;
  } u64;
};
static_assert(sizeof(MINMAXSTEP_DATA) == 24, "MINMAXSTEP_DATA layout");

// Opens a scope; the statements up to the matching END belong to this form.
struct EFI_IFR_FORM {
  EFI_IFR_OP_HEADER Header;
  EFI_FORM_ID FormId;
  EFI_STRING_ID FormTitle;
};
static_assert(sizeof(EFI_IFR_FORM) == 6, "EFI_IFR_FORM layout");

struct EFI_IFR_SUBTITLE {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  // Takes EFI_IFR_FLAGS_HORIZONTAL.
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_SUBTITLE) == 7, "EFI_IFR_SUBTITLE layout");

struct EFI_IFR_TEXT {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  // Second text, shown beside the prompt; a string id like Prompt and Help.
  EFI_STRING_ID TextTwo;
};
static_assert(sizeof(EFI_IFR_TEXT) == 8, "EFI_IFR_TEXT layout");

struct EFI_IFR_IMAGE {
  EFI_IFR_OP_HEADER Header;
  EFI_IMAGE_ID Id;
};
static_assert(sizeof(EFI_IFR_IMAGE) == 4, "EFI_IFR_IMAGE layout");

// ONE_OF and NUMERIC share this shape; the data is 3, 6, 12 or 24 bytes.
struct EFI_IFR_ONE_OF {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // Size and display bits; the EFI_IFR_FLAG_* bits are in Question.Flags instead.
  UINT8 Flags;
  // Stored only as wide as the flags say, so a 1-byte question is 14 + 3 = 17 bytes long although
  // sizeof gives 38. Step and copy by Header.Length, since sizeof would run into the next record.
  MINMAXSTEP_DATA data;
};
static_assert(offsetof(EFI_IFR_ONE_OF, Flags) == 13 && offsetof(EFI_IFR_ONE_OF, data) == 14, "EFI_IFR_ONE_OF layout");
typedef EFI_IFR_ONE_OF EFI_IFR_NUMERIC;

struct EFI_IFR_CHECKBOX {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_CHECKBOX) == 14, "EFI_IFR_CHECKBOX layout");

// MinSize and MaxSize count characters, not bytes: a MaxSize of 20 needs 40 bytes of CHAR16
// storage.
struct EFI_IFR_PASSWORD {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT16 MinSize;
  UINT16 MaxSize;
};
static_assert(sizeof(EFI_IFR_PASSWORD) == 17, "EFI_IFR_PASSWORD layout");

// The stored length covers only the bytes of Value that its type uses.
struct EFI_IFR_ONE_OF_OPTION {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Option;
  UINT8 Flags;
  // Selects the member of Value and with it the record length: a 16-bit option takes 6 + 2 = 8
  // bytes, a 64-bit one 14.
  UINT8 Type;
  EFI_IFR_TYPE_VALUE Value;
};
static_assert(offsetof(EFI_IFR_ONE_OF_OPTION, Value) == 6, "EFI_IFR_ONE_OF_OPTION layout");

// Just a header: the condition and the statements it controls are separate records inside its
// scope.
struct EFI_IFR_SUPPRESS_IF {
  EFI_IFR_OP_HEADER Header;
};
struct EFI_IFR_LOCKED {
  EFI_IFR_OP_HEADER Header;
};
struct EFI_IFR_GRAY_OUT_IF {
  EFI_IFR_OP_HEADER Header;
};
struct EFI_IFR_DISABLE_IF {
  EFI_IFR_OP_HEADER Header;
};
struct EFI_IFR_END {
  EFI_IFR_OP_HEADER Header;
};
static_assert(sizeof(EFI_IFR_END) == 2, "EFI_IFR_END layout");

// Shares its op-code with EFI_IFR_ACTION_1, which lacks the configuration string. Check that
// Header.Length is at least 15 before reading QuestionConfig.
struct EFI_IFR_ACTION {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_STRING_ID QuestionConfig;
};
static_assert(sizeof(EFI_IFR_ACTION) == 15, "EFI_IFR_ACTION layout");

struct EFI_IFR_ACTION_1 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
};
static_assert(sizeof(EFI_IFR_ACTION_1) == 13, "EFI_IFR_ACTION_1 layout");

struct EFI_IFR_RESET_BUTTON {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  // Names the default class that pressing the button applies.
  EFI_DEFAULT_ID DefaultId;
};
static_assert(sizeof(EFI_IFR_RESET_BUTTON) == 8, "EFI_IFR_RESET_BUTTON layout");

// Followed by (Flags & 3) class GUIDs.
struct EFI_IFR_FORM_SET {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_STRING_ID FormSetTitle;
  EFI_STRING_ID Help;
  // The low two bits give the number of trailing GUIDs, so the record takes 23 + 16 * count bytes,
  // 39 with one class GUID.
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_FORM_SET) == 23, "EFI_IFR_FORM_SET layout");

// REF variants, told apart by their length.
struct EFI_IFR_REF {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
};
static_assert(sizeof(EFI_IFR_REF) == 15, "EFI_IFR_REF layout");

// Each longer REF variant keeps the earlier fields in place and appends more, so a reader can go
// by Header.Length: 15 has a form, 17 adds a question, 33 a form set and 35 a device path.
struct EFI_IFR_REF2 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
};
static_assert(sizeof(EFI_IFR_REF2) == 17, "EFI_IFR_REF2 layout");

struct EFI_IFR_REF3 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
  EFI_GUID FormSetId;
};
static_assert(sizeof(EFI_IFR_REF3) == 33, "EFI_IFR_REF3 layout");

struct EFI_IFR_REF4 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
  EFI_GUID FormSetId;
  // Id of a string that holds the device path as text, not the path itself.
  EFI_STRING_ID DevicePath;
};
static_assert(sizeof(EFI_IFR_REF4) == 35, "EFI_IFR_REF4 layout");

// Carries no target: at 13 bytes it ends after the question header, and the destination is the
// question's own value. Reading FormId here would take bytes of the next record.
struct EFI_IFR_REF5 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
};
static_assert(sizeof(EFI_IFR_REF5) == 13, "EFI_IFR_REF5 layout");

// The scope holds an expression; when it is true, submitting the form is refused and the Error
// string is shown.
struct EFI_IFR_NO_SUBMIT_IF {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Error;
};
static_assert(sizeof(EFI_IFR_NO_SUBMIT_IF) == 4, "EFI_IFR_NO_SUBMIT_IF layout");

// Same layout as NO_SUBMIT_IF, but the expression is checked when the value is entered, not when
// the form is submitted.
struct EFI_IFR_INCONSISTENT_IF {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Error;
};
static_assert(sizeof(EFI_IFR_INCONSISTENT_IF) == 4, "EFI_IFR_INCONSISTENT_IF layout");

struct EFI_IFR_WARNING_IF {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Warning;
  // In seconds; zero keeps the warning up until the user acknowledges it.
  UINT8 TimeOut;
};
static_assert(sizeof(EFI_IFR_WARNING_IF) == 5, "EFI_IFR_WARNING_IF layout");

// A complete comparison in one record: it reads the question itself and takes nothing from the
// expression stack.
struct EFI_IFR_EQ_ID_VAL {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  UINT16 Value;
};
static_assert(sizeof(EFI_IFR_EQ_ID_VAL) == 6, "EFI_IFR_EQ_ID_VAL layout");

struct EFI_IFR_EQ_ID_ID {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId1;
  EFI_QUESTION_ID QuestionId2;
};
static_assert(sizeof(EFI_IFR_EQ_ID_ID) == 6, "EFI_IFR_EQ_ID_ID layout");

// Followed by ListLength UINT16 values.
struct EFI_IFR_EQ_ID_VAL_LIST {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  // Counts values, not bytes. Three values make a record of 6 + 3 * 2 = 12 bytes, and the 7-bit
  // record length limits the list to 60.
  UINT16 ListLength;
};
static_assert(sizeof(EFI_IFR_EQ_ID_VAL_LIST) == 6, "EFI_IFR_EQ_ID_VAL_LIST layout");

// Defines an expression in its scope, which EFI_IFR_RULE_REF with the same RuleId then evaluates.
struct EFI_IFR_RULE {
  EFI_IFR_OP_HEADER Header;
  UINT8 RuleId;
};
static_assert(sizeof(EFI_IFR_RULE) == 3, "EFI_IFR_RULE layout");

struct EFI_IFR_DATE {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // Combines the EFI_QF_DATE_* suppress bits with a storage code in bits 4 and 5.
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_DATE) == 14, "EFI_IFR_DATE layout");

struct EFI_IFR_TIME {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_TIME) == 14, "EFI_IFR_TIME layout");

struct EFI_IFR_STRING {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // Limits in characters. They are one byte each, unlike the 16-bit limits of EFI_IFR_PASSWORD, so
  // a string question can't exceed 255 characters.
  UINT8 MinSize;
  UINT8 MaxSize;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_STRING) == 16, "EFI_IFR_STRING layout");

struct EFI_IFR_REFRESH {
  EFI_IFR_OP_HEADER Header;
  // In seconds; zero means no automatic refresh.
  UINT8 RefreshInterval;
};
static_assert(sizeof(EFI_IFR_REFRESH) == 3, "EFI_IFR_REFRESH layout");

struct EFI_IFR_ANIMATION {
  EFI_IFR_OP_HEADER Header;
  UINT16 Id;
};
static_assert(sizeof(EFI_IFR_ANIMATION) == 4, "EFI_IFR_ANIMATION layout");

struct EFI_IFR_ORDERED_LIST {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // Number of entries, not bytes. The entry width comes from the Type of the nested options, so 8
  // entries of 16-bit options occupy 16 bytes of storage.
  UINT8 MaxContainers;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_ORDERED_LIST) == 15, "EFI_IFR_ORDERED_LIST layout");

// Followed by the variable's ASCII name, NUL-terminated.
struct EFI_IFR_VARSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  // Comes after the GUID here, at offset 18, whereas the name/value and EFI variable stores put it
  // before the GUID, at offset 2. The three records can't be read through one shared struct.
  EFI_VARSTORE_ID VarStoreId;
  // Size of the stored data in bytes, not counting the name. The name begins at offset 22, so
  // "Setup" with its NUL makes a record of 28 bytes.
  UINT16 Size;
};
static_assert(sizeof(EFI_IFR_VARSTORE) == 22, "EFI_IFR_VARSTORE layout");

struct EFI_IFR_VARSTORE_NAME_VALUE {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
};
static_assert(sizeof(EFI_IFR_VARSTORE_NAME_VALUE) == 20, "EFI_IFR_VARSTORE_NAME_VALUE layout");

// Followed by the variable's ASCII name, NUL-terminated. Older forms stop
// after Attributes (24 bytes).
struct EFI_IFR_VARSTORE_EFI {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
  UINT32 Attributes;
  // Sits at offset 24, just past the end of the older 24-byte form, so check Header.Length before
  // reading it or the name at offset 26.
  UINT16 Size;
};
static_assert(sizeof(EFI_IFR_VARSTORE_EFI) == 26, "EFI_IFR_VARSTORE_EFI layout");

// Belongs to the question whose scope it is in and says that the question's storage is on another
// device.
struct EFI_IFR_VARSTORE_DEVICE {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DevicePath;
};
static_assert(sizeof(EFI_IFR_VARSTORE_DEVICE) == 4, "EFI_IFR_VARSTORE_DEVICE layout");

struct EFI_IFR_VERSION {
  EFI_IFR_OP_HEADER Header;
};

struct EFI_IFR_GET {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  // As in a question header, the kind of store behind VarStoreId decides which member is meant.
  union {
    EFI_STRING_ID VarName;
    UINT16 VarOffset;
  } VarStoreInfo;
  // One of the EFI_IFR_TYPE_* values. An offset alone doesn't say how many bytes to transfer, so
  // this supplies the width.
  UINT8 VarStoreType;
};
static_assert(sizeof(EFI_IFR_GET) == 7, "EFI_IFR_GET layout");
// SET has the same layout; only the op-code tells reading from writing.
typedef EFI_IFR_GET EFI_IFR_SET;

struct EFI_IFR_RULE_REF {
  EFI_IFR_OP_HEADER Header;
  UINT8 RuleId;
};
static_assert(sizeof(EFI_IFR_RULE_REF) == 3, "EFI_IFR_RULE_REF layout");

// The one question-reference record here that holds the question id itself; the REF3 forms take it
// from the expression stack.
struct EFI_IFR_QUESTION_REF1 {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
};
static_assert(sizeof(EFI_IFR_QUESTION_REF1) == 4, "EFI_IFR_QUESTION_REF1 layout");

// The three REF3 forms share one op-code and differ by length: 2 bytes for the plain form, 4 with
// a device path, 20 with a form-set GUID as well.
struct EFI_IFR_QUESTION_REF3 {
  EFI_IFR_OP_HEADER Header;
};
struct EFI_IFR_QUESTION_REF3_2 {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DevicePath;
};
static_assert(sizeof(EFI_IFR_QUESTION_REF3_2) == 4, "EFI_IFR_QUESTION_REF3_2 layout");
struct EFI_IFR_QUESTION_REF3_3 {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DevicePath;
  EFI_GUID Guid;
};
static_assert(sizeof(EFI_IFR_QUESTION_REF3_3) == 20, "EFI_IFR_QUESTION_REF3_3 layout");

struct EFI_IFR_UINT8 {
  EFI_IFR_OP_HEADER Header;
  UINT8 Value;
};
static_assert(sizeof(EFI_IFR_UINT8) == 3, "EFI_IFR_UINT8 layout");
struct EFI_IFR_UINT16 {
  EFI_IFR_OP_HEADER Header;
  UINT16 Value;
};
static_assert(sizeof(EFI_IFR_UINT16) == 4, "EFI_IFR_UINT16 layout");
struct EFI_IFR_UINT32 {
  EFI_IFR_OP_HEADER Header;
  UINT32 Value;
};
static_assert(sizeof(EFI_IFR_UINT32) == 6, "EFI_IFR_UINT32 layout");
// The operand starts at offset 2 and is not naturally aligned, so access it through the packed
// struct, not through a plain UINT64 pointer.
struct EFI_IFR_UINT64 {
  EFI_IFR_OP_HEADER Header;
  UINT64 Value;
};
static_assert(sizeof(EFI_IFR_UINT64) == 10, "EFI_IFR_UINT64 layout");

struct EFI_IFR_TO_STRING {
  EFI_IFR_OP_HEADER Header;
  // One of the EFI_IFR_STRING_* formats, read according to the operand's type.
  UINT8 Format;
};
static_assert(sizeof(EFI_IFR_TO_STRING) == 3, "EFI_IFR_TO_STRING layout");

struct EFI_IFR_FIND {
  EFI_IFR_OP_HEADER Header;
  // EFI_IFR_FF_CASE_SENSITIVE or EFI_IFR_FF_CASE_INSENSITIVE.
  UINT8 Format;
};
static_assert(sizeof(EFI_IFR_FIND) == 3, "EFI_IFR_FIND layout");

struct EFI_IFR_STRING_REF1 {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID StringId;
};
static_assert(sizeof(EFI_IFR_STRING_REF1) == 4, "EFI_IFR_STRING_REF1 layout");

struct EFI_IFR_SPAN {
  EFI_IFR_OP_HEADER Header;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_SPAN) == 3, "EFI_IFR_SPAN layout");

// A DEFAULT whose value is an expression opens a scope and stops after Type.
struct EFI_IFR_DEFAULT {
  EFI_IFR_OP_HEADER Header;
  // Class this value belongs to; one question can have several DEFAULT records with different ids.
  UINT16 DefaultId;
  UINT8 Type;
  // Only the bytes that Type uses are stored: a 32-bit default is 5 + 4 = 9 bytes long and a
  // boolean one 6.
  EFI_IFR_TYPE_VALUE Value;
};
static_assert(offsetof(EFI_IFR_DEFAULT, Value) == 5, "EFI_IFR_DEFAULT layout");

// The expression form, with Type set to EFI_IFR_TYPE_OTHER. A VALUE op-code in its scope supplies
// the value, so looking for one after Type would read the next op-code.
struct EFI_IFR_DEFAULT_2 {
  EFI_IFR_OP_HEADER Header;
  UINT16 DefaultId;
  UINT8 Type;
};
static_assert(sizeof(EFI_IFR_DEFAULT_2) == 5, "EFI_IFR_DEFAULT_2 layout");

struct EFI_IFR_DEFAULTSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DefaultName;
  UINT16 DefaultId;
};
static_assert(sizeof(EFI_IFR_DEFAULTSTORE) == 6, "EFI_IFR_DEFAULTSTORE layout");

// Pairs a title with the GUID of a configuration method; it has no op header because it is only an
// array element.
struct EFI_IFR_FORM_MAP_METHOD {
  EFI_STRING_ID MethodTitle;
  EFI_GUID MethodIdentifier;
};
static_assert(sizeof(EFI_IFR_FORM_MAP_METHOD) == 18, "EFI_IFR_FORM_MAP_METHOD layout");

// Followed by one or more EFI_IFR_FORM_MAP_METHOD records.
struct EFI_IFR_FORM_MAP {
  EFI_IFR_OP_HEADER Header;
  EFI_FORM_ID FormId;
};
static_assert(sizeof(EFI_IFR_FORM_MAP) == 4, "EFI_IFR_FORM_MAP layout");

// Followed by data whose meaning the GUID defines.
struct EFI_IFR_GUID {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
};
static_assert(sizeof(EFI_IFR_GUID) == 18, "EFI_IFR_GUID layout");

struct EFI_IFR_SECURITY {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Permissions;
};
static_assert(sizeof(EFI_IFR_SECURITY) == 18, "EFI_IFR_SECURITY layout");

// Its presence inside a form is the whole message: the form is shown as modal.
struct EFI_IFR_MODAL_TAG {
  EFI_IFR_OP_HEADER Header;
};

// Signalling this event group asks for the enclosing question to be refreshed, in contrast to the
// fixed interval of EFI_IFR_REFRESH.
struct EFI_IFR_REFRESH_ID {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID RefreshEventGroupId;
};
static_assert(sizeof(EFI_IFR_REFRESH_ID) == 18, "EFI_IFR_REFRESH_ID layout");

struct EFI_IFR_MATCH2 {
  EFI_IFR_OP_HEADER Header;
  // Identifies the pattern syntax, such as a kind of regular expression, that the match uses.
  EFI_GUID SyntaxType;
};
static_assert(sizeof(EFI_IFR_MATCH2) == 18, "EFI_IFR_MATCH2 layout");

// GUID op-code extensions: the extended op-code byte follows the GUID.
struct EFI_IFR_GUID_LABEL {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  // At offset 18. Label, timeout, class and subclass records are 21 bytes long with a 16-bit value
  // at offset 19, so this byte is what tells them apart once the GUID has matched.
  UINT8 ExtendOpCode;
  UINT16 Number;
};
static_assert(sizeof(EFI_IFR_GUID_LABEL) == 21, "EFI_IFR_GUID_LABEL layout");

struct EFI_IFR_GUID_BANNER {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT8 ExtendOpCode;
  EFI_STRING_ID Title;
  UINT16 LineNumber;
  // One of the EFI_IFR_BANNER_ALIGN_* codes.
  UINT8 Alignment;
};
static_assert(sizeof(EFI_IFR_GUID_BANNER) == 24, "EFI_IFR_GUID_BANNER layout");

struct EFI_IFR_GUID_TIMEOUT {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT8 ExtendOpCode;
  UINT16 TimeOut;
};
static_assert(sizeof(EFI_IFR_GUID_TIMEOUT) == 21, "EFI_IFR_GUID_TIMEOUT layout");

struct EFI_IFR_GUID_CLASS {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT8 ExtendOpCode;
  UINT16 Class;
};
static_assert(sizeof(EFI_IFR_GUID_CLASS) == 21 && offsetof(EFI_IFR_GUID_CLASS, Class) == 19, "EFI_IFR_GUID_CLASS layout");

struct EFI_IFR_GUID_SUBCLASS {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT8 ExtendOpCode;
  UINT16 SubClass;
};
static_assert(sizeof(EFI_IFR_GUID_SUBCLASS) == 21, "EFI_IFR_GUID_SUBCLASS layout");

#pragma pack(pop)

// The extension GUID of label, banner, timeout, class and subclass.
inline constexpr EFI_GUID EFI_IFR_EXTENSION_GUID =
    EFI_GUID_INIT(0x0F0B1735, 0x87A0, 0x4193, 0xB2, 0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE);

// These codes have meaning only under EFI_IFR_EXTENSION_GUID; another GUID can use the same byte
// values for something else.
constexpr UINT8 EFI_IFR_EXTEND_OP_LABEL = 0x00;
constexpr UINT8 EFI_IFR_EXTEND_OP_BANNER = 0x01;
constexpr UINT8 EFI_IFR_EXTEND_OP_TIMEOUT = 0x02;
constexpr UINT8 EFI_IFR_EXTEND_OP_CLASS = 0x03;
constexpr UINT8 EFI_IFR_EXTEND_OP_SUBCLASS = 0x04;

constexpr UINT8 EFI_IFR_BANNER_ALIGN_LEFT = 0;
constexpr UINT8 EFI_IFR_BANNER_ALIGN_CENTER = 1;
constexpr UINT8 EFI_IFR_BANNER_ALIGN_RIGHT = 2;

// Form-set class GUIDs and form-map methods.
inline constexpr EFI_GUID EFI_HII_PLATFORM_SETUP_FORMSET_GUID =
    EFI_GUID_INIT(0x93039971, 0x8545, 0x4B04, 0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E);
// Used as a MethodIdentifier in a form map, it marks a form that can be handled like an ordinary
// EFI_IFR_FORM.
inline constexpr EFI_GUID EFI_HII_STANDARD_FORM_GUID =
    EFI_GUID_INIT(0x3BD2F4EC, 0xE524, 0x46E4, 0xA9, 0xD8, 0x51, 0x01, 0x17, 0x42, 0x55, 0x62);
