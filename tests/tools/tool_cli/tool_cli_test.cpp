// Every host tool over what a user gets wrong: a folder, a missing or empty
// file or garbage as input, an output that cannot be written, a device or a
// symbolic link as output, an unknown option, and --help. Each must exit
// with the right status, say what went wrong in lines that start with its
// name (naming the file and staying printable), and leave nothing behind.
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

enum class Output { kNone, kFile, kFolder };

struct Tool {
  std::string label;   // test name
  std::string name;    // what its messages start with
  std::string program;
  std::vector<std::string> args;  // "{in}" and "{out}" are filled in
  std::string goodInput;          // empty: the tool reads no input file
  Output output;
  std::string extraOutput;        // a second output beside {out}, "{out}.h" style suffix
};

void PrintTo(const Tool &tool, std::ostream *os) { *os << tool.label; }

struct Result {
  int status = -1;
  std::string out, err;
};

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string &path, const std::string &data) {
  std::ofstream(path, std::ios::binary) << data;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Names in a folder, recursively, relative to it.
void ListTree(const std::string &dir, const std::string &prefix, std::vector<std::string> *names) {
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    names->push_back(prefix + name);
    struct stat st;
    if (lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      ListTree(dir + "/" + name, prefix + name + "/", names);
  }
  closedir(d);
  std::sort(names->begin(), names->end());
}

std::vector<std::string> Tree(const std::string &dir) {
  std::vector<std::string> names;
  ListTree(dir, "", &names);
  return names;
}

void RemoveTree(const std::string &dir) {
  std::vector<std::string> names = Tree(dir);
  std::reverse(names.begin(), names.end());
  for (const std::string &n : names) {
    std::string path = dir + "/" + n;
    if (unlink(path.c_str()) != 0) rmdir(path.c_str());
  }
  rmdir(dir.c_str());
}

// Runs program with args in folder cwd, standard output and error kept.
Result RunTool(const std::string &cwd, const std::string &program, const std::vector<std::string> &args) {
  Result r;
  std::string outPath = cwd + "/../stdout", errPath = cwd + "/../stderr";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(127);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  r.out = ReadAll(outPath);
  r.err = ReadAll(errPath);
  return r;
}

std::vector<Tool> Tools() {
  const std::string forms = std::string(FORM_FIXTURE_DIR) + "/all_questions.hpk";
  std::vector<Tool> tools = {
      {"IfrAsmAsm", "ifr-asm", IFR_ASM, {"asm", "{in}", "{out}"}, "{src}/small.ifr", Output::kFile, ""},
      {"IfrAsmDisasm", "ifr-asm", IFR_ASM, {"disasm", "{in}", "{out}"}, forms, Output::kFile, ""},
      {"HiiStringsCompile", "hii-strings", HII_STRINGS, {"compile", "{in}", "{out}", "{out}.h"},
       std::string(FORM_SOURCE_DIR) + "/all_questions.str", Output::kFile, ".h"},
      {"HiiStringsList", "hii-strings", HII_STRINGS, {"list", "{in}"}, forms, Output::kNone, ""},
      {"FormsDump", "forms-dump", FORMS_DUMP, {"{in}"}, forms, Output::kNone, ""},
      {"FirmwareSmoke", "firmware-smoke", FIRMWARE_SMOKE, {"{out}"}, "", Output::kFolder, ""},
      {"FontGen", "font-gen", FONT_GEN, {"{in}", SYSTEM_FONT_WIDE, "{out}"}, SYSTEM_FONT_TTF, Output::kFile, ""},
  };
  if (std::string(OVMF_CODE_IMAGE).size() > 0)
    tools.push_back({"FvExtract", "fv-extract", FV_EXTRACT, {"{in}", "{out}"}, OVMF_CODE_IMAGE, Output::kFolder, ""});
  if (std::string(FV_BUILD_DRIVER).size() > 0) {
    tools.push_back({"FvBuildFile", "fv-build", FV_BUILD,
                     {"file", "{out}", "--guid", "EE26F90A-7A86-4497-B471-3FF3A5B9FDEC", "--type", "application",
                      "--pe32", "{in}"},
                     FV_BUILD_DRIVER, Output::kFile, ""});
  }
  if (std::string(OVMF_CODE_IMAGE).size() > 0 && std::string(FV_BUILD_FFS).size() > 0)
    tools.push_back({"FvBuildAdd", "fv-build", FV_BUILD, {"add", "{in}", "{out}", FV_BUILD_FFS}, OVMF_CODE_IMAGE,
                     Output::kFile, ""});
  return tools;
}

// One row of the table: what the input and output are, and what the run
// must give.
struct Case {
  std::string what;
  std::string in;     // input path ("" keeps the good input)
  std::string out;    // output path ("" keeps a fresh name in the folder)
  std::string extra;  // one more argument
  int status;
  std::string mention;  // text one message line must hold
};

class ToolCliTest : public ::testing::TestWithParam<Tool> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tool_cli_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { RemoveTree(root_); }

  std::string Fill(const std::string &arg, const std::string &in, const std::string &out) const {
    std::string s = arg;
    for (const auto &[key, value] : {std::pair<std::string, std::string>{"{in}", in}, {"{out}", out}}) {
      for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
    }
    return s;
  }

  // Runs one row in a fresh folder (work/, the tool's current folder).
  void RunCase(const Tool &tool, const Case &c, int row) {
    SCOPED_TRACE(tool.label + ": " + c.what);
    std::string dir = root_ + "/row" + std::to_string(row);
    std::string work = dir + "/work";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    std::string in = c.in.empty() ? Fill(tool.goodInput, "", "") : Fill(c.in, "", "");
    if (in.find("{src}") == 0) {
      in = work + "/small.ifr";
      WriteAll(in, kSmallIfr);
    }
    if (in.find("{dir}") == 0) in = work + in.substr(5);
    std::string out = c.out.empty() ? work + "/result" : c.out;
    if (out.find("{dir}") == 0) out = work + out.substr(5);
    // Inputs and outputs that the row sets up itself.
    if (c.what == "empty input") WriteAll(in, "");
    if (c.what == "garbage input") WriteAll(in, Garbage());
    if (c.what == "symbolic link as output") {
      WriteAll(work + "/target", "keep");
      ASSERT_EQ(symlink("target", out.c_str()), 0);
    }
    std::vector<std::string> before = Tree(work);

    std::vector<std::string> args;
    for (const std::string &a : tool.args) args.push_back(Fill(a, in, out));
    if (!c.extra.empty()) args.push_back(c.extra);
    Result r = RunTool(work, tool.program, args);

    EXPECT_EQ(r.status, c.status) << r.err;
    std::vector<std::string> lines = Lines(r.err);
    bool mentioned = c.mention.empty();
    for (const std::string &line : lines) {
      EXPECT_EQ(line.compare(0, tool.name.size() + 2, tool.name + ": "), 0) << line;
      EXPECT_LE(line.size(), 240u) << line;
      EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; })) << line;
      mentioned = mentioned || line.find(c.mention) != std::string::npos;
    }
    EXPECT_TRUE(mentioned) << "no message names " << c.mention << ":\n" << r.err;
    if (c.status == 0) return;
    EXPECT_EQ(Tree(work), before) << "a failed run leaves its folder as it was";
    if (c.what == "device as output") {
      struct stat st;
      ASSERT_EQ(stat("/dev/null", &st), 0);
      EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    if (c.what == "symbolic link as output") {
      struct stat st;
      ASSERT_EQ(lstat(out.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      EXPECT_EQ(ReadAll(work + "/target"), "keep");
    }
  }

  static std::string Garbage() {
    std::string g = "\x1b[2J\x1b]0;title\x07";
    for (int i = 0; i < 600; ++i) g += static_cast<char>((i * 37 + 11) & 0xFF);
    g += "\n" + std::string(5000, 'x') + "\n";
    return g;
  }

  static constexpr const char *kSmallIfr =
      "forms\n"
      "  form_set guid={5E4C8F3A-2B1D-4A6E-9C70-1F2E3D4C5B60} title=1 help=2 "
      "class=[EFI_HII_PLATFORM_SETUP_FORMSET_GUID] {\n"
      "    form id=1 title=1 {\n"
      "    }\n"
      "  }\n"
      "endforms\n";

  std::string root_;
};

TEST_P(ToolCliTest, FailuresAreReportedInOneLineAndLeaveNothingBehind) {
  const Tool &tool = GetParam();
  std::vector<Case> cases = {
      {"help", "", "", "--help", 0, ""},
      {"short help", "", "", "-h", 0, ""},
      {"unknown option", "", "", "--bogus", 2, "unknown option --bogus"},
      {"good run", "", "", "", 0, ""},
  };
  if (!tool.goodInput.empty()) {
    cases.push_back({"folder as input", "/tmp", "", "", 1, "/tmp: is a directory"});
    cases.push_back({"missing input", "{dir}/missing", "", "", 1, "missing: No such file or directory"});
    cases.push_back({"empty input", "{dir}/empty", "", "", 1, "empty"});
    cases.push_back({"garbage input", "{dir}/garbage", "", "", 1, "garbage"});
  }
  if (tool.output != Output::kNone) {
    const char *deviceReason = tool.output == Output::kFolder ? "/dev/null: is not a folder" : "/dev/null: is a device";
    cases.push_back({"unwritable output", "", "/proc/tool-cli-out", "", 1, "/proc/tool-cli-out"});
    // Output folders are made when missing; an output file's folder is not.
    if (tool.output == Output::kFile)
      cases.push_back({"output in a missing folder", "", "{dir}/none/out", "", 1, "none"});
    cases.push_back({"device as output", "", "/dev/null", "", 1, deviceReason});
    cases.push_back({"symbolic link as output", "", "{dir}/link", "", 1, "link"});
  }
  int row = 0;
  for (const Case &c : cases) RunCase(tool, c, row++);
}

// --help goes to standard output and makes no file or folder of that name
// (an option is never taken for a path).
TEST_P(ToolCliTest, HelpAndVersionPrintAndCreateNothing) {
  const Tool &tool = GetParam();
  std::string work = root_ + "/work";
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  for (const char *option : {"--help", "-h"}) {
    Result r = RunTool(work, tool.program, {option});
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_EQ(r.out.compare(0, 7 + tool.name.size(), "usage: " + tool.name), 0) << r.out;
    EXPECT_EQ(r.err, "");
  }
  Result r = RunTool(work, tool.program, {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, tool.name + " " + PROJECT_VERSION_TEXT + "\n");
  EXPECT_TRUE(Tree(work).empty());
}

INSTANTIATE_TEST_SUITE_P(EveryTool, ToolCliTest, ::testing::ValuesIn(Tools()),
                         [](const ::testing::TestParamInfo<Tool> &info) { return info.param.label; });

// The string compiler writes two outputs: when the second cannot be
// written, the first is not left behind either, and an existing first
// output keeps its old content.
TEST(HiiStringsOutputs, SecondOutputFailingLeavesTheFirstAsItWas) {
  char pattern[] = "/tmp/tool_cli_test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  std::string source = std::string(FORM_SOURCE_DIR) + "/all_questions.str";
  Result r = RunTool(dir, HII_STRINGS, {"compile", source, dir + "/new.hpk", dir + "/none/ids.h"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("none/ids.h"), std::string::npos) << r.err;
  EXPECT_TRUE(Tree(dir).empty());

  WriteAll(dir + "/old.hpk", "old");
  r = RunTool(dir, HII_STRINGS, {"compile", source, dir + "/old.hpk", "/dev/null"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadAll(dir + "/old.hpk"), "old");
  EXPECT_EQ(Tree(dir), std::vector<std::string>{"old.hpk"});

  r = RunTool(dir, HII_STRINGS, {"compile", source, dir + "/old.hpk", dir + "/ids.h"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadAll(dir + "/old.hpk"), "old");
  EXPECT_EQ(Tree(dir), (std::vector<std::string>{"ids.h", "old.hpk"}));
  RemoveTree(dir);
}

}  // namespace
