// The page model of every screen of the graphical setup: a tree of
// PAGE_NODEs, each naming the widget class that shows it, the value and
// data that widget gets, its style (property list) and the item it stands
// for (PAGE_ITEM_DESCRIPTOR); built-in pages come from page tables and
// style tables, form pages from the engine's records.
#pragma once

#include "control_info.h"
#include "gui_property.h"
#include "page_info.h"
#include "uefi/uefi.h"

struct PAGE_ITEM_DESCRIPTOR;
struct PAGE_NODE;

// Handlers of page-table items and rows; the descriptor comes first.
typedef EFI_STATUS (*PAGE_ITEM_HANDLER)(PAGE_ITEM_DESCRIPTOR *descriptor, VOID *argument);

// What a descriptor's item is.
enum PAGE_ITEM_SOURCE : UINT32 {
  PAGE_SOURCE_ENGINE = 0x1000,      // record: the engine's CONTROL_INFO (or PAGE_INFO)
  PAGE_SOURCE_TABLE = 0x1001,       // record: the kind's action record
  PAGE_SOURCE_MESSAGE = 0x1002,     // record: a MESSAGE_BOX_TEXT
};

// Descriptor kinds of engine items.
enum ENGINE_ITEM_KIND : UINT32 {
  ENGINE_KIND_NONE = 0,
  ENGINE_KIND_PROMPT = 0x10000,
  ENGINE_KIND_HELP = 0x10001,
  ENGINE_KIND_VALUE = 0x10002,
  ENGINE_KIND_SYSTEM_INFO = 0x10005,
  ENGINE_KIND_FORM_PAGE = 0x10010,
  ENGINE_KIND_FORM_BODY = 0x10011,
  ENGINE_KIND_CONTROL_ROW = 0x10012,
  ENGINE_KIND_INPUT_PROMPT = 0x40001,
};

// The one-of values of an engine question (BuildOneOfOptions).
struct ONE_OF_OPTION {
  UINT16 StringId;
  UINT64 Value;
};
struct ONE_OF_OPTIONS {
  UINT16 Count;
  ONE_OF_OPTION *Entries;
  UINT64 HiiHandle;
};

struct PAGE_ITEM_DESCRIPTOR {
  UINT32 Source;
  UINT32 Kind;
  ONE_OF_OPTIONS *Options;
  VOID *Record;
  UINT8 State;             // WIDGET_STATE last given to the widget
  VOID *DisplayText;       // the last display text (or value bytes), owned
  UINT32 DisplayLength;    // bytes
  UINT8 RefreshCountdown;  // ticks left until a timed question refreshes
  UINT8 RefreshInterval;   // 0: the question's own interval
  PAGE_ITEM_HANDLER RowHandler;  // engine rows only: event 3
  // What the descriptor owns besides its option record and display text:
  // a dynamic row's copy of the element's control, and the record itself
  // when it was allocated for the descriptor (a page-table row's action).
  CONTROL_INFO *OwnedControl;
  UINT8 OwnsRecord;
  // The page identity GoToPage finds a built page by (0 until asked).
  INT32 Identity;
};

// The descriptor pointer that means "none".
inline PAGE_ITEM_DESCRIPTOR *const kNoDescriptor = reinterpret_cast<PAGE_ITEM_DESCRIPTOR *>(~UINTN(0));
inline BOOLEAN HasDescriptor(const PAGE_ITEM_DESCRIPTOR *d) { return d != nullptr && d != kNoDescriptor; }

// Refresh levels (writers only raise them).
constexpr UINT8 REFRESH_NONE = 0;
constexpr UINT8 REFRESH_STATE = 1;
constexpr UINT8 REFRESH_VALUE = 2;
constexpr UINT8 REFRESH_RELOAD = 4;
constexpr UINT8 REFRESH_RECREATE = 8;

typedef GUI_PROPERTY PAGE_PROPERTY;

struct PAGE_NODE {
  PAGE_ITEM_DESCRIPTOR *Descriptor;
  UINT32 ValueType;  // GUI_VALUE_TYPE; 0 = no value
  UINT32 DataType;   // GUI_DATA_TYPE; 0 = no data
  UINT32 ItemType;   // GUI_ITEM_TYPE
  VOID *Widget;      // the CWidget; for item type 1007 the bare CViewNode
  PAGE_PROPERTY *Properties;
  UINT8 RefreshLevel;
  UINT8 HasAction;
  UINT32 KeyId;
  UINT32 LocalId;
  PAGE_NODE *Parent;
  PAGE_NODE *FirstChild;
  PAGE_NODE *Next;
  PAGE_NODE *Previous;
};

// Raises a node's refresh level to at least `level`.
inline VOID RaiseRefreshLevel(PAGE_NODE *node, UINT8 level) {
  if (node != nullptr && node->RefreshLevel < level) node->RefreshLevel = level;
}

// The value of an order list (the tile order, the boot order): its ids in
// order; the list widget takes it as its order record.
constexpr INT32 PAGE_ORDER_RECORD_KIND = 202;
struct PAGE_ORDER_RECORD {
  INT32 kind;  // PAGE_ORDER_RECORD_KIND
  UINT32 count;
  UINT16 *ids;
};

// The action records of page-table items (the record of a source-4097
// descriptor), by kind family.
struct PAGE_ITEM_ACTION {
  INT16 StringId;
  UINT32 Code;
  PAGE_ITEM_HANDLER Main;
  PAGE_ITEM_HANDLER Event;
};
struct PAGE_ITEM_LIST {
  CHAR16 **Texts;
  UINT16 Count;
  UINT16 Current;
  PAGE_ITEM_HANDLER Handler;
};
struct PAGE_ITEM_CONTROL_REFERENCE {
  INT16 StringId;
  CONTROL_INFO *Control;
  PAGE_ITEM_HANDLER Handler;
};
struct PAGE_ITEM_VALUE {
  UINT16 Current;
  PAGE_ITEM_HANDLER Handler;
};

