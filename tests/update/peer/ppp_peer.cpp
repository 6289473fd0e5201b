// PppPeer: namespaces, veth pair and nftables by the host's ip and nft
// commands; the guest booted with pipes on its console, through which the
// test runs shell lines in it.
#include "ppp_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::atomic<int> gPeerCount{0};

// A file that does not exist reads as empty text, so a log nobody has written to yet gives "".
std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The close comes before good(), so a failed final flush is reported too; chmod then sets the mode
// whatever the umask is.
bool WriteFile(const std::string &path, const std::string &text, mode_t mode = 0644) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  out.close();
  return out.good() && chmod(path.c_str(), mode) == 0;
}

int64_t NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

PppPeer::PppPeer() {
  int n = gPeerCount++;
  // The letter tells peers of one process apart: process 1234 gets 1234a, then 1234b, and the 27th
  // peer comes back to 'a'. The id must stay short, as Linux limits interface names to 15
  // characters: "ppp-c", a pid of seven digits and the letter make 13.
  std::string id = std::to_string(getpid()) + std::string(1, static_cast<char>('a' + n % 26));
  tag_ = id;
  clientNs_ = "ppp-cli-" + id;
  peerNs_ = "ppp-ac-" + id;
  clientIf_ = "ppp-c" + id;
  peerIf_ = "ppp-a" + id;
  shareDir_ = "/tmp/ppp-peer-" + id;
}

PppPeer::~PppPeer() { Shutdown(); }

std::string PppPeer::WhyUnavailable() {
  if (geteuid() != 0) return "needs root to make network namespaces";
  for (const char *tool : {"/usr/bin/linux.uml", "/usr/sbin/pppoe-server", "/usr/sbin/pppd", "/usr/sbin/nft",
                           "/usr/sbin/ip", "/usr/sbin/insmod"}) {
    if (access(tool, X_OK) != 0) return std::string("needs ") + tool + " (scripts/deps.sh installs it)";
  }
  std::string probe = "ppp-probe-" + std::to_string(getpid());
  // Permission is tested by really making a namespace; the probe is deleted at once.
  std::string command = "ip netns add " + probe + " >/dev/null 2>&1 && ip netns del " + probe + " >/dev/null 2>&1";
  if (system(command.c_str()) != 0) return "cannot make network namespaces here";
  return "";
}

// The output is appended to host.log in the share folder, so that folder must exist before the
// first call.
bool PppPeer::Host(const std::string &command) {
  std::string quiet = command + " >>" + shareDir_ + "/host.log 2>&1";
  if (system(quiet.c_str()) == 0) return true;
  error_ = "host command failed: " + command;
  return false;
}

