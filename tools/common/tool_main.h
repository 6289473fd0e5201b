// What every host tool's main shares: its name and the project's version,
// option parsing with --help, -h and --version, and one-line messages that
// start with the tool's name and show outside text safely.
//
// A tool adopts it in three steps:
//   tool::Args args;
//   int status;
//   if (!tool::ParseArgs(argc, argv, kTool, &args, &status)) return status;
// where kTool (a tool::Spec) holds the name, the usage text and the options;
// then reads and writes through host_file.h and reports with tool::Error.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tool {

constexpr int kExitFailure = 1;  // input or output failed
constexpr int kExitUsage = 2;    // bad command line

struct Option {
  const char *name;  // "--guid", "-I"
  bool takesValue;
};

struct Spec {
  const char *name;   // for messages and --version
  const char *usage;  // the whole --help text, from "usage:" on
  std::vector<Option> options;
};

struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // in command-line order

  bool Has(const char *name) const;
  // The last value given for the option, or nullptr.
  const std::string *Value(const char *name) const;
  std::vector<std::string> Values(const char *name) const;
};

// Parses the command line against spec and makes spec.name the name
// messages use. False when main is to return *status at once: 0 after
// --help, -h or --version, kExitUsage (with a message) for an unknown
// option or one missing its value. "--" ends the options; "-" alone and
// everything after "--" are positional. Long options also take
// "--name=value".
bool ParseArgs(int argc, char **argv, const Spec &spec, Args *args, int *status);

// The tool's name as ParseArgs set it, and the project's version.
const char *Name();
const char *Version();

// The text with every byte that is not printable ASCII as \xNN (a
// backslash as \\), cut at maxLength bytes with "...".
std::string Printable(const std::string &text, size_t maxLength = 160);

// Prints "NAME: MESSAGE" on standard error, each line of the message made
// printable (at most a few lines). Error returns kExitFailure and Usage
// kExitUsage, so that main can return them.
void Message(const std::string &message);
int Error(const std::string &message);
int Usage(const std::string &message);

}  // namespace tool
