// The forms probe driver in real firmware: Debian's OVMF boots in QEMU, its
// shell loads the probe from a FAT drive, and the probe prints the engine's
// model of every form set in OVMF's HII database. Each form set the image
// holds unchanged (same bytes as fv-extract took from the same image) must
// print exactly what host forms-dump prints for it, texts of its string ids
// included (the host loads string packages of the image with it); the
// firmware's tables and protocols must match our declarations; the frame
// the probe draws with gfx must be on the screen as the host draws it.
#include <gtest/gtest.h>
#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bitmap.h"
#include "driver_runtime.h"
#include "form_loading.h"
#include "form_model_text.h"
#include "form_tables.h"
#include "forms_dump.h"
#include "fv_decode.h"
#include "gfx_frame.h"
#include "passwords.h"
#include "qemu_machine.h"
#include "screen_image.h"
#include "uefi/hii/hii_package.h"
#include "uefi/protocols/hii_database.h"
#include "uefi_host/hii/host_hii.h"
#include "uefi_host/host_firmware.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// ctest runs each case in a process of its own, maybe at the same time: each
// process boots QEMU in a folder of its own.
fs::path RunDir() { return fs::path(QEMU_RUN_DIR) / std::to_string(getpid()); }

using qemu_test::ReadBytes;
using qemu_test::WriteBytes;

// What one QEMU run gave: the serial text, or why there is none, and the
// screen while the probe showed its gfx frame.
struct QemuRun {
  std::string serial;
  std::string log;        // QEMU's own output
  std::string failure;
  fs::path screen;        // the screen dump (PPM), empty when none was taken
};

// The line the probe writes once its gfx frame is on the screen.
const std::regex kGfxShown("forms-probe gfx width [0-9]+ height [0-9]+ status 0x[0-9a-f]{16}");

