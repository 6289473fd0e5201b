// CGuiApplication: the one object that drives the graphical interface.
// Its main loop polls (it never waits): each pass renders and presents
// what changed, steps the animations, reads one key and the pointer, runs
// the tickers, carries out a page switch the graphical setup asked for,
// applies the engine's queued form updates and runs the deferred calls.
// RunModal is the same loop without the page and engine work.
#pragma once

#include "driver_runtime.h"
#include "gui_loop_interfaces.h"
#include "gui_page_operations.h"
#include "key_data_input.h"
#include "pointer_listener.h"
#include "pointer_state_reader.h"
#include "uefi/protocols/simple_pointer.h"
#include "uefi/protocols/simple_text_in_ex.h"
#include "uefi/uefi.h"

class CViewNode;

constexpr UINT32 kGuiTickerSlots = 20;
constexpr UINT32 kGuiLoopCallbackSlots = 10;
constexpr UINT32 kNoLoopCallback = 0xFFFFFFFFu;

struct GUI_TICKER {
  CTicker *object;  // null = free
  INT32 periodMs;
  INT32 lastRunMs;
};

struct GUI_LOOP_CALLBACK {
  CLoopCallback *object;  // null = free
  UINT32 type;
  UINT32 value;
};

// Written by the graphical setup, read by the loop: a page switch to run
// (GoToPage(gPendingPageTreeRoot, gPendingPageTarget)), and the end of a
// modal loop (set to 0 before RunModal, 1 to end it). With
// gModalSinglePass set, RunModal returns after one pass.
extern UINT8 gPendingPageSwitch;
extern PAGE_NODE *gPendingPageTreeRoot;
extern PAGE_NODE *gPendingPageTarget;
extern UINT8 gModalExit;
extern UINT8 gModalSinglePass;

class CGuiApplication : public PoolAllocated {
 public:
  // The singleton, constructed on first use.
  static CGuiApplication *GetInstance();

  // Passes until `quit` is set (cleared on entry).
  VOID Run();
  // Passes without the page and engine steps until gModalExit is 1.
  VOID RunModal();

  // The first free loop-callback entry; kNoLoopCallback when all are taken.
  UINT32 AddLoopCallback(CLoopCallback *object, UINT32 type, UINT32 value);
  // OnLoopCallback(type, value) of every entry of the type, in table order.
  VOID InvokeLoopCallbacks(UINT32 type);
  // The first free ticker entry, last run now; -1 when all are taken.
  INT32 AddTicker(CTicker *object, INT32 periodMs);
  // The first free listener entry; -1 when all are taken.
  INT32 AddPointerListener(CPointerListener *listener);
  INT32 AddKeyListener(CKeyListener *listener);
  // Frees entry `index` when it still holds `listener`.
  VOID RemovePointerListener(INT32 index, CPointerListener *listener);

  // The steps of a pass.
  VOID PollKeyboard();
  VOID PollPointer();
  VOID RunTickers();
  VOID DispatchKey();
  VOID OnLeftButton();
  VOID OnMiddleButton();
  VOID OnRightButton();
  VOID OnButtonsReleased();

  // The same call on every key listener.
  VOID AddFocusableView(CViewNode *view, BOOLEAN enabled);
  VOID FocusFirstView();
  VOID ClearFocusLists();
  VOID SetFocusedView(CViewNode *view);
  // ForgetHover of every pointer listener.
  VOID ResetPointerHover();
  // Ends any press in progress without a click.
  VOID CancelPointerCapture();

  UINT8 quit = 0;
  UINT8 stopModal = 0;
  EFI_SIMPLE_POINTER_PROTOCOL *simplePointer = nullptr;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *textInputEx = nullptr;
  KEY_DATA_INPUT_PROTOCOL *keyDataInput = nullptr;
  EFI_KEY_DATA keyStrokeEx = {};
  KEY_DATA_RECORD keyRecord = {};  // the key being dispatched
  UINT8 frameRequest = 0;
  UINT8 presentRequest = 0;
  UINT8 animationRequest = 0;
  INT32 cursorX = 0;
  INT32 cursorY = 0;
  UINT32 resolutionX = 0;  // counts per millimetre of the simple pointer
  UINT32 resolutionY = 0;
  UINT8 leftHeld = 0;
  UINT8 middleHeld = 0;
  UINT8 rightHeld = 0;
  CKeyListener *keyListeners[kGuiListenerSlots] = {};
  CPointerListener *pointerListeners[kGuiListenerSlots] = {};
  GUI_TICKER tickers[kGuiTickerSlots] = {};
  GUI_LOOP_CALLBACK loopCallbacks[kGuiLoopCallbackSlots] = {};
  GUI_POINTER_STATE pointerState = {};
  PointerStateReader *pointerReader = nullptr;

 private:
  CGuiApplication();
  VOID RunPass(BOOLEAN modal);
  VOID ApplyPendingPageSwitch();
  VOID ApplyFormUpdates();
  VOID ServicePointerDevice();
  // The pointer operation `op` of every listener, at the cursor.
  VOID NotifyPointerListeners(VOID (CPointerListener::*op)(INT32, INT32, UINT32));
};

extern CGuiApplication *gGuiApplication;
