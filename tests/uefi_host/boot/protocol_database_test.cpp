// The protocol database: install, uninstall, reinstall and their variadic
// forms, searches, device paths, open records and controller connection.
#include "boot_fixture.h"

namespace {

// Checks the handle and protocol services by calling them through bs and comparing the returned
// status, the out parameters and, in later tests, the open records and the controller log. One
// fixture helper puts protocols on handles and the other turns a search into a vector, so test
// bodies mostly build up handles and then ask about them. Installation order is part of what is
// tested, so moving an Install call can change the expected results. The driver callbacks near the
// end reach the services through gBS and share counters with their test through a context pointer.
class DatabaseTest : public BootTest {
 protected:
  // A null handle makes the service create a new one, while a handle passed in gets the protocol
  // added to it. The parameter is a local copy, so the return value is how a caller learns of a
  // new handle. EXPECT is used because ASSERT cannot leave a function that returns a value.
  EFI_HANDLE Install(const EFI_GUID &guid, VOID *iface, EFI_HANDLE handle = nullptr) {
    EXPECT_EQ(bs->InstallProtocolInterface(&handle, &guid, EFI_NATIVE_INTERFACE, iface), EFI_SUCCESS);
    return handle;
  }
  // Any failure, not just EFI_NOT_FOUND, comes back as an empty vector, so a test that cares about
  // the status calls the service directly. With ByRegisterNotify a successful search also moves
  // the key past the handle it returned, so repeating the call gives a different answer.
  std::vector<EFI_HANDLE> Locate(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID *guid, VOID *key = nullptr) {
    UINTN count = 0;
    EFI_HANDLE *buffer = nullptr;
    std::vector<EFI_HANDLE> out;
    if (bs->LocateHandleBuffer(type, guid, key, &count, &buffer) == EFI_SUCCESS) {
      // The handles are copied out first because the buffer is a pool allocation that the caller
      // must free.
      out.assign(buffer, buffer + count);
      EXPECT_EQ(bs->FreePool(buffer), EFI_SUCCESS);
    }
    return out;
  }
  // Only the addresses matter: they are two distinct interface pointers that tests can tell apart.
  int a = 1, b = 2;
};

TEST_F(DatabaseTest, InstallUninstallAndReinstall) {
  EFI_HANDLE h = Install(kTestProtocolA, &a);
  Install(kTestProtocolB, nullptr, h);  // null interfaces are allowed
  // The failing call gets a copy, so h stays usable for the steps below whatever happens to the
  // in/out handle.
  EFI_HANDLE again = h;
  EXPECT_EQ(bs->InstallProtocolInterface(&again, &kTestProtocolA, EFI_NATIVE_INTERFACE, &b), EFI_INVALID_PARAMETER)
      << "second instance on one handle";
  VOID *found = nullptr;
  ASSERT_EQ(bs->HandleProtocol(h, &kTestProtocolA, &found), EFI_SUCCESS);
  EXPECT_EQ(found, &a);

  // The old interface must match the installed pointer. A holds &a here, so naming &b as the old
  // one must change nothing, and the next call with &a as the old one still works.
  EXPECT_EQ(bs->ReinstallProtocolInterface(h, &kTestProtocolA, &b, &a), EFI_NOT_FOUND) << "wrong old interface";
  ASSERT_EQ(bs->ReinstallProtocolInterface(h, &kTestProtocolA, &a, &b), EFI_SUCCESS);
  bs->HandleProtocol(h, &kTestProtocolA, &found);
  EXPECT_EQ(found, &b);

  // After the reinstall A holds &b, so the pointer it was first installed with no longer
  // identifies it.
  EXPECT_EQ(bs->UninstallProtocolInterface(h, &kTestProtocolA, &a), EFI_NOT_FOUND) << "wrong interface";
  EXPECT_EQ(bs->UninstallProtocolInterface(h, &kTestProtocolA, &b), EFI_SUCCESS);
  // The handle still carries B at this point, so it is valid and merely lacks A: EFI_UNSUPPORTED.
  // Once B goes too, the same kind of query gives EFI_INVALID_PARAMETER, because the handle itself
  // no longer exists.
  EXPECT_EQ(bs->HandleProtocol(h, &kTestProtocolA, &found), EFI_UNSUPPORTED);
  EXPECT_EQ(bs->UninstallProtocolInterface(h, &kTestProtocolB, nullptr), EFI_SUCCESS);
  EXPECT_EQ(bs->HandleProtocol(h, &kTestProtocolB, &found), EFI_INVALID_PARAMETER) << "handle gone with its last protocol";
}

TEST_F(DatabaseTest, LocateHandleAnswersSizeProbesAndSearchesInInstallOrder) {
  // The handles are created in the order first, second, but protocol A is installed in the order
  // second, first. That lets the checks below tell handle order from protocol order.
  EFI_HANDLE first = Install(kTestProtocolB, &a);
  EFI_HANDLE second = Install(kTestProtocolA, &a);
  Install(kTestProtocolA, &b, first);  // an older handle gets A later
  UINTN size = 0;
  EXPECT_EQ(bs->LocateHandle(ByProtocol, &kTestProtocolA, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 2 * sizeof(EFI_HANDLE));
  EFI_HANDLE handles[2] = {};
  // Room for one handle when two match: the call must fail as a whole and report the full size
  // needed.
  size = sizeof(EFI_HANDLE);
  EXPECT_EQ(bs->LocateHandle(ByProtocol, &kTestProtocolA, nullptr, &size, handles), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 2 * sizeof(EFI_HANDLE));
  // No reset of size is needed, since the failed call has just set it to two handles, which is
  // what the array holds.
  ASSERT_EQ(bs->LocateHandle(ByProtocol, &kTestProtocolA, nullptr, &size, handles), EFI_SUCCESS);
  EXPECT_EQ(handles[0], second);
  EXPECT_EQ(handles[1], first);

  VOID *iface = nullptr;
  // A on second holds &a and A on first holds &b, so getting &a shows that installation order of
  // the protocol decides, not the age of the handle.
  ASSERT_EQ(bs->LocateProtocol(&kTestProtocolA, nullptr, &iface), EFI_SUCCESS);
  EXPECT_EQ(iface, &a) << "the first instance installed";

  // The firmware's own service handles come first; the test's follow.
  std::vector<EFI_HANDLE> all = Locate(AllHandles, nullptr);
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[0], HostImageHandle());
  // A search for all handles follows handle creation, so first precedes second here, the reverse
  // of the ByProtocol result above.
  EXPECT_EQ(all[all.size() - 2], first);
  EXPECT_EQ(all[all.size() - 1], second);

  // Here size still holds two handles from the successful call, so the zero expected next shows
  // that a search without matches resets it.
  EXPECT_EQ(bs->LocateHandle(ByProtocol, &kTestGroup, nullptr, &size, handles), EFI_NOT_FOUND);
  EXPECT_EQ(size, 0u);
  // Both outputs start with junk, a count of 7 and a non-null pointer, so the checks prove that
  // the failing call clears them.
  UINTN count = 7;
  EFI_HANDLE *buffer = reinterpret_cast<EFI_HANDLE *>(&count);
  EXPECT_EQ(bs->LocateHandleBuffer(ByProtocol, &kTestGroup, nullptr, &count, &buffer), EFI_NOT_FOUND);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(buffer, nullptr);
}

int gNotified = 0;
VOID EFIAPI CountNotify(EFI_EVENT, VOID *) { ++gNotified; }

TEST_F(DatabaseTest, RegistrationsSeeEachInstanceOnceAndInOrder) {
  // The counter is a global that outlives a test, so it is reset before anything can signal.
  gNotified = 0;
  // Present before the registration: not signalled, but the key's
  // position starts at the head of the protocol's list, as on real
  // firmware, so the first look finds it.
  EFI_HANDLE before = Install(kTestProtocolA, &a);
  EFI_EVENT event = nullptr;
  ASSERT_EQ(bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountNotify, nullptr, &event), EFI_SUCCESS);
  VOID *key = nullptr;
  ASSERT_EQ(bs->RegisterProtocolNotify(&kTestProtocolA, event, &key), EFI_SUCCESS);
  EXPECT_EQ(gNotified, 0);

