// The tools' shared layer on its own: what the command-line table over the
// programs cannot reach (option forms, replacing outputs, file modes, the
// escaping of messages).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/host_file.h"
#include "common/tool_main.h"

namespace {

// Checks option parsing, message escaping and file handling by calling the shared functions
// directly, inside the test process. The parser tests share this table, where true marks an option
// that takes a value and false a bare flag. ParseArgs also records the program name that later
// messages start with, so the message test has to parse before it reports an error. The file tests
// each work in a fresh temporary folder and compare its full listing, which shows up any stray
// file.
const tool::Spec kSpec = {"t", "usage: t\n", {{"--guid", true}, {"-I", true}, {"--all", false}}};

// One command line and its outcome. The status counts only when parsing stops the program;
// positional and guid count only when it proceeds.
struct ArgsCase {
  std::vector<const char *> argv;
  bool proceeds;
  int status;
  std::vector<std::string> positional;
  std::string guid;
};

TEST(ToolArgs, OptionFormsAndErrors) {
  const ArgsCase cases[] = {
      {{"t", "in", "--guid", "G", "out"}, true, 0, {"in", "out"}, "G"},
      {{"t", "--guid=G", "in"}, true, 0, {"in"}, "G"},
      {{"t", "--", "--guid", "-"}, true, 0, {"--guid", "-"}, ""},  // after --, all are names
      {{"t", "-", "--all"}, true, 0, {"-"}, ""},
      {{"t", "in", "--guid"}, false, tool::kExitUsage, {}, ""},     // value missing
      {{"t", "--all=1"}, false, tool::kExitUsage, {}, ""},          // flag with a value
      {{"t", "--bogus", "in"}, false, tool::kExitUsage, {}, ""},
      {{"t", "-x"}, false, tool::kExitUsage, {}, ""},
      {{"t", "in", "-h"}, false, 0, {}, ""},
      {{"t", "--version", "--bogus"}, false, 0, {}, ""},
  };
  for (const ArgsCase &c : cases) {
    std::string line;
    for (const char *a : c.argv) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    // Unlike main's argv, this list has no closing null pointer, so the parser has to go by the
    // count it is given.
    std::vector<char *> argv;
    for (const char *a : c.argv) argv.push_back(const_cast<char *>(a));
    tool::Args args;
    // No row expects -1, so a parser that stops without setting the status fails the comparison.
    int status = -1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool proceeds = tool::ParseArgs(static_cast<int>(argv.size()), argv.data(), kSpec, &args, &status);
    // The text is dropped, but the capture must still be ended: gtest allows one at a time and the
    // next row starts another.
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(proceeds, c.proceeds);
    if (!proceeds) {
      EXPECT_EQ(status, c.status);
      // Help and version stop the program with status 0 and are no errors, so only the other stops
      // need a prefixed message.
      if (status != 0) {
        EXPECT_EQ(err.compare(0, 3, "t: "), 0) << err;
      }
      continue;
    }
    EXPECT_EQ(args.positional, c.positional);
    // Value gives null for an option that was not passed, which this maps to the empty guid of the
    // rows without one.
    EXPECT_EQ(args.Value("--guid") ? *args.Value("--guid") : "", c.guid);
  }
}

TEST(ToolMessages, OutsideTextIsEscapedAndCut) {
  char name[] = "t";
  char *argv[] = {name};
  tool::Args args;
  int status;
  ASSERT_TRUE(tool::ParseArgs(1, argv, kSpec, &args, &status));  // names the tool "t"
  EXPECT_EQ(tool::Printable("a\x1b[2Jb\\c\xff"), "a\\x1B[2Jb\\\\c\\xFF");
  // The limit counts the text kept, not the dots: 1000 characters cut at 20 give 23 in all.
  std::string cut = tool::Printable(std::string(1000, 'x'), 20);
  EXPECT_EQ(cut, std::string(20, 'x') + "...");
  testing::internal::CaptureStderr();
  // Each line of a message gets its own prefix, and the returned exit status lets a caller report
  // and return in one statement.
  EXPECT_EQ(tool::Error("one\ntwo\x07"), tool::kExitFailure);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "t: one\nt: two\\x07\n");
}

class HostFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/tool_common_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  // The -A option also lists names starting with a dot, so a hidden temporary file would be seen.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    FILE *p = popen(("ls -A " + dir_).c_str(), "r");
    char line[256];
    while (p != nullptr && fgets(line, sizeof line, p) != nullptr) names.push_back(std::string(line, strcspn(line, "\n")));
    if (p != nullptr) pclose(p);
    return names;
  }
  std::string dir_;
};

// An existing output is replaced whole, gets the mode a new file would
// (not the temporary file's 0600), and no temporary file stays.
TEST_F(HostFileTest, WritesReplaceWholeWithTheUsualMode) {
  std::string path = dir_ + "/out.bin", error;
  // Longer than the new content, so a write that failed to truncate would leave a visible tail.
  std::ofstream(path) << "a much longer old content";
  // The mask is process-wide and decides the mode: 0666 without 022 gives the 0644 expected below.
  mode_t mask = umask(022);
  ASSERT_TRUE(host_file::WriteFile(path, "new", 3, &error)) << error;
  umask(mask);
  std::vector<uint8_t> back;
  ASSERT_TRUE(host_file::ReadFile(path, &back, &error)) << error;
  EXPECT_EQ(std::string(back.begin(), back.end()), "new");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(Names(), std::vector<std::string>{"out.bin"});
}

// Reads name the file and the reason; an empty file is an error unless
// asked for; a set of outputs is written all or none.
TEST_F(HostFileTest, FailuresNameTheFileAndTheReason) {
  std::string error;
  std::vector<uint8_t> data;
  std::ofstream(dir_ + "/empty");
  EXPECT_FALSE(host_file::ReadFile(dir_ + "/empty", &data, &error));
  EXPECT_EQ(error, dir_ + "/empty: is empty");
  EXPECT_TRUE(host_file::ReadFile(dir_ + "/empty", &data, &error, true));
  EXPECT_FALSE(host_file::ReadFile(dir_, &data, &error));
  EXPECT_EQ(error, dir_ + ": is a directory");
  // This device never runs out of bytes, so it has to be refused by its type, not read to the end.
  EXPECT_FALSE(host_file::ReadFile("/dev/zero", &data, &error));
  EXPECT_EQ(error, "/dev/zero: is a device, not a regular file");
  // A sparse file far larger than any input is refused before allocating.
  ASSERT_EQ(truncate((dir_ + "/empty").c_str(), 3ll << 30), 0);
  EXPECT_FALSE(host_file::ReadFile(dir_ + "/empty", &data, &error));
  EXPECT_NE(error.find("empty: is too large"), std::string::npos) << error;
  ASSERT_EQ(truncate((dir_ + "/empty").c_str(), 0), 0);

  host_file::OutputSet set;
  set.Add(dir_ + "/first", std::string("1"));
  set.Add(dir_ + "/sub/second", std::string("2"));
  EXPECT_FALSE(set.Commit(&error));
  EXPECT_NE(error.find("sub/second: folder"), std::string::npos) << error;
  // The first output had a writable place, yet it must be absent because the second one's folder
  // is missing.
  EXPECT_EQ(Names(), std::vector<std::string>{"empty"});

  ASSERT_TRUE(host_file::MakeFolders(dir_ + "/a/b/c", &error)) << error;
  EXPECT_TRUE(host_file::MakeFolders(dir_ + "/a/b", &error));
  // The error names the part of the path that is in the way, not the whole path asked for.
  EXPECT_FALSE(host_file::MakeFolders(dir_ + "/empty/x", &error));
  EXPECT_EQ(error, dir_ + "/empty: is not a folder");
}

}  // namespace
