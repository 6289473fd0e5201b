// The string compiler (see the header).
#include "string_compiler.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

namespace hii {

const char *const kLanguages[kLanguageCount] = {"en-US", "fr-FR", "zh-cht", "chs",  "ja-JP",
                                                "de-DE", "es-ES", "ru-RU",  "ko-KR"};

namespace {

bool IsIdentifier(const std::string &s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  }
  return true;
}

bool IsLanguage(const std::string &s) {
  for (const char *l : kLanguages) {
    if (s == l) return true;
  }
  return false;
}

// Reads a quoted text with \" \\ \n \r \t \uXXXX escapes at `pos`; the rest of
// the line after it may only be blank or a comment.
bool ReadQuoted(const std::string &line, size_t pos, std::u16string *out) {
  if (pos >= line.size() || line[pos] != '"') return false;
  std::string utf8;
  std::u16string text;
  size_t i = pos + 1;
  auto flush = [&]() {
    std::u16string part;
    if (!Utf8ToUcs2(utf8, &part)) return false;
    text += part;
    utf8.clear();
    return true;
  };
  for (;; ++i) {
    if (i >= line.size()) return false;
    char c = line[i];
    if (c == '"') break;
    if (c != '\\') {
      utf8 += c;
      continue;
    }
    if (++i >= line.size()) return false;
    char e = line[i];
    if (e == '"' || e == '\\') utf8 += e;
    else if (e == 'n') utf8 += '\n';
    else if (e == 'r') utf8 += '\r';
    else if (e == 't') utf8 += '\t';
    else if (e == 'u' && i + 4 < line.size()) {
      if (!flush()) return false;
      unsigned v = 0;
      for (int k = 1; k <= 4; ++k) {
        char h = line[i + k];
        unsigned d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : 16u;
        if (d == 16) return false;
        v = v * 16 + d;
      }
      if (v == 0 || (v >= 0xD800 && v <= 0xDFFF)) return false;
      text.push_back(static_cast<char16_t>(v));
      i += 4;
    } else {
      return false;
    }
  }
  if (!flush()) return false;
  for (size_t j = i + 1; j < line.size(); ++j) {
    if (line[j] == '#') break;
    if (line[j] != ' ' && line[j] != '\t' && line[j] != '\r') return false;
  }
  *out = text;
  return true;
}

void Put16(std::vector<uint8_t> *out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

} // namespace

// Parses a string source (see the header).
bool ParseStringSource(const std::string &text, StringSource *out, std::string *error) {
  out->strings.clear();
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  std::set<std::string> names;
  std::set<uint32_t> ids;
  uint32_t nextId = 1;
  auto fail = [&](const std::string &m) {
    *error = "line " + std::to_string(lineNo) + ": " + m;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    std::istringstream words(line);
    std::string first;
    if (!(words >> first) || first[0] == '#') continue;
    if (first == "string") {
      std::string name, eq, value, extra;
      words >> name;
      if (!IsIdentifier(name)) return fail("string needs a name");
      if (!names.insert(name).second) return fail("string defined twice: " + name);
      StringDef def;
      def.name = name;
      uint32_t id = nextId;
      if (words >> eq) {
        char *end = nullptr;
        if (eq != "=" || !(words >> value)) return fail("expected = ID after the name");
        unsigned long v = std::strtoul(value.c_str(), &end, 0);
        if (end == value.c_str() || *end != 0 || v == 0 || v > 0xFFFF) return fail("bad string id: " + value);
        id = static_cast<uint32_t>(v);
        if ((words >> extra) && extra[0] != '#') return fail("unexpected text after the id");
      }
      if (id > 0xFFFF) return fail("string ids run past 0xFFFF");
      if (!ids.insert(id).second) return fail("string id used twice: " + std::to_string(id));
      def.id = static_cast<EFI_STRING_ID>(id);
      nextId = id + 1 > nextId ? id + 1 : nextId;
      out->strings.push_back(std::move(def));
      continue;
    }
    if (!IsLanguage(first)) return fail("unknown language or keyword: " + first);
    if (out->strings.empty()) return fail("text before the first string");
    size_t quote = line.find('"');
    std::u16string value;
    if (quote == std::string::npos || !ReadQuoted(line, quote, &value))
      return fail("expected a quoted UTF-8 text in UCS-2 range");
    if (!out->strings.back().texts.emplace(first, value).second) return fail(first + " text given twice");
  }
  for (const StringDef &d : out->strings) {
    if (!d.texts.count(kLanguages[0])) {
      *error = d.name + " has no " + kLanguages[0] + " text";
      return false;
    }
  }
  return true;
}

// Converts UTF-8 to UCS-2 (see the header).
bool Utf8ToUcs2(const std::string &utf8, std::u16string *out) {
  out->clear();
  for (size_t i = 0; i < utf8.size();) {
    uint8_t b = static_cast<uint8_t>(utf8[i]);
    uint32_t cp, min;
    size_t n;
    if (b < 0x80) cp = b, n = 1, min = 0;
    else if ((b & 0xE0) == 0xC0) cp = b & 0x1F, n = 2, min = 0x80;
    else if ((b & 0xF0) == 0xE0) cp = b & 0x0F, n = 3, min = 0x800;
    else return false;
    if (i + n > utf8.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      uint8_t cont = static_cast<uint8_t>(utf8[i + k]);
      if ((cont & 0xC0) != 0x80) return false;
      cp = cp << 6 | (cont & 0x3F);
    }
    if (cp < min || cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out->push_back(static_cast<char16_t>(cp));
    i += n;
  }
  return true;
}

// Writes one string package (see the header).
std::vector<uint8_t> WriteStringPackage(const std::string &language, const std::map<EFI_STRING_ID, std::u16string> &texts) {
  EFI_HII_STRING_PACKAGE_HDR hdr{};
  hdr.HdrSize = static_cast<UINT32>(sizeof hdr + language.size() + 1);
  hdr.StringInfoOffset = hdr.HdrSize;
  std::vector<uint8_t> out(sizeof hdr);
  for (char c : language) out.push_back(static_cast<uint8_t>(c));
  out.push_back(0);
  uint32_t next = 1;
  for (const auto &t : texts) {
    uint32_t gap = t.first - next;
    if (gap > 0xFF) {
      out.push_back(EFI_HII_SIBT_SKIP2);
      Put16(&out, gap);
    } else if (gap > 0) {
      out.push_back(EFI_HII_SIBT_SKIP1);
      out.push_back(static_cast<uint8_t>(gap));
    }
    out.push_back(EFI_HII_SIBT_STRING_UCS2);
    for (char16_t c : t.second) Put16(&out, c);
    Put16(&out, 0);
    next = t.first + 1u;
  }
  out.push_back(EFI_HII_SIBT_END);
  hdr.Header.Set(static_cast<UINT32>(out.size()), EFI_HII_PACKAGE_STRINGS);
  std::memcpy(out.data(), &hdr, sizeof hdr);
  return out;
}

// Compiles every language (see the header).
std::vector<std::vector<uint8_t>> CompileStrings(const StringSource &source) {
  std::vector<std::vector<uint8_t>> packages;
  for (const char *lang : kLanguages) {
    std::map<EFI_STRING_ID, std::u16string> texts;
    for (const StringDef &d : source.strings) {
      auto it = d.texts.find(lang);
      texts[d.id] = it != d.texts.end() ? it->second : d.texts.at(kLanguages[0]);
    }
    packages.push_back(WriteStringPackage(lang, texts));
  }
  return packages;
}

// Generates the header of ids (see the header).
std::string GenerateHeader(const StringSource &source, const std::string &sourceName) {
  std::string h = "// String ids of " + sourceName + ", generated by hii-strings; do not edit.\n#pragma once\n\n"
                  "#include \"uefi/hii/hii_package.h\"\n\n";
  for (const StringDef &d : source.strings) {
    h += "constexpr EFI_STRING_ID " + d.name + " = " + std::to_string(d.id) + ";\n";
  }
  return h;
}

// Builds a package list with an end package (see the header).
std::vector<uint8_t> BuildPackageList(const EFI_GUID &guid, const std::vector<std::vector<uint8_t>> &packages) {
  EFI_HII_PACKAGE_LIST_HEADER list{};
  list.PackageListGuid = guid;
  std::vector<uint8_t> out(sizeof list);
  for (const auto &p : packages) out.insert(out.end(), p.begin(), p.end());
  EFI_HII_PACKAGE_HEADER end;
  end.Set(sizeof end, EFI_HII_PACKAGE_END);
  out.insert(out.end(), reinterpret_cast<uint8_t *>(&end), reinterpret_cast<uint8_t *>(&end) + sizeof end);
  list.PackageLength = static_cast<UINT32>(out.size());
  std::memcpy(out.data(), &list, sizeof list);
  return out;
}

} // namespace hii
