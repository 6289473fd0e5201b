// The variable store file: format, atomic save and a load that keeps what
// it can read.
// Layout: "HVS2", u32 count, then per variable u32 attributes, 16-byte GUID,
// u32 name length in characters, u32 data size, the name (UCS-2, no
// terminator), the data and a CRC-32 of that record; a CRC-32 of everything
// before it closes the file. "HVS1" files (no record CRCs) are still read.
#include "runtime/variable_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kMagic[4] = {'H', 'V', 'S', '2'};
constexpr char kOldMagic[4] = {'H', 'V', 'S', '1'};
constexpr size_t kRecordHeader = 4 + sizeof(EFI_GUID) + 4 + 4;
// Far more than the store's capacity can fill: a larger file is no store.
constexpr uint64_t kMaxFileSize = 16ULL << 20;
// Names of lost variables listed one by one before a count stands for them.
constexpr size_t kListedLosses = 8;

void PutU32(std::vector<uint8_t> &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t U32At(const std::vector<uint8_t> &in, size_t offset) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(in[offset + i]) << (8 * i);
  return value;
}

uint32_t Crc(const uint8_t *data, size_t size) {
  return static_cast<uint32_t>(crc32(0L, data, static_cast<uInt>(size)));
}

// Writes all of data to fd. With limit >= 0 it stops (as a crash would)
// after limit bytes, or after the whole file when it is shorter, and fails.
bool WriteAll(int fd, const std::vector<uint8_t> &data, long long limit) {
  size_t total = data.size();
  if (limit >= 0 && static_cast<unsigned long long>(limit) < total) total = static_cast<size_t>(limit);
  size_t done = 0;
  while (done < total) {
    ssize_t n = write(fd, data.data() + done, total - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return limit < 0;
}

// A name as the messages show it: printable ASCII, '?' for anything else.
std::string Printable(const std::u16string &name) {
  std::string text;
  for (size_t i = 0; i < name.size() && i < 40; i++) {
    text.push_back(name[i] >= 0x20 && name[i] < 0x7F ? static_cast<char>(name[i]) : '?');
  }
  return text;
}

// Reads the whole file when it is a regular file of a plausible size; the
// reason in *report otherwise.
bool ReadStoreFile(const std::string &path, std::vector<uint8_t> *in, HostVariableFileReport *report) {
  // No symbolic link and no device: a device may never stop giving bytes.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    report->found = true;
    report->usable = false;
    report->problems.push_back(errno == ELOOP ? "a symbolic link, not a regular file" : strerror(errno));
    return false;
  }
  report->found = true;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    report->usable = false;
    report->problems.push_back("not a regular file");
    return false;
  }
  if (static_cast<uint64_t>(info.st_size) > kMaxFileSize) {
    close(fd);
    report->damaged = true;
    report->problems.push_back(std::to_string(info.st_size) + " bytes, more than any store holds");
    return false;
  }
  in->resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < in->size()) {
    ssize_t n = read(fd, in->data() + done, in->size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  in->resize(done);
  return true;
}

// Walks the records of a file whose magic was read, keeping each that is
// whole; what cannot be read goes into *report.
HostVariableMap ReadRecords(const std::vector<uint8_t> &in, bool recordCrcs, HostVariableFileReport *report) {
  HostVariableMap map;
  std::vector<std::string> lost;
  auto lose = [&](const std::string &name) {
    report->damaged = true;
    lost.push_back(name);
  };
  auto unreadable = [&](const std::string &what) {
    report->damaged = true;
    report->problems.push_back(what);
  };
  // The records end where the file's own CRC begins.
  const size_t end = in.size() - 4;
  const bool fileCheckHolds = U32At(in, end) == Crc(in.data(), end);
  const uint32_t count = U32At(in, 4);
  uint32_t seen = 0;
  size_t offset = 8;
  while (offset < end) {
    size_t left = end - offset;
    if (left < kRecordHeader) {
      unreadable("the last " + std::to_string(left) + " byte(s), too few for a variable");
      break;
    }
    const uint32_t attributes = U32At(in, offset);
    HostVariableKey key;
    memcpy(&key.guid, in.data() + offset + 4, sizeof(EFI_GUID));
    const uint32_t nameLength = U32At(in, offset + 20);
    const uint32_t dataSize = U32At(in, offset + 24);
    const size_t tail = recordCrcs ? 4 : 0;
    if (nameLength == 0 || nameLength > (left - kRecordHeader) / 2 ||
        dataSize > left - kRecordHeader - 2 * static_cast<size_t>(nameLength) ||
        tail > left - kRecordHeader - 2 * static_cast<size_t>(nameLength) - dataSize) {
      // Lengths that do not fit: where the next record starts is unknown.
      unreadable("the last " + std::to_string(left) + " byte(s), whose lengths do not fit the file");
      break;
    }
    const size_t nameAt = offset + kRecordHeader;
    const size_t dataAt = nameAt + 2 * static_cast<size_t>(nameLength);
    const size_t recordEnd = dataAt + dataSize;
    for (size_t c = 0; c < nameLength; c++) {
      key.name.push_back(static_cast<char16_t>(in[nameAt + 2 * c] | (in[nameAt + 2 * c + 1] << 8)));
    }
    seen++;
    if (recordCrcs && U32At(in, recordEnd) != Crc(in.data() + offset, recordEnd - offset)) {
      lose(Printable(key.name));
    } else if (key.name.find(u'\0') != std::u16string::npos || !(attributes & EFI_VARIABLE_NON_VOLATILE)) {
      lose(Printable(key.name));
    } else if (map.count(key) != 0) {
      lose(Printable(key.name) + " (a second copy)");
    } else {
      HostVariable var;
      var.attributes = attributes;
      var.data.assign(in.begin() + static_cast<long>(dataAt), in.begin() + static_cast<long>(recordEnd));
      map.emplace(std::move(key), std::move(var));
    }
    offset = recordEnd + tail;
  }
  if (!fileCheckHolds && !report->damaged) {
    // Every record read whole, yet the file's check fails: its header or
    // the check itself changed, or (in the old format) some record did.
    report->damaged = true;
    report->problems.push_back(recordCrcs ? "the file's own check does not match; every variable checked whole"
                                          : "the file's check does not match; its variables are kept as read");
  }
  if (count != seen && !report->damaged) {
    report->damaged = true;
    report->problems.push_back("the file names " + std::to_string(count) + " variable(s) and holds " +
                               std::to_string(seen));
  }
  for (size_t i = 0; i < lost.size() && i < kListedLosses; i++) report->lost.push_back(lost[i]);
  if (lost.size() > kListedLosses) report->lost.push_back(std::to_string(lost.size() - kListedLosses) + " more");
  return map;
}

}  // namespace

