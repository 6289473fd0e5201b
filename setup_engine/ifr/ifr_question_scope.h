// What ParseQuestionScope reads from a statement and its scope.
#pragma once

#include "ifr_parser_internal.h"

// Values carried by op-codes fit this: an op-code is at most 127 bytes.
constexpr UINT32 QUESTION_VALUE_BYTES = 128;

// The default store whose DEFAULT fills the manufacturing default slot.
constexpr UINT16 MFG_DEFAULT_STORE_ID = 0x0020;

struct QUESTION_DEFAULT {
  UINT16 DefaultId;
  UINT8 Value[8];
};

struct QUESTION_SCOPE {
  UINT32 VariableIndex;
  BOOLEAN UnknownVarStore;
  BOOLEAN NoStorage;          // varstore id 0 or unknown: no bytes of any variable
  UINT16 Width;
  UINT8 Mfg[QUESTION_VALUE_BYTES];
  UINT8 Std[QUESTION_VALUE_BYTES];
  QUESTION_DEFAULT *Defaults;
  UINT32 DefaultCount;
  UINT32 DefaultCapacity;
  UINT32 Flags;
  EFI_GUID RefreshGroup;
  UINT16 DevicePathId;
  BOOLEAN HasChecks;          // an inconsistent-if or no-submit-if inside
  BOOLEAN HasMapExpression;   // MAP, READ or WRITE inside
};

// Reads the statement at `op` (at most `available` bytes) and its scope
// into *scope: storage, width, defaults, default list and flags. `condition`
// is the condition governing it; `nested` is set during a check pass.
EFI_STATUS ParseQuestionScope(IFR_PARSE_CONTEXT *context, const UINT8 *op, UINT32 available, QUESTION_SCOPE *scope,
                              const UINT8 *condition, BOOLEAN nested);
