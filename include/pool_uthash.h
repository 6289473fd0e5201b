// uthash over the boot-services pool: its tables take their memory from
// the pool, and a table that cannot grow sets gHashAddFailed instead of
// ending the program. Each includer defines its own gHashAddFailed (a bool
// visible where this header is included) and clears it before an add.
#pragma once

#include "driver_runtime.h"

#define HASH_NONFATAL_OOM 1
#define uthash_malloc(size) RuntimeAllocZeroed(size)
#define uthash_free(block, size) RuntimeFree(block)
#define uthash_nonfatal_oom(element) (gHashAddFailed = true)
#include <uthash.h>
