// CWidget's property lists and per-state contents.
#include <cstring>

#include "engine_utility.h"
#include "view_node.h"
#include "widget.h"

namespace {

// A pool copy of `size` bytes with room for a GUID read and a terminator
// after the bytes, so a short value is never overread as a GUID or text.
VOID *CopyValue(UINTN size, const VOID *bytes) {
  UINTN room = (size > kGuidBytes ? size : kGuidBytes) + sizeof(CHAR16);
  VOID *copy = AllocZeroedPool(room);
  if (copy != nullptr && size != 0 && bytes != nullptr) memcpy(copy, bytes, size);
  return copy;
}

// At most 16 bytes into a GUID buffer; a shorter value leaves zeros after it.
VOID CopyGuid(EFI_GUID *buffer, UINTN size, const VOID *bytes) {
  if (buffer == nullptr) return;
  memset(buffer, 0, kGuidBytes);
  if (bytes != nullptr) memcpy(buffer, bytes, size < kGuidBytes ? size : kGuidBytes);
}

// The whole list in one pool block, entries in order and relinked.
GUI_PROPERTY *CopyList(const GUI_PROPERTY *list) {
  UINTN total = 0;
  for (const GUI_PROPERTY *p = list; p != nullptr; p = p->next) total += (GuiPropertyRecordSize(p->size) + 7) & ~UINTN(7);
  if (total == 0) return nullptr;
  UINT8 *block = static_cast<UINT8 *>(AllocZeroedPool(total));
  if (block == nullptr) return nullptr;
  GUI_PROPERTY *first = nullptr, *last = nullptr;
  UINTN at = 0;
  for (const GUI_PROPERTY *p = list; p != nullptr; p = p->next) {
    GUI_PROPERTY *copy = reinterpret_cast<GUI_PROPERTY *>(block + at);
    copy->id = p->id;
    copy->size = p->size;
    memcpy(copy->value, p->value, p->size);
    if (last != nullptr) {
      last->next = copy;
    } else {
      first = copy;
    }
    last = copy;
    at += (GuiPropertyRecordSize(p->size) + 7) & ~UINTN(7);
  }
  return first;
}

// The look of each settable content and image property.
INT32 ContentLook(INT32 id) {
  switch (id) {
    case 313: return WIDGET_LOOK_NORMAL;
    case 324: return WIDGET_LOOK_FOCUSED;
    case 326: return WIDGET_LOOK_POINTER_OVER;
    case 327: return WIDGET_LOOK_POINTER_OVER_FOCUSED;
    default: return -1;
  }
}

INT32 ImageLook(INT32 id) {
  switch (id) {
    case 367: case 372: return WIDGET_LOOK_NORMAL;
    case 368: case 373: return WIDGET_LOOK_FOCUSED;
    case 370: case 375: return WIDGET_LOOK_POINTER_OVER;
    case 371: case 376: return WIDGET_LOOK_POINTER_OVER_FOCUSED;
    default: return -1;
  }
}

}  // namespace

VOID CWidget::FreeTexts() {
  FreeMember(reinterpret_cast<VOID **>(&helpText));
  static const UINT32 kSettable[] = {WIDGET_LOOK_NORMAL, WIDGET_LOOK_FOCUSED, WIDGET_LOOK_POINTER_OVER,
                                     WIDGET_LOOK_POINTER_OVER_FOCUSED};
  for (UINT32 look : kSettable) FreeMember(&stateContents[look]);
  FreeMember(reinterpret_cast<VOID **>(&fontName));
}

VOID CWidget::SetLookContent(UINT32 look, UINTN size, const VOID *bytes, UINT16 imageId) {
  if (imageId != 0) {
    CopyGuid(stateImages[look].package, size, bytes);
    stateImages[look].imageId = imageId;
    return;
  }
  FreeMember(&stateContents[look]);
  stateContents[look] = CopyValue(size, bytes);
}

VOID CWidget::SetNormalContent(UINTN size, const VOID *bytes, UINT16 imageId) {
  SetLookContent(WIDGET_LOOK_NORMAL, size, bytes, imageId);
}

VOID CWidget::SetFocusContent(UINTN size, const VOID *bytes, UINT16 imageId) {
  SetLookContent(WIDGET_LOOK_FOCUSED, size, bytes, imageId);
}

VOID CWidget::SetHoverContent(UINTN size, const VOID *bytes, UINT16 imageId) {
  SetLookContent(WIDGET_LOOK_POINTER_OVER, size, bytes, imageId);
}

