// The simulated register file behind the processor and chipset access
// functions: CPUID, MSRs, ports, MMIO, PCI configuration, CMOS, TSC, and the
// reset control port.
#include "cpu_access.h"
#include "misc/host_cpu.h"
#include "misc_fixture.h"
#include "runtime/host_runtime.h"

namespace {

// The registers, handlers and logs are shared by the whole process, so they are reset on both
// sides of each test, inside the base fixture's set-up and tear-down.
class CpuAccessTest : public MiscFixture {
 protected:
  void SetUp() override {
    MiscFixture::SetUp();
    HostCpuReset();
  }
  void TearDown() override {
    HostCpuReset();
    MiscFixture::TearDown();
  }
};

TEST_F(CpuAccessTest, CpuidLeavesAndMsrs) {
  // A leaf set for any subleaf answers whichever one is asked for, such as 5 below, while leaf 7
  // is set for subleaf 0 only.
  HostCpuSetCpuid(0x80000001, kHostCpuidAnySubleaf, 0x00860F81, 0x20000000, 3, 4);
  HostCpuSetCpuid(7, 0, 1, 2, 3, 4);
  UINT32 eax = 0, ebx = 0, ecx = 0, edx = 0;
  AsmCpuid(0x80000001, 5, &eax, &ebx, &ecx, &edx);
  EXPECT_EQ(eax, 0x00860F81u);
  EXPECT_EQ(ebx >> 28, 2u);
  // Outputs that the caller does not want may be null.
  AsmCpuid(7, 1, &eax, &ebx, nullptr, nullptr);
  EXPECT_EQ(eax, 0u) << "an unset subleaf reads zeros";
  AsmCpuid(7, 0, &eax, nullptr, nullptr, &edx);
  EXPECT_EQ(eax, 1u);
  EXPECT_EQ(edx, 4u);

  EXPECT_EQ(AsmReadMsr64(0xC0010010), 0u);
  HostMsrSet(0xC0010010, 0x40000);
  // The write returns the value written: 0x40000 | 0xC0000 is 0xC0000. The log then has one entry,
  // as values set by HostMsrSet are not counted as writes.
  EXPECT_EQ(AsmWriteMsr64(0xC0010010, AsmReadMsr64(0xC0010010) | 0xC0000), 0xC0000u);
  EXPECT_EQ(HostMsrGet(0xC0010010), 0xC0000u);
  ASSERT_EQ(HostMsrWriteLog().size(), 1u);
  EXPECT_EQ(HostMsrWriteLog()[0].index, 0xC0010010u);
}

TEST_F(CpuAccessTest, PortsAndTheirWriteLog) {
  EXPECT_EQ(IoRead8(0x64), 0xFF) << "nothing behind the port";
  EXPECT_EQ(IoRead16(0x64), 0xFFFF);
  HostPortSetValue(0x64, 0x01);
  EXPECT_EQ(IoRead8(0x64), 0x01);
  int reads = 0;
  UINT32 lastWrite = 0;
  // A handler replaces the stored value: each read calls it again, so two reads of one port can
  // differ.
  HostPortSetHandler(0x60, [&](UINT16, unsigned) { return static_cast<UINT32>(0x1C + reads++); },
                     [&](UINT16, unsigned, UINT32 value) { lastWrite = value; });
  EXPECT_EQ(IoRead8(0x60), 0x1C);
  EXPECT_EQ(IoRead8(0x60), 0x1D);
  IoWrite8(0x60, 0xED);
  EXPECT_EQ(lastWrite, 0xEDu);
  IoWrite8(0x80, 0x55);
  IoWrite8(0x80, 0xAA);
  IoWrite32(0xCF8, 0x80000000);
  EXPECT_EQ(HostPortWrites(0x80), (std::vector<UINT32>{0x55, 0xAA}));
  // The log keeps the writes to all ports in order, including the one that went to the handler:
  // 0x60, twice 0x80, then 0xCF8.
  ASSERT_EQ(HostPortWriteLog().size(), 4u);
  EXPECT_EQ(HostPortWriteLog()[3].width, 4u);
}

TEST_F(CpuAccessTest, MmioMappedUnmappedAndHandled) {
  EXPECT_EQ(MmioRead8(0xFED40000), 0xFF) << "no TPM answers";
  EXPECT_EQ(MmioRead32(0xFED40000), 0xFFFFFFFFu);
  EXPECT_EQ(MmioRead64(0xFED40000), ~0ULL);
  MmioWrite32(0xFED40000, 0x12345678);
  EXPECT_EQ(MmioRead32(0xFED40000), 0xFFFFFFFFu) << "writes to nothing are lost";
  // The lost write is still logged, so a test can see that it was tried.
  ASSERT_EQ(HostMmioWriteLog().size(), 1u);
  EXPECT_EQ(HostMmioWriteLog()[0].value, 0x12345678u);

  HostMmioMap(0xFEC30000, 4, 0x00000018);
  // Clears bit 3 of 0x18, which leaves 0x10.
  MmioWrite32(0xFEC30000, MmioRead32(0xFEC30000) & ~0x8u);
  EXPECT_EQ(MmioRead32(0xFEC30000), 0x10u);
  EXPECT_EQ(MmioRead8(0xFEC30000), 0x10u);
  // Each byte is looked up by itself: the low one is the register's top byte, 0x00, and the high
  // one reads 0xFF.
  EXPECT_EQ(MmioRead16(0xFEC30003), 0xFF00u) << "the byte after the register is unmapped";
  HostMmioMapRange(0x1000, 16);
  MmioWrite64(0x1000, 0x1122334455667788ULL);
  EXPECT_EQ(MmioRead64(0x1000), 0x1122334455667788ULL);

  // The handler gets the full address, not an offset into its range.
  HostMmioSetHandler(0xFED81600, 0x200, [](UINTN address, unsigned) { return static_cast<UINT64>(address & 0xFF); },
                     nullptr);
  EXPECT_EQ(MmioRead8(0xFED81676), 0x76);
}

TEST_F(CpuAccessTest, PciConfigurationThroughBothPaths) {
  HostPciAddFunction(0, 0x11, 0, 0x1022, 0x7901);
  // The vendor id is the low half of the first register and the device id the high half.
  EXPECT_EQ(PciExpressRead32(PCI_EXPRESS_ADDRESS(0, 0x11, 0, 0)), 0x79011022u);
  EXPECT_EQ(MmioRead32(HostPciWindowBase() + PCI_EXPRESS_ADDRESS(0, 0x11, 0, 0)), 0x79011022u);
  PciExpressWrite8(PCI_EXPRESS_ADDRESS(0, 0x11, 0, 0x0A), 0x06);
  EXPECT_EQ(HostPciConfigRead(0, 0x11, 0, 0x0A, 1), 0x06u);
  // The window and the PciExpress functions reach the same registers, so what one writes the other
  // reads.
  MmioWrite16(HostPciWindowBase() + PCI_EXPRESS_ADDRESS(0, 0x11, 0, 0x40), 0xBEEF);
  EXPECT_EQ(PciExpressRead16(PCI_EXPRESS_ADDRESS(0, 0x11, 0, 0x40)), 0xBEEF);
  EXPECT_EQ(PciExpressRead32(PCI_EXPRESS_ADDRESS(0, 0x11, 1, 0)), 0xFFFFFFFFu) << "absent function";
  // Writing to an absent function must not bring it into being.
  PciExpressWrite32(PCI_EXPRESS_ADDRESS(0, 0x11, 1, 0), 0);
  EXPECT_EQ(PciExpressRead16(PCI_EXPRESS_ADDRESS(0, 0x11, 1, 0)), 0xFFFF);
  // Four bytes from 0xFFE would end at 0x1001, past the function's 4096 bytes.
  EXPECT_EQ(PciExpressRead32(PCI_EXPRESS_ADDRESS(0, 0x11, 0, 0xFFE)), 0xFFFFFFFFu) << "crosses the space";
}

TEST_F(CpuAccessTest, CmosBanksAndTheClock) {
  HostCmosSet(0x10, 0x42);
  EXPECT_EQ(CmosRead(0x10), 0x42);
  EXPECT_EQ(CmosRead(0x90), 0x42) << "the NMI bit is not part of the index";
  CmosWrite(0x20, 0x99);
  EXPECT_EQ(HostCmosGet(0x20), 0x99);
  // The second bank lies behind the first in the host's numbering. Port 0x72 selects in it without
  // bit 7, so 0x84 means index 4.
  HostCmosSet(128 + 0x04, 0x06);
  IoWrite8(0x72, 0x84);
  UINT8 value = IoRead8(0x73);
  EXPECT_EQ(value, 0x06);
  // The index stays selected after the read. Clearing bit 1 turns 0x06 into 0x04.
  IoWrite8(0x73, value & ~0x02);
  EXPECT_EQ(HostCmosGet(128 + 0x04), 0x04);

  HostTscSetFrequency(1000000000);
  UINT64 first = AsmReadTsc();
  EXPECT_GT(AsmReadTsc(), first) << "consecutive reads differ";
  // At 1 GHz a millisecond is 1000000 ticks. The few ticks allowed above that are for the reads,
  // which move the counter themselves.
  HostClockAdvance(10000);  // 1 ms
  UINT64 later = AsmReadTsc();
  EXPECT_GE(later - first, 1000000u);
  EXPECT_LT(later - first, 1000010u);
}

TEST_F(CpuAccessTest, ResetControlPortEndsTheRun) {
  IoWrite8(0xCF9, 0x02);  // bit 2 clear: no reset
  HostClearLastReset();
  // Bit 2 triggers the reset and bit 3 makes it a cold one: 0x0E has both, 0x06 only bit 2.
  EXPECT_TRUE(HostRunUntilReset([]() { IoWrite8(0xCF9, 0x0E); }));
  EXPECT_EQ(HostLastReset().type, EfiResetCold);
  EXPECT_TRUE(HostRunUntilReset([]() { IoWrite8(0xCF9, 0x06); }));
  EXPECT_EQ(HostLastReset().type, EfiResetWarm);
}

}  // namespace
