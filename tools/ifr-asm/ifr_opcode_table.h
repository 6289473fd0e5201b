// The description of every IFR op-code that the assembler and the
// disassembler share: mnemonic, op-code number, fields in byte order, and how
// the bytes after the fixed fields are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ifr {

enum class FieldKind {
  U8,
  U16,
  U32,
  U64,
  StringId,  // UINT16, may be written with a string symbol
  Guid,
  Flags8,    // UINT8 with named bits
  Flags32,   // UINT32 with named bits
  ValueType, // UINT8 EFI_IFR_TYPE_* by name
  AsciiZ,    // the rest of the op-code: ASCII text and its NUL
};

struct FlagName {
  const char *name;
  uint32_t value;
};

struct FieldSpec {
  const char *name;
  FieldKind kind;
  const std::vector<FlagName> *flags = nullptr;
};

// How the bytes after the fixed fields are read.
enum class Tail {
  None,           // nothing follows
  Value,          // a value of the type held by the field "type"
  MinMaxStep,     // min, max, step sized by the low two bits of "flags"
  ClassGuids,     // (flags & 3) GUIDs
  U16List,        // "count" UINT16 values
  Optional,       // the optional fields, as many as the length holds
  FormMapMethods, // (string id, GUID) pairs
  Bytes,          // opaque bytes, always shown as data
};

struct OpSpec {
  const char *mnemonic;
  uint8_t opcode;
  std::vector<FieldSpec> fixed;
  Tail tail = Tail::None;
  std::vector<FieldSpec> optional;
  // Constant bytes right after the op-code header (a GUID extension's GUID
  // and extended op-code); empty for most op-codes.
  std::vector<uint8_t> prefix;
};

// Every op-code description, in op-code order.
const std::vector<OpSpec> &OpcodeTable();

// The description for a mnemonic; null when there is none.
const OpSpec *FindOpSpec(const char *mnemonic, size_t length);

// Size in bytes of a typed value (ONE_OF_OPTION, DEFAULT); 0 for types that
// have no fixed-size textual form.
size_t ValueTypeSize(uint8_t type);

// Names of the value types; null for numbers without a name.
const char *ValueTypeName(uint8_t type);

} // namespace ifr
