// What the expression evaluator needs from the HII string layer beyond
// form_seams.h: the least of it, kept behind these declarations until the
// string layer provides them under the same names (then
// ifr_expression_hii_strings.cpp goes away).
#pragma once

#include "form_seams.h"
#include "setup_engine.h"
#include "uefi/protocols/unicode_collation.h"
#include "uefi/uefi.h"

// Adds `text` as a new string in every language of the package list; the low
// 16 bits of the result are its id, 0xFFFF on failure.
UINT64 NewHiiStringAllLanguages(UINT64 hiiHandle, const CHAR16 *text);
// Unicode Collation 2, else the first version.
EFI_STATUS LocateUnicodeCollation(EFI_UNICODE_COLLATION_PROTOCOL **collation);
