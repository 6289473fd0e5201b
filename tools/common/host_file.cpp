// POSIX file access behind host_file.h.
#include "host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>


namespace host_file {
namespace {

// No input of any tool comes near this; a larger file is a mistake, not
// something to allocate for.
constexpr unsigned long long kMaxFileSize = 1ull << 30;

// Returns false so that callers can end with "return Fail(...)". *error is replaced, not appended
// to, and is written on failure only, so read it only after a false result.
bool Fail(const std::string &path, const std::string &reason, std::string *error) {
  *error = path + ": " + reason;
  return false;
}

// err is a parameter because cleanup such as close or unlink may change errno before the message
// is built.
bool FailErrno(const std::string &path, int err, std::string *error) { return Fail(path, std::strerror(err), error); }

// Works on the text of path alone: "a.bin" gives ".", "/a.bin" gives "/" and "out/a.bin" gives
// "out".
std::string Folder(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Why a file of this mode cannot be taken as a regular file.
const char *NotRegular(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISLNK(mode)) return "is a symbolic link (not replaced)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  if (S_ISFIFO(mode)) return "is a pipe, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return nullptr;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. On false,
// errno holds the reason for the caller; a write that takes nothing sets no errno, so EIO stands
// in for it.
bool WriteAll(int fd, const uint8_t *data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Writes data to a new temporary file beside path; *temp names it.
bool WriteTemp(const std::string &path, const std::vector<uint8_t> &data, std::string *temp, std::string *error) {
  std::string folder = Folder(path);
  std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  // Staying in the target's folder keeps the later rename within one file system. "out/a.bin"
  // gives "out/.a.bin.XXXXXX", and "/a.bin" gives "/.a.bin.XXXXXX" without a double slash.
  std::string pattern = (folder == "/" ? "" : folder) + "/." + base + ".XXXXXX";
  // mkstemp overwrites the six X in place, so it needs a writable copy that ends in NUL.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return FailErrno(path, errno, error);
  *temp = name.data();
  // mkstemp gives 0600; a written output gets the usual mode.
  mode_t mask = umask(0);
  // umask() tells the old mask only while setting a new one, and the mask belongs to the whole
  // process, so it is put back at once. With mask 022 the file gets 0666 & ~022 = 0644.
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0 && WriteAll(fd, data.data(), data.size());
  int err = errno;
  // close can report a write error that came late, so it counts as a failure too; an earlier error
  // keeps its own errno, saved above.
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    // Commit records a temporary file only after success here, so a failed one has to be removed
    // on the spot.
    unlink(temp->c_str());
    temp->clear();
    return FailErrno(path, err, error);
  }
  return true;
}

}  // namespace

// Whatever the failure, *data is left empty. A file that holds nothing also fails unless
// allowEmpty is set.
bool ReadFile(const std::string &path, std::vector<uint8_t> *data, std::string *error, bool allowEmpty) {
  data->clear();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return FailErrno(path, errno, error);
  // Checked before open, because opening a pipe that has no writer would block.
  if (const char *why = NotRegular(st.st_mode)) return Fail(path, why, error);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return FailErrno(path, errno, error);
  // The file may have changed between stat and open.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return Fail(path, "is not a regular file", error);
  }
  if (static_cast<unsigned long long>(st.st_size) > kMaxFileSize) {
    close(fd);
    return Fail(path, "is too large (" + std::to_string(st.st_size) + " bytes, at most " +
                          std::to_string(kMaxFileSize) + ")", error);
  }
  data->resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < data->size()) {
    // One read may return less than asked, so it repeats until the size from fstat is reached.
    // Bytes appended to the file after that are not picked up.
    ssize_t n = read(fd, data->data() + got, data->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      data->clear();
      return FailErrno(path, err, error);
    }
    if (n == 0) break;  // shrank while we read: keep what is there
    got += static_cast<size_t>(n);
  }
  data->resize(got);
  close(fd);
  if (data->empty() && !allowEmpty) return Fail(path, "is empty", error);
  return true;
}