// Boots OVMF with the probe on a FAT drive under the given accelerator and
// waits for QEMU to end, at most `limit`; QEMU is killed past it, or at
// once when KVM reports an internal error. While the probe shows its gfx
// frame the screen is dumped and a key sent, which ends the frame's wait.
QemuRun RunQemu(const std::string &accel, std::chrono::seconds limit) {
  QemuRun run;
  fs::path dir = RunDir() / accel;
  fs::remove_all(dir);
  fs::create_directories(dir / "fat");
  fs::copy_file(FORMS_PROBE_DRIVER, dir / "fat" / "forms-probe.efi");
  if (PROBE_HAS_GFX) {
    fs::copy_file(GFX_FRAME_FONT, dir / "fat" / "frame.ttf");
    fs::copy_file(GFX_FRAME_IMAGE, dir / "fat" / "frame.png");
  }
  std::ofstream(dir / "fat" / "startup.nsh") << "fs0:\r\nload forms-probe.efi\r\nreset -s\r\n";
  fs::copy_file(OVMF_VARS_IMAGE, dir / "vars.fd");

  // The firmware's random number protocol, which password salts come from.
  qemu_test::QemuConfig config{QEMU_PROGRAM, OVMF_CODE_IMAGE, dir / "vars.fd", dir, dir / "fat", accel,
                               {"-device", "virtio-rng-pci"}};
  qemu_test::QemuMachine qemu;
  if (!qemu.Start(config, &run.failure)) return run;
  auto deadline = std::chrono::steady_clock::now() + limit;
  bool screenTaken = false;
  int status = 0;
  while (!qemu.Ended(&status)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      run.failure = "no end within " + std::to_string(limit.count()) + " s";
      break;
    }
    if (qemu.KvmFailed()) {
      run.failure = "KVM cannot run this firmware here";
      break;
    }
    if (!screenTaken && std::regex_search(qemu.Serial(), kGfxShown)) {
      screenTaken = true;
      fs::path ppm = dir / "gfx-screen.ppm";
      if (qemu.ScreenDump(ppm)) run.screen = ppm;
      qemu.SendKey("ret");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  bool ended = run.failure.empty();
  qemu.Kill();
  if (ended && status != 0) run.failure = "QEMU exited with " + std::to_string(status);
  run.serial = qemu.Serial();
  run.log = qemu.Log();
  return run;
}

// The serial text without terminal escapes and carriage returns, by line.
std::vector<std::string> CleanLines(const std::string &serial) {
  std::string text;
  for (size_t i = 0; i < serial.size(); i++) {
    if (serial[i] == '\x1b' && i + 1 < serial.size() && serial[i + 1] == '[') {
      i += 2;
      while (i < serial.size() && !(serial[i] >= '@' && serial[i] <= '~')) i++;
      continue;
    }
    if (serial[i] != '\r') text += serial[i];
  }
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Field(const std::string &line, const std::string &key) {
  std::istringstream in(line);
  for (std::string word; in >> word;) {
    if (word == key && in >> word) return word;
  }
  return "";
}

// One form set as the probe printed it.
struct ProbedFormSet {
  std::string header;
  std::string guid;
  uint32_t crc = 0;
  size_t bytes = 0;
  std::string dump;  // the forms-dump lines, each ending in a newline
};

struct ProbeOutput {
  bool complete = false;
  std::vector<ProbedFormSet> formSets;
  std::map<std::string, unsigned> protocolHandles;
  std::vector<std::string> tables;
  std::map<std::string, std::string> layouts;
  std::string zlibStatus;
  std::vector<std::string> pbkdf2;  // the "pbkdf2 ..." lines
  std::string password;             // the "password ..." line
  std::string gfx;                  // the "gfx ..." line
  std::string constructors;
  std::string loadStatus;
  std::vector<Bytes> loadedPackages;  // the packages the engine's loading took, in order
  std::string loadedModel;            // and the model it built
  std::string failure;
};

ProbeOutput ParseProbe(const std::vector<std::string> &lines) {
  ProbeOutput out;
  bool inside = false;
  ProbedFormSet *current = nullptr;
  std::string *block = nullptr;  // where the dump lines of the current block go
  for (const std::string &line : lines) {
    if (line == "forms-probe begin") {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (line.rfind("forms-probe ", 0) != 0) {
      if (block != nullptr) *block += line + "\n";
      continue;
    }
    current = nullptr;
    block = nullptr;
    std::istringstream words(line.substr(12));
    std::string kind;
    words >> kind;
    if (kind == "formset") {
      ProbedFormSet f;
      f.header = line;
      f.guid = Field(line, "guid");
      f.crc = static_cast<uint32_t>(std::stoul(Field(line, "crc"), nullptr, 16));
      f.bytes = std::stoul(Field(line, "bytes"));
      out.formSets.push_back(f);
      current = &out.formSets.back();
      block = &current->dump;
    } else if (kind == "protocol") {
      std::string name = Field(line, "protocol");
      out.protocolHandles[name] = static_cast<unsigned>(std::stoul(Field(line, "handles")));
    } else if (kind == "table") {
      out.tables.push_back(line);
    } else if (kind == "layout") {
      std::string name, verdict;
      words >> name >> verdict;
      out.layouts[name] = verdict;
    } else if (kind == "constructors") {
      words >> out.constructors;
    } else if (kind == "load") {
      out.loadStatus = Field(line, "status");
    } else if (kind == "item") {
      out.loadedPackages.emplace_back();
    } else if (kind == "hex" && !out.loadedPackages.empty()) {
      std::string hex;
      words >> hex;
      for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.loadedPackages.back().push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
      }
    } else if (kind == "model") {
      block = &out.loadedModel;
    } else if (kind == "zlib") {
      out.zlibStatus = Field(line, "status");
    } else if (kind == "pbkdf2") {
      out.pbkdf2.push_back(line);
    } else if (kind == "password") {
      out.password = line;
    } else if (kind == "gfx") {
      out.gfx = line;
    } else if (kind == "failed") {
      out.failure = line;
    } else if (kind == "end") {
      out.complete = std::to_string(out.formSets.size()) == Field(line, "end");
      break;
    }
  }
  return out;
}

// The form-set GUID of a forms package, as the dumps print it.
std::string GuidOf(const Bytes &forms) {
  EFI_GUID guid;
  memcpy(&guid, forms.data() + 6, sizeof guid);
  return GuidText(guid);
}

// The formset, page and varstore lines of a dump, without control counts.
std::string PagesAndVarstores(const std::string &dump) {
  std::istringstream in(dump);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("page ", 0) == 0) {
      kept += line.substr(0, line.rfind(" controls ")) + "\n";
    } else if (line.rfind("varstore ", 0) == 0 || line.rfind("formset ", 0) == 0) {
      kept += line + "\n";
    }
  }
  return kept;
}

