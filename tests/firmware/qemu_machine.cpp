// QEMU under a test (see qemu_machine.h). The monitor is QEMU's human
// monitor on a Unix socket: each command is answered by text ending in the
// next "(qemu) " prompt.
#include "qemu_machine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

// Runs QEMU as a child process, drives it over its monitor socket and reads its output back from
// files in the run's folder. Start ends any earlier run, clears the folder's old socket and serial
// log, spawns the child and waits for the first monitor prompt; Monitor and ScreenDump need the
// connection it leaves open. The child is reaped once: Ended records the result in ended_ and
// status_, and WaitForEnd and Kill ask Ended first, so a process ID already given back to the
// system is not waited for or signalled.
extern char **environ;

namespace qemu_test {
namespace fs = std::filesystem;

namespace {

constexpr char kPrompt[] = "(qemu) ";
constexpr auto kMonitorWait = std::chrono::seconds(60);

std::string ReadAll(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<uint8_t> ReadBytes(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> QemuAccelerators() {
  if (const char *forced = getenv("SETUP_QEMU_ACCEL")) return {forced};
  std::vector<std::string> accels;
  // Opening for writing also finds out whether this user may use the device, which its mere
  // existence would not tell.
  int kvm = open("/dev/kvm", O_RDWR);
  if (kvm >= 0) {
    close(kvm);
    accels.push_back("kvm");
  }
  accels.push_back("tcg");
  return accels;
}

bool QemuMachine::Start(const QemuConfig &config, std::string *why) {
  // Comes before the fields are reset, because it needs the old pid_ and monitor_.
  Kill();
  config_ = config;
  pid_ = -1;
  ended_ = false;
  status_ = 0;
  fs::create_directories(config.dir);
  fs::path socket = config.dir / "monitor.sock";
  fs::remove(socket);
  fs::remove(config.dir / "serial.log");
  // -no-reboot turns a guest reset into the end of the process, which WaitForEnd can see;
  // server,nowait lets the machine start before anyone connects.
  std::vector<std::string> args = {config.program, "-machine", "q35", "-accel", config.accel, "-m", "256",
                                   "-display", "none", "-net", "none", "-no-reboot",
                                   "-monitor", "unix:" + socket.string() + ",server,nowait",
                                   "-serial", "file:" + (config.dir / "serial.log").string(),
                                   "-drive", "if=pflash,format=raw,unit=0,readonly=on,file=" + config.code,
                                   "-drive", "if=pflash,format=raw,unit=1,file=" + config.vars.string()};
  if (config.accel == "kvm") args.insert(args.end(), {"-cpu", "host"});
  if (!config.fat.empty()) args.insert(args.end(), {"-drive", "file=fat:rw:" + config.fat.string() + ",format=raw,media=disk"});
  args.insert(args.end(), config.extra.begin(), config.extra.end());
  std::vector<char *> argv;
  // argv points into the strings of args, which must not change from here until the spawn.
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::string log = (config.dir / "qemu.log").string();
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Has to follow the open of descriptor 1, so that stderr joins it in the log.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int spawned = posix_spawn(&pid_, config.program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // posix_spawn may leave anything in pid_ when it fails, and Kill would signal it.
    pid_ = -1;
    *why = "cannot start " + config.program + ": " + strerror(spawned);
    return false;
  }
  // The socket appears once QEMU has set its machine up.
  for (int tries = 0; tries < 200 && monitor_ < 0; tries++) {
    // A QEMU that rejects its arguments ends at once; otherwise the tries last about 200 x 50 ms =
    // 10 s.
    if (Ended()) break;
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0) {
      monitor_ = fd;
    } else {
      close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // The empty command sends nothing and reads up to the greeting's prompt, which would otherwise
  // be taken as the end of the first real answer.
  if (monitor_ < 0 || !Monitor("")) {
    *why = "QEMU's monitor did not answer: " + Log().substr(0, 2000);
    Kill();
    return false;
  }
  return true;
}

bool QemuMachine::Monitor(const std::string &command, std::string *answer) {
  if (monitor_ < 0) return false;
  if (!command.empty()) {
    std::string line = command + "\n";
    if (write(monitor_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
  }
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + kMonitorWait;
  // The command's echo comes first; the answer ends at the prompt after it.
  while (text.size() < command.size() || text.rfind(kPrompt) == std::string::npos ||
         text.rfind(kPrompt) + sizeof(kPrompt) - 1 != text.size()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p = {monitor_, POLLIN, 0};
    // A timeout or an interrupted call goes round again, where the deadline decides.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(monitor_, buffer, sizeof buffer);
    if (n <= 0) return false;
    text.append(buffer, static_cast<size_t>(n));
  }
  if (answer != nullptr) *answer = text;
  return true;
}

bool QemuMachine::ScreenDump(const fs::path &ppm) {
  // An old picture at this path would pass for the new one.
  fs::remove(ppm);
  std::string answer;
  if (!Monitor("screendump " + ppm.string(), &answer)) return false;
  std::error_code error;
  return fs::exists(ppm, error) && fs::file_size(ppm, error) > 16;
}

std::string QemuMachine::Serial() const { return ReadAll(config_.dir / "serial.log"); }
std::string QemuMachine::Log() const { return ReadAll(config_.dir / "qemu.log"); }

bool QemuMachine::KvmFailed() const { return Log().find("KVM internal error") != std::string::npos; }

bool QemuMachine::Ended(int *status) {
  if (!ended_ && pid_ > 0) {
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      ended_ = true;
      // An exit code is kept as it is and a signal becomes 128 plus its number, as shells report
      // it: SIGKILL gives 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    }
  }
  if (status != nullptr) *status = status_;
  // A machine that was never started counts as ended, so WaitForEnd returns at once.
  return ended_ || pid_ <= 0;
}

bool QemuMachine::WaitForEnd(std::chrono::seconds limit, int *status) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!Ended(status)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

void QemuMachine::Kill() {
  if (monitor_ >= 0) close(monitor_);
  monitor_ = -1;
  // Ended reaps a child that has already finished and keeps its own status; otherwise the blocking
  // waitpid below collects it, so no zombie is left.
  if (pid_ > 0 && !Ended()) {
    kill(pid_, SIGKILL);
    int raw = 0;
    waitpid(pid_, &raw, 0);
    ended_ = true;
    status_ = 128 + SIGKILL;
  }
}

}  // namespace qemu_test
