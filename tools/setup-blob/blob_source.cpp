// Parser of the blob source: one item per line, `#` comments, fields as
// key=value after the item's positional words.
#include "blob_source.h"

#include <cstdlib>
#include <map>
#include <sstream>

namespace {

// Turns the text of a blob source into a BlobSource line by line and gives up at the first line it
// cannot read. ParseBlobSource strips the comment, cuts the line into words, sorts them into
// positional and named fields and passes them to the parser of the item that the first word names.
// Those parsers fill a local entry and append it only once its fields have passed. The reason for
// a refusal comes back in a string that is empty at the start of each line, and ParseBlobSource
// puts the line number in front. Checks that span items wait until the last line is read.
bool ParseNumber(const std::string &text, uint64_t *value) {
  if (text.empty()) return false;
  char *end = nullptr;
  // Base 0 lets the prefix choose the base: 0x10 is 16, 010 is octal 8 and 10 is ten.
  unsigned long long v = strtoull(text.c_str(), &end, 0);
  // The number must use up the whole word, so "12k" is refused instead of being read as 12.
  if (end == nullptr || *end != 0) return false;
  *value = v;
  return true;
}

// Splits a line into words; a quoted text or a bracketed list stays one word.
std::vector<std::string> Words(const std::string &line) {
  std::vector<std::string> words;
  std::string word;
  // The character that ends the quoted text or list being read, or 0 outside of one. Until it
  // arrives, blanks and other marks are plain characters.
  char closing = 0;
  for (char c : line) {
    if (closing != 0) {
      word.push_back(c);
      if (c == closing) closing = 0;
      continue;
    }
    // The mark may open in the middle of a word, which keeps ascii="a b" and bytes=[1 2] whole. It
    // stays in the word because QuotedText and ByteList check for it later.
    if (c == '"' || c == '[') {
      closing = c == '"' ? '"' : ']';
      word.push_back(c);
      continue;
    }
    if (c == ' ' || c == '\t') {
      // A run of blanks adds no empty word. SplitFields relies on this when it looks at the first
      // character of a word.
      if (!word.empty()) words.push_back(word);
      word.clear();
      continue;
    }
    word.push_back(c);
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Makes one UTF-16 unit of each byte without decoding UTF-8, so the length stays the same and
// ASCII text converts exactly.
std::u16string Widen(const std::string &text) { return std::u16string(text.begin(), text.end()); }

// The line without its comment: a `#` outside a quoted text starts one.
std::string WithoutComment(const std::string &line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == '#' && !quoted) return line.substr(0, i);
  }
  return line;
}

// The words of one line after the item name: positional ones in their order, key=value ones by key
// with the value's quotes or brackets still on.
struct Fields {
  std::vector<std::string> positional;
  std::map<std::string, std::string> named;
};

bool SplitFields(const std::vector<std::string> &words, Fields *fields, std::string *why) {
  // Word 0 is the item name, which ParseBlobSource reads itself.
  for (size_t i = 1; i < words.size(); i++) {
    size_t eq = words[i].find('=');
    // A word that starts with a quote or a brace is positional even when it contains "=", so a
    // quoted name such as "a=b" is not split.
    if (eq == std::string::npos || words[i][0] == '"' || words[i][0] == '{') {
      fields->positional.push_back(words[i]);
      continue;
    }
    std::string key = words[i].substr(0, eq);
    if (fields->named.count(key)) {
      *why = "field " + key + " given twice";
      return false;
    }
    // Only the first "=" separates, so the value may contain more of them.
    fields->named[key] = words[i].substr(eq + 1);
  }
  return true;
}

// Reads an optional numeric field into *value (kept when absent).
template <typename T>
bool NumberField(const Fields &fields, const char *key, uint64_t limit, T *value, std::string *why) {
  auto it = fields.named.find(key);
  // An absent field is a success that leaves *value alone; the caller's initial value is thereby
  // the default.
  if (it == fields.named.end()) return true;
  uint64_t v = 0;
  // The limit has to fit T, since the cast below would otherwise drop high bits without an error.
  if (!ParseNumber(it->second, &v) || v > limit) {
    *why = std::string("bad ") + key + " \"" + it->second + "\"";
    return false;
  }
  *value = static_cast<T>(v);
  return true;
}

// Returns true when something is wrong, the reverse of the other helpers: the first key outside
// the known list is named in *why.
bool UnknownFields(const Fields &fields, std::initializer_list<const char *> known, std::string *why) {
  for (const auto &[key, value] : fields.named) {
    bool ok = false;
    for (const char *k : known) ok = ok || key == k;
    if (!ok) {
      *why = "unknown field " + key;
      return true;
    }
  }
  return false;
}

// Strips the outer quotes. An unclosed text fails here, because Words hands over the rest of the
// line without the closing mark.
bool QuotedText(const std::string &word, std::string *text) {
  if (word.size() < 2 || word.front() != '"' || word.back() != '"') return false;
  *text = word.substr(1, word.size() - 2);
  return true;
}

// Appends the bytes of a list separated by blanks: [0x10 20] gives 0x10 and 0x14, and [] gives
// none. A comma makes the item fail as a number. Bytes read before a bad item stay in *bytes.
bool ByteList(const std::string &word, std::vector<uint8_t> *bytes) {
  if (word.size() < 2 || word.front() != '[' || word.back() != ']') return false;
  std::istringstream in(word.substr(1, word.size() - 2));
  std::string item;
  while (in >> item) {
    uint64_t v = 0;
    if (!ParseNumber(item, &v) || v > 0xFF) return false;
    bytes->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

bool ParseVariable(const Fields &f, BlobSource *source, std::string *why) {
  if (f.positional.size() != 3) {
    *why = "variable needs INDEX NAME GUID";
    return false;
  }
  BlobVariable v;
  uint64_t index = 0;
  std::string name;
  // The index in the text only confirms the position: after two variables the next line must say
  // 2. This keeps an entry's place in the vector equal to its index.
  if (!ParseNumber(f.positional[0], &index) || index != source->variables.size()) {
    *why = "variable index must be " + std::to_string(source->variables.size());
    return false;
  }
  if (!QuotedText(f.positional[1], &name) || name.empty() || name.size() > 39) {
    *why = "variable name must be a quoted text of 1 to 39 characters";
    return false;
  }
  if (!ParseGuidText(f.positional[2], &v.guid)) {
    *why = "bad GUID " + f.positional[2];
    return false;
  }
  if (UnknownFields(f, {"attributes", "flags", "size", "varid"}, why)) return false;
  v.index = static_cast<uint32_t>(index);
  v.name = Widen(name);
  // The chain stops at the first bad field, so the variable is appended only after all four fields
  // have been read.
  return NumberField(f, "attributes", 0xFFFFFFFF, &v.attributes, why) &&
         NumberField(f, "flags", 0xFFFFFFFF, &v.flags, why) && NumberField(f, "size", 0xFFFF, &v.size, why) &&
         NumberField(f, "varid", 0xFFFFFFFF, &v.varStoreId, why) && (source->variables.push_back(v), true);
}

bool ParseGuidEntry(const Fields &f, BlobSource *source, std::string *why) {
  BlobGuidEntry e;
  uint64_t index = 0;
  // As with variables, the index must equal the number of entries so far, because pages refer to
  // entries by position.
  if (f.positional.size() != 2 || !ParseNumber(f.positional[0], &index) || index != source->guids.size() ||
      !ParseGuidText(f.positional[1], &e.guid)) {
    *why = "guid needs INDEX (" + std::to_string(source->guids.size()) + ") and a GUID";
    return false;
  }
  if (UnknownFields(f, {"class", "subclass"}, why)) return false;
  if (!NumberField(f, "class", 0xFFFF, &e.classId, why) || !NumberField(f, "subclass", 0xFFFF, &e.subClass, why))
    return false;
  source->guids.push_back(e);
  return true;
}

bool ParsePage(const Fields &f, BlobSource *source, std::string *why) {
  BlobStubPage p;
  if (!f.positional.empty() || UnknownFields(f, {"form", "guid"}, why)) {
    // UnknownFields may already have given a more exact reason; this general one covers only the
    // stray positional words.
    if (why->empty()) *why = "page takes only form= and guid=";
    return false;
  }
  if (!f.named.count("form") || !f.named.count("guid")) {
    *why = "page needs form= and guid=";
    return false;
  }
  if (!NumberField(f, "form", 0xFFFF, &p.formId, why) || !NumberField(f, "guid", 0xFFFF, &p.guidIndex, why))
    return false;
  source->pages.push_back(p);
  return true;
}

bool ParseSpecial(const Fields &f, BlobSource *source, std::string *why) {
  BlobSpecial s;
  if (f.positional.size() != 1 || !ParseGuidText(f.positional[0], &s.guid) || UnknownFields(f, {"kind"}, why) ||
      !f.named.count("kind")) {
    // Fills in the general reason unless UnknownFields has named a field.
    if (why->empty()) *why = "special needs a GUID and kind=";
    return false;
  }
  if (!NumberField(f, "kind", 0xFFFFFFFF, &s.kind, why)) return false;
  source->specials.push_back(s);
  return true;
}

bool ParseSeed(const Fields &f, BlobSource *source, std::string *why) {
  BlobSeed s;
  std::string name;
  if (f.positional.size() != 2 || !QuotedText(f.positional[0], &name) || name.empty() ||
      !ParseGuidText(f.positional[1], &s.guid)) {
    *why = "seed needs a quoted NAME and a GUID";
    return false;
  }
  if (UnknownFields(f, {"attributes", "ascii", "bytes", "size"}, why)) return false;
  if (!NumberField(f, "attributes", 0xFFFFFFFF, &s.attributes, why)) return false;
  auto ascii = f.named.find("ascii");
  auto bytes = f.named.find("bytes");
  std::string text;
  if (ascii != f.named.end()) {
    if (!QuotedText(ascii->second, &text)) {
      *why = "ascii= takes a quoted text";
      return false;
    }
    s.data.assign(text.begin(), text.end());
    // The text gets a terminating zero, so "abc" becomes four bytes.
    s.data.push_back(0);
  } else if (bytes != f.named.end() && !ByteList(bytes->second, &s.data)) {
    *why = "bytes= takes a list of byte values";
    return false;
  }
  // The length of the data is the default for size=, which makes the field optional.
  uint32_t size = static_cast<uint32_t>(s.data.size());
  if (!NumberField(f, "size", 0xFFFF, &size, why)) return false;
  if (size < s.data.size()) {
    *why = "size= is smaller than the bytes given";
    return false;
  }
  // Pads with zeros up to size=: ascii="abc" with size=8 gives the text, its terminator and four
  // more zeros. With size= alone the data is all zeros.
  s.data.resize(size, 0);
  s.name = Widen(name);
  source->seeds.push_back(std::move(s));
  return true;
}

}  // namespace

// Writes *guid only when the text is accepted; on false it keeps its old value.
bool ParseGuidText(const std::string &text, EFI_GUID *guid) {
  unsigned a, b, c, d[8];
  char tail = 0;
  // 38 is the length of the braced form with all its digits. Eleven conversions are the GUID's
  // parts; a twelfth means the final %c found a character after the brace, and the text is
  // refused.
  if (text.size() != 38 ||
      sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%c", &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4],
             &d[5], &d[6], &d[7], &tail) != 11) {
    return false;
  }
  guid->Data1 = a;
  guid->Data2 = static_cast<UINT16>(b);
  guid->Data3 = static_cast<UINT16>(c);
  for (int i = 0; i < 8; i++) guid->Data4[i] = static_cast<UINT8>(d[i]);
  return true;
}

bool ParseBlobSource(const std::string &text, BlobSource *source, std::string *error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  bool haveOwn = false;
  while (std::getline(in, line)) {
    // Counts blank and comment lines too, so the number in an error matches the line in an editor.
    ++number;
    std::vector<std::string> words = Words(WithoutComment(line));
    if (words.empty()) continue;
    Fields fields;
    std::string why;
    bool ok = SplitFields(words, &fields, &why);
    if (ok) {
      const std::string &item = words[0];
      if (item == "own-formset") {
        ok = fields.positional.size() == 1 && fields.named.empty() &&
             ParseGuidText(fields.positional[0], &source->ownFormSet);
        if (!ok) why = "own-formset needs one GUID";
        haveOwn = haveOwn || ok;
      } else if (item == "variable") {
        ok = ParseVariable(fields, source, &why);
      } else if (item == "guid") {
        ok = ParseGuidEntry(fields, source, &why);
      } else if (item == "page") {
        ok = ParsePage(fields, source, &why);
      } else if (item == "seed") {
        ok = ParseSeed(fields, source, &why);
      } else if (item == "special") {
        ok = ParseSpecial(fields, source, &why);
      } else {
        ok = false;
        why = "unknown item \"" + item + "\"";
      }
    }
    if (!ok) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
  }
  // These can be judged only at the end, since the items may come in any order. On any failure
  // *source keeps what was parsed before it, so use it only after true.
  if (!haveOwn || source->variables.empty() || source->guids.empty()) {
    *error = "the source needs own-formset, at least one variable and GUID entry 0";
    return false;
  }
  // Checked after the loop so that a page line may stand before the guid line it refers to.
  for (const BlobStubPage &page : source->pages) {
    if (page.guidIndex >= source->guids.size()) {
      *error = "page of form " + std::to_string(page.formId) + " names GUID entry " + std::to_string(page.guidIndex) +
               ", which does not exist";
      return false;
    }
  }
  return true;
}
