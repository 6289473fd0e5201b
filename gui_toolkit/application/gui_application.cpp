// The application object, its tables and the main loop's passes.
#include "gui_application.h"

#include "cache_canvas.h"
#include "deferred_call.h"
#include "form_seams.h"
#include "form_update_queue.h"
#include "tsc_clock.h"

CGuiApplication *gGuiApplication = nullptr;
const GUI_PAGE_OPERATIONS *gGuiPageOperations = nullptr;
UINT8 gPendingPageSwitch = 0;
PAGE_NODE *gPendingPageTreeRoot = nullptr;
PAGE_NODE *gPendingPageTarget = nullptr;
UINT8 gModalExit = 0;
UINT8 gModalSinglePass = 0;

CGuiApplication *CGuiApplication::GetInstance() {
  if (gGuiApplication == nullptr) gGuiApplication = new CGuiApplication();
  return gGuiApplication;
}

// Finds the pointer and the keyboard: the board's key-data protocol on the
// console-in handle, else the handle's Simple Text Input Ex.
CGuiApplication::CGuiApplication() {
  if (gBS == nullptr || gST == nullptr) return;
  if (!EFI_ERROR(gBS->LocateProtocol(const_cast<EFI_GUID *>(&EFI_SIMPLE_POINTER_PROTOCOL_GUID), nullptr,
                                     reinterpret_cast<VOID **>(&simplePointer))) &&
      simplePointer != nullptr && simplePointer->Mode != nullptr) {
    resolutionX = UINT32(simplePointer->Mode->ResolutionX);
    resolutionY = UINT32(simplePointer->Mode->ResolutionY);
  }
  EFI_HANDLE console = gST->ConsoleInHandle;
  if (console == nullptr) return;
  if (EFI_ERROR(gBS->HandleProtocol(console, const_cast<EFI_GUID *>(&KEY_DATA_INPUT_PROTOCOL_GUID),
                                    reinterpret_cast<VOID **>(&keyDataInput)))) {
    keyDataInput = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(console, const_cast<EFI_GUID *>(&EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID),
                                      reinterpret_cast<VOID **>(&textInputEx)))) {
      textInputEx = nullptr;
    }
  }
}

UINT32 CGuiApplication::AddLoopCallback(CLoopCallback *object, UINT32 type, UINT32 value) {
  for (UINT32 i = 0; i < kGuiLoopCallbackSlots; ++i) {
    if (loopCallbacks[i].object != nullptr) continue;
    loopCallbacks[i] = GUI_LOOP_CALLBACK{object, type, value};
    return i;
  }
  return kNoLoopCallback;
}

VOID CGuiApplication::InvokeLoopCallbacks(UINT32 type) {
  for (GUI_LOOP_CALLBACK &entry : loopCallbacks) {
    if (entry.object != nullptr && entry.type == type) entry.object->OnLoopCallback(type, entry.value);
  }
}

INT32 CGuiApplication::AddTicker(CTicker *object, INT32 periodMs) {
  for (UINT32 i = 0; i < kGuiTickerSlots; ++i) {
    if (tickers[i].object != nullptr) continue;
    tickers[i] = GUI_TICKER{object, periodMs, INT32(GuiMilliseconds())};
    return INT32(i);
  }
  return -1;
}

INT32 CGuiApplication::AddPointerListener(CPointerListener *listener) {
  for (UINT32 i = 0; i < kGuiListenerSlots; ++i) {
    if (pointerListeners[i] != nullptr) continue;
    pointerListeners[i] = listener;
    return INT32(i);
  }
  return -1;
}

INT32 CGuiApplication::AddKeyListener(CKeyListener *listener) {
  for (UINT32 i = 0; i < kGuiListenerSlots; ++i) {
    if (keyListeners[i] != nullptr) continue;
    keyListeners[i] = listener;
    return INT32(i);
  }
  return -1;
}

VOID CGuiApplication::RemovePointerListener(INT32 index, CPointerListener *listener) {
  if (index < 0 || UINT32(index) >= kGuiListenerSlots) return;
  if (pointerListeners[index] == listener) pointerListeners[index] = nullptr;
}

VOID CGuiApplication::Run() {
  quit = 0;
  do {
    RunPass(FALSE);
  } while (!quit);
}

VOID CGuiApplication::RunModal() {
  stopModal = 0;
  do {
    RunPass(TRUE);
    if (gModalExit == 1) stopModal = 1;
  } while (!stopModal && !gModalSinglePass);
}

// One pass; a modal pass leaves out the page switch and the form updates.
VOID CGuiApplication::RunPass(BOOLEAN modal) {
  if (frameRequest) {
    frameRequest = 0;
    InvokeLoopCallbacks(GUI_LOOP_PREPARE_FRAME);
  } else {
    // The idle workload of a pass that draws nothing.
    ReleaseCacheCanvas(CreateCacheCanvas(200, 200));
  }
  if (presentRequest) {
    presentRequest = 0;
    InvokeLoopCallbacks(GUI_LOOP_DRAW_AND_PRESENT);
  }
  if (animationRequest) {
    animationRequest = 0;
    InvokeLoopCallbacks(GUI_LOOP_ANIMATION_TICK);
  }
  PollKeyboard();
  PollPointer();
  RunTickers();
  if (!modal) {
    ApplyPendingPageSwitch();
    ApplyFormUpdates();
  }
  if (gDeferredCallQueue != nullptr) gDeferredCallQueue->RunPending();
  ServicePointerDevice();
}

// The flag is cleared before the switch, so that a switch asked for while
// the page is shown is kept for the next pass.
VOID CGuiApplication::ApplyPendingPageSwitch() {
  if (!gPendingPageSwitch) return;
  gPendingPageSwitch = 0;
  if (gGuiPageOperations != nullptr && gGuiPageOperations->GoToPage != nullptr) {
    gGuiPageOperations->GoToPage(gPendingPageTreeRoot, gPendingPageTarget);
  }
}

// The engine holds the queue back while it is itself inside a driver's
// callback that deferred the updates.
VOID CGuiApplication::ApplyFormUpdates() {
  if (gConfigCallOut && gFormUpdatesDeferred) return;
  (void)ApplyFormUpdateQueue();
}

VOID CGuiApplication::ServicePointerDevice() {
  if (pointerReader == nullptr || pointerReader->pointerDevice == nullptr) return;
  if (pointerReader->pointerDevice->Service != nullptr) pointerReader->pointerDevice->Service();
}

// The loop keeps its clock in 32-bit milliseconds; differences wrap.
VOID CGuiApplication::RunTickers() {
  INT32 now = INT32(GuiMilliseconds());
  for (GUI_TICKER &t : tickers) {
    if (t.object == nullptr) continue;
    INT32 elapsed = INT32(UINT32(now) - UINT32(t.lastRunMs));
    if (t.periodMs <= 0) {
      // Without a period a ticker runs once a pass.
      t.lastRunMs = now;
      t.object->OnTick();
      continue;
    }
    if (elapsed < t.periodMs) continue;
    INT32 runs = elapsed / t.periodMs;
    t.lastRunMs = INT32(UINT32(t.lastRunMs) + UINT32(runs) * UINT32(t.periodMs));
    CTicker *object = t.object;
    for (INT32 i = 0; i < runs && t.object == object; ++i) object->OnTick();
  }
}
