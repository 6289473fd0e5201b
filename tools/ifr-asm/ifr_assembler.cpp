// The source-level assembler: directives, packages and the package list.
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "common/host_file.h"

#include "ifr_asm.h"
#include "ifr_line.h"
#include "uefi/hii/hii_package.h"
#include "uefi/hii/ifr.h"

namespace ifr {
namespace {

// Reads "constexpr EFI_STRING_ID NAME = N;" lines of a header that
// hii-strings generated; other lines are ignored.
bool LoadStringHeader(const std::string &path, Symbols *symbols, std::string *error) {
  std::string text;
  if (!host_file::ReadText(path, &text, error, true)) return false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string constexprWord, type, name, eq, value;
    // A line with fewer than five words cannot be a definition and is skipped, which covers the
    // comments, blank lines and #include of a generated header.
    if (!(words >> constexprWord >> type >> name >> eq >> value)) continue;
    if (constexprWord != "constexpr" || type != "EFI_STRING_ID" || eq != "=") continue;
    // The semicolon is attached to the number, as in "NAME = 7;", and has to go before parsing.
    if (!value.empty() && value.back() == ';') value.pop_back();
    uint64_t id;
    if (!ParseNumber(value, 16, nullptr, &id)) {
      *error = path + ": bad string id for " + name;
      return false;
    }
    // A name that is already known takes the new id, so the later of two definitions holds.
    symbols->strings[name] = static_cast<uint16_t>(id);
  }
  return true;
}

void AppendPackage(std::vector<std::vector<uint8_t>> *packages, uint8_t type, const std::vector<uint8_t> &body) {
  std::vector<uint8_t> p(sizeof(EFI_HII_PACKAGE_HEADER));
  EFI_HII_PACKAGE_HEADER h;
  // The length covers the header too: a body of 10 bytes gives a package of 14.
  h.Set(static_cast<UINT32>(body.size() + sizeof h), type);
  std::memcpy(p.data(), &h, sizeof h);
  p.insert(p.end(), body.begin(), body.end());
  packages->push_back(std::move(p));
}

bool IsEndPackage(const std::vector<uint8_t> &p) { return p.size() >= 4 && p[3] == EFI_HII_PACKAGE_END; }

} // namespace

