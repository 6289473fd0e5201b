// Whole-file reads and writes for the host tools. Every failure comes back
// as one line, "PATH: reason", for the tool to print after its name.
//
// Reads take regular files only, in one read of the size the file has.
// Writes replace only a regular file or a new path (never a directory, a
// device or a symbolic link) and go through a temporary file in the same
// folder that is renamed over the target, so a failed run leaves the old
// file (or nothing) behind, never a partial one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host_file {

// Reads the whole file (at most 1 GiB) into *data. Empty files are refused unless
// allowEmpty, since no tool has a use for an empty input.
bool ReadFile(const std::string &path, std::vector<uint8_t> *data, std::string *error, bool allowEmpty = false);
bool ReadText(const std::string &path, std::string *text, std::string *error, bool allowEmpty = false);

// Checks that path may be written: a regular file or a new name in a folder
// that exists. Tools call it before any costly work.
bool CheckOutput(const std::string &path, std::string *error);

// Writes size bytes as the whole file.
bool WriteFile(const std::string &path, const void *data, size_t size, std::string *error);

// Outputs that belong together: all are checked and written to temporary
// files first, and only when every one is written are they renamed into
// place. On failure no temporary file is left and no target is touched
// (short of a rename failing half way, which a same-folder rename does
// not do short of the disk vanishing).
class OutputSet {
 public:
  void Add(const std::string &path, std::vector<uint8_t> data);
  void Add(const std::string &path, const std::string &text);
  bool Commit(std::string *error);
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string path;
    std::vector<uint8_t> data;
  };
  std::vector<Entry> entries_;
};

// Creates a folder and its parents when missing; an existing folder is
// fine, anything else in the way is an error.
bool MakeFolders(const std::string &path, std::string *error);

}  // namespace host_file
