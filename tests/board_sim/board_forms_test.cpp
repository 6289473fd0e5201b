// The board's form sets as the engine parses them: the root form first, the
// tabs below it, a question of every kind on the board's varstores, and the
// varstores with the sizes the rest of the program relies on.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "board_sim.h"
#include "forms_dump.h"
#include "page_info.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"

namespace {

struct ParsedBoard {
  std::string out, err;
  // Stays at -1 until the dump has run, so an unused result can't pass for the success status 0.
  int status = -1;
};

// Parses all of the board's form files in one run, in the order of kBoardFormFiles. Each test
// makes its own dump, so the tests share no state.
ParsedBoard DumpBoard() {
  std::vector<std::string> files;
  for (size_t i = 0; i < kBoardFormFileCount; i++) files.push_back(BoardSimDefaultDataDir() + "/" + kBoardFormFiles[i]);
  ParsedBoard parsed;
  parsed.status = RunFormsDump(files, &parsed.out, &parsed.err);
  return parsed;
}

// Returns the lines without their newline, including a last line that has none. Callers end the
// prefix with a blank so that it matches a whole first word.
std::vector<std::string> LinesStartingWith(const std::string &text, const std::string &prefix) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// Returns the word after the key, or "" if the key is missing. In "page 1 form 0x2711 parent 0",
// "form" gives "0x2711". The key needs a blank on both sides, so the first word of a line never
// matches, and a value at the end of the line runs to its end.
std::string Field(const std::string &line, const std::string &key) {
  size_t at = line.find(" " + key + " ");
  if (at == std::string::npos) return "";
  at += key.size() + 2;
  return line.substr(at, line.find(' ', at) - at);
}

TEST(BoardForms, ParseCleanlyWithTheRootFormFirst) {
  ParsedBoard board = DumpBoard();
  ASSERT_EQ(board.status, 0);
  EXPECT_EQ(board.err, "");
  std::vector<std::string> pages = LinesStartingWith(board.out, "page ");
  ASSERT_GT(pages.size(), 10u);
  // A parent is given as a page index. The root form is page 1 with parent 0, and its tabs
  // therefore have parent 1. The size check above keeps this index valid.
  EXPECT_EQ(Field(pages[1], "form"), "0x2711") << pages[1];
  EXPECT_EQ(Field(pages[1], "parent"), "0");
  // Every tab form of the main set hangs under the root form.
  std::set<std::string> tabs = {"0x2713", "0x2714", "0x2719", "0x271a", "0x271d", "0x271f", "0x2721", "0x2722"};
  for (const std::string &page : pages) {
    // erase returns 1 only for the first page with a given form id, so each tab is checked once
    // and whatever is left in the set was not found.
    if (tabs.erase(Field(page, "form")) != 0) {
      EXPECT_EQ(Field(page, "parent"), "1") << page;
    }
  }
  EXPECT_TRUE(tabs.empty());
  std::vector<std::string> formSets = LinesStartingWith(board.out, "formset ");
  ASSERT_EQ(formSets.size(), 2u);
  EXPECT_EQ(Field(formSets[0], "guid"), "7b59104a-c00d-4158-87ff-f04d6396a915");
  EXPECT_EQ(Field(formSets[0], "class"), "0x0001");
  EXPECT_EQ(Field(formSets[0], "subclass"), "0x0000");
}

TEST(BoardForms, HoldEveryKindOfQuestionAndCondition) {
  ParsedBoard board = DumpBoard();
  std::set<std::string> types, conditions;
  for (const std::string &line : LinesStartingWith(board.out, "question ")) {
    types.insert(Field(line, "type"));
    conditions.insert(Field(line, "cond"));
  }
  // Statements that are not questions have a type too, and both kinds of line fill the same set.
  for (const std::string &line : LinesStartingWith(board.out, "statement ")) types.insert(Field(line, "type"));
  for (const char *type : {"submenu", "text", "memo", "popupsel", "checkbox", "numeric", "password", "orderedlist",
                           "popupstring", "date", "time", "action", "inconsistentif"}) {
    EXPECT_TRUE(types.count(type)) << type;
  }
  for (const char *condition : {"none", "grayoutif", "suppressif"}) EXPECT_TRUE(conditions.count(condition)) << condition;
}

TEST(BoardForms, VarstoresHaveTheSizesTheProgramReadsThemWith) {
  ParsedBoard board = DumpBoard();
  std::map<std::string, std::string> sizes;
  for (const std::string &line : LinesStartingWith(board.out, "varstore ")) {
    // Varstores of another kind are skipped, so one with the same name can't overwrite a size.
    if (Field(line, "kind") == "efi") sizes[Field(line, "name")] = Field(line, "size");
  }
  const std::map<std::string, std::string> expected = {
      {"\"Setup\"", "454"},       {"\"SetupLedData\"", "4"},    {"\"Airvo\"", "54"},
      {"\"AirvoConfig\"", "74"},  {"\"KELORBSetup\"", "81"},   {"\"NetworkStackVar\"", "8"},
      {"\"SecureBootSetup\"", "1"}, {"\"SetupReserved\"", "2"}, {"\"VARSTORE_OCMR_SETTINGS_NAME\"", "24"},
  };
  // A varstore that is missing gives an empty string here and fails under its name.
  for (const auto &[name, size] : expected) EXPECT_EQ(sizes[name], size) << name;
  // The reserved varstore is found by its varstore id.
  EXPECT_NE(board.out.find("id 0xf017"), std::string::npos);
}

}  // namespace