VOID CWidget::SetFontName(UINTN size, const VOID *bytes) {
  FreeMember(reinterpret_cast<VOID **>(&fontName));
  fontName = static_cast<CHAR16 *>(CopyValue(size, bytes));
}

// The copy is made before the old one goes, so a list that is the
// widget's own copy can be applied again.
VOID CWidget::ApplyProperties(const GUI_PROPERTY *list) {
  GUI_PROPERTY *copy = CopyList(list);
  FreeTexts();
  FreeMember(reinterpret_cast<VOID **>(&properties));
  properties = copy;
  for (const GUI_PROPERTY *p = copy != nullptr ? copy : list; p != nullptr; p = p->next) ApplyProperty(p);
}

VOID CWidget::ApplyProperty(const GUI_PROPERTY *p) {
  if (view == nullptr) return;
  UINT32 u = GuiPropertyU32(p);
  INT32 i = INT32(u);
  BOOLEAN flag = u != 0;
  INT32 id = p->id;
  if (INT32 look = ContentLook(id); look >= 0) {
    SetLookContent(UINT32(look), p->size, p->value, 0);
    if (stateContents[look] != nullptr) view->SetImage(static_cast<const EFI_GUID *>(stateContents[look]), 0);
    return;
  }
  if (id == 367 || id == 368 || id == 370 || id == 371) {
    WIDGET_IMAGE &image = stateImages[ImageLook(id)];
    CopyGuid(image.package, p->size, p->value);
    if (image.package != nullptr && image.imageId != 0) view->SetImage(image.package, image.imageId);
    return;
  }
  if (id == 372 || id == 373 || id == 375 || id == 376) {
    WIDGET_IMAGE &image = stateImages[ImageLook(id)];
    image.imageId = UINT16(u);
    if (image.package != nullptr && image.imageId != 0) view->SetImage(image.package, image.imageId);
    return;
  }
  if (id >= 377 && id <= 381) {
    CopyGuid(overlayImages[id - 377].package, p->size, p->value);
    return;
  }
  if (id >= 382 && id <= 386) {
    overlayImages[id - 382].imageId = UINT16(u);
    return;
  }
  if (id >= 314 && id <= 317) {
    partColors[id - 314] = u;
    return;
  }
  if (id >= 340 && id <= 347) {
    extraInts[id - 340] = i;
    return;
  }
  if (id >= 1000 && id <= 1004) {
    stateTextColors[id - 1000] = u;
    return;
  }
  if (id >= 1005 && id <= 1009) {
    stateFrameColors[id - 1005] = u;
    return;
  }
  switch (id) {
    case 301: view->SetX(i); break;
    case 302: view->SetY(i); break;
    case 303: view->SetWidth(i); break;
    case 304: view->SetHeight(i); break;
    case 305:
      foreground = u;
      view->SetForegroundColor(u);
      break;
    case 306:
      background = u;
      view->SetBackgroundColor(u);
      break;
    case 308:
      FreeMember(reinterpret_cast<VOID **>(&helpText));
      helpText = static_cast<CHAR16 *>(CopyValue(p->size, p->value));
      break;
    case 309: SetFontName(p->size, p->value); break;
    case 310: fontSize = i; break;
    case 312: textAlignment = i; break;
    case 322:
      view->SetAlignMarginX(i);
      if (contentView != nullptr) {
        contentView->SetAlignMarginX(i);
        contentView->SetX(i);
      }
      break;
    case 323:
      view->SetAlignMarginY(i);
      if (contentView != nullptr) {
        contentView->SetAlignMarginY(i);
        contentView->SetY(i);
      }
      break;
    case 329: view->SetAlpha(UINT8(u)); break;
    case 330: view->SetAutoHeight(flag); break;
    case 331: view->SetAutoWidth(flag); break;
    case 332: view->SetAutoSize(flag); break;
    case 335: view->SetFocusable(flag); break;
    case 336: helpIds[0] = u; break;
    case 339: helpIds[1] = u; break;
    case 337: helpIds[2] = u; break;
    case 338: helpIds[3] = u; break;
    case 366: view->SetTrackActivePath(flag); break;
    case 393: view->SetFrameInner(flag); break;
    case 394: view->SetFrameBorder(flag); break;
    case 395: view->SetFrameFill(flag); break;
    case 409: view->SetKeyPassThrough(flag); break;
    case 1024: extraColor = u; break;
    default: break;
  }
}
