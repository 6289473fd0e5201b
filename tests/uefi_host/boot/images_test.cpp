// LoadImage / StartImage / Exit / UnloadImage of images registered in the
// process.
#include <filesystem>
#include <fstream>

#include "boot_fixture.h"
#include "storage/host_storage.h"
#include "uefi/protocols/loaded_image.h"

namespace {

// Runs images that are ordinary functions in the test process. A test registers a HostImageSpec,
// loads it by device path or from a buffer, then starts it and checks the handle, status and
// counts. The entry functions below have no access to the test's locals, so they report through
// gStartedHandle, gInner and gInnerStatus. An application's handle is gone once it ends, while a
// driver that succeeds keeps its handle.
const CHAR16 kExitText[] = u"aborted by user";

// Exit of the running image goes back to whoever called StartImage, so the lines after it run only
// if that jump failed. The size includes the terminator: 16 characters of 2 bytes, 32 in all.
EFI_STATUS EFIAPI ExitWithData(EFI_HANDLE image, EFI_SYSTEM_TABLE *st) {
  st->BootServices->Exit(image, EFI_ABORTED, sizeof(kExitText), const_cast<CHAR16 *>(kExitText));
  ADD_FAILURE() << "Exit returned";
  return EFI_SUCCESS;
}

EFI_HANDLE gStartedHandle = nullptr;
// Returns a warning because it is neither plain success nor an error, so a test can tell that
// StartImage handed back the entry's own status.
EFI_STATUS EFIAPI ReturnWarning(EFI_HANDLE image, EFI_SYSTEM_TABLE *) {
  gStartedHandle = image;
  return EFI_WARN_STALE_DATA;
}

// Names the test's own image instead of the one running, and returns Exit's answer so that the
// refusal becomes this image's result.
EFI_STATUS EFIAPI ExitOtherImage(EFI_HANDLE, EFI_SYSTEM_TABLE *st) {
  return st->BootServices->Exit(HostImageHandle(), EFI_SUCCESS, 0, nullptr);
}

// An image that starts another one and reports what came back.
EFI_HANDLE gInner = nullptr;
EFI_STATUS gInnerStatus = EFI_SUCCESS;
// Keeps the inner status in a global and returns success itself, so that the results of the two
// nested images cannot be confused.
EFI_STATUS EFIAPI StartInner(EFI_HANDLE, EFI_SYSTEM_TABLE *st) {
  gInnerStatus = st->BootServices->StartImage(gInner, nullptr, nullptr);
  return EFI_SUCCESS;
}

inline constexpr EFI_GUID kShellFile =
    EFI_GUID_INIT(0xC57AD6B7, 0x0515, 0x40A8, 0x9D, 0x21, 0x55, 0x16, 0x52, 0x85, 0x4E, 0x37);

// Adds only the lookup of an image's loaded image protocol to the common fixture.
class ImageTest : public BootTest {
 protected:
  // A failed lookup is reported but does not end the test, so a caller that goes on to read fields
  // should check for null first. The structure belongs to the firmware and must not be used after
  // the image is gone.
  EFI_LOADED_IMAGE_PROTOCOL *Loaded(EFI_HANDLE image) {
    VOID *loaded = nullptr;
    EXPECT_EQ(bs->HandleProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &loaded), EFI_SUCCESS);
    return static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(loaded);
  }
};

TEST_F(ImageTest, LoadFromAFilePathOnADriveFillsLoadedImage) {
  // The handle is given the address of these bytes, so the vector has to outlive the lookups made
  // through it.
  std::vector<UINT8> drive = PathBuilder().Pci(0x14, 0).Usb(2).Build();
  EFI_HANDLE driveHandle = nullptr;
  ASSERT_EQ(bs->InstallProtocolInterface(&driveHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID, EFI_NATIVE_INTERFACE,
                                         drive.data()),
            EFI_SUCCESS);
  HostImageSpec spec;
  spec.filePath = "\\EFI\\BOOT\\BOOTX64.EFI";
  spec.entry = ReturnWarning;
  int id = HostRegisterImage(spec);
  ASSERT_GE(id, 0);

  // Two file nodes, other case: matched as one path regardless of case.
  std::vector<UINT8> path = PathBuilder().Pci(0x14, 0).Usb(2).File("\\efi\\boot").File("bootx64.efi").Build();
  EFI_HANDLE image = nullptr;
  // The PCI and USB nodes lead to driveHandle, and the two file nodes that remain are joined and
  // compared with the registered path.
  ASSERT_EQ(bs->LoadImage(TRUE, HostImageHandle(), AsPath(path), nullptr, 0, &image), EFI_SUCCESS);
  EFI_LOADED_IMAGE_PROTOCOL *loaded = Loaded(image);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->ParentHandle, HostImageHandle());
  EXPECT_EQ(loaded->DeviceHandle, driveHandle);
  ASSERT_NE(loaded->FilePath, nullptr);
  // Type 4 is the media class, to which file nodes belong; the PCI node is type 1 and the USB node
  // type 3, so both have been passed.
  EXPECT_EQ(loaded->FilePath->Type, 4) << "the file part, after the drive";
  EXPECT_EQ(loaded->SystemTable, st);
  VOID *fullPath = nullptr;
  ASSERT_EQ(bs->HandleProtocol(image, &EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID, &fullPath), EFI_SUCCESS);
  // The stored full path keeps the caller's nodes byte for byte, with the lower case and the split
  // into two file nodes, not the registered spelling.
  EXPECT_EQ(memcmp(fullPath, path.data(), path.size()), 0);

  gStartedHandle = nullptr;
  EXPECT_EQ(bs->StartImage(image, nullptr, nullptr), EFI_WARN_STALE_DATA);
  EXPECT_EQ(gStartedHandle, image);
  EXPECT_EQ(HostImageLoadCount(id), 1u);
  EXPECT_EQ(HostImageStartCount(id), 1u);
  EXPECT_EQ(bs->UnloadImage(image), EFI_INVALID_PARAMETER) << "an application is gone once it returns";
}

