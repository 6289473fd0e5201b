// The built-in pages' tables of this board: made at build time from the
// board's page source (platform/board_sim/pages/board_pages.txt).
#pragma once

#include "page_model.h"

// The backdrop under every page.
extern const PAGE_PROPERTY_ROW gBackdropStyle[];
// The message box.
extern const PAGE_TABLE_ROW gMessageBoxPage[];
extern const PAGE_ROW_KIND gMessageBoxPageKinds[];
extern const PAGE_PROPERTY_ROW gMessageBoxStyle[];
// The same box with its Ok button alone.
extern const PAGE_TABLE_ROW gMessageBoxOkPage[];
extern const PAGE_ROW_KIND gMessageBoxOkPageKinds[];
// The advanced-mode root and the styles of its tabs, form pages and rows.
extern const PAGE_TABLE_ROW gAdvancedMenuPage[];
extern const PAGE_ROW_KIND gAdvancedMenuPageKinds[];
extern const PAGE_PROPERTY_ROW gAdvancedMenuStyle[];
