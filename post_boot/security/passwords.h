// The setup and boot passwords: their record, the one-way encoding the
// record holds, the boot and setup-entry prompts with their box, and the
// access level a password gives for the rest of the boot.
#pragma once

#include <cstddef>

#include "uefi/uefi.h"

// ---- The record ("KELORBSetup", variable index 5) ----

constexpr UINTN PASSWORD_CHARACTERS = 20;
constexpr UINTN PASSWORD_FIELD_BYTES = PASSWORD_CHARACTERS * 2;

#pragma pack(push, 1)
struct SETUP_PASSWORD_RECORD {
  UINT8 UserPassword[PASSWORD_FIELD_BYTES];
  UINT8 AdminPassword[PASSWORD_FIELD_BYTES];
  UINT8 QuietBoot;
};
#pragma pack(pop)
static_assert(sizeof(SETUP_PASSWORD_RECORD) == 81, "SETUP_PASSWORD_RECORD layout");

inline constexpr EFI_GUID SETUP_PASSWORD_RECORD_GUID =
    EFI_GUID_INIT(0xC811FA38, 0x42C8, 0x4579, 0xA9, 0xBB, 0x60, 0xE9, 0x4E, 0xDD, 0xFB, 0x34);
inline constexpr EFI_GUID SYSTEM_ACCESS_GUID =
    EFI_GUID_INIT(0xE770BB69, 0xBCB4, 0x4D04, 0x9E, 0x97, 0x23, 0xFF, 0x94, 0x56, 0xFE, 0xAC);
inline constexpr EFI_GUID CHECK_USER_PSW_GUID =
    EFI_GUID_INIT(0xEF08280A, 0xBC68, 0x491B, 0xAB, 0x3B, 0x59, 0x25, 0x62, 0xDA, 0xE5, 0x83);

inline constexpr EFI_GUID PASSWORD_PROMPT_STARTED_EVENT_GUID =
    EFI_GUID_INIT(0x073E7E01, 0x2611, 0x4E85, 0xB8, 0x96, 0xA3, 0xB6, 0x76, 0x7C, 0xBA, 0x00);
inline constexpr EFI_GUID USER_LOGIN_EVENT_GUID =
    EFI_GUID_INIT(0xAB1404CA, 0x4801, 0x4208, 0x98, 0xBF, 0x30, 0xD5, 0x21, 0xDA, 0xD4, 0xD3);
inline constexpr EFI_GUID ADMIN_LOGIN_EVENT_GUID =
    EFI_GUID_INIT(0x541D5A75, 0x95EE, 0x43C7, 0x9E, 0x5D, 0x23, 0x94, 0xDC, 0x48, 0x62, 0x49);
inline constexpr EFI_GUID PASSWORD_FAILED_EVENT_GUID =
    EFI_GUID_INIT(0xD69240C0, 0xDD40, 0x4F2D, 0x98, 0x63, 0x48, 0x48, 0xDA, 0x6E, 0x61, 0x5F);
inline constexpr EFI_GUID PASSWORD_PROMPT_ENDED_EVENT_GUID =
    EFI_GUID_INIT(0xB9B038B0, 0xE2B6, 0x4AAB, 0x94, 0x35, 0x41, 0x65, 0xEC, 0xFE, 0xD0, 0x32);
// The board companion interface: byte 0 and byte 69 steer the boot prompt.
inline constexpr EFI_GUID BOARD_COMPANION_PROTOCOL_GUID =
    EFI_GUID_INIT(0x0302CB4F, 0xAF05, 0x4A16, 0x99, 0xA9, 0x31, 0xAD, 0xCF, 0x87, 0x08, 0x90);

constexpr UINT32 PASSWORD_PROMPT_PROGRESS_CODE = 0x03051006;
constexpr UINT32 EFI_SW_DXE_BS_EC_INVALID_PASSWORD = 0x03051001;
constexpr UINT32 EFI_SW_DXE_BS_EC_INVALID_IDE_PASSWORD = 0x03051004;
constexpr UINT32 STATUS_CODE_ERROR_MAJOR = 0x80000002;
constexpr UINT32 STATUS_CODE_PROGRESS = 0x00000001;

// PASSWORD_ACCESS_LEVEL.
constexpr UINT32 ACCESS_LEVEL_NONE = 0;
constexpr UINT32 ACCESS_LEVEL_USER = 1;
constexpr UINT32 ACCESS_LEVEL_ADMIN = 2;
extern UINT32 gPasswordAccessLevel;

// ---- The encoding (password_hash.cpp) ----

// A field holds a salted one-way hash: a tag that no typed text starts
// with, a salt, and PBKDF2-HMAC-SHA256 of the upper-cased text over the
// salt. The iteration count is a build setting.
constexpr UINT16 PASSWORD_HASH_TAG = 0xFFFF;
constexpr UINTN PASSWORD_SALT_BYTES = 16;
// The smallest field a hash is made for.
constexpr UINTN PASSWORD_HASH_MIN_BYTES = 10;
#ifndef SETUP_PASSWORD_KDF_ITERATIONS
#define SETUP_PASSWORD_KDF_ITERATIONS 10000
#endif
// Multiplier of the earlier reversible form, read only to convert records
// that still hold it.
constexpr UINT16 LEGACY_PASSWORD_MULTIPLIER = 0x5A3D;

