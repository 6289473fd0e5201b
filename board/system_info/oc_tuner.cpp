// The dashboard's system-tuning preset ("Setup" byte 451) and the two
// overclocking bytes it stands for, kept in step both ways.
#include "board_state.h"
#include "setup_engine.h"
#include "setup_utility.h"
#include "system_info.h"

namespace {

inline constexpr EFI_GUID OC_SETTINGS_GUID =
    EFI_GUID_INIT(0xC05FBA7D, 0x7A92, 0x49E0, 0xBC, 0xEE, 0x23, 0x3B, 0x14, 0xDC, 0xA8, 0x03);
constexpr UINTN kPresetByte = 451;
constexpr UINTN kOcByte20 = 20, kOcByte15 = 15;
// The preset for bytes set one by one; it has no row in kPresetBytes.
constexpr UINT8 kPresetByHand = 3;
// Stands for "no value yet" in the remembered bytes.
constexpr UINT8 kNothingRemembered = 0xFF;
// OC bytes 20 and 15 for presets 0, 1, 2.
const UINT8 kPresetBytes[3][2] = {{1, 0}, {0, 0}, {0, 1}};

UINT8 gRememberedPreset = kNothingRemembered;
UINT8 gRememberedOc20 = kNothingRemembered;
UINT8 gRememberedOc15 = kNothingRemembered;

// Asks for 452 bytes, so byte 451 is sure to exist when the pointer isn't null.
UINT8 *CachedSetup() { return FindCachedSetupBytes(u"Setup", &BOARD_SETUP_VARIABLE_GUID, kPresetByte + 1, nullptr); }
UINT8 *CachedOc() {
  return FindCachedSetupBytes(u"VARSTORE_OCMR_SETTINGS_NAME", &OC_SETTINGS_GUID, kOcByte20 + 1, nullptr);
}

}  // namespace

VOID ResetOcTunerState() {
  gRememberedPreset = kNothingRemembered;
  gRememberedOc20 = kNothingRemembered;
  gRememberedOc15 = kNothingRemembered;
}

// The count of 4 is the three presets with fixed bytes plus preset 3.
EFI_STATUS GetOcTunerMode(UINT8 *mode, UINT8 *count) {
  if (mode == nullptr || count == nullptr) return EFI_INVALID_PARAMETER;
  if (LocateSetupUtility() == nullptr) return EFI_NOT_FOUND;
  const UINT8 *setup = CachedSetup();
  if (setup == nullptr) return EFI_NOT_FOUND;
  *mode = setup[kPresetByte];
  *count = 4;
  return EFI_SUCCESS;
}

VOID SetOcTunerMode(UINT8 mode) {
  UINT8 *setup = CachedSetup();
  if (setup == nullptr || setup[kPresetByte] == mode) return;
  setup[kPresetByte] = mode;
  UINT8 *oc = CachedOc();
  // Modes from 3 up have no row in the table and leave the overclocking bytes alone. Mode 2 writes
  // 0 to byte 20 and 1 to byte 15.
  if (mode < 3 && oc != nullptr) {
    oc[kOcByte20] = kPresetBytes[mode][0];
    oc[kOcByte15] = kPresetBytes[mode][1];
    // Remembering the bytes just written keeps SyncOcTunerMode from taking them for a change by
    // hand and moving the preset to 3.
    gRememberedOc20 = oc[kOcByte20];
    gRememberedOc15 = oc[kOcByte15];
  }
  gResetRequired = 1;
}

VOID SnapshotOcTunerMode() {
  const UINT8 *setup = CachedSetup();
  const UINT8 *oc = CachedOc();
  if (setup != nullptr) gRememberedPreset = setup[kPresetByte];
  if (oc != nullptr) {
    gRememberedOc20 = oc[kOcByte20];
    gRememberedOc15 = oc[kOcByte15];
  }
}

VOID SyncOcTunerMode() {
  const UINT8 *oc = CachedOc();
  if (oc == nullptr) return;
  // With nothing remembered there is nothing to compare, so this call just records the current
  // bytes as the baseline.
  if (gRememberedOc20 == kNothingRemembered || gRememberedOc15 == kNothingRemembered) {
    gRememberedOc20 = oc[kOcByte20];
    gRememberedOc15 = oc[kOcByte15];
    return;
  }
  if (oc[kOcByte20] == gRememberedOc20 && oc[kOcByte15] == gRememberedOc15) return;
  UINT8 *setup = CachedSetup();
  // One differing byte is enough to move the preset to 3, even if the new pair matches another
  // preset.
  if (setup != nullptr) setup[kPresetByte] = kPresetByHand;
  gRememberedPreset = kPresetByHand;
}
