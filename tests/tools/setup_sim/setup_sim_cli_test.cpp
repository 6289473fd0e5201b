// setup-sim's command line and forms-dump --state over a state folder that
// setup-sim made.
#include <functional>

#include "sim_runner.h"

namespace {

using SetupSimCliTest = SimFolder;

TEST_F(SetupSimCliTest, OptionsFollowTheToolConventions) {
  // The exit status tells the kinds of failure apart: 2 for a command line that cannot be
  // understood, 1 for a well-formed one whose folder or file cannot be read.
  struct {
    std::string arguments;
    int status;
    std::string start;  // of standard output for status 0, of standard error otherwise
  } const cases[] = {
      {"--help", 0, "usage: setup-sim"},
      {"-h", 0, "usage: setup-sim"},
      {"--version", 0, "setup-sim "},
      {"--colour", 2, "setup-sim: unknown option --colour"},
      {"--state", 2, "setup-sim: --state needs a value"},
      {"--power-cut 0", 2, "setup-sim: --power-cut needs a write number from 1"},
      {"--boots x", 2, "setup-sim: --boots needs a number of boots from 1"},
      {"--forms /nonexistent", 1, "setup-sim: /nonexistent: cannot read the folder"},
      {"--no-forms --script /nonexistent/s.txt", 1, "setup-sim: /nonexistent/s.txt: cannot read the file\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.arguments);
    SimRun run = RunProgram(SETUP_SIM_PROGRAM, c.arguments, dir_);
    EXPECT_EQ(run.status, c.status);
    const std::string &text = c.status == 0 ? run.out : run.err;
    // Only the beginning is compared, so the version number and the rest of the help text may
    // change. Output shorter than the expected start counts as a mismatch and does not throw.
    EXPECT_EQ(text.compare(0, c.start.size(), c.start), 0) << text;
  }
}

// A store path that is no regular file is refused with one line before
// the machine starts: nothing reads a device that never ends.
TEST_F(SetupSimCliTest, AStoreThatIsNoRegularFileIsRefused) {
  const std::string store = state_ + "/variables.bin";
  // Both links expect the same reason, although one leads to a device and the other to a name this
  // test never creates: the link itself is refused, whatever is behind it. The entries are made by
  // functions because each must wait until the loop has emptied the folder.
  const struct {
    const char *what;
    std::function<void()> make;
    const char *reason;
  } cases[] = {
      {"a link to a device", [&] { std::filesystem::create_symlink("/dev/zero", store); },
       "a symbolic link, not a regular file"},
      {"a link to a file", [&] { std::filesystem::create_symlink(dir_ + "/elsewhere", store); },
       "a symbolic link, not a regular file"},
      {"a folder", [&] { std::filesystem::create_directory(store); }, "not a regular file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The previous row's entry has the same path and would make creating the next one fail.
    // Removing a link this way leaves its target alone.
    std::filesystem::remove_all(state_);
    std::filesystem::create_directories(state_);
    c.make();
    // Should the store be read after all, /dev/zero would keep the run going; the time limit turns
    // that into a failed status check.
    SimRun run =
        RunProgram(std::string("timeout 60 ") + SETUP_SIM_PROGRAM, "--once --no-forms --state " + state_, dir_);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "setup-sim: " + store + ": " + c.reason + "\n");
    EXPECT_EQ(run.out.find("boot 1"), std::string::npos) << run.out;
  }
}

TEST_F(SetupSimCliTest, DefaultRunPrintsWhatTheEngineLoadedFromTheXdgStateFolder) {
  // No --state is given, so the folder has to come from XDG_STATE_HOME, which points into the
  // test's own folder and keeps the run away from the user's real state.
  SimRun run = RunProgram("XDG_STATE_HOME=" + dir_ + " " + SETUP_SIM_PROGRAM, "--once", dir_);
  ASSERT_EQ(run.status, 0) << run.err;
  std::string folder = dir_ + "/board-setup/setup-sim";
  EXPECT_EQ(run.out.find("setup-sim: state in " + folder + "\n"), 0u) << run.out;
  EXPECT_TRUE(std::filesystem::exists(folder + "/variables.bin"));
  EXPECT_NE(run.out.find("driver started: 0x0\nsign-on: done\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("formset 7b59104a-c00d-4158-87ff-f04d6396a915"), std::string::npos) << run.out;
  // The blob's stub page and fixed variable indexes, then the parsed forms.
  EXPECT_NE(run.out.find("page 1 form 0x2714 parent 0 controls 0\n"), std::string::npos) << run.out;
  // Equal size and cached figures show that the whole variable was loaded, not just a part.
  EXPECT_NE(run.out.find("variable 0 \"Setup\" size 454 cached 454"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("variable 5 \"KELORBSetup\" size 81 cached 81"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("variable 27 \"Airvo\" size 54 cached 54"), std::string::npos) << run.out;
  size_t loaded = run.out.find("loaded formsets ");
  ASSERT_NE(loaded, std::string::npos);
  // 16 is the length of "loaded formsets ", so the conversion starts at the count and stops at the
  // first character that is no digit.
  EXPECT_GT(std::stoul(run.out.substr(loaded + 16)), 2u) << "the board's and OVMF's form sets";
  // The driver's unload at the machine's stop leaves no pool behind.
  EXPECT_EQ(run.out.find("memory: "), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("host pool"), std::string::npos) << run.err;
}

TEST_F(SetupSimCliTest, ResetBootsAgainWithTheSameStateUnlessOnce) {
  // Each boot shows the boot delay, sets another, saves and resets.
  std::vector<std::string> script = {"setup", "print Setup 62 2", "set Setup 62 2 17", "save", "reset"};
  // This run ends at its reset and leaves 17 in the store, which is the value the two-boot run
  // below must find first.
  SimRun once = Sim(script);
  ASSERT_EQ(once.status, 0) << once.err;
  EXPECT_NE(once.out.find("reset: 0"), std::string::npos);
  EXPECT_EQ(once.out.find("boot 2"), std::string::npos);

  std::string path = dir_ + "/again.txt";
  std::ofstream file(path);
  for (const char *line : {"setup", "print Setup 62 2", "set Setup 62 2 18", "save", "reset"}) file << line << "\n";
  // Closing writes out the buffered lines; without it the simulator could read an empty or partial
  // script.
  file.close();
  // The script runs afresh in each boot and ends with a reset each time, so the limit of 2 is what
  // stops a third boot.
  SimRun twice = RunProgram(SETUP_SIM_PROGRAM, "--boots 2 --state " + state_ + " --script " + path, dir_);
  ASSERT_EQ(twice.status, 0) << twice.err;
  size_t second = twice.out.find("boot 2\n");
  ASSERT_NE(second, std::string::npos) << twice.out;
  EXPECT_EQ(twice.out.find("boot 3"), std::string::npos);
  // Both boots print the same question, so the output is split at the second boot's heading.
  // Values print as bytes, lowest first: 17 is 0x0011 and shows as 1100, and the 18 set by the
  // first boot shows as 1200 in the second.
  EXPECT_EQ(PrintedValue(twice.out.substr(0, second), "Setup", 62), "1100") << "the first run's save";
  EXPECT_EQ(PrintedValue(twice.out.substr(second), "Setup", 62), "1200") << "the state kept across the reset";
}

TEST_F(SetupSimCliTest, FormsDumpShowsTheStatesUnderTheSavedSettings) {
  // The boot beep is grayed out while the full POST check (Setup 60) is off;
  // the second boot delay is suppressed while fast boot (Setup 61) is on.
  struct {
    const char *postCheck, *fastBoot;
    const char *beep, *delay;
  } const cases[] = {
      {"0", "1", "grayedout", "suppressed"},
      {"1", "0", "shown", "shown"},
  };
  // The rows share one state folder. Each sets both questions, so nothing left from the row before
  // decides its result.
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("post check ") + c.postCheck + ", fast boot " + c.fastBoot);
    SimRun saved = Sim({"setup", std::string("set Setup 60 1 ") + c.postCheck,
                        std::string("set Setup 61 1 ") + c.fastBoot, "save"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    std::string forms = std::string(BOARD_SIM_DATA_DIR) + "/board_setup.hpk";
    // The dump is a separate process that sees the settings only through the state folder, which
    // is why the script above must end with a save.
    SimRun dump = RunProgram(FORMS_DUMP_PROGRAM, "--state " + state_ + " " + forms, dir_);
    ASSERT_EQ(dump.status, 0) << dump.err;
    std::istringstream in(dump.out);
    // A question absent from the dump leaves its string empty, and the checks below then fail. The
    // space after each id in the searches keeps a longer id from matching.
    std::string beep, delay;
    for (std::string line; std::getline(in, line);) {
      if (line.find("qid 0x1008 ") != std::string::npos) beep = line;
      if (line.find("qid 0x1009 ") != std::string::npos) delay = line;
    }
    EXPECT_NE(beep.find(std::string(" state ") + c.beep), std::string::npos) << beep;
    EXPECT_NE(delay.find(std::string(" state ") + c.delay), std::string::npos) << delay;
  }
  SimRun missing = RunProgram(FORMS_DUMP_PROGRAM, "--state " + dir_ + "/none " + std::string(BOARD_SIM_DATA_DIR) +
                                  "/board_setup.hpk", dir_);
  EXPECT_EQ(missing.status, 1);
  // 12 is the length of "forms-dump: "; the wording after the prefix is left open.
  EXPECT_EQ(missing.err.compare(0, 12, "forms-dump: "), 0) << missing.err;
}

}  // namespace

namespace {

using DamagedBlobTest = SimFolder;

// A damaged setup-data blob: the driver's start ends with the blob's error
// (without the blob the form sets' varstores would take the engine's fixed
// variables), and the simulator says so.
TEST_F(DamagedBlobTest, DriverStartEndsWithTheBlobsError) {
  std::vector<uint8_t> blob;
  {
    std::ifstream in(std::string(BOARD_SIM_DATA_DIR) + "/setup_data.bin", std::ios::binary);
    blob.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Guards the rows below: the cut takes the first 100 bytes and the overwrite reaches byte 67,
  // both out of bounds in a shorter blob.
  ASSERT_GT(blob.size(), 100u);
  std::vector<uint8_t> pastTheEnd = blob;
  // The blob keeps its length and only bytes 40 to 67 change, so this row tests the offsets apart
  // from truncation. An offset made up of 0xFF bytes is the largest its width can hold, far past
  // the end.
  for (size_t at = 40; at < 68; at++) pastTheEnd[at] = 0xFF;
  struct {
    const char *what;
    std::vector<uint8_t> bytes;
  } const cases[] = {
      {"cut after 100 bytes", std::vector<uint8_t>(blob.begin(), blob.begin() + 100)},
      {"header offsets past the end", pastTheEnd},
      {"empty", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string data = dir_ + "/board";
    // Each row damages a fresh copy, so the shared board data stays intact. The old copy goes
    // first, as copying onto existing files would fail.
    std::filesystem::remove_all(data);
    std::filesystem::copy(BOARD_SIM_DATA_DIR, data, std::filesystem::copy_options::recursive);
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the run starts. For the empty row, truncation alone leaves a file of zero length.
    std::ofstream(data + "/setup_data.bin", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    std::filesystem::remove_all(state_);
    SimRun run = Sim({"setup"}, "--board-data " + data);
    EXPECT_EQ(run.status, 1) << run.out;
    // All three kinds of damage must end in the same error code, so a row that failed for some
    // other reason would show here.
    EXPECT_NE(run.err.find("the setup driver failed to start (0x800000000000000a)"), std::string::npos) << run.err;
  }
}

}  // namespace
