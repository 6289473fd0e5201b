// forms-dump against the parser's own tables: over the forms of every Debian
// firmware image and our assembled fixtures its count line and its item lines agree with a
// model built straight from the files; damaged files are reported on
// standard error while the rest still prints.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "forms_dump.h"
#include "ifr_asm.h"
#include "forms_test_support.h"

namespace {

using forms_test::Bytes;

std::vector<std::string> HpkFiles(const std::string &dir) {
  std::vector<std::string> files;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".hpk") == 0) files.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string FirstWord(const std::string &line) { return line.substr(0, line.find(' ')); }

// Words of a line, a quoted text (which may hold blanks, never a quote)
// one word.
std::vector<std::string> Words(const std::string &line) {
  std::vector<std::string> words;
  for (size_t at = 0; at < line.size();) {
    if (line[at] == ' ') {
      ++at;
      continue;
    }
    size_t end = line[at] == '"' ? line.find('"', at + 1) : line.find(' ', at);
    end = end == std::string::npos ? line.size() : end + (line[at] == '"' ? 1 : 0);
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// Value after `key` in a line of "key value" pairs; empty when absent.
std::string Field(const std::string &line, const std::string &key, size_t skip = 0) {
  std::vector<std::string> words = Words(line);
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == key) return i + 1 + skip < words.size() ? words[i + 1 + skip] : "";
  }
  return "";
}

struct Counts {
  unsigned formSets = 0, pages = 0, questions = 0, varstores = 0;
  bool operator==(const Counts &o) const {
    return formSets == o.formSets && pages == o.pages && questions == o.questions && varstores == o.varstores;
  }
};
std::ostream &operator<<(std::ostream &os, const Counts &c) {
  return os << "formsets " << c.formSets << " pages " << c.pages << " questions " << c.questions << " varstores "
            << c.varstores;
}

// What the tool printed: its count line, and the tally of its item lines.
struct Dump {
  int exitCode = -1;
  std::string out, err;
  std::vector<std::string> lines;
  Counts summary, tally;
  std::vector<std::string> pageLines;
};

Dump RunDump(const std::vector<std::string> &files) {
  Dump d;
  d.exitCode = RunFormsDump(files, &d.out, &d.err);
  d.lines = Lines(d.out);
  if (!d.lines.empty()) {
    sscanf(d.lines.back().c_str(), "formsets %u pages %u questions %u varstores %u", &d.summary.formSets,
           &d.summary.pages, &d.summary.questions, &d.summary.varstores);
  }
  for (const std::string &line : d.lines) {
    std::string word = FirstWord(line);
    d.tally.formSets += word == "formset";
    d.tally.questions += word == "question";
    d.tally.varstores += word == "varstore";
    if (word == "page") {
      d.tally.pages++;
      d.pageLines.push_back(line);
    }
  }
  return d;
}

bool IsQuestionOpcode(uint8_t op) {
  switch (op) {
    case EFI_IFR_ONE_OF_OP: case EFI_IFR_CHECKBOX_OP: case EFI_IFR_NUMERIC_OP: case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP: case EFI_IFR_REF_OP: case EFI_IFR_DATE_OP: case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP: case EFI_IFR_ORDERED_LIST_OP:
      return true;
    default:
      return false;
  }
}

// The model built straight from the files' forms packages, without the HII
// database, and read back from the parser's tables.
struct DirectModel {
  Counts counts;
  std::vector<std::pair<unsigned, unsigned>> parentAndControls;  // by page number
};

