// A small "driver" life on the host firmware: a producer installs a protocol,
// a consumer notices it through a protocol notify, timers fire as the test
// moves the clock, a raised TPL holds a notify back, and a full stop leaves
// nothing allocated.
#include "boot_fixture.h"
#include "driver_runtime.h"

namespace {

struct GreeterProtocol {
  UINT32 (*Greet)();
};
UINT32 Greet() { return 42; }
GreeterProtocol gGreeter = {Greet};

// The consumer: remembers every handle its notify found and what it said.
struct Consumer {
  EFI_EVENT event = nullptr;
  VOID *registration = nullptr;
  std::vector<EFI_HANDLE> seen;
  std::vector<UINT32> greetings;
  int periodicTicks = 0;
  int relativeTicks = 0;
};
Consumer gConsumer;

VOID EFIAPI OnGreeterInstalled(EFI_EVENT, VOID *) {
  for (;;) {
    UINTN count = 0;
    EFI_HANDLE *handles = nullptr;
    if (gBS->LocateHandleBuffer(ByRegisterNotify, nullptr, gConsumer.registration, &count, &handles) != EFI_SUCCESS) {
      return;
    }
    EXPECT_EQ(count, 1u);
    GreeterProtocol *greeter = nullptr;
    EXPECT_EQ(gBS->HandleProtocol(handles[0], &kTestProtocolA, reinterpret_cast<VOID **>(&greeter)), EFI_SUCCESS);
    gConsumer.seen.push_back(handles[0]);
    gConsumer.greetings.push_back(greeter->Greet());
    gBS->FreePool(handles);
  }
}

VOID EFIAPI OnPeriodic(EFI_EVENT, VOID *) { ++gConsumer.periodicTicks; }
VOID EFIAPI OnRelative(EFI_EVENT, VOID *) { ++gConsumer.relativeTicks; }

// The producer's entry: installs the protocol on a new handle.
EFI_HANDLE gProducerHandle = nullptr;
EFI_STATUS ProducerStart() {
  gProducerHandle = nullptr;
  return gBS->InstallMultipleProtocolInterfaces(&gProducerHandle, &kTestProtocolA, &gGreeter, nullptr);
}

TEST(BootScenario, ProducerConsumerTimersAndTplAcrossAWholeRun) {
  StopFirmwareAtEnd stopAtEnd;
  ASSERT_NE(HostFirmwareStart(), nullptr);
  gConsumer = Consumer{};

  // The consumer registers first, and signals once to pick up what exists.
  ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnGreeterInstalled, nullptr, &gConsumer.event),
            EFI_SUCCESS);
  ASSERT_EQ(gBS->RegisterProtocolNotify(&kTestProtocolA, gConsumer.event, &gConsumer.registration), EFI_SUCCESS);
  ASSERT_EQ(gBS->SignalEvent(gConsumer.event), EFI_SUCCESS);
  EXPECT_TRUE(gConsumer.seen.empty());

  ASSERT_EQ(ProducerStart(), EFI_SUCCESS);
  ASSERT_EQ(gConsumer.seen.size(), 1u) << "noticed at install";
  EXPECT_EQ(gConsumer.seen[0], gProducerHandle);
  EXPECT_EQ(gConsumer.greetings[0], 42u);

  // Timers: a 100 ms tick and a one-shot at 250 ms.
  EFI_EVENT periodic = nullptr, relative = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnPeriodic, nullptr, &periodic),
            EFI_SUCCESS);
  ASSERT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnRelative, nullptr, &relative),
            EFI_SUCCESS);
  ASSERT_EQ(gBS->SetTimer(periodic, TimerPeriodic, 1000000), EFI_SUCCESS);
  ASSERT_EQ(gBS->SetTimer(relative, TimerRelative, 2500000), EFI_SUCCESS);
  HostClockAdvance(3000000);
  EXPECT_EQ(gConsumer.periodicTicks, 3);
  EXPECT_EQ(gConsumer.relativeTicks, 1);

  // Raised TPL: a second producer's install is only noticed on restore, and
  // the tick that falls due meanwhile waits too.
  EFI_TPL old = gBS->RaiseTPL(TPL_NOTIFY);
  EFI_HANDLE second = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&second, &kTestProtocolA, EFI_NATIVE_INTERFACE, &gGreeter), EFI_SUCCESS);
  HostClockAdvance(1000000);
  EXPECT_EQ(gConsumer.seen.size(), 1u);
  EXPECT_EQ(gConsumer.periodicTicks, 3);
  gBS->RestoreTPL(old);
  ASSERT_EQ(gConsumer.seen.size(), 2u);
  EXPECT_EQ(gConsumer.seen[1], second);
  EXPECT_EQ(gConsumer.periodicTicks, 4);
  EXPECT_EQ(gConsumer.relativeTicks, 1) << "a relative timer fires once";

  // The driver allocates from the pool through its runtime and gives it back.
  struct Thing : PoolAllocated {
    int value[8];
  };
  Thing *thing = new Thing;
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(HostPoolAllocationCount(), 1u);
  delete thing;

  // Teardown the way a driver would, then stop: nothing was left behind.
  EXPECT_EQ(gBS->UninstallMultipleProtocolInterfaces(gProducerHandle, &kTestProtocolA, &gGreeter, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(gBS->CloseEvent(periodic), EFI_SUCCESS);
  EXPECT_EQ(gBS->CloseEvent(relative), EFI_SUCCESS);
  EXPECT_EQ(gBS->CloseEvent(gConsumer.event), EFI_SUCCESS);
  EXPECT_EQ(HostPoolAllocationCount(), 0u);
  HostFirmwareStop();
  EXPECT_EQ(HostPoolLeakedAtStop(), 0u);
  EXPECT_EQ(HostPoolAllocationCount(), 0u);
}

}  // namespace
