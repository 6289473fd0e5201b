// The post-time text-entry box: labelled one-row edit fields in one popup,
// moved between with Up, Down, Tab, Home, End and Enter, each field
// filtering what may be typed into it.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "hii_strings.h"
#include "post_input.h"
#include "post_popups.h"
#include "uefi/protocols/simple_text_out.h"

// Builds a centred popup from the caller's field list, runs a key loop over it and copies the
// edited text back when the loop returns 0. PopupTextEntryBox makes synthetic op-codes so the
// popup and edit classes can initialise from them, sizes the box, then swaps the Draw slot of the
// shared edit method table for DrawTextEntryField while RunTextEntryLoop runs. The loop ends when
// gTextEntryResult leaves 255: 0 is accepted, 1 is aborted. gEntry lets the field drawing see the
// box and is set only around the loop.
UINT8 gTextEntryResult = 255;
// Offset of the "[" from the box's left edge. PopupTextEntryBox must set it before the loop, which
// places the fields by it.
UINT16 gTextEntryLabelColumn;

namespace {

// White on black in the UEFI text attribute encoding, used for the focused field's label and text
// but not for its brackets.
constexpr UINT8 kFocusAttribute = 0x0F;

// The loop's view of the box, for the field drawing that replaces Draw.
struct TextEntryState {
  POPUP *popup;
  POPUP_EDIT **edits;
  UINT16 count;
  UINT16 focus;
};
// Points at a local of PopupTextEntryBox, so it has to be cleared before that function returns.
TextEntryState *gEntry;

// Draws one field: its label right-aligned before "[text]".
EFI_STATUS DrawTextEntryField(OBJECT *object) {
  POPUP_EDIT *edit = reinterpret_cast<POPUP_EDIT *>(object);
  CONTROL *control = &edit->Popup.Control;
  bool focused = control->HasFocus != 0;
  const UINT8 attribute = focused ? kFocusAttribute : ControlAttribute(control);
  const UINTN left = control->Left, row = control->Top;
  // Labels start one column inside the box, which leaves its left border intact.
  const UINTN labelLeft = gEntry != nullptr ? gEntry->popup->Control.Left + 1 : 0;
  if (edit->Popup.Title != nullptr && left > labelLeft + 1) {
    DrawAlignedString(labelLeft, left - 1, row, JUSTIFY_RIGHT, edit->Popup.Title, attribute);
  }
  const CHAR16 open[2] = {u'[', 0}, close[2] = {u']', 0};
  DrawString(left, row, open, ControlAttribute(control));
  // The closing bracket sits after the full capacity, not after the text: with left 20 and a
  // maximum of 8, the text takes columns 21 to 28 and the bracket column 29.
  DrawString(left + edit->MaximumLength + 1, row, close, ControlAttribute(control));
  // The zeroed extra character ends the string. The buffer is padded with spaces to the full
  // capacity, so characters deleted since the last draw are overwritten on screen.
  CHAR16 *shown = static_cast<CHAR16 *>(AllocZeroedPool((edit->MaximumLength + 1) * sizeof(CHAR16)));
  if (shown == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN length = StringLength(edit->Text);
  for (UINTN i = 0; i < edit->MaximumLength; i++) {
    shown[i] = i < length ? (edit->MaskChar != 0 ? edit->MaskChar : edit->Text[i]) : u' ';
  }
  DrawString(left + 1, row, shown, attribute);
  FreePoolAndClear(&shown);
  // Each field drawn overwrites this cursor position, so the last one drawn decides where
  // PlaceCursor puts it.
  gEditCursorRow = row;
  gEditCursorColumn = left + 1 + length;
  return EFI_SUCCESS;
}

bool IsDigit(CHAR16 ch) { return ch >= u'0' && ch <= u'9'; }
bool IsLetter(CHAR16 ch) { return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z'); }

// Whether a typed character may go into a field of `kind`.
bool Passes(UINT8 kind, UINT16 index, CHAR16 ch, CHAR16 *text, TEXT_ENTRY_VALIDATE validate) {
  // Kind 4 asks the caller's validator and takes everything when there is none; a kind not listed
  // here is unfiltered.
  switch (kind) {
    case 1:
      return IsDigit(ch);
    case 2:
      return IsLetter(ch);
    case 3:
      return IsDigit(ch) || IsLetter(ch);
    case 4:
      return validate == nullptr || validate(index, ch, text);
    default:
      return true;
  }
}

// Places the console cursor after the focused field's text.
VOID PlaceCursor(POPUP_EDIT *edit) {
  // Uses the position left by the last DrawTextEntryField call. The cursor is hidden once the
  // field is full, as nothing more can be added.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = gST->ConOut;
  if (out == nullptr) {
    return;
  }
  (void)out->SetAttribute(out, ControlAttribute(&edit->Popup.Control));
  (void)out->SetCursorPosition(out, gEditCursorColumn, gEditCursorRow);
  (void)out->EnableCursor(out, StringLength(edit->Text) < edit->MaximumLength);
}

UINT8 RunTextEntryLoop(TextEntryState &state, const TEXT_ENTRY_FIELD *fields, TEXT_ENTRY_VALIDATE validate) {
  gTextEntryResult = 255;
  bool made = false;
  // An event record that already exists is borrowed. Only one made here is destroyed at the end,
  // so an enclosing screen keeps its own.
  if (gActionData == nullptr) {
    if (EFI_ERROR(gActionDataMethods.Create(&gActionData))) {
      gActionData = nullptr;
      return 0;
    }
    made = true;
  }
  CONTROL *box = &state.popup->Control;
  const UINTN rows = ScreenRowsInUse(), columns = ScreenColumnsInUse();
  const UINT16 top = static_cast<UINT16>((rows - box->Height) / 2), left = static_cast<UINT16>((columns - box->Width) / 2);
  for (UINT16 i = 0; i < state.count; i++) {
    CONTROL *field = &state.edits[i]->Popup.Control;
    // Fields are stacked one per row below the top border: with top 10, field 0 is on row 11 and
    // field 1 on row 12.
    field->Left = static_cast<UINT16>(left + gTextEntryLabelColumn);
    field->Top = static_cast<UINT16>(top + 1 + i);
    field->Height = 1;
    field->HasFocus = i == 0;
  }
  state.focus = 0;
  while (gTextEntryResult == 255) {
    // GetAction returns at once while an event is still pending, so without this clearing the same
    // key would be handled again on every pass.
    if (gActionData->Source != ACTION_SOURCE_NONE) {
      gActionData->Methods->ClearAction(gActionData);
    }
    state.popup->Control.Object.Methods->Draw(&state.popup->Control.Object);
    for (UINT16 i = 0; i < state.count; i++) {
      OBJECT *field = &state.edits[i]->Popup.Control.Object;
      field->Methods->Draw(field);
    }
    DrawTextEntryField(&state.edits[state.focus]->Popup.Control.Object);  // leaves the cursor on the focus
    MarkScreenRowsDirty(top >= 2 ? top - 2 : 0, top + box->Height);
    FlushScreenBuffer();
    PlaceCursor(state.edits[state.focus]);
    // Timer ticks and failed reads only cause another redraw; the focus and the texts stay as they
    // are.
    if (EFI_ERROR(gActionData->Methods->GetAction(gActionData)) || gActionData->Source != ACTION_SOURCE_KEY) {
      continue;
    }
    const KEY_DATA_RECORD key = gActionData->Event.Key;
    const ENGINE_ACTION_CODE code = MapKeyToAction(&key);
    UINT16 focus = state.focus;
    switch (code) {
      case ENGINE_ACTION_UP:
        focus = focus > 0 ? static_cast<UINT16>(focus - 1) : 0;
        break;
      case ENGINE_ACTION_DOWN:
      case ENGINE_ACTION_NEXT:
        // Down and Tab stop at the last field instead of wrapping, as Up stops at the first.
        focus = focus + 1 < state.count ? static_cast<UINT16>(focus + 1) : focus;
        break;
      case ENGINE_ACTION_HOME:
        focus = 0;
        break;
      case ENGINE_ACTION_END:
        focus = static_cast<UINT16>(state.count - 1);
        break;
      case ENGINE_ACTION_ABORT:
        gTextEntryResult = 1;
        continue;
      case ENGINE_ACTION_SELECT:
        // Enter moves on through the fields and accepts the box only on the last one, so with
        // three fields the third Enter from the first field closes it.
        if (focus + 1 >= state.count) {
          gTextEntryResult = 0;
          continue;
        }
        focus++;
        break;
      default: {
        // Backspace always reaches the field; a character only when the
        // field's kind takes it, whatever action the key maps to.
        POPUP_EDIT *edit = state.edits[focus];
        // Keys without a character, such as function or cursor keys, skip the filter because they
        // cannot insert text.
        bool pass = code == ENGINE_ACTION_BACKSPACE || key.UnicodeChar == 0 ||
                    Passes(fields[focus].InputKind, focus, key.UnicodeChar, edit->Text, validate);
        if (pass) {
          OBJECT *field = &edit->Popup.Control.Object;
          (void)field->Methods->HandleAction(field, gActionData);
        }
        break;
      }
    }
    if (focus != state.focus) {
      state.edits[state.focus]->Popup.Control.HasFocus = 0;
      state.edits[focus]->Popup.Control.HasFocus = 1;
      state.focus = focus;
    }
  }
  if (made) {
    // Destroy clears only its own copy of the pointer, so the global has to be nulled here or it
    // would point at freed memory.
    gActionDataMethods.Destroy(gActionData, TRUE);
    gActionData = nullptr;
  }
  return gTextEntryResult;
}

}  // namespace

EFI_STATUS PopupTextEntryBox(UINT64 hiiHandle, UINT16 titleId, TEXT_ENTRY_FIELD *fields, UINT16 count,
                             TEXT_ENTRY_VALIDATE validate) {
  if (hiiHandle == 0) {
    return EFI_UNSUPPORTED;
  }
  if (fields == nullptr || count == 0) {
    return EFI_INVALID_PARAMETER;
  }
  OBJECT *popupObject = nullptr;
  EFI_STATUS status = gPopupMethods.Create(&popupObject);
  if (EFI_ERROR(status)) {
    return status;
  }
  POPUP *popup = reinterpret_cast<POPUP *>(popupObject);
  // Raising to the highest level is the way to learn the caller's level. The box then runs at
  // application level, since the tick timer's notification at TPL_CALLBACK cannot run while the
  // caller's level is that high or higher. From here on, exits go through done, which puts the
  // level back.
  const EFI_TPL callerTpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(TPL_APPLICATION);

  // The title id is stored low byte first, as the field label ids are below.
  UINT8 titleOp[7] = {0x02, 7, static_cast<UINT8>(titleId), static_cast<UINT8>(titleId >> 8), 0, 0, 0};
  // One 16-byte op-code per field. The controls receive pointers into this block, so it is freed
  // only after they are destroyed.
  UINT8 *fieldOps = static_cast<UINT8 *>(AllocZeroedPool(count * 16));
  POPUP_EDIT **edits = static_cast<POPUP_EDIT **>(AllocZeroedPool(count * sizeof(POPUP_EDIT *)));
  TextEntryState state = {popup, edits, count, 0};
  const auto savedDraw = gPopupEditMethods.Draw;
  bool drawReplaced = false;
  UINTN widestLabel = 0, longest = 0;
  if (fieldOps == nullptr || edits == nullptr) {
    status = EFI_OUT_OF_RESOURCES;
    goto done;
  }
  {
    // The inner braces keep these locals out of scope at done; C++ does not allow a goto to jump
    // past an initialised local into its scope.
    CONTROL_INFO info{};
    info.HiiHandle = hiiHandle;
    info.Type = CONTROL_TYPE_POPUP_STRING;
    info.Flags = CONTROL_FLAG_PARSED;
    info.Statement = reinterpret_cast<UINT64>(titleOp);
    status = popupObject->Methods->Initialize(popupObject, &info);
    if (EFI_ERROR(status)) {
      goto done;
    }
    UINT8 foreground = 0, background = 0;
    GetControlColors(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, &foreground, &background);
    popup->Control.Foreground = foreground;
    popup->Control.Background = background;
    popup->Framed = 1;
    // 0xFFFF stands for a box without a title.
    if (titleId != 0xFFFF) {
      popup->Title = LoadHiiString(reinterpret_cast<EFI_HII_HANDLE>(hiiHandle), titleId, nullptr);
    }
  }
  for (UINT16 i = 0; i < count; i++) {
    if (fields[i].Text == nullptr || fields[i].MaximumLength == 0) {
      status = EFI_INVALID_PARAMETER;
      goto done;
    }
    UINT8 *op = fieldOps + i * 16;
    op[0] = 0x1C;
    op[1] = 16;
    op[2] = static_cast<UINT8>(fields[i].LabelId);
    op[3] = static_cast<UINT8>(fields[i].LabelId >> 8);
    op[14] = fields[i].MaximumLength;
    OBJECT *object = nullptr;
    status = gPopupEditMethods.Create(&object);
    if (EFI_ERROR(status)) {
      goto done;
    }
    // Stored before the remaining steps, so that done also destroys a field whose initialisation
    // fails.
    edits[i] = reinterpret_cast<POPUP_EDIT *>(object);
    CONTROL_INFO info{};
    info.HiiHandle = hiiHandle;
    info.Type = CONTROL_TYPE_POPUP_STRING;
    info.Flags = CONTROL_FLAG_PARSED;
    info.Statement = reinterpret_cast<UINT64>(op);
    gPopupEditMethods.SetText(edits[i], fields[i].Text);
    status = object->Methods->Initialize(object, &info);
    if (EFI_ERROR(status)) {
      goto done;
    }
    gPopupEditMethods.SetMaskMode(edits[i], fields[i].Masked);
    // Pixel widths are turned into columns here, the unit the box is laid out in.
    UINTN label = GetStringPixelWidth(edits[i]->Popup.Title) / 19;
    widestLabel = label > widestLabel ? label : widestLabel;
    longest = fields[i].MaximumLength > longest ? fields[i].MaximumLength : longest;
  }
  {
    // With a widest label of 10 and a longest field of 20, the width is 42 and the label column
    // 16. A title of 50 columns widens the box to 58 and moves the label column to 10 + (58 - 20 -
    // 10 - 2) / 2 = 23, which keeps labels and fields centred under it.
    UINTN width = widestLabel + longest + 12;
    UINTN title = GetStringPixelWidth(popup->Title) / 19;
    if (title > width) {
      width = title + 8;
      gTextEntryLabelColumn = static_cast<UINT16>(widestLabel + (width - longest - widestLabel - 2) / 2);
    } else {
      gTextEntryLabelColumn = static_cast<UINT16>(widestLabel + 6);
    }
    // One row per field plus the top and bottom border. A box that would not leave two spare rows
    // and columns is refused.
    UINTN height = count + 2;
    if (width > ScreenColumnsInUse() - 2 || height > ScreenRowsInUse() - 2) {
      status = EFI_UNSUPPORTED;
      goto done;
    }
    gPopupMethods.SetDimensions(&popup->Control, static_cast<UINT16>(width), static_cast<UINT16>(height));
  }
  // The method table is shared by all popup edit controls, so the replacement must be undone on
  // the way out; drawReplaced records that it happened.
  gPopupEditMethods.Draw = DrawTextEntryField;
  drawReplaced = true;
  gEntry = &state;
  if (RunTextEntryLoop(state, fields, validate) == 0) {
    for (UINT16 i = 0; i < count; i++) {
      UINTN length = StringLength(edits[i]->Text);
      // The caller's buffer needs room for the text and its terminator. After an abort it is left
      // untouched.
      memcpy(fields[i].Text, edits[i]->Text, length * sizeof(CHAR16));
      fields[i].Text[length] = 0;
    }
  }
  if (gST->ConOut != nullptr) {
    (void)gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  }
done:
  gEntry = nullptr;
  if (drawReplaced) {
    gPopupEditMethods.Draw = savedDraw;
  }
  // Destroyed last to first: the first field's copy is the screen before the box.
  for (UINT16 i = count; edits != nullptr && i > 0; i--) {
    // Entries past the point of a failure are still null from the zeroed allocation.
    if (edits[i - 1] != nullptr) {
      gPopupEditMethods.Destroy(&edits[i - 1]->Popup.Control.Object, TRUE);
    }
  }
  gPopupMethods.Destroy(popupObject, TRUE);
  FreePoolAndClear(&edits);
  FreePoolAndClear(&fieldOps);
  if (callerTpl > TPL_APPLICATION) {
    gBS->RaiseTPL(callerTpl);
  }
  // An error status goes first, because a failure before the loop leaves the result of an earlier
  // box in gTextEntryResult.
  if (!EFI_ERROR(status) && gTextEntryResult == 1) {
    return EFI_ABORTED;
  }
  return status;
}
