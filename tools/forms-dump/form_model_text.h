// The form model as forms-dump text (format in README.md), one line at a
// time into a sink. Driver-safe (no host headers, no allocation), so the
// host tool and the firmware probe print the same model the same way.
#pragma once

#include "uefi/uefi_base.h"

// Receives each finished line, without its line end.
struct FORMS_TEXT_SINK {
  void (*Line)(void *context, const char *text, UINTN length);
  void *Context;
};

// One parsed forms package, as the printer needs it.
struct FORMS_DUMP_SET {
  const char *File;        // printed after "file"
  UINT32 List;             // ordinal of its package list (1-based)
  UINT64 HiiHandle;
  const UINT8 *Package;    // the forms package the model points into
  UINTN PackageSize;
  EFI_GUID Guid;
  EFI_STATUS Status;       // of parsing it
  UINT32 FirstPage;        // its pages are [FirstPage, EndPage)
  UINT32 EndPage;
};

// Where the texts of string ids come from. Get works as the HII String
// protocol's GetString does for one language: it copies the text of string
// `id` of the package list `hiiHandle` into `text` (*size bytes), or sets
// *size and returns EFI_BUFFER_TOO_SMALL, or fails when there is no text.
struct FORMS_TEXT_STRINGS {
  EFI_STATUS (*Get)(void *context, UINT64 hiiHandle, UINT16 id, CHAR16 *text, UINTN *size);
  void *Context;
};

// A Get for FORMS_TEXT_STRINGS whose context is an EFI_HII_STRING_PROTOCOL:
// the en-US text of the id.
EFI_STATUS FormsTextEnglishString(void *hiiString, UINT64 hiiHandle, UINT16 id, CHAR16 *text, UINTN *size);

// Prints the finished model: form sets, pages each followed by its
// controls, varstores and the closing count line. Each title, prompt and
// help comes with its text from `strings`, or "-" where there is none
// (strings null: "-" for every one).
VOID PrintFormModelText(const FORMS_DUMP_SET *sets, UINT32 count, const FORMS_TEXT_STRINGS *strings,
                        const FORMS_TEXT_SINK *sink);

// Prints the model the engine's form loading built (LoadSetupForms): one
// form set per loaded item but the engine's own, named "item-K" (K from 1),
// its pages found by HII handle, its texts from `strings` as above.
// EFI_OUT_OF_RESOURCES when the item table cannot be made.
EFI_STATUS PrintLoadedFormModelText(const FORMS_TEXT_STRINGS *strings, const FORMS_TEXT_SINK *sink);
