// The op-code table: one entry per IFR op-code (several for REF, whose
// variants differ by length, and for the GUID extensions).
#include "ifr_opcode_table.h"

#include <cstring>
#include <utility>

#include "uefi/hii/ifr.h"

namespace ifr {
namespace {

// Describes IFR op-codes as data: flag lists name the bits, small helpers make field descriptions,
// and Op joins fields, tail and prefix into an OpSpec. BuildTable lists these entries, OpcodeTable
// builds the list on its first call and keeps it, and FindOpSpec searches it by mnemonic. Field
// descriptions point at the flag lists instead of copying them, so those lists must live as long
// as the table. ValueTypeSize and ValueTypeName work without the table and describe the typed
// values that entries with a "type" field carry.
const std::vector<FlagName> kQuestionFlags = {
    {"READ_ONLY", EFI_IFR_FLAG_READ_ONLY},
    {"CALLBACK", EFI_IFR_FLAG_CALLBACK},
    {"RESET_REQUIRED", EFI_IFR_FLAG_RESET_REQUIRED},
    {"REST_STYLE", EFI_IFR_FLAG_REST_STYLE},
    {"RECONNECT_REQUIRED", EFI_IFR_FLAG_RECONNECT_REQUIRED},
    {"OPTIONS_ONLY", EFI_IFR_FLAG_OPTIONS_ONLY},
};
// Multi-bit fields first so that the printer takes them whole.
const std::vector<FlagName> kNumericFlags = {
    {"SIZE_64", EFI_IFR_NUMERIC_SIZE_8}, {"SIZE_32", EFI_IFR_NUMERIC_SIZE_4},
    {"SIZE_16", EFI_IFR_NUMERIC_SIZE_2}, {"SIZE_8", EFI_IFR_NUMERIC_SIZE_1},
    {"UINT_HEX", EFI_IFR_DISPLAY_UINT_HEX}, {"UINT_DEC", EFI_IFR_DISPLAY_UINT_DEC},
    {"INT_DEC", EFI_IFR_DISPLAY_INT_DEC},
};
const std::vector<FlagName> kCheckboxFlags = {
    {"DEFAULT", EFI_IFR_CHECKBOX_DEFAULT},
    {"DEFAULT_MFG", EFI_IFR_CHECKBOX_DEFAULT_MFG},
};
// Separate from kCheckboxFlags although the names are the same: an option keeps its default marks
// in bits 0x10 and 0x20, a checkbox in 0x01 and 0x02. Swapping the lists would still compile but
// give the wrong bits.
const std::vector<FlagName> kOptionFlags = {
    {"DEFAULT", EFI_IFR_OPTION_DEFAULT},
    {"DEFAULT_MFG", EFI_IFR_OPTION_DEFAULT_MFG},
};
const std::vector<FlagName> kSubtitleFlags = {{"HORIZONTAL", EFI_IFR_FLAGS_HORIZONTAL}};
// The storage kind is a two-bit field beside the suppress bits. Its zero value, normal storage,
// has no name here, so a date without a STORAGE_ name uses normal storage.
const std::vector<FlagName> kDateFlags = {
    {"YEAR_SUPPRESS", EFI_QF_DATE_YEAR_SUPPRESS}, {"MONTH_SUPPRESS", EFI_QF_DATE_MONTH_SUPPRESS},
    {"DAY_SUPPRESS", EFI_QF_DATE_DAY_SUPPRESS},   {"STORAGE_WAKEUP", QF_DATE_STORAGE_WAKEUP},
    {"STORAGE_TIME", QF_DATE_STORAGE_TIME},
};
const std::vector<FlagName> kTimeFlags = {
    {"HOUR_SUPPRESS", EFI_QF_TIME_HOUR_SUPPRESS}, {"MINUTE_SUPPRESS", EFI_QF_TIME_MINUTE_SUPPRESS},
    {"SECOND_SUPPRESS", EFI_QF_TIME_SECOND_SUPPRESS}, {"STORAGE_WAKEUP", QF_TIME_STORAGE_WAKEUP},
    {"STORAGE_TIME", QF_TIME_STORAGE_TIME},
};
const std::vector<FlagName> kStringFlags = {{"MULTI_LINE", EFI_IFR_STRING_MULTI_LINE}};
const std::vector<FlagName> kOrderedListFlags = {
    {"UNIQUE_SET", EFI_IFR_UNIQUE_SET},
    {"NO_EMPTY_SET", EFI_IFR_NO_EMPTY_SET},
};
const std::vector<FlagName> kSpanFlags = {{"FIRST_NON_MATCHING", EFI_IFR_FLAGS_FIRST_NON_MATCHING}};
// Used with a 32-bit field, unlike the other lists, which describe one flags byte. The bits add
// up: NON_VOLATILE with BOOTSERVICE_ACCESS is 0x03.
const std::vector<FlagName> kVariableAttributes = {
    {"NON_VOLATILE", 0x01}, {"BOOTSERVICE_ACCESS", 0x02}, {"RUNTIME_ACCESS", 0x04}};
// For a flags byte without named bits. The form_set entry uses it, where the low two bits count
// the class GUIDs that follow, so the field still has to be present.
const std::vector<FlagName> kNoFlags = {};

// These helpers keep the name pointer and do not copy the text, so the argument must outlive the
// table; the string literals in BuildTable do.
FieldSpec U8(const char *n) { return {n, FieldKind::U8}; }
FieldSpec U16(const char *n) { return {n, FieldKind::U16}; }
FieldSpec U32(const char *n) { return {n, FieldKind::U32}; }
FieldSpec U64(const char *n) { return {n, FieldKind::U64}; }
FieldSpec Str(const char *n) { return {n, FieldKind::StringId}; }
FieldSpec Guid(const char *n) { return {n, FieldKind::Guid}; }
// Keeps the address of the list, so f must be one of the namespace-scope lists; a temporary would
// leave a dangling pointer in the table. The kind is fixed to one byte, which is why the 32-bit
// "attributes" field is written out by hand in BuildTable.
FieldSpec Flags(const char *n, const std::vector<FlagName> &f) { return {n, FieldKind::Flags8, &f}; }

// The question header: prompt, help, question id, varstore id, offset (or
// name string id), question flags.
std::vector<FieldSpec> Question(std::vector<FieldSpec> rest) {
  // The order is the byte order in the op-code. After the two-byte op-code header these fields
  // start at bytes 2, 4, 6, 8, 10 and 12, which makes the whole header 13 bytes long.
  std::vector<FieldSpec> f = {Str("prompt"), Str("help"), U16("qid"), U16("varid"), U16("offset"),
                              Flags("qflags", kQuestionFlags)};
  // The op-code's own fields follow the question header, so the first of them starts at byte 13.
  // An empty rest leaves a bare question, as for "action" and "ref5".
  f.insert(f.end(), rest.begin(), rest.end());
  return f;
}

// Builds the 17 constant bytes that tell one GUID extension from another: the 16-byte extension
// GUID, then the extended op-code. They go into OpSpec::prefix and not into the fields, so a
// source line need not spell them out.
std::vector<uint8_t> ExtensionPrefix(uint8_t extendedOp) {
  std::vector<uint8_t> p(sizeof(EFI_GUID) + 1);
  std::memcpy(p.data(), &EFI_IFR_EXTENSION_GUID, sizeof(EFI_GUID));
  p[sizeof(EFI_GUID)] = extendedOp;
  return p;
}

// Only the first three arguments are needed by most entries. The prefix comes last, so a GUID
// extension has to pass Tail::None and an empty optional list to reach it. The vectors are taken
// by value and moved into the entry, while the mnemonic stays a pointer and must be a literal.
OpSpec Op(const char *mnemonic, uint8_t opcode, std::vector<FieldSpec> fixed, Tail tail = Tail::None,
          std::vector<FieldSpec> optional = {}, std::vector<uint8_t> prefix = {}) {
  OpSpec s;
  s.mnemonic = mnemonic;
  s.opcode = opcode;
  s.fixed = std::move(fixed);
  s.tail = tail;
  s.optional = std::move(optional);
  s.prefix = std::move(prefix);
  return s;
}

// The REF variants share one op-code number and differ only in length: ref5 takes 13 bytes, ref
// 15, ref2 17, ref3 33 and ref4 35. A new variant therefore needs a length of its own to be told
// apart. Among the GUID op-codes, guid_op has no prefix and takes opaque bytes, so it could
// describe the extensions too; it stands after them so that a search in table order meets the
// specific entries first.
std::vector<OpSpec> BuildTable() {
  // Shared by the entries without fixed fields. Op takes its fields by value, so each entry gets
  // its own empty list.
  const std::vector<FieldSpec> none;
  // Some field names carry meaning beyond the text form: Tail::Value depends on "type",
  // Tail::MinMaxStep and Tail::ClassGuids on "flags", and Tail::U16List on "count". Renaming such
  // a field means changing the code that reads the tail. An AsciiZ field takes the rest of the
  // op-code, so it has to be the last one in its entry.
  std::vector<OpSpec> t = {
      Op("form", EFI_IFR_FORM_OP, {U16("id"), Str("title")}),
      Op("subtitle", EFI_IFR_SUBTITLE_OP, {Str("prompt"), Str("help"), Flags("flags", kSubtitleFlags)}),
      Op("text", EFI_IFR_TEXT_OP, {Str("prompt"), Str("help"), Str("text")}),
      Op("image", EFI_IFR_IMAGE_OP, {U16("id")}),
      Op("one_of", EFI_IFR_ONE_OF_OP, Question({Flags("flags", kNumericFlags)}), Tail::MinMaxStep),
      Op("checkbox", EFI_IFR_CHECKBOX_OP, Question({Flags("flags", kCheckboxFlags)})),
      Op("numeric", EFI_IFR_NUMERIC_OP, Question({Flags("flags", kNumericFlags)}), Tail::MinMaxStep),
      Op("password", EFI_IFR_PASSWORD_OP, Question({U16("min"), U16("max")})),
      Op("one_of_option",
       EFI_IFR_ONE_OF_OPTION_OP,
       {Str("text"), Flags("flags", kOptionFlags), {"type", FieldKind::ValueType}},
       Tail::Value),
      Op("suppress_if", EFI_IFR_SUPPRESS_IF_OP, none),
      Op("locked", EFI_IFR_LOCKED_OP, none),
      Op("action", EFI_IFR_ACTION_OP, Question({}), Tail::Optional, {Str("config")}),
      Op("reset_button", EFI_IFR_RESET_BUTTON_OP, {Str("prompt"), Str("help"), U16("defaultid")}),
      Op("form_set",
       EFI_IFR_FORM_SET_OP,
       {Guid("guid"), Str("title"), Str("help"), Flags("flags", kNoFlags)},
       Tail::ClassGuids),
      Op("ref5", EFI_IFR_REF_OP, Question({})),
      Op("ref", EFI_IFR_REF_OP, Question({U16("form")})),
      Op("ref2", EFI_IFR_REF_OP, Question({U16("form"), U16("refqid")})),
      Op("ref3", EFI_IFR_REF_OP, Question({U16("form"), U16("refqid"), Guid("formset")})),
      Op("ref4", EFI_IFR_REF_OP, Question({U16("form"), U16("refqid"), Guid("formset"), Str("devpath")})),
      Op("no_submit_if", EFI_IFR_NO_SUBMIT_IF_OP, {Str("error")}),
      Op("inconsistent_if", EFI_IFR_INCONSISTENT_IF_OP, {Str("error")}),
      Op("eq_id_val", EFI_IFR_EQ_ID_VAL_OP, {U16("qid"), U16("value")}),
      Op("eq_id_id", EFI_IFR_EQ_ID_ID_OP, {U16("qid1"), U16("qid2")}),
      Op("eq_id_val_list", EFI_IFR_EQ_ID_VAL_LIST_OP, {U16("qid"), U16("count")}, Tail::U16List),
      Op("and", EFI_IFR_AND_OP, none),
      Op("or", EFI_IFR_OR_OP, none),
      Op("not", EFI_IFR_NOT_OP, none),
      Op("rule", EFI_IFR_RULE_OP, {U8("id")}),
      Op("gray_out_if", EFI_IFR_GRAY_OUT_IF_OP, none),
      Op("date", EFI_IFR_DATE_OP, Question({Flags("flags", kDateFlags)})),
      Op("time", EFI_IFR_TIME_OP, Question({Flags("flags", kTimeFlags)})),
      Op("string", EFI_IFR_STRING_OP, Question({U8("min"), U8("max"), Flags("flags", kStringFlags)})),
      Op("refresh", EFI_IFR_REFRESH_OP, {U8("interval")}),
      Op("disable_if", EFI_IFR_DISABLE_IF_OP, none),
      Op("animation", EFI_IFR_ANIMATION_OP, {U16("id")}),
      Op("to_lower", EFI_IFR_TO_LOWER_OP, none),
      Op("to_upper", EFI_IFR_TO_UPPER_OP, none),
      Op("map", EFI_IFR_MAP_OP, none),
      Op("ordered_list", EFI_IFR_ORDERED_LIST_OP,
       Question({U8("containers"), Flags("flags", kOrderedListFlags)})),
      Op("varstore", EFI_IFR_VARSTORE_OP,
       {Guid("guid"), U16("id"), U16("size"), {"name", FieldKind::AsciiZ}}),
      Op("varstore_name_value", EFI_IFR_VARSTORE_NAME_VALUE_OP, {U16("id"), Guid("guid")}),
      Op("varstore_efi",
       EFI_IFR_VARSTORE_EFI_OP,
       {U16("id"), Guid("guid"), {"attributes", FieldKind::Flags32, &kVariableAttributes}},
       Tail::Optional,
       {U16("size"), {"name", FieldKind::AsciiZ}}),
      Op("varstore_device", EFI_IFR_VARSTORE_DEVICE_OP, {Str("devpath")}),
      Op("version", EFI_IFR_VERSION_OP, none),
      Op("end", EFI_IFR_END_OP, none),
      Op("match", EFI_IFR_MATCH_OP, none),
      Op("get", EFI_IFR_GET_OP, {U16("varid"), U16("offset"), U8("vartype")}),
      Op("set", EFI_IFR_SET_OP, {U16("varid"), U16("offset"), U8("vartype")}),
      Op("read", EFI_IFR_READ_OP, none),
      Op("write", EFI_IFR_WRITE_OP, none),
      Op("equal", EFI_IFR_EQUAL_OP, none),
      Op("not_equal", EFI_IFR_NOT_EQUAL_OP, none),
      Op("greater_than", EFI_IFR_GREATER_THAN_OP, none),
      Op("greater_equal", EFI_IFR_GREATER_EQUAL_OP, none),
      Op("less_than", EFI_IFR_LESS_THAN_OP, none),
      Op("less_equal", EFI_IFR_LESS_EQUAL_OP, none),
      Op("bitwise_and", EFI_IFR_BITWISE_AND_OP, none),
      Op("bitwise_or", EFI_IFR_BITWISE_OR_OP, none),
      Op("bitwise_not", EFI_IFR_BITWISE_NOT_OP, none),
      Op("shift_left", EFI_IFR_SHIFT_LEFT_OP, none),
      Op("shift_right", EFI_IFR_SHIFT_RIGHT_OP, none),
      Op("add", EFI_IFR_ADD_OP, none),
      Op("subtract", EFI_IFR_SUBTRACT_OP, none),
      Op("multiply", EFI_IFR_MULTIPLY_OP, none),
      Op("divide", EFI_IFR_DIVIDE_OP, none),
      Op("modulo", EFI_IFR_MODULO_OP, none),
      Op("rule_ref", EFI_IFR_RULE_REF_OP, {U8("id")}),
      Op("question_ref1", EFI_IFR_QUESTION_REF1_OP, {U16("qid")}),
      Op("question_ref2", EFI_IFR_QUESTION_REF2_OP, none),
      Op("uint8", EFI_IFR_UINT8_OP, {U8("value")}),
      Op("uint16", EFI_IFR_UINT16_OP, {U16("value")}),
      Op("uint32", EFI_IFR_UINT32_OP, {U32("value")}),
      Op("uint64", EFI_IFR_UINT64_OP, {U64("value")}),
      Op("true", EFI_IFR_TRUE_OP, none),
      Op("false", EFI_IFR_FALSE_OP, none),
      Op("to_uint", EFI_IFR_TO_UINT_OP, none),
      Op("to_string", EFI_IFR_TO_STRING_OP, {U8("format")}),
      Op("to_boolean", EFI_IFR_TO_BOOLEAN_OP, none),
      Op("mid", EFI_IFR_MID_OP, none),
      Op("find", EFI_IFR_FIND_OP, {U8("format")}),
      Op("token", EFI_IFR_TOKEN_OP, none),
      Op("string_ref1", EFI_IFR_STRING_REF1_OP, {Str("string")}),
      Op("string_ref2", EFI_IFR_STRING_REF2_OP, none),
      Op("conditional", EFI_IFR_CONDITIONAL_OP, none),
      Op("question_ref3", EFI_IFR_QUESTION_REF3_OP, none, Tail::Optional, {Str("devpath"), Guid("guid")}),
      Op("zero", EFI_IFR_ZERO_OP, none),
      Op("one", EFI_IFR_ONE_OP, none),
      Op("ones", EFI_IFR_ONES_OP, none),
      Op("undefined", EFI_IFR_UNDEFINED_OP, none),
      Op("length", EFI_IFR_LENGTH_OP, none),
      Op("dup", EFI_IFR_DUP_OP, none),
      Op("this", EFI_IFR_THIS_OP, none),
      Op("span", EFI_IFR_SPAN_OP, {Flags("flags", kSpanFlags)}),
      Op("value", EFI_IFR_VALUE_OP, none),
      Op("default", EFI_IFR_DEFAULT_OP, {U16("defaultid"), {"type", FieldKind::ValueType}}, Tail::Value),
      Op("defaultstore", EFI_IFR_DEFAULTSTORE_OP, {Str("name"), U16("defaultid")}),
      Op("form_map", EFI_IFR_FORM_MAP_OP, {U16("id")}, Tail::FormMapMethods),
      Op("catenate", EFI_IFR_CATENATE_OP, none),
      Op("label", EFI_IFR_GUID_OP, {U16("number")}, Tail::None, {}, ExtensionPrefix(EFI_IFR_EXTEND_OP_LABEL)),
      Op("banner", EFI_IFR_GUID_OP, {Str("title"), U16("line"), U8("align")}, Tail::None, {},
       ExtensionPrefix(EFI_IFR_EXTEND_OP_BANNER)),
      Op("timeout", EFI_IFR_GUID_OP, {U16("value")}, Tail::None, {}, ExtensionPrefix(EFI_IFR_EXTEND_OP_TIMEOUT)),
      Op("class", EFI_IFR_GUID_OP, {U16("value")}, Tail::None, {}, ExtensionPrefix(EFI_IFR_EXTEND_OP_CLASS)),
      Op("subclass", EFI_IFR_GUID_OP, {U16("value")}, Tail::None, {}, ExtensionPrefix(EFI_IFR_EXTEND_OP_SUBCLASS)),
      Op("guid_op", EFI_IFR_GUID_OP, {Guid("guid")}, Tail::Bytes),
      Op("security", EFI_IFR_SECURITY_OP, {Guid("permissions")}),
      Op("modal_tag", EFI_IFR_MODAL_TAG_OP, none),
      Op("refresh_id", EFI_IFR_REFRESH_ID_OP, {Guid("group")}),
      Op("warning_if", EFI_IFR_WARNING_IF_OP, {Str("warning"), U8("timeout")}),
      Op("match2", EFI_IFR_MATCH2_OP, {Guid("syntax")}),
  };
  return t;
}

} // namespace

// The table, built once.
const std::vector<OpSpec> &OpcodeTable() {
  // A function-local static is initialized once, even with several threads calling. Nothing
  // changes the vector afterwards, so references and OpSpec pointers into it stay valid until the
  // program ends.
  static const std::vector<OpSpec> table = BuildTable();
  return table;
}

// Looks a mnemonic up; null when it names no op-code.
const OpSpec *FindOpSpec(const char *mnemonic, size_t length) {
  for (const OpSpec &s : OpcodeTable()) {
    // The length is compared first, so the mnemonic needs no closing NUL and memcmp stays within
    // both strings. It also demands a whole match: "ref" with length 3 does not find "ref2".
    if (std::strlen(s.mnemonic) == length && std::memcmp(s.mnemonic, mnemonic, length) == 0) {
      return &s;
    }
  }
  return nullptr;
}

// Bytes of a typed value with a textual form; 0 for the other types.
size_t ValueTypeSize(uint8_t type) {
  // Time is hour, minute and second in one byte each; a date has a two-byte year, then month and
  // day. A string value is its two-byte id, not the text. Zero covers both types without a fixed
  // size, such as a buffer, and unknown numbers, so a caller has to handle it before using the
  // result as a width.
  switch (type) {
  case EFI_IFR_TYPE_NUM_SIZE_8: return 1;
  case EFI_IFR_TYPE_NUM_SIZE_16: return 2;
  case EFI_IFR_TYPE_NUM_SIZE_32: return 4;
  case EFI_IFR_TYPE_NUM_SIZE_64: return 8;
  case EFI_IFR_TYPE_BOOLEAN: return 1;
  case EFI_IFR_TYPE_TIME: return 3;
  case EFI_IFR_TYPE_DATE: return 4;
  case EFI_IFR_TYPE_STRING: return 2;
  default: return 0;
  }
}

// The name of a value type, as written in sources.
const char *ValueTypeName(uint8_t type) {
  // The position in the array is the type number, so the order must not change: 5 gives "TIME", 12
  // gives "REF", and 13 is past the end and gives null. A name does not imply a size, since
  // "BUFFER" has one here but ValueTypeSize returns 0 for it.
  static const char *const names[] = {"UINT8", "UINT16",    "UINT32", "UINT64", "BOOLEAN", "TIME", "DATE",
                                      "STRING", "OTHER", "UNDEFINED", "ACTION", "BUFFER", "REF"};
  return type < sizeof(names) / sizeof(names[0]) ? names[type] : nullptr;
}

} // namespace ifr
