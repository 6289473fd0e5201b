// State the post-time library keeps and the engine reads, closes or
// publishes (cache and save, SendForm, teardown, the override context):
// defined here, below both.
#include "boot_option.h"
#include "control_condition.h"
#include "post_flow_seams.h"
#include "gui_setup_calls.h"

// The boot and driver options (include/boot_option.h).
BOOT_OPTION *gBootOptions;
UINT64 gBootOptionCount;
BOOT_OPTION *gDriverOptions;
UINT64 gDriverOptionCount;
UINT16 gBootPlaceholder = 0xFFFF;
UINT16 gDriverPlaceholder = 0xFFFF;
BOOT_OPTION *gSelectedBootOption;

// The quiet-boot flag, the boot logo table and its key, the post key-poll
// timer and the access level the password prompt reached.
UINT8 gQuietBoot;
VOID *gBgrtTable;
UINTN gBgrtTableKey;
EFI_EVENT gPostKeyPollTimer;
UINT32 gPasswordAccessLevel;
