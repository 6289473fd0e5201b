// The probe's check of the stored setup passwords in firmware: PBKDF2 of
// known inputs, and a password field encoded and matched there.
#pragma once

#include "probe_line.h"


// Prints, through sink:
//   "pbkdf2 password P salt S iterations N key K" (hex bytes) for each
//   known input, or "pbkdf2 unavailable" when built without Mbed TLS;
//   "password field F typed A lower B wrong C legacy D": a field of 40
//   bytes encoded through EncodePasswordCopy, and what MatchEncodedPassword
//   gives for the text, the text in lower case, another text and the
//   text's earlier reversible form.
VOID ProbePasswords(PROBE_LINE_SINK sink);
