// Placeholder tables until the classes are built.
#include "question_controls.h"

static EFI_STATUS DateCreate(OBJECT **object) { return CreateObjectOf(object, sizeof(DATE_CONTROL), &gControlMethods, &gDateMethods); }
static EFI_STATUS TimeCreate(OBJECT **object) { return CreateObjectOf(object, sizeof(TIME_CONTROL), &gControlMethods, &gTimeMethods); }
static EFI_STATUS ThisDestroy(OBJECT *object, BOOLEAN freeRecord) { return gControlMethods.Destroy(object, freeRecord); }
static EFI_STATUS ThisInitialize(OBJECT *object, VOID *data) { return gControlMethods.Initialize(object, data); }

CONTROL_METHODS gDateMethods = {
    {DateCreate, ThisDestroy, ThisInitialize, ObjectNoOp, ObjectUnsupportedAction, InheritSetCallbackUnsupported},
    QuestionSetFocus, InheritSetPosition, InheritSetDimensions, InheritSetAttributes, ControlHeightUnsupported,
};
CONTROL_METHODS gTimeMethods = {
    {TimeCreate, ThisDestroy, ThisInitialize, ObjectNoOp, ObjectUnsupportedAction, InheritSetCallbackUnsupported},
    QuestionSetFocus, InheritSetPosition, InheritSetDimensions, InheritSetAttributes, ControlHeightUnsupported,
};