DirectModel BuildDirect(const std::vector<std::string> &files) {
  DirectModel model;
  EXPECT_NE(HostFirmwareStart(), nullptr);
  std::vector<Bytes> packages;
  for (const std::string &file : files) {
    for (Bytes &p : forms_test::FormsPackages(forms_test::ReadFile(file))) packages.push_back(std::move(p));
  }
  std::set<uint64_t> withPages;
  for (size_t i = 0; i < packages.size(); i++) {
    FORM_SET_ITEM item = forms_test::MakeItem(packages[i], 0x1000 * (i + 1));
    uint32_t before = WorkPageCount();
    ParseFormSet(&item);
    if (WorkPageCount() > before) withPages.insert(item.HiiHandle);
  }
  EXPECT_EQ(FinalizeGuidList(), EFI_SUCCESS);
  EXPECT_EQ(FinalizeVariableList(), EFI_SUCCESS);
  EXPECT_EQ(FinalizePageList(), EFI_SUCCESS);
  model.counts.formSets = static_cast<unsigned>(withPages.size());
  model.counts.pages = FinishedPageCount();
  model.counts.varstores = FinishedVariableCount();
  for (uint32_t n = 0; n < FinishedPageCount(); n++) {
    PAGE_INFO *page = nullptr;
    if (GetPageRecord(n, &page) != EFI_SUCCESS) continue;
    model.parentAndControls.emplace_back(unsigned{page->ParentPage}, unsigned{page->ControlCount});
    for (uint32_t i = 0; i < page->ControlCount; i++) {
      const uint8_t *op = reinterpret_cast<const uint8_t *>(GetPageControl(page, i)->Statement);
      model.counts.questions += op != nullptr && IsQuestionOpcode(op[0]);
    }
  }
  FreeFormTables();
  HostFirmwareStop();
  return model;
}

// Each fixture folder: the tool's numbers are the parser's, line for line.
TEST(FormsDumpTest, CountsAndLinesAgreeWithTheParsersTables) {
  struct Case {
    std::string name;
    std::string dir;
    bool required;
  };
  std::vector<Case> cases = {{"OVMF", OVMF_FIXTURE_DIR, false}, {"our forms", FORM_FIXTURE_DIR, true}};
  // The forms of every firmware image of Debian's firmware packages.
  std::ifstream images(FIRMWARE_IMAGE_LIST);
  for (std::string package, image, dir; images >> package >> image >> dir;) {
    if (dir != "-") cases.push_back({image, dir, false});
  }
  bool ranOvmf = false;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> files = HpkFiles(c.dir);
    if (files.empty()) {
      EXPECT_FALSE(c.required) << "no fixtures in " << c.dir;
      continue;
    }
    ranOvmf = ranOvmf || !c.required;
    Dump dump = RunDump(files);
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_EQ(dump.err, "") << "these fixtures are whole";
    ASSERT_FALSE(dump.lines.empty());
    EXPECT_EQ(FirstWord(dump.lines.back()), "formsets");
    EXPECT_EQ(dump.tally, dump.summary) << "the count line counts the item lines";

    DirectModel direct = BuildDirect(files);
    EXPECT_EQ(dump.summary, direct.counts);
    EXPECT_GT(direct.counts.questions, 0u);
    ASSERT_EQ(dump.pageLines.size(), direct.parentAndControls.size());
    for (size_t n = 1; n < dump.pageLines.size(); n++) {
      SCOPED_TRACE(dump.pageLines[n]);
      EXPECT_EQ(Field(dump.pageLines[n], "page"), std::to_string(n));
      EXPECT_EQ(Field(dump.pageLines[n], "parent"), std::to_string(direct.parentAndControls[n].first));
      EXPECT_EQ(Field(dump.pageLines[n], "controls"), std::to_string(direct.parentAndControls[n].second));
    }
  }
  if (!ranOvmf) GTEST_SKIP() << "no OVMF fixtures (Debian's ovmf is not installed); our forms were checked";
}

