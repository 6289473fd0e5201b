// Every console, HII, legacy, USB and network declaration compiles together,
// and the records others build on keep the layouts the firmware uses.
#include <gtest/gtest.h>

#include <cstring>

#include "uefi/hii/ifr_types.h"
#include "uefi/protocols/component_name.h"
#include "uefi/protocols/component_name2.h"
#include "uefi/protocols/console_control.h"
#include "uefi/protocols/dhcp4.h"
#include "uefi/protocols/driver_health.h"
#include "uefi/protocols/edid.h"
#include "uefi/protocols/form_browser2.h"
#include "uefi/protocols/graphics_output.h"
#include "uefi/protocols/hii_config_access.h"
#include "uefi/protocols/hii_config_routing.h"
#include "uefi/protocols/hii_database.h"
#include "uefi/protocols/hii_font.h"
#include "uefi/protocols/hii_image.h"
#include "uefi/protocols/hii_package_list.h"
#include "uefi/protocols/hii_string.h"
#include "uefi/protocols/ip4.h"
#include "uefi/protocols/ip4_config.h"
#include "uefi/protocols/ip4_config2.h"
#include "uefi/protocols/legacy_bios.h"
#include "uefi/protocols/managed_network.h"
#include "uefi/protocols/service_binding.h"
#include "uefi/protocols/simple_network.h"
#include "uefi/protocols/simple_pointer.h"
#include "uefi/protocols/simple_text_in.h"
#include "uefi/protocols/simple_text_in_ex.h"
#include "uefi/protocols/simple_text_out.h"
#include "uefi/protocols/tcp4.h"
#include "uefi/protocols/udp4.h"
#include "uefi/protocols/usb_io.h"

// Records the Parts read by offset.
static_assert(sizeof(EFI_INPUT_KEY) == 4 && offsetof(EFI_INPUT_KEY, UnicodeChar) == 2);
// The 4-byte key comes first, then a 4-byte shift state, which puts the one-byte toggle state at
// 8. Padding rounds the 9 bytes up to 12.
static_assert(sizeof(EFI_KEY_DATA) == 12 && offsetof(EFI_KEY_DATA, KeyState.KeyToggleState) == 8);
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL) == 4 && offsetof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL, Red) == 2);
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION) == 36);
// Offsets in the protocol structures count 8-byte pointers, so Blt is the third entry (2 * 8 =
// 16). A build with 4-byte pointers stops here.
static_assert(offsetof(EFI_GRAPHICS_OUTPUT_PROTOCOL, Blt) == 16 && offsetof(EFI_GRAPHICS_OUTPUT_PROTOCOL, Mode) == 24);
// Alignment 1 with an odd size means that entries in an array are packed without gaps: the second
// one starts at byte 69.
static_assert(sizeof(BBS_TABLE) == 69 && alignof(BBS_TABLE) == 1);
// 21 bytes come before two 512-byte identify blocks: 21 + 512 = 533 for the second, and 533 + 512
// = 1045 in total.
static_assert(sizeof(HDD_INFO) == 1045 && offsetof(HDD_INFO, IdentifyDrive[1]) == 533);
// The reference member sets the size of the union: its DevicePath starts at 20 and takes the last
// 2 bytes. Without packing, the 8-byte members would round the size up to 24.
static_assert(sizeof(EFI_IFR_TYPE_VALUE) == 22 && offsetof(EFI_IFR_TYPE_VALUE, ref.DevicePath) == 20);
// The display record is 12 bytes of colours and mask followed by the 8-byte font info, hence 20.
static_assert(sizeof(EFI_FONT_INFO) == 8 && sizeof(EFI_FONT_DISPLAY_INFO) == 20);
static_assert(sizeof(EFI_IMAGE_OUTPUT) == 16 && sizeof(EFI_HII_ROW_INFO) == 40 && sizeof(EFI_IMAGE_INPUT) == 16);
// Nine function pointers come before Mode: 9 * 8 = 72. Adding, dropping or moving a member above
// it shifts this offset.
static_assert(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, Mode) == 72);
static_assert(offsetof(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL, RegisterKeyNotify) == 32);
static_assert(offsetof(EFI_HII_CONFIG_ACCESS_PROTOCOL, Callback) == 16);
static_assert(offsetof(EFI_HII_DATABASE_PROTOCOL, GetPackageListHandle) == 80);
static_assert(offsetof(EFI_HII_FONT_PROTOCOL, GetGlyph) == 16);
static_assert(offsetof(EFI_FORM_BROWSER2_PROTOCOL, BrowserCallback) == 8);
static_assert(offsetof(EFI_LEGACY_BIOS_PROTOCOL, BootUnconventionalDevice) == 88);
// These two checks pin neighbouring entries, so swapping them fails to compile even though the
// structure keeps its size.
static_assert(offsetof(EFI_USB_IO_PROTOCOL, UsbGetStringDescriptor) == 80);
static_assert(offsetof(EFI_USB_IO_PROTOCOL, UsbGetSupportedLanguages) == 88);
// The 2-byte string id is padded to 8 so that the 64-bit code after it is aligned: 8 + 8 + 8 = 24.
static_assert(sizeof(EFI_DRIVER_HEALTH_HII_MESSAGE) == 24);
static_assert(offsetof(EFI_COMPONENT_NAME2_PROTOCOL, SupportedLanguages) == 16);
static_assert(offsetof(EFI_SIMPLE_POINTER_PROTOCOL, Mode) == 24);
static_assert(offsetof(EFI_MANAGED_NETWORK_PROTOCOL, Poll) == 56 && offsetof(EFI_TCP4_PROTOCOL, Close) == 56);
// Both offsets include alignment padding. A change in the configuration record's size also moves
// ReplyPacket, because the mode data embeds that record by value.
static_assert(offsetof(EFI_DHCP4_MODE_DATA, ReplyPacket) == 136 && offsetof(EFI_DHCP4_CONFIG_DATA, OptionList) == 64);

