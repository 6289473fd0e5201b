// The graphical setup entered with Del at the post screen, through
// setup-sim boots over the board's forms (and the OVMF forms): the engine's
// form sets as pages of rows with prompts, values and help; keys and clicks
// moving the focus and switching pages; a value changed through the item
// action callback written by the save and read back at the next boot; the
// frame at 1024 x 768 and, on a screen without a 1024-wide mode, scaled at
// 1920 x 1080; a separator text drawn as a line; another driver's wide
// one-ofs repaired whole and its priority lists kept within their orders;
// writes the store refuses; pages shown again and again, which keep nothing
// more than once; one or two sessions in a boot, of which the driver's
// unload leaves nothing; the tab strip moving past the screen's edge and
// going round, and the question box's buttons going round.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <map>

#include "sim_runner.h"

namespace {

const std::string kScripts = GUI_SETUP_SCRIPTS;
const std::string kShots = std::filesystem::absolute("gui_setup_shots").string();

bool Has(const std::string &text, const std::string &line) { return text.find(line + "\n") != std::string::npos; }

// The size of a PNG, how many of its pixels are not the page's
// background, and the white and red pixels of the 32 x 32 square at the
// middle of the screen, where the cursor starts (the arrow is black with a
// white edge; the missing-image box has a red cross).
struct Frame {
  uint32_t width = 0, height = 0;
  uint64_t drawn = 0;
  uint64_t cursorWhite = 0, cursorRed = 0;
};

bool ReadFrame(const std::string &path, Frame *frame) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return false;
  frame->width = image.width;
  frame->height = image.height;
  // The most frequent colour is the background.
  std::map<uint32_t, uint64_t> counts;
  for (size_t i = 0; i + 2 < pixels.size(); i += 3) counts[pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2]]++;
  uint64_t most = 0;
  for (const auto &[colour, count] : counts) most = std::max(most, count);
  frame->drawn = pixels.size() / 3 - most;
  for (uint32_t y = image.height / 2; y < image.height / 2 + 32 && y < image.height; y++) {
    for (uint32_t x = image.width / 2; x < image.width / 2 + 32 && x < image.width; x++) {
      const uint8_t *p = &pixels[(size_t(y) * image.width + x) * 3];
      frame->cursorWhite += p[0] > 240 && p[1] > 240 && p[2] > 240;
      frame->cursorRed += p[0] > 150 && p[1] < 100 && p[2] < 100;
    }
  }
  return true;
}

