// Tokenizing, encoding and formatting of single IFR op-code lines.
#include "ifr_line.h"

#include <cstdio>
#include <cstring>

#include "ifr_opcode_table.h"
#include "uefi/hii/ifr.h"

namespace ifr {
namespace {

// Converts IFR op-codes between bytes and single text lines, driven by the OpSpec descriptions in
// the op-code table. Towards text, FormatOpcode runs Decode with each description of the op-code
// and accepts a line only if EncodeOpcode turns it back into the same bytes, falling back to a raw
// line. Towards bytes, Tokenize splits a line and EncodeOpcode writes header, prefix, fixed fields
// and tail in that order, setting the length last. Both directions look names up in Symbols, and
// Decode and EncodeOpcode have to agree on the layout of each tail.
constexpr EFI_GUID kSetupFormSet = EFI_GUID_INIT(0x7B59104A, 0xC00D, 0x4158, 0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15);
constexpr EFI_GUID kVendorSetupFormSet =
    EFI_GUID_INIT(0xF22FC20C, 0x8CF4, 0x45EB, 0x8E, 0x06, 0xAD, 0x4E, 0x50, 0xB9, 0x5D, 0xD3);
constexpr EFI_GUID kVendorMainFormSet =
    EFI_GUID_INIT(0x337F4407, 0x5AEE, 0x4B83, 0xB2, 0xA7, 0x4E, 0xAD, 0xCA, 0x30, 0x88, 0xCD);
constexpr EFI_GUID kVendorFormSetKind =
    EFI_GUID_INIT(0x7FDE1BF0, 0xD936, 0x4E50, 0xAE, 0xF6, 0x56, 0xA1, 0x6D, 0x46, 0x1C, 0xB6);

// Appends value little-endian in `bytes` bytes; past the eighth (an
// omitted GUID) the bytes are zero, as a 64-bit value has no more.
void Put(std::vector<uint8_t> *out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out->push_back(i < 8 ? static_cast<uint8_t>(value >> (8 * i)) : 0);
}

// Reads a little-endian number, so 0x34 0x12 gives 0x1234. Bytes past the eighth are ignored,
// which matches what Put writes there only when they are zero.
uint64_t Get(const uint8_t *p, size_t bytes) {
  uint64_t v = 0;
  for (size_t i = 0; i < bytes && i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

// Size in bytes of a field's kind. The 0 for AsciiZ means that the length varies, so Decode and
// EncodeField deal with that kind before they use the size.
size_t KindSize(FieldKind kind) {
  switch (kind) {
  case FieldKind::U8:
  case FieldKind::Flags8:
  case FieldKind::ValueType: return 1;
  case FieldKind::U16:
  case FieldKind::StringId: return 2;
  case FieldKind::U32:
  case FieldKind::Flags32: return 4;
  case FieldKind::U64: return 8;
  case FieldKind::Guid: return 16;
  case FieldKind::AsciiZ: return 0;
  }
  return 0;
}

// Quotes ASCII text, escaping what is not printable.
std::string Quote(const uint8_t *p, size_t n) {
  std::string s = "\"";
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    // Quotes and backslashes become \x22 and \x5C as well, so the text between the outer quotes
    // never holds a character that could end it early.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      s += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    }
  }
  return s + "\"";
}

bool HexDigit(char c, unsigned *v) {
  if (c >= '0' && c <= '9') *v = static_cast<unsigned>(c - '0');
  else if (c >= 'a' && c <= 'f') *v = static_cast<unsigned>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') *v = static_cast<unsigned>(c - 'A' + 10);
  else return false;
  return true;
}

// Reads a quoted string with \xNN, \\ and \" escapes.
bool Unquote(const std::string &text, std::vector<uint8_t> *out) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    char c = text[i];
    if (c != '\\') {
      out->push_back(static_cast<uint8_t>(c));
      continue;
    }
    // If this holds, the next character is the closing quote, so the backslash has nothing to
    // escape.
    if (i + 2 >= text.size()) return false;
    char e = text[++i];
    if (e == '\\' || e == '"') {
      out->push_back(static_cast<uint8_t>(e));
    } else if (e == 'x' && i + 3 < text.size()) {
      // Here i stands on the x, and the test above has made sure that both digits lie before the
      // closing quote. The step of 2 lands on the second digit and the loop moves past it.
      unsigned hi, lo;
      if (!HexDigit(text[i + 1], &hi) || !HexDigit(text[i + 2], &lo)) return false;
      out->push_back(static_cast<uint8_t>(hi * 16 + lo));
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

std::string FormatFlags(uint32_t v, const std::vector<FlagName> *names) {
  std::string s;
  uint32_t rest = v;
  if (names != nullptr) {
    for (const FlagName &f : *names) {
      // A name is used only if all its bits are still unclaimed, and it then takes them away, so
      // table order decides between overlapping names. With only A = 0x1 known, the value 0x5
      // becomes A|0x4.
      if (f.value != 0 && (rest & f.value) == f.value) {
        s += (s.empty() ? "" : "|") + std::string(f.name);
        rest &= ~f.value;
      }
    }
  }
  // Names with value 0 are skipped above, so an empty set of flags is written as the number 0.
  if (s.empty() && rest == 0) return "0";
  if (rest != 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", rest);
    s += (s.empty() ? "" : "|") + std::string(buf);
  }
  return s;
}

bool ParseFlags(const std::string &text, const std::vector<FlagName> *names, unsigned bits, uint32_t *value) {
  uint32_t v = 0;
  size_t start = 0;
  // Using <= lets an empty text, or the empty word after a trailing bar as in A|, reach
  // ParseNumber, which refuses it.
  while (start <= text.size()) {
    size_t bar = text.find('|', start);
    std::string word = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    bool found = false;
    if (names != nullptr) {
      for (const FlagName &f : *names) {
        if (word == f.name) {
          v |= f.value;
          found = true;
          break;
        }
      }
    }
    if (!found) {
      uint64_t n;
      // Words that are not names may be numbers, which is how the leftover bits from FormatFlags
      // are read back.
      if (!ParseNumber(word, bits, nullptr, &n)) return false;
      v |= static_cast<uint32_t>(n);
    }
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  *value = v;
  return true;
}

std::string FormatStringId(uint16_t id, const Symbols &symbols) {
  // If several names share an id, the first in container order is shown; each of them encodes to
  // the same number.
  for (const auto &s : symbols.strings) {
    if (s.second == id) return s.first;
  }
  return std::to_string(id);
}

std::string FormatGuidSymbol(const EFI_GUID &g, const Symbols &symbols) {
  for (const auto &s : symbols.guids) {
    if (s.second == g) return s.first;
  }
  return FormatGuid(g);
}

bool ParseValueType(const std::string &text, uint8_t *type) {
  // The counter is wider than a byte so that it can reach 256 and end the loop. The search stops
  // at the first type without a name, so the names have to run without a gap from 0.
  for (unsigned t = 0; t < 256; ++t) {
    const char *name = ValueTypeName(static_cast<uint8_t>(t));
    if (name == nullptr) break;
    if (text == name) {
      *type = static_cast<uint8_t>(t);
      return true;
    }
  }
  // A type without a name is written by FormatField as a decimal number and comes back through
  // here.
  uint64_t n;
  if (!ParseNumber(text, 8, nullptr, &n)) return false;
  *type = static_cast<uint8_t>(n);
  return true;
}

// Formats a typed value of ValueTypeSize(type) bytes.
std::string FormatValue(uint8_t type, const uint8_t *p, const Symbols &symbols) {
  char buf[32];
  switch (type) {
  case EFI_IFR_TYPE_TIME:
    std::snprintf(buf, sizeof buf, "%u:%u:%u", p[0], p[1], p[2]);
    return buf;
  case EFI_IFR_TYPE_DATE:
    // The year takes two bytes, followed by one each for the next two parts: E8 07 06 0F reads as
    // 2024-6-15.
    std::snprintf(buf, sizeof buf, "%u-%u-%u", static_cast<unsigned>(Get(p, 2)), p[2], p[3]);
    return buf;
  case EFI_IFR_TYPE_STRING: return FormatStringId(static_cast<uint16_t>(Get(p, 2)), symbols);
  default: return std::to_string(Get(p, ValueTypeSize(type)));
  }
}

// Splits "a<sep>b<sep>c" into numbers that each fit in the given bits.
bool SplitNumbers(const std::string &text, char sep, const std::vector<unsigned> &bits, std::vector<uint64_t> *out) {
  size_t start = 0;
  for (size_t i = 0; i < bits.size(); ++i) {
    // The last part takes all the remaining text, so a surplus separator inside it makes
    // ParseNumber fail instead of being dropped.
    size_t end = i + 1 < bits.size() ? text.find(sep, start) : std::string::npos;
    if (i + 1 < bits.size() && end == std::string::npos) return false;
    uint64_t v;
    if (!ParseNumber(text.substr(start, end == std::string::npos ? std::string::npos : end - start), bits[i], nullptr,
                     &v))
      return false;
    out->push_back(v);
    // After the last part end is npos and this wraps to 0, which does no harm because the loop is
    // over.
    start = end + 1;
  }
  return true;
}

bool EncodeValue(uint8_t type, const std::string &text, const Symbols &symbols, std::vector<uint8_t> *out) {
  std::vector<uint64_t> parts;
  switch (type) {
  case EFI_IFR_TYPE_TIME:
    if (!SplitNumbers(text, ':', {8, 8, 8}, &parts)) return false;
    for (uint64_t v : parts) Put(out, v, 1);
    return true;
  case EFI_IFR_TYPE_DATE:
    if (!SplitNumbers(text, '-', {16, 8, 8}, &parts)) return false;
    Put(out, parts[0], 2);
    Put(out, parts[1], 1);
    Put(out, parts[2], 1);
    return true;
  default: {
    size_t size = ValueTypeSize(type);
    uint64_t v;
    // Types of size 0 have no typed text form, so they are refused here and their bytes can only
    // be given with data=. String names are accepted for the string type alone.
    if (size == 0 || !ParseNumber(text, static_cast<unsigned>(size * 8), type == EFI_IFR_TYPE_STRING ? &symbols : nullptr,
                                  &v))
      return false;
    Put(out, v, size);
    return true;
  }
  }
}

// Writes the text after the equals sign for one field. Only AsciiZ uses n; the other kinds take
// their size from the kind, so the caller must have checked that p holds that many bytes.
std::string FormatField(const FieldSpec &f, const uint8_t *p, size_t n, const Symbols &symbols) {
  switch (f.kind) {
  case FieldKind::U8:
  case FieldKind::U16:
  case FieldKind::U32:
  case FieldKind::U64: return std::to_string(Get(p, KindSize(f.kind)));
  case FieldKind::StringId: return FormatStringId(static_cast<uint16_t>(Get(p, 2)), symbols);
  case FieldKind::Guid: {
    EFI_GUID g;
    std::memcpy(&g, p, sizeof g);
    return FormatGuidSymbol(g, symbols);
  }
  case FieldKind::Flags8:
  case FieldKind::Flags32: return FormatFlags(static_cast<uint32_t>(Get(p, KindSize(f.kind))), f.flags);
  case FieldKind::ValueType: {
    const char *name = ValueTypeName(p[0]);
    return name != nullptr ? name : std::to_string(p[0]);
  }
  // Drops the closing zero, which EncodeField adds again. Decode has already checked that n is at
  // least 1 and that the last byte is zero.
  case FieldKind::AsciiZ: return Quote(p, n - 1);
  }
  return "";
}

// Appends one field's bytes from its text (absent: zero, or an empty name).
bool EncodeField(const FieldSpec &f, const std::string *text, const Symbols &symbols, std::vector<uint8_t> *out,
                 std::string *error) {
  size_t size = KindSize(f.kind);
  bool ok = true;
  if (f.kind == FieldKind::AsciiZ) {
    std::vector<uint8_t> bytes;
    if (text != nullptr) ok = Unquote(*text, &bytes);
    if (ok) {
      out->insert(out->end(), bytes.begin(), bytes.end());
      out->push_back(0);
    }
  } else if (text == nullptr) {
    Put(out, 0, size);
  } else if (f.kind == FieldKind::Guid) {
    EFI_GUID g;
    ok = ParseGuid(*text, symbols, &g);
    // Copies the structure's memory as it stands, the mirror of the memcpy with which FormatField
    // reads it.
    if (ok) out->insert(out->end(), reinterpret_cast<uint8_t *>(&g), reinterpret_cast<uint8_t *>(&g) + sizeof g);
  } else if (f.kind == FieldKind::Flags8 || f.kind == FieldKind::Flags32) {
    uint32_t v;
    ok = ParseFlags(*text, f.flags, static_cast<unsigned>(size * 8), &v);
    if (ok) Put(out, v, size);
  } else if (f.kind == FieldKind::ValueType) {
    uint8_t t;
    ok = ParseValueType(*text, &t);
    if (ok) out->push_back(t);
  } else {
    uint64_t v;
    // Plain 16-bit fields may name a string too, but U8, U32 and U64 fields take numbers only.
    bool symbolic = f.kind == FieldKind::StringId || f.kind == FieldKind::U16;
    ok = ParseNumber(*text, static_cast<unsigned>(size * 8), symbolic ? &symbols : nullptr, &v);
    if (ok) Put(out, v, size);
  }
  // Reading *text is valid here because a missing text never fails: every branch that clears ok
  // has parsed a given one.
  if (!ok) *error = "bad value for " + std::string(f.name) + ": " + *text;
  return ok;
}

// Decodes an op-code with a description into tokens. With `full`, the tail
// is decoded by its kind; otherwise everything after the fixed fields is
// shown as data. False when the bytes do not fit the description.
bool Decode(const OpSpec &spec, const uint8_t *op, size_t len, bool full, const Symbols &symbols,
            std::vector<std::string> *tokens) {
  tokens->push_back(spec.mnemonic);
  // Skips the op-code byte and the byte that holds length and scope bit; the latter shows up only
  // as the brace at the end.
  size_t pos = 2;
  // The prefix is constant bytes that tell apart descriptions sharing one op-code. It gets no
  // token, as the encoder writes it from the description.
  if (len < pos + spec.prefix.size() ||
      (!spec.prefix.empty() && std::memcmp(op + pos, spec.prefix.data(), spec.prefix.size()) != 0))
    return false;
  pos += spec.prefix.size();
  uint64_t flags = 0, type = 0, count = 0;
  auto field = [&](const FieldSpec &f) -> bool {
    // A zero-ended name takes all the remaining bytes, so no field that needs bytes can follow it
    // in a description.
    size_t size = f.kind == FieldKind::AsciiZ ? len - pos : KindSize(f.kind);
    if (pos + size > len) return false;
    if (f.kind == FieldKind::AsciiZ && (size == 0 || op[len - 1] != 0)) return false;
    // These three are remembered by field name because the tail's layout depends on them;
    // EncodeOpcode likewise looks for flags and type by name.
    if (std::strcmp(f.name, "flags") == 0) flags = Get(op + pos, size);
    if (std::strcmp(f.name, "type") == 0) type = Get(op + pos, size);
    if (std::strcmp(f.name, "count") == 0) count = Get(op + pos, size);
    tokens->push_back(std::string(f.name) + "=" + FormatField(f, op + pos, size, symbols));
    pos += size;
    return true;
  };
  for (const FieldSpec &f : spec.fixed) {
    if (!field(f)) return false;
  }
  size_t rest = len - pos;
  bool asData = !full;
  if (full) {
    switch (spec.tail) {
    case Tail::None:
      if (rest != 0) return false;
      break;
    case Tail::Value: {
      size_t size = ValueTypeSize(static_cast<uint8_t>(type));
      // The typed form needs an exact fit. A one-byte type with one byte left gives value=, but
      // with three bytes left they are shown as data=.
      if (size != 0 && size == rest) {
        tokens->push_back("value=" + FormatValue(static_cast<uint8_t>(type), op + pos, symbols));
        pos += size;
      } else {
        asData = rest != 0;
      }
      break;
    }
    case Tail::MinMaxStep: {
      // The size bits are a power of two: 1 means two-byte numbers, so min, max and step need
      // exactly 6 bytes.
      size_t size = size_t{1} << (flags & EFI_IFR_NUMERIC_SIZE);
      if (rest != 3 * size) return false;
      static const char *const names[] = {"min", "max", "step"};
      for (const char *n : names) {
        tokens->push_back(std::string(n) + "=" + std::to_string(Get(op + pos, size)));
        pos += size;
      }
      break;
    }
    case Tail::ClassGuids: {
      size_t n = flags & EFI_IFR_FORM_SET_CLASS_COUNT;
      // The class count sits in the flags, and the GUIDs must fill the rest exactly: a count of 2
      // needs 32 bytes.
      if (rest != 16 * n) return false;
      std::string list;
      for (size_t i = 0; i < n; ++i, pos += 16) {
        EFI_GUID g;
        std::memcpy(&g, op + pos, sizeof g);
        list += (i ? " " : "") + FormatGuidSymbol(g, symbols);
      }
      // With no classes the token is left out, and the encoder then adds no GUIDs either.
      if (n != 0) tokens->push_back("class=[" + list + "]");
      break;
    }
    case Tail::U16List: {
      if (rest != 2 * count) return false;
      std::string list;
      for (size_t i = 0; i < count; ++i, pos += 2) list += (i ? " " : "") + std::to_string(Get(op + pos, 2));
      tokens->push_back("values=[" + list + "]");
      break;
    }
    case Tail::Optional:
      for (const FieldSpec &f : spec.optional) {
        // The op-code may end before any optional field, but not inside one: field fails on a
        // partial field, and bytes left after the last one are refused below.
        if (pos == len) break;
        if (!field(f)) return false;
      }
      if (pos != len) return false;
      break;
    case Tail::FormMapMethods: {
      // One method is a two-byte string id followed by a 16-byte GUID, so 36 bytes make two
      // methods.
      if (rest % 18 != 0) return false;
      std::string list;
      for (; pos < len; pos += 18) {
        EFI_GUID g;
        std::memcpy(&g, op + pos + 2, sizeof g);
        list += (list.empty() ? "" : " ") + FormatStringId(static_cast<uint16_t>(Get(op + pos, 2)), symbols) + " " +
                FormatGuidSymbol(g, symbols);
      }
      tokens->push_back("methods=[" + list + "]");
      break;
    }
    case Tail::Bytes: asData = rest != 0; break;
    }
  }
  // Holds the bytes that got no typed form. When full is false that is everything after the fixed
  // fields, whatever the tail's kind.
  if (asData && pos < len) tokens->push_back("data=[" + FormatBytes(op + pos, len - pos) + "]");
  if (op[1] & EFI_IFR_SCOPE_BIT) tokens->push_back("{");
  return true;
}

std::string Join(const std::vector<std::string> &tokens) {
  size_t size = 0;
  // Adds up the lengths first so that the string is allocated once.
  for (const std::string &t : tokens) size += t.size() + 1;
  std::string s;
  s.reserve(size);
  for (const std::string &t : tokens) {
    if (!s.empty()) s.push_back(' ');
    s += t;
  }
  return s;
}

// True when the joined line splits back into exactly these tokens without
// tokenizing it: no token holds a blank, a comment or a quote or bracket.
bool PlainTokens(const std::vector<std::string> &tokens) {
  for (const std::string &t : tokens) {
    // An empty token would vanish when the joined line is split again, so it also sends the line
    // through Tokenize.
    if (t.empty() || t.find_first_of(" \t\r\n#\"[") != std::string::npos) return false;
  }
  return true;
}

} // namespace

// Adds GUID names only. FormatGuidSymbol shows them in place of the digits and ParseGuid accepts
// them, so a changed name alters both the written text and the text that can be read.
Symbols::Symbols() {
  guids["EFI_HII_PLATFORM_SETUP_FORMSET_GUID"] = EFI_HII_PLATFORM_SETUP_FORMSET_GUID;
  guids["EFI_HII_STANDARD_FORM_GUID"] = EFI_HII_STANDARD_FORM_GUID;
  guids["EFI_IFR_EXTENSION_GUID"] = EFI_IFR_EXTENSION_GUID;
  guids["SETUP_FORMSET_GUID"] = kSetupFormSet;
  guids["VENDOR_SETUP_FORMSET_GUID"] = kVendorSetupFormSet;
  guids["VENDOR_MAIN_FORMSET_GUID"] = kVendorMainFormSet;
  guids["VENDOR_FORMSET_KIND_GUID"] = kVendorFormSetKind;
}

// Splits a line into tokens (see the header).
bool Tokenize(const std::string &line, std::vector<std::string> *tokens, std::string *error) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c == '#') break;
    std::string tok;
    // Collects one token, which may hold quoted or bracketed runs in its middle: name="a b" stays
    // whole, and a # inside the quotes starts no comment.
    while (i < line.size()) {
      c = line[i];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#') break;
      if (c == '"' || c == '[') {
        char close = c == '"' ? '"' : ']';
        // Inside quotes a backslash jumps over the next character, so \" does not close the run.
        // Brackets have no escape and end at the first closing bracket.
        size_t j = i + 1;
        while (j < line.size() && line[j] != close) j += (c == '"' && line[j] == '\\' && j + 1 < line.size()) ? 2 : 1;
        if (j >= line.size()) {
          *error = std::string("unclosed ") + (c == '"' ? "quote" : "bracket");
          return false;
        }
        tok.append(line, i, j + 1 - i);
        i = j + 1;
        continue;
      }
      tok += c;
      ++i;
    }
    // Tokens are added to what the vector already holds, so the caller passes an empty one for
    // each line.
    tokens->push_back(tok);
  }
  return true;
}

// Encodes an op-code line (see the header).
bool EncodeOpcode(const std::vector<std::string> &tokens, const Symbols &symbols, std::vector<uint8_t> *out,
                  std::string *error) {
  out->clear();
  if (tokens.empty()) {
    *error = "empty line";
    return false;
  }
  // Raw bytes go out exactly as given: this path returns before the length is filled in or
  // limited, so the line must carry its own length byte. That lets it express bytes that do not
  // form an op-code.
  if (tokens[0] == "raw") {
    for (size_t i = 1; i < tokens.size(); ++i) {
      uint64_t v;
      if (!ParseNumber(tokens[i], 8, nullptr, &v)) {
        *error = "bad raw byte: " + tokens[i];
        return false;
      }
      out->push_back(static_cast<uint8_t>(v));
    }
    return true;
  }
  const OpSpec *spec = FindOpSpec(tokens[0].data(), tokens[0].size());
  if (spec == nullptr) {
    *error = "unknown op-code: " + tokens[0];
    return false;
  }
  size_t last = tokens.size();
  // Only a last token after the mnemonic counts as the brace; it sets the scope bit and is not a
  // field.
  bool scope = last > 1 && tokens[last - 1] == "{";
  if (scope) --last;

  // Few fields an op-code: linear lookups beat building sets and maps for
  // every line (the disassembler encodes each line it writes again).
  auto allowed = [spec](const std::string &key) {
    // Any description accepts data=, which is what lets FormatOpcode's second pass work whatever
    // the tail's kind.
    if (key == "data") return true;
    for (const FieldSpec &f : spec->fixed)
      if (key == f.name) return true;
    for (const FieldSpec &f : spec->optional)
      if (key == f.name) return true;
    // Tail keys are accepted only for the matching kind, so min= on a description without a
    // MinMaxStep tail is an error and not silently dropped.
    switch (spec->tail) {
    case Tail::Value: return key == "value";
    case Tail::MinMaxStep: return key == "min" || key == "max" || key == "step";
    case Tail::ClassGuids: return key == "class";
    case Tail::U16List: return key == "values";
    case Tail::FormMapMethods: return key == "methods";
    default: return false;
    }
  };
  std::vector<std::pair<std::string, std::string>> fields;
  // The pointer returned leads into fields and would dangle if the vector grew, so results are
  // kept only after the loop below has added them all.
  auto find = [&](const char *name) -> const std::string * {
    for (const auto &f : fields)
      if (f.first == name) return &f.second;
    return nullptr;
  };
  for (size_t i = 1; i < last; ++i) {
    // Only the first equals sign splits, so a quoted value may contain more of them.
    size_t eq = tokens[i].find('=');
    if (eq == std::string::npos || !allowed(tokens[i].substr(0, eq))) {
      *error = "unexpected field for " + tokens[0] + ": " + tokens[i];
      return false;
    }
    std::string key = tokens[i].substr(0, eq);
    if (find(key.c_str()) != nullptr) {
      *error = "field given twice: " + key;
      return false;
    }
    fields.emplace_back(std::move(key), tokens[i].substr(eq + 1));
  }

  // Classes and values are split before any byte is written, since their number may be needed for
  // a fixed field that comes ahead of the list itself.
  std::vector<std::string> classes, values, methods;
  if (find("class") && !SplitList(*find("class"), &classes)) {
    *error = "bad class list";
    return false;
  }
  if (find("values") && !SplitList(*find("values"), &values)) {
    *error = "bad value list";
    return false;
  }

  out->push_back(spec->opcode);
  // Holds the place of the length and scope byte, which is known only once the tail is written.
  out->push_back(0);
  out->insert(out->end(), spec->prefix.begin(), spec->prefix.end());
  uint64_t flags = 0, type = 0;
  for (const FieldSpec &f : spec->fixed) {
    const std::string *text = find(f.name);
    std::string derived;
    // A count that was left out is taken from the list: class=[A B] without flags= gives flags 2.
    // A written flags= or count= is used as it stands.
    if (text == nullptr && spec->tail == Tail::ClassGuids && std::strcmp(f.name, "flags") == 0) {
      derived = std::to_string(classes.size());
      text = &derived;
    } else if (text == nullptr && spec->tail == Tail::U16List && std::strcmp(f.name, "count") == 0) {
      derived = std::to_string(values.size());
      text = &derived;
    }
    size_t at = out->size();
    if (!EncodeField(f, text, symbols, out, error)) return false;
    // Reads the value back from the encoded bytes, so names, numbers and omitted fields all give
    // the tail the same input.
    if (std::strcmp(f.name, "flags") == 0) flags = Get(out->data() + at, out->size() - at);
    if (std::strcmp(f.name, "type") == 0) type = (*out)[at];
  }

  if (const std::string *data = find("data")) {
    std::vector<std::string> words;
    // data= stands for everything after the fixed fields, so together with a tail field the order
    // of the bytes would be undefined.
    bool tailGiven = find("value") || find("min") || find("max") || find("step") || find("class") || find("values") ||
                     find("methods");
    for (const FieldSpec &f : spec->optional) tailGiven = tailGiven || find(f.name);
    if (tailGiven || !SplitList(*data, &words)) {
      *error = "data= replaces the other fields after the fixed ones";
      return false;
    }
    for (const std::string &w : words) {
      uint64_t v;
      if (!ParseNumber(w, 8, nullptr, &v)) {
        *error = "bad data byte: " + w;
        return false;
      }
      out->push_back(static_cast<uint8_t>(v));
    }
  } else {
    switch (spec->tail) {
    case Tail::None:
    case Tail::Bytes: break;
    case Tail::Value:
      // Without value= nothing is added, and the op-code ends after its fixed fields.
      if (const std::string *v = find("value")) {
        if (!EncodeValue(static_cast<uint8_t>(type), *v, symbols, out)) {
          *error = "bad value: " + *v;
          return false;
        }
      }
      break;
    case Tail::MinMaxStep: {
      // Must match the width used in Decode. With flags omitted the size bits are 0, so three
      // one-byte numbers are written, and any of them not given is zero.
      size_t size = size_t{1} << (flags & EFI_IFR_NUMERIC_SIZE);
      for (const char *n : {"min", "max", "step"}) {
        uint64_t v = 0;
        if (find(n) && !ParseNumber(*find(n), static_cast<unsigned>(size * 8), nullptr, &v)) {
          *error = std::string("bad ") + n + ": " + *find(n);
          return false;
        }
        Put(out, v, size);
      }
      break;
    }
    case Tail::ClassGuids:
      for (const std::string &c : classes) {
        EFI_GUID g;
        if (!ParseGuid(c, symbols, &g)) {
          *error = "bad class GUID: " + c;
          return false;
        }
        out->insert(out->end(), reinterpret_cast<uint8_t *>(&g), reinterpret_cast<uint8_t *>(&g) + sizeof g);
      }
      break;
    case Tail::U16List:
      for (const std::string &w : values) {
        uint64_t v;
        if (!ParseNumber(w, 16, nullptr, &v)) {
          *error = "bad list value: " + w;
          return false;
        }
        Put(out, v, 2);
      }
      break;
    case Tail::Optional: {
      // Optional fields carry no mark of their own and are told apart by position alone, so a
      // field after a missing one would be read back as the missing one.
      bool gap = false;
      for (const FieldSpec &f : spec->optional) {
        const std::string *text = find(f.name);
        if (text == nullptr) {
          gap = true;
          continue;
        }
        if (gap) {
          *error = std::string("optional field ") + f.name + " needs the ones before it";
          return false;
        }
        if (!EncodeField(f, text, symbols, out, error)) return false;
      }
      break;
    }
    case Tail::FormMapMethods: {
      // An odd number of words would leave a string id without its GUID, and the loop below would
      // read past the list.
      if (find("methods") && (!SplitList(*find("methods"), &methods) || methods.size() % 2 != 0)) {
        *error = "methods= takes pairs of string id and GUID";
        return false;
      }
      for (size_t i = 0; i < methods.size(); i += 2) {
        uint64_t title;
        EFI_GUID g;
        if (!ParseNumber(methods[i], 16, &symbols, &title) || !ParseGuid(methods[i + 1], symbols, &g)) {
          *error = "bad method: " + methods[i] + " " + methods[i + 1];
          return false;
        }
        Put(out, title, 2);
        out->insert(out->end(), reinterpret_cast<uint8_t *>(&g), reinterpret_cast<uint8_t *>(&g) + sizeof g);
      }
      break;
    }
    }
  }
  // The length shares its byte with the scope bit and has seven bits, so 127 bytes is the limit,
  // header included.
  if (out->size() > EFI_IFR_LENGTH_MASK) {
    *error = tokens[0] + " is longer than an op-code can be";
    return false;
  }
  (*out)[1] = static_cast<uint8_t>(out->size() | (scope ? EFI_IFR_SCOPE_BIT : 0));
  return true;
}

// Formats one op-code, checking that the text encodes back to its bytes.
// The typed form of any description comes first; failing that, the
// description that reads the most fixed fields before its data.
std::string FormatOpcode(const uint8_t *op, size_t length, const Symbols &symbols) {
  // The first pass wants the tail decoded by its kind; the second allows data= and runs only if no
  // typed line survived. The caller must supply at least one byte, as op[0] is read straight away.
  for (int pass = 0; pass < 2; ++pass) {
    std::string best;
    size_t bestFields = 0;
    for (const OpSpec &spec : OpcodeTable()) {
      if (spec.opcode != op[0]) continue;
      std::vector<std::string> tokens;
      if (!Decode(spec, op, length, pass == 0, symbols, &tokens)) continue;
      std::string line = Join(tokens);
      std::vector<std::string> again;
      std::vector<uint8_t> bytes;
      std::string error;
      // Plain tokens go to the encoder directly, as splitting the joined line would only give the
      // same tokens again.
      bool plain = PlainTokens(tokens);
      if ((!plain && !Tokenize(line, &again, &error)) || !EncodeOpcode(plain ? tokens : again, symbols, &bytes, &error) ||
          bytes.size() != length || std::memcmp(bytes.data(), op, length) != 0)
        continue;
      // Several descriptions may fit; in the first pass the earliest in the table wins, so table
      // order matters.
      if (pass == 0) return line;
      size_t fields = spec.prefix.size() + spec.fixed.size();
      // The strict comparison keeps the earlier description on a tie. Prefix bytes count like
      // fields, so the more specific description is preferred.
      if (best.empty() || fields > bestFields) {
        best = line;
        bestFields = fields;
      }
    }
    if (!best.empty()) return best;
  }
  return "raw " + FormatBytes(op, length);
}

// Formats bytes as 0x.. words.
std::string FormatBytes(const uint8_t *data, size_t length) {
  std::string s;
  AppendBytes(&s, data, length);
  return s;
}

// Appends bytes as 0x.. words; by table, as whole string packages go
// through here a byte at a time.
void AppendBytes(std::string *text, const uint8_t *data, size_t length) {
  static const char kHex[] = "0123456789ABCDEF";
  size_t at = text->size();
  // A byte takes four characters and a blank, except for the last blank: 3 bytes need 14. Length 0
  // is handled apart because 0 * 5 - 1 would wrap to a huge size.
  text->resize(at + (length == 0 ? 0 : length * 5 - 1));
  // Taken only after the resize, which may move the string's buffer.
  char *p = text->data() + at;
  for (size_t i = 0; i < length; ++i) {
    if (i != 0) *p++ = ' ';
    *p++ = '0';
    *p++ = 'x';
    *p++ = kHex[data[i] >> 4];
    *p++ = kHex[data[i] & 0xF];
  }
}

// Formats a GUID in registry form.
std::string FormatGuid(const EFI_GUID &g) {
  char buf[48];
  // The text is 38 characters long plus the closing zero, which fits the buffer.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

// Parses a GUID in registry form (braces optional) or by symbol name.
bool ParseGuid(const std::string &text, const Symbols &symbols, EFI_GUID *guid) {
  // Names are tried first, so a symbol wins over text that would also parse as digits.
  auto it = symbols.guids.find(text);
  if (it != symbols.guids.end()) {
    *guid = it->second;
    return true;
  }
  std::string s = text;
  // Braces are removed only as a pair; a single one stays and fails as a hex digit.
  if (s.size() >= 2 && s.front() == '{' && s.back() == '}') s = s.substr(1, s.size() - 2);
  static const size_t groups[] = {8, 4, 4, 4, 12};
  uint8_t hex[16];
  size_t pos = 0, nibble = 0;
  for (size_t g = 0; g < 5; ++g) {
    if (g != 0) {
      if (pos >= s.size() || s[pos] != '-') return false;
      ++pos;
    }
    for (size_t k = 0; k < groups[g]; ++k, ++pos, ++nibble) {
      unsigned v;
      if (pos >= s.size() || !HexDigit(s[pos], &v)) return false;
      // The first digit of each pair is the high half: 7 then B gives 0x7B.
      if (nibble % 2 == 0) hex[nibble / 2] = static_cast<uint8_t>(v << 4);
      else hex[nibble / 2] = static_cast<uint8_t>(hex[nibble / 2] | v);
    }
  }
  if (pos != s.size()) return false;
  // The digits are written with the highest byte first, so the first three parts are built by
  // shifting, which gives the same numbers on any byte order. The last eight bytes have no such
  // order and are copied. The result is touched only after the whole text has been accepted.
  guid->Data1 = static_cast<UINT32>(hex[0]) << 24 | static_cast<UINT32>(hex[1]) << 16 |
                static_cast<UINT32>(hex[2]) << 8 | hex[3];
  guid->Data2 = static_cast<UINT16>(hex[4] << 8 | hex[5]);
  guid->Data3 = static_cast<UINT16>(hex[6] << 8 | hex[7]);
  std::memcpy(guid->Data4, hex + 8, 8);
  return true;
}

// Parses a number that fits in `bits` (see the header).
bool ParseNumber(const std::string &text, unsigned bits, const Symbols *symbols, uint64_t *value) {
  if (symbols != nullptr) {
    auto it = symbols->strings.find(text);
    if (it != symbols->strings.end()) {
      *value = it->second;
      // String ids are 16 bits wide, so a name is refused for a narrower field even though it was
      // found.
      return bits >= 16;
    }
  }
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  unsigned base = 10;
  if (text.size() > i + 1 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Catches an empty text, a lone minus sign and 0x without digits.
  if (i >= text.size()) return false;
  // Shifting a 64-bit value by 64 is undefined, so the full width gets its own case here and for
  // the negative limit below.
  uint64_t max = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    unsigned d;
    if (!HexDigit(text[i], &d) || d >= base) return false;
    // Tests for overflow before multiplying. For 8 bits, 256 fails at its last digit, since 25 is
    // more than (255 - 6) / 10 = 24, while 255 passes with 25 against 25. The subtraction needs
    // max to be no smaller than a digit, which holds for the widths of 8 and up used here.
    if (v > (max - d) / base) return false;
    v = v * base + d;
  }
  if (negative) {
    // A negative number may go down to the signed minimum: with 8 bits -128 is accepted as 0x80,
    // -129 is refused and -1 becomes 0xFF.
    uint64_t limit = bits >= 64 ? uint64_t{1} << 63 : uint64_t{1} << (bits - 1);
    if (v > limit) return false;
    v = (~v + 1) & max;
  }
  *value = v;
  return true;
}

// Splits a bracketed list into words.
bool SplitList(const std::string &text, std::vector<std::string> *words) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  std::string word;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    char c = text[i];
    // Commas and blanks count alike and runs of them collapse, so [1, 2] and [1 2] give the same
    // two words, and [] succeeds with none.
    if (c == ' ' || c == '\t' || c == ',') {
      if (!word.empty()) words->push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  // The last word has no separator after it, so it is added here.
  if (!word.empty()) words->push_back(word);
  return true;
}

} // namespace ifr
