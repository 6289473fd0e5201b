// Bad input across the boot services: each case gets the status the UEFI
// specification gives, and none may crash. Stale and made-up handles and
// events are never dereferenced.
#include <functional>

#include "boot_fixture.h"

namespace {

// Runs a table of calls with bad arguments, one test per entry, and compares the status of each
// with the expected one. Before an entry runs, the fixture rebuilds a small set of good, stale and
// closed objects in a global, and the entry's lambda picks from it when it is called. The lambdas
// capture nothing, so the global is their only way to reach what the fixture made. The table's
// names become the test names, which ties new entries to the naming rules at the end.
VOID EFIAPI Nothing(EFI_EVENT, VOID *) {}

// Lives in a global because the table is built before any fixture exists. The entries read these
// members at call time, so they see the values of the current test.
struct World {
  EFI_HANDLE handle = nullptr;     // carries protocol A
  EFI_HANDLE stale = nullptr;      // existed, then lost its last protocol
  EFI_HANDLE madeUp = reinterpret_cast<EFI_HANDLE>(0x12345678);
  EFI_EVENT event = nullptr;       // plain
  EFI_EVENT signalEvent = nullptr; // notify-signal
  EFI_EVENT closed = nullptr;
  EFI_EVENT timerless = nullptr;   // no EVT_TIMER
  // Its address is the interface of protocol A on handle. A case can pass the matching pointer and
  // so leave the handle as the only bad argument.
  int iface = 0;
};
World gW;

struct StatusCase {
  const char *name;
  // Takes the boot services as a parameter, since bs belongs to the fixture and a table entry
  // cannot see it. The entries are generic lambdas, each of its own type, which std::function
  // brings under one.
  std::function<EFI_STATUS(EFI_BOOT_SERVICES *)> call;
  EFI_STATUS expected;
};

class StatusTest : public BootTest, public ::testing::WithParamInterface<StatusCase> {
 protected:
  // The base class goes first because the calls below need bs. The asserts end the setup at the
  // first failure, so a case does not run against a half-built set.
  void SetUp() override {
    BootTest::SetUp();
    // Handles from the previous test must go before the installs: a non-null handle would be taken
    // as an existing one to extend, where a new one is wanted.
    gW = World{};
    ASSERT_EQ(bs->InstallProtocolInterface(&gW.handle, &kTestProtocolA, EFI_NATIVE_INTERFACE, &gW.iface), EFI_SUCCESS);
    // B is the handle's only protocol, so removing it ends the handle. The uninstall takes the
    // handle by value, and gW.stale therefore keeps the old value for the cases to use.
    ASSERT_EQ(bs->InstallProtocolInterface(&gW.stale, &kTestProtocolB, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
    ASSERT_EQ(bs->UninstallProtocolInterface(gW.stale, &kTestProtocolB, nullptr), EFI_SUCCESS);
    // Type 0 is a plain event with neither timer nor notify function, which is also why it can
    // serve as timerless below.
    ASSERT_EQ(bs->CreateEvent(0, 0, nullptr, nullptr, &gW.event), EFI_SUCCESS);
    ASSERT_EQ(bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Nothing, nullptr, &gW.signalEvent), EFI_SUCCESS);
    ASSERT_EQ(bs->CreateEvent(0, 0, nullptr, nullptr, &gW.closed), EFI_SUCCESS);
    // The close gets the event by value, so gW.closed still holds the pointer to an event that no
    // longer exists.
    ASSERT_EQ(bs->CloseEvent(gW.closed), EFI_SUCCESS);
    gW.timerless = gW.event;
  }
};

TEST_P(StatusTest, GivesTheSpecifiedStatus) {
  const StatusCase &c = GetParam();
  // The name is printed on failure because the lambda itself says nothing about which call went
  // wrong.
  EXPECT_EQ(c.call(bs), c.expected) << c.name;
}

// These globals are valid places for results. A case that passes them fails for its one bad
// argument and not for a missing output.
VOID *gOut = nullptr;
UINTN gSize = 0;
EFI_HANDLE gHandleOut = nullptr;

// Most entries expect the same EFI_INVALID_PARAMETER, so an entry says something only if a single
// argument is bad and the others would pass. Keep to that when adding one, and use gW for handles
// and events instead of capturing.
const StatusCase kCases[] = {
    // Events
    {"CreateEvent null out", [](auto bs) { return bs->CreateEvent(0, 0, nullptr, nullptr, nullptr); },
     EFI_INVALID_PARAMETER},
    {"CreateEvent wait and signal",
     [](auto bs) {
       EFI_EVENT e;
       // An event's notify function runs either on waiting or on signalling, so the two bits
       // exclude each other. Level and function are valid here.
       return bs->CreateEvent(EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Nothing, nullptr, &e);
     },
     EFI_INVALID_PARAMETER},
    {"CreateEvent unknown type bit",
     [](auto bs) {
       EFI_EVENT e;
       // The notify bits are 0x100 and 0x200; 0x400 is the next one up and no defined event type
       // uses it.
       return bs->CreateEvent(0x00000400, 0, nullptr, nullptr, &e);
     },
     EFI_INVALID_PARAMETER},
    {"CreateEvent notify without function",
     [](auto bs) {
       EFI_EVENT e;
       return bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, nullptr, nullptr, &e);
     },
     EFI_INVALID_PARAMETER},
    {"CreateEvent notify at application level",
     [](auto bs) {
       EFI_EVENT e;
       // A notify level must lie strictly between TPL_APPLICATION and TPL_HIGH_LEVEL. This case
       // and the next one test the two ends of that range.
       return bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_APPLICATION, Nothing, nullptr, &e);
     },
     EFI_INVALID_PARAMETER},
    {"CreateEvent notify at high level",
     [](auto bs) {
       EFI_EVENT e;
       return bs->CreateEvent(EVT_NOTIFY_WAIT, TPL_HIGH_LEVEL, Nothing, nullptr, &e);
     },
     EFI_INVALID_PARAMETER},
    {"CreateEventEx exit-boot-services type with a group",
     [](auto bs) {
       EFI_EVENT e;
       // This older event type already implies its own event group, so naming a group as well is a
       // contradiction. The type without a group would be accepted by CreateEvent.
       return bs->CreateEventEx(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, Nothing, nullptr, &kTestGroup, &e);
     },
     EFI_INVALID_PARAMETER},
    {"SignalEvent closed", [](auto bs) { return bs->SignalEvent(gW.closed); }, EFI_INVALID_PARAMETER},
    {"SignalEvent made up", [](auto bs) { return bs->SignalEvent(reinterpret_cast<EFI_EVENT>(&gW)); },
     EFI_INVALID_PARAMETER},
    {"CloseEvent closed", [](auto bs) { return bs->CloseEvent(gW.closed); }, EFI_INVALID_PARAMETER},
    {"CloseEvent null", [](auto bs) { return bs->CloseEvent(nullptr); }, EFI_INVALID_PARAMETER},
    {"CheckEvent notify-signal", [](auto bs) { return bs->CheckEvent(gW.signalEvent); }, EFI_INVALID_PARAMETER},
    {"CheckEvent closed", [](auto bs) { return bs->CheckEvent(gW.closed); }, EFI_INVALID_PARAMETER},
    {"SetTimer on a non-timer event", [](auto bs) { return bs->SetTimer(gW.timerless, TimerRelative, 1); },
     EFI_INVALID_PARAMETER},
    {"SetTimer closed", [](auto bs) { return bs->SetTimer(gW.closed, TimerCancel, 0); }, EFI_INVALID_PARAMETER},
    {"WaitForEvent no events", [](auto bs) { return bs->WaitForEvent(0, &gW.event, &gSize); },
     EFI_INVALID_PARAMETER},
    {"WaitForEvent null index", [](auto bs) { return bs->WaitForEvent(1, &gW.event, nullptr); },
     EFI_INVALID_PARAMETER},
    {"WaitForEvent closed", [](auto bs) { return bs->WaitForEvent(1, &gW.closed, &gSize); }, EFI_INVALID_PARAMETER},
    {"RegisterProtocolNotify closed event",
     [](auto bs) { return bs->RegisterProtocolNotify(&kTestProtocolA, gW.closed, &gOut); }, EFI_INVALID_PARAMETER},
    {"RegisterProtocolNotify null key",
     [](auto bs) { return bs->RegisterProtocolNotify(&kTestProtocolA, gW.event, nullptr); }, EFI_INVALID_PARAMETER},
    // Protocol database
    {"Install null handle pointer",
     [](auto bs) { return bs->InstallProtocolInterface(nullptr, &kTestProtocolA, EFI_NATIVE_INTERFACE, nullptr); },
     EFI_INVALID_PARAMETER},
    {"Install null protocol",
     [](auto bs) {
       // A null handle is a valid request for a new one, which leaves the null GUID as the only
       // bad argument.
       EFI_HANDLE h = nullptr;
       return bs->InstallProtocolInterface(&h, nullptr, EFI_NATIVE_INTERFACE, nullptr);
     },
     EFI_INVALID_PARAMETER},
    {"Install on a stale handle",
     [](auto bs) {
       // Works on a copy because the parameter is in/out, and gW.stale should keep its value.
       // Reusing a dead handle must fail and not quietly create a new one, as a null handle would.
       EFI_HANDLE h = gW.stale;
       return bs->InstallProtocolInterface(&h, &kTestProtocolB, EFI_NATIVE_INTERFACE, nullptr);
     },
     EFI_INVALID_PARAMETER},
    {"Install non-native interface type",
     [](auto bs) {
       EFI_HANDLE h = nullptr;
       // EFI_NATIVE_INTERFACE, with the value 0, is the only interface type defined, so 1 is the
       // nearest value outside the enumeration.
       return bs->InstallProtocolInterface(&h, &kTestProtocolB, static_cast<EFI_INTERFACE_TYPE>(1), nullptr);
     },
     EFI_INVALID_PARAMETER},
    {"Uninstall on a made-up handle",
     [](auto bs) { return bs->UninstallProtocolInterface(gW.madeUp, &kTestProtocolA, &gW.iface); },
     EFI_INVALID_PARAMETER},
    {"Uninstall a protocol not there",
     [](auto bs) { return bs->UninstallProtocolInterface(gW.handle, &kTestProtocolB, nullptr); }, EFI_NOT_FOUND},
    {"Reinstall on a stale handle",
     [](auto bs) { return bs->ReinstallProtocolInterface(gW.stale, &kTestProtocolB, nullptr, nullptr); },
     EFI_INVALID_PARAMETER},
    {"HandleProtocol null out", [](auto bs) { return bs->HandleProtocol(gW.handle, &kTestProtocolA, nullptr); },
     EFI_INVALID_PARAMETER},
    {"HandleProtocol missing protocol", [](auto bs) { return bs->HandleProtocol(gW.handle, &kTestProtocolB, &gOut); },
     EFI_UNSUPPORTED},
    {"HandleProtocol made-up handle", [](auto bs) { return bs->HandleProtocol(gW.madeUp, &kTestProtocolA, &gOut); },
     EFI_INVALID_PARAMETER},
    {"OpenProtocol unknown attributes",
     [](auto bs) { return bs->OpenProtocol(gW.handle, &kTestProtocolA, &gOut, gW.handle, nullptr, 0x40); },
     EFI_INVALID_PARAMETER},
    {"OpenProtocol by driver without agent",
     [](auto bs) {
       // A BY_DRIVER open is recorded under its agent, so a null agent is refused even though the
       // handle, the protocol and the controller are good.
       return bs->OpenProtocol(gW.handle, &kTestProtocolA, &gOut, nullptr, gW.handle, EFI_OPEN_PROTOCOL_BY_DRIVER);
     },
     EFI_INVALID_PARAMETER},
    {"OpenProtocol child controller on itself",
     [](auto bs) {
       // The fifth argument is the child controller. It equals the handle being opened, which
       // would make the handle its own child.
       return bs->OpenProtocol(gW.handle, &kTestProtocolA, &gOut, gW.handle, gW.handle,
                               EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
     },
     EFI_INVALID_PARAMETER},
    {"OpenProtocol null out",
     [](auto bs) {
       // A null output is acceptable only for a TEST_PROTOCOL open, which returns no interface.
       // GET_PROTOCOL has to have somewhere to put it.
       return bs->OpenProtocol(gW.handle, &kTestProtocolA, nullptr, gW.handle, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
     },
     EFI_INVALID_PARAMETER},
    {"OpenProtocol missing protocol",
     [](auto bs) {
       // The handle is good and only lacks B, hence EFI_UNSUPPORTED. For the same missing
       // protocol, OpenProtocolInformation further down answers EFI_NOT_FOUND.
       return bs->OpenProtocol(gW.handle, &kTestProtocolB, &gOut, gW.handle, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
     },
     EFI_UNSUPPORTED},
    {"CloseProtocol made-up agent",
     [](auto bs) { return bs->CloseProtocol(gW.handle, &kTestProtocolA, gW.madeUp, nullptr); },
     EFI_INVALID_PARAMETER},
    {"OpenProtocolInformation missing protocol",
     [](auto bs) {
       EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *e;
       return bs->OpenProtocolInformation(gW.handle, &kTestProtocolB, &e, &gSize);
     },
     EFI_NOT_FOUND},
    {"ProtocolsPerHandle stale handle",
     [](auto bs) {
       // The outputs are valid, so the stale handle alone decides the result.
       EFI_GUID **g;
       return bs->ProtocolsPerHandle(gW.stale, &g, &gSize);
     },
     EFI_INVALID_PARAMETER},
    {"LocateHandle null size",
     [](auto bs) { return bs->LocateHandle(AllHandles, nullptr, nullptr, nullptr, nullptr); }, EFI_INVALID_PARAMETER},
    {"LocateHandle size without buffer",
     [](auto bs) {
       // A non-zero size claims that a buffer exists. With a size of 0 the same null buffer would
       // be an ordinary size probe, answered with EFI_BUFFER_TOO_SMALL.
       UINTN size = 8;
       return bs->LocateHandle(AllHandles, nullptr, nullptr, &size, nullptr);
     },
     EFI_INVALID_PARAMETER},
    {"LocateHandle by protocol without one",
     [](auto bs) {
       // Size 0 with no buffer is a legal probe, so the missing GUID is what gets refused.
       UINTN size = 0;
       return bs->LocateHandle(ByProtocol, nullptr, nullptr, &size, nullptr);
     },
     EFI_INVALID_PARAMETER},
    {"LocateHandle made-up registration",
     [](auto bs) {
       UINTN size = 0;
       // The key points at real memory that never came from RegisterProtocolNotify, so it has to
       // be looked up among the known registrations before use.
       return bs->LocateHandle(ByRegisterNotify, nullptr, &gW, &size, nullptr);
     },
     EFI_INVALID_PARAMETER},
    {"LocateHandle unknown search type",
     [](auto bs) {
       UINTN size = 0;
       // The defined search types are 0 to 2, so 7 matches none of them.
       return bs->LocateHandle(static_cast<EFI_LOCATE_SEARCH_TYPE>(7), nullptr, nullptr, &size, nullptr);
     },
     EFI_INVALID_PARAMETER},
    {"LocateHandleBuffer null count",
     [](auto bs) {
       EFI_HANDLE *b;
       // Only the count is missing; the buffer pointer has a valid place to go.
       return bs->LocateHandleBuffer(AllHandles, nullptr, nullptr, nullptr, &b);
     },
     EFI_INVALID_PARAMETER},
    {"LocateProtocol null out", [](auto bs) { return bs->LocateProtocol(&kTestProtocolA, nullptr, nullptr); },
     EFI_INVALID_PARAMETER},
    {"LocateProtocol missing", [](auto bs) { return bs->LocateProtocol(&kTestProtocolB, nullptr, &gOut); },
     EFI_NOT_FOUND},
    {"LocateProtocol made-up registration", [](auto bs) { return bs->LocateProtocol(&kTestProtocolA, &gW, &gOut); },
     EFI_INVALID_PARAMETER},
    {"LocateDevicePath null path",
     [](auto bs) { return bs->LocateDevicePath(&kTestProtocolA, nullptr, &gHandleOut); }, EFI_INVALID_PARAMETER},
    {"UninstallMultiple stale handle",
     [](auto bs) { return bs->UninstallMultipleProtocolInterfaces(gW.stale, &kTestProtocolB, nullptr, nullptr); },
     EFI_INVALID_PARAMETER},
    {"InstallMultiple null handle pointer",
     [](auto bs) { return bs->InstallMultipleProtocolInterfaces(nullptr, &kTestProtocolB, nullptr, nullptr); },
     EFI_INVALID_PARAMETER},
    {"ConnectController stale", [](auto bs) { return bs->ConnectController(gW.stale, nullptr, nullptr, FALSE); },
     EFI_INVALID_PARAMETER},
    {"DisconnectController made-up driver",
     [](auto bs) { return bs->DisconnectController(gW.handle, gW.madeUp, nullptr); }, EFI_INVALID_PARAMETER},
    // Images
    {"LoadImage null out",
     [](auto bs) { return bs->LoadImage(FALSE, HostImageHandle(), nullptr, nullptr, 0, nullptr); },
     EFI_INVALID_PARAMETER},
    {"StartImage not an image", [](auto bs) { return bs->StartImage(gW.handle, nullptr, nullptr); },
     EFI_INVALID_PARAMETER},
    {"StartImage the running driver", [](auto bs) { return bs->StartImage(HostImageHandle(), nullptr, nullptr); },
     EFI_INVALID_PARAMETER},
    {"UnloadImage made up", [](auto bs) { return bs->UnloadImage(gW.madeUp); }, EFI_INVALID_PARAMETER},
    {"Exit not an image", [](auto bs) { return bs->Exit(gW.handle, EFI_SUCCESS, 0, nullptr); },
     EFI_INVALID_PARAMETER},
    // Small services
    {"CalculateCrc32 null data",
     [](auto bs) {
       UINT32 crc;
       // A length of 4 with a null pointer: the size alone must not make the data acceptable.
       return bs->CalculateCrc32(nullptr, 4, &crc);
     },
     EFI_INVALID_PARAMETER},
    {"CalculateCrc32 zero size",
     [](auto bs) {
       UINT32 crc;
       // The counterpart of the case above, with readable data and no length. An empty range is
       // refused and does not yield a checksum.
       return bs->CalculateCrc32(&gW, 0, &crc);
     },
     EFI_INVALID_PARAMETER},
    {"CalculateCrc32 null result", [](auto bs) { return bs->CalculateCrc32(&gW, 4, nullptr); },
     EFI_INVALID_PARAMETER},
    {"InstallConfigurationTable null GUID", [](auto bs) { return bs->InstallConfigurationTable(nullptr, &gW); },
     EFI_INVALID_PARAMETER},
    {"GetNextMonotonicCount null", [](auto bs) { return bs->GetNextMonotonicCount(nullptr); },
     EFI_INVALID_PARAMETER},
    {"SetWatchdogTimer size without data", [](auto bs) { return bs->SetWatchdogTimer(10, 0x10000, 4, nullptr); },
     EFI_INVALID_PARAMETER},
};

// Copies the table into the suite and derives each test's name from its entry. Names must stay
// unique after the conversion below: "made-up" and "made up" both become "made_up", so two entries
// differing only in such characters would clash.
INSTANTIATE_TEST_SUITE_P(BadInput, StatusTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StatusCase> &info) {
                           std::string name;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so every other character is replaced: "CreateEvent null out"
                           // becomes "CreateEvent_null_out".
                           for (const char *c = info.param.name; *c != 0; ++c) {
                             // The cast is needed because isalnum is undefined for negative
                             // values, which a plain char can hold.
                             name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

}  // namespace