// The longest run of pixels of one colour along any row of a PNG between
// rows y0 and y1.
uint32_t LongestRun(const std::string &path, uint32_t colour, uint32_t y0, uint32_t y1) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return 0;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return 0;
  uint32_t longest = 0;
  for (uint32_t y = y0; y < y1 && y < image.height; y++) {
    uint32_t run = 0;
    for (uint32_t x = 0; x < image.width; x++) {
      const uint8_t *p = &pixels[(size_t(y) * image.width + x) * 3];
      run = (uint32_t(p[0]) << 16 | p[1] << 8 | p[2]) == colour ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  return longest;
}

std::string ReadText(const std::string &path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string MemoryLine(const std::string &out) {
  size_t at = out.find("memory: ");
  return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
}

class GuiSetupSimTest : public SimFolder {
 protected:
  SimRun Boot(const std::string &script, const std::string &extra = "--no-forms") {
    std::filesystem::create_directories(kShots);
    SimRun run = RunProgram(std::string("timeout 60 ") + SETUP_SIM_PROGRAM,
                            "--once " + extra + " --state " + state_ + " --out " + kShots + " --script " + kScripts +
                                "/" + script + ".txt",
                            dir_);
    EXPECT_EQ(run.status, 0) << script << "\n" << run.out << run.err;
    return run;
  }
};

TEST_F(GuiSetupSimTest, PagesShowRowsAndHelpAndKeysAndClicksMoveThroughThem) {
  SimRun run = Boot("pages");
  EXPECT_TRUE(Has(run.out, "setup: entered, first page 0")) << run.out;
  EXPECT_TRUE(Has(run.out, "setup: left 0x0")) << run.out;
  for (const char *shot : {"pages_main", "pages_tweaker", "pages_boot"}) {
    Frame frame;
    ASSERT_TRUE(ReadFrame(kShots + "/" + shot + ".png", &frame)) << shot;
    EXPECT_EQ(frame.width, 1024u) << shot;
    EXPECT_EQ(frame.height, 768u) << shot;
    EXPECT_GT(frame.drawn, 10000u) << shot << ": the page's texts and bars are drawn";
    if (std::string(shot) == "pages_main") {
      EXPECT_GT(frame.cursorWhite, 20u) << "the arrow cursor is drawn at the middle";
      EXPECT_EQ(frame.cursorRed, 0u) << "not the missing-image box";
    }
  }
}

TEST_F(GuiSetupSimTest, AScreenWithoutA1024WideModeShowsTheSamePagesScaled) {
  SimRun run = Boot("pages_scaled", "--no-forms --monitor fhd-tv");
  Frame frame;
  ASSERT_TRUE(ReadFrame(kShots + "/pages_scaled_main.png", &frame));
  EXPECT_EQ(frame.width, 1920u);
  EXPECT_EQ(frame.height, 1080u);
  EXPECT_GT(frame.drawn, 20000u);
  EXPECT_GT(frame.cursorWhite, 20u) << "the arrow cursor is drawn at the middle";
  EXPECT_EQ(frame.cursorRed, 0u) << "not the missing-image box";
}

TEST_F(GuiSetupSimTest, AReferenceOpensItsPageAndEscGoesBackUp) { (void)Boot("reference"); }

// The Main tab's text ":--:" is a separator: a grey line 2 pixels thick
// across the row between the version and the first question, read as a
// rule of dashes with no text and no value, and the focus never stops on it.
TEST_F(GuiSetupSimTest, ASeparatorTextIsALineThatTakesNoFocus) {
  (void)Boot("separator");
  std::string text = ReadText(kShots + "/separator_main.txt");
  EXPECT_NE(text.find("BIOS Version  F1 (simulated)\n--------------------\n> Full POST Check  On\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find(":--:"), std::string::npos) << text;
  const std::string shot = kShots + "/separator_main.png";
  EXPECT_GT(LongestRun(shot, 0x777777, 160, 200), 600u) << "a line across the row under the version";
  // Only the line: the rows around it are the page's, not grey.
  EXPECT_EQ(LongestRun(shot, 0x777777, 140, 170), 0u);
  EXPECT_EQ(LongestRun(shot, 0x777777, 180, 198), 0u);
}

TEST_F(GuiSetupSimTest, ACheckboxChangedThroughTheCallbackIsSavedAndReadBackAtTheNextBoot) {
  SimRun save = Boot("checkbox_save");
  EXPECT_EQ(PrintedValue(save.out, "SetupLedData", 0), "01") << save.out;
  // Nothing asked for a reset: the session ends and the flow boots.
  EXPECT_TRUE(Has(save.out, "boot: Boot0001 \"Disk one (8192MB) \"")) << save.out;
  HostVariableMap store = Store();
  bool found = false;
  for (const auto &[key, value] : store) {
    if (key.name != u"SetupLedData") continue;
    found = true;
    ASSERT_FALSE(value.data.empty());
    EXPECT_EQ(value.data[0], 0) << "Lighting Off in the store";
  }
  EXPECT_TRUE(found);
  SimRun next = Boot("checkbox_after");
  EXPECT_EQ(PrintedValue(next.out, "SetupLedData", 0), "00") << next.out;
}

TEST_F(GuiSetupSimTest, TheBootPageShowsAPriorityRowAnOptionAndSavesANewOrder) {
  SimRun run = Boot("boot_order");
  // Nothing asked for a reset: the flow boots the new first option.
  EXPECT_TRUE(Has(run.out, "boot: Boot0002 \"Disk two (8192MB) \"")) << run.out;
  HostVariableMap store = Store();
  bool found = false;
  for (const auto &[key, value] : store) {
    if (key.name != u"BootOrder") continue;
    found = true;
    EXPECT_EQ(value.data, (std::vector<uint8_t>{2, 0, 1, 0, 3, 0}));
  }
  EXPECT_TRUE(found);
}

TEST_F(GuiSetupSimTest, AFlashUpdateBootStillAsksTheSetupPassword) {
  ASSERT_EQ(Sim({"setup", "password set admin AdminPw", "save"}, "--no-forms").status, 0);
  std::filesystem::create_directories(kShots);
  SimRun run = RunProgram(std::string("timeout 60 ") + SETUP_SIM_PROGRAM,
                          "--once --no-forms --state " + state_ + " --out " + kShots + " --script " + kScripts +
                              "/flash_update_password.txt",
                          dir_);
  // Every line held; only the stand-in utility's open session is left.
  const std::string all = run.out + run.err;
  EXPECT_EQ(all.find("setup-sim: script line"), std::string::npos) << all;
  EXPECT_NE(all.find("setup-sim: the script ended with a box open"), std::string::npos) << all;
  std::ifstream shot(kShots + "/flash_update_prompt.txt");
  std::string text((std::istreambuf_iterator<char>(shot)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Enter Password"), std::string::npos) << text;
}

const std::string kRowForms = std::string("--forms ") + ROW_FORMS_DIR + " --board-data " + ROW_BOARD_DIR;
const EFI_GUID kWideGuid = {0x9C3E5A71, 0x2B4D, 0x4E68, {0x8F, 0x10, 0x6A, 0x7B, 0x8C, 0x9D, 0x0E, 0x22}};
const EFI_GUID kGlobalGuid = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

const HostVariable *Find(const HostVariableMap &store, const std::u16string &name, const EFI_GUID *guid = nullptr) {
  for (const auto &[key, value] : store) {
    if (key.name == name && (guid == nullptr || memcmp(&key.guid, guid, sizeof(EFI_GUID)) == 0)) return &value;
  }
  return nullptr;
}

// Another driver's one-ofs of 2, 4 and 8 bytes whose stored values are
// none of their options are repaired over their whole width (the default
// when there is one, else the smallest value), the bytes around them
// untouched; a priority list whose count claims more elements than its
// order holds has rows only for the elements the order holds (the
// sanitizer build shows any read past it), and the save leaves the order
// as long as it was.
TEST_F(GuiSetupSimTest, RowsRepairWideOneOfsWholeAndStopAtTheEndOfTheirOrder) {
  SimRun run = Boot("row_checks", kRowForms);
  EXPECT_TRUE(Has(run.out, "boot: Boot0001 \"Disk one (8192MB) \"")) << run.out;
  HostVariableMap store = Store();
  const HostVariable *wide = Find(store, u"WideSetup", &kWideGuid);
  ASSERT_NE(wide, nullptr);
  const std::vector<uint8_t> a5(8, 0xA5);
  struct Field {
    const char *what;
    size_t at;
    std::vector<uint8_t> bytes;
  } fields[] = {
      {"bytes before", 0, {0xA5, 0xA5}},
      {"2 bytes, smallest option", 2, {0x00, 0x02}},
      {"bytes between", 4, {0xA5, 0xA5, 0xA5, 0xA5}},
      {"4 bytes, default", 8, {0x00, 0x00, 0x02, 0x00}},
      {"bytes between", 12, {0xA5, 0xA5, 0xA5, 0xA5}},
      {"8 bytes, smallest option", 16, {0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00}},
      {"bytes after", 24, a5},
  };
  ASSERT_EQ(wide->data.size(), 32u);
  for (const Field &field : fields) {
    EXPECT_EQ(std::vector<uint8_t>(wide->data.begin() + field.at, wide->data.begin() + field.at + field.bytes.size()),
              field.bytes)
        << field.what << " at " << field.at;
  }
  const HostVariable *order = Find(store, u"BootOrder", &kGlobalGuid);
  ASSERT_NE(order, nullptr);
  EXPECT_LE(order->data.size(), 6u) << "no element past the three options";
}

// A write the store refuses (it holds the variable with attributes of its
// own) is never taken for a success: a language chosen on a row, written
// at once, leaves the row and the language as the store has them; a save
// says it failed and setup stays open. The store keeps its value.
TEST_F(GuiSetupSimTest, AWriteTheStoreRefusesIsShownAndChangesNothingStored) {
  const struct {
    const char *script;
    std::string extra;
    std::u16string variable;
    std::vector<uint8_t> stored;  // its leading bytes, as before the run
    const char *shot;             // the box the script shot
    const char *message;
  } cases[] = {
      {"language_refused", kRowForms, u"PlatformLang", {'e', 'n', '-', 'U', 'S'}, "language_refused",
       "The setting could not be saved."},
      {"save_refused", "--no-forms", u"SetupLedData", {1}, "save_refused_box", "The settings could not be saved."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.script);
    std::filesystem::remove_all(state_);
    ASSERT_EQ(Sim({"setup"}, c.extra).status, 0);
    const std::string path = state_ + "/variables.bin";
    HostVariableMap store = Store();
    bool found = false;
    for (auto &[key, value] : store) {
      if (key.name != c.variable) continue;
      found = true;
      ASSERT_EQ(value.attributes & EFI_VARIABLE_RUNTIME_ACCESS, EFI_VARIABLE_RUNTIME_ACCESS);
      value.attributes &= ~EFI_VARIABLE_RUNTIME_ACCESS;
    }
    ASSERT_TRUE(found);
    ASSERT_TRUE(SaveVariableFile(path, store, -1));
    // A session that ended at the save would leave the script's lines
    // after it unread: the box is read from its shot.
    std::filesystem::remove(kShots + "/" + c.shot + ".txt");
    SimRun run = Boot(c.script, c.extra);
    EXPECT_TRUE(Has(run.out, "setup: left 0x0")) << run.out;
    EXPECT_NE(ReadText(kShots + "/" + c.shot + ".txt").find(c.message), std::string::npos) << run.out;
    HostVariableMap stored = Store();
    const HostVariable *after = Find(stored, c.variable);
    ASSERT_NE(after, nullptr);
    ASSERT_GE(after->data.size(), c.stored.size());
    EXPECT_EQ(std::vector<uint8_t>(after->data.begin(), after->data.begin() + c.stored.size()), c.stored);
  }
}

TEST_F(GuiSetupSimTest, TheTimedRefreshFollowsTheClockAndWritesNothing) {
  // Two boots that save, so that the store holds every variable at the
  // size later boots write it.
  for (int boot = 0; boot < 2; boot++) ASSERT_EQ(Sim({"setup", "save"}, "--no-forms").status, 0);
  HostVariableMap before = Store();
  SimRun run = Boot("timed_refresh");
  EXPECT_TRUE(Has(run.out, "setup: left 0x0")) << run.out;
  for (const auto &[key, value] : Store()) {
    std::string name(key.name.begin(), key.name.end());
    if (name == "Boot0001" || name == "BootOrder" || name == "BootTimeout") continue;
    auto old = before.find(key);
    ASSERT_NE(old, before.end()) << "new variable " << name;
    EXPECT_EQ(value.data, old->second.data) << "variable changed: " << name;
  }
}

TEST_F(GuiSetupSimTest, TheOvmfFormSetsAreTabsAfterTheBoards) {
  SimRun run = Boot("ovmf_tabs", "");
  EXPECT_TRUE(Has(run.out, "setup: left 0x0")) << run.out;
}

TEST_F(GuiSetupSimTest, RightPastTheScreensEdgeMovesTheTabStripAndGoesRoundAtItsEnd) {
  SimRun run = Boot("tab_strip", "");
  EXPECT_TRUE(Has(run.out, "setup: left 0x0")) << run.out;
}

TEST_F(GuiSetupSimTest, TheQuestionBoxsButtonsGoRoundAndNoGivesTheRowItsFocusBack) {
  SimRun run = Boot("message_box");
  EXPECT_TRUE(Has(run.out, "setup: left 0x0")) << run.out;
}

// The strings built for a page (prompts, values, help, option lists) are
// freed or used again as its tab is shown: showing every tab six times
// leaves what showing each once leaves.
TEST_F(GuiSetupSimTest, ShowingThePagesAgainAndAgainKeepsNothingMore) {
  SimRun once = Boot("tabs_once");
  std::filesystem::remove_all(state_);
  SimRun many = Boot("tabs_many");
  ASSERT_FALSE(MemoryLine(once.out).empty()) << once.out;
  EXPECT_EQ(MemoryLine(many.out), MemoryLine(once.out));
}

TEST_F(GuiSetupSimTest, OneOrTwoSessionsInABootLeaveNothingAfterTheUnload) {
  SimRun one = Boot("one_session");
  std::filesystem::remove_all(state_);
  SimRun two = Boot("two_sessions");
  // The driver's unload at the end of the boot frees all of both.
  EXPECT_EQ(MemoryLine(one.out), "") << one.out;
  EXPECT_EQ(MemoryLine(two.out), "") << two.out;
}

}  // namespace
