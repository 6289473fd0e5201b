// setup-blob: the blob it built for the simulated board has the layout the
// engine reads (header offsets, lists, the fixed variable indexes, the
// board's varstores at their forms' sizes, the stub page); the defaults
// images carry the forms' standard and manufacturing defaults; bad sources
// and command lines are refused with one clear line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <map>
#include <string>
#include <vector>

#include "blob_builder.h"
#include "board_sim.h"
#include "control_info.h"
#include "nvar_record.h"
#include "nvar_store.h"
#include "page_info.h"
#include "setup_data_blob.h"
#include "setup_guid_entry.h"
#include "variable_info.h"

namespace {

// A missing or unreadable file is recorded as a failure but the caller still gets a vector,
// perhaps empty. EXPECT is used because an ASSERT cannot stand in a function that returns a value.
std::vector<uint8_t> BuiltFile(const char *name) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(BoardSimReadDataFile(BoardSimDefaultDataDir(), name, &bytes)) << name;
  return bytes;
}

// Reads a T at any byte offset. The copy by memcpy needs no alignment, and a range that leaves the
// buffer records a failure and yields a zeroed T, so a bad offset in the blob fails the test
// instead of reading past the vector.
template <typename T>
T At(const std::vector<uint8_t> &bytes, size_t offset) {
  T value{};
  EXPECT_LE(offset + sizeof(T), bytes.size());
  if (offset + sizeof(T) <= bytes.size()) memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// The name ends at its first zero character or at VARIABLE_NAME_CHARS, whichever comes first, so a
// name that fills its field needs no terminator. Each character is narrowed to one byte, which is
// enough for the ASCII names compared here.
std::string NameOf(const VARIABLE_INFO &v) {
  std::string name;
  for (size_t i = 0; i < VARIABLE_NAME_CHARS && VariableName(&v)[i]; i++) name.push_back(char(VariableName(&v)[i]));
  return name;
}

TEST(SetupBlob, HeaderAndListsStayInsideTheBlob) {
  std::vector<uint8_t> blob = BuiltFile(kBlobFileName);
  auto header = At<SETUP_DATA_BLOB_HEADER>(blob, 0);
  // Listed in the order the areas must have in the blob, since the second loop below demands that
  // each offset is greater than the one before it. Two areas with the same start would fail there
  // too.
  const UINT32 offsets[] = {header.InfoOffset,         header.PageListOffset,         header.ControlAreaOffset,
                            header.VariableListOffset, header.FormSetRecordsOffset,   header.SpecialVariableListOffset,
                            header.GuidListOffset};
  for (UINT32 offset : offsets) EXPECT_LT(offset, blob.size());
  for (size_t i = 1; i < sizeof(offsets) / sizeof(offsets[0]); i++) EXPECT_GT(offsets[i], offsets[i - 1]) << i;
  auto info = At<SETUP_DATA_INFO>(blob, header.InfoOffset);
  EXPECT_EQ(info.DefaultTitleId, 3);
  EXPECT_EQ(info.DefaultVersionId, 4);

  // Pages: the root with its one control, then the stub of form 0x2714.
  UINT32 pageCount = At<UINT32>(blob, header.PageListOffset);
  // The list is a UINT32 count followed by one UINT32 offset per page. ASSERT stops the test on a
  // wrong count, because the reads at +4 and +8 below take both entries for granted.
  ASSERT_EQ(pageCount, 2u);
  // Page offsets count from the start of the blob, unlike the offsets of the controls, GUID
  // entries and variables, which count from the start of their own area.
  auto root = At<PAGE_INFO>(blob, At<UINT32>(blob, header.PageListOffset + 4));
  ASSERT_EQ(root.ControlCount, 1u);
  // The page's control offsets follow its PAGE_INFO directly, so the first one lies
  // sizeof(PAGE_INFO) past the page. It is relative to ControlAreaOffset, which the next read
  // adds.
  UINT32 rootControl = At<UINT32>(blob, At<UINT32>(blob, header.PageListOffset + 4) + sizeof(PAGE_INFO));
  auto control = At<CONTROL_INFO>(blob, header.ControlAreaOffset + rootControl);
  EXPECT_EQ(ControlRecordSize(&control), ControlRecordSize(3, 1)) << "a size no parsed control has";
  auto stub = At<PAGE_INFO>(blob, At<UINT32>(blob, header.PageListOffset + 8));
  EXPECT_EQ(stub.FormId, 0x2714);
  EXPECT_EQ(stub.GuidIndex, 1);
  EXPECT_EQ(stub.HiiHandle, 0u);
  EXPECT_EQ(stub.ControlCount, 0u);

  // GUID entry 1 is the main form set, class 1; its compiled record's
  // length 0 never matches a live package.
  UINT32 guidCount = At<UINT32>(blob, header.GuidListOffset);
  ASSERT_EQ(guidCount, 2u);
  // Only entry 0 is found through the list's offset table. Entry 1 is then read one
  // SETUP_GUID_ENTRY further on, so this also relies on the entries lying next to each other in
  // index order.
  size_t firstEntry = header.GuidListOffset + At<UINT32>(blob, header.GuidListOffset + 4);
  auto main = At<SETUP_GUID_ENTRY>(blob, firstEntry + sizeof(SETUP_GUID_ENTRY));
  constexpr EFI_GUID kSetupFormSet = EFI_GUID_INIT(0x7B59104A, 0xC00D, 0x4158, 0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15);
  EFI_GUID mainGuid = main.Guid;
  EXPECT_TRUE(mainGuid == kSetupFormSet);
  EXPECT_EQ(main.Class, 1);
  // The distance to the next area equals the size of one record, so there is a single form set
  // record and no padding after it.
  EXPECT_EQ(header.SpecialVariableListOffset - header.FormSetRecordsOffset, sizeof(SETUP_FORMSET_RECORD));
  EXPECT_EQ(At<UINT32>(blob, header.FormSetRecordsOffset), 0u);
  // One special variable: the Save & Exit page's exit requests (kind 2),
  // inside the blob, before the GUID list.
  ASSERT_EQ(At<UINT32>(blob, header.SpecialVariableListOffset), 1u);
  // The offset stored after the count is relative to the list, not to the blob. The bound is
  // asserted before the record is read, so a record reaching into the GUID list ends the test
  // here.
  const size_t recordAt = header.SpecialVariableListOffset + At<UINT32>(blob, header.SpecialVariableListOffset + 4);
  ASSERT_LE(recordAt + sizeof(VARIABLE_INFO), header.GuidListOffset);
  auto special = At<VARIABLE_INFO>(blob, recordAt);
  constexpr EFI_GUID kExitRequests = EFI_GUID_INIT(0x5C1E7A20, 0x8B3D, 0x4F6A, 0x9E, 0x21, 0x3B, 0x7C, 0x0D, 0x4E, 0x8F, 0x91);
  EFI_GUID specialGuid = special.Guid;
  EXPECT_TRUE(specialGuid == kExitRequests);
  EXPECT_EQ(special.Attributes, 1u);
  EXPECT_EQ(special.VarStoreId, 2u);
}

// Variables are referred to by index, so position matters as much as content: a variable inserted
// among the fixed ones would shift the later ones and fail the names below.
TEST(SetupBlob, VariablesKeepTheirFixedIndexesAndTheFormsSizes) {
  std::vector<uint8_t> blob = BuiltFile(kBlobFileName);
  auto header = At<SETUP_DATA_BLOB_HEADER>(blob, 0);
  UINT32 count = At<UINT32>(blob, header.VariableListOffset);
  std::vector<VARIABLE_INFO> variables;
  for (UINT32 i = 0; i < count; i++) {
    // Offset i stands 4 + 4 * i bytes into the list, after the count, and is relative to the
    // list's start. For i = 3 it is read at +16.
    variables.push_back(At<VARIABLE_INFO>(blob, header.VariableListOffset + At<UINT32>(blob, header.VariableListOffset + 4 + 4 * i)));
    EXPECT_EQ(variables.back().HiiHandle, 0u) << i;
  }
  // Indexes absent from this table are not compared. A size of 0 is an expected value too: that
  // entry must carry no size of its own.
  struct {
    UINT32 index;
    const char *name;
    UINT16 size;
    UINT32 flags;
  } const fixed[] = {
      {0, "Setup", 454, VARIABLE_FLAG_EFI_VARSTORE}, {1, "PlatformLang", 0, 0}, {3, "UserDefaults", 0, 0},
      {5, "KELORBSetup", 81, VARIABLE_FLAG_EFI_VARSTORE}, {6, "IDESecDev", 146, 0},
      // The Boot page's priority questions declare it: three positions.
      {7, "BootOrder", 6, VARIABLE_FLAG_EFI_VARSTORE},
      {8, "LegacyDevOrder", 0, 0}, {18, "DynamicPageCount", 8, VARIABLE_FLAG_EFI_VARSTORE}, {23, "DriverOrder", 0, 0},
  };
  // Guards the indexing below, which goes up to 23, and makes sure that the fixed indexes 0 to 25
  // exist before the board's part is read from 26 on.
  ASSERT_GT(variables.size(), 25u);
  for (const auto &f : fixed) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(NameOf(variables[f.index]), f.name);
    EXPECT_EQ(variables[f.index].Size, f.size);
    // Only the varstore bit is compared. A 0 in the table means that this bit is clear, not that
    // the variable has no flags.
    EXPECT_EQ(variables[f.index].Flags & VARIABLE_FLAG_EFI_VARSTORE, f.flags);
  }
  // The board's varstores follow, with the varstore ids and sizes their
  // forms declare; the form sets' implicit "Setup" buffers are left out.
  std::map<std::string, std::pair<UINT16, UINT32>> board;
  // Collected by name, so the order of the board's variables is free. Comparing the whole map
  // afterwards catches a missing name, an extra one and a changed size or id alike.
  for (size_t i = 26; i < variables.size(); i++) {
    UINT16 size = variables[i].Size;
    UINT32 varStoreId = variables[i].VarStoreId;
    board[NameOf(variables[i])] = {size, varStoreId};
  }
  const std::map<std::string, std::pair<UINT16, UINT32>> expected = {
      {"SetupLedData", {4, 2}}, {"Airvo", {54, 3}}, {"AirvoConfig", {74, 4}}, {"VARSTORE_OCMR_SETTINGS_NAME", {24, 5}},
      {"NetworkStackVar", {8, 6}}, {"SecureBootSetup", {1, 7}}, {"SetupReserved", {2, 0xF017}}, {"VendorSetup", {4, 1}},
      {"ExitRequest", {2, 11}},
  };
  EXPECT_EQ(board, expected);
}