TEST_F(ImageTest, ExitFromInsideEndsTheImageWithItsStatusAndExitData) {
  HostImageSpec spec;
  spec.fileGuid = &kShellFile;
  spec.entry = ExitWithData;
  ASSERT_GE(HostRegisterImage(spec), 0);
  // A firmware file is named by its GUID alone here, with no drive in front of it.
  std::vector<UINT8> path = PathBuilder().FirmwareFile(kShellFile).Build();
  EFI_HANDLE image = nullptr;
  ASSERT_EQ(bs->LoadImage(FALSE, HostImageHandle(), AsPath(path), nullptr, 0, &image), EFI_SUCCESS);
  UINTN size = 0;
  CHAR16 *data = nullptr;
  // The status given to Exit comes out of StartImage unchanged, along with the size and a copy of
  // the data.
  EXPECT_EQ(bs->StartImage(image, &size, &data), EFI_ABORTED);
  ASSERT_EQ(size, sizeof(kExitText));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(memcmp(data, kExitText, size), 0);
  EXPECT_NE(data, kExitText) << "a pool copy the caller frees";
  EXPECT_EQ(bs->FreePool(data), EFI_SUCCESS);

  // Exit data nobody asks for is freed by the firmware.
  ASSERT_EQ(bs->LoadImage(FALSE, HostImageHandle(), AsPath(path), nullptr, 0, &image), EFI_SUCCESS);
  EXPECT_EQ(bs->StartImage(image, &size, nullptr), EFI_ABORTED);
  EXPECT_EQ(size, sizeof(kExitText));
  // Zero covers both runs: the copy freed above and the one the firmware had to free itself
  // because no data pointer was passed.
  EXPECT_EQ(HostPoolAllocationCount(), 0u);
}

