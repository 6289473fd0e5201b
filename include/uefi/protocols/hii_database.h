// HII Database: package lists, their notifications, and keyboard layouts.
#pragma once

#include "uefi/uefi_base.h"
#include "uefi/hii/hii_package.h"

// Declares the interface of the central store that the other HII protocols refer to by
// EFI_HII_HANDLE. NewPackageList turns a package list into such a handle, which the update, export
// and remove calls then take. Interested code registers a callback and keeps the returned notify
// handle to unregister it. Keyboard layouts are addressed differently, by GUID: a caller lists the
// GUIDs, fetches a layout by one of them, or makes it the current one. The records for layouts are
// byte-exact, since they are read straight out of package data.
inline constexpr EFI_GUID EFI_HII_DATABASE_PROTOCOL_GUID =
    EFI_GUID_INIT(0xEF9FC172, 0xA1B2, 0x4693, 0xB3, 0x27, 0x6D, 0x32, 0xFC, 0x41, 0x60, 0x42);

typedef UINTN EFI_HII_DATABASE_NOTIFY_TYPE;
// The four kinds are separate bits, so a set of them fits in one value: new and remove together
// are 0x00000003.
constexpr EFI_HII_DATABASE_NOTIFY_TYPE EFI_HII_DATABASE_NOTIFY_NEW_PACK = 0x00000001;
constexpr EFI_HII_DATABASE_NOTIFY_TYPE EFI_HII_DATABASE_NOTIFY_REMOVE_PACK = 0x00000002;
constexpr EFI_HII_DATABASE_NOTIFY_TYPE EFI_HII_DATABASE_NOTIFY_EXPORT_PACK = 0x00000004;
constexpr EFI_HII_DATABASE_NOTIFY_TYPE EFI_HII_DATABASE_NOTIFY_ADD_PACK = 0x00000008;

// Physical key positions of a keyboard layout.
enum EFI_KEY : UINT32 {
  // Values count up from 0 in the order written, row by row from the bottom of the keyboard. The
  // number is what layout data stores, so inserting or reordering a name shifts the meaning of
  // each later key in existing layouts.
  EfiKeyLCtrl, EfiKeyA0, EfiKeyLAlt, EfiKeySpaceBar, EfiKeyA2, EfiKeyA3, EfiKeyA4, EfiKeyRCtrl,
  EfiKeyLeftArrow, EfiKeyDownArrow, EfiKeyRightArrow, EfiKeyZero, EfiKeyPeriod, EfiKeyEnter, EfiKeyLShift,
  EfiKeyB0, EfiKeyB1, EfiKeyB2, EfiKeyB3, EfiKeyB4, EfiKeyB5, EfiKeyB6, EfiKeyB7, EfiKeyB8, EfiKeyB9,
  EfiKeyB10, EfiKeyRShift, EfiKeyUpArrow, EfiKeyOne, EfiKeyTwo, EfiKeyThree, EfiKeyCapsLock,
  EfiKeyC1, EfiKeyC2, EfiKeyC3, EfiKeyC4, EfiKeyC5, EfiKeyC6, EfiKeyC7, EfiKeyC8, EfiKeyC9, EfiKeyC10,
  EfiKeyC11, EfiKeyC12, EfiKeyFour, EfiKeyFive, EfiKeySix, EfiKeyPlus, EfiKeyTab,
  EfiKeyD1, EfiKeyD2, EfiKeyD3, EfiKeyD4, EfiKeyD5, EfiKeyD6, EfiKeyD7, EfiKeyD8, EfiKeyD9, EfiKeyD10,
  EfiKeyD11, EfiKeyD12, EfiKeyD13, EfiKeyDel, EfiKeyEnd, EfiKeyPgDn, EfiKeySeven, EfiKeyEight, EfiKeyNine,
  EfiKeyE0, EfiKeyE1, EfiKeyE2, EfiKeyE3, EfiKeyE4, EfiKeyE5, EfiKeyE6, EfiKeyE7, EfiKeyE8, EfiKeyE9,
  EfiKeyE10, EfiKeyE11, EfiKeyE12, EfiKeyBackSpace, EfiKeyIns, EfiKeyHome, EfiKeyPgUp, EfiKeyNLck,
  EfiKeySlash, EfiKeyAsterisk, EfiKeyMinus, EfiKeyEsc, EfiKeyF1, EfiKeyF2, EfiKeyF3, EfiKeyF4, EfiKeyF5,
  EfiKeyF6, EfiKeyF7, EfiKeyF8, EfiKeyF9, EfiKeyF10, EfiKeyF11, EfiKeyF12, EfiKeyPrint, EfiKeySLck,
  EfiKeyPause
};
// Spot checks along the list: a name lost or added before EfiKeyCapsLock moves it off 31, and the
// later checks catch slips further on. Two slips that cancel out between checks would still pass.
static_assert(EfiKeyCapsLock == 31 && EfiKeyNLck == 85 && EfiKeySLck == 103 && EfiKeyPause == 104,
              "EFI_KEY numbering");