// A variable of a defaults image through the engine's own NVAR reader;
// empty when the image does not hold it.
std::vector<uint8_t> ImageValue(std::vector<uint8_t> &image, const char *name, const EFI_GUID &guid) {
  NVRAM_STORE_INFO store = {};
  // The store is laid over the caller's buffer without a copy, so the image must stay alive and
  // unresized while the reads below run.
  store.Base = image.data();
  store.Size = image.size();
  InitNvarStore(&store, 0, 1, 0);
  // Widened character by character, which is right for ASCII names only. The cast below is needed
  // because CHAR16 and char16_t are distinct types.
  std::u16string wide(name, name + strlen(name));
  UINTN size = 0;
  // The first call has no buffer and size 0, so a variable that exists answers
  // EFI_BUFFER_TOO_SMALL and leaves its length in size. Any other status counts as not held. The
  // second call then reads exactly that many bytes.
  if (ReadNvarVariable(reinterpret_cast<const CHAR16 *>(wide.c_str()), &guid, nullptr, &size, nullptr, &store) !=
      EFI_BUFFER_TOO_SMALL) {
    return {};
  }
  std::vector<uint8_t> value(size);
  EXPECT_EQ(ReadNvarVariable(reinterpret_cast<const CHAR16 *>(wide.c_str()), &guid, nullptr, &size, value.data(),
                             &store),
            EFI_SUCCESS);
  return value;
}

