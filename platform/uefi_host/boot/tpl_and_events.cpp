// Events and task priority levels: creation (with event groups), signalling,
// checking and closing, and the per-TPL notify queues that are dispatched,
// highest level first, whenever the TPL drops below a queued notify's level.
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>

#include "boot/boot_internal.h"
#include "boot/event_registry.h"
#include "boot/host_boot.h"

namespace host_boot {
namespace {

// Ids live outside the canonical address range: dereferencing one faults.
constexpr uint64_t kEventIdBase = 0xE0E0000000000000ULL;

inline constexpr EFI_GUID kVirtualAddressChangeGroup =
    EFI_GUID_INIT(0x13FA7698, 0xC831, 0x49C7, 0x87, 0xEA, 0x8F, 0x43, 0xFC, 0xC2, 0x51, 0x96);

struct EventState {
  std::map<EFI_EVENT, EventRecord> events;  // ids grow, so map order is creation order
  std::deque<EFI_EVENT> queues[TPL_HIGH_LEVEL + 1];
  EFI_TPL tpl = TPL_APPLICATION;
  uint64_t nextId = 1;
};
EventState gEvents;

bool TypeIsValid(UINT32 type) {
  static const UINT32 kValid[] = {0,
                                  EVT_TIMER,
                                  EVT_TIMER | EVT_NOTIFY_SIGNAL,
                                  EVT_TIMER | EVT_NOTIFY_WAIT,
                                  EVT_NOTIFY_SIGNAL,
                                  EVT_NOTIFY_WAIT,
                                  EVT_SIGNAL_EXIT_BOOT_SERVICES,
                                  EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE};
  for (UINT32 valid : kValid) {
    if (type == valid || (type & ~EVT_RUNTIME) == valid) return true;
  }
  return false;
}

// Puts the event's notify on the queue of its level (once).
void QueueNotify(EFI_EVENT id, EventRecord &event) {
  if (event.queued) return;
  event.queued = true;
  gEvents.queues[event.notifyTpl].push_back(id);
}

// Marks one event signalled; a notify-signal event gets its notify queued.
void SignalOne(EFI_EVENT id, EventRecord &event) {
  if (event.signalCount != 0) return;
  event.signalCount = 1;
  if ((event.type & EVT_NOTIFY_SIGNAL) != 0) QueueNotify(id, event);
}

// Highest level above `floor` with a queued notify, or 0 when none.
EFI_TPL HighestPendingAbove(EFI_TPL floor) {
  for (EFI_TPL level = TPL_HIGH_LEVEL; level > floor; --level) {
    if (!gEvents.queues[level].empty()) return level;
  }
  return 0;
}

// Runs every queued notify whose level is above `floor`, each at its own
// level, then leaves the TPL at `floor`. Notify functions may signal, close
// or create events; records are looked up again after every call.
void DispatchAbove(EFI_TPL floor) {
  for (EFI_TPL level = HighestPendingAbove(floor); level != 0; level = HighestPendingAbove(floor)) {
    gEvents.tpl = level;
    EFI_EVENT id = gEvents.queues[level].front();
    gEvents.queues[level].pop_front();
    EventRecord *event = FindEvent(id);
    if (event == nullptr) continue;
    event->queued = false;
    if ((event->type & EVT_NOTIFY_SIGNAL) != 0) event->signalCount = 0;
    EFI_EVENT_NOTIFY notify = event->notify;
    VOID *context = event->context;
    notify(id, context);
  }
  gEvents.tpl = floor;
}

void RemoveFromQueue(EFI_EVENT id, EFI_TPL level) {
  auto &queue = gEvents.queues[level];
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (*it == id) {
      queue.erase(it);
      return;
    }
  }
}

}  // namespace

EventRecord *FindEvent(EFI_EVENT event) {
  auto found = gEvents.events.find(event);
  return found == gEvents.events.end() ? nullptr : &found->second;
}

std::vector<EFI_EVENT> EventList() {
  std::vector<EFI_EVENT> list;
  for (const auto &entry : gEvents.events) list.push_back(entry.first);
  return list;
}

bool EventIsValid(EFI_EVENT event) { return FindEvent(event) != nullptr; }
EFI_TPL CurrentTpl() { return gEvents.tpl; }

// Raises the TPL to `newTpl` and returns the previous level. A level above
// TPL_HIGH_LEVEL or below the current one is reported and leaves the TPL as
// it is.
EFI_TPL EFIAPI RaiseTpl(EFI_TPL newTpl) {
  EFI_TPL old = gEvents.tpl;
  if (newTpl > TPL_HIGH_LEVEL || newTpl < old) {
    fprintf(stderr, "host boot: RaiseTPL(%llu) from %llu refused\n", static_cast<unsigned long long>(newTpl),
            static_cast<unsigned long long>(old));
    return old;
  }
  gEvents.tpl = newTpl;
  return old;
}

// Lowers the TPL to `oldTpl`, first running the notifies queued above it.
// Restoring to a level above the current one is reported and ignored.
VOID EFIAPI RestoreTpl(EFI_TPL oldTpl) {
  if (oldTpl > gEvents.tpl) {
    fprintf(stderr, "host boot: RestoreTPL(%llu) above the current %llu ignored\n",
            static_cast<unsigned long long>(oldTpl), static_cast<unsigned long long>(gEvents.tpl));
    return;
  }
  DispatchAbove(oldTpl);
  HostClockPoll();
}