// Questions carry their storage and condition as the fixture's source gives
// them: a question line always names type, varstore, offset, width and cond.
TEST(FormsDumpTest, QuestionLinesNameStorageAndCondition) {
  Dump dump = RunDump({std::string(FORM_FIXTURE_DIR) + "/all_questions.hpk"});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  std::set<std::string> conditions;
  for (const std::string &line : dump.lines) {
    if (FirstWord(line) != "question") continue;
    SCOPED_TRACE(line);
    for (const char *key : {"qid", "type", "var", "varid", "width", "cond"}) EXPECT_NE(Field(line, key), "") << key;
    EXPECT_TRUE(Field(line, "offset") != "" || Field(line, "name") != "");
    conditions.insert(Field(line, "cond"));
  }
  EXPECT_TRUE(conditions.count("none")) << "ungoverned questions say so";
  EXPECT_GT(conditions.size(), 1u) << "the fixture has conditioned questions";
}

// Titles, prompts and helps come with their en-US text, quoted and
// escaped, beside the string id.
TEST(FormsDumpTest, StringIdsComeWithTheirEnglishText) {
  Dump dump = RunDump({std::string(FORM_FIXTURE_DIR) + "/all_questions.hpk"});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  struct Expect {
    const char *first, *key, *value, *field;
    const char *id, *text;
  } const kExpect[] = {
      {"formset", "list", "1", "title", "0x0002", "\"Test Setup\""},
      {"page", "form", "0x0002", "title", "0x012c", "\"Advanced\""},
      {"question", "qid", "0x1001", "prompt", nullptr, "\"Feature\""},
      {"question", "qid", "0x1001", "help", nullptr, "\"Turns the feature on or off\""},
  };
  for (const Expect &e : kExpect) {
    SCOPED_TRACE(std::string(e.first) + " " + e.field);
    auto line = std::find_if(dump.lines.begin(), dump.lines.end(), [&](const std::string &l) {
      return FirstWord(l) == e.first && Field(l, e.key) == e.value;
    });
    ASSERT_NE(line, dump.lines.end()) << dump.out;
    if (e.id != nullptr) {
      EXPECT_EQ(Field(*line, e.field), e.id) << *line;
    }
    EXPECT_EQ(Field(*line, e.field, 1), e.text) << *line;
  }
  // Whatever the strings hold, every line stays plain printable text.
  std::vector<std::string> files = HpkFiles(OVMF_FIXTURE_DIR);
  files.push_back(std::string(FORM_FIXTURE_DIR) + "/all_questions.hpk");
  Dump all = RunDump(files);
  for (const std::string &line : all.lines) {
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) << line;
  }
}

class FormsDumpDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/forms_dump_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    good_ = forms_test::ReadFile(std::string(FORM_FIXTURE_DIR) + "/all_questions.hpk");
    ASSERT_GT(good_.size(), sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  }
  void TearDown() override {
    for (const std::string &file : written_) unlink(file.c_str());
    rmdir(dir_.c_str());
  }
  std::string Write(const std::string &name, const Bytes &bytes) {
    std::string path = dir_ + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
    }
    written_.push_back(path);
    return path;
  }
  // The good list under another package-list GUID, with the IFR op-code
  // after FORM_SET given length 0 (the list's framing stays whole).
  Bytes DamagedIfr() const {
    Bytes bytes = good_;
    bytes[0] ^= 0x5A;
    size_t at = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
    while (at + 4 <= bytes.size()) {
      uint32_t word;
      memcpy(&word, &bytes[at], 4);
      if ((word >> 24) == EFI_HII_PACKAGE_FORMS) {
        size_t second = at + 4 + (bytes[at + 5] & 0x7F);
        bytes[second + 1] = 0;
        return bytes;
      }
      if ((word & 0xFFFFFF) < 4) break;
      at += word & 0xFFFFFF;
    }
    ADD_FAILURE() << "the fixture has no forms package";
    return bytes;
  }
  std::string dir_;
  Bytes good_;
  std::vector<std::string> written_;
};

