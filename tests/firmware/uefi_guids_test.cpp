// Our UEFI and PI GUIDs against Debian's OVMF: every GUID of ours that
// OVMF's drivers use must appear, byte for byte, in the image's decoded
// volumes. A GUID written wrong appears nowhere. Those OVMF never uses
// (the console-control protocol, the LZMA x86 filter, CRC32 and signed
// guided sections, the string status-code data type) cannot be checked here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "fv_reader.h"
#include "uefi/acpi.h"
#include "uefi/hii/ifr.h"
#include "uefi/pi_firmware_volume.h"
#include "uefi/pi_hob.h"
#include "uefi/protocols/acpi_table.h"
#include "uefi/protocols/block_io.h"
#include "uefi/protocols/component_name.h"
#include "uefi/protocols/component_name2.h"
#include "uefi/protocols/decompress.h"
#include "uefi/protocols/device_path.h"
#include "uefi/protocols/device_path_to_text.h"
#include "uefi/protocols/dhcp4.h"
#include "uefi/protocols/disk_info.h"
#include "uefi/protocols/disk_io.h"
#include "uefi/protocols/driver_health.h"
#include "uefi/protocols/edid.h"
#include "uefi/protocols/file.h"
#include "uefi/protocols/firmware_volume2.h"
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
#include "uefi/protocols/load_file.h"
#include "uefi/protocols/loaded_image.h"
#include "uefi/protocols/managed_network.h"
#include "uefi/protocols/regular_expression.h"
#include "uefi/protocols/simple_file_system.h"
#include "uefi/protocols/simple_network.h"
#include "uefi/protocols/simple_pointer.h"
#include "uefi/protocols/simple_text_in.h"
#include "uefi/protocols/simple_text_in_ex.h"
#include "uefi/protocols/simple_text_out.h"
#include "uefi/protocols/status_code.h"
#include "uefi/protocols/tcp4.h"
#include "uefi/protocols/udp4.h"
#include "uefi/protocols/unicode_collation.h"
#include "uefi/protocols/usb_io.h"
#include "uefi/uefi.h"

