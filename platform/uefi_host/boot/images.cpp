// LoadImage, StartImage, Exit and UnloadImage for images that tests register
// in the process: there are no PE files on the host, so LoadImage maps a
// device path, firmware-file GUID or recognisable buffer (given, or read
// from the file the path names on a simulated drive) to a host entry
// function or a scripted result. Exit unwinds to StartImage with longjmp;
// nothing between the two may rely on destructors running.
#include <csetjmp>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "boot/boot_internal.h"
#include "boot/host_boot.h"
#include "uefi/protocols/file.h"
#include "uefi/protocols/hii_package_list.h"
#include "uefi/protocols/loaded_image.h"
#include "uefi/protocols/simple_file_system.h"

namespace host_boot {
namespace {

constexpr UINT8 kMediaType = 0x04;
constexpr UINT8 kMediaFilePathSubType = 0x04;
constexpr UINT8 kMediaFirmwareFileSubType = 0x06;

enum class MatchRule { FilePath, DevicePath, FileGuid, Marker };

struct ImageRegistration {
  HostImageSpec spec;  // its match pointers are not kept: the copies below are
  MatchRule rule;
  std::string filePath;
  std::vector<UINT8> devicePath;  // without the end node
  EFI_GUID fileGuid;
  std::vector<UINT8> marker;
  uint32_t loads = 0;
  uint32_t starts = 0;
};

struct ImageRecord {
  int registration = -1;  // -1: the driver under test
  EFI_LOADED_IMAGE_PROTOCOL loaded{};
  std::vector<UINT8> fullPath;  // installed as the loaded-image device path
  std::vector<UINT8> filePath;  // what is left after the device handle's path
  bool started = false;
  bool refused = false;  // loaded under a security violation
  jmp_buf exitJump;
  EFI_STATUS exitStatus = EFI_SUCCESS;
  CHAR16 *exitData = nullptr;
  UINTN exitDataSize = 0;
};

struct ImageState {
  std::vector<ImageRegistration> registrations;
  std::map<EFI_HANDLE, std::unique_ptr<ImageRecord>> images;
  std::vector<EFI_HANDLE> running;  // StartImage nesting, innermost last
};
ImageState gImages;

ImageRecord *FindImage(EFI_HANDLE handle) {
  auto found = gImages.images.find(handle);
  return found == gImages.images.end() ? nullptr : found->second.get();
}

// A device path of `size` bytes plus an end node.
std::vector<UINT8> CopyPath(const void *path, size_t size) {
  std::vector<UINT8> copy(static_cast<const UINT8 *>(path), static_cast<const UINT8 *>(path) + size);
  const UINT8 end[] = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
  copy.insert(copy.end(), end, end + sizeof(end));
  return copy;
}

char LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char>(c - u'A' + 'a') : static_cast<char>(c); }

// Text of the media file-path nodes of a path, lower-cased, nodes joined by
// a single backslash.
std::string FilePathText(const UINT8 *path, size_t size) {
  std::string text;
  for (size_t at = 0; at < size;) {
    const auto *node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(path + at);
    size_t length = node->Length[0] | (static_cast<size_t>(node->Length[1]) << 8);
    if (node->Type == kMediaType && node->SubType == kMediaFilePathSubType) {
      std::string part;
      for (size_t i = 4; i + 1 < length; i += 2) {
        char16_t c = static_cast<char16_t>(path[at + i] | (path[at + i + 1] << 8));
        if (c == 0) break;
        part += LowerAscii(c);
      }
      if (!text.empty() && text.back() != '\\' && (part.empty() || part.front() != '\\')) text += '\\';
      text += part;
    }
    at += length;
  }
  return text;
}

// The GUID of a firmware-file node that ends the path, if there is one.
bool TrailingFileGuid(const UINT8 *path, size_t size, EFI_GUID *guid) {
  const EFI_DEVICE_PATH_PROTOCOL *last = nullptr;
  size_t lastLength = 0;
  for (size_t at = 0; at < size;) {
    last = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(path + at);
    lastLength = last->Length[0] | (static_cast<size_t>(last->Length[1]) << 8);
    at += lastLength;
  }
  if (last == nullptr || last->Type != kMediaType || last->SubType != kMediaFirmwareFileSubType) return false;
  if (lastLength != sizeof(EFI_DEVICE_PATH_PROTOCOL) + sizeof(EFI_GUID)) return false;
  memcpy(guid, reinterpret_cast<const UINT8 *>(last) + sizeof(EFI_DEVICE_PATH_PROTOCOL), sizeof(EFI_GUID));
  return true;
}

// A file larger than this is no image the host could stand for.
constexpr size_t kMaxImageFile = 64u << 20;

// Reads the file that `path` names on a simple file system, as the
// firmware's loader reads an image from a drive; false when the path leads
// to no volume or no file.
bool ReadFileOfPath(const EFI_DEVICE_PATH_PROTOCOL *path, std::vector<UINT8> *bytes) {
  EFI_DEVICE_PATH_PROTOCOL *rest = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(path);
  EFI_HANDLE device = nullptr;
  if (EFI_ERROR(LocateDevicePath(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &rest, &device))) return false;
  std::u16string name;
  const auto *at = reinterpret_cast<const UINT8 *>(rest);
  for (;;) {
    const auto *node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(at);
    size_t length = node->Length[0] | (static_cast<size_t>(node->Length[1]) << 8);
    if (node->Type == END_DEVICE_PATH_TYPE || length < 4) break;
    if (node->Type == kMediaType && node->SubType == kMediaFilePathSubType) {
      std::u16string part;
      for (size_t i = 4; i + 1 < length; i += 2) {
        char16_t c = static_cast<char16_t>(at[i] | (at[i + 1] << 8));
        if (c == 0) break;
        part.push_back(c);
      }
      if (!name.empty() && name.back() != u'\\' && (part.empty() || part.front() != u'\\')) name += u'\\';
      name += part;
    }
    at += length;
  }
  VOID *interface = nullptr;
  if (name.empty() || EFI_ERROR(HandleProtocol(device, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &interface))) {
    return false;
  }
  auto *volume = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(interface);
  EFI_FILE_PROTOCOL *root = nullptr, *file = nullptr;
  if (EFI_ERROR(volume->OpenVolume(volume, &root))) return false;
  EFI_STATUS status = root->Open(root, &file, const_cast<CHAR16 *>(name.c_str()), EFI_FILE_MODE_READ, 0);
  root->Close(root);
  if (EFI_ERROR(status)) return false;
  bytes->clear();
  for (;;) {
    UINT8 chunk[4096];
    UINTN got = sizeof(chunk);
    if (EFI_ERROR(file->Read(file, &got, chunk)) || got == 0 || bytes->size() + got > kMaxImageFile) break;
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
  file->Close(file);
  return true;
}

// Index of the first registration matching a path or a buffer, or -1.
int FindRegistration(const UINT8 *path, size_t pathSize, const UINT8 *source, size_t sourceSize) {
  std::string text = path != nullptr ? FilePathText(path, pathSize) : std::string();
  EFI_GUID fileGuid{};
  bool hasGuid = path != nullptr && TrailingFileGuid(path, pathSize, &fileGuid);
  for (size_t i = 0; i < gImages.registrations.size(); ++i) {
    const ImageRegistration &r = gImages.registrations[i];
    bool match = false;
    if (source != nullptr) {
      match = r.rule == MatchRule::Marker && sourceSize >= r.marker.size() &&
              memmem(source, sourceSize, r.marker.data(), r.marker.size()) != nullptr;
    } else if (r.rule == MatchRule::DevicePath) {
      match = r.devicePath.size() == pathSize && memcmp(r.devicePath.data(), path, pathSize) == 0;
    } else if (r.rule == MatchRule::FileGuid) {
      match = hasGuid && r.fileGuid == fileGuid;
    } else if (r.rule == MatchRule::FilePath) {
      match = !text.empty() && r.filePath == text;
    }
    if (match) return static_cast<int>(i);
  }
  return -1;
}

// Closes what the image holds open, removes its loaded-image protocols and
// the package list its loader published on it, and forgets it (its handle
// goes when nothing else is installed on it).
void Unload(EFI_HANDLE handle) {
  ImageRecord *image = FindImage(handle);
  if (image == nullptr) return;
  CloseOpensByAgent(handle);
  UninstallProtocolInterface(handle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &image->loaded);
  UninstallProtocolInterface(handle, &EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID,
                             image->fullPath.empty() ? nullptr : image->fullPath.data());
  VOID *packageList = nullptr;
  if (HandleHasProtocol(handle, EFI_HII_PACKAGE_LIST_PROTOCOL_GUID, &packageList)) {
    UninstallProtocolInterface(handle, &EFI_HII_PACKAGE_LIST_PROTOCOL_GUID, packageList);
  }
  if (image->exitData != nullptr) FreePool(image->exitData);
  gImages.images.erase(handle);
}

// Calls the entry; Exit comes back here through the image's jump buffer.
EFI_STATUS RunEntry(EFI_HANDLE handle, ImageRecord *image, EFI_IMAGE_ENTRY_POINT entry) {
  if (setjmp(image->exitJump) == 0) return entry(handle, SystemTable());
  return image->exitStatus;
}

// Makes an image record with its protocols installed on a new handle.
EFI_STATUS CreateImage(int registration, EFI_HANDLE parent, const UINT8 *path, size_t pathSize, bool isDriver,
                       EFI_HANDLE *handle) {
  auto image = std::make_unique<ImageRecord>();
  image->registration = registration;
  EFI_LOADED_IMAGE_PROTOCOL &loaded = image->loaded;
  loaded.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  loaded.ParentHandle = parent;
  loaded.SystemTable = SystemTable();
  loaded.ImageCodeType = isDriver ? EfiBootServicesCode : EfiLoaderCode;
  loaded.ImageDataType = isDriver ? EfiBootServicesData : EfiLoaderData;
  if (path != nullptr) {
    image->fullPath = CopyPath(path, pathSize);
    auto *rest = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(image->fullPath.data());
    EFI_HANDLE device = nullptr;
    if (!EFI_ERROR(LocateDevicePath(&EFI_DEVICE_PATH_PROTOCOL_GUID, &rest, &device))) loaded.DeviceHandle = device;
    size_t offset = reinterpret_cast<UINT8 *>(rest) - image->fullPath.data();
    image->filePath = CopyPath(image->fullPath.data() + offset, pathSize - offset);
    loaded.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(image->filePath.data());
  }
  EFI_HANDLE created = nullptr;
  EFI_STATUS status = InstallProtocolInterface(&created, &EFI_LOADED_IMAGE_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                               &image->loaded);
  if (EFI_ERROR(status)) return status;
  VOID *fullPath = image->fullPath.empty() ? nullptr : image->fullPath.data();
  status = InstallProtocolInterface(&created, &EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                    fullPath);
  if (EFI_ERROR(status)) {
    UninstallProtocolInterface(created, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &image->loaded);
    return status;
  }
  gImages.images.emplace(created, std::move(image));
  *handle = created;
  return EFI_SUCCESS;
}

}  // namespace

// Loads a registered image from `path` or `source`. EFI_NOT_FOUND when both
// are null or no registration matches the path, EFI_LOAD_ERROR for a buffer
// no registration recognises, EFI_INVALID_PARAMETER for a bad parent, output
// or path; a scripted failure is returned as scripted (a security violation
// still yields a handle that StartImage refuses and UnloadImage removes).
EFI_STATUS EFIAPI LoadImage(BOOLEAN bootPolicy, EFI_HANDLE parent, EFI_DEVICE_PATH_PROTOCOL *path, VOID *source,
                            UINTN sourceSize, EFI_HANDLE *image) {
  (void)bootPolicy;
  if (image == nullptr) return EFI_INVALID_PARAMETER;
  *image = nullptr;
  if (!HandleHasProtocol(parent, EFI_LOADED_IMAGE_PROTOCOL_GUID, nullptr)) return EFI_INVALID_PARAMETER;
  if (path == nullptr && source == nullptr) return EFI_NOT_FOUND;
  size_t pathSize = 0;
  if (path != nullptr) {
    pathSize = DevicePathInstanceSize(path);
    if (pathSize == SIZE_MAX) return EFI_INVALID_PARAMETER;
  }
  if (source != nullptr && sourceSize == 0) return EFI_LOAD_ERROR;
  const auto *pathBytes = reinterpret_cast<const UINT8 *>(path);
  int index = FindRegistration(pathBytes, pathSize, static_cast<const UINT8 *>(source), sourceSize);
  if (index < 0 && source == nullptr && path != nullptr) {
    // A file on a drive is recognised by what it holds, as a buffer is.
    std::vector<UINT8> file;
    if (ReadFileOfPath(path, &file)) {
      index = file.empty() ? -1 : FindRegistration(nullptr, 0, file.data(), file.size());
      if (index < 0) return EFI_LOAD_ERROR;
    }
  }
  if (index < 0) return source != nullptr ? EFI_LOAD_ERROR : EFI_NOT_FOUND;
  ImageRegistration &registration = gImages.registrations[index];
  ++registration.loads;
  EFI_STATUS scripted = registration.spec.loadStatus;
  if (EFI_ERROR(scripted) && scripted != EFI_SECURITY_VIOLATION) return scripted;
  EFI_HANDLE handle = nullptr;
  EFI_STATUS status = CreateImage(index, parent, pathBytes, pathSize, registration.spec.isDriver, &handle);
  if (EFI_ERROR(status)) return status;
  if (scripted == EFI_SECURITY_VIOLATION) FindImage(handle)->refused = true;
  *image = handle;
  return scripted;
}

// Runs a loaded image's entry (or its scripted status) and returns its result
// and any exit data (a pool buffer the caller frees; freed here when the
// caller does not ask for it). Applications, and images that fail, are
// unloaded afterwards. EFI_INVALID_PARAMETER for an unknown or started image.
EFI_STATUS EFIAPI StartImage(EFI_HANDLE handle, UINTN *exitDataSize, CHAR16 **exitData) {
  if (exitDataSize != nullptr) *exitDataSize = 0;
  if (exitData != nullptr) *exitData = nullptr;
  ImageRecord *image = FindImage(handle);
  if (image == nullptr || image->started) return EFI_INVALID_PARAMETER;
  if (image->refused) return EFI_SECURITY_VIOLATION;
  ImageRegistration &registration = gImages.registrations[image->registration];
  ++registration.starts;
  image->started = true;
  EFI_IMAGE_ENTRY_POINT entry = registration.spec.entry;
  bool isDriver = registration.spec.isDriver;
  EFI_STATUS status = registration.spec.startStatus;
  if (entry != nullptr) {
    gImages.running.push_back(handle);
    status = RunEntry(handle, image, entry);
    gImages.running.pop_back();
  }
  image = FindImage(handle);
  if (image == nullptr) return status;
  if (exitDataSize != nullptr) *exitDataSize = image->exitDataSize;
  if (exitData != nullptr) {
    *exitData = image->exitData;
  } else if (image->exitData != nullptr) {
    FreePool(image->exitData);
  }
  image->exitData = nullptr;
  image->exitDataSize = 0;
  if (!isDriver || EFI_ERROR(status)) Unload(handle);
  return status;
}

// Ends the running image `handle` with `status`, handing a copy of the exit
// data to its StartImage. For an image loaded but not started it unloads it.
// EFI_INVALID_PARAMETER for anything else (unknown, or not the innermost
// running image).
EFI_STATUS EFIAPI Exit(EFI_HANDLE handle, EFI_STATUS status, UINTN exitDataSize, CHAR16 *exitData) {
  ImageRecord *image = FindImage(handle);
  if (image == nullptr) return EFI_INVALID_PARAMETER;
  if (!image->started) {
    Unload(handle);
    return EFI_SUCCESS;
  }
  if (gImages.running.empty() || gImages.running.back() != handle) return EFI_INVALID_PARAMETER;
  if (exitDataSize != 0 && exitData != nullptr) {
    image->exitData = static_cast<CHAR16 *>(CallerPoolAllocate(exitDataSize));
    if (image->exitData != nullptr) {
      memcpy(image->exitData, exitData, exitDataSize);
      image->exitDataSize = exitDataSize;
    }
  }
  image->exitStatus = status;
  longjmp(image->exitJump, 1);
}

// Unloads an image: one never started at once, a resident driver through its
// Unload function (EFI_UNSUPPORTED when it has none). EFI_INVALID_PARAMETER
// for an unknown handle or an image that is running.
EFI_STATUS EFIAPI UnloadImage(EFI_HANDLE handle) {
  ImageRecord *image = FindImage(handle);
  if (image == nullptr) return EFI_INVALID_PARAMETER;
  for (EFI_HANDLE running : gImages.running) {
    if (running == handle) return EFI_INVALID_PARAMETER;
  }
  if (image->started) {
    if (image->loaded.Unload == nullptr) return EFI_UNSUPPORTED;
    EFI_STATUS status = image->loaded.Unload(handle);
    if (EFI_ERROR(status)) return status;
  }
  Unload(handle);
  return EFI_SUCCESS;
}

// The image handle of the driver under test: resident and already running
// (tests call its entry themselves), with no path of its own.
EFI_STATUS CreateDriverImage(EFI_HANDLE *handle) {
  EFI_STATUS status = CreateImage(-1, nullptr, nullptr, 0, true, handle);
  if (!EFI_ERROR(status)) FindImage(*handle)->started = true;
  return status;
}

size_t ImageCount() { return gImages.images.size(); }

void UnloadResidentDrivers() {
  // The running list may hold runs a reset or a hand-over abandoned;
  // nothing of them runs any more.
  gImages.running.clear();
  // Newest first, as the last loaded may use what an earlier one offers.
  std::vector<EFI_HANDLE> handles;
  for (const auto &[handle, image] : gImages.images) {
    if (image->started && image->loaded.Unload != nullptr) handles.push_back(handle);
  }
  for (auto at = handles.rbegin(); at != handles.rend(); ++at) {
    ImageRecord *image = FindImage(*at);
    if (image == nullptr || image->loaded.Unload == nullptr) continue;
    EFI_IMAGE_UNLOAD unload = image->loaded.Unload;
    image->loaded.Unload = nullptr;
    if (!EFI_ERROR(unload(*at))) Unload(*at);
  }
}

// Forgets every image and registration; pending exit data goes back to the pool.
void ImagesStop() {
  for (auto &[handle, image] : gImages.images) {
    if (image->exitData != nullptr) FreePool(image->exitData);
  }
  gImages = ImageState{};
}

}  // namespace host_boot