// A package list holding this forms package, then these string packages.
Bytes ListOf(const Bytes &forms, const std::vector<Bytes> &strings = {}) {
  EFI_HII_PACKAGE_LIST_HEADER header = {};
  memcpy(&header.PackageListGuid, forms.data() + 6, sizeof(EFI_GUID));
  Bytes list(sizeof header);
  list.insert(list.end(), forms.begin(), forms.end());
  for (const Bytes &package : strings) list.insert(list.end(), package.begin(), package.end());
  EFI_HII_PACKAGE_HEADER end;
  end.Set(4, EFI_HII_PACKAGE_END);
  const uint8_t *endBytes = reinterpret_cast<const uint8_t *>(&end);
  list.insert(list.end(), endBytes, endBytes + sizeof end);
  header.PackageLength = static_cast<UINT32>(list.size());
  memcpy(list.data(), &header, sizeof header);
  return list;
}

// A forms package of the fixtures, and the runs of adjacent string packages
// of the same file. fv-extract puts every package of a driver in one file,
// while the driver may add them as several lists at run time (a library's
// forms with their strings, the driver's own with theirs): which run shares
// a list with the forms is known only in the firmware.
struct FixtureForms {
  Bytes forms;
  std::vector<std::vector<Bytes>> stringRuns;
};

// The forms packages of the fixtures fv-extract made from the booted image.
std::map<uint32_t, FixtureForms> FixtureFormsByCrc() {
  std::map<uint32_t, FixtureForms> forms;
  for (const auto &entry : fs::directory_iterator(OVMF_FIXTURE_DIR)) {
    if (entry.path().extension() != ".hpk") continue;
    Bytes list = ReadBytes(entry.path());
    std::vector<Bytes> formsOfList;
    std::vector<std::vector<Bytes>> runs(1);
    for (size_t pos = sizeof(EFI_HII_PACKAGE_LIST_HEADER); pos + 4 <= list.size();) {
      EFI_HII_PACKAGE_HEADER header;
      memcpy(&header, list.data() + pos, sizeof header);
      if (header.Type() == EFI_HII_PACKAGE_END || header.Length() < 4 || header.Length() > list.size() - pos) break;
      Bytes package(list.begin() + pos, list.begin() + pos + header.Length());
      if (header.Type() == EFI_HII_PACKAGE_FORMS) formsOfList.push_back(package);
      if (header.Type() == EFI_HII_PACKAGE_STRINGS) {
        runs.back().push_back(package);
      } else if (!runs.back().empty()) {
        runs.emplace_back();
      }
      pos += header.Length();
    }
    if (runs.back().empty()) runs.pop_back();
    for (const Bytes &package : formsOfList) {
      forms[fv::Crc32(package.data(), package.size())] = {package, runs};
    }
  }
  return forms;
}

// A dump without the texts of its string ids (the ids stay).
std::string WithoutTexts(const std::string &dump) {
  static const std::regex kText(" (title|prompt|help) (0x[0-9a-f]{4}) (\"[^\"]*\"|-)");
  return std::regex_replace(dump, kText, " $1 $2");
}

// Why the QEMU run cannot happen here, or "".
std::string MissingForQemu() {
  if (std::string(QEMU_PROGRAM).empty() || !fs::exists(QEMU_PROGRAM)) return "qemu-system-x86_64";
  if (!fs::exists(OVMF_CODE_IMAGE) || !fs::exists(OVMF_VARS_IMAGE)) return "Debian's OVMF images";
  if (std::string(FORMS_PROBE_DRIVER).empty() || !fs::exists(FORMS_PROBE_DRIVER))
    return "the probe driver (clang-14 and lld-14 build it)";
  return "";
}

