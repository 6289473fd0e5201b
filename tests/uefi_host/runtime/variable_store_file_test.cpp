// The persisted store: survives a restart, keeps volatile variables out,
// survives a crash in the middle of a write, keeps what a damaged file
// still holds, reads the earlier format and refuses a path that is no file.
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <functional>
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

// A damaged store keeps every variable that is still whole: the file is
// kept aside as it was, the kept ones are stored again at once (so a later
// start finds them undamaged), and the load says which were lost.
TEST_F(VariableStoreFileTest, DamagedStoreKeepsWhatIsWholeAndIsSetAside) {
  ASSERT_EQ(rt_->SetVariable(u"First", &kTestGuidA, kNvBs, 5, "first"), EFI_SUCCESS);
  ASSERT_EQ(rt_->SetVariable(u"Second", &kTestGuidA, kNvBs, 6, "second"), EFI_SUCCESS);
  HostFirmwareStop();
  const std::string good = ReadFile(config_.variableStorePath);
  ASSERT_EQ(good.compare(0, 4, "HVS2"), 0);
  auto flipped = [&good](size_t at) {
    std::string bytes = good;
    bytes[at] ^= 0x01;
    return bytes;
  };
  const size_t firstData = good.find("first"), secondData = good.find("second");
  ASSERT_NE(secondData, std::string::npos);
  std::string wrongMagic = good;
  wrongMagic[0] = 'X';
  struct Case {
    const char *what;
    std::string bytes;
    std::vector<const char16_t *> kept;
    std::vector<std::string> lost;
  } cases[] = {
      {"empty file", "", {}, {}},
      {"truncated in the second record", good.substr(0, good.size() - 9), {u"First"}, {}},
      {"a bit flipped in the second's data", flipped(secondData + 2), {u"First"}, {"Second"}},
      {"a bit flipped in the first's data", flipped(firstData), {u"Second"}, {"First"}},
      {"the first's data size changed", flipped(8 + 24 + 1), {}, {}},
      {"the count changed", flipped(4), {u"First", u"Second"}, {}},
      {"trailing bytes", good + "xyz", {u"First", u"Second"}, {}},
      {"wrong magic", wrongMagic, {}, {}},
      {"garbage", std::string(300, '\xA5'), {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(config_.variableStorePath, c.bytes);
    std::filesystem::remove(config_.variableStorePath + ".damaged");
    Start();
    EXPECT_TRUE(HostVariableStoreWasDamaged());
    for (const CHAR16 *name : {u"First", u"Second"}) {
      bool kept = std::find(c.kept.begin(), c.kept.end(), name) != c.kept.end();
      EXPECT_EQ(Has(rt_, name), kept);
    }
    EXPECT_EQ(HostVariableStoreLoadReport().kept, c.kept.size());
    EXPECT_EQ(HostVariableStoreLoadReport().lost, c.lost);
    EXPECT_EQ(ReadFile(config_.variableStorePath + ".damaged"), c.bytes) << "the damaged file is kept aside";
    EXPECT_EQ(rt_->SetVariable(u"Fresh", &kTestGuidA, kNvBs, 1, "f"), EFI_SUCCESS);
    Restart();
    EXPECT_FALSE(HostVariableStoreWasDamaged());
    EXPECT_TRUE(Has(rt_, u"Fresh"));
    for (const CHAR16 *name : c.kept) EXPECT_TRUE(Has(rt_, name)) << "stored again";
    HostFirmwareStop();
  }
  // Kept without a write in between: stored again at the start itself.
  WriteFile(config_.variableStorePath, flipped(secondData));
  Start();
  Restart();
  EXPECT_FALSE(HostVariableStoreWasDamaged());
  EXPECT_TRUE(Has(rt_, u"First"));
}

// A store written before records had their own check is read as it is and
// written in the new form at the next write.
TEST_F(VariableStoreFileTest, AStoreInTheEarlierFormatIsRead) {
  HostFirmwareStop();
  auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  std::string old = "HVS1" + u32(1) + u32(kNvBs) + std::string(reinterpret_cast<const char *>(&kTestGuidA), 16) +
                    u32(3) + u32(2) + std::string("O\0l\0d\0", 6) + "ok";
  old += u32(static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef *>(old.data()), old.size())));
  WriteFile(config_.variableStorePath, old);
  Start();
  EXPECT_FALSE(HostVariableStoreWasDamaged());
  std::string value;
  EXPECT_TRUE(Has(rt_, u"Old", &value));
  EXPECT_EQ(value, "ok");
  ASSERT_EQ(rt_->SetVariable(u"New", &kTestGuidA, kNvBs, 1, "n"), EFI_SUCCESS);
  EXPECT_EQ(ReadFile(config_.variableStorePath).compare(0, 4, "HVS2"), 0);
}

// A path that is no regular file holds no store: the firmware does not
// start (no read of a device that never ends), and the path is left alone.
TEST_F(VariableStoreFileTest, APathThatIsNoRegularFileIsRefused) {
  ASSERT_EQ(rt_->SetVariable(u"Kept", &kTestGuidA, kNvBs, 1, "k"), EFI_SUCCESS);
  HostFirmwareStop();
  const std::string real = dir_ + "/real.bin";
  std::filesystem::rename(config_.variableStorePath, real);
  const std::string before = ReadFile(real);
  const struct {
    const char *what;
    std::function<void(const std::string &)> make;
  } cases[] = {
      {"a link to a device", [](const std::string &at) { std::filesystem::create_symlink("/dev/zero", at); }},
      {"a link to a store", [&real](const std::string &at) { std::filesystem::create_symlink(real, at); }},
      {"a folder", [](const std::string &at) { std::filesystem::create_directory(at); }},
      {"a pipe", [](const std::string &at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    c.make(config_.variableStorePath);
    EXPECT_EQ(HostFirmwareStart(config_), nullptr);
    EXPECT_FALSE(HostFirmwareRunning());
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(config_.variableStorePath)));
    EXPECT_FALSE(std::filesystem::exists(config_.variableStorePath + ".damaged"));
    std::filesystem::remove(config_.variableStorePath);
  }
  EXPECT_EQ(ReadFile(real), before);
  Start();  // for the fixture's stop
}

}  // namespace