TEST_F(ImageTest, ScriptedLoadFailures) {
  std::vector<UINT8> blocked = PathBuilder().File("\\blocked.efi").Build();
  std::vector<UINT8> denied = PathBuilder().File("\\denied.efi").Build();
  HostImageSpec violation;
  violation.filePath = "\\blocked.efi";
  violation.loadStatus = EFI_SECURITY_VIOLATION;
  // The id is kept so that the start count can later show that the blocked image never ran.
  int blockedId = HostRegisterImage(violation);
  HostImageSpec refusal;
  refusal.filePath = "\\denied.efi";
  refusal.loadStatus = EFI_ACCESS_DENIED;
  ASSERT_GE(HostRegisterImage(refusal), 0);

  // A security violation still loads: the handle exists, cannot start, and
  // must be unloaded by the caller.
  EFI_HANDLE image = nullptr;
  EXPECT_EQ(bs->LoadImage(TRUE, HostImageHandle(), AsPath(blocked), nullptr, 0, &image), EFI_SECURITY_VIOLATION);
  ASSERT_NE(image, nullptr);
  EXPECT_NE(Loaded(image), nullptr);
  // The start repeats the security status instead of running the image, so the count stays at
  // zero.
  EXPECT_EQ(bs->StartImage(image, nullptr, nullptr), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(HostImageStartCount(blockedId), 0u);
  EXPECT_EQ(bs->UnloadImage(image), EFI_SUCCESS);
  EXPECT_EQ(bs->UnloadImage(image), EFI_INVALID_PARAMETER);

  // Starts from a value that is not null, so the null check below proves that a refused load
  // clears the output.
  image = reinterpret_cast<EFI_HANDLE>(1);
  EXPECT_EQ(bs->LoadImage(TRUE, HostImageHandle(), AsPath(denied), nullptr, 0, &image), EFI_ACCESS_DENIED);
  EXPECT_EQ(image, nullptr);

  std::vector<UINT8> unknown = PathBuilder().File("\\nothing.efi").Build();
  EXPECT_EQ(bs->LoadImage(TRUE, HostImageHandle(), AsPath(unknown), nullptr, 0, &image), EFI_NOT_FOUND);
  // The buffer starts with the "MZ" signature but holds no registered marker, so it is a load
  // error. With neither path nor buffer, as in the next call, the answer is not found.
  UINT8 junk[32] = {0x4D, 0x5A};
  EXPECT_EQ(bs->LoadImage(FALSE, HostImageHandle(), nullptr, junk, sizeof(junk), &image), EFI_LOAD_ERROR);
  EXPECT_EQ(bs->LoadImage(FALSE, HostImageHandle(), nullptr, nullptr, 0, &image), EFI_NOT_FOUND);
  // The path is one that would match a registered image, so the refusal comes from the parent
  // handle.
  EXPECT_EQ(bs->LoadImage(FALSE, reinterpret_cast<EFI_HANDLE>(0x1000), AsPath(blocked), nullptr, 0, &image),
            EFI_INVALID_PARAMETER)
      << "parent is no image";
}

TEST_F(ImageTest, BufferImagesAreRecognisedByMarkerAndDriversStayResident) {
  static const char kMarker[] = "FLASHDRV-v1";
  HostImageSpec spec;
  spec.sourceMarker = kMarker;
  // Leaves out the terminator, since in the buffer the marker is followed by 0xCC and not by zero.
  spec.sourceMarkerSize = sizeof(kMarker) - 1;
  spec.isDriver = true;
  spec.startStatus = EFI_SUCCESS;
  int id = HostRegisterImage(spec);
  ASSERT_GE(id, 0);
  std::vector<UINT8> section(256, 0xCC);
  // Places the 11 marker bytes at offsets 100 to 110, so the search has to look beyond the start
  // of the buffer.
  memcpy(section.data() + 100, kMarker, sizeof(kMarker) - 1);
  EFI_HANDLE image = nullptr;
  ASSERT_EQ(bs->LoadImage(FALSE, HostImageHandle(), nullptr, section.data(), section.size(), &image), EFI_SUCCESS);
  // An image loaded from a buffer without a path has no file path to report.
  EXPECT_EQ(Loaded(image)->FilePath, nullptr);
  EXPECT_EQ(Loaded(image)->ImageCodeType, EfiBootServicesCode);
  EXPECT_EQ(bs->StartImage(image, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(bs->StartImage(image, nullptr, nullptr), EFI_INVALID_PARAMETER) << "started twice";
  EXPECT_NE(Loaded(image), nullptr) << "a driver that succeeded stays";
  // The handle is still known, so the answer differs from the EFI_INVALID_PARAMETER given for an
  // image that is gone.
  EXPECT_EQ(bs->UnloadImage(image), EFI_UNSUPPORTED) << "it has no Unload function";
  EXPECT_EQ(HostImageStartCount(id), 1u);
}

// A path to a file on a drive that no rule names is read as the firmware's
// loader reads an image: the file is recognised by a marker it holds; a
// file without one does not load, a missing file is not found.
TEST_F(ImageTest, AFileOnADriveIsRecognisedByWhatItHolds) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array.
  char pattern[] = "/tmp/image-drive-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  std::filesystem::create_directories(folder + "/EFI/OS");
  // Each temporary stream closes at the end of its statement, so the contents are on disk before a
  // load reads them.
  std::ofstream(folder + "/EFI/OS/LOADER.EFI") << "MZ header, then the loader's own mark: OSLOADER-v2, code";
  std::ofstream(folder + "/EFI/OS/OTHER.EFI") << "MZ header of something else";
  std::ofstream(folder + "/EFI/OS/EMPTY.EFI");
  static const char kMarker[] = "OSLOADER-v2";
  HostImageSpec spec;
  spec.sourceMarker = kMarker;
  spec.sourceMarkerSize = sizeof(kMarker) - 1;
  spec.entry = ReturnWarning;
  int id = HostRegisterImage(spec);
  ASSERT_GE(id, 0);
  EFI_HANDLE drive = HostAddDrive(HostDriveKind::SataDisk, folder);
  ASSERT_NE(drive, nullptr);
  VOID *drivePath = nullptr;
  ASSERT_EQ(bs->HandleProtocol(drive, &EFI_DEVICE_PATH_PROTOCOL_GUID, &drivePath), EFI_SUCCESS);
  // The drive's path without its end node, then the file's node.
  auto onDrive = [drivePath](const char *name) {
    const auto *bytes = static_cast<const UINT8 *>(drivePath);
    // Adds up node lengths, held low byte first in bytes 2 and 3 of each node, until the end
    // node's type 0x7F. Length bytes 0x0C and 0x00 advance by 12.
    size_t size = 0;
    while (bytes[size] != 0x7F) size += bytes[size + 2] | (bytes[size + 3] << 8);
    std::vector<UINT8> path(bytes, bytes + size);
    std::vector<UINT8> file = PathBuilder().File(name).Build();
    // The file node takes the place of the drive's end node, which would otherwise end the path
    // before the file.
    path.insert(path.end(), file.begin(), file.end());
    return path;
  };
  const struct {
    const char *file;
    EFI_STATUS status;
  } cases[] = {
      {"\\EFI\\OS\\LOADER.EFI", EFI_SUCCESS},
      {"\\EFI\\OS\\OTHER.EFI", EFI_LOAD_ERROR},
      {"\\EFI\\OS\\EMPTY.EFI", EFI_LOAD_ERROR},
      {"\\EFI\\OS\\MISSING.EFI", EFI_NOT_FOUND},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<UINT8> path = onDrive(c.file);
    EFI_HANDLE image = nullptr;
    ASSERT_EQ(bs->LoadImage(TRUE, HostImageHandle(), AsPath(path), nullptr, 0, &image), c.status);
    if (c.status != EFI_SUCCESS) {
      EXPECT_EQ(image, nullptr);
      continue;
    }
    EXPECT_EQ(Loaded(image)->DeviceHandle, drive);
    // The image is an application, so this start also ends it and nothing is left to unload.
    EXPECT_EQ(bs->StartImage(image, nullptr, nullptr), EFI_WARN_STALE_DATA);
  }
  // Only LOADER.EFI counts as a load; the three failed attempts add nothing.
  EXPECT_EQ(HostImageLoadCount(id), 1u);
  std::filesystem::remove_all(folder);
}

TEST_F(ImageTest, ExitRulesForImagesOtherThanTheRunningOne) {
  HostImageSpec outer;
  outer.filePath = "\\outer.efi";
  outer.entry = StartInner;
  HostImageSpec inner;
  inner.filePath = "\\inner.efi";
  inner.entry = ExitOtherImage;
  ASSERT_GE(HostRegisterImage(outer), 0);
  ASSERT_GE(HostRegisterImage(inner), 0);
  std::vector<UINT8> outerPath = PathBuilder().File("\\outer.efi").Build();
  std::vector<UINT8> innerPath = PathBuilder().File("\\inner.efi").Build();

  // Exit of an image never started unloads it.
  EFI_HANDLE idle = nullptr;
  ASSERT_EQ(bs->LoadImage(FALSE, HostImageHandle(), AsPath(innerPath), nullptr, 0, &idle), EFI_SUCCESS);
  // The image is not running, so there is no StartImage to go back to and Exit returns here like
  // an ordinary call.
  EXPECT_EQ(bs->Exit(idle, EFI_SUCCESS, 0, nullptr), EFI_SUCCESS);
  EXPECT_EQ(bs->UnloadImage(idle), EFI_INVALID_PARAMETER);

  // Nested start: the inner image tries to end an image that is not the
  // innermost running one, is refused, and returns normally.
  EFI_HANDLE outerImage = nullptr;
  ASSERT_EQ(bs->LoadImage(FALSE, HostImageHandle(), AsPath(outerPath), nullptr, 0, &outerImage), EFI_SUCCESS);
  // gInner must be filled before the outer image starts, because StartInner starts whatever handle
  // it holds. The outer image has to be loaded first, as it is the parent.
  ASSERT_EQ(bs->LoadImage(FALSE, outerImage, AsPath(innerPath), nullptr, 0, &gInner), EFI_SUCCESS);
  EXPECT_EQ(Loaded(gInner)->ParentHandle, outerImage);
  // Control runs from StartInner to a nested StartImage, then to ExitOtherImage, whose Exit is
  // refused. That refusal is the inner image's return value, while the outer image still returns
  // success.
  EXPECT_EQ(bs->StartImage(outerImage, nullptr, nullptr), EFI_SUCCESS);
  // The global starts out as EFI_SUCCESS, so this value can only come from the nested start.
  EXPECT_EQ(gInnerStatus, EFI_INVALID_PARAMETER);
  // With no image running any more, the test's own image still cannot be ended through Exit.
  EXPECT_EQ(bs->Exit(HostImageHandle(), EFI_SUCCESS, 0, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