// Bad files before and after the good one: each reported on standard error
// under its name, the good form set printed, the run still a success.
TEST_F(FormsDumpDamageTest, DamagedFilesGoToStandardErrorAndTheOthersPrint) {
  Bytes truncated(good_.begin(), good_.begin() + good_.size() / 2);
  Bytes tiny(good_.begin(), good_.begin() + 10);
  std::string goodFile = Write("good.hpk", good_);
  struct Bad {
    std::string file;
    const char *report;
  } bad[] = {
      {Write("damaged_ifr.hpk", DamagedIfr()), "damaged: EFI_VOLUME_CORRUPTED"},
      {Write("truncated.hpk", truncated), "package list truncated"},
      {Write("tiny.hpk", tiny), "not a package list"},
      {goodFile, "refused by the HII database"},  // the same list a second time
  };
  std::vector<std::string> files = {bad[0].file, bad[1].file, goodFile, bad[2].file, bad[3].file};
  Dump dump = RunDump(files);
  EXPECT_EQ(dump.exitCode, 0) << "damaged input is not a failure to run";
  std::vector<std::string> errLines = Lines(dump.err);
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.file);
    EXPECT_TRUE(std::any_of(errLines.begin(), errLines.end(), [&](const std::string &line) {
      return line.find(b.file) != std::string::npos && line.find(b.report) != std::string::npos;
    })) << dump.err;
  }
  EXPECT_EQ(dump.summary.formSets, 1u);
  EXPECT_EQ(dump.tally, dump.summary);
  for (const std::string &line : dump.lines) {
    if (FirstWord(line) == "formset") {
      EXPECT_EQ(Field(line, "file"), goodFile);
    }
  }
  EXPECT_EQ(dump.summary, BuildDirect({goodFile}).counts) << "exactly the good file's model";
}

// A form set of another class is listed as skipped with that class; input
// without any forms package is an error, not an empty model.
TEST_F(FormsDumpDamageTest, SkippedFormSetsSayWhyAndNoFormsIsAnError) {
  const char *kOtherClass = "{3D4C5B6A-2B1D-4A6E-9C70-1F2E3D4C5B6A}";
  std::string source = std::string("forms\n  form_set guid={5E4C8F3A-2B1D-4A6E-9C70-1F2E3D4C5B61} title=1 help=1 class=[") +
                       kOtherClass + "] {\n  }\nendforms\n";
  std::vector<uint8_t> list;
  std::string error;
  ASSERT_TRUE(ifr::Assemble(source, {}, &list, &error)) << error;
  Dump dump = RunDump({Write("other_class.hpk", list)});
  EXPECT_EQ(dump.exitCode, 0) << dump.err;
  ASSERT_FALSE(dump.lines.empty());
  EXPECT_EQ(FirstWord(dump.lines[0]), "skipped");
  EXPECT_EQ(Field(dump.lines[0], "reason"), "class");
  EXPECT_EQ(Field(dump.lines[0], "class"), "3d4c5b6a-2b1d-4a6e-9c70-1f2e3d4c5b6a");

  ASSERT_TRUE(ifr::Assemble("package 0x04\n  bytes 0x00\nendpackage\n", {}, &list, &error)) << error;
  dump = RunDump({Write("no_forms.hpk", list), Write("empty.hpk", {})});
  EXPECT_EQ(dump.exitCode, 1);
  EXPECT_EQ(dump.out, "");
  EXPECT_NE(dump.err.find("forms-dump: no forms found in any input"), std::string::npos) << dump.err;
  EXPECT_NE(dump.err.find("empty.hpk: not a package list (0 bytes)"), std::string::npos) << dump.err;
}

TEST_F(FormsDumpDamageTest, UnreadableFileStopsTheRun) {
  Dump dump = RunDump({Write("good.hpk", good_), dir_ + "/missing.hpk"});
  EXPECT_EQ(dump.exitCode, 1);
  EXPECT_EQ(dump.out, "");
  EXPECT_NE(dump.err.find(dir_ + "/missing.hpk: No such file or directory"), std::string::npos) << dump.err;
}

}  // namespace
