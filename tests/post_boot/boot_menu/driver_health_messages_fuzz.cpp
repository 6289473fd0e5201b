// Feeds a driver's health message list with arbitrary string ids and
// message texts (the strings of the driver's own package list) to the box
// that shows them: whatever the texts hold (colour sequences, control
// characters, glyphs the font lacks, no line breaks), nothing is read or
// written outside its buffer, and the box is answered and goes away.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board_input.h"
#include "console/host_console.h"
#include "driver_health.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii/host_hii.h"
#include "hii_strings.h"
#include "host_firmware.h"
#include "popups.h"
#include "screen_buffer.h"
#include "setup_driver.h"
#include "setup_string_package.h"
#include "uefi/hii/hii_package.h"
#include "uefi/hii/string_package.h"
#include "uefi/protocols/simple_text_in.h"

extern UINT64 gSetupHiiHandle;

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes *b, uint32_t v) {
  for (int i = 0; i < 4; i++) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A package list with one en-US string package of the texts (ids from 1).
Bytes DriverStrings(const std::vector<std::u16string> &texts) {
  Bytes body;
  const std::string language = "en-US";
  const uint32_t header = static_cast<uint32_t>(sizeof(EFI_HII_STRING_PACKAGE_HDR) + language.size() + 1);
  Put32(&body, header);
  Put32(&body, header);
  body.insert(body.end(), 34, 0);  // the language window and the name id
  body.insert(body.end(), language.begin(), language.end());
  body.push_back(0);
  for (const std::u16string &text : texts) {
    body.push_back(EFI_HII_SIBT_STRING_UCS2);
    for (char16_t c : text) {
      body.push_back(static_cast<uint8_t>(c));
      body.push_back(static_cast<uint8_t>(c >> 8));
    }
    body.push_back(0);
    body.push_back(0);
  }
  body.push_back(EFI_HII_SIBT_END);
  Bytes list(sizeof(EFI_HII_PACKAGE_LIST_HEADER), 0);
  Put32(&list, static_cast<uint32_t>(body.size() + 4) | static_cast<uint32_t>(EFI_HII_PACKAGE_STRINGS) << 24);
  list.insert(list.end(), body.begin(), body.end());
  Put32(&list, 4u | static_cast<uint32_t>(EFI_HII_PACKAGE_END) << 24);
  EFI_HII_PACKAGE_LIST_HEADER head{EFI_GUID_INIT(0x6C1B2F40, 0x3E5D, 0x4A7C, 0x9B, 0x10, 0x2D, 0x4E, 0x6F, 0x70, 0x81,
                                                 0x92),
                                   static_cast<UINT32>(list.size())};
  memcpy(list.data(), &head, sizeof(head));
  return list;
}

}  // namespace

// The machine of every run: the host firmware with HII, the consoles, the
// board's keyboard and the program's strings; made once, as a driver's
// messages come and go while it runs.
bool MachineReady() {
  static bool ready = [] {
    if (HostFirmwareStart() == nullptr || HostHiiInstall() != EFI_SUCCESS) return false;
    // The box maps its keys through the hook table's post-time members.
    if (WireSetupDriver() != EFI_SUCCESS) return false;
    HostConsoleOptions options;
    options.resetFlushesKeys = false;
    if (HostConsoleInstall(options) != EFI_SUCCESS || BoardInputInstall() != EFI_SUCCESS) return false;
    gScreenColumns = 80;
    gScreenRows = 25;
    EFI_HII_DATABASE_PROTOCOL *db = HostHiiDatabase();
    EFI_HII_HANDLE own = nullptr;
    if (InitScreenBuffers() != EFI_SUCCESS ||
        db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(gSetupStringPackageList),
                           nullptr, &own) != EFI_SUCCESS) {
      return false;
    }
    gSetupHiiHandle = reinterpret_cast<UINT64>(own);
    gPostState = POST_STATE_SETUP;
    return true;
  }();
  return ready;
}

// Input: byte 0 the message count (0-20; bit 7: a list of 15 or more is
// not terminated, as the box reads at most 15); 4 bytes a message (which
// package list: the driver's, the program's own or none; a 16-bit string
// id; a message code); the rest the driver's texts as UCS-2, split at NUL.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 8192 || !MachineReady()) return 0;
  const size_t count = (data[0] & 0x7F) % 21;
  const bool unterminated = (data[0] & 0x80) != 0 && count >= 15;
  if (size < 1 + 4 * count) return 0;
  std::vector<std::u16string> texts(1);
  for (size_t at = 1 + 4 * count; at + 1 < size; at += 2) {
    const char16_t c = static_cast<char16_t>(data[at] | data[at + 1] << 8);
    if (c == 0) {
      texts.emplace_back();
    } else {
      texts.back() += c;
    }
  }
  EFI_HII_DATABASE_PROTOCOL *db = HostHiiDatabase();
  EFI_HII_HANDLE own = reinterpret_cast<EFI_HII_HANDLE>(gSetupHiiHandle), driver = nullptr;
  const Bytes strings = DriverStrings(texts);
  if (db->NewPackageList(db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(strings.data()), nullptr,
                         &driver) != EFI_SUCCESS) {
    return 0;
  }
  // Exactly the entries the driver hands out, so a read past them shows.
  std::vector<EFI_DRIVER_HEALTH_HII_MESSAGE> list(count + (unterminated ? 0 : 1));
  for (size_t i = 0; i < count; i++) {
    const uint8_t *at = data + 1 + 4 * i;
    list[i].HiiHandle = at[0] % 2 == 0 ? driver : own;
    list[i].StringId = static_cast<EFI_STRING_ID>(at[1] | at[2] << 8);
    list[i].MessageCode = at[3];
  }
  // Enter answers the box; what it leaves is read away afterwards.
  for (int i = 0; i < 2; i++) HostConsoleQueueKey(HostKey{0, u'\r', 0, 0});
  (void)ShowDriverHealthMessages(list.data());
  EFI_INPUT_KEY key;
  while (HostConsolePendingKeys() != 0 && gST->ConIn->ReadKeyStroke(gST->ConIn, &key) == EFI_SUCCESS) {
  }
  db->RemovePackageList(db, driver);
  return 0;
}