namespace {

// The # operator turns the argument into its spelling, so a failure can print the constant's own
// name, and & takes its address. The argument therefore has to be a named object, not a braced
// initialiser.
#define GUID_ENTRY(name) {#name, &name}

// Each row pairs a name with a pointer to the constant itself, so the test searches for the very
// bytes that code including these headers gets. A GUID belongs here only if the OVMF image
// contains it, since a row without a match fails the test. Order doesn't matter, as every row is
// looked up on its own.
const struct {
  const char *name;
  const EFI_GUID *guid;
} kUsedByOvmf[] = {
    GUID_ENTRY(EFI_ACPI_20_TABLE_GUID),
    GUID_ENTRY(EFI_ACPI_10_TABLE_GUID),
    GUID_ENTRY(EFI_IFR_EXTENSION_GUID),
    GUID_ENTRY(EFI_HII_PLATFORM_SETUP_FORMSET_GUID),
    GUID_ENTRY(EFI_HII_STANDARD_FORM_GUID),
    GUID_ENTRY(EFI_FIRMWARE_FILE_SYSTEM2_GUID),
    GUID_ENTRY(EFI_FIRMWARE_FILE_SYSTEM3_GUID),
    GUID_ENTRY(EFI_SYSTEM_NV_DATA_FV_GUID),
    GUID_ENTRY(EFI_FFS_VOLUME_TOP_FILE_GUID),
    GUID_ENTRY(EFI_LZMA_CUSTOM_DECOMPRESS_GUID),
    GUID_ENTRY(EFI_HOB_LIST_GUID),
    GUID_ENTRY(EFI_ACPI_TABLE_PROTOCOL_GUID),
    GUID_ENTRY(EFI_BLOCK_IO_PROTOCOL_GUID),
    GUID_ENTRY(EFI_COMPONENT_NAME_PROTOCOL_GUID),
    GUID_ENTRY(EFI_COMPONENT_NAME2_PROTOCOL_GUID),
    GUID_ENTRY(EFI_DECOMPRESS_PROTOCOL_GUID),
    GUID_ENTRY(EFI_DEVICE_PATH_PROTOCOL_GUID),
    GUID_ENTRY(EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID),
    GUID_ENTRY(EFI_DHCP4_SERVICE_BINDING_PROTOCOL_GUID),
    GUID_ENTRY(EFI_DHCP4_PROTOCOL_GUID),
    GUID_ENTRY(EFI_DISK_INFO_PROTOCOL_GUID),
    GUID_ENTRY(EFI_DISK_INFO_IDE_INTERFACE_GUID),
    GUID_ENTRY(EFI_DISK_INFO_SCSI_INTERFACE_GUID),
    GUID_ENTRY(EFI_DISK_INFO_USB_INTERFACE_GUID),
    GUID_ENTRY(EFI_DISK_INFO_AHCI_INTERFACE_GUID),
    GUID_ENTRY(EFI_DISK_INFO_NVME_INTERFACE_GUID),
    GUID_ENTRY(EFI_DISK_IO_PROTOCOL_GUID),
    GUID_ENTRY(EFI_DRIVER_HEALTH_PROTOCOL_GUID),
    GUID_ENTRY(EFI_EDID_DISCOVERED_PROTOCOL_GUID),
    GUID_ENTRY(EFI_EDID_ACTIVE_PROTOCOL_GUID),
    GUID_ENTRY(EFI_EDID_OVERRIDE_PROTOCOL_GUID),
    GUID_ENTRY(EFI_FILE_INFO_ID),
    GUID_ENTRY(EFI_FILE_SYSTEM_INFO_ID),
    GUID_ENTRY(EFI_FILE_SYSTEM_VOLUME_LABEL_ID),
    GUID_ENTRY(EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID),
    GUID_ENTRY(EFI_FORM_BROWSER2_PROTOCOL_GUID),
    GUID_ENTRY(EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID),
    GUID_ENTRY(EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID),
    GUID_ENTRY(EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID),
    GUID_ENTRY(EFI_HII_DATABASE_PROTOCOL_GUID),
    GUID_ENTRY(EFI_HII_FONT_PROTOCOL_GUID),
    GUID_ENTRY(EFI_HII_IMAGE_PROTOCOL_GUID),
    GUID_ENTRY(EFI_HII_PACKAGE_LIST_PROTOCOL_GUID),
    GUID_ENTRY(EFI_HII_STRING_PROTOCOL_GUID),
    GUID_ENTRY(EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID),
    GUID_ENTRY(EFI_IP4_PROTOCOL_GUID),
    GUID_ENTRY(EFI_IP4_CONFIG_PROTOCOL_GUID),
    GUID_ENTRY(EFI_IP4_CONFIG2_PROTOCOL_GUID),
    GUID_ENTRY(EFI_LEGACY_BIOS_PROTOCOL_GUID),
    GUID_ENTRY(EFI_LOAD_FILE_PROTOCOL_GUID),
    GUID_ENTRY(EFI_LOADED_IMAGE_PROTOCOL_GUID),
    GUID_ENTRY(EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID),
    GUID_ENTRY(EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID),
    GUID_ENTRY(EFI_MANAGED_NETWORK_PROTOCOL_GUID),
    GUID_ENTRY(EFI_REGULAR_EXPRESSION_PROTOCOL_GUID),
    GUID_ENTRY(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID),
    GUID_ENTRY(EFI_SIMPLE_NETWORK_PROTOCOL_GUID),
    GUID_ENTRY(EFI_SIMPLE_POINTER_PROTOCOL_GUID),
    GUID_ENTRY(EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID),
    GUID_ENTRY(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID),
    GUID_ENTRY(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID),
    GUID_ENTRY(EFI_STATUS_CODE_RUNTIME_PROTOCOL_GUID),
    GUID_ENTRY(EFI_TCP4_SERVICE_BINDING_PROTOCOL_GUID),
    GUID_ENTRY(EFI_TCP4_PROTOCOL_GUID),
    GUID_ENTRY(EFI_UDP4_SERVICE_BINDING_PROTOCOL_GUID),
    GUID_ENTRY(EFI_UDP4_PROTOCOL_GUID),
    GUID_ENTRY(EFI_UNICODE_COLLATION_PROTOCOL_GUID),
    GUID_ENTRY(EFI_UNICODE_COLLATION_PROTOCOL2_GUID),
    GUID_ENTRY(EFI_USB_IO_PROTOCOL_GUID),
    GUID_ENTRY(EFI_EVENT_GROUP_EXIT_BOOT_SERVICES),
    GUID_ENTRY(EFI_EVENT_GROUP_READY_TO_BOOT),
    GUID_ENTRY(EFI_GLOBAL_VARIABLE_GUID),
};

// The test gathers the raw flash image and each buffer decoded from it, then looks for each table
// entry as a plain byte string in all of them. It needs no knowledge of where a driver keeps its
// GUIDs, only that the bytes occur somewhere.
TEST(UefiGuidsTest, EveryGuidOvmfUsesIsInItsImage) {
  // GTEST_SKIP returns from the test body, so on a machine without the image nothing below runs
  // and the test counts as skipped, not failed.
  if (!std::filesystem::exists(OVMF_CODE_IMAGE)) GTEST_SKIP() << OVMF_CODE_IMAGE << " is not installed";
  // Opening with ate puts the position at the end, so tellg on the next line gives the file's size
  // for the buffer.
  std::ifstream in(OVMF_CODE_IMAGE, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> image(static_cast<size_t>(in.tellg()));
  // Back to the start, as a read from the end would deliver no bytes.
  in.seekg(0);
  in.read(reinterpret_cast<char *>(image.data()), static_cast<std::streamsize>(image.size()));
  fv::Image parsed;
  fv::FvError error;
  // A fatal assertion, because the search below depends on what the parser stored in parsed; on
  // failure the parser's own message is printed.
  ASSERT_TRUE(fv::ReadFlashImage(image.data(), image.size(), fv::Limits(), &parsed, &error)) << error.Message();
  // The list borrows its buffers and copies none, so image and parsed must outlive it and image
  // must not be resized. The raw image comes first, which covers GUIDs that are stored
  // uncompressed.
  std::vector<const std::vector<uint8_t> *> buffers = {&image};
  for (const auto &decoded : parsed.decoded) buffers.push_back(decoded.get());
  // One buffer is always there, the raw image, so more than one means that at least one section
  // was decoded. Without this stop, a parse that decoded nothing would show up as a long list of
  // missing GUIDs and hide the real cause.
  ASSERT_GT(buffers.size(), 1u) << "the drivers' volume is compressed";

  for (const auto &entry : kUsedByOvmf) {
    // The GUID is compared as it lies in memory, not as its printed text. On a little-endian host
    // the first three fields are stored low byte first, as UEFI images hold them: a first field of
    // 0x12345678 is searched for as 78 56 34 12.
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(entry.guid);
    // any_of stops at the first buffer with a match, so a GUID found in the raw image costs no
    // search of the decoded ones.
    bool found = std::any_of(buffers.begin(), buffers.end(), [&](const std::vector<uint8_t> *buffer) {
      // memmem finds the 16 bytes at any offset, aligned or not, and zero bytes inside a GUID
      // don't end the search as they would with a string function. A match has to lie wholly
      // within one buffer.
      return memmem(buffer->data(), buffer->size(), bytes, sizeof(EFI_GUID)) != nullptr;
    });
    // EXPECT rather than ASSERT lets the loop go on, so a single run names every entry that is
    // missing, with its value beside it for comparing digits.
    EXPECT_TRUE(found) << entry.name << " " << fv::GuidToString(*entry.guid) << " is used by no OVMF driver";
  }
}

}  // namespace
