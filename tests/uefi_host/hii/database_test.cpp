// The HII database: adding, exporting, listing, updating and removing
// package lists, package notifications, driver handles and device-path
// packages, keyboard layouts, and the package list on an image handle.
#include <vector>

#include "hii_fixture.h"
#include "uefi/protocols/hii_package_list.h"

namespace {

using DatabaseTest = HiiFixture;

// The tag lands at byte 6 of the package, after the 4-byte package header and two body bytes.
// Record reads it from there, so the two must change together.
Bytes FormsPackage(uint8_t tag) { return MakePackage(EFI_HII_PACKAGE_FORMS, {0x0E, 0x82, tag, 0x29, 0x02}); }
// The GUID that searches and notifications match on comes first in the body; the tag follows it at
// byte 20 of the package.
Bytes GuidPackage(const EFI_GUID &guid, uint8_t tag) {
  Bytes body(reinterpret_cast<const uint8_t *>(&guid), reinterpret_cast<const uint8_t *>(&guid) + 16);
  body.push_back(tag);
  return MakePackage(EFI_HII_PACKAGE_TYPE_GUID, body);
}

TEST_F(DatabaseTest, ExportGivesBackTheListAsAddedAloneOrWithTheOthers) {
  Bytes first = MakeList(TestGuid(1), {FormsPackage(1), MakeStringPackage("en-US", Ucs2Blocks({u"One"}))});
  Bytes second = MakeList(TestGuid(2), {GuidPackage(TestGuid(9), 7)});
  EFI_HII_HANDLE h1 = Add(first), h2 = Add(second);
  // Compared byte for byte, so the order of the packages and the header fields must survive as
  // well.
  EXPECT_EQ(Export(h1), first);
  EXPECT_EQ(Export(h2), second);
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  // A null handle exports every list, one after the other in the order they were added.
  EXPECT_EQ(Export(nullptr), both);

  // A buffer one byte short gets the size and is left alone.
  UINTN size = first.size() - 1;
  Bytes buffer(first.size(), 0xCC);
  EXPECT_EQ(db->ExportPackageLists(db, h1, &size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(buffer.data())),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, first.size());
  EXPECT_EQ(buffer[0], 0xCC);
}

TEST_F(DatabaseTest, DriverHandleAddsItsDevicePathAsAPackage) {
  // The installed protocol is this very buffer, so it has to stay alive while the handle uses it.
  Bytes path = VendorPath(3);
  EFI_HANDLE driver = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&driver, &EFI_DEVICE_PATH_PROTOCOL_GUID, EFI_NATIVE_INTERFACE, path.data()),
            EFI_SUCCESS);
  Bytes list = MakeList(TestGuid(1), {FormsPackage(1)});
  EFI_HII_HANDLE handle = Add(list, driver);
  // The device path package goes behind the caller's own packages and before the end package.
  EXPECT_EQ(Export(handle), MakeList(TestGuid(1), {FormsPackage(1), MakePackage(EFI_HII_PACKAGE_DEVICE_PATH, path)}));
  EFI_HANDLE owner = nullptr;
  EXPECT_EQ(db->GetPackageListHandle(db, handle, &owner), EFI_SUCCESS);
  EXPECT_EQ(owner, driver);

  // Without a driver handle there is no owner and no device path.
  EFI_HII_HANDLE bare = Add(MakeList(TestGuid(2), {FormsPackage(2)}));
  EXPECT_EQ(db->GetPackageListHandle(db, bare, &owner), EFI_SUCCESS);
  // `owner` still held the driver from the call above, so a null here shows that the call wrote
  // it.
  EXPECT_EQ(owner, nullptr);
}