// Describes what one key yields. The enum has a fixed UINT32 base, so Key takes 4 bytes and the
// six 16-bit fields bring the record to 16. Packing matters although there are no gaps:
// descriptors follow a 23-byte header, so they start at odd offsets and the compiler must not
// assume alignment.
struct EFI_PACKED EFI_KEY_DESCRIPTOR {
  EFI_KEY Key;
  CHAR16 Unicode;
  CHAR16 ShiftedUnicode;
  CHAR16 AltGrUnicode;
  CHAR16 ShiftedAltGrUnicode;
  // Holds one of the EFI_..._MODIFIER values, which is a plain number to compare for equality, not
  // a set of bits.
  UINT16 Modifier;
  // Holds a combination of the EFI_AFFECTED_BY_ bits, telling which shift and lock states change
  // the character this key gives.
  UINT16 AffectedAttribute;
};
static_assert(sizeof(EFI_KEY_DESCRIPTOR) == 16, "EFI_KEY_DESCRIPTOR layout");

// These are bits and may be combined: a letter key that reacts to both Shift and Caps Lock carries
// 0x0003.
constexpr UINT16 EFI_AFFECTED_BY_STANDARD_SHIFT = 0x0001;
constexpr UINT16 EFI_AFFECTED_BY_CAPS_LOCK = 0x0002;
constexpr UINT16 EFI_AFFECTED_BY_NUM_LOCK = 0x0004;

// Modifier codes are consecutive numbers, so they cannot be tested with a mask: 0x0003 is left
// Alt, not left and right Control together. Zero marks a key without a special function.
constexpr UINT16 EFI_NULL_MODIFIER = 0x0000;
constexpr UINT16 EFI_LEFT_CONTROL_MODIFIER = 0x0001;
constexpr UINT16 EFI_RIGHT_CONTROL_MODIFIER = 0x0002;
constexpr UINT16 EFI_LEFT_ALT_MODIFIER = 0x0003;
constexpr UINT16 EFI_RIGHT_ALT_MODIFIER = 0x0004;
constexpr UINT16 EFI_ALT_GR_MODIFIER = 0x0005;
constexpr UINT16 EFI_INSERT_MODIFIER = 0x0006;
constexpr UINT16 EFI_DELETE_MODIFIER = 0x0007;
constexpr UINT16 EFI_PAGE_DOWN_MODIFIER = 0x0008;
constexpr UINT16 EFI_PAGE_UP_MODIFIER = 0x0009;
constexpr UINT16 EFI_HOME_MODIFIER = 0x000A;
constexpr UINT16 EFI_END_MODIFIER = 0x000B;
constexpr UINT16 EFI_LEFT_SHIFT_MODIFIER = 0x000C;
constexpr UINT16 EFI_RIGHT_SHIFT_MODIFIER = 0x000D;
constexpr UINT16 EFI_CAPS_LOCK_MODIFIER = 0x000E;
constexpr UINT16 EFI_NUM_LOCK_MODIFIER = 0x000F;
constexpr UINT16 EFI_LEFT_ARROW_MODIFIER = 0x0010;
constexpr UINT16 EFI_RIGHT_ARROW_MODIFIER = 0x0011;
constexpr UINT16 EFI_DOWN_ARROW_MODIFIER = 0x0012;
constexpr UINT16 EFI_UP_ARROW_MODIFIER = 0x0013;
constexpr UINT16 EFI_NS_KEY_MODIFIER = 0x0014;
constexpr UINT16 EFI_NS_KEY_DEPENDENCY_MODIFIER = 0x0015;
// The code for function key n is this value plus n - 1: F2 is 0x0017 and F12 is 0x0021, which is
// why the next named code is 0x0022.
constexpr UINT16 EFI_FUNCTION_KEY_ONE_MODIFIER = 0x0016;  // F2..F12 follow in order
constexpr UINT16 EFI_PRINT_MODIFIER = 0x0022;
constexpr UINT16 EFI_SYS_REQUEST_MODIFIER = 0x0023;
constexpr UINT16 EFI_SCROLL_LOCK_MODIFIER = 0x0024;
constexpr UINT16 EFI_PAUSE_MODIFIER = 0x0025;
constexpr UINT16 EFI_BREAK_MODIFIER = 0x0026;
constexpr UINT16 EFI_LEFT_LOGO_MODIFIER = 0x0027;
constexpr UINT16 EFI_RIGHT_LOGO_MODIFIER = 0x0028;
constexpr UINT16 EFI_MENU_MODIFIER = 0x0029;