namespace {

// Protocols are looked up by GUID, so two that share a value could hand a caller the wrong
// interface. A new protocol is covered only once its GUID is added to the list.
TEST(ProtocolDeclarations, ProtocolGuidsAreDistinct) {
  const EFI_GUID *guids[] = {
      &EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, &EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID,
      &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, &EFI_CONSOLE_CONTROL_PROTOCOL_GUID, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID,
      &EFI_EDID_DISCOVERED_PROTOCOL_GUID, &EFI_EDID_ACTIVE_PROTOCOL_GUID, &EFI_EDID_OVERRIDE_PROTOCOL_GUID,
      &EFI_SIMPLE_POINTER_PROTOCOL_GUID, &EFI_LEGACY_BIOS_PROTOCOL_GUID, &EFI_USB_IO_PROTOCOL_GUID,
      &EFI_DRIVER_HEALTH_PROTOCOL_GUID, &EFI_COMPONENT_NAME_PROTOCOL_GUID, &EFI_COMPONENT_NAME2_PROTOCOL_GUID,
      &EFI_HII_DATABASE_PROTOCOL_GUID, &EFI_HII_STRING_PROTOCOL_GUID, &EFI_HII_FONT_PROTOCOL_GUID,
      &EFI_HII_IMAGE_PROTOCOL_GUID, &EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID,
      &EFI_HII_PACKAGE_LIST_PROTOCOL_GUID, &EFI_FORM_BROWSER2_PROTOCOL_GUID, &EFI_SIMPLE_NETWORK_PROTOCOL_GUID,
      &EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID, &EFI_MANAGED_NETWORK_PROTOCOL_GUID,
      &EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID, &EFI_IP4_PROTOCOL_GUID, &EFI_IP4_CONFIG_PROTOCOL_GUID,
      &EFI_IP4_CONFIG2_PROTOCOL_GUID, &EFI_UDP4_SERVICE_BINDING_PROTOCOL_GUID, &EFI_UDP4_PROTOCOL_GUID,
      &EFI_TCP4_SERVICE_BINDING_PROTOCOL_GUID, &EFI_TCP4_PROTOCOL_GUID, &EFI_DHCP4_SERVICE_BINDING_PROTOCOL_GUID,
      &EFI_DHCP4_PROTOCOL_GUID};
  const size_t n = sizeof(guids) / sizeof(guids[0]);
  // Starting j at i + 1 compares each pair once and keeps a GUID from being compared with itself.
  // The printed indexes are positions in the list above.
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) EXPECT_FALSE(*guids[i] == *guids[j]) << i << " and " << j;
}

// The packed value union overlays its members from byte 0, so a callback
// reading u64 sees what a caller stored as a date or a reference.
TEST(ProtocolDeclarations, IfrValueMembersShareTheirFirstBytes) {
  EFI_IFR_TYPE_VALUE value;
  // The date fills only four bytes while u64 reads eight, so the upper half must be zeroed first
  // for the comparison to hold.
  std::memset(&value, 0, sizeof(value));
  value.date = EFI_HII_DATE{2026, 12, 27};
  // In memory 2026 (0x07EA) is EA 07, then month 12 is 0C and day 27 is 1B. Read as a
  // little-endian number, that gives 0x1B0C07EA.
  EXPECT_EQ(value.u64, 0x1B0C07EAull);
  // The question id lands on the two bytes that held the year, so u16 now reads the new value.
  value.ref.QuestionId = 0x1234;
  EXPECT_EQ(value.u16, 0x1234);
}

}  // namespace
