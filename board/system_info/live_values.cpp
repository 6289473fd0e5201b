// The values the memory controllers and voltage sources run with now,
// shown next to the advanced menu's memory and voltage items.
#include "board_platform_protocols.h"
#include "board_state.h"
#include "cpu_access.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "identification.h"
#include "system_info.h"

namespace {

// {key, 0, register, mask, shift}; the key is the advanced menu item's
// question id.
struct MEMORY_READING_ROW {
  // A key can stand in tables of both generations with different registers, as 2038 and 2110 do,
  // so the CPU kind must choose the table before the key is looked up.
  UINT16 Key;
  UINT16 Reserved;
  // What this holds depends on the table: a PCI Express window offset, an index for the index/data
  // pair, or an offset added to a channel's SMN base.
  UINT32 Register;
  // Applied after the shift, so it is written as if the field began at bit 0.
  UINT32 Mask;
  UINT32 Shift;
};
static_assert(sizeof(MEMORY_READING_ROW) == 16, "reading row layout");
// Marks a row whose shift RowValue picks by key. It must be caught before shifting, since a 32-bit
// value can't be shifted that far.
constexpr UINT32 kSpecialShift = 0xFFFFFFFF;

// First generation: window offsets of device 0x18 function 2.
const MEMORY_READING_ROW kFirstGeneration[] = {
    {2038, 0, 0xC2094, 0x1F, 0x0},
    {2040, 0, 0xC20A0, 0x3F, 0x8},
    {2042, 0, 0xC20A4, 0xFF, 0x10},
    {2044, 0, 0xC20A8, 0xF, 0x18},
    {2046, 0, 0xC20AC, 0x1F, 0x0},
    {2048, 0, 0xC20B0, 0x3F, 0x8},
    {2050, 0, 0xC20B4, 0x3F, 0xFFFFFFFF},
    {2052, 0, 0xC20B8, 0xF, 0x18},
    {2054, 0, 0xC20BC, 0x1F, 0x0},
    {2056, 0, 0xC20C0, 0x3F, 0x8},
    {2058, 0, 0xC20C4, 0xFF, 0x10},
    {2060, 0, 0xC20C8, 0xF, 0x18},
    {2062, 0, 0xC20CC, 0x1F, 0x0},
    {2064, 0, 0xC20D0, 0x3F, 0x8},
    {2066, 0, 0xC20D4, 0xFF, 0x10},
    {2068, 0, 0xC20D8, 0xF, 0x18},
    {2070, 0, 0xC20DC, 0x1F, 0x0},
    {2072, 0, 0xC20E0, 0x3F, 0x8},
    {2074, 0, 0xC20E4, 0xFF, 0x10},
    {2076, 0, 0xC20E8, 0xF, 0x18},
    {2078, 0, 0xC20EC, 0x1F, 0x0},
    {2080, 0, 0xC20F0, 0x3F, 0x8},
    {2082, 0, 0xC20F4, 0xFF, 0x10},
    {2084, 0, 0xC20F8, 0xF, 0x18},
    {2086, 0, 0xC20FC, 0x1F, 0x0},
    {2088, 0, 0xC2100, 0x3F, 0x8},
    {2090, 0, 0xC2104, 0xFF, 0x10},
    {2092, 0, 0xC2108, 0xF, 0x18},
    {2094, 0, 0xC210C, 0x1F, 0x0},
    {2096, 0, 0xC2110, 0x3F, 0x8},
    {2098, 0, 0xC2114, 0xFF, 0x10},
    {2100, 0, 0xC2118, 0xF, 0x18},
    {2102, 0, 0xC211C, 0x1F, 0x0},
    {2104, 0, 0xC2120, 0x3F, 0x8},
    {2106, 0, 0xC2124, 0xFF, 0x10},
    {2220, 0, 0xC2128, 0xF, 0x18},
    {2230, 0, 0xC212C, 0x1F, 0xFFFFFFFF},
    {2234, 0, 0xC22A0, 0x3F, 0x8},
};
// First generation, reached through the index/data pair of device 0x18
// function 2; their codes are impedances.
const MEMORY_READING_ROW kFirstGenerationIndexed[] = {
    {2108, 0, 0x20, 0x3F, 0x0},
    {2109, 0, 0x20, 0x3F, 0x8},
    {2110, 0, 0x20, 0x3F, 0x10},
    {2111, 0, 0x20, 0x3F, 0x18},
    {2112, 0, 0x24, 0x7F, 0x0},
    {2113, 0, 0x24, 0x7F, 0x8},
    {2114, 0, 0x24, 0x7F, 0x10},
};
// Later generations: SMN offsets of a memory controller, per channel
// added to 0x50000 or 0x150000.
const MEMORY_READING_ROW kLaterGeneration[] = {
    {2038, 0, 0x204, 0x3F, 0x0},
    {2046, 0, 0x208, 0x1F, 0x8},
    {2054, 0, 0x20C, 0xFF, 0x10},
    {2062, 0, 0x210, 0xF, 0x18},
    {2070, 0, 0x214, 0x3F, 0x0},
    {2078, 0, 0x218, 0x1F, 0x8},
    {2086, 0, 0x21C, 0xFF, 0x10},
    {2094, 0, 0x220, 0xF, 0x18},
    {2102, 0, 0x224, 0x3F, 0x0},
    {2110, 0, 0x228, 0x1F, 0x8},
    {2118, 0, 0x22C, 0xFF, 0x10},
    {2126, 0, 0x230, 0xF, 0x18},
    {2134, 0, 0x234, 0x3F, 0x0},
    {2142, 0, 0x238, 0x1F, 0x8},
    {2150, 0, 0x23C, 0xFF, 0x10},
    {2158, 0, 0x240, 0xF, 0x18},
    {2166, 0, 0x244, 0x3F, 0x0},
    {2174, 0, 0x248, 0x1F, 0x8},
    {2182, 0, 0x24C, 0xFF, 0x10},
    {2190, 0, 0x250, 0xF, 0x18},
    {2198, 0, 0x254, 0x3F, 0x0},
    {2206, 0, 0x258, 0x1F, 0x8},
    {2214, 0, 0x25C, 0xFF, 0x10},
    {2222, 0, 0x260, 0xF, 0x18},
    {2230, 0, 0x204, 0x3F, 0x0},
    {2238, 0, 0x208, 0x1F, 0x8},
    {2246, 0, 0x20C, 0xFF, 0x10},
    {2254, 0, 0x210, 0xF, 0x18},
    {2262, 0, 0x214, 0x3F, 0x0},
    {2270, 0, 0x218, 0x1F, 0x8},
    {2282, 0, 0x21C, 0xFF, 0x10},
};

// One is 1 in a real row and 0 in the zeroed row that closes the table, which is how
// FindVoltageRow knows where to stop.
struct VOLTAGE_READING_ROW {
  UINT32 One;
  UINT8 Reserved4[12];
  UINT16 Id;
  UINT16 Key;
  EFI_GUID Source;
  UINT32 Reserved36;
};
static_assert(sizeof(VOLTAGE_READING_ROW) == 40, "voltage row layout");
constexpr VOLTAGE_READING_ROW VoltageRow(UINT16 id, UINT16 key, UINT8 source) {
  return {1, {}, id, key, VoltageReadingSourceGuid(source), 0};
}
// Keep the empty row last: the search breaks at it, so a row placed behind it would not be found.
const VOLTAGE_READING_ROW kVoltageRows[] = {
    VoltageRow(1, kVoltageReadingKeys[0], 0), VoltageRow(2, kVoltageReadingKeys[1], 1),
    VoltageRow(3, kVoltageReadingKeys[2], 2), VoltageRow(4, kVoltageReadingKeys[3], 3),
    VoltageRow(5, kVoltageReadingKeys[4], 4), VoltageRow(6, kVoltageReadingKeys[5], 5),
    VoltageRow(7, kVoltageReadingKeys[6], 6), VoltageRow(8, kVoltageReadingKeys[7], 7),
    VoltageRow(9, kVoltageReadingKeys[8], 8), VoltageRow(10, kVoltageReadingKeys[9], 9),
    VOLTAGE_READING_ROW{},
};

// Device 0x18: function 1 selects the channel, function 2 holds the
// controller's registers and its index/data pair.
constexpr UINTN kChannelSelect = PCI_EXPRESS_ADDRESS(0, 0x18, 1, 0x10C);
// With the usual window layout this is 0x18 << 15 plus 2 << 12, or 0xC2000, so the table's 0xC2094
// is register 0x94 of the same function.
constexpr UINTN kControllerBase = PCI_EXPRESS_ADDRESS(0, 0x18, 2, 0);
constexpr UINTN kIndexRegister = PCI_EXPRESS_ADDRESS(0, 0x18, 2, 0x98);
constexpr UINTN kDataRegister = PCI_EXPRESS_ADDRESS(0, 0x18, 2, 0x9C);
constexpr UINT32 kIndexReady = 0x80000000;
// With a stall of 1 microsecond after each failed poll, a pair that never gets ready costs at
// least about 1 ms per reading.
constexpr UINTN kIndexPolls = 1000;
// The SMN index/data pair of the host bridge.
constexpr UINTN kSmnIndex = PCI_EXPRESS_ADDRESS(0, 0, 0, 0xB8);
constexpr UINTN kSmnData = PCI_EXPRESS_ADDRESS(0, 0, 0, 0xBC);

// Index 0 is channel A and 1 is channel B. IsLiveValueItem fills this and GetLiveValueText reads
// it, so the first must run before memory texts are asked for.
BOOLEAN gChannelPresent[2];

// The array's size comes from its type, so rows can be added without touching a count. Gives the
// first row with the key, or null.
template <UINTN N>
const MEMORY_READING_ROW *FindRow(const MEMORY_READING_ROW (&rows)[N], UINT16 key) {
  for (const MEMORY_READING_ROW &row : rows) {
    if (row.Key == key) return &row;
  }
  return nullptr;
}

const VOLTAGE_READING_ROW *FindVoltageRow(UINT16 key) {
  for (const VOLTAGE_READING_ROW &row : kVoltageRows) {
    if (row.One == 0) break;
    if (row.Key == key) return &row;
  }
  return nullptr;
}

// Runs `read` with channel A (0) or B (1) selected and puts the selection
// back as it was, so a reading leaves the controller as it found it.
template <typename F>
UINT32 WithChannel(UINTN channel, F read) {
  UINT32 saved = PciExpressRead32(kChannelSelect);
  // Channel A clears the low three bits and B leaves 1 in them; the other bits are kept. A saved
  // 0x106 becomes 0x100 for A and 0x101 for B.
  UINT32 select = channel == 0 ? (saved & ~0x7u) : ((saved & ~0x6u) | 0x1u);
  PciExpressWrite32(kChannelSelect, select);
  // The read has to happen between the two writes, as the same register addresses answer for
  // whichever channel is selected.
  UINT32 value = read();
  PciExpressWrite32(kChannelSelect, saved);
  return value;
}

// The data register answers for the address last written to the index, so the order is fixed. The
// index is put back afterwards to leave the pair as it was found.
UINT32 ReadSmn(UINT32 address) {
  UINT32 saved = PciExpressRead32(kSmnIndex);
  PciExpressWrite32(kSmnIndex, address);
  UINT32 value = PciExpressRead32(kSmnData);
  PciExpressWrite32(kSmnIndex, saved);
  return value;
}

UINT32 RowValue(const MEMORY_READING_ROW &row, UINT32 data) {
  // For key 2042, shift 0x10 and mask 0xFF turn a register of 0x00240000 into 0x24, shown as 36.
  if (row.Shift != kSpecialShift) return (data >> row.Shift) & row.Mask;
  // Key 2050 takes its field from bit 16 and the other special row, 2230, from bit 8: with mask
  // 0x1F, 0x1200 gives 0x12, or 18.
  return ((row.Key == 2050 ? data >> 16 : data >> 8)) & row.Mask;
}

// The indexed register's data; FALSE when the pair never reports ready.
BOOLEAN ReadIndexed(UINT32 reg, UINT32 *data) {
  // Writing the register number starts the access, and the data register is read only once bit 31
  // of the index register is set. On a timeout *data keeps the caller's value. The channel must
  // already be selected, so this runs inside WithChannel.
  PciExpressWrite32(kIndexRegister, reg);
  for (UINTN poll = 0; poll < kIndexPolls; poll++) {
    if ((PciExpressRead32(kIndexRegister) & kIndexReady) != 0) {
      *data = PciExpressRead32(kDataRegister);
      return TRUE;
    }
    (void)gBS->Stall(1);
  }
  return FALSE;
}

// The key decides which table explains the code, since one code means different things: 1 is 120
// for keys 2108 to 2111 but 480 for 2112 to 2114. A code the table lacks reads as 0, and a key
// outside both ranges gives the x text.
const CHAR16 *ImpedanceLabel(UINT16 key, UINT32 code) {
  struct LABEL {
    UINT8 Code;
    const CHAR16 *Text;
  };
  static const LABEL kDrive[] = {{0, u"    0"}, {1, u"  120"}, {3, u"   60"}, {7, u"   40"},
                                 {15, u"   30"}, {31, u"   24"}, {63, u"   20"}};
  static const LABEL kTermination[] = {
      {0, u"    0"},  {1, u"  480"},  {4, u"  240"},  {5, u"  160"},  {12, u"  120"}, {13, u"   96"},  {15, u"   80"},
      {21, u"   68"}, {48, u"   60"}, {49, u" 53.3"}, {52, u"   48"}, {53, u" 43.6"}, {112, u"   40"}, {113, u" 36.9"},
      {116, u" 34.3"}, {117, u"   32"}, {124, u"   30"}, {125, u" 28.2"}, {127, u" 26.7"}};
  if (key >= 2108 && key <= 2111) {
    for (const LABEL &label : kDrive) {
      if (label.Code == code) return label.Text;
    }
    return u"    0";
  }
  if (key >= 2112 && key <= 2114) {
    for (const LABEL &label : kTermination) {
      if (label.Code == code) return label.Text;
    }
    return u"    0";
  }
  return u"xxxxx";
}

// Tries the directly mapped registers first and the indexed ones second. A key in neither table
// leaves the caller's zeroed buffer as an empty string.
VOID FirstGenerationText(UINT16 key, UINTN channel, CHAR16 *text) {
  if (const MEMORY_READING_ROW *row = FindRow(kFirstGeneration, key)) {
    UINT32 value = WithChannel(channel, [row] { return PciExpressRead32(row->Register); });
    // Key 2106 is shown one higher than its field, so a field of 0 reads as 1.
    value = RowValue(*row, value) + (key == 2106 ? 1 : 0);
    FormatUnicodeString(text, SYSTEM_INFO_TEXT_CHARS, u"%5d", static_cast<UINT64>(value));
  } else if (const MEMORY_READING_ROW *indexed = FindRow(kFirstGenerationIndexed, key)) {
    UINT32 data = 0;
    // WithChannel hands back just one number, so the ready flag and the data leave the lambda by
    // reference and its own result is dropped.
    BOOLEAN ready = FALSE;
    (void)WithChannel(channel, [&] {
      ready = ReadIndexed(indexed->Register, &data);
      return 0u;
    });
    // If the pair timed out the text stays empty, which keeps a failed read apart from a real code
    // of 0.
    if (ready) FormatUnicodeString(text, SYSTEM_INFO_TEXT_CHARS, u"%s", ImpedanceLabel(key, RowValue(*indexed, data)));
  }
}

// An unknown key, a missing source and a failed read all end as 0 millivolts and show "0.000V".
VOID VoltageText(UINT16 key, CHAR16 *text) {
  UINT32 millivolts = 0;
  const VOLTAGE_READING_ROW *row = FindVoltageRow(key);
  VOLTAGE_SOURCE_PROTOCOL *source = nullptr;
  if (row != nullptr &&
      !EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&row->Source), nullptr,
                                     reinterpret_cast<VOID **>(&source))) &&
      source != nullptr && source->ReadMillivolts != nullptr && EFI_ERROR(source->ReadMillivolts(&millivolts))) {
    // Drops whatever a failing read may have stored in the variable.
    millivolts = 0;
  }
  UINT64 whole = millivolts / 1000, rest = millivolts % 1000;
  // The zeros after the point are literal text chosen by the size of the rest: 1005 leaves 5 and
  // gives "1.005V", 1050 leaves 50 and gives "1.050V", and 1350 needs none.
  if (millivolts == 0) {
    FormatUnicodeString(text, SYSTEM_INFO_TEXT_CHARS, u"0.000V");
  } else if (rest < 10) {
    FormatUnicodeString(text, SYSTEM_INFO_TEXT_CHARS, u"%d.00%1dV", whole, rest);
  } else if (rest < 100) {
    FormatUnicodeString(text, SYSTEM_INFO_TEXT_CHARS, u"%d.0%2dV", whole, rest);
  } else {
    FormatUnicodeString(text, SYSTEM_INFO_TEXT_CHARS, u"%d.%3dV", whole, rest);
  }
}

}  // namespace

