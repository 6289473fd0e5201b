// The persisted store: survives a restart, keeps volatile variables out,
// survives a crash in the middle of a write, and copes with damaged files.
#include <fstream>
#include <iterator>

#include "runtime_fixture.h"

namespace {

using VariableStoreFileTest = RuntimeFixture;

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool Has(EFI_RUNTIME_SERVICES *rt, const CHAR16 *name, std::string *value = nullptr) {
  char data[64];
  UINTN size = sizeof(data);
  if (rt->GetVariable(name, &kTestGuidA, nullptr, &size, data) != EFI_SUCCESS) return false;
  if (value) value->assign(data, size);
  return true;
}

TEST_F(VariableStoreFileTest, NonVolatileVariablesSurviveARestart) {
  ASSERT_EQ(rt_->SetVariable(u"Kept", &kTestGuidA, kNvBsRt, 5, "hello"), EFI_SUCCESS);
  ASSERT_EQ(rt_->SetVariable(u"Gone", &kTestGuidA, EFI_VARIABLE_BOOTSERVICE_ACCESS, 3, "bye"), EFI_SUCCESS);
  ASSERT_EQ(rt_->SetVariable(u"Deleted", &kTestGuidA, kNvBs, 1, "x"), EFI_SUCCESS);
  ASSERT_EQ(rt_->SetVariable(u"Deleted", &kTestGuidA, kNvBs, 0, nullptr), EFI_SUCCESS);
  Restart();
  std::string value;
  EXPECT_TRUE(Has(rt_, u"Kept", &value));
  EXPECT_EQ(value, "hello");
  UINT32 attributes = 0;
  char data[8];
  UINTN size = sizeof(data);
  ASSERT_EQ(rt_->GetVariable(u"Kept", &kTestGuidA, &attributes, &size, data), EFI_SUCCESS);
  EXPECT_EQ(attributes, kNvBsRt);
  EXPECT_FALSE(Has(rt_, u"Gone"));
  EXPECT_FALSE(Has(rt_, u"Deleted"));
  EXPECT_FALSE(HostVariableStoreWasDamaged());
  EXPECT_FALSE(std::filesystem::exists(config_.variableStorePath + ".tmp"));
}

TEST_F(VariableStoreFileTest, EmptyPathKeepsTheStoreInMemory) {
  HostFirmwareStop();
  config_.variableStorePath.clear();
  Start();
  ASSERT_EQ(rt_->SetVariable(u"Mem", &kTestGuidA, kNvBs, 1, "m"), EFI_SUCCESS);
  EXPECT_TRUE(Has(rt_, u"Mem"));
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  Restart();
  EXPECT_FALSE(Has(rt_, u"Mem"));
}

// A crash while the new store is being written leaves the old store intact:
// the failed SetVariable reports EFI_DEVICE_ERROR and changes nothing.
TEST_F(VariableStoreFileTest, CrashInTheMiddleOfAWriteNeverTearsTheStore) {
  ASSERT_EQ(rt_->SetVariable(u"Old", &kTestGuidA, kNvBs, 3, "old"), EFI_SUCCESS);
  std::string before = ReadFile(config_.variableStorePath);
  for (long long cut : {0LL, 5LL, 20LL, static_cast<long long>(before.size())}) {
    SCOPED_TRACE(cut);
    HostVariableStoreCrashNextWrite(cut);
    EXPECT_EQ(rt_->SetVariable(u"New", &kTestGuidA, kNvBs, 3, "new"), EFI_DEVICE_ERROR);
    EXPECT_FALSE(Has(rt_, u"New"));
    HostVariableStoreCrashNextWrite(cut);
    EXPECT_EQ(rt_->SetVariable(u"Old", &kTestGuidA, kNvBs, 0, nullptr), EFI_DEVICE_ERROR);
    EXPECT_TRUE(Has(rt_, u"Old")) << "a failed delete keeps the variable";
    EXPECT_EQ(ReadFile(config_.variableStorePath), before);
  }
  Restart();
  EXPECT_FALSE(HostVariableStoreWasDamaged());
  std::string value;
  EXPECT_TRUE(Has(rt_, u"Old", &value));
  EXPECT_EQ(value, "old");
  EXPECT_FALSE(Has(rt_, u"New"));
  // The next write after a crash replaces the leftover temporary file.
  EXPECT_EQ(rt_->SetVariable(u"New", &kTestGuidA, kNvBs, 3, "new"), EFI_SUCCESS);
  Restart();
  EXPECT_TRUE(Has(rt_, u"New"));
}

TEST_F(VariableStoreFileTest, DamagedStoreIsSetAsideAndTheStoreStartsEmpty) {
  ASSERT_EQ(rt_->SetVariable(u"First", &kTestGuidA, kNvBs, 5, "first"), EFI_SUCCESS);
  ASSERT_EQ(rt_->SetVariable(u"Second", &kTestGuidA, kNvBs, 6, "second"), EFI_SUCCESS);
  HostFirmwareStop();
  const std::string good = ReadFile(config_.variableStorePath);
  ASSERT_GT(good.size(), 40u);

  std::string flipped = good;
  flipped[30] ^= 0x01;
  std::string wrongMagic = good;
  wrongMagic[0] = 'X';
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"truncated in a record", good.substr(0, good.size() - 9)},
      {"one bit flipped", flipped},
      {"wrong magic", wrongMagic},
      {"garbage", std::string(300, '\xA5')},
      {"trailing bytes", good + "xyz"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(config_.variableStorePath, c.bytes);
    std::filesystem::remove(config_.variableStorePath + ".damaged");
    Start();
    EXPECT_TRUE(HostVariableStoreWasDamaged());
    EXPECT_FALSE(Has(rt_, u"First"));
    EXPECT_EQ(ReadFile(config_.variableStorePath + ".damaged"), c.bytes) << "the damaged file is kept aside";
    EXPECT_EQ(rt_->SetVariable(u"Fresh", &kTestGuidA, kNvBs, 1, "f"), EFI_SUCCESS);
    HostFirmwareStop();
  }
  Start();
  EXPECT_FALSE(HostVariableStoreWasDamaged());
  EXPECT_TRUE(Has(rt_, u"Fresh"));
}

}  // namespace
