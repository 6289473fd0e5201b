// Keyboard layouts of the HII database: found in the keyboard packages of
// every package list; one of them can be made the current layout.
#include <cstring>

#include "driver_runtime.h"
#include "hii_internal.h"

namespace host_hii {

namespace {

// Signalled whenever SetKeyboardLayout changes the current layout.
constexpr EFI_GUID kSetKeyboardLayoutEventGuid =
    EFI_GUID_INIT(0x14982A4F, 0xB0ED, 0x45B8, 0xA8, 0x11, 0x5A, 0x7A, 0x9B, 0xC2, 0x32, 0xDF);

VOID EFIAPI NoNotify(EFI_EVENT, VOID *) {}

const KeyboardLayout *FindLayout(const std::vector<KeyboardLayout> &layouts, const EFI_GUID &guid) {
  for (const KeyboardLayout &layout : layouts)
    if (layout.guid == guid) return &layout;
  return nullptr;
}

}  // namespace

// Packages were checked when they were added, so the walk needs no checks
// beyond the ones PreparePackage made.
std::vector<KeyboardLayout> AllKeyboardLayouts() {
  std::vector<KeyboardLayout> layouts;
  HiiState *s = State();
  if (s == nullptr) return layouts;
  for (const auto &list : s->lists)
    for (const Package &p : list->packages) {
      if (p.Type() != EFI_HII_PACKAGE_KEYBOARD_LAYOUT) continue;
      size_t pos = 6;
      for (uint16_t count = Get16(p.bytes.data() + 4); count > 0; --count) {
        uint16_t length = Get16(p.bytes.data() + pos);
        KeyboardLayout layout;
        memcpy(&layout.guid, p.bytes.data() + pos + 2, sizeof(EFI_GUID));
        layout.bytes.assign(p.bytes.begin() + pos, p.bytes.begin() + pos + length);
        layouts.push_back(std::move(layout));
        pos += length;
      }
    }
  return layouts;
}

// The GUIDs of all layouts; the length is in bytes.
EFI_STATUS EFIAPI FindKeyboardLayouts(const EFI_HII_DATABASE_PROTOCOL *, UINT16 *keyGuidBufferLength,
                                      EFI_GUID *keyGuidBuffer) {
  if (keyGuidBufferLength == nullptr || (*keyGuidBufferLength > 0 && keyGuidBuffer == nullptr))
    return EFI_INVALID_PARAMETER;
  std::vector<KeyboardLayout> layouts = AllKeyboardLayouts();
  if (layouts.empty()) return EFI_NOT_FOUND;
  size_t needed = layouts.size() * sizeof(EFI_GUID);
  if (needed > 0xFFFF) return EFI_OUT_OF_RESOURCES;
  if (*keyGuidBufferLength < needed) {
    *keyGuidBufferLength = static_cast<UINT16>(needed);
    return EFI_BUFFER_TOO_SMALL;
  }
  for (size_t i = 0; i < layouts.size(); ++i) keyGuidBuffer[i] = layouts[i].guid;
  *keyGuidBufferLength = static_cast<UINT16>(needed);
  return EFI_SUCCESS;
}

// A layout by GUID; a null GUID asks for the current layout.
EFI_STATUS EFIAPI GetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL *, const EFI_GUID *keyGuid,
                                    UINT16 *keyboardLayoutLength, EFI_HII_KEYBOARD_LAYOUT *keyboardLayout) {
  HiiState *s = State();
  if (s == nullptr) return EFI_NOT_STARTED;
  if (keyboardLayoutLength == nullptr || (*keyboardLayoutLength > 0 && keyboardLayout == nullptr))
    return EFI_INVALID_PARAMETER;
  if (keyGuid == nullptr && !s->hasCurrentLayout) return EFI_NOT_FOUND;
  std::vector<KeyboardLayout> layouts = AllKeyboardLayouts();
  const KeyboardLayout *layout = FindLayout(layouts, keyGuid != nullptr ? *keyGuid : s->currentLayout);
  if (layout == nullptr) return EFI_NOT_FOUND;
  if (*keyboardLayoutLength < layout->bytes.size()) {
    *keyboardLayoutLength = static_cast<UINT16>(layout->bytes.size());
    return EFI_BUFFER_TOO_SMALL;
  }
  memcpy(keyboardLayout, layout->bytes.data(), layout->bytes.size());
  *keyboardLayoutLength = static_cast<UINT16>(layout->bytes.size());
  return EFI_SUCCESS;
}

// Makes a layout current and signals the layout-change event group when the
// choice changed.
EFI_STATUS EFIAPI SetKeyboardLayout(const EFI_HII_DATABASE_PROTOCOL *, const EFI_GUID *keyGuid) {
  HiiState *s = State();
  if (s == nullptr) return EFI_NOT_STARTED;
  if (keyGuid == nullptr) return EFI_INVALID_PARAMETER;
  if (FindLayout(AllKeyboardLayouts(), *keyGuid) == nullptr) return EFI_NOT_FOUND;
  if (s->hasCurrentLayout && s->currentLayout == *keyGuid) return EFI_SUCCESS;
  s->hasCurrentLayout = true;
  s->currentLayout = *keyGuid;
  EFI_EVENT event = nullptr;
  if (gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, NoNotify, nullptr, &kSetKeyboardLayoutEventGuid, &event) ==
      EFI_SUCCESS) {
    gBS->SignalEvent(event);
    gBS->CloseEvent(event);
  }
  return EFI_SUCCESS;
}

}  // namespace host_hii
