// Runs setup-sim (or forms-dump) as its own process, as a restart of the
// simulated machine is a new process, and reads its state folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "uefi_host/runtime/variable_store.h"

struct SimRun {
  int status = -1;
  std::string out, err;
};

// Runs `program arguments`, standard output and error apart.
inline SimRun RunProgram(const std::string &program, const std::string &arguments, const std::string &folder) {
  SimRun run;
  std::string errPath = folder + "/stderr.txt";
  std::string command = program + " " + arguments + " 2>" + errPath;
  FILE *pipe = popen(command.c_str(), "r");
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof(buffer), pipe)) run.out += buffer;
  int raw = pipe ? pclose(pipe) : -1;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream err(errPath);
  std::stringstream text;
  text << err.rdbuf();
  run.err = text.str();
  return run;
}

class SimFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/setup-sim-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    state_ = dir_ + "/state";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // One boot with a script, stopping at a reset.
  SimRun Sim(const std::vector<std::string> &script, const std::string &extra = "",
             const std::string &state = std::string()) {
    std::string path = dir_ + "/script.txt";
    std::ofstream file(path);
    for (const std::string &line : script) file << line << "\n";
    file.close();
    return RunProgram(SETUP_SIM_PROGRAM,
                      "--once --state " + (state.empty() ? state_ : state) + " --script " + path + " " + extra, dir_);
  }
  HostVariableMap Store(const std::string &state = std::string()) {
    bool damaged = false;
    HostVariableMap map = LoadVariableFile((state.empty() ? state_ : state) + "/variables.bin", &damaged);
    EXPECT_FALSE(damaged);
    return map;
  }

  std::string dir_, state_;
};

// Bytes (hex) printed by the last "print NAME OFFSET WIDTH" script line.
inline std::string PrintedValue(const std::string &out, const std::string &name, unsigned offset) {
  std::istringstream in(out);
  std::string found;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word, index, variable, at, value;
    if (words >> word >> index >> variable >> at >> value && word == "value" && variable == name &&
        at == std::to_string(offset))
      found = value;
  }
  return found;
}