TEST_F(DatabaseTest, ListPackageListsByTypeAndGuid) {
  EFI_HII_HANDLE forms = Add(MakeList(TestGuid(1), {FormsPackage(1)}));
  EFI_HII_HANDLE guided = Add(MakeList(TestGuid(2), {GuidPackage(TestGuid(9), 1), FormsPackage(2)}));
  Add(MakeList(TestGuid(3), {MakeStringPackage("en-US", Ucs2Blocks({u"x"}))}));

  // Asks for the size with a zero length first, then fetches the handles. The second call is made
  // only after EFI_BUFFER_TOO_SMALL, so another status, such as EFI_NOT_FOUND, reaches the test as
  // it is.
  auto list = [&](UINT8 type, const EFI_GUID *guid, EFI_STATUS *status) {
    UINTN size = 0;
    *status = db->ListPackageLists(db, type, guid, &size, nullptr);
    // `size` is in bytes, not in handles.
    std::vector<EFI_HII_HANDLE> handles(size / sizeof(EFI_HII_HANDLE));
    if (*status == EFI_BUFFER_TOO_SMALL) *status = db->ListPackageLists(db, type, guid, &size, handles.data());
    return handles;
  };
  EFI_STATUS status;
  // Handles come back in the order the lists were added, and a list counts if any of its packages
  // has the type: `guided` has its forms package second.
  EXPECT_EQ(list(EFI_HII_PACKAGE_FORMS, nullptr, &status), (std::vector<EFI_HII_HANDLE>{forms, guided}));
  EXPECT_EQ(status, EFI_SUCCESS);
  EXPECT_EQ(list(EFI_HII_PACKAGE_TYPE_ALL, nullptr, &status).size(), 3u);
  EFI_GUID wanted = TestGuid(9), other = TestGuid(8);
  // The match is on the GUID inside the package (9), not on the GUID of the list (2).
  EXPECT_EQ(list(EFI_HII_PACKAGE_TYPE_GUID, &wanted, &status), (std::vector<EFI_HII_HANDLE>{guided}));
  list(EFI_HII_PACKAGE_TYPE_GUID, &other, &status);
  EXPECT_EQ(status, EFI_NOT_FOUND);
  list(EFI_HII_PACKAGE_IMAGES, nullptr, &status);
  EXPECT_EQ(status, EFI_NOT_FOUND);
}

// Records every notification with what the callee could export at once.
struct NotifyCall {
  // The type the function was told, which the tests compare with the type it was registered for.
  UINT8 packageType;
  EFI_HII_HANDLE handle;
  EFI_HII_DATABASE_NOTIFY_TYPE type;
  uint8_t tag;           // byte 6 of the package (forms: the tag above)
  UINTN exportedSize;    // export of the handle from inside the call
};
// Global because a notify function is given no context pointer. It outlives the fixture, so each
// test that uses it clears it first.
std::vector<NotifyCall> gCalls;

// Must be called with a package of at least 7 bytes, since it reads byte 6.
EFI_STATUS EFIAPI Record(UINT8 packageType, const EFI_GUID *, const EFI_HII_PACKAGE_HEADER *package,
                         EFI_HII_HANDLE handle, EFI_HII_DATABASE_NOTIFY_TYPE type) {
  UINTN size = 0;
  EFI_HII_DATABASE_PROTOCOL *db = HostHiiDatabase();
  // With size 0 and no buffer this only asks for the size, which triggers no export notification
  // and so cannot call Record again.
  db->ExportPackageLists(db, handle, &size, nullptr);
  gCalls.push_back({packageType, handle, type, reinterpret_cast<const uint8_t *>(package)[6], size});
  return EFI_SUCCESS;
}

