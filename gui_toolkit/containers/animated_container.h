// CAnimatedContainer: a panel whose content stays hidden until the pointer
// touches its top-right corner; it then slides in from the right over
// 700 ms and its children join the keyboard focus order. When the pointer
// leaves it to the left it slides out again and hides its content.
#pragma once

#include "vertical_list_layout.h"
#include "widget.h"

constexpr UINT32 kAnimatedContainerMs = 700;
// The corner that opens the panel: the last 20 pixels of the width, the
// first 20 of the height.
constexpr INT32 kAnimatedContainerCorner = 20;
constexpr UINT32 kPanelAnimationId = 1;

class CAnimatedContainer : public CWidget {
 public:
  explicit CAnimatedContainer(CViewNode *parent);
  ~CAnimatedContainer() override;

  // 340 picks the layout's axis (0 vertical, 1 horizontal) with 346 and
  // 347 scaled on it; the body shows the normal-state picture.
  VOID ApplyProperties(const GUI_PROPERTY *list) override;
  VOID UpdateContentWidth() override;
  VOID UpdateContentHeight() override;
  VOID OnPointerEnter(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  VOID OnPointerLeave(INT32 x, INT32 y, UINT32 flags, CViewNode *target) override;
  BOOLEAN HandleAction(UINT32 action) override;
  VOID HandleEvent(UINT32 code) override;
  CViewNode *GetChildParentView() override { return bodyView; }

  VOID OnAnimationFinished(UINT32 id) override;
  VOID OnAnimationStep(UINT32 id, double value) override;

  CViewNode *bodyView = nullptr;
  CVerticalListLayout *bodyLayout = nullptr;
  CAnimation *animation = nullptr;
  UINT8 direction = 0;  // 1 opening, 0 closing
  UINT8 animating = 0;
  INT32 startX = 0, startY = 0, endX = 0, endY = 0;
  INT32 homeX = 0, homeY = 0;
  UINT8 open = 0;
  UINT8 homePending = 1;

 private:
  // Every focusable child of the body into the focus lists, enabled or not.
  VOID RegisterChildren(BOOLEAN enabled);
};