// Copies the bytes unchanged, with no newline or encoding conversion; on failure *text keeps its
// old value.
bool ReadText(const std::string &path, std::string *text, std::string *error, bool allowEmpty) {
  std::vector<uint8_t> data;
  if (!ReadFile(path, &data, error, allowEmpty)) return false;
  text->assign(data.begin(), data.end());
  return true;
}

bool CheckOutput(const std::string &path, std::string *error) {
  if (path.empty()) return Fail(path, "empty file name", error);
  if (path.back() == '/') return Fail(path, "names a folder", error);
  struct stat st;
  // lstat looks at the name itself, so a symbolic link is refused even when its target is missing.
  if (lstat(path.c_str(), &st) == 0) {
    if (const char *why = NotRegular(st.st_mode)) return Fail(path, why, error);
    return true;
  }
  if (errno != ENOENT) return FailErrno(path, errno, error);
  std::string folder = Folder(path);
  // stat follows links, so a folder reached through a symbolic link is accepted here.
  if (stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return Fail(path, "folder " + folder + " does not exist", error);
    return FailErrno(path, errno, error);
  }
  if (!S_ISDIR(st.st_mode)) return Fail(path, folder + " is not a folder", error);
  return true;
}

bool WriteFile(const std::string &path, const void *data, size_t size, std::string *error) {
  OutputSet set;
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  set.Add(path, std::vector<uint8_t>(bytes, bytes + size));
  return set.Commit(error);
}

void OutputSet::Add(const std::string &path, std::vector<uint8_t> data) {
  entries_.push_back(Entry{path, std::move(data)});
}

void OutputSet::Add(const std::string &path, const std::string &text) {
  entries_.push_back(Entry{path, std::vector<uint8_t>(text.begin(), text.end())});
}

// Works in phases: check, write the temporaries, check again, rename. An empty set succeeds, the
// entries stay in the set afterwards, and if a path was added twice the later data wins because
// renames run in Add order.
bool OutputSet::Commit(std::string *error) {
  for (const Entry &e : entries_) {
    if (!CheckOutput(e.path, error)) return false;
  }
  std::vector<std::string> temps;
  auto dropTemps = [&temps]() {
    for (const std::string &t : temps) unlink(t.c_str());
  };
  for (const Entry &e : entries_) {
    std::string temp;
    if (!WriteTemp(e.path, e.data, &temp, error)) {
      dropTemps();
      return false;
    }
    // Keeps temps[i] paired with entries_[i], which the rename loop relies on.
    temps.push_back(temp);
  }
  // Checked again right before the rename, which would replace a link or
  // a folder that appeared meanwhile.
  for (const Entry &e : entries_) {
    if (!CheckOutput(e.path, error)) {
      dropTemps();
      return false;
    }
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (rename(temps[i].c_str(), entries_[i].path.c_str()) != 0) {
      int err = errno;
      // Temporaries before i have already been renamed into place, so only those from i on still
      // exist.
      for (size_t j = i; j < temps.size(); ++j) unlink(temps[j].c_str());
      return FailErrno(entries_[i].path, err, error);
    }
  }
  return true;
}

// Creates one level at a time: "a/b" tries "a", then "a/b". An error names the prefix that failed,
// not the whole path.
bool MakeFolders(const std::string &path, std::string *error) {
  if (path.empty()) return Fail(path, "empty folder name", error);
  std::string prefix;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    prefix = path.substr(0, slash);
    at = slash + 1;
    if (prefix.empty() || prefix == "." || prefix == "..") continue;
    struct stat st;
    if (stat(prefix.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return Fail(prefix, "is not a folder", error);
      continue;
    }
    if (errno != ENOENT) return FailErrno(prefix, errno, error);
    // EEXIST is accepted because something else may have created the folder since the stat.
    if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return FailErrno(prefix, errno, error);
  }
  return true;
}

}  // namespace host_file