// A layout: this header, DescriptorCount descriptors, then the description
// strings at LayoutDescriptorStringOffset. LayoutLength covers it all.
struct EFI_PACKED EFI_HII_KEYBOARD_LAYOUT {
  // Sixteen bits wide, so one layout with its strings cannot exceed 65535 bytes. It is also the
  // step from one layout to the next in a package.
  UINT16 LayoutLength;
  EFI_GUID Guid;
  // Counted in bytes from the start of this header. With two descriptors the strings can begin no
  // earlier than 23 + 2 * 16 = 55.
  UINT32 LayoutDescriptorStringOffset;
  // At most 255 descriptors fit, which take up to 23 + 255 * 16 = 4103 bytes with the header.
  UINT8 DescriptorCount;
};
// 2 + 16 + 4 + 1 = 23. Without packing, the compiler would pad the end and the first descriptor
// would be looked for too late.
static_assert(sizeof(EFI_HII_KEYBOARD_LAYOUT) == 23, "EFI_HII_KEYBOARD_LAYOUT layout");

// Signature of the callback a client supplies. NotifyType tells which event caused the call, so
// one function can serve several registrations.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_NOTIFY)(UINT8 PackageType, const EFI_GUID *PackageGuid,
                                                    const EFI_HII_PACKAGE_HEADER *Package, EFI_HII_HANDLE Handle,
                                                    EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);

struct EFI_HII_DATABASE_PROTOCOL;

// Handle receives the key for later calls on this list. DriverHandle ties the list to a driver and
// is what GetPackageListHandle later reports.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_NEW_PACK)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                      const EFI_HII_PACKAGE_LIST_HEADER *PackageList,
                                                      EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_REMOVE_PACK)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                         EFI_HII_HANDLE Handle);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_UPDATE_PACK)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                         EFI_HII_HANDLE Handle,
                                                         const EFI_HII_PACKAGE_LIST_HEADER *PackageList);
// HandleBufferLength is in bytes.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_LIST_PACKS)(const EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType,
                                                        const EFI_GUID *PackageGuid, UINTN *HandleBufferLength,
                                                        EFI_HII_HANDLE *Handle);
// BufferSize goes in as the room available and comes out as the size needed when that is too
// little, so callers usually ask once with 0, allocate, and ask again. A null Handle exports the
// whole database.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_EXPORT_PACKS)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                          EFI_HII_HANDLE Handle, UINTN *BufferSize,
                                                          EFI_HII_PACKAGE_LIST_HEADER *Buffer);
// PackageGuid matters only when PackageType is the GUID package type; for other types it is null.
// NotifyHandle must be kept, as it is the only argument by which UnregisterPackageNotify can
// identify the registration.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_REGISTER_NOTIFY)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                             UINT8 PackageType, const EFI_GUID *PackageGuid,
                                                             EFI_HII_DATABASE_NOTIFY PackageNotifyFn,
                                                             EFI_HII_DATABASE_NOTIFY_TYPE NotifyType,
                                                             EFI_HANDLE *NotifyHandle);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_UNREGISTER_NOTIFY)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                               EFI_HANDLE NotificationHandle);
// The length is in bytes, not GUIDs, and only 16 bits wide: three layouts need 48, and 4095 GUIDs
// are the most it can express.
typedef EFI_STATUS(EFIAPI *EFI_HII_FIND_KEYBOARD_LAYOUTS)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                          UINT16 *KeyGuidBufferLength, EFI_GUID *KeyGuidBuffer);
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_KEYBOARD_LAYOUT)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                        const EFI_GUID *KeyGuid, UINT16 *KeyboardLayoutLength,
                                                        EFI_HII_KEYBOARD_LAYOUT *KeyboardLayout);
// Selects by GUID only, so the layout has to be in the database already as part of a package list.
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_KEYBOARD_LAYOUT)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                        const EFI_GUID *KeyGuid);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_GET_PACK_HANDLE)(const EFI_HII_DATABASE_PROTOCOL *This,
                                                             EFI_HII_HANDLE PackageListHandle,
                                                             EFI_HANDLE *DriverHandle);

struct EFI_HII_DATABASE_PROTOCOL {
  EFI_HII_DATABASE_NEW_PACK NewPackageList;
  EFI_HII_DATABASE_REMOVE_PACK RemovePackageList;
  EFI_HII_DATABASE_UPDATE_PACK UpdatePackageList;
  EFI_HII_DATABASE_LIST_PACKS ListPackageLists;
  EFI_HII_DATABASE_EXPORT_PACKS ExportPackageLists;
  EFI_HII_DATABASE_REGISTER_NOTIFY RegisterPackageNotify;
  EFI_HII_DATABASE_UNREGISTER_NOTIFY UnregisterPackageNotify;
  EFI_HII_FIND_KEYBOARD_LAYOUTS FindKeyboardLayouts;
  EFI_HII_GET_KEYBOARD_LAYOUT GetKeyboardLayout;
  EFI_HII_SET_KEYBOARD_LAYOUT SetKeyboardLayout;
  EFI_HII_DATABASE_GET_PACK_HANDLE GetPackageListHandle;
};
// Eleven pointers of 8 bytes. The size check catches a missing or extra entry but not two swapped
// ones, which would send calls to the wrong function.
static_assert(sizeof(EFI_HII_DATABASE_PROTOCOL) == 88, "EFI_HII_DATABASE_PROTOCOL layout");