// Turns the UCS-2 text in buffer (size bytes, zero-padded) into its hash in
// place: a-z upper-cased first, a new salt from the platform's random
// number protocol each time. Without that protocol, or in a field too
// small for a hash, the buffer is zeroed. Nothing typed is left in it.
VOID EncodePasswordDefault(CHAR16 *buffer, UINTN size);

enum PASSWORD_MATCH : UINT8 { PASSWORD_NO_MATCH = 0, PASSWORD_MATCH_HASH = 1, PASSWORD_MATCH_LEGACY = 2 };
// Whether `text` (at most size / 2 characters; case does not matter) is the
// password a stored field of `size` bytes holds. An all-zero field matches
// nothing. A field in the earlier reversible form (upper-cased plain text
// or its scramble) gives PASSWORD_MATCH_LEGACY, so that the caller can
// rewrite it. Comparisons take the same time whatever differs.
PASSWORD_MATCH MatchEncodedPassword(const CHAR16 *text, const UINT8 *stored, UINTN size);
BOOLEAN IsFieldEmpty(const UINT8 *field, UINTN size);
// Zero-fills memory so that the compiler keeps the stores.
VOID WipeBuffer(VOID *buffer, UINTN size);
// The earlier reversible scramble of a size-byte buffer, for tests and for
// reading old records.
VOID LegacyScramblePassword(CHAR16 *buffer, UINTN size);

// ---- The record and the access level (passwords.cpp) ----

// Bit 0 user password set, bit 1 administrator password set, for the
// stored record; 0 without one.
UINT32 GetInstalledPasswords();
// The same for a record of `size` bytes. A record of another size than 81
// is damaged, not empty: a field it holds whole counts as usual (a record
// of 80 bytes lacks only the quiet-boot byte), a field it holds in part or
// not at all counts as set, so that it is asked for and never matched.
UINT32 RecordPasswords(const UINT8 *record, UINT64 size);
constexpr UINTN PASSWORD_NO_LEGACY_FIELD = ~static_cast<UINTN>(0);
// The access level `text` opens in a record of `size` bytes: the
// administrator's field first, then the user's; only a field the record
// holds whole can match. When the matching field is still in the earlier
// reversible form, *legacyField gets its offset.
UINT32 MatchPasswordRecord(const CHAR16 *text, const UINT8 *record, UINT64 size, UINTN *legacyField);
// The record (cached copy or a fresh read) in a new pool buffer; the caller
// wipes and frees it.
EFI_STATUS ReadPasswordVariable(UINT8 **record, UINT64 *size);
// A new pool copy of `size` bytes of `text`, encoded through
// HOOK_ENCODE_PASSWORD; an empty text is returned as it is; null when the
// pool is out.
CHAR16 *EncodePasswordCopy(CHAR16 *text, UINTN size);
// Whether a password control's stored value has a password.
struct CONTROL;
BOOLEAN IsPasswordControlSet(CONTROL *control);
// Encodes `text` into the `size`-byte field at `offset` of variable
// `index` in the cache (an empty text clears it). EFI_NOT_READY, with the
// field unchanged, when no hash could be made (no random number source).
// The typed text is left alone; every copy made of it is wiped.
EFI_STATUS StoreEncodedPassword(UINT32 index, UINT32 offset, UINTN size, const CHAR16 *text);
// The "ERROR" box saying that a password was not set for want of a random
// number source (what StoreEncodedPassword's EFI_NOT_READY means).
VOID ShowPasswordNotSetMessage();

UINT8 PromptPasswordAtBoot();
VOID PromptPasswordOnSetupEntry();
UINT8 CheckBootPasswordIfEnabled();
// Asks for a password up to *tries times; the access level it gives, 0
// when every try failed.
UINT32 PromptPostPassword(UINTN *tries);
EFI_STATUS SetSystemAccess(UINT32 level);
// A failed prompt stops the boot: keys are read and dropped until reset.
VOID HaltAfterFailedPassword();

// ---- The password box (password_box.cpp); also the disk prompts' ----

EFI_STATUS DrawPasswordBox(UINT16 titleId, UINTN width, UINTN *column, UINTN *row);
EFI_STATUS ShowPasswordBoxMessage(UINTN width, UINT16 stringId, UINTN column, UINTN row, BOOLEAN waitForEnter);
// Reads up to `maximum` characters (0x20-0x7E) into buffer (maximum + 1
// characters); EFI_ABORTED on Esc with the buffer empty.
EFI_STATUS ReadPasswordKeys(CHAR16 *buffer, UINTN maximum, UINTN column, UINTN row);