TEST(SetupBlob, DefaultsImagesCarryTheFormsDefaults) {
  constexpr EFI_GUID kSetup = EFI_GUID_INIT(0xEC87D643, 0xEBA4, 0x4BB5, 0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9);
  constexpr EFI_GUID kPassword =
      EFI_GUID_INIT(0xC811FA38, 0x42C8, 0x4579, 0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34);
  constexpr EFI_GUID kOc = EFI_GUID_INIT(0xC05FBA7D, 0x7A92, 0x49E0, 0xBC, 0xEE, 0x23, 0x3B, 0x14, 0xDC, 0xA8, 0x03);
  constexpr EFI_GUID kVendor = EFI_GUID_INIT(0xB04535E3, 0x3004, 0x4946, 0x9E, 0xB7, 0x14, 0x94, 0x28, 0x98, 0x30, 0x54);
  std::vector<uint8_t> stdImage = BuiltFile(kStdDefaultsFileName);
  std::vector<uint8_t> mfgImage = BuiltFile(kMfgDefaultsFileName);
  // Each row names a field by byte offset and width within its variable, with the value expected
  // in each of the two images. Unequal values in a row also show that the images were not built
  // from the same set of defaults.
  struct {
    const char *variable;
    EFI_GUID guid;
    size_t offset, width;
    uint64_t standard, manufacturing;
  } const cases[] = {
      {"Setup", kSetup, 60, 1, 1, 0},                    // one-of option flags
      {"Setup", kSetup, 61, 1, 1, 0},                    // checkbox flag and DEFAULT 0x20
      {"Setup", kSetup, 62, 2, 3, 10},                   // numeric, two DEFAULTs
      {"Setup", kSetup, 64, 4, 0xFED80000, 0xFEC00000},  // hexadecimal numeric
      {"Setup", kSetup, 111, 1, 0, 1},                   // interactive one-of
      {"Setup", kSetup, 40, 1, 1, 1},
      {"Airvo", kSetup, 1, 1, 0, 2},
      {"Airvo", kSetup, 4, 1, 5, 0},
      {"KELORBSetup", kPassword, 80, 1, 1, 0},
      {"VARSTORE_OCMR_SETTINGS_NAME", kOc, 0, 2, 1100, 1200},
      {"SetupLedData", kSetup, 0, 1, 1, 1},
      {"VendorSetup", kVendor, 0, 1, 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.variable) + " offset " + std::to_string(c.offset));
    std::vector<uint8_t> s = ImageValue(stdImage, c.variable, c.guid);
    std::vector<uint8_t> m = ImageValue(mfgImage, c.variable, c.guid);
    // A variable that the image lacks comes back empty and stops the test here, before the copies
    // below could read past its end.
    ASSERT_GE(s.size(), c.offset + c.width);
    ASSERT_GE(m.size(), c.offset + c.width);
    // Both start at zero because memcpy fills only the low c.width bytes on a little-endian host.
    // The OCMR value 1100 is 0x044C, stored as 4C 04, and reads back as 1100 with the upper six
    // bytes still zero.
    uint64_t standard = 0, manufacturing = 0;
    memcpy(&standard, s.data() + c.offset, c.width);
    memcpy(&manufacturing, m.data() + c.offset, c.width);
    EXPECT_EQ(standard, c.standard);
    EXPECT_EQ(manufacturing, c.manufacturing);
  }
  EXPECT_EQ(ImageValue(stdImage, "Setup", kSetup).size(), 454u);
  // Variables without a question default stay out; the passwords are zero.
  EXPECT_TRUE(ImageValue(stdImage, "AirvoConfig", kSetup).empty());
  std::vector<uint8_t> passwords = ImageValue(stdImage, "KELORBSetup", kPassword);
  ASSERT_EQ(passwords.size(), 81u);
  // The loop stops before byte 80, the last of the 81: that one has a standard default of 1,
  // checked in the table above.
  for (size_t i = 0; i < 80; i++) EXPECT_EQ(passwords[i], 0) << i;
}

