// The one bounded walk over IFR op-codes that the engine's readers share
// outside the parser: how far a package goes from an op-code, an op-code's
// scope within that, and the next op-code of a walk. Nothing reads past
// the bound, and an op-code shorter than its header ends a walk.
#pragma once

#include "uefi/uefi_base.h"

// Bytes from `op` to the end of the forms package that holds it, among the
// form-set items' packages (the engine's own synthesized one included).
// For op-codes outside every loaded package (records built by their
// callers) there is no package to bound them: IFR_UNBOUNDED.
constexpr UINTN IFR_UNBOUNDED = ~static_cast<UINTN>(0) >> 1;
UINTN IfrBytesAvailable(const UINT8 *op);

// Length of the op-code at `op` when it is whole within `available` bytes
// (at least its 2-byte header); 0 otherwise.
UINT8 IfrOpcodeLength(const UINT8 *op, UINTN available);

// Bytes of `op` with its whole scope (through the END that closes it, or
// just `op` when it opens none) within `available` bytes; 0 when the scope
// does not close inside them or an op-code on the way is damaged.
// *inside, when given, counts the op-codes after `op`, the END included.
UINTN IfrScopeSpan(const UINT8 *op, UINTN available, UINT32 *inside);