// Assembles source text into a package list (see the header).
bool Assemble(const std::string &text, const AsmOptions &options, std::vector<uint8_t> *out, std::string *error) {
  // Reads the source in one pass, line by line. The state says which directives are valid, and
  // body collects the bytes of the open package until its closing line. Names must be defined
  // above the lines that use them. The output is written only after the last check, so a failed
  // call leaves *out as it was.
  enum class State { Outside, Forms, Package } state = State::Outside;
  Symbols symbols;
  std::vector<std::vector<uint8_t>> packages;
  std::vector<uint8_t> body;
  uint8_t packageType = 0;
  bool unbalanced = false, noEnd = false, haveListGuid = false, haveFormSetGuid = false;
  EFI_GUID listGuid{}, formSetGuid{};
  int depth = 0;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  // lineNo is captured by reference, so a message names the line being read, or the last line once
  // the loop is over.
  auto fail = [&](const std::string &message) {
    *error = "line " + std::to_string(lineNo) + ": " + message;
    return false;
  };

  while (std::getline(in, line)) {
    ++lineNo;
    std::vector<std::string> t;
    std::string message;
    if (!Tokenize(line, &t, &message)) return fail(message);
    if (t.empty()) continue;

    // Definitions are handled before the state switch and so may also stand inside a package. Only
    // the exact four-token form with "=" matches; any other line starting with "string" goes on to
    // the switch.
    if (t.size() == 4 && t[2] == "=" && (t[0] == "guid" || t[0] == "string")) {
      if (t[0] == "guid") {
        EFI_GUID g;
        if (!ParseGuid(t[3], symbols, &g)) return fail("bad GUID: " + t[3]);
        symbols.guids[t[1]] = g;
      } else {
        uint64_t id;
        if (!ParseNumber(t[3], 16, nullptr, &id)) return fail("bad string id: " + t[3]);
        symbols.strings[t[1]] = static_cast<uint16_t>(id);
      }
      continue;
    }
    if (t[0] == "strings") {
      std::vector<uint8_t> path;
      // The length test keeps a lone quote from serving as both the opening and the closing one.
      if (t.size() != 2 || t[1].size() < 2 || t[1].front() != '"' || t[1].back() != '"')
        return fail("strings takes a quoted path");
      std::string p = t[1].substr(1, t[1].size() - 2);
      if (!p.empty() && p[0] != '/') {
        std::vector<std::string> dirs = {options.baseDir.empty() ? "." : options.baseDir};
        dirs.insert(dirs.end(), options.includeDirs.begin(), options.includeDirs.end());
        // The first folder that has the file wins. With baseDir "src", "ids.h" is tried as
        // "src/ids.h" before the include folders; if no folder has it, the path is passed on as
        // written.
        for (const std::string &d : dirs) {
          if (access((d + "/" + p).c_str(), F_OK) == 0) {
            p = d + "/" + p;
            break;
          }
        }
      }
      if (!LoadStringHeader(p, &symbols, &message)) return fail(message);
      continue;
    }

    switch (state) {
    case State::Outside:
      if (t[0] == "packagelist" && t.size() == 2) {
        if (!ParseGuid(t[1], symbols, &listGuid)) return fail("bad GUID: " + t[1]);
        haveListGuid = true;
      } else if (t[0] == "forms" && (t.size() == 1 || (t.size() == 2 && t[1] == "unbalanced"))) {
        state = State::Forms;
        unbalanced = t.size() == 2;
        depth = 0;
        // body is shared by every package in the source, so the bytes of the one before must be
        // dropped here.
        body.clear();
      } else if (t[0] == "package" && t.size() == 2) {
        uint64_t type;
        if (!ParseNumber(t[1], 8, nullptr, &type)) return fail("bad package type: " + t[1]);
        state = State::Package;
        packageType = static_cast<uint8_t>(type);
        body.clear();
      } else if (t[0] == "noend" && t.size() == 1) {
        // Only stops the automatic end package below; one written out with a package directive
        // still goes into the list.
        noEnd = true;
      } else {
        return fail("unexpected outside a package: " + line);
      }
      break;

    case State::Forms:
      if (t[0] == "endforms" && t.size() == 1) {
        // Open scopes are accepted only when the block was opened with "forms unbalanced".
        if (depth != 0 && !unbalanced) return fail(std::to_string(depth) + " scope(s) left open");
        AppendPackage(&packages, EFI_HII_PACKAGE_FORMS, body);
        state = State::Outside;
      } else if ((t[0] == "}" || t[0] == "end") && t.size() == 1) {
        // The two spellings write the same op-code, but "}" must match a counted scope. A plain
        // "end" is also accepted at depth 0, which lets a source express a surplus END.
        if (depth == 0 && t[0] == "}") return fail("} without an open scope");
        if (depth > 0) --depth;
        body.push_back(EFI_IFR_END_OP);
        body.push_back(sizeof(EFI_IFR_END));
      } else {
        std::vector<uint8_t> bytes;
        // A bare "end" was handled above, so here the line has further tokens.
        if (t[0] == "end") return fail("end takes no fields");
        if (!EncodeOpcode(t, symbols, &bytes, &message)) return fail(message);
        // The second byte of an op-code holds the length in its low seven bits and the scope flag
        // in the top one: 0x82 is a two-byte op-code that opens a scope. Raw lines are not
        // counted, so a scope opened by one has to be closed with "end" or another raw line, not
        // "}", unless a counted scope is open.
        if (t[0] != "raw" && bytes.size() >= 2 && (bytes[1] & EFI_IFR_SCOPE_BIT)) ++depth;
        // Only the first form set counts, as the fallback for the list GUID. The size test makes
        // sure that the GUID field is really present before it is copied.
        if (!haveFormSetGuid && t[0] == "form_set" && bytes.size() >= sizeof(EFI_IFR_FORM_SET)) {
          std::memcpy(&formSetGuid, bytes.data() + offsetof(EFI_IFR_FORM_SET, Guid), sizeof formSetGuid);
          haveFormSetGuid = true;
        }
        body.insert(body.end(), bytes.begin(), bytes.end());
      }
      break;

    case State::Package:
      if (t[0] == "endpackage" && t.size() == 1) {
        AppendPackage(&packages, packageType, body);
        state = State::Outside;
      } else if (t[0] == "bytes") {
        // The bytes of several such lines add up; a line with no values adds nothing.
        for (size_t i = 1; i < t.size(); ++i) {
          uint64_t v;
          if (!ParseNumber(t[i], 8, nullptr, &v)) return fail("bad byte: " + t[i]);
          body.push_back(static_cast<uint8_t>(v));
        }
      } else {
        return fail("unexpected inside a package: " + line);
      }
      break;
    }
    // The length field of a package header has 24 bits. A line closes at most one package, so
    // checking the last one after each line covers every package built from the source.
    if (!packages.empty() && packages.back().size() > 0x00FFFFFF) return fail("package too large");
  }
  if (state != State::Outside) return fail(state == State::Forms ? "missing endforms" : "missing endpackage");

  size_t endAt = packages.size();
  for (size_t i = 0; i < packages.size(); ++i) {
    // Looks for the first end package the source wrote itself. Extra packages go before it, since
    // an end package closes the list: forms, end with two extras becomes forms, extra, extra, end.
    if (IsEndPackage(packages[i])) {
      endAt = i;
      break;
    }
  }
  // Must be worked out before the insertion, which changes packages.size().
  bool hadEnd = endAt != packages.size();
  packages.insert(packages.begin() + static_cast<std::ptrdiff_t>(endAt), options.extraPackages.begin(),
                  options.extraPackages.end());
  if (!hadEnd && !noEnd) AppendPackage(&packages, EFI_HII_PACKAGE_END, {});

  EFI_HII_PACKAGE_LIST_HEADER header{};
  // The choice goes by flags and not by the GUID's value, so a packagelist line that gives a zero
  // GUID still outranks the form set's.
  header.PackageListGuid = options.hasListGuid ? options.listGuid
                           : haveListGuid      ? listGuid
                           : haveFormSetGuid   ? formSetGuid
                                               : EFI_GUID{};
  size_t total = sizeof header;
  for (const auto &p : packages) total += p.size();
  if (total > 0xFFFFFFFFu) return fail("package list too large");
  // The length counts the list header as well: 20 bytes of header, a 30-byte forms package and a
  // 4-byte end package give 54.
  header.PackageLength = static_cast<UINT32>(total);
  out->assign(reinterpret_cast<uint8_t *>(&header), reinterpret_cast<uint8_t *>(&header) + sizeof header);
  for (const auto &p : packages) out->insert(out->end(), p.begin(), p.end());
  return true;
}

} // namespace ifr