// A tab of the advanced menu (kind 0x10004): the form it opens, found by
// form id and form set, and what activating it does.
struct PAGE_ITEM_TAB {
  UINT16 FormId;
  EFI_GUID FormSet;
  PAGE_ITEM_HANDLER Handler;
};

// A built-in page: rows in table order (local id 0 ends the table).
struct PAGE_TABLE_ROW {
  PAGE_ITEM_HANDLER Handler;
  UINT32 StringId;
  UINT32 ValueType;
  UINT32 ItemType;
  UINT32 ParentLocalId;  // 0: the page root
  UINT32 LocalId;
  UINT32 KeyId;
};

// A style table: one block of rows a key (property id 0 ends the block,
// key id 0 ends the table).
struct PAGE_PROPERTY_ROW {
  UINT32 KeyId;
  UINT32 PropertyId;
  UINT8 Value[16];
};

// The screen scale factors the property lists apply (1.0 at 1024 x 768).
extern float gGuiScaleX;
extern float gGuiScaleY;

// ---- Tree operations (page_tree.cpp) ----

// Appends `node` as the last child of `parent`, with links of its own:
// nothing of an earlier place is kept.
VOID AppendPageNode(PAGE_NODE *parent, PAGE_NODE *node);
// Puts `node` into `parent`'s children before `before` (a child of
// `parent`; null or any other node appends it).
VOID InsertPageNodeBefore(PAGE_NODE *parent, PAGE_NODE *node, PAGE_NODE *before);
// Takes `node` out of `parent`'s children and clears its links;
// EFI_NOT_FOUND (nothing changed) when it is not one of them.
EFI_STATUS UnlinkPageNode(PAGE_NODE *parent, PAGE_NODE *node);
// The first node below `start` (depth first, `start` itself excluded)
// with key `keyId`; null when none.
PAGE_NODE *FindPageNodeByKey(PAGE_NODE *start, UINT32 keyId);
// The first node from `start` (itself included) whose descriptor is
// `descriptor`; null when none.
PAGE_NODE *FindPageNodeByItem(const PAGE_ITEM_DESCRIPTOR *descriptor, PAGE_NODE *start);
// A new zeroed node of `itemType` with a descriptor of `source`, `kind`
// and `record` (no descriptor when `source` is 0); null when out of memory.
PAGE_NODE *NewPageNode(UINT32 itemType, UINT32 source, UINT32 kind, VOID *record);
// Frees a tree built at run time whose items belong to other trees (the
// search results): the children first, then of each node its widget's
// view leaves the screen, its descriptor when it is a page (kind 0x10010),
// its property list and the node.
VOID FreeDynamicTree(PAGE_NODE *node);
// Frees a tree with everything its nodes own: the same walk, every
// descriptor with what it owns.
VOID FreePageTree(PAGE_NODE *node);
// A descriptor with what it owns (FreeDescriptor) and without: its option
// record, display text, control copy and owned record.
VOID FreeDescriptor(PAGE_ITEM_DESCRIPTOR *descriptor);
VOID FreeDescriptorContents(PAGE_ITEM_DESCRIPTOR *descriptor);
// The option record and its entries.
VOID FreeOneOfOptions(ONE_OF_OPTIONS **options);
// Takes the widgets of a subtree off the screen and forgets them (the
// view tree frees them).
VOID DetachPageWidgets(PAGE_NODE *node);

// ---- Property lists (property_list.cpp) ----

// Appends a copy of `size` value bytes as one entry.
EFI_STATUS AddPageProperty(PAGE_PROPERTY **list, INT32 propertyId, UINT16 size, const VOID *value);
// Replaces *list by the properties of the key block that starts at
// `first`, geometry scaled by the screen scale factors; ids outside the
// known classes are left out.
EFI_STATUS BuildPropertyList(PAGE_PROPERTY **list, const PAGE_PROPERTY_ROW *first);
// Over the subtree: refresh level 4, and the node's list from its key's
// block of `table` when the table has one.
VOID ApplyPageProperties(PAGE_NODE *node, const PAGE_PROPERTY_ROW *table);
// Frees every entry of the list and clears it.
VOID FreePropertyList(PAGE_PROPERTY **list);
// The value size BuildPropertyList gives an id (0: not a known id), and
// whether it is scaled horizontally (1), vertically (2) or not (0).
UINT16 PropertyValueSize(UINT32 propertyId, UINT8 *scaling);

// ---- Page tables (page_table.cpp) ----

// Drops the rows of the given local ids from a table of *rowCount rows
// (the end row included) and recounts it. EFI_UNSUPPORTED without a table
// or rows.
EFI_STATUS RemovePageTableRows(PAGE_TABLE_ROW *table, UINT32 *rowCount, const UINT32 *localIds, UINT32 idCount);
// The descriptor kind and data type a page gives the row of a local id
// (local id 0 ends the list; a row not listed gets kind 0, no data).
struct PAGE_ROW_KIND {
  UINT32 LocalId;
  UINT32 Kind;
  UINT32 DataType;
};
// Builds a page from its table: one node, descriptor (source 4097) and
// action record a row, linked by parent local id, each at refresh level 4
// with an action; then the style table. Null when the table has no root or
// memory runs out (nothing is left allocated).
PAGE_NODE *BuildPageFromTable(const PAGE_TABLE_ROW *table, const PAGE_ROW_KIND *kinds,
                              const PAGE_PROPERTY_ROW *style);