TEST_F(DatabaseTest, FormsNotificationsFireOnAddUpdateAndRemoveAsRegistered) {
  gCalls.clear();
  // Registered the way the setup engine does it: forms packages, one
  // registration for each of new, remove and add.
  EFI_HANDLE n[3];
  // One type for each registration, so one event leads to at most one call of Record.
  const EFI_HII_DATABASE_NOTIFY_TYPE types[3] = {EFI_HII_DATABASE_NOTIFY_NEW_PACK,
                                                 EFI_HII_DATABASE_NOTIFY_REMOVE_PACK,
                                                 EFI_HII_DATABASE_NOTIFY_ADD_PACK};
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(db->RegisterPackageNotify(db, EFI_HII_PACKAGE_FORMS, nullptr, Record, types[i], &n[i]), EFI_SUCCESS);

  Bytes list = MakeList(TestGuid(1), {FormsPackage(1), MakeStringPackage("en-US", Ucs2Blocks({u"a"}))});
  EFI_HII_HANDLE h = Add(list);
  // The list also holds a string package, but the registrations are for forms only.
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].packageType, EFI_HII_PACKAGE_FORMS);
  // The function sees the handle before Add has returned it.
  EXPECT_EQ(gCalls[0].handle, h);
  EXPECT_EQ(gCalls[0].type, EFI_HII_DATABASE_NOTIFY_NEW_PACK);
  EXPECT_EQ(gCalls[0].exportedSize, list.size());  // the whole list is in when it is told

  // An update with a forms package replaces the old one: remove, then add.
  gCalls.clear();
  Bytes update = MakeList(TestGuid(1), {FormsPackage(2)});
  // The list is updated under the same handle, so `h` stays usable below.
  ASSERT_EQ(db->UpdatePackageList(db, h, AsList(update)), EFI_SUCCESS);
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].type, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  // The removal is told with the old package (tag 1), the addition with the new one (tag 2).
  EXPECT_EQ(gCalls[0].tag, 1);
  EXPECT_EQ(gCalls[1].type, EFI_HII_DATABASE_NOTIFY_ADD_PACK);
  EXPECT_EQ(gCalls[1].tag, 2);
  Bytes strings = MakeStringPackage("en-US", Ucs2Blocks({u"a"}));
  // The old forms package stood first; the new one is appended, so the strings now come before it.
  EXPECT_EQ(Export(h), MakeList(TestGuid(1), {strings, FormsPackage(2)}));

  // An update without forms leaves them and tells nobody.
  gCalls.clear();
  Bytes onlyStrings = MakeList(TestGuid(1), {MakeStringPackage("fr-FR", Ucs2Blocks({u"b"}))});
  ASSERT_EQ(db->UpdatePackageList(db, h, AsList(onlyStrings)), EFI_SUCCESS);
  EXPECT_TRUE(gCalls.empty());

  // Removal tells while the package is still there.
  ASSERT_EQ(db->RemovePackageList(db, h), EFI_SUCCESS);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].type, EFI_HII_DATABASE_NOTIFY_REMOVE_PACK);
  // A list already taken out could not be exported from inside the call, and the size would be 0.
  EXPECT_GT(gCalls[0].exportedSize, 0u);
  // The handle is dead after the first removal.
  EXPECT_EQ(db->RemovePackageList(db, h), EFI_NOT_FOUND);

  // Unregistered functions are not called any more.
  for (EFI_HANDLE handle : n) EXPECT_EQ(db->UnregisterPackageNotify(db, handle), EFI_SUCCESS);
  // A registration handle can be given back only once.
  EXPECT_EQ(db->UnregisterPackageNotify(db, n[0]), EFI_NOT_FOUND);
  gCalls.clear();
  // The same list GUID can be added again because the list was removed above.
  Add(list);
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(DatabaseTest, NotificationsMatchPackageTypeGuidAndExport) {
  gCalls.clear();
  EFI_GUID wanted = TestGuid(9);
  EFI_HANDLE byGuid, onExport, onStrings;
  // For GUID packages the registration also names the GUID, so packages with other GUIDs stay
  // silent.
  ASSERT_EQ(db->RegisterPackageNotify(db, EFI_HII_PACKAGE_TYPE_GUID, &wanted, Record,
                                      EFI_HII_DATABASE_NOTIFY_NEW_PACK, &byGuid),
            EFI_SUCCESS);
  ASSERT_EQ(db->RegisterPackageNotify(db, EFI_HII_PACKAGE_FORMS, nullptr, Record,
                                      EFI_HII_DATABASE_NOTIFY_EXPORT_PACK, &onExport),
            EFI_SUCCESS);
  // The types are bits, so one registration can cover several of them.
  ASSERT_EQ(db->RegisterPackageNotify(db, EFI_HII_PACKAGE_STRINGS, nullptr, Record,
                                      EFI_HII_DATABASE_NOTIFY_NEW_PACK | EFI_HII_DATABASE_NOTIFY_REMOVE_PACK,
                                      &onStrings),
            EFI_SUCCESS);
  // Four packages but two calls: the GUID package with GUID 8 does not match, and the forms
  // package is registered for export only. The calls come in package order.
  EFI_HII_HANDLE h = Add(MakeList(TestGuid(1), {GuidPackage(TestGuid(8), 1), GuidPackage(wanted, 2), FormsPackage(3),
                                                MakeStringPackage("en-US", {})}));
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].packageType, EFI_HII_PACKAGE_TYPE_GUID);
  EXPECT_EQ(gCalls[1].packageType, EFI_HII_PACKAGE_STRINGS);
  gCalls.clear();
  Export(h);  // the size probe does not count as an export
  // Only the forms registration has the export bit; the GUID and string packages are exported
  // without a call.
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].type, EFI_HII_DATABASE_NOTIFY_EXPORT_PACK);
}

// A notify function that removes the list it is told about.
EFI_STATUS EFIAPI RemoveOnNotify(UINT8, const EFI_GUID *, const EFI_HII_PACKAGE_HEADER *, EFI_HII_HANDLE handle,
                                 EFI_HII_DATABASE_NOTIFY_TYPE) {
  EFI_HII_DATABASE_PROTOCOL *db = HostHiiDatabase();
  return db->RemovePackageList(db, handle);
}