int HostRegisterImage(const HostImageSpec &spec) {
  if (!HostFirmwareRunning()) return -1;
  host_boot::ImageRegistration r;
  r.spec = spec;
  r.spec.filePath = nullptr;
  r.spec.devicePath = nullptr;
  r.spec.fileGuid = nullptr;
  r.spec.sourceMarker = nullptr;
  if (spec.filePath != nullptr) {
    r.rule = host_boot::MatchRule::FilePath;
    for (const char *c = spec.filePath; *c != 0; ++c) r.filePath += host_boot::LowerAscii(static_cast<char16_t>(*c));
  } else if (spec.devicePath != nullptr) {
    r.rule = host_boot::MatchRule::DevicePath;
    size_t size = host_boot::DevicePathInstanceSize(spec.devicePath);
    if (size == SIZE_MAX) return -1;
    const auto *bytes = reinterpret_cast<const UINT8 *>(spec.devicePath);
    r.devicePath.assign(bytes, bytes + size);
  } else if (spec.fileGuid != nullptr) {
    r.rule = host_boot::MatchRule::FileGuid;
    r.fileGuid = *spec.fileGuid;
  } else if (spec.sourceMarker != nullptr && spec.sourceMarkerSize != 0) {
    r.rule = host_boot::MatchRule::Marker;
    const auto *bytes = static_cast<const UINT8 *>(spec.sourceMarker);
    r.marker.assign(bytes, bytes + spec.sourceMarkerSize);
  } else {
    return -1;
  }
  host_boot::gImages.registrations.push_back(std::move(r));
  return static_cast<int>(host_boot::gImages.registrations.size() - 1);
}

uint32_t HostImageLoadCount(int id) {
  if (id < 0 || static_cast<size_t>(id) >= host_boot::gImages.registrations.size()) return 0;
  return host_boot::gImages.registrations[id].loads;
}

uint32_t HostImageStartCount(int id) {
  if (id < 0 || static_cast<size_t>(id) >= host_boot::gImages.registrations.size()) return 0;
  return host_boot::gImages.registrations[id].starts;
}

int HostImageRegistrationOf(EFI_HANDLE image) {
  host_boot::ImageRecord *record = host_boot::FindImage(image);
  return record == nullptr ? -1 : record->registration;
}