TEST(SetupBlob, BadSourcesNameTheLineAndTheReason) {
  const char *const base = "own-formset {2A3F4B5C-6D7E-4F80-9A1B-2C3D4E5F6071}\nguid 0 {2A3F4B5C-6D7E-4F80-9A1B-2C3D4E5F6071}\n";
  struct {
    const char *text;
    const char *error;
  } const cases[] = {
      {"variable 1 \"Setup\" {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9}\n", "line 3: variable index must be 0"},
      {"variable 0 Setup {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9}\n", "line 3: variable name must be"},
      {"variable 0 \"Setup\" {EC87D643-EBA4-4BB5-A1E5}\n", "line 3: bad GUID"},
      {"variable 0 \"Setup\" {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9} size=70000\n", "line 3: bad size"},
      {"variable 0 \"Setup\" {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9} colour=1\n", "line 3: unknown field colour"},
      {"frobnicate\n", "line 3: unknown item \"frobnicate\""},
      {"seed \"X\" {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9} size=1 bytes=[1 2]\n", "line 3: size= is smaller"},
      {"seed \"X\" {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9} bytes=[300]\n", "line 3: bytes= takes"},
      {"variable 0 \"Setup\" {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9}\npage form=1 guid=4\n", "names GUID entry 4"},
      {"special {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9}\n", "line 3: special needs a GUID and kind="},
      {"special {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9} kind=2 flags=1\n", "line 3: unknown field flags"},
      {"", "the source needs"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    BlobSource source;
    std::string error;
    EXPECT_FALSE(ParseBlobSource(std::string(base) + c.text, &source, &error));
    // The expected text is a fragment, so a message may say more than the table does, but it must
    // contain the reason and, where given, the line number.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// The command goes through the shell, which splits the arguments at spaces, so paths must not
// contain any. Standard error is merged into the output, which lets callers check that nothing
// else was printed on either stream.
std::string RunProgram(const std::string &arguments, int *status) {
  std::string command = std::string(SETUP_BLOB_PROGRAM) + " " + arguments + " 2>&1";
  FILE *pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[512];
  while (pipe && fgets(buffer, sizeof(buffer), pipe)) output += buffer;
  // pclose returns a wait status, not the exit code: an exit with 2 arrives as 0x0200 and is
  // decoded to 2. A pipe that could not be opened, or a program ended by a signal, gives -1, which
  // matches no expected status.
  int raw = pipe ? pclose(pipe) : -1;
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

// A folder of its own per test, removed afterwards.
class BlobFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the six X characters, so this must be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/setup-blob-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // Runs after a failed assertion in the test body as well, so the folder does not outlive a
  // failing test.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string &name, const std::string &text) {
    std::string path = dir_ + "/" + name;
    // The stream is a temporary that is closed at the end of this statement, so the text is on
    // disk before the path is handed to the program.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Each path brings its own leading space, so the result can be appended straight after the
  // output folder on a command line.
  std::string BoardForms() const {
    std::string forms;
    for (size_t i = 0; i < kBoardFormFileCount; i++) forms += " " + BoardSimDefaultDataDir() + "/" + kBoardFormFiles[i];
    return forms;
  }
  std::string dir_;
};

// A `#` ends a line outside a quoted text, also after one, and stays text
// inside it: the board's source with such comments builds the same blob,
// and a seed keeps the `#` of its name and text.
TEST_F(BlobFolder, CommentsFollowQuotedTextsAndQuotedTextsKeepTheirHash) {
  std::ifstream in(BOARD_BLOB_SOURCE);
  std::string source, line;
  while (std::getline(in, line)) {
    source += line;
    // Lines that already hold a # are left alone. The added comment contains quotes itself, so a
    // parser that looked for quoted texts beyond the # would stumble over it.
    if (line.find('"') != std::string::npos && line.find('#') == std::string::npos) source += "  # note \"quoted\"";
    source += "\n";
  }
  // The seed goes to the first-boot file and not into the blob, which is why the blob can still be
  // compared with the one built without it.
  source += "seed \"Tag#1\" {2A3F4B5C-6D7E-4F80-9A1B-2C3D4E5F6071} attributes=7 ascii=\"a # b\"  # a seed\n";
  std::string path = Write("board_blob.txt", source);
  int status = -1;
  std::string output = RunProgram(path + " " + dir_ + BoardForms(), &status);
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(output, "");
  std::vector<uint8_t> blob;
  ASSERT_TRUE(BoardSimReadDataFile(dir_, kBlobFileName, &blob));
  EXPECT_EQ(blob, BuiltFile(kBlobFileName)) << "the comments change nothing";
  // Starts as true so that the check below passes only if the loader has cleared it.
  bool damaged = true;
  HostVariableMap seeds = LoadVariableFile(dir_ + "/" + kFirstBootFileName, &damaged);
  EXPECT_FALSE(damaged);
  constexpr EFI_GUID kTagGuid =
      EFI_GUID_INIT(0x2A3F4B5C, 0x6D7E, 0x4F80, 0x9A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71);
  auto tag = seeds.find(HostVariableKey{kTagGuid, u"Tag#1"});
  ASSERT_NE(tag, seeds.end());
  // The length 6 takes in the literal's terminating zero: "a # b" has five characters, and ascii=
  // stores the zero after them.
  EXPECT_EQ(std::string(tag->second.data.begin(), tag->second.data.end()), std::string("a # b", 6));
}

// A build that fails gives its one message and nothing else: the tables
// the parse had built are freed before the firmware stops.
TEST_F(BlobFolder, AFailedBuildReportsOnlyItsReason) {
  std::string garbage = Write("garbage.hpk", std::string(200, '\x5A'));
  // The first case fails on its only package list. The second gives the board's lists before the
  // bad one, so there is already parsed data to release when the build stops.
  const struct {
    const char *what;
    std::string forms;
    const char *reason;
  } cases[] = {
      {"a package list that does not load", garbage, "setup-blob: the board's forms do not load cleanly:"},
      {"the board's lists and one that does not load", BoardForms() + " " + garbage,
       "setup-blob: the board's forms do not load cleanly:"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    int status = -1;
    std::string output = RunProgram(std::string(BOARD_BLOB_SOURCE) + " " + dir_ + " " + c.forms, &status);
    EXPECT_EQ(status, 1);
    // rfind with position 0 can match only at the very start, so the reason has to be the first
    // thing printed.
    EXPECT_EQ(output.rfind(c.reason, 0), 0u) << output;
    EXPECT_EQ(output.find("host pool"), std::string::npos) << output;
    // Both cases share one output folder, and a failed build must not leave a blob there that
    // could be taken for a finished one.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/" + kBlobFileName));
  }
}

TEST(SetupBlob, CommandLineFollowsTheToolConventions) {
  std::string missing = "/nonexistent/board.hpk";
  // Exit status 0 is for help and version, 2 for a command line that is itself wrong, and 1 for a
  // well-formed one whose file cannot be read. The version row expects only the program's name and
  // a space, so a new version number does not break it.
  struct {
    std::string arguments;
    int status;
    std::string start;
  } const cases[] = {
      {"--help", 0, "usage: setup-blob"},
      {"-h", 0, "usage: setup-blob"},
      {"--version", 0, "setup-blob "},
      {"--frobnicate", 2, "setup-blob: unknown option --frobnicate"},
      {"only-one", 2, "setup-blob: takes a source, an output folder"},
      {std::string(BOARD_BLOB_SOURCE) + " /tmp " + missing, 1, "setup-blob: " + missing + ": No such file or directory\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments);
    int status = -1;
    std::string output = RunProgram(c.arguments, &status);
    EXPECT_EQ(status, c.status);
    // Compares only the first c.start.size() characters. Output shorter than that compares unequal
    // and is reported as a failure.
    EXPECT_EQ(output.compare(0, c.start.size(), c.start), 0) << output;
  }
}

}  // namespace
