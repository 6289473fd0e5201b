// Option parsing and messages behind tool_main.h.
#include "tool_main.h"

#include <cstdio>
#include <cstring>

#ifndef SETUP_VERSION
#error "SETUP_VERSION comes from the project's version in CMake"
#endif

namespace tool {
namespace {

// Used in messages printed before ParseArgs runs. It is a bare pointer into the Spec afterwards,
// so that name must stay valid while messages are printed.
const char *gName = "tool";

constexpr size_t kMessageLines = 8;

const Option *Find(const Spec &spec, const std::string &name) {
  for (const Option &o : spec.options) {
    if (name == o.name) return &o;
  }
  return nullptr;
}

}  // namespace

bool Args::Has(const char *name) const { return Value(name) != nullptr; }

// Scans to the end so that the last occurrence wins. The pointer leads into options and goes stale
// when options grows.
const std::string *Args::Value(const char *name) const {
  const std::string *found = nullptr;
  for (const auto &o : options) {
    if (o.first == name) found = &o.second;
  }
  return found;
}

std::vector<std::string> Args::Values(const char *name) const {
  std::vector<std::string> values;
  for (const auto &o : options) {
    if (o.first == name) values.push_back(o.second);
  }
  return values;
}

// Words are handled from left to right, so --help wins over a mistake that comes after it but not
// over one before it. *status is set only when the result is false.
bool ParseArgs(int argc, char **argv, const Spec &spec, Args *args, int *status) {
  gName = spec.name;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      args->positional.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (word == "--help" || word == "-h") {
      std::fputs(spec.usage, stdout);
      *status = 0;
      return false;
    }
    if (word == "--version") {
      std::printf("%s %s\n", spec.name, Version());
      *status = 0;
      return false;
    }
    std::string value;
    bool inlineValue = false;
    size_t eq = word.find('=');
    // Only long options are split: "--name=" gives an empty value and does not take the next word,
    // while "-I=x" is looked up whole.
    if (word.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      value = word.substr(eq + 1);
      word.resize(eq);
      inlineValue = true;
    }
    const Option *option = Find(spec, word);
    if (option == nullptr) {
      *status = Usage("unknown option " + word + " (see " + spec.name + " --help)");
      return false;
    }
    if (option->takesValue && !inlineValue) {
      if (i + 1 >= argc) {
        *status = Usage(word + " needs a value (see " + spec.name + " --help)");
        return false;
      }
      // The next word is taken as it stands, even with a leading dash, so an option that takes a
      // value would swallow a following "--help".
      value = argv[++i];
    } else if (!option->takesValue && inlineValue) {
      *status = Usage(word + " takes no value");
      return false;
    }
    args->options.emplace_back(word, value);
  }
  return true;
}

const char *Name() { return gName; }
const char *Version() { return SETUP_VERSION; }

// The limit is tested against the output before each input byte, so an escape is never split.
std::string Printable(const std::string &text, size_t maxLength) {
  std::string out;
  for (unsigned char c : text) {
    if (out.size() >= maxLength) {
      out += "...";
      break;
    }
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      // c is unsigned, so byte 0xC3 gives \xC3; a negative char would widen to FFFFFFC3 and not
      // fit.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// Splits at newlines before calling Printable, which would turn them into \x0A. Lines beyond
// kMessageLines are dropped, and an empty message still prints one line with the name.
void Message(const std::string &message) {
  size_t start = 0, lines = 0;
  while (start <= message.size() && lines < kMessageLines) {
    size_t end = message.find('\n', start);
    if (end == std::string::npos) end = message.size();
    if (end == message.size() && start == end && lines > 0) break;  // trailing newline
    std::fprintf(stderr, "%s: %s\n", gName, Printable(message.substr(start, end - start)).c_str());
    ++lines;
    start = end + 1;
  }
}

int Error(const std::string &message) {
  Message(message);
  return kExitFailure;
}

int Usage(const std::string &message) {
  Message(message);
  return kExitUsage;
}

}  // namespace tool
