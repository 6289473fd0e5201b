// The update server's index: tagged records (version, release date, path)
// parsed into UPDATE_INDEX_INFO records.
#pragma once

#include "net_http_protocol.h"

// Parses `length` bytes of index text (a NUL before the end also ends it)
// into UPDATE_INDEX_MAX_RECORDS new records. Record 0 is the complete record
// with the highest version, or version 315 without name and path when no
// record is complete; the count of complete records goes into the context
// (which may be null). EFI_OUT_OF_RESOURCES when memory runs out.
EFI_STATUS AnalyzeIdx(HTTP_CONTEXT *context, const CHAR8 *text, UINTN length, UPDATE_INDEX_INFO **records);

// Frees the records and every text they hold.
VOID FreeUpdateIndex(UPDATE_INDEX_INFO *records);
