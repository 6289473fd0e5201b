// The edit base: a one-row text field after the prompt with its backup,
// character editing, and restore on Esc; the numeric control is built on it.
#include <cstring>

#include "control_condition.h"
#include "driver_runtime.h"
#include "engine_utility.h"
#include "edit_control.h"
#include "question_services.h"
#include "setup_engine.h"
#include "uefi/hii/ifr.h"

// Holds an editable value as UTF-16 text and draws it beside its prompt, with the common control
// behaviour taken from gControlMethods. Initialization must succeed before drawing or keys,
// because it picks the colors, sizes the two equal buffers Text and Backup and loads the stored
// value. The first editing key copies Text to Backup and sets Active; further keys change Text in
// place, and each change is redrawn through the object's own method table. Select hands Text to
// the callback, while Esc, Up and Down copy Backup back.
constexpr UINT8 kGreyForeground = 0x08;

EFI_STATUS EditCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(EDIT_CONTROL), &gControlMethods, &gEditMethods);
}

EFI_STATUS EditDestroy(OBJECT *object, BOOLEAN freeRecord) {
  if (object == nullptr) {
    return EFI_SUCCESS;
  }
  // The cast relies on the control, and the object within it, sitting at the very start of
  // EDIT_CONTROL.
  EDIT_CONTROL *edit = reinterpret_cast<EDIT_CONTROL *>(object);
  // FALSE keeps the record allocated, since Text and Backup are still read from it below.
  gControlMethods.Destroy(object, FALSE);
  FreePoolAndClear(&edit->Text);
  FreePoolAndClear(&edit->Backup);
  if (freeRecord) {
    // Clears only the local parameter; the caller's own pointer is left dangling and must not be
    // used again.
    FreePoolAndClear(&object);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EditInitialize(OBJECT *object, VOID *data) {
  EFI_STATUS status = gControlMethods.Initialize(object, data);
  if (EFI_ERROR(status)) {
    return status;
  }
  EDIT_CONTROL *edit = reinterpret_cast<EDIT_CONTROL *>(object);
  CONTROL *c = &edit->Control;
  const UINT8 *op = ControlOpCode(c);
  if (c->ControlInfo.HelpId == 0) {
    c->ControlInfo.HelpId = GetIfrHelpId(op);
  }
  QUESTION_COLORS colors;
  GetQuestionColors(&colors);
  c->Foreground = colors.Foreground;
  c->Background = colors.Background;
  edit->ValueBackground = colors.Background;
  edit->ValueForeground = colors.ValueForeground;
  edit->FocusedValueBackground = colors.FocusedValueBackground;
  edit->EditingForeground = colors.FocusedValueForeground;
  edit->FocusForeground = colors.FocusForeground;
  edit->FocusBackground = colors.Background;
  edit->ValueColumn = gLabelColumns;
  const UINT16 width = GetIfrStorageWidth(op);
  // A limit that is already set is kept. Otherwise it follows the storage width: 1 byte gives 4
  // characters, 2 bytes give 6, 8 bytes give 24.
  if (edit->MaximumChars == 0) {
    edit->MaximumChars = static_cast<UINT16>(width <= 1 ? 4 : 3 * width);
  }
  // Releases the buffers of an earlier initialization, so running this again on the same object
  // does not leak them.
  FreePoolAndClear(&edit->Text);
  FreePoolAndClear(&edit->Backup);
  const UINTN bytes = (edit->MaximumChars + 1u) * sizeof(CHAR16);
  edit->Text = static_cast<CHAR16 *>(AllocZeroedPool(bytes));
  edit->Backup = static_cast<CHAR16 *>(AllocZeroedPool(bytes));
  // If either allocation fails both are dropped, and the null Text then makes EditHandleAction
  // refuse every key.
  if (edit->Text == nullptr || edit->Backup == nullptr) {
    FreePoolAndClear(&edit->Text);
    FreePoolAndClear(&edit->Backup);
    return EFI_OUT_OF_RESOURCES;
  }
  // The mask changes only what is drawn; Text keeps the real characters.
  edit->MaskChar = op != nullptr && op[0] == EFI_IFR_PASSWORD_OP ? u'*' : 0;
  // The raw bytes, at most what the text holds without its terminator.
  const UINTN room = edit->MaximumChars * sizeof(CHAR16);
  if (width != 0) {
    (void)GetSetupValue(c->ControlInfo.VariableIndex, GetIfrVariableOffset(op),
                        static_cast<UINT32>(width < room ? width : room), edit->Text, 0);
  }
  edit->Text[edit->MaximumChars] = 0;
  return EFI_SUCCESS;
}

UINT16 EditFieldWidth(const EDIT_CONTROL *edit) {
  const UINTN width = edit->Control.Width;
  // The comparison comes first so the unsigned subtraction cannot wrap. With width 40 and value
  // column 30 the room is 8, so a 12-character limit shows 8; at width 32 or less the field is 0
  // wide.
  const UINTN room = width > edit->ValueColumn + 2u ? width - edit->ValueColumn - 2u : 0;
  return static_cast<UINT16>(edit->MaximumChars < room ? edit->MaximumChars : room);
}

EFI_STATUS EditDraw(OBJECT *object) {
  EDIT_CONTROL *edit = reinterpret_cast<EDIT_CONTROL *>(object);
  CONTROL *c = &edit->Control;
  const UINT8 condition = EvaluateControlCondition(&c->ControlInfo);
  if (condition != COND_SHOWN && condition != COND_GRAYED_OUT) {
    return EFI_UNSUPPORTED;
  }
  const BOOLEAN grey = condition == COND_GRAYED_OUT;
  UINT8 promptForeground = c->HasFocus ? edit->FocusForeground : c->Foreground;
  if (grey) {
    promptForeground = kGreyForeground;
  }
  const UINTN v = edit->ValueColumn;
  EFI_STATUS status = DrawControlPrompt(c, GetIfrPromptId(ControlOpCode(c)), v > c->Left ? v - c->Left : 1,
                                        static_cast<UINT8>(promptForeground | c->Background));
  if (EFI_ERROR(status)) {
    return status;
  }
  UINT8 attribute = static_cast<UINT8>((grey ? kGreyForeground : edit->ValueForeground) | edit->ValueBackground);
  // Grey wins over focus: a grayed-out field keeps its plain colors even when HasFocus is set.
  if (c->HasFocus && !grey) {
    attribute = static_cast<UINT8>((c->Active ? edit->EditingForeground : edit->ValueForeground) |
                                   edit->FocusedValueBackground);
  }
  // Computed anew on every draw, so a changed control width takes effect at the next one.
  edit->FieldWidth = EditFieldWidth(edit);
  CHAR16 *field = static_cast<CHAR16 *>(AllocZeroedPool((edit->FieldWidth + 1u) * sizeof(CHAR16)));
  if (field == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  const UINTN length = StringLength(edit->Text);
  // Pads with spaces to the full field so that leftovers of a longer text are overwritten: "12" in
  // a field of 4 is drawn as "12" and two spaces. Text beyond the field width is not shown.
  for (UINTN i = 0; i < edit->FieldWidth; i++) {
    field[i] = i < length ? (edit->MaskChar != 0 ? edit->MaskChar : edit->Text[i]) : u' ';
  }
  DrawString(c->Left + v, c->Top, field, attribute);
  FreePoolAndClear(&field);
  MarkScreenRowsDirty(c->Top, c->Top);
  FlushScreenBuffer();
  // A grayed-out field has been drawn too; its status is the condition code, which EFI_ERROR does
  // not treat as an error.
  return grey ? static_cast<EFI_STATUS>(COND_GRAYED_OUT) : EFI_SUCCESS;
}

static VOID Redraw(EDIT_CONTROL *edit) {
  OBJECT *object = &edit->Control.Object;
  // Goes through the method table rather than calling EditDraw, so a control built on this one
  // gets its own drawing.
  object->Methods->Draw(object);
}

// Valid only after BeginEdit has filled Backup, which is why callers test Active first.
static VOID RestoreBackup(EDIT_CONTROL *edit) {
  memcpy(edit->Text, edit->Backup, (edit->MaximumChars + 1u) * sizeof(CHAR16));
  edit->Control.Active = 0;
}

// Must run before Text is changed, or Backup would hold the edited value. With clear set the edit
// starts from an empty text, otherwise from the current one.
static VOID BeginEdit(EDIT_CONTROL *edit, BOOLEAN clear) {
  memcpy(edit->Backup, edit->Text, (edit->MaximumChars + 1u) * sizeof(CHAR16));
  if (clear) {
    memset(edit->Text, 0, (edit->MaximumChars + 1u) * sizeof(CHAR16));
  }
  edit->Control.Active = 1;
}

EFI_STATUS EditHandleAction(OBJECT *object, ACTION_DATA *action) {
  EDIT_CONTROL *edit = reinterpret_cast<EDIT_CONTROL *>(object);
  CONTROL *c = &edit->Control;
  if (action == nullptr || action->Source != ACTION_SOURCE_KEY || edit->Text == nullptr) {
    return EFI_UNSUPPORTED;
  }
  const KEY_DATA_RECORD &key = action->Event.Key;
  switch (MapKeyToAction(&key)) {
    case ENGINE_ACTION_LEFT:
    case ENGINE_ACTION_RIGHT:
      return c->Active ? EFI_SUCCESS : EFI_UNSUPPORTED;
    case ENGINE_ACTION_UP:
    case ENGINE_ACTION_DOWN:
      if (c->Active) {
        // The unfinished edit is dropped, yet the key is still reported as unhandled, just as when
        // no edit was open.
        RestoreBackup(edit);
        Redraw(edit);
      }
      return EFI_UNSUPPORTED;
    case ENGINE_ACTION_SELECT: {
      if (c->Object.Callback != nullptr) {
        CONTROL_CALLBACK_DATA *cookie = static_cast<CONTROL_CALLBACK_DATA *>(c->Object.Cookie);
        if (cookie != nullptr) {
          const UINT8 *op = ControlOpCode(c);
          cookie->Index = c->ControlInfo.VariableIndex;
          cookie->Offset = GetIfrVariableOffset(op);
          cookie->Width = GetIfrStorageWidth(op);
          // Passes the live buffer, not a copy, so the callback sees the text as it stands, and
          // Active is still set while it runs.
          cookie->Data = edit->Text;
        }
        c->Object.Callback(c->Object.Container, object, cookie);
      }
      c->Active = 0;
      Redraw(edit);
      return EFI_SUCCESS;
    }
    case ENGINE_ACTION_BACKSPACE: {
      const UINTN length = StringLength(edit->Text);
      if (length == 0) {
        return EFI_UNSUPPORTED;
      }
      // Unlike typing, Backspace keeps the old text and shortens it, so the length taken above
      // still holds after BeginEdit.
      if (!c->Active) {
        BeginEdit(edit, FALSE);
      }
      edit->Text[length - 1] = 0;
      Redraw(edit);
      return EFI_SUCCESS;
    }
    case ENGINE_ACTION_ABORT:
      if (!c->Active) {
        return EFI_UNSUPPORTED;
      }
      RestoreBackup(edit);
      Redraw(edit);
      return EFI_SUCCESS;
    default:
      break;
  }
  // Only controls of the numeric type accept typed characters; Backspace and Select above work for
  // other types as well.
  if (key.ScanCode != 0 || key.UnicodeChar == 0 || (c->ControlInfo.Type & CONTROL_TYPE_MASK) != CONTROL_TYPE_NUMERIC) {
    return EFI_UNSUPPORTED;
  }
  // A full text blocks typing only during an edit; when none is open, the first character clears
  // the text anyway.
  if (c->Active && StringLength(edit->Text) >= edit->MaximumChars) {
    return EFI_UNSUPPORTED;
  }
  if (!c->Active) {
    BeginEdit(edit, TRUE);  // typing replaces the old value
  }
  const UINTN length = StringLength(edit->Text);
  if (length < edit->MaximumChars) {
    edit->Text[length] = key.UnicodeChar;
    edit->Text[length + 1] = 0;
  }
  Redraw(edit);
  return EFI_SUCCESS;
}

EFI_STATUS EditSetFocus(CONTROL *control, BOOLEAN focus) {
  // Only a shown control can take focus, so a grayed-out one is drawn but refused here. Giving up
  // focus is never refused.
  if (focus && EvaluateControlCondition(&control->ControlInfo) != COND_SHOWN) {
    return EFI_UNSUPPORTED;
  }
  if (focus && control->HasFocus) {
    return EFI_SUCCESS;
  }
  control->HasFocus = focus ? 1 : 0;
  if (!focus) {
    control->Active = 0;
  }
  return EFI_SUCCESS;
}

// The entries are positional and must keep the order of CONTROL_METHODS; the inner braces hold the
// slots every object has.
CONTROL_METHODS gEditMethods = {
    {EditCreate, EditDestroy, EditInitialize, EditDraw, EditHandleAction, InheritSetCallback},
    EditSetFocus, InheritSetPosition, InheritSetDimensions, InheritSetAttributes, ControlHeightUnsupported,
};
