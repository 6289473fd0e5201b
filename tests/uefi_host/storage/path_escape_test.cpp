// Every name opened on a folder drive stays inside its folder: "..", host
// absolute paths and symlinks leading out are refused, and nothing is
// created outside.
#include "storage_fixture.h"

namespace {

// Builds a drive folder next to a file that must stay out of reach, with links that lead out of
// the folder and one that stays in it. Tests open names from the root or from sub_, then check the
// host side for files that should not have appeared.
class PathEscapeTest : public StorageFixture {
 protected:
  void SetUp() override {
    StorageFixture::SetUp();
    WriteHostFile(scratch_ + "/secret.txt", "outside");
    WriteHostFile(scratch_ + "/drive/sub/inner.txt", "inner");
    // Points to the parent of the drive folder, so secret.txt would be reachable through it if
    // links were followed unchecked.
    std::filesystem::create_directory_symlink(scratch_, scratch_ + "/drive/link_out");
    std::filesystem::create_symlink(scratch_ + "/secret.txt", scratch_ + "/drive/file_out");
    // The target does not exist yet. Following this link with the create mode would make a new
    // file outside the drive, which a check limited to existing targets would miss.
    std::filesystem::create_symlink(scratch_ + "/nothing-yet.txt", scratch_ + "/drive/dangling");
    std::filesystem::create_directory_symlink(scratch_ + "/drive/sub", scratch_ + "/drive/link_in");
    root_ = OpenRoot(HostAddDrive(HostDriveKind::UsbStick, scratch_ + "/drive"));
    ASSERT_NE(root_, nullptr);
    ASSERT_EQ(root_->Open(root_, &sub_, u"sub", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  }
  void TearDown() override {
    // Both handles are closed before the base class tears down the fixture.
    sub_->Close(sub_);
    root_->Close(root_);
    StorageFixture::TearDown();
  }
  EFI_FILE_PROTOCOL *root_ = nullptr;
  EFI_FILE_PROTOCOL *sub_ = nullptr;
};

TEST_F(PathEscapeTest, NamesLeavingTheFolderAreRefused) {
  const UINT64 create = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;
  std::string absolute = scratch_ + "/secret.txt";
  std::u16string absoluteName(absolute.begin(), absolute.end());
  // Each row gives a label, the directory to start from, the name, the mode and the expected
  // status. Leaving by ".." or by a link gives EFI_ACCESS_DENIED. Host paths and drive letters
  // give EFI_NOT_FOUND, since they are looked up as names within the drive and nothing there
  // matches.
  struct Case {
    const char *what;
    bool fromSub;
    std::u16string name;
    UINT64 mode;
    EFI_STATUS expected;
  } cases[] = {
      {"parent of the root", false, u"..\\secret.txt", EFI_FILE_MODE_READ, EFI_ACCESS_DENIED},
      {"two levels up", false, u"..\\..\\etc", EFI_FILE_MODE_READ, EFI_ACCESS_DENIED},
      {"absolute then up", false, u"\\..\\x", create, EFI_ACCESS_DENIED},
      {"up from a subfolder past the root", true, u"..\\..\\secret.txt", EFI_FILE_MODE_READ, EFI_ACCESS_DENIED},
      {"absolute name from a subfolder", true, u"\\..\\secret.txt", EFI_FILE_MODE_READ, EFI_ACCESS_DENIED},
      {"host absolute path", false, absoluteName, EFI_FILE_MODE_READ, EFI_NOT_FOUND},
      {"host absolute path with backslashes", false, u"\\etc\\passwd", EFI_FILE_MODE_READ, EFI_NOT_FOUND},
      {"drive letter", false, u"C:\\secret.txt", EFI_FILE_MODE_READ, EFI_NOT_FOUND},
      {"symlinked folder leading out", false, u"link_out\\secret.txt", EFI_FILE_MODE_READ, EFI_ACCESS_DENIED},
      {"symlinked folder, create inside it", false, u"link_out\\planted.txt", create, EFI_ACCESS_DENIED},
      {"symlinked file leading out", false, u"file_out", EFI_FILE_MODE_READ, EFI_ACCESS_DENIED},
      {"dangling symlink created through", false, u"dangling", create, EFI_ACCESS_DENIED},
      {"up and back down stays inside", true, u"..\\sub\\inner.txt", EFI_FILE_MODE_READ, EFI_SUCCESS},
      {"dot components", false, u".\\sub\\.\\inner.txt", EFI_FILE_MODE_READ, EFI_SUCCESS},
      {"symlink that stays inside", false, u"link_in\\inner.txt", EFI_FILE_MODE_READ, EFI_SUCCESS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EFI_FILE_PROTOCOL *from = c.fromSub ? sub_ : root_;
    EFI_FILE_PROTOCOL *file = nullptr;
    EXPECT_EQ(from->Open(from, &file, c.name.c_str(), c.mode, 0), c.expected);
    // The rows that succeed reach sub/inner.txt by different routes, so reading "inner" shows that
    // each led to the right file.
    if (file) {
      char buffer[8];
      UINTN size = sizeof(buffer);
      EXPECT_EQ(file->Read(file, &size, buffer), EFI_SUCCESS);
      EXPECT_EQ(std::string(buffer, size), "inner");
      file->Close(file);
    }
  }
  // These are the places where the three create rows would have left a file: through link_out,
  // through the dangling link, and by "\\..\\x" one level above the drive.
  EXPECT_FALSE(std::filesystem::exists(scratch_ + "/planted.txt"));
  EXPECT_FALSE(std::filesystem::exists(scratch_ + "/nothing-yet.txt"));
  EXPECT_FALSE(std::filesystem::exists(scratch_ + "/x"));
  EXPECT_EQ(ReadHostFile(scratch_ + "/secret.txt"), "outside");
}

TEST_F(PathEscapeTest, ListingsAndRenamesStayInside) {
  std::vector<std::u16string> names;
  for (;;) {
    uint8_t buffer[512];
    // Reset for each entry because Read replaces it with the record's length; a size of 0
    // afterwards marks the end of the listing.
    UINTN size = sizeof(buffer);
    ASSERT_EQ(root_->Read(root_, &size, buffer), EFI_SUCCESS);
    if (size == 0) break;
    names.push_back(reinterpret_cast<EFI_FILE_INFO *>(buffer)->FileName);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"link_in", u"sub"})) << "links leading out are not listed";

  EFI_FILE_PROTOCOL *file = nullptr;
  ASSERT_EQ(root_->Open(root_, &file, u"sub\\inner.txt", EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0),
            EFI_SUCCESS);
  // The 64 spare bytes hold the current name and then the replacement, which needs 16 UTF-16 units
  // or 32 bytes with its terminator.
  std::vector<uint8_t> info(SIZE_OF_EFI_FILE_INFO + 64, 0);
  UINTN size = info.size();
  ASSERT_EQ(file->GetInfo(file, &EFI_FILE_INFO_ID, &size, info.data()), EFI_SUCCESS);
  auto *record = reinterpret_cast<EFI_FILE_INFO *>(info.data());
  // Counted from sub, the first ".." reaches the drive folder and the second its parent, so an
  // unchecked rename would put the file at scratch_/moved.txt.
  const char16_t escape[] = u"..\\..\\moved.txt";
  memcpy(record->FileName, escape, sizeof(escape));
  // Size must cover the new name. A wrong length could be refused for that reason alone, and the
  // path check would go untested.
  record->Size = SIZE_OF_EFI_FILE_INFO + sizeof(escape);
  EXPECT_EQ(file->SetInfo(file, &EFI_FILE_INFO_ID, record->Size, info.data()), EFI_ACCESS_DENIED);
  EXPECT_FALSE(std::filesystem::exists(scratch_ + "/moved.txt"));
  file->Close(file);
}

}  // namespace
