// The popup: a centred window with a frame, a drop shadow and a title on
// its top edge, or with title and legend bands above and below its body.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "popups.h"

// Draws a centred window in one of two layouts and serves as the base class of the edit box.
// Drawing recomputes the position from the screen size, paints the body, then writes the title
// through a helper that handles escapes, wrapping and cutting. In the banded layout the legend is
// split into lines, and each is cut to the body width as a new pool string that the caller frees.
// What the popup does not do itself goes to the control base table, whose Draw runs last and
// supplies the result.
CHAR16 *CutWithEllipsis(const CHAR16 *text, UINTN cells) {
  if (text == nullptr) {
    return nullptr;
  }
  UINTN length = StringLength(text);
  CHAR16 *copy = static_cast<CHAR16 *>(AllocZeroedPool((length + 4) * sizeof(CHAR16)));
  if (copy == nullptr) {
    return nullptr;
  }
  memcpy(copy, text, length * sizeof(CHAR16));
  if (StringCells(text) > cells) {
    // The dots take three of the cells: with 10 cells, the characters that fit in 7 are kept. At 3
    // cells or fewer only the dots remain. The four extra characters allocated above hold the dots
    // and the terminator.
    UINTN keep = cells > 3 ? CountCharsFittingCells(text, cells - 3) : 0;
    copy[keep] = u'.';
    copy[keep + 1] = u'.';
    copy[keep + 2] = u'.';
    copy[keep + 3] = 0;
  }
  return copy;
}

// A title or legend line as " %s ", centred across the screen on `row`.
static VOID DrawTitleLine(const POPUP *popup, const CHAR16 *text, UINTN row) {
  const CONTROL *control = &popup->Control;
  UINT8 opCode = 0;
  if (control->ControlInfo.Statement != 0) {
    opCode = *reinterpret_cast<const UINT8 *>(control->ControlInfo.Statement);
  }
  CHAR16 *plain = nullptr;
  // The stripped text is a new string, so `plain` keeps it for release on the way out while `text`
  // only points at it.
  if ((control->ControlInfo.Type & CONTROL_TYPE_MASK) == CONTROL_TYPE_POPUPSEL || opCode == 0x1C || opCode == 0x0F) {
    plain = StripAnsiEscapes(text);
    if (plain == nullptr) {
      return;
    }
    text = plain;
  }
  if (opCode == 0x08 || opCode == 0x1C) {
    UINTN length = StringLength(text);
    // Rounds up to whole lines: 50 characters at a width of 20 give (50 + 19) / 20 = 3. The width
    // test keeps the division away from zero.
    UINTN lines = control->Width != 0 ? (length + control->Width - 1) / control->Width : 1;
    DrawMultilineString(control->Left + 2, row, control->Width > 3 ? control->Width - 3 : 1, lines, text, 0);
    FreePoolAndClear(&plain);
    return;
  }
  // Too wide: the characters that fit less seven, then "...".
  UINTN length = StringLength(text);
  // Six extra characters cover the worst case: two spaces, three dots and the terminator.
  CHAR16 *shown = static_cast<CHAR16 *>(AllocZeroedPool((length + 6) * sizeof(CHAR16)));
  if (shown != nullptr) {
    UINTN keep = length;
    if (StringCells(text) > control->Width) {
      // For a width of 20 that 20 characters fill, 13 are kept, and with dots and spaces the line
      // is 18 long.
      UINTN fit = CountCharsFittingCells(text, control->Width);
      keep = fit > 7 ? fit - 7 : 0;
    }
    shown[0] = u' ';
    memcpy(shown + 1, text, keep * sizeof(CHAR16));
    UINTN at = keep + 1;
    if (keep < length) {
      shown[at++] = u'.';
      shown[at++] = u'.';
      shown[at++] = u'.';
    }
    shown[at++] = u' ';
    shown[at] = 0;
    DrawAlignedString(0, ScreenColumnsInUse(), row, JUSTIFY_CENTER, shown, 0);
    FreePoolAndClear(&shown);
  }
  FreePoolAndClear(&plain);
}