bool HostVariableKey::operator<(const HostVariableKey &other) const {
  int c = memcmp(&guid, &other.guid, sizeof(EFI_GUID));
  if (c != 0) return c < 0;
  return name < other.name;
}

// Serialises the non-volatile variables and replaces path with them via a
// synced temporary file; the directory is synced after the rename.
bool SaveVariableFile(const std::string &path, const HostVariableMap &map, long long crashAfter) {
  std::vector<uint8_t> out(kMagic, kMagic + 4);
  uint32_t count = 0;
  for (const auto &entry : map)
    if (entry.second.attributes & EFI_VARIABLE_NON_VOLATILE) ++count;
  PutU32(out, count);
  for (const auto &[key, var] : map) {
    if (!(var.attributes & EFI_VARIABLE_NON_VOLATILE)) continue;
    size_t start = out.size();
    PutU32(out, var.attributes);
    const uint8_t *g = reinterpret_cast<const uint8_t *>(&key.guid);
    out.insert(out.end(), g, g + sizeof(EFI_GUID));
    PutU32(out, static_cast<uint32_t>(key.name.size()));
    PutU32(out, static_cast<uint32_t>(var.data.size()));
    for (char16_t ch : key.name) {
      out.push_back(static_cast<uint8_t>(ch & 0xFF));
      out.push_back(static_cast<uint8_t>(ch >> 8));
    }
    out.insert(out.end(), var.data.begin(), var.data.end());
    PutU32(out, Crc(out.data() + start, out.size() - start));
  }
  PutU32(out, Crc(out.data(), out.size()));

  std::string temp = path + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, out, crashAfter);
  if (!ok) {
    // A simulated crash leaves the partial temporary file behind, as a real one would.
    close(fd);
    if (crashAfter < 0) unlink(temp.c_str());
    return false;
  }
  ok = fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  // The folder holding the store, so the rename itself is made durable.
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

// Reads the file and checks every record before keeping it: lengths
// within the file, the record's CRC, a name without NUL, non-volatile
// attributes, no second copy of a key; the file's own CRC and count last.
HostVariableMap LoadVariableFile(const std::string &path, HostVariableFileReport *report) {
  *report = HostVariableFileReport();
  std::vector<uint8_t> in;
  if (!ReadStoreFile(path, &in, report)) return HostVariableMap();
  bool current = in.size() >= 4 && memcmp(in.data(), kMagic, 4) == 0;
  bool old = in.size() >= 4 && memcmp(in.data(), kOldMagic, 4) == 0;
  if ((!current && !old) || in.size() < 12) {
    report->damaged = true;
    report->problems.push_back(in.empty() ? "an empty file" : "not a variable store");
    return HostVariableMap();
  }
  HostVariableMap map = ReadRecords(in, current, report);
  report->kept = map.size();
  return map;
}

HostVariableMap LoadVariableFile(const std::string &path, bool *damaged) {
  HostVariableFileReport report;
  HostVariableMap map = LoadVariableFile(path, &report);
  *damaged = report.damaged || !report.usable;
  return map;
}

std::string DescribeVariableFileDamage(const HostVariableFileReport &report) {
  std::string text;
  if (!report.lost.empty()) {
    text = "lost ";
    for (size_t i = 0; i < report.lost.size(); i++) text += (i == 0 ? "" : ", ") + report.lost[i];
  }
  for (const std::string &problem : report.problems) text += (text.empty() ? "" : "; ") + problem;
  return text + (text.empty() ? "" : "; ") + "kept " + std::to_string(report.kept) + " variable(s)";
}
