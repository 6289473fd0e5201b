// Deferred calls: reference-counted objects that are posted while events
// are handled (views post their observers) and invoked later in the same
// main-loop pass, by CDeferredCallQueue::RunPending.
#pragma once

#include "driver_runtime.h"
#include "uefi/uefi.h"

class CDeferredCall : public PoolAllocated {
 public:
  // Links the call at the head of the queue, with one reference.
  CDeferredCall();
  virtual VOID AddRef();
  // Drops one reference; the last one destroys the call.
  virtual VOID Release();
  // Marks the call and the queue pending.
  virtual VOID Post();
  // Unlinks the call from the queue.
  virtual ~CDeferredCall();
  // What the call does when the queue runs it.
  virtual VOID Invoke() = 0;

  // Takes the call out of the queue; it is no longer run.
  VOID Unlink();

  UINT8 pending = 0;
  CDeferredCall *prev = nullptr;
  CDeferredCall *next = nullptr;
  INT32 refCount = 1;
};

class CDeferredCallQueue : public PoolAllocated {
 public:
  static CDeferredCallQueue *GetInstance();
  // Invokes every pending call, walking the list again while calls are
  // posted during a walk.
  VOID RunPending();

  UINT8 pending = 0;
  CDeferredCall *head = nullptr;
};

// The singleton, null until GetInstance first runs.
extern CDeferredCallQueue *gDeferredCallQueue;