EFI_STATUS PopupDraw(OBJECT *object) {
  POPUP *popup = reinterpret_cast<POPUP *>(object);
  CONTROL *control = &popup->Control;
  const UINTN rows = ScreenRowsInUse(), columns = ScreenColumnsInUse();
  // Centring is redone at every draw, so a position set earlier is overwritten. With 25 rows and a
  // height of 5, Top is 10; a window larger than the screen starts at 0.
  control->Top = static_cast<UINT16>(rows > control->Height ? (rows - control->Height) / 2 : 0);
  control->Left = static_cast<UINT16>(columns > control->Width ? (columns - control->Width) / 2 : 0);
  const UINTN top = control->Top, left = control->Left, width = control->Width, height = control->Height;
  const UINT8 attribute = ControlAttribute(control);
  if (popup->TitleAndLegendLayout == 0) {
    DrawBox(left, top, width, height, attribute, popup->Framed, TRUE);
    if (popup->Title != nullptr) {
      DrawTitleLine(popup, popup->Title, top);
    }
  } else {
    UINTN titleRows = popup->Title != nullptr ? 2 : 0;
    UINTN legendRows = 0;
    if (popup->Legend != nullptr) {
      // One row per legend line plus the bottom edge: "a\nb" gives 3. The band's top edge is the
      // body's last row, hence the extra row in its frame below.
      legendRows = 2;
      for (const CHAR16 *at = popup->Legend; *at != 0; at++) {
        legendRows += *at == u'\n';
      }
    }
    // The rows are unsigned, so `top - titleRows` would wrap to a huge number without this test.
    if (top < titleRows) {
      return EFI_UNSUPPORTED;  // no room for the title band above the body
    }
    FillScreenRect(left, top - titleRows, width, height + titleRows + legendRows, attribute);
    if (titleRows != 0) {
      DrawBoxFrame(left, top - 2, width, 3);
    }
    if (legendRows != 0) {
      DrawBoxFrame(left, top + height - 1, width, legendRows + 1);
    }
    DrawBoxFrame(left, top - titleRows, width, height + titleRows + legendRows);
    if (popup->Title != nullptr) {
      DrawTitleLine(popup, popup->Title, top - 1);
    }
    if (popup->Legend != nullptr) {
      CHAR16 *copy = DuplicateString(popup->Legend);
      UINTN row = top + height;
      for (CHAR16 *line = copy; line != nullptr && *line != 0; row++) {
        CHAR16 *end = line;
        while (*end != 0 && *end != u'\r' && *end != u'\n') {
          end++;
        }
        CHAR16 breakChar = *end;
        *end = 0;
        CHAR16 *cut = CutWithEllipsis(line, width > 2 ? width - 2 : 0);
        DrawString(left + 1, row, cut, 0);
        FreePoolAndClear(&cut);
        if (breakChar == 0) {
          break;
        }
        line = end + 1;
        if (breakChar == u'\r' && *line == u'\n') {
          line++;
        }
      }
      FreePoolAndClear(&copy);
    }
  }
  return gControlMethods.Draw(object);
}

static EFI_STATUS PopupCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(POPUP), &gControlMethods, &gPopupMethods);
}

// The base is told to keep the record because the strings are still reached through it. Without
// `freeRecord` the title and legend stay allocated, and a derived class releases them itself.
static EFI_STATUS PopupDestroy(OBJECT *object, BOOLEAN freeRecord) {
  if (object == nullptr) {
    return EFI_SUCCESS;
  }
  gControlMethods.Destroy(object, FALSE);
  if (freeRecord) {
    POPUP *popup = reinterpret_cast<POPUP *>(object);
    FreePoolAndClear(&popup->Title);
    FreePoolAndClear(&popup->Legend);
    // Clears only this function's copy of the pointer; the caller's own pointer still holds the
    // old address.
    FreePoolAndClear(&object);
  }
  return EFI_SUCCESS;
}

// Inherited slots call through the base table when they run.
static EFI_STATUS PopupInitialize(OBJECT *object, VOID *data) { return gControlMethods.Initialize(object, data); }
static EFI_STATUS PopupHandleAction(OBJECT *object, ACTION_DATA *action) {
  return gControlMethods.HandleAction(object, action);
}

CONTROL_METHODS gPopupMethods = {
    {PopupCreate, PopupDestroy, PopupInitialize, PopupDraw, PopupHandleAction, InheritSetCallback},
    ControlSetFocusNoOp,
    InheritSetPosition,
    InheritSetDimensions,
    InheritSetAttributes,
    ControlHeightUnsupported,
};
