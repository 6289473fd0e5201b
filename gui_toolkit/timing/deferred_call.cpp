// The deferred-call list: a doubly linked list headed by the queue.
#include "deferred_call.h"

CDeferredCallQueue *gDeferredCallQueue = nullptr;

CDeferredCallQueue *CDeferredCallQueue::GetInstance() {
  if (gDeferredCallQueue == nullptr) gDeferredCallQueue = new CDeferredCallQueue();
  return gDeferredCallQueue;
}

// A call runs holding a reference of its own, so that a Release inside
// Invoke cannot free it before the walk has read its next link; a call
// unlinked meanwhile sends the walk back to the head (pending bytes keep
// a call from running twice).
VOID CDeferredCallQueue::RunPending() {
  while (pending) {
    pending = 0;
    CDeferredCall *call = head;
    while (call != nullptr) {
      if (!call->pending) {
        call = call->next;
        continue;
      }
      call->pending = 0;
      call->AddRef();
      call->Invoke();
      BOOLEAN linked = call->prev != nullptr || head == call;
      CDeferredCall *next = linked ? call->next : head;
      call->Release();
      call = next;
    }
  }
}

CDeferredCall::CDeferredCall() {
  CDeferredCallQueue *queue = CDeferredCallQueue::GetInstance();
  if (queue == nullptr) return;
  next = queue->head;
  if (next != nullptr) next->prev = this;
  queue->head = this;
}

CDeferredCall::~CDeferredCall() { Unlink(); }

VOID CDeferredCall::AddRef() { ++refCount; }

VOID CDeferredCall::Release() {
  if (--refCount == 0) delete this;
}

VOID CDeferredCall::Post() {
  pending = 1;
  if (gDeferredCallQueue != nullptr) gDeferredCallQueue->pending = 1;
}

VOID CDeferredCall::Unlink() {
  CDeferredCallQueue *queue = gDeferredCallQueue;
  if (queue != nullptr && queue->head == this) queue->head = next;
  if (prev != nullptr) prev->next = next;
  if (next != nullptr) next->prev = prev;
  prev = next = nullptr;
}
