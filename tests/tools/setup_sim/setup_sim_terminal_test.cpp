// setup-sim in a terminal as a person runs it, on a pseudo-terminal: the
// console and its status line go to the controlling terminal even with
// standard output and error piped; the status says what the post is doing
// and which keys it takes, then which option booted, and a damaged store
// says what it lost; Ctrl+Q ends the run, whose lines arrive on the pipe.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "sim_runner.h"

namespace {

// The terminal's text without its control sequences (the status line is
// repainted whole when it changes, so each status arrives in one piece).
std::string Visible(const std::string &raw) {
  std::string text;
  for (size_t i = 0; i < raw.size(); i++) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c != 0x1B) {
      if (c >= 0x20 || c == '\n') text.push_back(static_cast<char>(c));
      continue;
    }
    if (i + 1 >= raw.size()) break;
    char kind = raw[++i];
    if (kind == '[') {
      while (i + 1 < raw.size() && (static_cast<unsigned char>(raw[i + 1]) < 0x40 || raw[i + 1] > 0x7E)) i++;
      i++;
    } else if (kind == '(' || kind == ')') {
      i++;
    }
  }
  return text;
}

// One setup-sim run on a pseudo-terminal of 120 x 34, its standard output
// and error going to a pipe and a file.
class TerminalRun {
 public:
  TerminalRun(const std::string &arguments, const std::string &folder) : errPath_(folder + "/terminal-err.txt") {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    struct winsize size = {34, 120, 0, 0};
    child_ = forkpty(&master_, nullptr, nullptr, &size);
    if (child_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, STDERR_FILENO);
      close(out[0]);
      setenv("TERM", "xterm", 1);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      std::string command = std::string("exec ") + SETUP_SIM_PROGRAM + " " + arguments;
      execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~TerminalRun() {
    if (child_ > 0 && !ended_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (out_ >= 0) close(out_);
  }

  // Reads the terminal until its text shows `wanted`; false after 60 s.
  bool WaitFor(const std::string &wanted) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Visible(screen_).find(wanted) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !Read(200)) return false;
    }
    return true;
  }
  void Type(const std::string &keys) { EXPECT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }
  // Waits for the end of the run (60 s at most); its exit status, -1 if it
  // did not end.
  int Wait() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int raw = 0;
    while (waitpid(child_, &raw, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      Read(100);
      Drain();
    }
    ended_ = true;
    Drain();
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  const std::string &Out() const { return stdout_; }
  std::string Err() const {
    std::ifstream in(errPath_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string Screen() const { return Visible(screen_); }

 private:
  // Takes what the terminal got within `ms`; false when it is closed.
  bool Read(int ms) {
    Drain();
    struct pollfd fd = {master_, POLLIN, 0};
    if (poll(&fd, 1, ms) < 0) return false;
    if ((fd.revents & POLLIN) == 0) return (fd.revents & (POLLHUP | POLLERR)) == 0;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof(buffer));
    if (n <= 0) return false;
    screen_.append(buffer, static_cast<size_t>(n));
    return true;
  }
  void Drain() {
    char buffer[4096];
    for (ssize_t n; (n = read(out_, buffer, sizeof(buffer))) > 0;) stdout_.append(buffer, static_cast<size_t>(n));
  }

  std::string errPath_;
  pid_t child_ = -1;
  int master_ = -1, out_ = -1;
  bool ended_ = false;
  std::string screen_, stdout_;
};

class SetupSimTerminalTest : public SimFolder {
 protected:
  std::string ScriptFile(const std::vector<std::string> &lines) {
    std::string path = dir_ + "/terminal.txt";
    std::ofstream file(path);
    for (const std::string &line : lines) file << line << "\n";
    return path;
  }
};

TEST_F(SetupSimTerminalTest, ThePostAndTheBootItEndsInAreShownAndCtrlQEndsTheRun) {
  std::string script = ScriptFile({"setup", "boot-loader 1 Disk one", "timeout 3", "post", "wait 1s", "key F8",
                                   "wait 300ms", "expect BBS MENU", "key Enter"});
  TerminalRun run("--terminal --once --no-forms --state " + state_ + " --script " + script, dir_);
  ASSERT_TRUE(run.WaitFor("Ctrl+Q quits | post: Del/F2 setup, F8 boot menu; boots in ")) << run.Screen() << run.Err();
  EXPECT_TRUE(run.WaitFor(" s (logo shown, Tab: text screen)")) << run.Screen();
  ASSERT_TRUE(run.WaitFor("Ctrl+Q quits | booted Boot0001 \"Disk one (8192MB) \": an operating system runs"))
      << run.Screen() << run.Err();
  run.Type("\x11");
  EXPECT_EQ(run.Wait(), 0) << run.Err();
  EXPECT_NE(run.Out().find("setup-sim: state in " + state_ + "\n"), std::string::npos) << run.Out();
  EXPECT_NE(run.Out().find("boot: Boot0001 \"Disk one (8192MB) \"\n"), std::string::npos) << run.Out();
  EXPECT_EQ(run.Out().find("\x1b["), std::string::npos) << "the pipe gets no terminal output";
}

TEST_F(SetupSimTerminalTest, ADamagedStoreSaysWhatItLostUntilAKeyIsTyped) {
  SimRun first = Sim({"setup", "save"}, "--no-forms");
  ASSERT_EQ(first.status, 0) << first.err;
  std::string path = state_ + "/variables.bin";
  std::fstream store(path, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(store)), std::istreambuf_iterator<char>());
  // The first character of the data of "BootTimeout" (UCS-2 name, then data).
  const std::string name("B\0o\0o\0t\0T\0i\0m\0e\0o\0u\0t\0", 22);
  size_t at = bytes.find(name);
  ASSERT_NE(at, std::string::npos);
  store.seekp(static_cast<std::streamoff>(at + name.size()));
  store.put(static_cast<char>(bytes[at + name.size()] ^ 0x40));
  store.close();

  TerminalRun run("--terminal --once --no-forms --state " + state_ + " --script " + ScriptFile({"setup"}), dir_);
  ASSERT_TRUE(run.WaitFor("Ctrl+Q quits | the variable store was damaged: lost BootTimeout; kept "))
      << run.Screen() << run.Err();
  run.Type("x");
  EXPECT_TRUE(run.WaitFor("Ctrl+Q quits | the script has ended")) << run.Screen();
  run.Type("\x11");
  EXPECT_EQ(run.Wait(), 0) << run.Err();
  EXPECT_NE(run.Err().find("is damaged: lost BootTimeout; kept "), std::string::npos) << run.Err();
  EXPECT_TRUE(std::filesystem::exists(path + ".damaged"));
  HostVariableMap kept = Store();
  EXPECT_GT(kept.size(), 10u) << "the other variables are still there";
}

}  // namespace
