// The ACPI Table protocol keeps copies of installed tables under keys.
#include <vector>

#include "misc_fixture.h"
#include "uefi/acpi.h"
#include "uefi/protocols/acpi_table.h"

namespace {

using AcpiTableTest = MiscFixture;

// Builds a 56-byte table whose Length field agrees with its real size, so the checksum is the only
// thing that can be wrong with it.
std::vector<uint8_t> Bgrt(bool validChecksum) {
  std::vector<uint8_t> table(56, 0);
  EFI_ACPI_DESCRIPTION_HEADER header = {};
  header.Signature = AcpiSignature('B', 'G', 'R', 'T');
  header.Length = 56;
  header.Revision = 1;
  memcpy(table.data(), &header, sizeof(header));
  table[38] = 1;  // status: displayed
  uint8_t sum = 0;
  for (uint8_t b : table) sum = static_cast<uint8_t>(sum + b);
  // Byte 9 is the checksum and was still 0 when summed. For a sum of 0x30 it becomes 0xD0, which
  // brings the total to 0 modulo 256, or 0xD1 for the wrong one.
  table[9] = static_cast<uint8_t>(-sum + (validChecksum ? 0 : 1));
  return table;
}

TEST_F(AcpiTableTest, InstallKeepsACheckedCopyUntilUninstalled) {
  auto *acpi = Locate<EFI_ACPI_TABLE_PROTOCOL>(EFI_ACPI_TABLE_PROTOCOL_GUID);
  ASSERT_NE(acpi, nullptr);
  std::vector<uint8_t> table = Bgrt(true);
  UINTN key = 0;
  ASSERT_EQ(acpi->InstallAcpiTable(acpi, table.data(), table.size(), &key), EFI_SUCCESS);
  table[38] = 0;  // the caller's buffer is not the installed table
  ASSERT_EQ(HostAcpiTables().size(), 1u);
  EXPECT_EQ(HostAcpiTables()[0].key, key);
  EXPECT_EQ(HostAcpiTables()[0].bytes[38], 1);
  EXPECT_TRUE(HostAcpiTables()[0].checksumWasValid);

  // A wrong checksum does not stop the install: it is recorded with the table, and the copy is put
  // right.
  std::vector<uint8_t> wrong = Bgrt(false);
  UINTN key2 = 0;
  ASSERT_EQ(acpi->InstallAcpiTable(acpi, wrong.data(), wrong.size(), &key2), EFI_SUCCESS);
  EXPECT_NE(key2, key);
  EXPECT_FALSE(HostAcpiTables()[1].checksumWasValid);
  uint8_t sum = 0;
  for (uint8_t b : HostAcpiTables()[1].bytes) sum = static_cast<uint8_t>(sum + b);
  EXPECT_EQ(sum, 0) << "the installed copy's checksum is corrected";

  EXPECT_EQ(acpi->UninstallAcpiTable(acpi, key), EFI_SUCCESS);
  // A key is good for one uninstall. The other table keeps its key although it moves to the front
  // of the list.
  EXPECT_EQ(acpi->UninstallAcpiTable(acpi, key), EFI_NOT_FOUND);
  ASSERT_EQ(HostAcpiTables().size(), 1u);
  EXPECT_EQ(HostAcpiTables()[0].key, key2);
  ASSERT_EQ(acpi->InstallAcpiTable(acpi, table.data(), table.size(), &key), EFI_SUCCESS);
  EXPECT_NE(key, key2) << "every install gets a new key";

  // The size passed must equal the Length field, 56 here.
  EXPECT_EQ(acpi->InstallAcpiTable(acpi, table.data(), 55, &key), EFI_INVALID_PARAMETER) << "size mismatch";
  EXPECT_EQ(acpi->InstallAcpiTable(acpi, table.data(), 20, &key), EFI_INVALID_PARAMETER) << "shorter than a header";
  EXPECT_EQ(acpi->InstallAcpiTable(acpi, nullptr, 56, &key), EFI_INVALID_PARAMETER);
  EXPECT_EQ(acpi->InstallAcpiTable(acpi, table.data(), 56, nullptr), EFI_INVALID_PARAMETER);
  // The four refused calls added nothing to the two tables.
  EXPECT_EQ(HostAcpiTables().size(), 2u);
}

}  // namespace