bool PppPeer::Start() {
  fs::remove_all(shareDir_);
  fs::create_directories(shareDir_);
  // Set before anything is made, so that Shutdown also deletes what a half-finished Start leaves
  // behind.
  namespaces_ = true;
  // Names of this pid can only be left by a killed run of the same pid.
  system(("ip netns del " + clientNs_ + " >/dev/null 2>&1; ip netns del " + peerNs_ + " >/dev/null 2>&1").c_str());
  if (!Host("ip netns add " + clientNs_) || !Host("ip netns add " + peerNs_) ||
      !Host("ip link add " + clientIf_ + " netns " + clientNs_ + " type veth peer name " + peerIf_ + " netns " +
            peerNs_) ||
      !Host("ip -n " + clientNs_ + " link set " + clientIf_ + " up") ||
      !Host("ip -n " + peerNs_ + " link set " + peerIf_ + " up") ||
      !Host("ip -n " + clientNs_ + " link set lo up"))
    return false;
  std::string script = shareDir_ + "/init.sh";
  // The guest mounts the host's root as its own (rootfstype=hostfs, rootflags=/), so the script
  // has the same path on both sides; it needs the execute bits because the kernel runs it as init.
  if (!WriteFile(script, ReadFile(PEER_INIT_SCRIPT), 0755)) {
    error_ = "cannot write " + script;
    return false;
  }
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) {
    error_ = "pipe";
    return false;
  }
  std::vector<std::string> args = {"ip", "netns", "exec", peerNs_, "/usr/bin/linux.uml", "mem=96M",
                                   "root=/dev/root", "rootfstype=hostfs", "rootflags=/", "ro", "quiet",
                                   "init=" + script, "con0=fd:0,fd:1", "con=null", "ssl=null",
                                   "umid=ppp-" + tag_, "uml_dir=" + shareDir_,
                                   "vec0:transport=raw,ifname=" + peerIf_, "peer_dir=" + shareDir_};
  uml_ = fork();
  if (uml_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    int log = open((shareDir_ + "/guest.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) dup2(log, 2);
    // Closes the pipe ends left over from pipe() and whatever else the test has open, so the guest
    // holds no copy of its own input's write end.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    setsid();
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // When exec fails, this exit closes the last write end of the output pipe, and ReadUntil in
    // the parent sees end of file at once instead of waiting the 60 seconds.
    _exit(127);
  }
  // The parent must drop the child's ends: with out[1] still open here, read() would never report
  // that the guest has gone.
  close(in[0]);
  close(out[1]);
  // Stored before the fork result is checked, so that Shutdown closes them in that case as well.
  toGuest_ = in[1];
  fromGuest_ = out[0];
  if (uml_ < 0) {
    error_ = "fork";
    return false;
  }
  std::string boot;
  if (!ReadUntil("@@ready", &boot, 60000)) {
    error_ = "the peer guest did not boot: " + boot.substr(boot.size() > 2000 ? boot.size() - 2000 : 0);
    return false;
  }
  return true;
}

// On success `text` gets everything up to and including the marker's line, and later bytes stay in
// buffered_ for the next call. On timeout or end of file `text` gets what has arrived so far, and
// the buffer is kept.
bool PppPeer::ReadUntil(const std::string &marker, std::string *text, int timeoutMs) {
  int64_t deadline = NowMs() + timeoutMs;
  for (;;) {
    size_t at = buffered_.find(marker);
    if (at != std::string::npos) {
      // The marker alone is not enough: "@@done 12" may arrive as "@@done 1" and "2", so the line
      // must be complete before its status is read.
      size_t end = buffered_.find('\n', at);
      if (end != std::string::npos) {
        *text = buffered_.substr(0, end + 1);
        buffered_.erase(0, end + 1);
        return true;
      }
    }
    int64_t left = deadline - NowMs();
    if (left <= 0) {
      *text = buffered_;
      return false;
    }
    struct pollfd wait = {fromGuest_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the deadline decides.
    if (poll(&wait, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[4096];
    ssize_t got = read(fromGuest_, chunk, sizeof(chunk));
    if (got <= 0) {
      *text = buffered_;
      return false;
    }
    // Carriage returns from the console are dropped, so callers see plain newlines.
    for (ssize_t i = 0; i < got; ++i)
      if (chunk[i] != '\r') buffered_.push_back(chunk[i]);
  }
}

bool PppPeer::Run(const std::string &line, std::string *output, int timeoutMs) {
  if (toGuest_ < 0) {
    error_ = "the peer guest is not running";
    return false;
  }
  std::string command = line + "\n";
  if (write(toGuest_, command.data(), command.size()) != static_cast<ssize_t>(command.size())) {
    error_ = "cannot write to the peer guest";
    return false;
  }
  std::string text;
  if (!ReadUntil("@@done ", &text, timeoutMs)) {
    error_ = "no answer from the peer guest to: " + line;
    return false;
  }
  // For "hello\n@@done 0\n" the marker is at 6, the status is read from 13, just past its seven
  // characters, and the output is "hello\n".
  size_t at = text.rfind("@@done ");
  int status = atoi(text.c_str() + at + 7);
  // Filled before the status is checked, so the caller also gets the output of a line that failed.
  if (output != nullptr) *output = text.substr(0, at);
  if (status != 0) {
    error_ = "peer guest: '" + line + "' exited " + std::to_string(status) + ": " + text.substr(0, at);
    return false;
  }
  return true;
}

bool PppPeer::StartServer(const PeerServerOptions &options) {
  StopServer();
  // Any value other than "pap" and "chap" means no authentication.
  std::string auth = options.auth == "pap" ? "require-pap\n" : options.auth == "chap" ? "require-chap\n" : "noauth\n";
  std::string pppdOptions = auth + "debug\nlogfile /tmp/share/pppd.log\nip-up-script /tmp/share/ip-up\n" +
                            "nodefaultroute\nlcp-echo-interval " + std::to_string(options.echoInterval) + "\n" +
                            "lcp-echo-failure " + std::to_string(options.echoFailure) + "\n";
  if (!options.dns1.empty()) pppdOptions += "ms-dns " + options.dns1 + "\n";
  if (!options.dns2.empty()) pppdOptions += "ms-dns " + options.dns2 + "\n";
  std::string secrets = "\"" + options.user + "\" * \"" + options.password + "\" *\n";
  // These files are written on the host and read in the guest under /tmp/share. The pppd wrapper
  // notes the time and then uses exec, so the real pppd keeps the process id pppoe-server started.
  if (!WriteFile(shareDir_ + "/pppd-options", pppdOptions) || !WriteFile(shareDir_ + "/secrets", secrets, 0600) ||
      !WriteFile(shareDir_ + "/ip-up", "#!/bin/sh\necho \"$1 $4 $5 $(date +%s.%N)\" >> /tmp/share/ip-up.log\n",
                 0755) ||
      !WriteFile(shareDir_ + "/pppd",
                 "#!/bin/sh\necho \"$(date +%s.%N)\" >> /tmp/share/pppd-start.log\nexec /usr/sbin/pppd \"$@\"\n", 0755)) {
    error_ = "cannot write the server's files";
    return false;
  }
  // The same secrets serve PAP and CHAP; -q makes the server start the wrapper in place of pppd.
  return Run("cp /tmp/share/secrets /etc/ppp/pap-secrets && cp /tmp/share/secrets /etc/ppp/chap-secrets && "
             "chmod 600 /etc/ppp/*-secrets && pppoe-server -I vec0 -L 10.9.0.1 -R 10.9.0.10 -N 8 -S BIOS "
             "-C ppp-test-ac -O /tmp/share/pppd-options -X /run/pppoe-server.pid -q /tmp/share/pppd");
}

bool PppPeer::StopServer() {
  // The server goes first so that it starts no new pppd, and the closing "true" makes stopping
  // succeed when nothing was running.
  return Run("[ -f /run/pppoe-server.pid ] && kill $(head -n 1 /run/pppoe-server.pid); "
             "for p in $(pidof pppd); do kill $p; done; sleep 0.5; rm -f /run/pppoe-server.pid; true");
}

std::string PppPeer::PppdLog() const { return ReadFile(shareDir_ + "/pppd.log"); }
std::string PppPeer::IpUpRecord() const { return ReadFile(shareDir_ + "/ip-up.log"); }
std::string PppPeer::PppdStarts() const { return ReadFile(shareDir_ + "/pppd-start.log"); }

bool PppPeer::SendPadt(unsigned sessionId, const std::string &clientMac) {
  return Run("pppoe -I vec0 -k -e " + std::to_string(sessionId) + ":" + clientMac);
}

// A new rule replaces the one before. Each end's egress covers one direction, so both ends
// together cover the link.
bool PppPeer::ApplyDrop(const std::string &rule) {
  ClearDrops();
  for (const auto &[ns, dev] : {std::pair{clientNs_, clientIf_}, std::pair{peerNs_, peerIf_}}) {
    std::string file = shareDir_ + "/nft-" + ns;
    std::string script = "table netdev ppp_test {\n  chain in {\n    type filter hook egress device \"" + dev +
                         "\" priority 0;\n    " + rule + "\n  }\n}\n";
    if (!WriteFile(file, script) || !Host("ip netns exec " + ns + " nft -f " + file)) return false;
  }
  return true;
}

bool PppPeer::DropAll() { return ApplyDrop("drop"); }
// 0x8864 is the PPPoE session stage; discovery frames (0x8863) still pass.
bool PppPeer::DropSessionFrames() { return ApplyDrop("ether type 0x8864 drop"); }
// The number drawn is 0 to 99, so 30 drops 30 of 100 frames in each direction, and a request with
// its answer gets through about 49 times in 100 (0.7 * 0.7).
bool PppPeer::DropPercent(int percent) { return ApplyDrop("numgen random mod 100 < " + std::to_string(percent) + " drop"); }

bool PppPeer::ClearDrops() {
  for (const std::string &ns : {clientNs_, peerNs_})
    system(("ip netns exec " + ns + " nft delete table netdev ppp_test >/dev/null 2>&1").c_str());
  return true;
}

// Safe to repeat: the pid, the descriptors and namespaces_ are reset once handled. The guest is
// ended before its namespace is deleted, since it runs inside it.
void PppPeer::Shutdown() {
  if (uml_ > 0) {
    std::string ignored;
    if (toGuest_ >= 0) {
      const char halt[] = "poweroff -f\n";
      if (write(toGuest_, halt, sizeof(halt) - 1) < 0) {
      }
    }
    int status = 0;
    int64_t deadline = NowMs() + 5000;
    // Polls every 20 ms for up to 5 seconds, then kills; the second waitpid reaps the killed
    // process.
    while (waitpid(uml_, &status, WNOHANG) == 0) {
      if (NowMs() > deadline) {
        kill(uml_, SIGKILL);
        waitpid(uml_, &status, 0);
        break;
      }
      usleep(20000);
    }
    uml_ = -1;
  }
  if (toGuest_ >= 0) close(toGuest_);
  if (fromGuest_ >= 0) close(fromGuest_);
  toGuest_ = fromGuest_ = -1;
  if (namespaces_) {
    // Deleting a namespace destroys the veth end in it, and with one end the whole pair.
    system(("ip netns del " + clientNs_ + " >/dev/null 2>&1").c_str());
    system(("ip netns del " + peerNs_ + " >/dev/null 2>&1").c_str());
    namespaces_ = false;
  }
  // PPP_PEER_KEEP=1 leaves the folder (pppd's log, the guest's console).
  std::error_code ignore;
  if (getenv("PPP_PEER_KEEP") == nullptr) fs::remove_all(shareDir_, ignore);
}
