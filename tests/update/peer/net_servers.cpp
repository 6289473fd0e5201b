/*
 * Builds a private network in a Linux namespace and runs dnsmasq, nginx and a small Python script
 * inside it through shell commands. Start comes first: it makes the directory, the veth pair and
 * the address that the two servers need, and starts the script that nginx and dnsmasq pass some
 * requests to. Names for dnsmasq have to be added before StartDnsmasq, which puts them on its
 * command line. Commands that go through Run leave their failure text in error_, and Shutdown
 * undoes the setup.
 */
#include "peer/net_servers.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// The DNS part steps over the labels to the zero byte and copies 5 bytes from there, the zero,
// type and class. For slow.example.test the zero is at 12 + 18 = 30, so the question is bytes 12
// to 34. The HTTP part sends 5004 body bytes: /early announces 100000, other paths give no length
// and end by closing.
const char kPythonPeer[] = R"PY(
import socket, socketserver, struct, sys, threading, time
# A DNS server that answers every A query after 300 ms with 10.77.0.1.
def dns():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 5353))
    while True:
        q, peer = s.recvfrom(512)
        end = 12
        while q[end] != 0:
            end += q[end] + 1
        question = q[12:end + 5]
        time.sleep(0.3)
        answer = q[:2] + b"\x81\x80" + b"\x00\x01\x00\x01\x00\x00\x00\x00" + question
        answer += b"\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04" + bytes([10, 77, 0, 1])
        s.sendto(answer, peer)
threading.Thread(target=dns, daemon=True).start()
# HTTP answers nginx passes on: a body shorter than its length, no length.
class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        line = self.rfile.readline().decode()
        while self.rfile.readline() not in (b"\r\n", b"\n", b""):
            pass
        body = b"PK\x03\x04" + b"x" * 5000
        if "/early" in line:
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" + body)
        else:
            self.wfile.write(b"HTTP/1.0 200 OK\r\n\r\n" + body)
socketserver.TCPServer.allow_reuse_address = True
socketserver.ThreadingTCPServer(("127.0.0.1", 8080), Handler).serve_forever()
)PY";

// A file that does not exist reads as an empty string, which the start loops rely on while a log
// has not been created yet.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The process id keeps parallel test processes apart, but two objects in one process would share
// these names. Linux allows 15 characters for an interface name; "net2-c" and a seven-digit id
// take 13.
NetServers::NetServers() {
  tag_ = std::to_string(getpid());
  ns_ = "net2-" + tag_;
  clientIf_ = "net2-c" + tag_;
  serverIf_ = "net2-s" + tag_;
  dir_ = "/tmp/net2-" + tag_;
}

NetServers::~NetServers() { Shutdown(); }

std::string NetServers::WhyUnavailable() {
  if (geteuid() != 0) return "needs root to make a network namespace";
  for (const char *program : {"dnsmasq", "nginx", "ethtool", "python3", "nft"}) {
    std::string check = std::string("command -v ") + program + " >/dev/null 2>&1";
    if (system(check.c_str()) != 0) return std::string(program) + " is not installed (scripts/deps.sh)";
  }
  return "";
}

// The output passes through a file in dir_ that each command overwrites, so dir_ must exist before
// the first call.
bool NetServers::Run(const std::string &command, std::string *output) {
  std::string captured = dir_ + "/command.out";
  int status = system((command + " >" + captured + " 2>&1").c_str());
  std::string text = ReadFile(captured);
  if (output != nullptr) *output = text;
  if (status != 0) error_ = command + ": " + text;
  return status == 0;
}

// The command is wrapped in single quotes for the inner shell and so must not contain one itself.
bool NetServers::InNamespace(const std::string &command, std::string *output) {
  return Run("ip netns exec " + ns_ + " sh -c '" + command + "'", output);
}

// The child leads its own process group, which lets Kill reach its descendants too. Both exec
// steps replace the process, so the returned pid becomes that of the server and not of a shell
// around it.
pid_t NetServers::Spawn(const std::string &command, const std::string &log) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    std::string line = "exec ip netns exec " + ns_ + " " + command + " >" + log + " 2>&1 </dev/null";
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  return pid;
}

