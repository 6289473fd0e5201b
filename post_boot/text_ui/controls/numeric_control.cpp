// Placeholder table until the class is built.
#include "question_controls.h"

static EFI_STATUS ThisCreate(OBJECT **object) { return CreateObjectOf(object, sizeof(NUMERIC_CONTROL), &gControlMethods, &gNumericMethods); }
static EFI_STATUS ThisDestroy(OBJECT *object, BOOLEAN freeRecord) { return gControlMethods.Destroy(object, freeRecord); }
static EFI_STATUS ThisInitialize(OBJECT *object, VOID *data) { return gControlMethods.Initialize(object, data); }

CONTROL_METHODS gNumericMethods = {
    {ThisCreate, ThisDestroy, ThisInitialize, ObjectNoOp, ObjectUnsupportedAction, InheritSetCallback},
    QuestionSetFocus, InheritSetPosition, InheritSetDimensions, InheritSetAttributes, ControlHeightUnsupported,
};
