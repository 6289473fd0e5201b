// setup-sim as the boot manager: scripted boots (post_flow/*.txt) end in
// the launch or the setup entry their keys, BootNext, OS indications and
// boot flows ask for, and each keeps a shot of its screen at that moment.
#include <cctype>
#include <filesystem>
#include <string>

#include "sim_runner.h"

namespace {

const std::string kScripts = std::string(SETUP_SIM_FIXTURES) + "/post_flow/";
// Kept in the test's build folder for a look at each run's screen.
const std::string kShots = std::filesystem::absolute("post_flow_shots").string();

class PostFlowRunTest : public SimFolder {
 protected:
  SimRun Script(const std::string &name) {
    std::filesystem::create_directories(kShots);
    // Only a guard against a run that never ends: setup-sim itself ends a
    // wait no line can answer, in virtual time.
    return RunProgram(std::string("timeout 600 ") + SETUP_SIM_PROGRAM,
                      "--once --no-forms --state " + state_ + " --out " + kShots + " --script " + kScripts + name +
                          ".txt",
                      dir_);
  }
  static bool Shows(const SimRun &run, const std::string &line) { return run.out.find(line + "\n") != std::string::npos; }
};

struct ScriptedBoot {
  const char *script;
  const char *end;  // the line the run ends with
};

const ScriptedBoot kScriptedBoots[] = {
      {"no-key", "boot: Boot0001 \"Disk one (8192MB) \""},
      {"boot-next", "boot: Boot0003 \"Network (8192MB) \""},
      {"del-in-time", "setup: entered, first page 0"},
      {"f2-in-time", "setup: entered, first page 0"},
      {"key-after-timeout", "boot: Boot0001 \"Disk one (8192MB) \""},
      {"f8-boot-menu", "setup: boot menu"},
      {"flow-0x0", "boot: Boot0001 \"Disk one (8192MB) \""},
      {"flow-0xA001", "setup: entered, first page 1"},
      {"flow-0xA002", "setup: entered, first page 1"},
      {"flow-0x4", "setup: entered, first page 1"},
      {"flow-0x1", "setup: entered, first page 0"},
      {"flow-0x2", "boot: Boot0001 \"Disk one (8192MB) \""},
      {"flow-0x9", "boot: Boot0001 \"Disk one (8192MB) \""},
      {"flow-0xB", "boot: Boot0001 \"Disk one (8192MB) \""},
      {"flow-0xA", "boot: Boot0001 \"Disk one (8192MB) \""},
      {"flow-0x6", "setup: boot menu"},
      {"flow-0x1005", "boot: Boot0001 \"Disk one (8192MB) \""},
      {"flow-0x5", "boot: Boot0001 \"Disk one (8192MB) \""},
      // A removable boot goes to the board's boot override, which this
      // board lacks: the attempt returns.
      {"flow-0x7", "post: returned 0x8000000000000003"},
};

// One case a script, so that the runs go in parallel.
class ScriptedBootTest : public PostFlowRunTest, public ::testing::WithParamInterface<ScriptedBoot> {};

TEST_P(ScriptedBootTest, EndsInItsLaunchOrSetup) {
  const ScriptedBoot &c = GetParam();
  SimRun run = Script(c.script);
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_TRUE(Shows(run, c.end)) << run.out;
  EXPECT_EQ(run.out.find("reset:"), std::string::npos) << "the boot ends where it hands over";
  if (std::string(c.end).rfind("post: returned", 0) != 0) {
    EXPECT_EQ(run.out.find("post: returned"), std::string::npos) << run.out;
  }
  EXPECT_TRUE(Shows(run, "shot: " + kShots + "/" + c.script)) << run.out;
  EXPECT_GT(std::filesystem::file_size(kShots + "/" + c.script + ".png"), 0u);
}

INSTANTIATE_TEST_SUITE_P(PostFlowRunTest, ScriptedBootTest, ::testing::ValuesIn(kScriptedBoots),
                         [](const ::testing::TestParamInfo<ScriptedBoot> &info) {
                           std::string name = info.param.script;
                           for (char &ch : name) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// A flow still waiting for its key past its boot timeout (here one without
// a timeout) with no line left to type it ends the run with its screen.
TEST_F(PostFlowRunTest, AWaitNoLineCanEndFailsWithTheScreen) {
  SimRun run = Script("endless-no-key");
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("setup-sim: the post flow still waits for a key and the script has nothing more for it\n"
                         "---- screen\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("boot: "), std::string::npos) << run.out;
}

// Keys typed after the hand-over go to the operating system (the
// key-after-timeout case passes); a check left for the firmware fails the
// script instead of passing unchecked.
TEST_F(PostFlowRunTest, ACheckLeftAfterTheHandOverFailsTheScript) {
  SimRun run = Script("expect-after-boot");
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_TRUE(Shows(run, "boot: Boot0001 \"Disk one (8192MB) \"")) << run.out;
  EXPECT_NE(run.err.find("the boot handed over to an operating system before line 10 (expect Main) could run"),
            std::string::npos)
      << run.err;
}

// The options' loaders are files on the board's disk in the state folder:
// a later boot (a process of its own) boots them, and an option whose file
// is gone fails to load and the next one boots.
TEST_F(PostFlowRunTest, OptionsWrittenInAnEarlierBootBootLater) {
  SimRun written = Script("options-written");
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_TRUE(std::filesystem::exists(state_ + "/disk0/EFI/OPTION0001/LOADER.EFI"));
  EXPECT_TRUE(std::filesystem::exists(state_ + "/disk0/EFI/OPTION0002/LOADER.EFI"));

  SimRun later = Script("options-later");
  ASSERT_EQ(later.status, 0) << later.err;
  EXPECT_TRUE(Shows(later, "boot: Boot0002 \"Disk two (8192MB) \"")) << later.out;
  SimRun menu = Script("options-later-menu");
  ASSERT_EQ(menu.status, 0) << menu.err;
  EXPECT_TRUE(Shows(menu, "bootmenu: choice 0")) << menu.out;
  // The menu lists the options by number; each loader runs and returns.
  EXPECT_TRUE(Shows(menu, "boots: 0001 0002")) << menu.out;

  std::filesystem::remove(state_ + "/disk0/EFI/OPTION0002/LOADER.EFI");
  SimRun gone = Script("options-later");
  ASSERT_EQ(gone.status, 0) << gone.err;
  EXPECT_TRUE(Shows(gone, "boot: Boot0001 \"Disk one (8192MB) \"")) << gone.out;
}

TEST_F(PostFlowRunTest, BootNextIsGoneOnceItBooted) {
  SimRun run = Script("boot-next");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Shows(run, "bootnext: none")) << run.out;
  // The next boot follows the order again.
  SimRun again = Script("no-key");
  EXPECT_TRUE(Shows(again, "boot: Boot0001 \"Disk one (8192MB) \"")) << again.out;
}

TEST_F(PostFlowRunTest, AnOsIndicationsRequestOpensSetupAtTheNextBoot) {
  SimRun request = Script("os-indications-request");
  ASSERT_EQ(request.status, 0) << request.err;
  EXPECT_TRUE(Shows(request, "reset: 0")) << request.out;
  SimRun boot = Script("os-indications-boot");
  ASSERT_EQ(boot.status, 0) << boot.err;
  EXPECT_TRUE(Shows(boot, "setup: entered, first page 1")) << boot.out;
  // The request was consumed: the boot after that is a normal one.
  SimRun after = Script("os-indications-boot");
  EXPECT_TRUE(Shows(after, "setup: entered, first page 0")) << "no option: setup, but on no form" << after.out;
}

}  // namespace
