// The object and control base classes and the shared slot fillers.
#include <cstring>

#include "driver_runtime.h"
#include "engine_utility.h"
#include "object_model.h"

// Implements single inheritance with tables of function pointers: a record starts with its base,
// and Methods points to the table of its most derived type. Create, Initialize and Destroy each
// call the base's version on the same record. Only the outermost Create allocates, and only the
// outermost Destroy, called with freeRecord TRUE, frees the record. The small functions at the top
// fill slots a type has no work for, some reporting success and some EFI_UNSUPPORTED.
EFI_STATUS ObjectNoOp(OBJECT *) { return EFI_SUCCESS; }
EFI_STATUS ObjectInitializeNoOp(OBJECT *, VOID *) { return EFI_SUCCESS; }
EFI_STATUS ObjectUnsupportedAction(OBJECT *, ACTION_DATA *) { return EFI_UNSUPPORTED; }
EFI_STATUS ControlSetFocusUnsupported(CONTROL *, BOOLEAN) { return EFI_UNSUPPORTED; }
EFI_STATUS ControlSetFocusNoOp(CONTROL *, BOOLEAN) { return EFI_SUCCESS; }
EFI_STATUS ControlHeightUnsupported(CONTROL *, VOID *, UINT16 *) { return EFI_UNSUPPORTED; }

// Sets up a record of the size the outermost type asks for. The base Create is handed a non-null
// *object and so works on that record rather than allocating a smaller one. A caller may supply
// its own record, which is then neither zeroed nor freed here.
EFI_STATUS CreateObjectOf(OBJECT **object, UINTN size, const OBJECT_METHODS *base, const OBJECT_METHODS *table) {
  if (object == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  bool allocated = false;
  if (*object == nullptr) {
    *object = static_cast<OBJECT *>(AllocZeroedPool(size));
    if (*object == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    allocated = true;
  }
  // The base writes its own table into Methods, so this type's must be stored after it: for a memo
  // the order is gObjectMethods, gControlMethods, gMemoMethods.
  EFI_STATUS status = base != nullptr ? base->Create(object) : EFI_SUCCESS;
  if (EFI_ERROR(status)) {
    if (allocated) {
      FreePoolAndClear(object);
    }
    return status;
  }
  (*object)->Methods = table;
  return EFI_SUCCESS;
}

// ---- OBJECT ----

static EFI_STATUS ObjectCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(OBJECT), nullptr, &gObjectMethods);
}

static EFI_STATUS ObjectDestroy(OBJECT *object, BOOLEAN freeRecord) {
  if (object != nullptr && freeRecord) {
    // Clears only this function's copy of the pointer; the caller's still holds the old address.
    FreePoolAndClear(&object);
  }
  return EFI_SUCCESS;
}

static EFI_STATUS ObjectSetCallback(OBJECT *object, VOID *container, OBJECT_CALLBACK callback, VOID *cookie) {
  object->Callback = callback;
  object->Container = container;
  object->Cookie = cookie;
  return EFI_SUCCESS;
}

OBJECT_METHODS gObjectMethods = {ObjectCreate,        ObjectDestroy, ObjectInitializeNoOp, ObjectNoOp,
                                 ObjectUnsupportedAction, ObjectSetCallback};

// ---- CONTROL ----

static EFI_STATUS ControlCreate(OBJECT **object) {
  return CreateObjectOf(object, sizeof(CONTROL), &gObjectMethods, &gControlMethods);
}

static EFI_STATUS ControlDestroy(OBJECT *object, BOOLEAN freeRecord) {
  if (object == nullptr) {
    return EFI_SUCCESS;
  }
  // FALSE, because the base must leave the record for this level to free.
  gObjectMethods.Destroy(object, FALSE);
  if (freeRecord) {
    FreePoolAndClear(&object);
  }
  return EFI_SUCCESS;
}

static EFI_STATUS ControlInitialize(OBJECT *object, VOID *data) {
  EFI_STATUS status = gObjectMethods.Initialize(object, data);
  if (EFI_ERROR(status)) {
    return status;
  }
  const CONTROL_INFO *info = static_cast<const CONTROL_INFO *>(data);
  if (info == nullptr || info->Statement == 0 || (info->Flags & CONTROL_FLAG_PARSED) == 0) {
    return EFI_UNSUPPORTED;
  }
  // Copies the structure, so the caller's may be a local, as in ShowModalMessageBox. What
  // Statement points to is not copied and must stay valid while it is used.
  memcpy(&reinterpret_cast<CONTROL *>(object)->ControlInfo, info, sizeof(CONTROL_INFO));
  return EFI_SUCCESS;
}

// Inherited slots call through the base table when they run.
static EFI_STATUS ControlDraw(OBJECT *object) { return gObjectMethods.Draw(object); }
static EFI_STATUS ControlSetCallback(OBJECT *object, VOID *container, OBJECT_CALLBACK callback, VOID *cookie) {
  return gObjectMethods.SetCallback(object, container, callback, cookie);
}

static EFI_STATUS ControlSetPosition(CONTROL *control, UINT16 left, UINT16 top) {
  control->Left = left;
  control->Top = top;
  return EFI_SUCCESS;
}

static EFI_STATUS ControlSetDimensions(CONTROL *control, UINT16 width, UINT16 height) {
  control->Width = width;
  control->Height = height;
  return EFI_SUCCESS;
}

// Zero means keep the current value, so SetAttributes(control, 0, 0x40) changes only the
// background. A zero colour has to be written to the field directly, as MemoInitialize does.
static EFI_STATUS ControlSetAttributes(CONTROL *control, UINT8 foreground, UINT8 background) {
  if (foreground != 0) {
    control->Foreground = foreground;
  }
  if (background != 0) {
    control->Background = background;
  }
  return EFI_SUCCESS;
}

CONTROL_METHODS gControlMethods = {
    {ControlCreate, ControlDestroy, ControlInitialize, ControlDraw, ObjectUnsupportedAction, ControlSetCallback},
    ControlSetFocusUnsupported,
    ControlSetPosition,
    ControlSetDimensions,
    ControlSetAttributes,
    ControlHeightUnsupported,  // the base has no height of its own
};

// Lets a table such as gMemoMethods inherit a slot whose Control function is static and cannot be
// named there.
EFI_STATUS InheritSetCallback(OBJECT *object, VOID *container, OBJECT_CALLBACK callback, VOID *cookie) {
  return gControlMethods.SetCallback(object, container, callback, cookie);
}
EFI_STATUS InheritSetPosition(CONTROL *control, UINT16 left, UINT16 top) {
  return gControlMethods.SetPosition(control, left, top);
}
EFI_STATUS InheritSetDimensions(CONTROL *control, UINT16 width, UINT16 height) {
  return gControlMethods.SetDimensions(control, width, height);
}
EFI_STATUS InheritSetAttributes(CONTROL *control, UINT8 foreground, UINT8 background) {
  return gControlMethods.SetAttributes(control, foreground, background);
}