// Creates an event, optionally a member of `group`. EVT_SIGNAL_EXIT_BOOT_SERVICES
// and EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE join their standard groups and take no
// group of their own. Bad types, a missing notify function or a notify level
// outside (TPL_APPLICATION, TPL_HIGH_LEVEL) give EFI_INVALID_PARAMETER.
EFI_STATUS EFIAPI CreateEventEx(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notify, const VOID *context,
                                const EFI_GUID *group, EFI_EVENT *event) {
  if (event == nullptr || !TypeIsValid(type)) return EFI_INVALID_PARAMETER;
  *event = nullptr;
  bool standardGroup = type == EVT_SIGNAL_EXIT_BOOT_SERVICES || type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE;
  if (standardGroup && group != nullptr) return EFI_INVALID_PARAMETER;
  if ((type & (EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT)) != 0) {
    if (notify == nullptr || notifyTpl <= TPL_APPLICATION || notifyTpl >= TPL_HIGH_LEVEL) {
      return EFI_INVALID_PARAMETER;
    }
  }
  EventRecord record{};
  record.type = type;
  record.notifyTpl = notifyTpl;
  record.notify = notify;
  record.context = const_cast<VOID *>(context);
  if (type == EVT_SIGNAL_EXIT_BOOT_SERVICES) {
    record.inGroup = true;
    record.group = EFI_EVENT_GROUP_EXIT_BOOT_SERVICES;
  } else if (type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) {
    record.inGroup = true;
    record.group = kVirtualAddressChangeGroup;
  } else if (group != nullptr) {
    record.inGroup = true;
    record.group = *group;
  }
  EFI_EVENT id = reinterpret_cast<EFI_EVENT>(kEventIdBase | (gEvents.nextId++ << 4));
  gEvents.events.emplace(id, record);
  *event = id;
  return EFI_SUCCESS;
}

// CreateEvent is CreateEventEx without a group.
EFI_STATUS EFIAPI CreateEvent(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notify, VOID *context,
                              EFI_EVENT *event) {
  return CreateEventEx(type, notifyTpl, notify, context, nullptr, event);
}

// Signals the event (every member when it belongs to a group) and runs the
// notifies that the current TPL allows.
void SignalEventInternal(EFI_EVENT id) {
  EventRecord *event = FindEvent(id);
  if (event == nullptr) return;
  if (event->inGroup) {
    EFI_GUID group = event->group;
    for (auto &[memberId, member] : gEvents.events) {
      if (member.inGroup && member.group == group) SignalOne(memberId, member);
    }
  } else {
    SignalOne(id, *event);
  }
  DispatchAbove(gEvents.tpl);
}

void SignalEventGroup(const EFI_GUID &group) {
  for (auto &[memberId, member] : gEvents.events) {
    if (member.inGroup && member.group == group) SignalOne(memberId, member);
  }
  DispatchAbove(gEvents.tpl);
}

// Signals `event`; EFI_INVALID_PARAMETER when it is not a live event.
EFI_STATUS EFIAPI SignalEvent(EFI_EVENT event) {
  if (!EventIsValid(event)) return EFI_INVALID_PARAMETER;
  SignalEventInternal(event);
  return EFI_SUCCESS;
}

// Closes an event: its timer, its queued notify, its group membership and its
// protocol-notify registrations go with it. A second close gives
// EFI_INVALID_PARAMETER.
EFI_STATUS EFIAPI CloseEvent(EFI_EVENT event) {
  EventRecord *record = FindEvent(event);
  if (record == nullptr) return EFI_INVALID_PARAMETER;
  if (record->queued) RemoveFromQueue(event, record->notifyTpl);
  gEvents.events.erase(event);
  DropRegistrationsOfEvent(event);
  return EFI_SUCCESS;
}

// Tests and clears the signalled state. A notify-wait event that is not yet
// signalled has its notify run first (at its level, if the TPL allows).
// Returns EFI_SUCCESS (was signalled), EFI_NOT_READY, or EFI_INVALID_PARAMETER
// for an unknown or notify-signal event.
// A poll from outside WaitForEvent also costs virtual time (HostPollSpin),
// so a busy-wait on a timer ends.
EFI_STATUS EFIAPI CheckEvent(EFI_EVENT event) {
  EventRecord *record = FindEvent(event);
  if (record == nullptr || (record->type & EVT_NOTIFY_SIGNAL) != 0) return EFI_INVALID_PARAMETER;
  HostPollSpin();
  return CheckEventWithoutSpin(event);
}

EFI_STATUS CheckEventWithoutSpin(EFI_EVENT event) {
  EventRecord *record = FindEvent(event);
  if (record == nullptr || (record->type & EVT_NOTIFY_SIGNAL) != 0) return EFI_INVALID_PARAMETER;
  HostClockPoll();
  record = FindEvent(event);
  if (record == nullptr) return EFI_INVALID_PARAMETER;
  if (record->signalCount == 0 && (record->type & EVT_NOTIFY_WAIT) != 0) {
    QueueNotify(event, *record);
    DispatchAbove(gEvents.tpl);
    record = FindEvent(event);
    if (record == nullptr) return EFI_INVALID_PARAMETER;
  }
  if (record->signalCount == 0) return EFI_NOT_READY;
  record->signalCount = 0;
  return EFI_SUCCESS;
}

// Drops every event and queued notify; the TPL returns to TPL_APPLICATION.
// Ids keep counting, so an event kept from an earlier run stays unknown.
void EventsStop() {
  gEvents.events.clear();
  for (auto &queue : gEvents.queues) queue.clear();
  gEvents.tpl = TPL_APPLICATION;
}

}  // namespace host_boot