TEST_F(DatabaseTest, ANotifyFunctionMayRemoveTheListItIsToldAbout) {
  EFI_HANDLE n;
  ASSERT_EQ(db->RegisterPackageNotify(db, EFI_HII_PACKAGE_FORMS, nullptr, RemoveOnNotify,
                                      EFI_HII_DATABASE_NOTIFY_NEW_PACK, &n),
            EFI_SUCCESS);
  // Two forms packages, so a second notification would be due when the first has already removed
  // the list.
  EFI_HII_HANDLE h = Add(MakeList(TestGuid(1), {FormsPackage(1), FormsPackage(2)}));
  EXPECT_EQ(HostHiiPackageListCount(), 0u);
  UINTN size = 0;
  // The handle that Add gave back is already unknown to the database.
  EXPECT_EQ(db->ExportPackageLists(db, h, &size, nullptr), EFI_NOT_FOUND);
}

TEST_F(DatabaseTest, MalformedListsAreRefused) {
  // The list header is 16 bytes of GUID and 4 of length, so the first package begins at byte 20,
  // with a 3-byte length and then its type. The cases below patch these offsets.
  Bytes good = MakeList(TestGuid(1), {FormsPackage(1)});
  struct Case {
    const char *what;
    Bytes list;
  };
  Bytes overlong = good;
  // Changes the length from 9 to 255, in a list of 33 bytes.
  overlong[20] = 0xFF;  // first package longer than the list
  Bytes zeroLength = good;
  // Clears the length but keeps the type byte. A walk that trusted a zero length would never move
  // on.
  memset(&zeroLength[20], 0, 3);
  Bytes noEnd = good;
  // The end package is 4 bytes long.
  noEnd.resize(good.size() - 4);
  // The length field is corrected too, so the missing end package is the only thing wrong.
  reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(noEnd.data())->PackageLength = static_cast<UINT32>(noEnd.size());
  // One UCS-2 string block whose single character is not followed by a null character.
  Bytes badStrings = MakeList(TestGuid(1), {MakeStringPackage("en-US", {0x14, 'a', 0}, false)});
  // Three bytes where the 16 of the GUID belong.
  Bytes shortGuid = MakeList(TestGuid(1), {MakePackage(EFI_HII_PACKAGE_TYPE_GUID, {1, 2, 3})});
  Bytes badImage = MakeList(TestGuid(1), {MakePackage(EFI_HII_PACKAGE_IMAGES, {8, 0, 0, 0, 0, 0, 0, 0, 0x16, 1})});
  const Case cases[] = {{"package past the list end", overlong}, {"package of length zero", zeroLength},
                        {"no END package", noEnd},                 {"string without terminator", badStrings},
                        {"GUID package without GUID", shortGuid},  {"truncated image block", badImage}};
  for (const Case &c : cases) {
    EFI_HII_HANDLE h = nullptr;
    EXPECT_EQ(db->NewPackageList(db, AsList(c.list), nullptr, &h), EFI_INVALID_PARAMETER) << c.what;
  }
  // A refused list must leave nothing behind in the database.
  EXPECT_EQ(HostHiiPackageListCount(), 0u);
}

