// Seam for CSetupItemRow: a plain container of a prompt and a value that
// the style places; while a child has the focus it shows the focused
// background (336) and it reports code 3 as the focus comes and goes (no
// row layout modes, pointer highlight or key handling yet); navigation
// events go on to the list it is in.
#pragma once

#include "item_widget.h"

class CSetupItemRow : public CWidget {
 public:
  explicit CSetupItemRow(CViewNode *parent);
  VOID HandleEvent(UINT32 code) override;
  CViewNode *GetChildParentView() override { return contentView; }
};
