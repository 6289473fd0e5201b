// Property lists of page nodes: the value class and scaling of every id,
// building a node's list from its style block, and freeing a list.
#include <cstring>

#include "engine_utility.h"
#include "page_model.h"

// Turns the style rows of a page into the property lists of its nodes. ApplyPageProperties walks
// the tree and finds a node's block of rows by its KeyId; BuildPropertyList then looks up the
// class of each property id, scales the value if the class asks for it and appends a copy to the
// list. The two scale factors are shared state read while a list is built, so a change to them
// reaches only lists built afterwards.
float gGuiScaleX = 1.0f;
float gGuiScaleY = 1.0f;

namespace {

// Both ends are included: {333, 334} covers two ids, {301, 301} just one.
struct ID_RANGE {
  UINT16 first;
  UINT16 last;
};

constexpr UINT8 kScaleNone = 0;
constexpr UINT8 kScaleX = 1;
constexpr UINT8 kScaleY = 2;

// The size is in bytes and may not exceed 16, the value buffer of BuildPropertyList. A scaled
// class must have size 4, because scaling works on one 32-bit number.
struct PROPERTY_CLASS {
  UINT16 size;
  UINT8 scaling;
  BOOLEAN isSigned;
  const ID_RANGE *ranges;
  UINTN count;
};

// Geometry along the width is scaled by the horizontal factor, every
// height and y position by the vertical one.
const ID_RANGE kSignedX[] = {{301, 301}, {322, 322}, {333, 334}};
const ID_RANGE kSignedY[] = {{302, 302}, {323, 323}};
const ID_RANGE kUnsignedX[] = {{303, 303}, {350, 351}, {362, 362}, {364, 364}, {403, 403},
                               {513, 513}, {527, 527}, {537, 537}};
const ID_RANGE kUnsignedY[] = {{304, 304}, {310, 310}, {363, 363}, {365, 365}, {402, 402},
                               {404, 404}, {512, 512}, {528, 528}, {538, 538}};
const ID_RANGE kWord[] = {{305, 306}, {314, 317}, {336, 347}, {389, 389}, {397, 397}, {407, 407}, {517, 518},
                          {1000, 1024}};
const ID_RANGE kBytes16[] = {{309, 309}, {313, 313}, {324, 324}, {326, 327}, {367, 368}, {370, 371},
                             {377, 379}, {381, 381}, {501, 510}, {514, 516}, {519, 526}, {529, 536},
                             {539, 548}, {559, 561}, {565, 571}, {573, 581}};
const ID_RANGE kByte[] = {{312, 312}, {328, 332}, {335, 335}, {348, 349}, {352, 355}, {366, 366},
                          {388, 388}, {390, 395}, {398, 401}, {405, 406}, {408, 409}};
const ID_RANGE kPointer[] = {{356, 361}, {387, 387}};
const ID_RANGE kHalf[] = {{372, 373}, {375, 376}, {382, 386}, {549, 558}, {562, 564}, {582, 597}, {599, 605}};

// The count comes from sizeof, so ranges must be a real array and not a pointer.
#define CLASS(size, scaling, isSigned, ranges) \
  PROPERTY_CLASS { size, scaling, isSigned, ranges, sizeof(ranges) / sizeof(ranges[0]) }
const PROPERTY_CLASS kClasses[] = {
    CLASS(4, kScaleX, TRUE, kSignedX),     CLASS(4, kScaleY, TRUE, kSignedY),
    CLASS(4, kScaleX, FALSE, kUnsignedX),  CLASS(4, kScaleY, FALSE, kUnsignedY),
    CLASS(4, kScaleNone, FALSE, kWord),    CLASS(16, kScaleNone, FALSE, kBytes16),
    CLASS(1, kScaleNone, FALSE, kByte),    CLASS(8, kScaleNone, FALSE, kPointer),
    CLASS(2, kScaleNone, FALSE, kHalf),
};
#undef CLASS

// The first range that holds the id decides. An id in no range, such as 374, gives null.
const PROPERTY_CLASS *ClassOf(UINT32 id) {
  for (const PROPERTY_CLASS &c : kClasses) {
    for (UINTN i = 0; i < c.count; i++) {
      if (id >= c.ranges[i].first && id <= c.ranges[i].last) return &c;
    }
  }
  return nullptr;
}

// The product in single precision, truncated toward zero and held within
// the 32 bits it is stored in.
UINT32 Scaled(UINT32 raw, BOOLEAN isSigned, float factor) {
  // The signed case reads the bits as INT32: 0xFFFFFFF6 is -10, and a factor of 1.5 gives -15.
  // Unsigned 7 times 1.5 is 10.5 and becomes 10.
  double product = isSigned ? double(float(INT32(raw)) * factor) : double(float(raw) * factor);
  if (isSigned) {
    // The limits are tested before the cast, since converting a floating value outside the
    // target's range is undefined in C++. Raw 0x7FFFFFFF already rounds up to 2147483648 as a
    // float, so it ends here even at factor 1.
    if (product >= 2147483647.0) return 0x7FFFFFFF;
    if (product <= -2147483648.0) return 0x80000000;
    return UINT32(INT32(product));
  }
  if (product >= 4294967295.0) return 0xFFFFFFFF;
  return product <= 0 ? 0 : UINT32(product);
}

}  // namespace

