// The variable store file: format, atomic save and checked load.
// Layout: "HVS1", u32 count, then per variable u32 attributes, 16-byte GUID,
// u32 name length in characters, u32 data size, the name (UCS-2, no
// terminator) and the data; a CRC-32 of everything before it closes the file.
#include "runtime/variable_store.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kMagic[4] = {'H', 'V', 'S', '1'};

void PutU32(std::vector<uint8_t> &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Reads a little-endian u32 at *offset when it fits in the buffer.
bool GetU32(const std::vector<uint8_t> &in, size_t *offset, uint32_t *value) {
  if (in.size() - *offset < 4) return false;
  *value = 0;
  for (int i = 0; i < 4; ++i) *value |= static_cast<uint32_t>(in[*offset + i]) << (8 * i);
  *offset += 4;
  return true;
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
  }
  PutU32(out, static_cast<uint32_t>(crc32(0L, out.data(), static_cast<uInt>(out.size()))));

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

// Reads and checks the whole file before trusting any of it: magic, CRC,
// every length within the file, no duplicate keys, attributes non-volatile.
HostVariableMap LoadVariableFile(const std::string &path, bool *damaged) {
  *damaged = false;
  HostVariableMap map;
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return map;
  std::vector<uint8_t> in;
  uint8_t chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0) in.insert(in.end(), chunk, chunk + n);
  bool readError = ferror(file) != 0;
  fclose(file);

  auto fail = [&]() {
    *damaged = true;
    map.clear();
    return map;
  };
  if (readError || in.size() < 12 || memcmp(in.data(), kMagic, 4) != 0) return fail();
  size_t end = in.size() - 4;
  size_t crcOffset = end;
  uint32_t storedCrc = 0;
  GetU32(in, &crcOffset, &storedCrc);
  if (storedCrc != static_cast<uint32_t>(crc32(0L, in.data(), static_cast<uInt>(end)))) return fail();
  in.resize(end);

  size_t offset = 4;
  uint32_t count = 0;
  if (!GetU32(in, &offset, &count)) return fail();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t attributes, nameLength, dataSize;
    HostVariableKey key;
    if (!GetU32(in, &offset, &attributes)) return fail();
    if (in.size() - offset < sizeof(EFI_GUID)) return fail();
    memcpy(&key.guid, in.data() + offset, sizeof(EFI_GUID));
    offset += sizeof(EFI_GUID);
    if (!GetU32(in, &offset, &nameLength) || !GetU32(in, &offset, &dataSize)) return fail();
    if (nameLength == 0 || !(attributes & EFI_VARIABLE_NON_VOLATILE)) return fail();
    if ((in.size() - offset) / 2 < nameLength) return fail();
    for (uint32_t c = 0; c < nameLength; ++c, offset += 2) {
      char16_t ch = static_cast<char16_t>(in[offset] | (in[offset + 1] << 8));
      if (ch == 0) return fail();
      key.name.push_back(ch);
    }
    if (in.size() - offset < dataSize) return fail();
    HostVariable var;
    var.attributes = attributes;
    var.data.assign(in.begin() + static_cast<long>(offset), in.begin() + static_cast<long>(offset + dataSize));
    offset += dataSize;
    if (!map.emplace(std::move(key), std::move(var)).second) return fail();
  }
  if (offset != in.size()) return fail();
  return map;
}
