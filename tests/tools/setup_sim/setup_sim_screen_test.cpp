// setup-sim's screen commands: keys typed in virtual time answer a post-time
// message box, shots write the frame buffer and the console text, and a
// failing line ends the run with status 1 and the line (and the screen).
#include <fstream>
#include <iterator>

#include "sim_runner.h"
#include "sim_script.h"

namespace {

// Binary mode keeps the PNG bytes as they are. A file that cannot be opened reads as an empty
// string, which the size check on the PNG catches.
std::string FileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SetupSimScreenTest : public SimFolder {
 protected:
  // The shots go below the test's own folder, so TearDown removes them along with the script and
  // the state.
  SimRun Screen(const std::vector<std::string> &script) { return Sim(script, "--no-forms --out " + dir_ + "/shots"); }
};

TEST_F(SetupSimScreenTest, MessageBoxShownShotAndAnsweredByKeys) {
  // The lines after "box" run while the box is open: Right moves from the first button to the
  // second, so Enter answers 1.
  SimRun run = Screen({"# a yes/no box, looked at, then answered", "box yes-no Exit Without Saving | Quit without saving?",
                       "expect Quit without saving?", "expect-not Load defaults?", "shot box", "key Right",
                       "wait 300ms", "key Enter"});
  ASSERT_EQ(run.status, 0) << run.err;
  // One search string spans both lines, so the shot must be reported directly before the answer,
  // that is, while the box was still open.
  EXPECT_NE(run.out.find("shot: " + dir_ + "/shots/box\nbox: 1\n"), std::string::npos) << run.out;
  EXPECT_EQ(FileText(dir_ + "/shots/box.txt"), FileText(SETUP_SIM_FIXTURES "/yes_no_box.txt"));
  std::string png = FileText(dir_ + "/shots/box.png");
  ASSERT_GT(png.size(), 8u);
  // The eight signature bytes hold no NUL, so the string built from the literal keeps them all.
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));
}

TEST_F(SetupSimScreenTest, AnswersFollowTheKeysTyped) {
  // Answers count buttons from 0. Right then Left comes back to 0, Esc gives 1 without any move,
  // and Right in a box with one button stays at 0.
  const struct {
    const char *box;
    std::vector<std::string> keys;
    const char *answer;
  } kCases[] = {
      {"yes-no", {"key Enter"}, "box: 0"},
      {"yes-no", {"key Esc"}, "box: 1"},
      {"yes-no", {"key Right", "key Left", "key Enter"}, "box: 0"},
      {"ok-cancel", {"type x", "key Tab", "key Right", "wait 2s", "key Enter"}, "box: 1"},
      {"ok", {"key Right", "key Enter"}, "box: 0"},
  };
  for (const auto &c : kCases) {
    // The box has to be opened before its keys, so its line goes first and the row's keys are
    // appended to it.
    std::vector<std::string> script = {std::string("box ") + c.box + " Title | Message"};
    script.insert(script.end(), c.keys.begin(), c.keys.end());
    SimRun run = Screen(script);
    SCOPED_TRACE(script.back());
    ASSERT_EQ(run.status, 0) << run.err;
    // The added newline keeps "box: 1" from matching a longer number such as "box: 10".
    EXPECT_NE(run.out.find(std::string(c.answer) + "\n"), std::string::npos) << run.out;
  }
}