// After this no memory text is produced until IsLiveValueItem has probed the channels again.
VOID ResetLiveValueState() { gChannelPresent[0] = gChannelPresent[1] = FALSE; }

// Besides answering for the key, each call on a known CPU kind probes both channels again, even
// when the key turns out to be a voltage or nothing. The kind is 1 for a memory item and 255 for a
// voltage; on FALSE *kind is not written.
BOOLEAN IsLiveValueItem(UINT16 key, UINT8 *kind) {
  // Starts as 0, which neither branch below accepts; with such a kind the channel flags stay as
  // they are and only voltage keys can match.
  UINT8 cpuKind = 0;
  (void)GetCpuKind(&cpuKind, nullptr);
  BOOLEAN memory = FALSE;
  if (cpuKind == 1) {
    gChannelPresent[0] = gChannelPresent[1] = FALSE;
    for (UINTN channel = 0; channel < 2; channel++) {
      gChannelPresent[channel] = WithChannel(channel, [] {
        // A channel counts as present when either of these two registers is nonzero while that
        // channel is selected.
        return PciExpressRead32(kControllerBase + 0x40) != 0 || PciExpressRead32(kControllerBase + 0x48) != 0 ? 1u : 0u;
      }) != 0;
    }
    memory = FindRow(kFirstGeneration, key) != nullptr || FindRow(kFirstGenerationIndexed, key) != nullptr;
  } else if (cpuKind >= 2 && cpuKind <= 5) {
    // Kinds 2 and 5 have channel B at 0x50000, kinds 3 and 4 channel A.
    BOOLEAN bFirst = cpuKind == 2 || cpuKind == 5;
    gChannelPresent[0] = gChannelPresent[1] = FALSE;
    // The base at 0x50000 belongs to B for kinds 2 and 5 and to A for 3 and 4. On kind 3 this line
    // therefore sets entry 0 and the next sets entry 1. GetLiveValueText must use the same
    // mapping.
    gChannelPresent[bFirst ? 1 : 0] = (ReadSmn(0x50200) & 0x7F) != 0;
    gChannelPresent[bFirst ? 0 : 1] = (ReadSmn(0x150200) & 0x7F) != 0;
    memory = FindRow(kLaterGeneration, key) != nullptr;
  }
  // The memory tables win if a key is in both kinds of table. 255 is also the type
  // GetLiveValueText takes for a voltage.
  UINT8 found = memory ? 1 : FindVoltageRow(key) != nullptr ? 255 : 0;
  if (found == 0) return FALSE;
  if (kind != nullptr) *kind = found;
  return TRUE;
}