TEST_F(DatabaseTest, StatusConformance) {
  Bytes list = MakeList(TestGuid(1), {FormsPackage(1)});
  // Stays in the database during the whole table; the case that adds the same GUID again depends
  // on it.
  EFI_HII_HANDLE h = Add(list);
  // The address of a local variable: not null, but no handle the database gave out.
  EFI_HII_HANDLE unknown = reinterpret_cast<EFI_HII_HANDLE>(&list);
  EFI_HII_HANDLE out = nullptr;
  EFI_HANDLE notify = nullptr, driver = nullptr;
  // With a null buffer a length of zero is a size query, while a non-zero length claims space that
  // is not there and is an error.
  UINTN zero = 0, some = 8;
  EFI_GUID guid = TestGuid(9);
  struct Case {
    const char *call;
    EFI_STATUS status;
    EFI_STATUS expected;
  };
  // The bare type numbers are 1 for GUID packages and 2 for forms. 0x10 is a bit beyond the four
  // notification types.
  const Case cases[] = {
      {"NewPackageList null list", db->NewPackageList(db, nullptr, nullptr, &out), EFI_INVALID_PARAMETER},
      {"NewPackageList null handle", db->NewPackageList(db, AsList(list), nullptr, nullptr), EFI_INVALID_PARAMETER},
      {"NewPackageList same GUID again", db->NewPackageList(db, AsList(list), nullptr, &out), EFI_INVALID_PARAMETER},
      {"RemovePackageList unknown", db->RemovePackageList(db, unknown), EFI_NOT_FOUND},
      {"UpdatePackageList null list", db->UpdatePackageList(db, h, nullptr), EFI_INVALID_PARAMETER},
      {"UpdatePackageList unknown", db->UpdatePackageList(db, unknown, AsList(list)), EFI_NOT_FOUND},
      {"ListPackageLists null length", db->ListPackageLists(db, 2, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER},
      {"ListPackageLists null buffer", db->ListPackageLists(db, 2, nullptr, &some, nullptr), EFI_INVALID_PARAMETER},
      {"ListPackageLists GUID type without GUID", db->ListPackageLists(db, 1, nullptr, &zero, nullptr),
       EFI_INVALID_PARAMETER},
      {"ListPackageLists GUID for other type", db->ListPackageLists(db, 2, &guid, &zero, nullptr),
       EFI_INVALID_PARAMETER},
      {"ExportPackageLists null size", db->ExportPackageLists(db, h, nullptr, nullptr), EFI_INVALID_PARAMETER},
      {"ExportPackageLists null buffer", db->ExportPackageLists(db, h, &some, nullptr), EFI_INVALID_PARAMETER},
      {"ExportPackageLists unknown", db->ExportPackageLists(db, unknown, &zero, nullptr), EFI_NOT_FOUND},
      {"RegisterPackageNotify null handle", db->RegisterPackageNotify(db, 2, nullptr, Record, 1, nullptr),
       EFI_INVALID_PARAMETER},
      {"RegisterPackageNotify null function", db->RegisterPackageNotify(db, 2, nullptr, nullptr, 1, &notify),
       EFI_INVALID_PARAMETER},
      {"RegisterPackageNotify GUID for other type", db->RegisterPackageNotify(db, 2, &guid, Record, 1, &notify),
       EFI_INVALID_PARAMETER},
      {"RegisterPackageNotify unknown type bit", db->RegisterPackageNotify(db, 2, nullptr, Record, 0x10, &notify),
       EFI_INVALID_PARAMETER},
      {"UnregisterPackageNotify unknown", db->UnregisterPackageNotify(db, unknown), EFI_NOT_FOUND},
      {"GetPackageListHandle null out", db->GetPackageListHandle(db, h, nullptr), EFI_INVALID_PARAMETER},
      {"GetPackageListHandle unknown", db->GetPackageListHandle(db, unknown, &driver), EFI_NOT_FOUND},
  };
  // The calls have already run when the table was built; the name tells which one failed.
  for (const Case &c : cases) EXPECT_EQ(c.status, c.expected) << c.call;
}

// A keyboard package of two layouts with one descriptor each.
Bytes KeyboardPackage(const EFI_GUID &a, const EFI_GUID &b) {
  Bytes body;
  // The body starts with the number of layouts, which must match the loop below.
  Append16(&body, 2);
  for (const EFI_GUID *g : {&a, &b}) {
    Bytes layout;
    // 2 for this length field, 16 for the GUID, 4 for the string offset and 1 for the descriptor
    // count make 23, plus one descriptor of 16. The total of 39 is what GetKeyboardLayout reports
    // in the test.
    Append16(&layout, 23 + 16);
    const uint8_t *gb = reinterpret_cast<const uint8_t *>(g);
    layout.insert(layout.end(), gb, gb + 16);
    Append32(&layout, 0);
    // Descriptor count; the length above allows for exactly one.
    layout.push_back(1);
    Bytes descriptor(16, 0);
    // The key field takes the first 4 bytes, so this is the low byte of the unshifted character.
    descriptor[4] = 'a';
    layout.insert(layout.end(), descriptor.begin(), descriptor.end());
    body.insert(body.end(), layout.begin(), layout.end());
  }
  return MakePackage(EFI_HII_PACKAGE_KEYBOARD_LAYOUT, body);
}

// Counts runs of the notify function, which has no other way to report to the test.
int gLayoutEvents = 0;
VOID EFIAPI CountLayoutEvent(EFI_EVENT, VOID *) { ++gLayoutEvents; }

TEST_F(DatabaseTest, KeyboardLayoutsAreFoundReadAndSelected) {
  UINT16 length = 0;
  EXPECT_EQ(db->FindKeyboardLayouts(db, &length, nullptr), EFI_NOT_FOUND);
  EFI_GUID us = TestGuid(20), fr = TestGuid(21), none = TestGuid(22);
  Add(MakeList(TestGuid(1), {KeyboardPackage(us, fr)}));

  EXPECT_EQ(db->FindKeyboardLayouts(db, &length, nullptr), EFI_BUFFER_TOO_SMALL);
  // Two GUIDs of 16 bytes; the length is in bytes.
  ASSERT_EQ(length, 32u);
  EFI_GUID found[2];
  ASSERT_EQ(db->FindKeyboardLayouts(db, &length, found), EFI_SUCCESS);
  // The layouts are listed in the order they have in the package.
  EXPECT_TRUE(found[0] == us && found[1] == fr);

  UINT16 size = 0;
  EXPECT_EQ(db->GetKeyboardLayout(db, nullptr, &size, nullptr), EFI_NOT_FOUND);  // none current yet
  EXPECT_EQ(db->GetKeyboardLayout(db, &fr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 39u);
  // The query above left 39 here, and with a null buffer only a zero size is a query.
  size = 0;
  EXPECT_EQ(db->GetKeyboardLayout(db, &none, &size, nullptr), EFI_NOT_FOUND);

  // The event group that is signalled when the current layout is set; an event created with this
  // GUID joins it.
  const EFI_GUID kLayoutEvent = EFI_GUID_INIT(0x14982A4F, 0xB0ED, 0x45B8, 0xA8, 0x11, 0x5A, 0x7A, 0x9B, 0xC2, 0x32, 0xDF);
  EFI_EVENT event;
  ASSERT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountLayoutEvent, nullptr, &kLayoutEvent, &event),
            EFI_SUCCESS);
  gLayoutEvents = 0;
  // Neither refused call may signal the group. The count of exactly 1 after the good one covers
  // all three.
  EXPECT_EQ(db->SetKeyboardLayout(db, &none), EFI_NOT_FOUND);
  EXPECT_EQ(db->SetKeyboardLayout(db, nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ(db->SetKeyboardLayout(db, &fr), EFI_SUCCESS);
  EXPECT_EQ(gLayoutEvents, 1);
  std::vector<uint8_t> layout(39);
  size = static_cast<UINT16>(layout.size());
  // A null GUID now means `fr`, the layout just set; before that the same query gave
  // EFI_NOT_FOUND.
  ASSERT_EQ(db->GetKeyboardLayout(db, nullptr, &size, reinterpret_cast<EFI_HII_KEYBOARD_LAYOUT *>(layout.data())),
            EFI_SUCCESS);
  // The GUID follows the 2-byte length at the start of the layout.
  EXPECT_EQ(memcmp(layout.data() + 2, &fr, 16), 0);
  // Takes the event out of the group, so layouts set later are not counted.
  gBS->CloseEvent(event);
}

TEST_F(DatabaseTest, PackageListOnTheImageHandleCanBeRegistered) {
  Bytes list = MakeList(TestGuid(5), {MakeStringPackage("en-US", Ucs2Blocks({u"Setup"}))});
  ASSERT_EQ(HostHiiInstallPackageListOnImage(HostImageHandle(), list.data(), list.size()), EFI_SUCCESS);
  // As a driver entry finds it: its own image handle as agent and controller.
  VOID *interface = nullptr;
  // EFI_OPEN_PROTOCOL_GET_PROTOCOL only reads the interface pointer, so the test has nothing to
  // close.
  ASSERT_EQ(gBS->OpenProtocol(HostImageHandle(), &EFI_HII_PACKAGE_LIST_PROTOCOL_GUID, &interface, HostImageHandle(),
                              HostImageHandle(), EFI_OPEN_PROTOCOL_GET_PROTOCOL),
            EFI_SUCCESS);
  EFI_HII_HANDLE handle = nullptr;
  // The interface is the package list header itself, not a pointer to one, so it goes to the
  // database directly.
  ASSERT_EQ(db->NewPackageList(db, static_cast<EFI_HII_PACKAGE_LIST_HEADER *>(interface), nullptr, &handle),
            EFI_SUCCESS);
  // The first string block of the package has id 1.
  EXPECT_EQ(Get(handle, "en-US", 1), u"Setup");
  // 10 bytes cannot hold even the 20-byte list header.
  EXPECT_EQ(HostHiiInstallPackageListOnImage(HostImageHandle(), list.data(), 10), EFI_INVALID_PARAMETER);
}

}  // namespace
