// The variable cache over the parsed all_questions form set: byte access,
// the user-change rules, values fitted to their varstore, the language and
// order conversions, and the defaults caches with the NVAR images.
#include <algorithm>
#include <cstring>

#include "boot_order_selection.h"
#include "form_loading.h"
#include "form_update_queue.h"
#include "gui_setup_seams.h"
#include "setup_engine/forms/forms_test_support.h"
#include "uefi_host/boot/host_boot.h"
#include "uefi_host/hii/host_hii.h"
#include "driver_runtime.h"
#include "engine_fixture.h"
#include "form_seams.h"
#include "form_tables.h"
#include "hii_strings.h"
#include "setup_defaults.h"
#include "setup_save.h"
#include "variable_cache.h"

namespace engine_test {
namespace {

class CacheTest : public EngineTest {
 protected:
  uint32_t Options() { return IndexOf(u"Options", kFormSetGuid); }
};

TEST_F(CacheTest, ByteAccessGrowsOnWriteAndReadsZerosPastTheEntry) {
  BootToSetup();
  uint32_t fresh = 13;  // a fixed variable storage does not have
  ASSERT_EQ(Cached(fresh), Bytes());
  uint8_t two[2] = {0xAB, 0xCD};
  ASSERT_EQ(PutSetupValue(fresh, 10, 2, two), EFI_SUCCESS);
  Bytes expected(12, 0);
  expected[10] = 0xAB;
  expected[11] = 0xCD;
  EXPECT_EQ(Cached(fresh), expected);

  uint32_t eight = Options();
  ASSERT_NE(eight, UINT32_MAX);
  Bytes value = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(PutSetupValue(eight, 0, 8, value.data()), EFI_SUCCESS);
  struct Row {
    uint32_t offset;
    Bytes read;
  } rows[] = {{6, {7, 8, 0, 0}}, {8, {0, 0, 0, 0}}, {200, {0, 0, 0, 0}}, {0, {1, 2, 3, 4}}};
  for (const Row &row : rows) {
    Bytes out(4, 0xEE);
    EXPECT_EQ(GetSetupValue(eight, row.offset, 4, out.data(), 0), EFI_SUCCESS);
    EXPECT_EQ(out, row.read) << "offset " << row.offset;
  }
  Bytes out(4);
  EXPECT_EQ(GetSetupValue(gVariableCacheEntries, 0, 4, out.data(), 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetSetupValue(eight, 0, 0, out.data(), 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(SetSetupValue(eight, 0, 4, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(CacheTest, OnlyUserIndexesRaiseTheModifiedHookAndFlag) {
  BootToSetup();
  struct Row {
    uint32_t index;
    bool counts;
  } rows[] = {{4, false}, {9, false}, {15, false}, {16, true}, {21, true}, {24, false}, {30, false}, {2, true}};
  for (const Row &row : rows) {
    gSetupValuesModified = 0;
    uint8_t byte = 1;
    ASSERT_EQ(SetSetupValue(row.index, 0, 1, &byte), EFI_SUCCESS) << row.index;
    EXPECT_EQ(gSetupValuesModified, row.counts ? 1 : 0) << "index " << row.index;
    EXPECT_EQ(Cached(row.index).at(0), 1) << "the cache changes either way";
  }
}

TEST_F(CacheTest, StoredValuesKeepTheirBytesAndASaveWritesOnlyWhatChanged) {
  // "Options" is an 8-byte EFI varstore: storage (and so the operating
  // system) may hold it shorter or longer.
  for (size_t stored : {size_t(3), size_t(8), size_t(20)}) {
    SCOPED_TRACE(stored);
    BootFirmware();
    Bytes value(stored);
    for (size_t i = 0; i < stored; i++) value[i] = uint8_t(0x10 + i);
    ASSERT_EQ(StoreVariable(u"Options", kFormSetGuid, value, 3), EFI_SUCCESS);
    ASSERT_EQ(StartDriver(), EFI_SUCCESS);
    ASSERT_EQ(InitSetupData(), EFI_SUCCESS);
    Bytes cached = Cached(Options());
    // A shorter value reads as padded to the varstore, a longer one whole.
    ASSERT_EQ(cached.size(), std::max<size_t>(stored, 8));
    for (size_t i = 0; i < cached.size(); i++) EXPECT_EQ(cached[i], i < stored ? uint8_t(0x10 + i) : 0) << i;

    ASSERT_TRUE(SaveSetupChanges(nullptr));
    EXPECT_EQ(StoredVariable(u"Options", kFormSetGuid), value) << "nothing changed: storage is left as it was";

    uint8_t changed = 0x7E;
    ASSERT_EQ(SetSetupValue(Options(), 1, 1, &changed), EFI_SUCCESS);
    ASSERT_TRUE(SaveSetupChanges(nullptr));
    Bytes expected = cached;
    expected[1] = changed;
    EXPECT_EQ(StoredVariable(u"Options", kFormSetGuid), expected) << "the change, and every byte past the varstore";
    PowerOff();
  }
}

TEST_F(CacheTest, LanguageIsCachedAsItsCodeAndReadAsItsIndex) {
  static CHAR8 english[] = "en-US";
  static CHAR8 french[] = "fr-FR";
  LANGUAGE_ENTRY table[2] = {{english, nullptr, nullptr, 0}, {french, nullptr, nullptr, 0}};
  gLanguageTable = table;
  gLanguageCount = 2;
  BootToSetup();
  UINT16 index = 1;
  ASSERT_EQ(SetSetupValue(VARIABLE_INDEX_LANGUAGE, 0, 2, &index), EFI_SUCCESS);
  EXPECT_EQ(Cached(VARIABLE_INDEX_LANGUAGE), (Bytes{'f', 'r', '-', 'F', 'R', 0}));
  EXPECT_EQ(StoredVariable(u"SetupLanguage", kEngineVarGuid), (Bytes{'f', 'r', '-', 'F', 'R', 0}))
      << "the language is written through at once";
  UINT16 read = 0xEEEE;
  ASSERT_EQ(GetSetupValue(VARIABLE_INDEX_LANGUAGE, 0, 2, &read, 0), EFI_SUCCESS);
  EXPECT_EQ(read, 1);
  // An index outside the table is refused as a conversion: the raw bytes
  // stay in the cache but never reach storage as a language code.
  index = 7;
  SetSetupValue(VARIABLE_INDEX_LANGUAGE, 0, 2, &index);
  EXPECT_EQ(StoredVariable(u"SetupLanguage", kEngineVarGuid), (Bytes{'f', 'r', '-', 'F', 'R', 0}));
  // An unknown cached code reads as its raw bytes.
  PutSetupValue(VARIABLE_INDEX_LANGUAGE, 0, 3, "xx");
  char raw[3] = {};
  ASSERT_EQ(GetSetupValue(VARIABLE_INDEX_LANGUAGE, 0, 3, raw, 0), EFI_SUCCESS);
  EXPECT_STREQ(raw, "xx");
  gLanguageTable = nullptr;
  gLanguageCount = 0;
}

TEST_F(CacheTest, CachedOrdersShowPlaceholdersForDisabledEntries) {
  BOOT_OPTION options[3] = {};
  options[0].Number = 1;
  options[0].Attributes = LOAD_OPTION_ACTIVE;
  options[1].Number = 2;
  options[1].Attributes = 0;
  options[2].Number = 3;
  options[2].Attributes = LOAD_OPTION_HIDDEN;
  gBootOptions = options;
  gBootOptionCount = 3;
  BootFirmware();
  ASSERT_EQ(StoreVariable(u"BootOrder", kGlobalGuid, {2, 0, 1, 0, 3, 0, 9, 0}), EFI_SUCCESS);
  // One group of two devices, the second not booted; then a record whose
  // length runs past the value, which ends the walk.
  Bytes legacy = {2, 0, 0, 0, 6, 0, 0x01, 0x00, 0x02, 0xFF};
  legacy.insert(legacy.end(), {3, 0, 0, 0, 0x40, 0, 0x03, 0x01});
  ASSERT_EQ(StoreVariable(u"LegacyDevOrder", EFI_GUID_INIT(0xA56074DB, 0x65FE, 0x45F7, 0xBD, 0x21, 0x2D, 0x2B, 0xDD,
                                                           0x8E, 0x96, 0x52),
                          legacy),
            EFI_SUCCESS);
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  EXPECT_EQ(Cached(VARIABLE_INDEX_BOOT_ORDER), (Bytes{0xFF, 0xFF, 1, 0, 3, 0, 9, 0}))
      << "only an existing option that is neither active nor hidden becomes the placeholder";
  Bytes cachedLegacy = Cached(VARIABLE_INDEX_LEGACY_DEV_ORDER);
  ASSERT_EQ(cachedLegacy.size(), legacy.size());
  EXPECT_EQ(cachedLegacy[6], 0x01);
  EXPECT_EQ(cachedLegacy[8], 0xFF);
  EXPECT_EQ(cachedLegacy[9], 0xFF);
  EXPECT_EQ(cachedLegacy[16], 0x03) << "the damaged record is left alone";
  EXPECT_EQ(cachedLegacy[17], 0x01);
  gBootOptions = nullptr;
  gBootOptionCount = 0;
}

TEST_F(CacheTest, ReadOnlyVariableKeepsItsStoredValueOnWrite) {
  std::vector<VariableSpec> variables = StandardVariables();
  variables[14].flags |= VARIABLE_FLAG_READ_ONLY;
  BootFirmware(BuildBlob(kOwnFormSetGuid, variables));
  ASSERT_EQ(StoreVariable(u"FixedF", kEngineVarGuid, {1, 2, 3, 4}), EFI_SUCCESS);
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  uint8_t edited[4] = {9, 9, 9, 9};
  ASSERT_EQ(PutSetupValue(14, 0, 4, edited), EFI_SUCCESS);
  EXPECT_EQ(WriteSetupVariable(14, edited, 4), EFI_SUCCESS);
  EXPECT_EQ(Cached(14), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(StoredVariable(u"FixedF", kEngineVarGuid), (Bytes{1, 2, 3, 4}));
}

// A package list of one form set with a 4-byte varstore "Extra" (a buffer
// varstore, or an EFI variable one read from the variable store) and one
// checkbox at offset 2 whose standard default is set.
const EFI_GUID kExtraGuid = EFI_GUID_INIT(0x7E5D3C1B, 0x2A49, 0x4F68, 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0);
Bytes ExtraFormSetList(bool efiVarStore = false) {
  forms_test::Ifr ifr;
  ifr.FormSet(kExtraGuid, 0x100);
  if (efiVarStore) {
    Bytes f;
    forms_test::Put16(f, 1);
    forms_test::PutGuid(f, kExtraGuid);
    forms_test::Put32(f, 7);
    forms_test::Put16(f, 4);
    for (char c : std::string("Extra")) f.push_back(uint8_t(c));
    f.push_back(0);
    ifr.Op(EFI_IFR_VARSTORE_EFI_OP, f);
  } else {
    ifr.VarStore(kExtraGuid, 1, 4, "Extra");
  }
  ifr.Form(1, 0x10);
  ifr.Checkbox(1, 1, 2, EFI_IFR_CHECKBOX_DEFAULT).End().End();
  Bytes package = ifr.Package();
  Bytes list;
  forms_test::PutGuid(list, kExtraGuid);
  forms_test::Put32(list, uint32_t(20 + package.size() + 4));
  list.insert(list.end(), package.begin(), package.end());
  forms_test::Put32(list, 4u | (uint32_t(EFI_HII_PACKAGE_END) << 24));
  return list;
}

EFI_STATUS InstallList(const Bytes &list) {
  EFI_HII_DATABASE_PROTOCOL *db = HostHiiDatabase();
  EFI_HII_HANDLE handle = nullptr;
  return db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()), nullptr, &handle);
}

TEST_F(CacheTest, AFormSetAddedWhileSetupRunsGrowsEveryCache) {
  BootToSetup();
  uint32_t before = FinishedVariableCount();
  uint32_t built = gBuildAdvancedPagesCalls;
  ASSERT_EQ(InstallList(ExtraFormSetList()), EFI_SUCCESS);
  ASSERT_EQ(ApplyFormUpdateQueue(), EFI_SUCCESS);
  uint32_t index = IndexOf(u"Extra", kExtraGuid);
  ASSERT_NE(index, UINT32_MAX);
  EXPECT_GE(index, before);
  ASSERT_EQ(gVariableCacheEntries, FinishedVariableCount());
  EXPECT_EQ(Cached(index).at(2), 1) << "the first new variable takes its questions' standard defaults";
  ASSERT_NE(gStdDefaultsCache[index].Buffer, nullptr);
  EXPECT_EQ(gStdDefaultsCache[index].Buffer[2], 1);
  EXPECT_GT(gBuildAdvancedPagesCalls, built) << "the graphical setup is asked to build the new page";
}

// Every allocation of adding a form set while the caches are loaded made
// to fail in turn, the growth of the caches among them: the failure is
// reported, the caches keep the entries they had (none of the new
// variable's entries is left without its defaults copies) and nothing
// leaks.
TEST_F(CacheTest, AllocationFailureWhileAddingAFormSetIsReportedAndLeavesNoHalfGrownCache) {
  auto entryBytes = [](const VARIABLE_CACHE_ENTRY *cache, uint32_t index) {
    return cache[index].Buffer == nullptr ? Bytes() : Bytes(cache[index].Buffer, cache[index].Buffer + cache[index].Size);
  };
  // The run without a failure (failAt -1) gives what every cache must hold
  // for the new variable whenever the add succeeds; the sweep ends at the
  // first run whose armed failure no allocation took.
  Bytes working, standard, manufacturing;
  for (int64_t failAt = -1;; failAt++) {
    SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
    ASSERT_LT(failAt, 2000);
    BootToSetup();
    // Stored already, so the growth reads it and copies it into both
    // defaults caches.
    ASSERT_EQ(StoreVariable(u"Extra", kExtraGuid, {0x11, 0x22, 0x01, 0x33}), EFI_SUCCESS);
    uint32_t entries = gVariableCacheEntries;
    Bytes oldWorking = Cached(0);
    ASSERT_EQ(InstallList(ExtraFormSetList(true)), EFI_SUCCESS);
    HostPoolFailAfter(failAt);
    EFI_STATUS status = ApplyFormUpdateQueue();
    bool untouched = failAt >= 0 && HostPoolFailPending();
    HostPoolFailAfter(-1);
    uint32_t index = IndexOf(u"Extra", kExtraGuid);
    if (status == EFI_SUCCESS) {
      // The add went through: the growth is whole.
      ASSERT_NE(index, UINT32_MAX);
      ASSERT_EQ(gVariableCacheEntries, FinishedVariableCount());
      if (failAt < 0) {
        working = Cached(index);
        standard = entryBytes(gStdDefaultsCache, index);
        manufacturing = entryBytes(gMfgDefaultsCache, index);
        ASSERT_EQ(working, (Bytes{0x11, 0x22, 0x01, 0x33}));
        ASSERT_EQ(standard.size(), 4u);
        ASSERT_EQ(manufacturing.size(), 4u);
      } else if (Cached(index) == working) {
        // (A read of the stored variable that failed for memory reads as a
        // variable not stored; then the defaults follow the questions alone.)
        EXPECT_EQ(entryBytes(gStdDefaultsCache, index), standard) << "a failure reported as success";
        EXPECT_EQ(entryBytes(gMfgDefaultsCache, index), manufacturing) << "a failure reported as success";
      }
    } else {
      ASSERT_GE(failAt, 0) << "the add fails without an injected failure";
      // A parse that failed part-way may have declared variables: the
      // caches then hold all of them, or none.
      EXPECT_TRUE(gVariableCacheEntries == entries || gVariableCacheEntries == FinishedVariableCount())
          << gVariableCacheEntries << " entries of " << FinishedVariableCount() << " variables";
      EXPECT_EQ(Cached(0), oldWorking);
      for (uint32_t i = entries; i < gVariableCacheEntries; i++) {
        EXPECT_TRUE(gVariableCache[i].Size == 0 ||
                    (gStdDefaultsCache[i].Buffer != nullptr && gMfgDefaultsCache[i].Buffer != nullptr))
            << "entry " << i << " half-grown";
      }
    }
    PowerOff();
    EXPECT_EQ(HostPoolLeakedAtStop(), 0u);
    if (untouched || HasFatalFailure()) break;
  }
}

class DefaultsTest : public CacheTest {
 protected:
  // An NVAR store image holding the given variables.
  static Bytes Image(const std::vector<NvarSpec> &records) {
    Bytes image;
    for (const NvarSpec &r : records) {
      Bytes bytes = NvarRecord(r);
      image.insert(image.end(), bytes.begin(), bytes.end());
    }
    return image;
  }
};

// The default bytes each parsed control of the form set carries, at its
// varstore offset: what loading that defaults cache must give.
struct FormDefault {
  uint32_t index;
  uint16_t offset;
  Bytes standard;
  Bytes manufacturing;
};

std::vector<FormDefault> FormDefaults() {
  std::vector<FormDefault> found;
  for (uint32_t p = 1; p < FinishedPageCount(); p++) {
    PAGE_INFO *page = nullptr;
    if (EFI_ERROR(GetPageRecord(p, &page)) || page->HiiHandle == 0) continue;
    for (uint32_t c = 0; c < page->ControlCount; c++) {
      CONTROL_INFO *control = GetPageControl(page, c);
      if (control == nullptr || control->Statement == 0 || control->DefaultWidth == 0 ||
          (control->Flags & CONTROL_FLAG_DEFAULT_NOT_STORED) != 0) {
        continue;
      }
      const UINT8 *op = reinterpret_cast<const UINT8 *>(control->Statement);
      uint16_t width = GetIfrStorageWidth(op, op[1] & 0x7F);
      if (width != control->DefaultWidth) continue;
      // A name/value variable holds one value, named by the question's
      // string: its bytes start at 0. Others take the header's offset.
      uint16_t offset = 0;
      const VARIABLE_INFO *variable = GetVariableRecord(control->VariableIndex);
      if (variable == nullptr || (variable->Flags & VARIABLE_FLAG_NAME_VALUE) == 0) memcpy(&offset, op + 10, 2);
      found.push_back({control->VariableIndex, offset, Bytes(ControlStdDefault(control), ControlStdDefault(control) + width),
                       Bytes(ControlMfgDefault(control), ControlMfgDefault(control) + width)});
    }
  }
  return found;
}

TEST_F(DefaultsTest, StandardAndManufacturingDefaultsGiveTheFormsDefaultBytes) {
  BootToSetup();
  std::vector<FormDefault> defaults = FormDefaults();
  ASSERT_GE(defaults.size(), 4u) << "checkbox, one-of, numerics, date";
  for (bool manufacturing : {false, true}) {
    SCOPED_TRACE(manufacturing ? "manufacturing" : "standard");
    // Scribble over every question first.
    for (const FormDefault &d : defaults) {
      Bytes scribble(d.standard.size(), 0xEE);
      ASSERT_EQ(SetSetupValue(d.index, d.offset, uint32_t(scribble.size()), scribble.data()), EFI_SUCCESS);
    }
    gResetRequired = 0;
    LoadSetupDefaults(manufacturing ? gMfgDefaultsCache : gStdDefaultsCache, nullptr);
    for (const FormDefault &d : defaults) {
      Bytes read(d.standard.size());
      ASSERT_EQ(GetSetupValue(d.index, d.offset, uint32_t(read.size()), read.data(), 0), EFI_SUCCESS);
      EXPECT_EQ(read, manufacturing ? d.manufacturing : d.standard) << "variable " << d.index << " offset " << d.offset;
    }
    EXPECT_EQ(gResetRequired, 1);
  }
  // The form's own values, as written in tests/forms/all_questions.ifr.
  LoadSetupDefaults(gStdDefaultsCache, nullptr);
  Bytes setup = Cached(0);
  EXPECT_EQ(setup.at(0), 1) << "checkbox";
  EXPECT_EQ(setup.at(1), 1) << "one-of";
  EXPECT_EQ(uint16_t(setup.at(2) | setup.at(3) << 8), 1200) << "numeric";
  EXPECT_EQ(Cached(Options()).at(0), 5);
  LoadSetupDefaults(gMfgDefaultsCache, nullptr);
  EXPECT_EQ(Cached(0).at(0), 0);
  EXPECT_EQ(Cached(0).at(1), 2);
}

TEST_F(DefaultsTest, LoadingDefaultsKeepsTheLanguageAndTheBootSelection) {
  BootToSetup();
  Bytes language = {'e', 'n', 0};
  ASSERT_EQ(PutSetupValue(VARIABLE_INDEX_LANGUAGE, 0, 3, language.data()), EFI_SUCCESS);
  UINT16 selected = 7;
  ASSERT_EQ(PutSetupValue(VARIABLE_INDEX_SELECTED_BOOT, 0, 2, &selected), EFI_SUCCESS);
  Bytes other = {'d', 'e', 0};
  ASSERT_EQ(AccessCacheBytes(CACHE_WRITE, gStdDefaultsCache, VARIABLE_INDEX_LANGUAGE, 0, 3, other.data()), EFI_SUCCESS);
  LoadSetupDefaults(gStdDefaultsCache, nullptr);
  EXPECT_EQ(Cached(VARIABLE_INDEX_LANGUAGE), language);
  EXPECT_EQ(Cached(VARIABLE_INDEX_SELECTED_BOOT).at(0), 7);
}

TEST_F(DefaultsTest, ImagesReplaceVariablesKeepPasswordsAndSkipDamagedRecords) {
  BootFirmware();
  Bytes passwords(81, 0);
  for (int i = 0; i < 80; i++) passwords[i] = uint8_t(0xA0 + i % 16);
  passwords[80] = 0x77;
  ASSERT_EQ(StoreVariable(u"SetupPasswords", kEngineVarGuid, passwords), EFI_SUCCESS);
  NvarSpec options;
  options.guid = kFormSetGuid;
  options.name = u"Options";
  options.data = {0x21, 0, 0, 0, 7, 0, 0, 0};
  NvarSpec broken = options;
  broken.checksum = true;
  broken.sumAdjust = 1;
  broken.data = {0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99};
  NvarSpec imagePasswords;
  imagePasswords.guid = kEngineVarGuid;
  imagePasswords.name = u"SetupPasswords";
  imagePasswords.data = Bytes(81, 0x11);
  imagePasswords.data[80] = 0x42;
  Bytes image = Image({broken, imagePasswords, options});
  // A record that claims more than the image holds ends the walk safely.
  Bytes tail = NvarRecord(options);
  tail[4] = 0xF0;
  image.insert(image.end(), tail.begin(), tail.begin() + 12);
  ASSERT_EQ(StoreVariable(u"StdDefaults", DEFAULTS_IMAGE_VARIABLE_GUID, image, 3), EFI_SUCCESS);
  NvarSpec mfg = options;
  mfg.data = {0x31, 0, 0, 0, 8, 0, 0, 0};
  ASSERT_EQ(StoreVariable(u"MfgDefaults", DEFAULTS_IMAGE_VARIABLE_GUID, Image({mfg}), 3), EFI_SUCCESS);
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  ASSERT_EQ(InitSetupData(), EFI_SUCCESS);

  uint32_t index = Options();
  EXPECT_EQ(Bytes(gStdDefaultsCache[index].Buffer, gStdDefaultsCache[index].Buffer + 8),
            (Bytes{0x21, 0, 0, 0, 7, 0, 0, 0}))
      << "the record with the wrong checksum is skipped, the next one read";
  EXPECT_EQ(gMfgDefaultsCache[index].Buffer[0], 0x31);
  Bytes defaultPasswords(gStdDefaultsCache[VARIABLE_INDEX_PASSWORDS].Buffer,
                         gStdDefaultsCache[VARIABLE_INDEX_PASSWORDS].Buffer + 81);
  EXPECT_EQ(Bytes(defaultPasswords.begin(), defaultPasswords.begin() + 80), Bytes(passwords.begin(), passwords.begin() + 80))
      << "both stored passwords survive the image";
  EXPECT_EQ(defaultPasswords[80], 0x42);

  LoadSetupDefaults(gStdDefaultsCache, nullptr);
  EXPECT_EQ(Cached(index).at(0), 0x21);
  Bytes loaded = Cached(VARIABLE_INDEX_PASSWORDS);
  ASSERT_GE(loaded.size(), 80u);
  EXPECT_EQ(Bytes(loaded.begin(), loaded.begin() + 80), Bytes(passwords.begin(), passwords.begin() + 80));
}

TEST_F(DefaultsTest, DefaultOrdersComeFromTheirOwnVariables) {
  BootFirmware();
  ASSERT_EQ(StoreVariable(u"DefaultBootOrder", DEFAULT_BOOT_ORDER_GUID, {3, 0, 1, 0}), EFI_SUCCESS);
  ASSERT_EQ(StoreVariable(u"DefaultLegacyDevOrder", DEFAULT_LEGACY_DEV_ORDER_GUID, {2, 0, 0, 0, 4, 0, 1, 0}),
            EFI_SUCCESS);
  ASSERT_EQ(StoreVariable(u"BootOrder", kGlobalGuid, {1, 0, 3, 0}), EFI_SUCCESS);
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  ASSERT_EQ(InitSetupData(), EFI_SUCCESS);
  VARIABLE_CACHE_ENTRY &boot = gStdDefaultsCache[VARIABLE_INDEX_BOOT_ORDER];
  EXPECT_EQ(Bytes(boot.Buffer, boot.Buffer + boot.Size), (Bytes{3, 0, 1, 0}));
  EXPECT_EQ(gMfgDefaultsCache[VARIABLE_INDEX_BOOT_ORDER].Size, 0u) << "default orders live in the standard cache only";
  EXPECT_EQ(gStdDefaultsCache[VARIABLE_INDEX_LEGACY_DEV_ORDER].Size, 0u)
      << "without the legacy BIOS the default legacy order cannot be matched";
}

}  // namespace
}  // namespace engine_test

#include "uefi/protocols/legacy_bios.h"

namespace engine_test {
namespace {

// A legacy BIOS whose BBS table keeps, for each device, the handle of its
// device path: entry 1 a USB disk, entry 2 a SATA disk.
BBS_TABLE gBbs[3];
EFI_STATUS EFIAPI FakeGetBbsInfo(EFI_LEGACY_BIOS_PROTOCOL *, UINT16 *hddCount, HDD_INFO **hdd, UINT16 *bbsCount,
                                 BBS_TABLE **table) {
  *hddCount = 0;
  *hdd = nullptr;
  *bbsCount = 3;
  *table = gBbs;
  return EFI_SUCCESS;
}

struct EFI_PACKED PciNode {
  EFI_DEVICE_PATH_PROTOCOL header;
  UINT8 function, device;
};
struct EFI_PACKED UsbPath {
  PciNode pci;
  EFI_DEVICE_PATH_PROTOCOL usb;
  UINT8 port, interface;
  EFI_DEVICE_PATH_PROTOCOL end;
};
struct EFI_PACKED SataPath {
  PciNode pci;
  EFI_DEVICE_PATH_PROTOCOL end;
};

TEST_F(DefaultsTest, DefaultLegacyGroupsFollowTheCurrentGroupOrder) {
  const EFI_GUID legacyGuid = EFI_GUID_INIT(0xA56074DB, 0x65FE, 0x45F7, 0xBD, 0x21, 0x2D, 0x2B, 0xDD, 0x8E, 0x96, 0x52);
  static UsbPath usb = {{{HARDWARE_DEVICE_PATH, 1, {6, 0}}, 0, 0x14}, {MESSAGING_DEVICE_PATH, 5, {6, 0}}, 1, 0,
                        {END_DEVICE_PATH_TYPE, 0xFF, {4, 0}}};
  static SataPath sata = {{{HARDWARE_DEVICE_PATH, 1, {6, 0}}, 0, 0x17}, {END_DEVICE_PATH_TYPE, 0xFF, {4, 0}}};
  static EFI_LEGACY_BIOS_PROTOCOL legacy = {};
  legacy.GetBbsInfo = FakeGetBbsInfo;
  struct Case {
    const char *what;
    Bytes defaults;
    Bytes expected;  // empty: slot 8 stays empty
  } cases[] = {
      {"groups matched by type and by USB or not",
       {3, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 4, 0, 1, 0, 2, 0, 0, 0, 4, 0, 2, 0},
       {2, 0, 0, 0, 4, 0, 2, 0, 2, 0, 0, 0, 4, 0, 1, 0, 3, 0, 0, 0, 4, 0, 0, 0}},
      {"a size other than the current order's", {3, 0, 0, 0, 4, 0, 0, 0}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    BootFirmware();
    EFI_HANDLE usbHandle = nullptr, sataHandle = nullptr, biosHandle = nullptr;
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&usbHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &usb, nullptr),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&sataHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &sata, nullptr),
              EFI_SUCCESS);
    memset(gBbs, 0, sizeof(gBbs));
    memcpy(reinterpret_cast<UINT8 *>(&gBbs[1]) + 61, &usbHandle, sizeof(usbHandle));
    memcpy(reinterpret_cast<UINT8 *>(&gBbs[2]) + 61, &sataHandle, sizeof(sataHandle));
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&biosHandle, &EFI_LEGACY_BIOS_PROTOCOL_GUID, &legacy, nullptr),
              EFI_SUCCESS);
    // Current order: SATA disk group, USB disk group, CD group.
    ASSERT_EQ(StoreVariable(u"LegacyDevOrder", legacyGuid,
                            {2, 0, 0, 0, 4, 0, 2, 0, 2, 0, 0, 0, 4, 0, 1, 0, 3, 0, 0, 0, 4, 0, 0, 0}),
              EFI_SUCCESS);
    ASSERT_EQ(StoreVariable(u"DefaultLegacyDevOrder", DEFAULT_LEGACY_DEV_ORDER_GUID, c.defaults), EFI_SUCCESS);
    ASSERT_EQ(StartDriver(), EFI_SUCCESS);
    ASSERT_EQ(InitSetupData(), EFI_SUCCESS);
    VARIABLE_CACHE_ENTRY &slot = gStdDefaultsCache[VARIABLE_INDEX_LEGACY_DEV_ORDER];
    EXPECT_EQ(slot.Buffer == nullptr ? Bytes() : Bytes(slot.Buffer, slot.Buffer + slot.Size), c.expected);
    PowerOff();
  }
}

TEST_F(DefaultsTest, AShortPasswordRecordIsGrownTo81Bytes) {
  BootFirmware();
  Bytes passwords(80, 0x5C);
  ASSERT_EQ(StoreVariable(u"SetupPasswords", kEngineVarGuid, passwords), EFI_SUCCESS);
  ASSERT_EQ(StartDriver(), EFI_SUCCESS);
  ASSERT_EQ(InitSetupData(), EFI_SUCCESS);
  Bytes stored = StoredVariable(u"SetupPasswords", kEngineVarGuid);
  ASSERT_EQ(stored.size(), 81u);
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 80), passwords);
  EXPECT_EQ(stored[80], 0);
  EXPECT_EQ(gStdDefaultsCache[VARIABLE_INDEX_PASSWORDS].Size, 81u) << "the defaults follow storage";
}

}  // namespace
}  // namespace engine_test