// Boots the probe once: KVM where it runs this firmware, else the emulator.
// *serial: the serial text of the run that gave the whole output; *screen:
// its screen dump, when one was taken.
ProbeOutput Boot(std::string *serial, fs::path *screen, std::string *notes) {
  ProbeOutput output;
  for (const std::string &accel : qemu_test::QemuAccelerators()) {
    QemuRun run = RunQemu(accel, std::chrono::seconds(accel == "kvm" ? 30 : 120));
    output = ParseProbe(CleanLines(run.serial));
    *notes += accel + ": " + (run.failure.empty() ? "ran" : run.failure) + "\n";
    *serial = run.serial;
    *screen = run.screen;
    if (output.complete) break;
    *notes += run.log.substr(0, 2000);
  }
  return output;
}

// The serial log and the gfx screen the boot case leaves for the checking
// cases (ctest runs it first, as their fixture, so QEMU boots once).
fs::path SharedSerial() { return fs::path(QEMU_RUN_DIR) / "probe-serial.log"; }
fs::path SharedScreen() { return fs::path(QEMU_RUN_DIR) / "probe-gfx-screen.ppm"; }

// Puts a file in place whole, so a reader never sees part of it.
void ReplaceWhole(const fs::path &from, const fs::path &to) {
  fs::path partial = to.string() + ".part";
  fs::copy_file(from, partial, fs::copy_options::overwrite_existing);
  fs::rename(partial, to);
}

// A passing run leaves nothing behind; a failing one keeps its files.
void RemoveRunFilesIfPassed() {
  if (testing::UnitTest::GetInstance()->current_test_suite()->Passed()) fs::remove_all(RunDir());
}

class QemuBoot : public testing::Test {
 protected:
  static void TearDownTestSuite() { RemoveRunFilesIfPassed(); }
};

TEST_F(QemuBoot, OvmfLoadsTheProbeAndItPrintsWholly) {
  std::string missing = MissingForQemu();
  if (!missing.empty()) GTEST_SKIP() << missing << " not installed: scripts/deps.sh installs it";
  fs::remove(SharedSerial());
  fs::remove(SharedScreen());
  std::string serial, notes;
  fs::path screen;
  ProbeOutput output = Boot(&serial, &screen, &notes);
  ASSERT_TRUE(output.complete) << "no whole probe output (files in " << RunDir() << "):\n" << notes << output.failure;
  if (!screen.empty()) ReplaceWhole(screen, SharedScreen());
  fs::path log = RunDir() / "serial-whole.log";
  std::ofstream(log, std::ios::binary) << serial;
  ReplaceWhole(log, SharedSerial());
}

class QemuProbeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string missing = MissingForQemu();
    if (!missing.empty()) {
      skip_ = missing + " not installed: scripts/deps.sh installs it";
      return;
    }
    // The boot case's log when it is of this driver, else a boot of our own.
    std::error_code error;
    fs::path screen;
    if (fs::exists(SharedSerial()) &&
        fs::last_write_time(SharedSerial(), error) >= fs::last_write_time(FORMS_PROBE_DRIVER, error)) {
      Bytes text = ReadBytes(SharedSerial());
      output_ = ParseProbe(CleanLines(std::string(text.begin(), text.end())));
      notes_ = "from " + SharedSerial().string() + "\n";
      if (fs::exists(SharedScreen())) screen = SharedScreen();
    } else {
      std::string serial;
      output_ = Boot(&serial, &screen, &notes_);
    }
    screenNote_ = "no screen dump was taken";
    if (!screen.empty() && !qemu_test::ReadPpm(screen, &screen_, &screenNote_)) screen_ = {};
  }

  static void TearDownTestSuite() { RemoveRunFilesIfPassed(); }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(output_.complete) << "no whole probe output (files in " << RunDir() << "):\n"
                                  << notes_ << output_.failure;
  }

  static std::string skip_;
  static std::string notes_;
  static ProbeOutput output_;
  static qemu_test::ScreenImage screen_;  // the screen while the gfx frame was shown
  static std::string screenNote_;         // why screen_ is empty
};

std::string QemuProbeTest::skip_;
std::string QemuProbeTest::notes_;
ProbeOutput QemuProbeTest::output_;
qemu_test::ScreenImage QemuProbeTest::screen_;
std::string QemuProbeTest::screenNote_;

