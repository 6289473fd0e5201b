// What the expression evaluator reads beyond its own unit: the form model's
// helpers, the variable cache, the HII string layer and Unicode collation.
#pragma once

#include "form_seams.h"
#include "hii_strings.h"
#include "setup_engine.h"
#include "uefi/protocols/unicode_collation.h"
#include "uefi/uefi.h"
