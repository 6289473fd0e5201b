// Resolution of UEFI file names on a folder drive: '\'-separated UCS-2
// components, "." and "..", FAT-invalid names refused, case-insensitive
// lookup of host names, and every result kept inside the drive's folder.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

#include "storage/storage_internal.h"

namespace {

// Characters a FAT long name cannot hold ('\' is the separator, handled before).
bool FatNameValid(const std::u16string &name) {
  // The limit counts UTF-16 units, before any conversion to UTF-8. An empty name passes, so the
  // caller has to drop empty parts itself.
  if (name.size() > 255) return false;
  for (char16_t c : name) {
    if (c < 0x20 || c == u'"' || c == u'*' || c == u'/' || c == u':' || c == u'<' || c == u'>' || c == u'?' ||
        c == u'|' || c == 0x7F)
      return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;  // UCS-2 has no surrogates
  }
  return true;
}

// Folds A to Z alone; bytes of non-ASCII characters must match exactly, so "É" and "é" are
// different names.
bool SameIgnoringAsciiCase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Finds the host name of component in folder: exact first, then ignoring case.
bool FindHostName(const std::string &folder, const std::string &component, std::string *hostName) {
  // lstat does not follow links, so a link counts as found even when its target is missing or
  // elsewhere; InsideRoot judges the target later.
  struct stat st;
  if (lstat((folder + "/" + component).c_str(), &st) == 0) {
    *hostName = component;
    return true;
  }
  // If several entries differ from component just by case, the first one readdir returns is taken,
  // and that order is not defined.
  DIR *dir = opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (struct dirent *entry = readdir(dir)) {
    std::string candidate = entry->d_name;
    if (candidate != "." && candidate != ".." && SameIgnoringAsciiCase(candidate, component)) {
      *hostName = candidate;
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

// Fails when any part of the path does not exist, and then leaves *real unchanged.
bool RealPath(const std::string &path, std::string *real) {
  char buffer[PATH_MAX];
  if (!realpath(path.c_str(), buffer)) return false;
  *real = buffer;
  return true;
}

}  // namespace

// Converts each unit on its own: U+00E9 gives C3 A9 and U+20AC gives E2 82 AC. Surrogate halves
// would come out as three bytes each, which is why ResolveDrivePath runs FatNameValid first.
std::string Utf16ToUtf8(const std::u16string &text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Decodes UTF-8 host names; characters outside UCS-2 and bad bytes become '?'.
std::u16string Utf8ToUtf16(const std::string &text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // These defaults cover stray continuation bytes and sequences cut off by the end of the text:
    // one '?' and one byte forward, so the loop keeps advancing.
    uint32_t code = '?';
    size_t length = 1;
    if (c < 0x80) {
      code = c;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
      code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
      length = 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < text.size()) {
      code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
             (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
      length = 3;
    } else if ((c & 0xF8) == 0xF0) {
      // The whole four-byte sequence becomes a single '?'. If it is cut short, i passes the end
      // and the loop stops.
      length = 4;
    }
    out.push_back(static_cast<char16_t>(code > 0xFFFF ? '?' : code));
    i += length;
  }
  return out;
}

// With no components the result is the root itself.
std::string JoinHostPath(const std::string &root, const std::vector<std::string> &components) {
  std::string path = root;
  for (const std::string &c : components) path += "/" + c;
  return path;
}

// A resolved path counts as inside when it equals the root or continues it after a '/'.
bool InsideRoot(const HostDrive &drive, const std::string &hostPath) {
  // Links are resolved before comparing, so one that leads out of the folder is caught. drive.root
  // must itself be a resolved path without a trailing slash, or the prefix test fails.
  std::string real;
  if (!RealPath(hostPath, &real)) return false;
  if (real == drive.root) return true;
  // The slash test separates siblings with a common prefix: for root /srv/usb, /srv/usb/a is
  // inside and /srv/usb2 is not.
  return real.size() > drive.root.size() && real.compare(0, drive.root.size(), drive.root) == 0 &&
         real[drive.root.size()] == '/';
}

EFI_STATUS ResolveDrivePath(const HostDrive &drive, const std::vector<std::string> &base, const CHAR16 *name,
                            std::vector<std::string> *components, std::string *hostPath, bool *exists) {
  const CHAR16 *p = name;
  // Lexical pass: "." and ".." work on the names as the caller sees them.
  std::vector<std::string> resolved = (*p == u'\\') ? std::vector<std::string>() : base;
  std::u16string current;
  std::vector<std::u16string> parts;
  for (;; ++p) {
    // The terminator also closes a part, so "\EFI\BOOT" splits into "", "EFI" and "BOOT".
    if (*p == u'\\' || *p == 0) {
      parts.push_back(current);
      current.clear();
      if (*p == 0) break;
    } else {
      current.push_back(*p);
    }
  }
  // Runs parallel to resolved, so both must be pushed and popped together. Names from base skip
  // the host lookup.
  std::vector<bool> known(resolved.size(), true);  // components already known to exist on the host
  for (const std::u16string &part : parts) {
    // Empty parts come from leading, doubled or trailing separators and have no effect.
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      // Climbing above the root is refused at once, even if later parts would lead back in.
      if (resolved.empty()) return EFI_ACCESS_DENIED;
      // The dropped name is not looked up, so "missing\..\a" resolves like "a".
      resolved.pop_back();
      known.pop_back();
      continue;
    }
    if (!FatNameValid(part)) return EFI_NOT_FOUND;
    resolved.push_back(Utf16ToUtf8(part));
    known.push_back(false);
  }

  // Host pass: map each new component to its host name, ignoring case.
  *exists = true;
  for (size_t i = 0; i < resolved.size(); ++i) {
    if (known[i]) continue;
    // Earlier components already carry their host spelling here, so the loop has to run from left
    // to right.
    std::string folder = JoinHostPath(drive.root, std::vector<std::string>(resolved.begin(), resolved.begin() + i));
    std::string hostName;
    if (FindHostName(folder, resolved[i], &hostName)) {
      resolved[i] = hostName;
      continue;
    }
    // Just the last component may be missing, which lets a caller create it; a missing folder in
    // between is an error.
    if (i + 1 != resolved.size()) return EFI_NOT_FOUND;
    *exists = false;
  }

  std::string full = JoinHostPath(drive.root, resolved);
  if (*exists) {
    if (!InsideRoot(drive, full)) return EFI_ACCESS_DENIED;
  } else {
    // realpath would fail on the missing name, so its parent is checked instead. resolved cannot
    // be empty here, because *exists turns false just for a last component.
    std::string parent = JoinHostPath(drive.root, std::vector<std::string>(resolved.begin(), resolved.end() - 1));
    if (!InsideRoot(drive, parent)) return EFI_ACCESS_DENIED;
    struct stat st;
    if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return EFI_NOT_FOUND;
  }
  *components = std::move(resolved);
  *hostPath = std::move(full);
  // *components and *hostPath are written on success alone, while *exists may have changed on a
  // failed call too.
  return EFI_SUCCESS;
}

std::vector<std::string> ListDirectory(const HostDrive &drive, const std::string &hostPath) {
  std::vector<std::string> names;
  DIR *dir = opendir(hostPath.c_str());
  if (!dir) return names;
  while (struct dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Drops links that lead outside the folder, and dangling ones, since neither resolves to a
    // path inside.
    if (InsideRoot(drive, hostPath + "/" + name)) names.push_back(name);
  }
  closedir(dir);
  // readdir has no defined order; sorting by bytes makes listings repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// Sums regular files without following symlinks, so nothing outside is counted.
uint64_t FolderBytesUsed(const HostDrive &drive) {
  uint64_t total = 0;
  std::vector<std::string> pending{drive.root};
  while (!pending.empty()) {
    std::string folder = pending.back();
    pending.pop_back();
    DIR *dir = opendir(folder.c_str());
    // A folder that cannot be opened adds nothing, so the total can be lower than the real use.
    if (!dir) continue;
    while (struct dirent *entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      std::string path = folder + "/" + name;
      // lstat reports a link as a link, so it is neither entered nor counted, and a link back to a
      // parent cannot make the walk endless.
      if (lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode))
        pending.push_back(path);
      else if (S_ISREG(st.st_mode))
        total += static_cast<uint64_t>(st.st_size);
    }
    closedir(dir);
  }
  return total;
}