// Every form set in both places prints the same pages, questions and
// varstores in firmware as on the host.
TEST_F(QemuProbeTest, FormSetsInBothPrintTheSameModel) {
  std::map<uint32_t, FixtureForms> fixtures = FixtureFormsByCrc();
  ASSERT_FALSE(fixtures.empty()) << "no fixtures in " << OVMF_FIXTURE_DIR;
  fs::path hostDir = RunDir() / "host";
  fs::remove_all(hostDir);
  fs::create_directories(hostDir);
  fs::path previous = fs::current_path();
  fs::current_path(hostDir);  // the dumps name their files relative to it

  std::map<std::string, uint32_t> crcOfGuid;
  for (const auto &[crc, fixture] : fixtures) crcOfGuid[GuidOf(fixture.forms)] = crc;

  std::set<uint32_t> compared;
  std::string updated, unknown, textsChanged;
  size_t unchanged = 0, withTexts = 0;  // unchanged form sets; those the image's strings gave texts
  for (const ProbedFormSet &probed : output_.formSets) {
    SCOPED_TRACE(probed.header);
    auto fixture = fixtures.find(probed.crc);
    bool same = fixture != fixtures.end() && fixture->second.forms.size() == probed.bytes;
    if (!same) {
      // Updated at run time (labels filled in): the same form set, other
      // controls. Its pages and varstores are still the image's.
      auto byGuid = crcOfGuid.find(probed.guid);
      if (byGuid == crcOfGuid.end()) {
        unknown += " " + probed.guid;
        continue;
      }
      fixture = fixtures.find(byGuid->second);
      updated += " " + probed.guid;
    }
    char name[16];
    snprintf(name, sizeof name, "%08x.hpk", probed.crc);
    // The host dump with each run of the file's string packages, then with
    // none, until one gives the firmware's texts.
    std::vector<std::vector<Bytes>> candidates = fixture->second.stringRuns;
    candidates.emplace_back();
    std::string first;
    bool matched = false;
    for (const std::vector<Bytes> &strings : candidates) {
      WriteBytes(name, ListOf(fixture->second.forms, strings));
      std::string out, err;
      EXPECT_EQ(RunFormsDump({name}, &out, &err), 0) << err;
      EXPECT_EQ(err, "");
      if (first.empty()) first = out;
      matched = same ? probed.dump == out : PagesAndVarstores(probed.dump) == PagesAndVarstores(out);
      if (matched) {
        if (same && !strings.empty()) withTexts++;
        break;
      }
    }
    if (same) {
      if (!matched) {
        EXPECT_EQ(probed.dump, first) << "the firmware's model differs from the host's";
      }
      compared.insert(probed.crc);
      unchanged++;
    } else if (!matched) {
      // Strings the firmware changed at run time: the rest must agree.
      EXPECT_EQ(WithoutTexts(PagesAndVarstores(probed.dump)), WithoutTexts(PagesAndVarstores(first)))
          << "an updated form set's pages or varstores differ";
      textsChanged += " " + probed.guid;
    }
  }
  fs::current_path(previous);
  RecordProperty("updated_form_sets", updated);
  RecordProperty("form_sets_not_in_the_image", unknown);
  RecordProperty("updated_form_sets_with_texts_changed", textsChanged);
  EXPECT_EQ(withTexts, unchanged) << "unchanged form sets that did not print the image's texts";
  EXPECT_EQ(unknown, "") << "form sets that the image does not hold";
  EXPECT_GE(compared.size(), 4u) << "too few unchanged form sets to compare; updated ones:" << updated;
}

