// Running a soak run: each boot a setup-sim process on the run's state
// folder with a wall-clock bound, its end sorted, then the check of the
// state the boots left.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "soak.h"

namespace {

// Plays a run's boots one after another as child processes over one state folder, stopping at the
// first that does not end clean. RunSoak writes each script, RunProcess runs the program and
// collects its exit and output, and SortBootEnd turns those into an outcome and a signature. If
// the boots all end clean, a check boot and a forms dump over the same folder decide whether the
// state is damaged. The folder is emptied only at the start, because later boots depend on what
// earlier ones stored.
struct ProcessEnd {
  bool timedOut = false;
  bool signalled = false;
  int status = -1;  // exit status, or the signal
  std::string out, err;
};

// A file that cannot be opened reads as empty text.
std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

double Now() {
  timespec at{};
  // The monotonic clock keeps a change of the system time from moving a deadline.
  clock_gettime(CLOCK_MONOTONIC, &at);
  return at.tv_sec + at.tv_nsec / 1e9;
}

// Runs `arguments` (the program first) with its output in NAME.out and
// NAME.err of `dir`; a process still running after `seconds` is killed
// with its group.
ProcessEnd RunProcess(const std::vector<std::string> &arguments, const std::string &dir, const std::string &name,
                      unsigned seconds) {
  ProcessEnd end;
  std::string outPath = dir + "/" + name + ".out", errPath = dir + "/" + name + ".err";
  pid_t child = fork();
  if (child < 0) {
    end.err = "soak: cannot start a process";
    return end;
  }
  if (child == 0) {
    // The group is set here and again in the parent, so it exists whichever of the two runs first;
    // the kill on timeout needs it.
    setpgid(0, 0);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // With /dev/null as its input, the program meets an end of file instead of waiting on a
    // terminal.
    int none = open("/dev/null", O_RDONLY);
    // 127 stands for both a failed open and a failed exec; RunSoak reports it as a harness error
    // and not as a crash. _exit skips the exit handlers copied from the parent.
    if (out < 0 || err < 0 || none < 0) _exit(127);
    dup2(none, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char *> argv;
    for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  setpgid(child, child);
  double deadline = Now() + seconds;
  int raw = 0;
  for (;;) {
    // Polled without blocking, with a 20 ms pause between tries, so that the deadline can be
    // checked as well.
    pid_t done = waitpid(child, &raw, WNOHANG);
    if (done == child) break;
    if (Now() > deadline) {
      // The negative id kills the whole group, including processes the program started itself; the
      // blocking waitpid then reaps the child.
      kill(-child, SIGKILL);
      waitpid(child, &raw, 0);
      end.timedOut = true;
      break;
    }
    timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  // After a timeout the signal is our own SIGKILL, so it is not counted as the program's end.
  end.signalled = !end.timedOut && WIFSIGNALED(raw);
  end.status = end.timedOut ? -1 : end.signalled ? WTERMSIG(raw) : WEXITSTATUS(raw);
  end.out = ReadAll(outPath);
  end.err = ReadAll(errPath);
  return end;
}

bool Contains(const std::string &text, const char *what) { return text.find(what) != std::string::npos; }

// The line of `text` that holds `what`, without its end.
std::string LineWith(const std::string &text, const char *what) {
  // Only the first match counts, and no match gives an empty string, which callers take as "not
  // there".
  size_t at = text.find(what);
  if (at == std::string::npos) return "";
  size_t start = text.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  size_t stop = text.find('\n', at);
  return text.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
}

// The first frame of a sanitizer's stack that is in our code (not the
// sanitizer's own or the C library's), as "Function file:line".
std::string FirstOwnFrame(const std::string &report) {
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    size_t in_ = line.find(" in ");
    // Only stack lines pass: "    #1 0x55 in FakeFault /src/fake_fault.cpp:7:3" leaves "FakeFault
    // /src/fake_fault.cpp:7:3" as the frame and gives "FakeFault fake_fault.cpp:7:3".
    if (line.find("    #") != 0 || in_ == std::string::npos) continue;
    std::string frame = line.substr(in_ + 4);
    if (frame.find("__asan") == 0 || frame.find("__ubsan") == 0 || frame.find("__interceptor") == 0 ||
        frame.find("__sanitizer") == 0 || frame.find("/usr/") != std::string::npos || frame.find("abort") == 0 ||
        frame.find("raise") == 0 || frame.find("HostEndRun") == 0 || frame.find("libc") != std::string::npos) {
      continue;
    }
    size_t space = frame.find(' ');
    size_t slash = frame.rfind('/');
    std::string function = frame.substr(0, space);
    // The folder is dropped, so the signature does not depend on where the sources lie.
    std::string place = slash != std::string::npos ? frame.substr(slash + 1) : "";
    return function + (place.empty() ? "" : " " + place);
  }
  return "";
}

// How one boot's process ended, as a soak outcome; *signature names it.
SoakOutcome SortBootEnd(const ProcessEnd &end, bool powerCut, unsigned seconds, bool *leakChecked,
                        std::string *signature) {
  *leakChecked = false;
  // The tests run from the most telling evidence to the least: a sanitizer's report names the
  // fault better than the signal or exit status that follows it, so it must be looked for first.
  const std::string &err = end.err;
  if (end.timedOut) {
    *signature = "hang: no end within " + std::to_string(seconds) + " s";
    return SoakOutcome::kHang;
  }
  // A LeakSanitizer report counts as a crash too; kLeak is kept for the pool's own "memory: " line
  // below.
  for (const char *kind : {"ERROR: AddressSanitizer: ", "ERROR: LeakSanitizer: "}) {
    std::string line = LineWith(err, kind);
    if (line.empty()) continue;
    std::string what = line.substr(line.find(kind) + strlen(kind));
    // Only the first word is kept, such as "heap-use-after-free", since the addresses after it
    // vary.
    what = what.substr(0, what.find(' '));
    *signature = "crash: " + what + " in " + FirstOwnFrame(err);
    return SoakOutcome::kCrash;
  }
  std::string ub = LineWith(err, "runtime error: ");
  if (!ub.empty()) {
    // "/src/a.cpp:7:3: runtime error: ..." is cut to "a.cpp:7:3".
    std::string place = ub.substr(0, ub.find(": runtime error"));
    size_t slash = place.rfind('/');
    *signature = "crash: undefined behaviour at " + (slash == std::string::npos ? place : place.substr(slash + 1));
    return SoakOutcome::kCrash;
  }
  std::string ended = LineWith(err, "the run ended: ");
  if (!ended.empty()) {
    std::string why = ended.substr(ended.find("the run ended: ") + 15);
    // Cuts off the details in brackets; 15 above is the length of "the run ended: ".
    why = why.substr(0, why.find('('));
    // Counts and addresses differ from run to run; the kind of end does not.
    for (char &c : why) {
      // Replaced digit by digit: "its 5 event" becomes "its N event", but 12 becomes "NN".
      // Shrinking compares signatures, so they must match between runs.
      if (c >= '0' && c <= '9') c = 'N';
    }
    bool hang = Contains(why, "hangs");
    *signature = (hang ? "hang: " : "crash: ") + why;
    return hang ? SoakOutcome::kHang : SoakOutcome::kCrash;
  }
  if (end.signalled) {
    *signature = "crash: signal " + std::to_string(end.status) + " in " + FirstOwnFrame(err);
    return SoakOutcome::kCrash;
  }
  // Status 86 is a clean end only for a boot with a power cut armed; in any other boot it falls
  // through to the crash below.
  if (powerCut && end.status == 86) return SoakOutcome::kClean;
  // Status 1 passes as well, since a script can end while a prompt still waits; such a boot gets
  // no pool check.
  if (end.status != 0 && end.status != 1) {
    *signature = "crash: exit status " + std::to_string(end.status);
    return SoakOutcome::kCrash;
  }
  // A boot that cannot bring the driver up on the folder the boots before
  // left.
  for (const char *failure : {"the setup driver failed to start", "the setup driver does not load",
                              "the host firmware cannot start", "cannot be installed", "cannot be announced"}) {
    if (Contains(err, failure)) {
      *signature = "damaged state: " + LineWith(err, failure);
      return SoakOutcome::kDamaged;
    }
  }
  // Only a boot whose driver was not cut off by a reset, a hand-over or
  // the script's end inside a screen has its pool checked.
  bool orderly = end.status == 0 && !Contains(end.out, "\nreset: ") && !Contains(end.out, "\nboot: Boot");
  // The leading newline matches these words only at the start of a line, so the same words inside
  // a line do not count.
  if (orderly) {
    *leakChecked = true;
    std::string memory = LineWith(end.out, "memory: ");
    // A "memory: " line means blocks were left; its text without the 8-character label becomes the
    // signature.
    if (!memory.empty()) {
      *signature = "leak: " + memory.substr(memory.find("memory: ") + 8);
      return SoakOutcome::kLeak;
    }
  }
  return SoakOutcome::kClean;
}

bool WriteText(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Flushed before the state is read, so that a write error held back by the buffer is still
  // reported.
  return static_cast<bool>(out.flush());
}

std::string Joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  return text;
}

std::string Report(const ProcessEnd &end) {
  return "---- standard output\n" + end.out + "---- standard error\n" + end.err;
}

}  // namespace

SoakResult RunSoak(const SoakMachine &machine, const SoakRun &run) {
  SoakResult result;
  std::string state = machine.workDir + "/state";
  std::error_code ignored;
  // Leftovers of an earlier run would change how this one ends and spoil a replay.
  std::filesystem::remove_all(state, ignored);
  std::filesystem::create_directories(state, ignored);
  for (size_t i = 0; i < run.boots.size(); i++) {
    const SoakBoot &boot = run.boots[i];
    std::string script = machine.workDir + "/boot" + std::to_string(i + 1) + ".txt";
    if (!WriteText(script, Joined(boot.lines))) {
      result.outcome = SoakOutcome::kHarness;
      result.signature = "cannot write " + script;
      return result;
    }
    std::vector<std::string> arguments = {machine.setupSim, "--once", "--headless", "--state", state, "--script",
                                          script, "--out", machine.workDir};
    if (boot.powerCutAfterWrite != 0) {
      arguments.push_back("--power-cut");
      arguments.push_back(std::to_string(boot.powerCutAfterWrite));
    }
    ProcessEnd end = RunProcess(arguments, machine.workDir, "boot" + std::to_string(i + 1), machine.bootSeconds);
    // When a signal ended the process, status holds the signal's number, so 127 is an exit status
    // only without one.
    if (end.status == 127 && !end.signalled) {
      result.outcome = SoakOutcome::kHarness;
      result.signature = "cannot run " + machine.setupSim;
      return result;
    }
    bool checked = false;
    std::string signature;
    SoakOutcome outcome = SortBootEnd(end, boot.powerCutAfterWrite != 0, machine.bootSeconds, &checked, &signature);
    // Counted before the outcome is looked at, so the failing boot is included.
    result.boots++;
    if (checked) result.leakChecked++;
    // An armed cut that the boot never reached is not counted.
    if (boot.powerCutAfterWrite != 0 && end.status == 86) result.powerCuts++;
    if (Contains(end.out, "\nreset: ")) result.resets++;
    if (Contains(end.out, "\nboot: Boot")) result.handOvers++;
    // Later boots are skipped, so the report and signature belong to the first failure.
    if (outcome != SoakOutcome::kClean) {
      result.outcome = outcome;
      result.signature = signature;
      result.report = "boot " + std::to_string(i + 1) + "\n" + Report(end);
      return result;
    }
  }
  // The check: the next boot on the folder brings the driver up and sets
  // up the engine (or stops at a password prompt the run left), and the
  // forms dump takes the folder's store.
  std::string script = machine.workDir + "/check.txt";
  WriteText(script, "setup\nprint 0 0 4\n");
  // No power cut is armed here and false is passed below, so status 86 would count as a crash.
  ProcessEnd check = RunProcess({machine.setupSim, "--once", "--headless", "--state", state, "--script", script},
                                machine.workDir, "check", machine.bootSeconds);
  bool checked = false;
  std::string signature;
  SoakOutcome outcome = SortBootEnd(check, false, machine.bootSeconds, &checked, &signature);
  // A password stored by the run can stop the check boot before "setup" runs; that still shows a
  // driver that started, so it passes in place of "setup: 0x0".
  bool prompted = check.status == 1 && Contains(check.err, "still waits at its prompt");
  bool started = Contains(check.out, "driver started: 0x0") && (prompted || Contains(check.out, "\nsetup: 0x0\n"));
  if (outcome != SoakOutcome::kClean || !started) {
    // A fault found by SortBootEnd keeps its own outcome; a boot that ended clean without setting
    // up the engine is damaged state.
    result.outcome = outcome != SoakOutcome::kClean ? outcome : SoakOutcome::kDamaged;
    result.signature = outcome != SoakOutcome::kClean ? signature
                                                      : "damaged state: the next boot does not set up the engine";
    result.report = "check boot\n" + Report(check);
    return result;
  }
  std::vector<std::string> dump = {machine.formsDump, "--state", state};
  dump.insert(dump.end(), machine.formFiles.begin(), machine.formFiles.end());
  ProcessEnd forms = RunProcess(dump, machine.workDir, "forms-dump", machine.bootSeconds);
  // The dump has no finer sorting: a timeout, a signal or a non-zero exit all mean damaged state.
  if (forms.timedOut || forms.signalled || forms.status != 0) {
    result.outcome = SoakOutcome::kDamaged;
    result.signature = "damaged state: forms-dump --state refuses it (" + LineWith(forms.err, "forms-dump: ") + ")";
    result.report = "forms-dump\n" + Report(forms);
    return result;
  }
  return result;
}
