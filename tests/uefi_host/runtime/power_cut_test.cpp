// The power-cut switch of the variable store: the process ends right after
// the chosen persisting write, and the store file then holds exactly the
// writes before and including it.
#include <sys/wait.h>

#include <string>
#include <vector>

#include "runtime_fixture.h"

namespace {

using PowerCutTest = RuntimeFixture;

// Five persisting writes (A=1, B=1, V volatile, A=2, delete B, C=3).
void RunWrites(EFI_RUNTIME_SERVICES *rt) {
  const uint8_t one = 1, two = 2, three = 3;
  rt->SetVariable(u"A", &kTestGuidA, kNvBs, 1, &one);
  rt->SetVariable(u"B", &kTestGuidA, kNvBs, 1, &one);
  rt->SetVariable(u"V", &kTestGuidA, EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, &one);
  rt->SetVariable(u"A", &kTestGuidA, kNvBs, 1, &two);
  rt->SetVariable(u"B", &kTestGuidA, kNvBs, 0, nullptr);
  rt->SetVariable(u"C", &kTestGuidA, kNvBs, 1, &three);
}

// Value of a variable after a restart, -1 when missing.
int ValueOf(EFI_RUNTIME_SERVICES *rt, const CHAR16 *name) {
  uint8_t value = 0;
  UINTN size = sizeof(value);
  return EFI_ERROR(rt->GetVariable(name, &kTestGuidA, nullptr, &size, &value)) ? -1 : value;
}

TEST_F(PowerCutTest, StopsAfterTheChosenWriteAndKeepsEveryEarlierWrite) {
  struct Case {
    uint64_t cutAfter;
    int a, b, c;
  } cases[] = {
      {1, 1, -1, -1}, {2, 1, 1, -1}, {3, 2, 1, -1}, {4, 2, -1, -1}, {5, 2, -1, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("cut after write " + std::to_string(c.cutAfter));
    HostFirmwareStop();
    std::filesystem::remove(config_.variableStorePath);
    Start();
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      HostVariableStoreStopAfterWrite(c.cutAfter);
      RunWrites(rt_);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kHostPowerCutExitStatus);
    Restart();
    EXPECT_FALSE(HostVariableStoreWasDamaged());
    EXPECT_EQ(ValueOf(rt_, u"A"), c.a);
    EXPECT_EQ(ValueOf(rt_, u"B"), c.b);
    EXPECT_EQ(ValueOf(rt_, u"C"), c.c);
    EXPECT_EQ(ValueOf(rt_, u"V"), -1);
  }
}

TEST_F(PowerCutTest, DisarmedSwitchAndWriteCount) {
  HostVariableStoreStopAfterWrite(2);
  HostVariableStoreStopAfterWrite(0);
  uint64_t before = HostVariableStoreWriteCount();
  RunWrites(rt_);
  EXPECT_EQ(HostVariableStoreWriteCount() - before, 5u);
  Restart();
  EXPECT_EQ(ValueOf(rt_, u"C"), 3);
}

}  // namespace