void NetServers::Kill(pid_t *pid) {
  // Without this test a pid of -1 would turn into kill(1) and kill(-1), signalling init and then
  // every process the caller may signal.
  if (*pid <= 0) return;
  kill(-*pid, SIGTERM);
  // The group may not exist yet if the child has not reached setpgid, so the process is signalled
  // directly as well. waitpid then blocks until it has exited.
  kill(*pid, SIGTERM);
  waitpid(*pid, nullptr, 0);
  *pid = -1;
}

bool NetServers::Start() {
  // Clears what an earlier process with the same id may have left. This cannot use Run, whose
  // output file needs dir_.
  system(("ip netns del " + ns_ + " >/dev/null 2>&1; rm -rf " + dir_).c_str());
  mkdir(dir_.c_str(), 0755);
  mkdir((dir_ + "/www").c_str(), 0755);
  // Set before the first step that can fail, so that Shutdown also removes a half-built setup.
  made_ = true;
  const std::string n = "ip -n " + ns_ + " ";
  // Both veth ends stay in the namespace and the client end gets no address. The loopback must be
  // up because the Python peer listens on 127.0.0.1.
  if (!Run("ip netns add " + ns_) || !Run(n + "link set lo up") ||
      !Run(n + "link add " + clientIf_ + " type veth peer name " + serverIf_) ||
      !Run(n + "addr add 10.77.0.1/24 dev " + serverIf_) || !Run(n + "link set " + serverIf_ + " up") ||
      !Run(n + "link set " + clientIf_ + " up"))
    return false;
  // The firmware's stack checks every checksum and takes frames of the MTU:
  // no offloads on the server end, no Linux IPv6 chatter on the client end.
  if (!InNamespace("ethtool -K " + serverIf_ + " tx off tso off gso off gro off; ethtool -K " + clientIf_ +
                   " tx off tso off gso off gro off; sysctl -qw net.ipv6.conf." + clientIf_ + ".disable_ipv6=1"))
    return false;
  std::ofstream(dir_ + "/peer.py") << kPythonPeer;
  python_ = Spawn("python3 " + dir_ + "/peer.py", dir_ + "/peer.log");
  return true;
}

bool NetServers::StartDnsmasq(const DnsmasqOptions &options) {
  // Allows a restart with other options; the old process has to release its ports first.
  StopDnsmasq();
  std::string command = "dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts --no-ping "
                        "--user=root --bind-interfaces --interface=" + serverIf_ +
                        " --listen-address=10.77.0.1 --dhcp-range=10.77.0.50,10.77.0.60,255.255.255.0," +
                        options.lease + " --dhcp-leasefile=" + dir_ + "/leases --pid-file=" + dir_ +
                        "/dnsmasq.pid --local=/example.test/ --address=/" + kServerName +
                        "/10.77.0.1 --server=/" + kSlowName + "/127.0.0.1#5353 --log-queries --log-dhcp --log-facility=-";
  for (const std::string &name : servedNames_) command += " --address=/" + name + "/10.77.0.1";
  // An option number without a value stops dnsmasq from sending its default, its own address, for
  // router (3) or DNS server (6).
  command += options.router ? " --dhcp-option=option:router,10.77.0.1" : " --dhcp-option=3";
  command += options.dnsServer ? " --dhcp-option=option:dns-server,10.77.0.1" : " --dhcp-option=6";
  dnsmasq_ = Spawn(command, dir_ + "/dnsmasq.log");
  // Waits up to 200 times 10 ms, about 2 seconds, for the log line that shows DHCP is ready.
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ReadFile(dir_ + "/dnsmasq.log").find("DHCP, IP range") != std::string::npos) return true;
  }
  error_ = "dnsmasq did not start: " + ReadFile(dir_ + "/dnsmasq.log");
  return false;
}

bool NetServers::StopDnsmasq() {
  Kill(&dnsmasq_);
  return true;
}

std::string NetServers::Leases() const { return ReadFile(dir_ + "/leases"); }