// An unknown id gives size 0 and no scaling; scaling may be null when the caller does not need it.
UINT16 PropertyValueSize(UINT32 propertyId, UINT8 *scaling) {
  const PROPERTY_CLASS *c = ClassOf(propertyId);
  if (scaling != nullptr) *scaling = c != nullptr ? c->scaling : kScaleNone;
  return c != nullptr ? c->size : 0;
}

// Adds at the tail, so the list keeps the order of the calls. An id already present is not
// replaced. A null value is accepted only with size 0.
EFI_STATUS AddPageProperty(PAGE_PROPERTY **list, INT32 propertyId, UINT16 size, const VOID *value) {
  if (list == nullptr || (value == nullptr && size != 0)) return EFI_INVALID_PARAMETER;
  auto *entry = static_cast<PAGE_PROPERTY *>(AllocZeroedPool(GuiPropertyRecordSize(size)));
  if (entry == nullptr) return EFI_OUT_OF_RESOURCES;
  entry->id = propertyId;
  entry->size = size;
  if (size != 0) memcpy(entry->value, value, size);
  PAGE_PROPERTY **tail = list;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = entry;
  return EFI_SUCCESS;
}

// Reads from first up to a row with PropertyId 0 and does not look at the KeyId of the rows. The
// old list is freed beforehand, so a null first leaves an empty list. If memory runs out, the
// entries added so far stay in the list.
EFI_STATUS BuildPropertyList(PAGE_PROPERTY **list, const PAGE_PROPERTY_ROW *first) {
  if (list == nullptr) return EFI_INVALID_PARAMETER;
  FreePropertyList(list);
  if (first == nullptr) return EFI_SUCCESS;
  for (const PAGE_PROPERTY_ROW *row = first; row->PropertyId != 0; row++) {
    const PROPERTY_CLASS *c = ClassOf(row->PropertyId);
    if (c == nullptr) continue;
    UINT8 value[16];
    // Scaling works on this copy, so the table keeps its unscaled values and a rebuild does not
    // scale twice.
    memcpy(value, row->Value, sizeof(value));
    if (c->scaling != kScaleNone) {
      UINT32 raw = 0;
      memcpy(&raw, value, sizeof(raw));
      raw = Scaled(raw, c->isSigned, c->scaling == kScaleX ? gGuiScaleX : gGuiScaleY);
      memcpy(value, &raw, sizeof(raw));
    }
    EFI_STATUS status = AddPageProperty(list, INT32(row->PropertyId), c->size, value);
    if (EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}

// Only the first block for a KeyId is used, and a node without one keeps the list it had. The
// search ends at KeyId 0, so the closing row of a block needs a non-zero KeyId if more blocks
// follow.
VOID ApplyPageProperties(PAGE_NODE *node, const PAGE_PROPERTY_ROW *table) {
  if (node == nullptr) return;
  node->RefreshLevel = REFRESH_RELOAD;
  for (const PAGE_PROPERTY_ROW *row = table; row != nullptr && row->KeyId != 0; row++) {
    if (row->KeyId != node->KeyId) continue;
    (void)BuildPropertyList(&node->Properties, row);
    break;
  }
  for (PAGE_NODE *child = node->FirstChild; child != nullptr; child = child->Next) ApplyPageProperties(child, table);
}

VOID FreePropertyList(PAGE_PROPERTY **list) {
  if (list == nullptr) return;
  // Every entry to the list's end: an id of 0 or a pattern in the id is
  // data, never an end.
  PAGE_PROPERTY *entry = *list;
  *list = nullptr;
  while (entry != nullptr) {
    PAGE_PROPERTY *next = entry->next;
    FreePoolAndClear(&entry);
    entry = next;
  }
}