// The firmware's tables are the size our declarations give them, records it
// fills read right through them, the protocols OVMF always installs are
// found by our GUIDs, and the driver's globals are constructed.
TEST_F(QemuProbeTest, TablesAndProtocolsMatchOurDeclarations) {
  ASSERT_EQ(output_.tables.size(), 3u);
  for (const std::string &table : output_.tables) {
    EXPECT_EQ(Field(table, "signature"), "ok") << table;
    EXPECT_EQ(Field(table, "size"), Field(table, "ours")) << table;
  }
  EXPECT_EQ(output_.constructors, "ok") << "globals with constructors are initialised at load";
  EXPECT_EQ(output_.layouts, (std::map<std::string, std::string>{
                                {"loaded-image", "ok"}, {"graphics-output", "ok"}, {"simple-text-output", "ok"}}));
  for (const char *name :
       {"hii-database", "hii-string", "hii-config-routing", "hii-font", "hii-image", "hii-config-access",
        "form-browser2", "device-path", "device-path-to-text", "unicode-collation2", "component-name",
        "component-name2", "loaded-image", "loaded-image-device-path", "firmware-volume2", "decompress",
        "simple-file-system", "block-io", "disk-io", "simple-text-output", "simple-text-input",
        "simple-text-input-ex", "graphics-output", "acpi-table", "rng"}) {
    ASSERT_TRUE(output_.protocolHandles.count(name)) << name << " not probed";
    EXPECT_GT(output_.protocolHandles.at(name), 0u) << name << ": no handle carries our GUID";
  }
}

void AppendLine(void *context, const char *text, UINTN length) {
  static_cast<std::string *>(context)->append(text, length).push_back('\n');
}

// The engine's form loading over the whole HII database, on the host, with
// the packages the firmware's loading took installed in the same order
// (without strings: OVMF's drivers add some at run time, which no image
// holds, so the texts of the two models are not compared here).
std::string HostLoadedModel(const std::vector<Bytes> &packages) {
  std::string model;
  EXPECT_NE(HostFirmwareStart(), nullptr);
  EXPECT_EQ(HostHiiInstall(), EFI_SUCCESS);
  EFI_HII_DATABASE_PROTOCOL *db = HostHiiDatabase();
  for (size_t k = 0; k < packages.size(); k++) {
    Bytes list = ListOf(packages[k]);
    list[0] ^= static_cast<uint8_t>(k + 1);  // one package-list GUID each
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), nullptr,
                                 &handle),
              EFI_SUCCESS);
  }
  EXPECT_EQ(LoadSetupForms(), EFI_SUCCESS);
  FORMS_TEXT_STRINGS strings = {FormsTextEnglishString, HostHiiString()};
  FORMS_TEXT_SINK sink = {AppendLine, &model};
  EXPECT_EQ(PrintLoadedFormModelText(&strings, &sink), EFI_SUCCESS);
  FreeFormTables();
  HostFirmwareStop();
  return model;
}

// The engine's own form loading, run over OVMF's HII database, builds the
// model the host builds from the same packages (texts aside).
TEST_F(QemuProbeTest, EngineLoadingOverTheFirmwaresDatabaseGivesTheHostsModel) {
  EXPECT_EQ(output_.loadStatus, "0x0000000000000000");
  ASSERT_GE(output_.loadedPackages.size(), 4u);
  for (const Bytes &package : output_.loadedPackages) {
    ASSERT_GE(package.size(), 6u);
    EXPECT_EQ(package.size(), size_t(package[0] | package[1] << 8 | package[2] << 16)) << "the package came whole";
  }
  ASSERT_NE(output_.loadedModel, "");
  EXPECT_TRUE(std::regex_search(output_.loadedModel, std::regex(" title 0x[0-9a-f]{4} \"")))
      << "the firmware's model has its texts";
  EXPECT_EQ(WithoutTexts(output_.loadedModel), WithoutTexts(HostLoadedModel(output_.loadedPackages)));
}

// zlib from Debian's source, built for the firmware with our C runtime,
// round-trips a form set through deflate and inflate there.
TEST_F(QemuProbeTest, ZlibRoundTripsInFirmware) {
  if (!PROBE_HAS_ZLIB) GTEST_SKIP() << "the zlib source was not fetched (scripts/debian-sources.sh)";
  EXPECT_EQ(output_.zlibStatus, "0x0000000000000000");
}

// Bytes of a probe's hex field ("" or odd digits give what parses).
Bytes FromHex(const std::string &hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string ToHex(const Bytes &bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : bytes) hex += {kHex[b >> 4], kHex[b & 0xF]};
  return hex;
}