  EFI_HANDLE h1 = Install(kTestProtocolA, &a);
  EFI_HANDLE h2 = Install(kTestProtocolA, &b);
  // This instance is removed before anyone looks for it. Its install still signals, which makes
  // the count 3 (h1, h2, gone), but the key must later pass over it.
  EFI_HANDLE gone = Install(kTestProtocolA, nullptr);
  ASSERT_EQ(bs->UninstallProtocolInterface(gone, &kTestProtocolA, nullptr), EFI_SUCCESS);
  EXPECT_EQ(gNotified, 3);

  UINTN size = 0;
  EXPECT_EQ(bs->LocateHandle(ByRegisterNotify, nullptr, key, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, sizeof(EFI_HANDLE)) << "one handle per call; the probe does not consume it";
  // From here on each successful lookup consumes one instance: before, then h1, then h2 through
  // LocateProtocol, which shares the key's position with the handle searches.
  EXPECT_EQ(Locate(ByRegisterNotify, nullptr, key), std::vector<EFI_HANDLE>{before});
  EXPECT_EQ(Locate(ByRegisterNotify, nullptr, key), std::vector<EFI_HANDLE>{h1});
  VOID *iface = nullptr;
  ASSERT_EQ(bs->LocateProtocol(&kTestProtocolA, key, &iface), EFI_SUCCESS);
  EXPECT_EQ(iface, &b);
  EXPECT_EQ(bs->LocateProtocol(&kTestProtocolA, key, &iface), EFI_NOT_FOUND) << "the uninstalled one is skipped";
  // The variable held &b from the previous call, so null shows that the failure cleared it.
  EXPECT_EQ(iface, nullptr);

  // A reinstall counts as a new instance: it signals once more, from 3 to 4, and places h2 ahead
  // of the key's position again although h2 was already returned.
  ASSERT_EQ(bs->ReinstallProtocolInterface(h2, &kTestProtocolA, &b, &a), EFI_SUCCESS);
  EXPECT_EQ(gNotified, 4);
  EXPECT_EQ(Locate(ByRegisterNotify, nullptr, key), std::vector<EFI_HANDLE>{h2});

  // Closing the event ends the registration.
  ASSERT_EQ(bs->CloseEvent(event), EFI_SUCCESS);
  Install(kTestProtocolA, nullptr);
  EXPECT_EQ(bs->LocateHandle(ByRegisterNotify, nullptr, key, &size, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(DatabaseTest, LocateDevicePathFindsTheLongestPrefixAndAdvances) {
  std::vector<UINT8> root = PathBuilder().Pci(0x14, 0).Build();
  std::vector<UINT8> port = PathBuilder().Pci(0x14, 0).Usb(3).Build();
  std::vector<UINT8> other = PathBuilder().Pci(0x1F, 2).Build();
  EFI_HANDLE rootHandle = Install(EFI_DEVICE_PATH_PROTOCOL_GUID, root.data());
  Install(kTestProtocolA, &a, rootHandle);
  EFI_HANDLE portHandle = Install(EFI_DEVICE_PATH_PROTOCOL_GUID, port.data());
  Install(kTestProtocolA, &b, portHandle);
  // This handle has a device path but no protocol A, so it must not be a candidate in the searches
  // for A below.
  Install(EFI_DEVICE_PATH_PROTOCOL_GUID, other.data());

  std::vector<UINT8> file = PathBuilder().Pci(0x14, 0).Usb(3).File("\\EFI\\BOOT\\BOOTX64.EFI").Build();
  // The service moves this pointer, so a separate variable is passed and the vector's start stays
  // available for comparison.
  EFI_DEVICE_PATH_PROTOCOL *rest = AsPath(file);
  EFI_HANDLE device = nullptr;
  ASSERT_EQ(bs->LocateDevicePath(&kTestProtocolA, &rest, &device), EFI_SUCCESS);
  EXPECT_EQ(device, portHandle);
  // The port path ends in a 4-byte end node that the longer path does not have at that place. With
  // standard 6-byte PCI and USB nodes, port is 6 + 6 + 4 = 16 bytes, so the remainder starts at
  // offset 12, on the file node.
  EXPECT_EQ(reinterpret_cast<UINT8 *>(rest), file.data() + port.size() - 4);
  // Type 4 is a media node, the class that file path nodes belong to.
  EXPECT_EQ(rest->Type, 4);

  // The USB node differs (4 instead of 3), so portHandle is no prefix and the search falls back to
  // the shorter path of rootHandle.
  std::vector<UINT8> otherPort = PathBuilder().Pci(0x14, 0).Usb(4).Build();
  rest = AsPath(otherPort);
  ASSERT_EQ(bs->LocateDevicePath(&kTestProtocolA, &rest, &device), EFI_SUCCESS);
  EXPECT_EQ(device, rootHandle) << "only the controller matches";

  std::vector<UINT8> unrelated = PathBuilder().Pci(0x02, 0).Build();
  rest = AsPath(unrelated);
  EXPECT_EQ(bs->LocateDevicePath(&kTestProtocolA, &rest, &device), EFI_NOT_FOUND);
  EXPECT_EQ(rest, AsPath(unrelated)) << "untouched on failure";

  // The bytes are type 1, subtype 1 and the little-endian length 2, while the header alone takes 4
  // bytes.
  std::vector<UINT8> broken = {1, 1, 2, 0};  // node shorter than its header
  rest = AsPath(broken);
  EXPECT_EQ(bs->LocateDevicePath(&kTestProtocolA, &rest, &device), EFI_INVALID_PARAMETER);
}

TEST_F(DatabaseTest, MultipleInterfacesAreAllOrNothing) {
  std::vector<UINT8> path = PathBuilder().Pci(3, 0).Build();
  EFI_HANDLE h = nullptr;
  ASSERT_EQ(bs->InstallMultipleProtocolInterfaces(&h, &kTestProtocolA, &a, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                  path.data(), nullptr),
            EFI_SUCCESS);
  ASSERT_NE(h, nullptr);

  // A copy has the same bytes at another address, so the duplicate is only noticed if device paths
  // are compared by content and not by pointer.
  std::vector<UINT8> samePath = path;
  EFI_HANDLE dup = nullptr;
  EXPECT_EQ(bs->InstallMultipleProtocolInterfaces(&dup, &kTestProtocolB, &b, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                  samePath.data(), nullptr),
            EFI_ALREADY_STARTED);
  EXPECT_EQ(dup, nullptr);
  EXPECT_TRUE(Locate(ByProtocol, &kTestProtocolB).empty()) << "the first pair was rolled back";

  // B comes first in the list and could be installed, then A fails. The EFI_UNSUPPORTED below
  // shows both that B was taken off again and that the handle survived.
  EXPECT_EQ(bs->InstallMultipleProtocolInterfaces(&h, &kTestProtocolB, &b, &kTestProtocolA, &b, nullptr),
            EFI_INVALID_PARAMETER)
      << "A is already on the handle";
  VOID *iface = nullptr;
  EXPECT_EQ(bs->HandleProtocol(h, &kTestProtocolB, &iface), EFI_UNSUPPORTED);

  // The reverse case: A can be removed but B is not there, so A has to be on the handle again
  // afterwards.
  EXPECT_EQ(bs->UninstallMultipleProtocolInterfaces(h, &kTestProtocolA, &a, &kTestProtocolB, &b, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->HandleProtocol(h, &kTestProtocolA, &iface), EFI_SUCCESS) << "nothing removed";
  EXPECT_EQ(bs->UninstallMultipleProtocolInterfaces(h, &kTestProtocolA, &a, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                    path.data(), nullptr),
            EFI_SUCCESS);
  // Both protocols are gone, and the handle with them, hence EFI_INVALID_PARAMETER and not
  // EFI_UNSUPPORTED.
  EXPECT_EQ(bs->HandleProtocol(h, &kTestProtocolA, &iface), EFI_INVALID_PARAMETER);
}

// OpenProtocol against existing opens: (existing attributes, agent is the
// same one, requested attributes, expected status).
struct OpenCase {
  // Attributes of the first open, made by agent1. It must succeed on a protocol nobody has open
  // yet, or the test stops there.
  UINT32 existing;
  // True makes agent1 ask again; false makes agent2 ask.
  bool sameAgent;
  UINT32 requested;
  EFI_STATUS expected;
};

class OpenProtocolTest : public DatabaseTest, public ::testing::WithParamInterface<OpenCase> {};

// The agents carry protocol B only so that they are valid handles. Both opens name the same
// controller, which leaves the agent and the attributes as the only differences between the cases.
TEST_P(OpenProtocolTest, FollowsTheAttributeRules) {
  const OpenCase &c = GetParam();
  EFI_HANDLE controller = Install(kTestProtocolA, &a);
  EFI_HANDLE agent1 = Install(kTestProtocolB, &a);
  EFI_HANDLE agent2 = Install(kTestProtocolB, &b);
  VOID *iface = nullptr;
  ASSERT_EQ(bs->OpenProtocol(controller, &kTestProtocolA, &iface, agent1, controller, c.existing), EFI_SUCCESS);
  EXPECT_EQ(bs->OpenProtocol(controller, &kTestProtocolA, &iface, c.sameAgent ? agent1 : agent2, controller,
                             c.requested),
            c.expected);
}

// BY_DRIVER and EXCLUSIVE opens shut out other agents' opens of those kinds, while GET_PROTOCOL
// neither blocks nor is blocked. A repeated BY_DRIVER open is told apart by its agent: the holder
// gets EFI_ALREADY_STARTED, another agent EFI_ACCESS_DENIED.
INSTANTIATE_TEST_SUITE_P(
    Attributes, OpenProtocolTest,
    ::testing::Values(OpenCase{EFI_OPEN_PROTOCOL_BY_DRIVER, true, EFI_OPEN_PROTOCOL_BY_DRIVER, EFI_ALREADY_STARTED},
                      OpenCase{EFI_OPEN_PROTOCOL_BY_DRIVER, false, EFI_OPEN_PROTOCOL_BY_DRIVER, EFI_ACCESS_DENIED},
                      OpenCase{EFI_OPEN_PROTOCOL_BY_DRIVER, false, EFI_OPEN_PROTOCOL_GET_PROTOCOL, EFI_SUCCESS},
                      OpenCase{EFI_OPEN_PROTOCOL_EXCLUSIVE, false, EFI_OPEN_PROTOCOL_EXCLUSIVE, EFI_ACCESS_DENIED},
                      OpenCase{EFI_OPEN_PROTOCOL_EXCLUSIVE, false, EFI_OPEN_PROTOCOL_BY_DRIVER, EFI_ACCESS_DENIED},
                      OpenCase{EFI_OPEN_PROTOCOL_GET_PROTOCOL, false, EFI_OPEN_PROTOCOL_BY_DRIVER, EFI_SUCCESS},
                      OpenCase{EFI_OPEN_PROTOCOL_GET_PROTOCOL, true, EFI_OPEN_PROTOCOL_GET_PROTOCOL, EFI_SUCCESS},
                      // A driver that is no host driver cannot be asked to stop.
                      OpenCase{EFI_OPEN_PROTOCOL_BY_DRIVER, false,
                               EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE, EFI_ACCESS_DENIED}));

TEST_F(DatabaseTest, OpenInformationCountsRepeatedOpensAndCloseRemovesThem) {
  EFI_HANDLE controller = Install(kTestProtocolA, &a);
  EFI_HANDLE agent = Install(kTestProtocolB, &a);
  EFI_HANDLE child = Install(kTestProtocolB, &b);
  VOID *iface = nullptr;
  ASSERT_EQ(bs->OpenProtocol(controller, &kTestProtocolA, &iface, agent, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
            EFI_SUCCESS);
  EXPECT_EQ(iface, &a);
  // Same agent, controller and attributes as before, so this raises the count of the existing
  // record and adds no second one.
  ASSERT_EQ(bs->OpenProtocol(controller, &kTestProtocolA, &iface, agent, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL),
            EFI_SUCCESS);
  ASSERT_EQ(bs->OpenProtocol(controller, &kTestProtocolA, &iface, agent, child,
                             EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER),
            EFI_SUCCESS);
  iface = &b;
  EXPECT_EQ(bs->OpenProtocol(controller, &kTestProtocolA, &iface, agent, nullptr, EFI_OPEN_PROTOCOL_TEST_PROTOCOL),
            EFI_SUCCESS);
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *entries = nullptr;
  UINTN count = 0;
  ASSERT_EQ(bs->OpenProtocolInformation(controller, &kTestProtocolA, &entries, &count), EFI_SUCCESS);
  // Four opens leave two records: the two GET_PROTOCOL opens share one with a count of 2, and the
  // open for child has its own.
  ASSERT_EQ(count, 2u) << "test opens keep no record";
  EXPECT_EQ(entries[0].AgentHandle, agent);
  EXPECT_EQ(entries[0].Attributes, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  EXPECT_EQ(entries[0].OpenCount, 2u);
  EXPECT_EQ(entries[1].ControllerHandle, child);
  EXPECT_EQ(entries[1].Attributes, EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  EXPECT_EQ(bs->FreePool(entries), EFI_SUCCESS);

  // One close drops the whole record even though its count was 2, so the second close finds
  // nothing. The child's record stays, because its controller handle differs.
  EXPECT_EQ(bs->CloseProtocol(controller, &kTestProtocolA, agent, nullptr), EFI_SUCCESS);
  EXPECT_EQ(bs->CloseProtocol(controller, &kTestProtocolA, agent, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(bs->CloseProtocol(controller, &kTestProtocolB, agent, nullptr), EFI_NOT_FOUND);

  EFI_GUID **guids = nullptr;
  ASSERT_EQ(bs->ProtocolsPerHandle(agent, &guids, &count), EFI_SUCCESS);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(*guids[0], kTestProtocolB);
  EXPECT_EQ(bs->FreePool(guids), EFI_SUCCESS);

  // A child-controller open blocks uninstalling the parent's protocol.
  EXPECT_EQ(bs->UninstallProtocolInterface(controller, &kTestProtocolA, &a), EFI_ACCESS_DENIED);
  // The close must name child, the controller given at the open, to match the remaining record.
  // With that gone the uninstall goes through.
  EXPECT_EQ(bs->CloseProtocol(controller, &kTestProtocolA, agent, child), EFI_SUCCESS);
  EXPECT_EQ(bs->UninstallProtocolInterface(controller, &kTestProtocolA, &a), EFI_SUCCESS);
}

// A host driver that opens protocol A BY_DRIVER on start and closes it on stop.
struct TestDriver {
  // Serves as the agent handle in both the open and the close, and is registered as the driver's
  // image. The three must agree, or the close would not find the record that the open made.
  EFI_HANDLE image;
  int starts = 0;
  int stops = 0;
  bool refuseStop = false;
};
// The BY_DRIVER open doubles as the support check: it fails where protocol A is missing or already
// held. Every such error becomes EFI_UNSUPPORTED, and starts counts only successful opens.
EFI_STATUS StartDriver(void *context, EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL *) {
  auto *d = static_cast<TestDriver *>(context);
  VOID *iface = nullptr;
  EFI_STATUS status = gBS->OpenProtocol(controller, &kTestProtocolA, &iface, d->image, controller,
                                        EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(status)) return EFI_UNSUPPORTED;
  ++d->starts;
  return EFI_SUCCESS;
}
EFI_STATUS StopDriver(void *context, EFI_HANDLE controller, EFI_HANDLE) {
  auto *d = static_cast<TestDriver *>(context);
  // Leaves before the close and the count, so the open record stays and a refused stop does not
  // show up in stops.
  if (d->refuseStop) return EFI_DEVICE_ERROR;
  ++d->stops;
  return gBS->CloseProtocol(controller, &kTestProtocolA, d->image, controller);
}

TEST_F(DatabaseTest, ConnectAndDisconnectDriveHostDriversAndAreLogged) {
  EFI_HANDLE controller = Install(kTestProtocolA, &a);
  EFI_HANDLE bare = Install(kTestProtocolB, &a);
  TestDriver driver{Install(kTestProtocolB, &b)};
  ASSERT_GE(HostRegisterControllerDriver({driver.image, nullptr, StartDriver, StopDriver, &driver}), 0);

  // bare carries only protocol B, so the open in StartDriver fails and no driver is left to manage
  // it.
  EXPECT_EQ(bs->ConnectController(bare, nullptr, nullptr, FALSE), EFI_NOT_FOUND) << "no driver takes it";
  EXPECT_EQ(bs->ConnectController(controller, nullptr, nullptr, TRUE), EFI_SUCCESS);
  EXPECT_EQ(driver.starts, 1);
  EXPECT_EQ(bs->ConnectController(controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ(driver.starts, 1) << "already managing it";

  // Uninstall asks the driver to let go; a refusal keeps the protocol.
  driver.refuseStop = true;
  // The uninstall finds the BY_DRIVER record and has StopDriver called. Its EFI_DEVICE_ERROR
  // leaves the record in place, which the caller sees as EFI_ACCESS_DENIED.
  EXPECT_EQ(bs->UninstallProtocolInterface(controller, &kTestProtocolA, &a), EFI_ACCESS_DENIED);
  driver.refuseStop = false;
  EXPECT_EQ(bs->UninstallProtocolInterface(controller, &kTestProtocolA, &a), EFI_SUCCESS);
  EXPECT_EQ(driver.stops, 1);

  const auto &log = HostControllerLog();
  // The three explicit connects come first, in call order: bare, the recursive one, then the
  // repeat. At least one disconnect entry from the uninstalls must follow.
  ASSERT_GE(log.size(), 4u);
  EXPECT_TRUE(log[0].connect);
  EXPECT_EQ(log[0].controller, bare);
  EXPECT_EQ(log[0].status, EFI_NOT_FOUND);
  EXPECT_TRUE(log[1].recursive);
  EXPECT_EQ(log[1].status, EFI_SUCCESS);
  EXPECT_FALSE(log[2].recursive);
  bool sawRefusedDisconnect = false;
  // The refused disconnect is searched for by its content, so the test does not depend on its
  // exact position among the later entries.
  for (const auto &entry : log) {
    if (!entry.connect && entry.driverImage == driver.image && entry.status == EFI_DEVICE_ERROR) {
      sawRefusedDisconnect = true;
    }
  }
  EXPECT_TRUE(sawRefusedDisconnect);
  EXPECT_EQ(bs->DisconnectController(bare, nullptr, nullptr), EFI_SUCCESS) << "nothing manages it";
}

}  // namespace
