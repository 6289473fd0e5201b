// The password and disk-security members of the engine's extension points,
// in the form the hook table calls them.
#include "hdd_security.h"
#include "passwords.h"
#include "post_time_members.h"

UINT64 CheckBootPasswordIfEnabled(UINT64, UINT64) { return CheckBootPasswordIfEnabled(); }

UINT64 PromptPasswordAtBoot(UINT64, UINT64) { return PromptPasswordAtBoot(); }

UINT64 PromptPasswordOnSetupEntry(UINT64, UINT64) {
  PromptPasswordOnSetupEntry();
  return 0;
}

// (buffer, size in bytes)
UINT64 EncodePasswordDefault(UINT64 buffer, UINT64 size) {
  EncodePasswordDefault(reinterpret_cast<CHAR16 *>(buffer), static_cast<UINTN>(size));
  return 0;
}

UINT64 RegisterHddSecurityNotify(UINT64, UINT64) { return RegisterHddSecurityNotify(); }