Bytes HostPbkdf2(const Bytes &password, const Bytes &salt, unsigned iterations, size_t keyBytes) {
  Bytes key(keyBytes);
  mbedtls_md_context_t context;
  mbedtls_md_init(&context);
  EXPECT_EQ(mbedtls_md_setup(&context, mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), 1), 0);
  EXPECT_EQ(mbedtls_pkcs5_pbkdf2_hmac(&context, password.data(), password.size(), salt.data(), salt.size(), iterations,
                                      static_cast<uint32_t>(keyBytes), key.data()),
            0);
  mbedtls_md_free(&context);
  return key;
}

// PBKDF2-HMAC-SHA256 of Mbed TLS built for the firmware gives the published
// keys, and the host library's for the same inputs.
TEST_F(QemuProbeTest, Pbkdf2InFirmwareGivesThePublishedKeys) {
  if (!PROBE_HAS_MBEDTLS) GTEST_SKIP() << "the mbedtls source was not fetched (scripts/debian-sources.sh)";
  static const std::map<std::string, std::string> kPublished = {
      {"passwd/salt/1",
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {"password/salt/4096", "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
  };
  std::set<std::string> seen;
  for (const std::string &line : output_.pbkdf2) {
    SCOPED_TRACE(line);
    Bytes password = FromHex(Field(line, "password")), salt = FromHex(Field(line, "salt"));
    std::string iterations = Field(line, "iterations"), key = Field(line, "key");
    ASSERT_FALSE(key.empty()) << "the firmware derived no key";
    std::string name = std::string(password.begin(), password.end()) + "/" + std::string(salt.begin(), salt.end()) +
                       "/" + iterations;
    ASSERT_TRUE(kPublished.count(name)) << name;
    EXPECT_EQ(key, kPublished.at(name));
    EXPECT_EQ(key, ToHex(HostPbkdf2(password, salt, std::stoul(iterations), key.size() / 2)));
    seen.insert(name);
  }
  EXPECT_EQ(seen.size(), kPublished.size());
}

// A setup password encoded in firmware is a salted hash, never the text:
// the firmware matches it in either case and refuses another text, accepts
// the earlier reversible form once, and the host accepts the same field.
TEST_F(QemuProbeTest, PasswordEncodedInFirmwareIsAHashTheHostAccepts) {
  if (!PROBE_HAS_MBEDTLS) GTEST_SKIP() << "the mbedtls source was not fetched (scripts/debian-sources.sh)";
  const std::string &line = output_.password;
  ASSERT_NE(line, "") << "the probe printed no password line";
  EXPECT_EQ(Field(line, "typed"), std::to_string(PASSWORD_MATCH_HASH)) << line;
  EXPECT_EQ(Field(line, "lower"), std::to_string(PASSWORD_MATCH_HASH)) << line;
  EXPECT_EQ(Field(line, "wrong"), std::to_string(PASSWORD_NO_MATCH)) << line;
  EXPECT_EQ(Field(line, "legacy"), std::to_string(PASSWORD_MATCH_LEGACY)) << line;

  Bytes field = FromHex(Field(line, "field"));
  ASSERT_EQ(field.size(), PASSWORD_FIELD_BYTES);
  EXPECT_EQ(field[0] | field[1] << 8, PASSWORD_HASH_TAG);
  // The salt comes from the firmware's random numbers: the same text
  // encoded twice has two salts.
  Bytes again = FromHex(Field(line, "again"));
  ASSERT_EQ(again.size(), PASSWORD_FIELD_BYTES);
  EXPECT_EQ(again[0] | again[1] << 8, PASSWORD_HASH_TAG);
  EXPECT_NE(Bytes(again.begin() + 2, again.begin() + 2 + PASSWORD_SALT_BYTES),
            Bytes(field.begin() + 2, field.begin() + 2 + PASSWORD_SALT_BYTES));
  std::string bytes(field.begin(), field.end());
  for (std::string text : {"PROBE PASS 7", "Probe Pass 7", "probe pass 7", "PROBE", "probe"}) {
    std::string wide;
    for (char c : text) wide += {c, '\0'};
    EXPECT_EQ(bytes.find(text), std::string::npos) << text;
    EXPECT_EQ(bytes.find(wide), std::string::npos) << text << " in UCS-2";
  }

  ASSERT_NE(HostFirmwareStart(), nullptr);
  EXPECT_EQ(MatchEncodedPassword(u"PROBE PASS 7", field.data(), field.size()), PASSWORD_MATCH_HASH);
  EXPECT_EQ(MatchEncodedPassword(u"Probe Pass 8", field.data(), field.size()), PASSWORD_NO_MATCH);
  HostFirmwareStop();
}

// The frame drawn with gfx in firmware (FreeType, libpng and zlib built
// from their Debian sources against our C runtime and maths functions) is
// on OVMF's screen pixel for pixel as the host's gfx draws it. The screen,
// the host's frame and, when they differ, a map of the differing pixels
// are kept among the shots.
TEST_F(QemuProbeTest, GfxFrameInFirmwareIsTheHostsDrawing) {
  if (!PROBE_HAS_GFX) GTEST_SKIP() << "the freetype or libpng1.6 source was not fetched (scripts/debian-sources.sh)";
  ASSERT_NE(output_.gfx, "") << "the probe printed no gfx line";
  ASSERT_EQ(Field(output_.gfx, "status"), "0x0000000000000000") << output_.gfx;
  EXPECT_EQ(Field(output_.gfx, "width"), std::to_string(kGfxFrameWidth));
  EXPECT_EQ(Field(output_.gfx, "height"), std::to_string(kGfxFrameHeight));
  ASSERT_GE(screen_.width, uint32_t(kGfxFrameWidth)) << screenNote_;
  ASSERT_GE(screen_.height, uint32_t(kGfxFrameHeight)) << screenNote_;

  Bytes font = ReadBytes(GFX_FRAME_FONT), png = ReadBytes(GFX_FRAME_IMAGE);
  ASSERT_NE(HostFirmwareStart(), nullptr);
  gfx::Bitmap host;
  ASSERT_EQ(DrawGfxFrame(font.data(), font.size(), png.data(), png.size(), &host), EFI_SUCCESS);

  qemu_test::ScreenImage hostImage, difference;
  hostImage.width = difference.width = kGfxFrameWidth;
  hostImage.height = difference.height = kGfxFrameHeight;
  hostImage.rgb.resize(size_t(kGfxFrameWidth) * kGfxFrameHeight * 3);
  difference.rgb = hostImage.rgb;
  size_t differing = 0;
  std::string first;
  for (int32_t y = 0; y < kGfxFrameHeight; y++) {
    const uint32_t *row = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(host.pixels()) +
                                                             size_t(y) * host.rowBytes());
    for (int32_t x = 0; x < kGfxFrameWidth; x++) {
      uint32_t want = row[x] & 0xFFFFFF, got = screen_.Pixel(uint32_t(x), uint32_t(y));
      uint8_t *h = &hostImage.rgb[(size_t(y) * kGfxFrameWidth + x) * 3];
      h[0] = uint8_t(want >> 16), h[1] = uint8_t(want >> 8), h[2] = uint8_t(want);
      if (want == got) continue;
      uint8_t *d = &difference.rgb[(size_t(y) * kGfxFrameWidth + x) * 3];
      d[0] = 0xFF;
      if (differing++ == 0) {
        char text[96];
        snprintf(text, sizeof text, "first at (%d, %d): host %06x, firmware %06x", x, y, want, got);
        first = text;
      }
    }
  }
  HostFirmwareStop();

  fs::create_directories(QEMU_PROBE_SHOTS);
  std::string why;
  EXPECT_TRUE(qemu_test::WritePng(fs::path(QEMU_PROBE_SHOTS) / "gfx-firmware-screen.png", screen_, &why)) << why;
  EXPECT_TRUE(qemu_test::WritePng(fs::path(QEMU_PROBE_SHOTS) / "gfx-host-frame.png", hostImage, &why)) << why;
  fs::path map = fs::path(QEMU_PROBE_SHOTS) / "gfx-differing-pixels.png";
  fs::remove(map);
  if (differing != 0) {
    EXPECT_TRUE(qemu_test::WritePng(map, difference, &why)) << why;
  }
  EXPECT_EQ(differing, 0u) << first << " (the pixels in " << map << ")";
}

}  // namespace