bool NetServers::PutFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::string full = dir_ + "/www/" + path;
  // The path reaches the shell unquoted inside dirname, so it must have no spaces or shell
  // characters.
  system(("mkdir -p \"$(dirname " + full + ")\"").c_str());
  std::ofstream out(full, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool NetServers::MakeZip(const std::string &path, const std::string &entryName, const std::vector<uint8_t> &data) {
  std::string raw = dir_ + "/entry.bin";
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char *>(data.data()),
                                            static_cast<std::streamsize>(data.size()));
  std::string full = dir_ + "/www/" + path;
  system(("mkdir -p \"$(dirname " + full + ")\"").c_str());
  // The stored name is given separately, or the entry would carry the path of entry.bin. It stands
  // in single quotes and must not contain one.
  return Run("python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED); "
             "z.write(sys.argv[2], sys.argv[3]); z.close()' " + full + " " + raw + " '" + entryName + "'");
}

bool NetServers::StartNginx() {
  // Without daemon and master process nginx stays the one process that Spawn started. The peer's
  // answer without a length reaches an HTTP/1.1 client chunked under /chunked, and under /nolength
  // it ends when the connection closes.
  std::ofstream(dir_ + "/nginx.conf")
      << "daemon off; master_process off; worker_processes 1; pid " << dir_ << "/nginx.pid;\n"
      << "error_log " << dir_ << "/nginx-error.log;\n"
      << "events { worker_connections 64; }\n"
      << "http { access_log " << dir_ << "/nginx-access.log; default_type application/octet-stream;\n"
      << " client_body_temp_path " << dir_ << "/tmp; proxy_temp_path " << dir_ << "/tmp;\n"
      << " fastcgi_temp_path " << dir_ << "/tmp; uwsgi_temp_path " << dir_ << "/tmp; scgi_temp_path " << dir_
      << "/tmp;\n"
      << " server { listen 10.77.0.1:80; listen 127.0.0.1:80; root " << dir_ << "/www;\n"
      << "  location /early { proxy_pass http://127.0.0.1:8080; }\n"
      << "  location /chunked { proxy_pass http://127.0.0.1:8080; }\n"
      << "  location /nolength { proxy_pass http://127.0.0.1:8080; chunked_transfer_encoding off; }\n"
      << " }\n}\n";
  mkdir((dir_ + "/tmp").c_str(), 0755);
  nginx_ = Spawn("nginx -c " + dir_ + "/nginx.conf", dir_ + "/nginx.log");
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (access((dir_ + "/nginx.pid").c_str(), F_OK) == 0) return true;
  }
  error_ = "nginx did not start: " + ReadFile(dir_ + "/nginx-error.log") + ReadFile(dir_ + "/nginx.log");
  return false;
}

bool NetServers::DropTcp() {
  // The escaped semicolon gets past the inner shell and reaches nft. DNS and DHCP go on working
  // over UDP, but nginx's own TCP connections to the Python peer are dropped too.
  return InNamespace("nft add table inet net2; nft add chain inet net2 out { type filter hook output priority 0 \\; }; "
                     "nft add rule inet net2 out ip protocol tcp drop; "
                     "nft add chain inet net2 in { type filter hook input priority 0 \\; }; "
                     "nft add rule inet net2 in ip protocol tcp drop");
}

bool NetServers::DropPercent(int percent) {
  // Acts on frames leaving the server end. The random number runs from 0 to 99, so 30 drops about
  // 30 in 100. A second call adds a rule instead of replacing it: 10 and then 20 drop about 28 in
  // 100, so call ClearDrops in between.
  return InNamespace("nft add table netdev net2; nft add chain netdev net2 out { type filter hook egress device " +
                     serverIf_ + " priority 0 \\; }; nft add rule netdev net2 out numgen random mod 100 lt " +
                     std::to_string(percent) + " drop");
}

bool NetServers::ClearDrops() {
  // The closing "true" makes deleting a table that does not exist count as success, so this can be
  // called with no drops set.
  InNamespace("nft delete table inet net2; true");
  return InNamespace("nft delete table netdev net2; true");
}

// The servers stop before their namespace and directory go; deleting the namespace takes the veth
// pair with it. Setting NET2_PEER_KEEP to any value keeps the directory and its logs. A second
// call finds the pids at -1 and made_ false and does nothing.
void NetServers::Shutdown() {
  Kill(&nginx_);
  Kill(&dnsmasq_);
  Kill(&python_);
  if (!made_) return;
  system(("ip netns del " + ns_ + " >/dev/null 2>&1").c_str());
  if (getenv("NET2_PEER_KEEP") == nullptr) system(("rm -rf " + dir_).c_str());
  made_ = false;
}