TEST_F(SetupSimScreenTest, FailingLineEndsTheRunWithItsNumberAndTheScreen) {
  const struct {
    std::vector<std::string> script;
    std::string error;  // on standard error
    bool screen;        // the screen follows the error
  } kCases[] = {
      {{"box ok T | Shown text", "expect Not shown", "key Enter"},
       "setup-sim: script line 2 (expect Not shown): the screen does not show \"Not shown\"", true},
      {{"box ok T | Shown text", "expect-not Shown text"},
       "setup-sim: script line 2 (expect-not Shown text): the screen shows \"Shown text\"", true},
      {{"key Shift+Hyper"}, "setup-sim: script line 1 (key Shift+Hyper): key needs a key name", false},
      {{"wait 5 parsecs"}, "setup-sim: script line 1 (wait 5 parsecs): wait needs a duration", false},
      {{"shot ../escape"}, "setup-sim: script line 1 (shot ../escape): shot needs a name", false},
      {{"box maybe T | M"}, "setup-sim: script line 1 (box maybe T | M): box needs ok, ok-cancel or yes-no", false},
      {{"box ok T | M", "save"}, "setup-sim: script line 2 (save): only the screen commands run while a box", false},
      {{"box ok T | M", "box ok U | N"}, "setup-sim: script line 2 (box ok U | N): a box is open already", false},
      {{"box ok Left open | nothing answers"}, "setup-sim: the script ended with a box open", false},
      {{"click 10"}, "setup-sim: script line 1 (click 10): click needs a column and a row", false},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.script.back());
    SimRun run = Screen(c.script);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    // Compared both ways: a row with false also fails if a screen is printed.
    EXPECT_EQ(run.err.find("---- screen\n") != std::string::npos, c.screen) << run.err;
  }
  // From the shots folder, "../escape" would land here, so this shows that the refused name wrote
  // no picture.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/escape.png"));
}

TEST(SimScriptWords, KeyNamesAndDurations) {
  const struct {
    const char *name;
    bool known;
    // Each known key has a scan code or a character, not both. Modifier bits add up: Ctrl 0x08 and
    // Alt 0x20 give 0x28. Shift also turns the letter into its capital, and a lone "+" is a key,
    // not a separator.
    HostKey key;
  } kKeys[] = {
      {"F1", true, {0x0B, 0, 0, 0}},        {"F12", true, {0x16, 0, 0, 0}},         {"up", true, {0x01, 0, 0, 0}},
      {"Del", true, {0x08, 0, 0, 0}},       {"Enter", true, {0, u'\r', 0, 0}},      {"Tab", true, {0, u'\t', 0, 0}},
      {"Esc", true, {0x17, 0, 0, 0}},       {"a", true, {0, u'a', 0, 0}},           {"Shift+a", true, {0, u'A', 0x02, 0}},
      {"Ctrl+x", true, {0, u'x', 0x08, 0}}, {"Alt+F4", true, {0x0E, 0, 0x20, 0}},   {"Ctrl+Alt+Del", true, {0x08, 0, 0x28, 0}},
      {"+", true, {0, u'+', 0, 0}},         {"Shift+Tab", true, {0, u'\t', 0x02, 0}}, {"F13", false, {}},
      {"Meta+a", false, {}},                {"ab", false, {}},                      {"", false, {}},
  };
  for (const auto &c : kKeys) {
    SCOPED_TRACE(c.name);
    HostKey key;
    ASSERT_EQ(ParseKeyName(c.name, &key), c.known);
    // A refused name has no key to compare.
    if (!c.known) continue;
    EXPECT_EQ(key.scanCode, c.key.scanCode);
    EXPECT_EQ(key.unicodeChar, c.key.unicodeChar);
    EXPECT_EQ(key.shiftState, c.key.shiftState);
  }
  // Ticks are 100 ns, so 250ms is 250 x 10000 = 2500000. The last row is refused although its
  // roughly 10^17 ticks would fit in 64 bits, so the limit lies below overflow.
  const struct {
    const char *text;
    bool valid;
    uint64_t ticks;
  } kDurations[] = {{"250ms", true, 2500000}, {"2s", true, 20000000}, {"100us", true, 1000}, {"1min", true, 600000000},
                    {"0s", true, 0},          {"5", false, 0},         {"ms", false, 0},      {"-1s", false, 0},
                    {"1h", false, 0},         {"9999999999s", false, 0}};
  for (const auto &c : kDurations) {
    SCOPED_TRACE(c.text);
    // No row expects 7, so a parser that accepts "0s" without storing a result still fails.
    uint64_t ticks = 7;
    ASSERT_EQ(ParseDuration(c.text, &ticks), c.valid);
    if (c.valid) {
      EXPECT_EQ(ticks, c.ticks);
    }
  }
}

}  // namespace