// Type 0 or 1 asks for that memory channel, 255 for a voltage. The old text is freed first, so
// after a failed allocation *text is null rather than stale; the new buffer is zeroed, so the
// early returns below leave an empty string. The caller owns the result.
VOID GetLiveValueText(UINT16 key, UINT8 type, CHAR16 **text) {
  if (text == nullptr) return;
  FreePoolAndClear(text);
  CHAR16 *out = static_cast<CHAR16 *>(AllocZeroedPool(SYSTEM_INFO_TEXT_BYTES));
  if (out == nullptr) return;
  *text = out;
  if (type == 255) {
    VoltageText(key, out);
    return;
  }
  if (type == 4) {
    FormatUnicodeString(out, SYSTEM_INFO_TEXT_CHARS, u"%3d", static_cast<UINT64>(0));
    return;
  }
  // The range test comes first because the type is then used as an index into the two flags.
  if (type > 1 || !gChannelPresent[type]) return;
  UINT8 cpuKind = 0;
  (void)GetCpuKind(&cpuKind, nullptr);
  if (cpuKind == 1) {
    FirstGenerationText(key, type, out);
  } else if (cpuKind >= 2 && cpuKind <= 5) {
    const MEMORY_READING_ROW *row = FindRow(kLaterGeneration, key);
    if (row == nullptr) return;
    BOOLEAN aHigh = cpuKind == 2 || cpuKind == 5;
    // The same mapping as the probe's: on kind 2 channel A gets 0x150000, on kind 3 it gets
    // 0x50000. For key 2046 on kind 3, channel A is read at 0x50208, and 0x1600 there shows as 22.
    UINT32 base = (type == 0) == aHigh ? 0x150000 : 0x50000;
    UINT32 value = RowValue(*row, ReadSmn(base + row->Register));
    FormatUnicodeString(out, SYSTEM_INFO_TEXT_CHARS, u"%5d", static_cast<UINT64>(value));
  }
}
