// The option-negotiation automaton of RFC 1661 (section 4), shared by LCP
// and IPCP: events, actions and the restart timer with its counters. The
// protocol's own option checks, senders and layer actions come from its
// PPP_CP_OPS.
#include <cstring>

#include "net_debug.h"
#include "ppp_engine.h"

namespace {

// Relies on the numeric order of PPP_STATE: Closing (4) to Ack-Sent (8) are the states that wait
// for an answer. A state added to the enum must keep that range contiguous.
BOOLEAN TimerRuns(UINT16 state) { return state >= PPP_STATE_CLOSING && state <= PPP_STATE_ACK_SENT; }

// Each state change in this automaton goes through here, because leaving the timed states must
// also stop the timer. Entering a timed state does not arm it; the send routines do that, and a
// count they armed survives the change from one timed state to another.
VOID SetState(const PPP_CP_OPS *ops, PPP_FSM *fsm, UINT16 state) {
  if (fsm->CurrentState != state)
    NetDebugPrint("%a state %d -> %d\n", ops->Name, fsm->CurrentState, state);
  fsm->CurrentState = state;
  if (!TimerRuns(state)) fsm->RestartTicks = 0;
}

// The counter holds the transmissions still allowed. Each send takes one, so a limit of 10 stands
// at 9 after the first request.
VOID InitRestartCount(PPP_FSM *fsm, UINT8 count) { fsm->RestartCount = count; }

// tlf: the layer has finished; `end` tells the session why (the first
// reason given is kept).
VOID Finished(PPP_ENGINE *engine, const PPP_CP_OPS *ops, PPP_FSM *fsm, UINT8 end) {
  if (fsm->End == PPP_END_NONE) fsm->End = end;
  if (ops->Finished != nullptr) ops->Finished(engine);
}

// Callers set Opened first, so the Up hook runs with the new state in place. Clearing End lets the
// next close record its own reason instead of keeping one from an earlier round.
VOID LayerUp(PPP_ENGINE *engine, const PPP_CP_OPS *ops, PPP_FSM *fsm) {
  fsm->End = PPP_END_NONE;
  fsm->AckRcvdTimeouts = 0;
  if (ops->Up != nullptr) ops->Up(engine);
}

// Callers run this while CurrentState is still Opened and change the state afterwards.
VOID LayerDown(PPP_ENGINE *engine, const PPP_CP_OPS *ops) {
  if (ops->Down != nullptr) ops->Down(engine);
}

// tld, scr / Req-Sent: an open layer negotiates again.
VOID Renegotiate(PPP_ENGINE *engine, const PPP_CP_OPS *ops, PPP_FSM *fsm) {
  // The restart counter is not reset here: it already stood at 10 when the layer entered Opened,
  // so this request leaves 9.
  LayerDown(engine, ops);
  if (!EFI_ERROR(PppFsmSendConfigRequest(engine, ops))) SetState(ops, fsm, PPP_STATE_REQ_SENT);
}

// tlf / `state`.
VOID FinishIn(PPP_ENGINE *engine, const PPP_CP_OPS *ops, PPP_FSM *fsm, UINT16 state, UINT8 end) {
  // The state comes first so that the Finished hook sees the final one. The states passed here lie
  // outside the timed range, so this also stops the timer.
  SetState(ops, fsm, state);
  Finished(engine, ops, fsm, end);
}

// str: a Terminate-Request with a new identifier; counts and arms the timer.
VOID SendTerminateRequest(PPP_ENGINE *engine, const PPP_CP_OPS *ops, PPP_FSM *fsm) {
  // A retransmission takes a new identifier too. The counter and timer advance whatever the send
  // returns, so closing ends even if nothing can be sent: a limit of 2 gives two attempts, six
  // ticks apart, and finishes six ticks after the second.
  fsm->RequestId = PppNextIdentifier(engine);
  LCP_Send_Terminate_Req(engine, ops->Protocol, fsm->RequestId);
  if (fsm->RestartCount > 0) --fsm->RestartCount;
  fsm->RestartTicks = PPP_RESTART_TICKS;
}

// The Configure-Ack must carry the identifier and exactly the options of
// the last request sent; anything else is discarded.
BOOLEAN AckMatches(const PPP_FSM *fsm, UINT8 identifier, const UINT8 *data, UINT16 length) {
  // Comparing the lengths before the bytes keeps memcmp within what was stored in Request. An
  // empty option list matches without reading data.
  return identifier == fsm->RequestId && length == fsm->RequestLength &&
         (length == 0 || memcmp(data, fsm->Request, length) == 0);
}

VOID ReceiveConfigureRequest(PPP_ENGINE *engine, const PPP_CP_OPS *ops, PPP_FSM *fsm, const UINT8 *data,
                             UINT16 length) {
  // The state on arrival is kept because the result of the option check is judged against it, even
  // after an own request has gone out below.
  UINT16 state = fsm->CurrentState;
  switch (state) {
    case PPP_STATE_CLOSED:
      LCP_Send_Terminate_Ack(engine);
      return;
    case PPP_STATE_CLOSING:
    case PPP_STATE_STOPPING:
      return;
    case PPP_STATE_STOPPED:
      InitRestartCount(fsm, PPP_MAX_CONFIGURE);
      // The own request goes out before the peer's is answered, which arms the timer for the state
      // that follows. If it cannot be sent, the automaton stays in Stopped and the peer gets no
      // answer to this packet.
      if (EFI_ERROR(PppFsmSendConfigRequest(engine, ops))) return;
      break;
    case PPP_STATE_OPENED:
      LayerDown(engine, ops);
      if (EFI_ERROR(PppFsmSendConfigRequest(engine, ops))) {
        SetState(ops, fsm, PPP_STATE_REQ_SENT);
        return;
      }
      break;
    case PPP_STATE_REQ_SENT:
    case PPP_STATE_ACK_RCVD:
    case PPP_STATE_ACK_SENT:
      break;
    default:
      return;
  }
  // CheckRequest also sends the Ack, Nak or Reject; the code below only moves the state to fit
  // what was sent.
  EFI_STATUS status = ops->CheckRequest(engine, data, length);
  if (status == EFI_SUCCESS) {
    // The peer has already acknowledged our request, so acknowledging its request completes both
    // directions. In the other states our own request is still unanswered.
    if (state == PPP_STATE_ACK_RCVD) {
      SetState(ops, fsm, PPP_STATE_OPENED);
      LayerUp(engine, ops, fsm);
    } else {
      SetState(ops, fsm, PPP_STATE_ACK_SENT);
    }
  } else if (status == EFI_UNSUPPORTED) {
    // In Ack-Rcvd the peer's Ack of our request still holds, so the state stays. From Ack-Sent it
    // falls back, since the options acknowledged earlier have been replaced by a refused request.
    if (state != PPP_STATE_ACK_RCVD) SetState(ops, fsm, PPP_STATE_REQ_SENT);
  } else if (state == PPP_STATE_OPENED || state == PPP_STATE_STOPPED) {
    // A malformed request after our own went out: wait for a good one.
    SetState(ops, fsm, PPP_STATE_REQ_SENT);
  }
}

VOID ReceiveConfigureAck(PPP_ENGINE *engine, const PPP_CP_OPS *ops, PPP_FSM *fsm, UINT8 identifier,
                         const UINT8 *data, UINT16 length) {
  UINT16 state = fsm->CurrentState;
  if (state == PPP_STATE_CLOSED || state == PPP_STATE_STOPPED) {
    LCP_Send_Terminate_Ack(engine);
    return;
  }
  if (state < PPP_STATE_REQ_SENT) return;
  if (!AckMatches(fsm, identifier, data, length)) {
    NetDebugPrint("%a: Configure-Ack id %d does not match the request id %d, discarded\n", ops->Name, identifier,
                  fsm->RequestId);
    return;
  }
  // An accepted Ack ends the run of refusals, because RefusedCount only limits Naks and Rejects in
  // a row.
  fsm->RefusedCount = 0;
  switch (state) {
    case PPP_STATE_REQ_SENT:
      // Only the counter is renewed. The timer armed by the request keeps running and now limits
      // the wait for the peer's own request.
      InitRestartCount(fsm, PPP_MAX_CONFIGURE);
      SetState(ops, fsm, PPP_STATE_ACK_RCVD);
      break;
    case PPP_STATE_ACK_RCVD:
      // A second matching Ack is unexpected here, so the earlier one is no longer relied on and a
      // request with a new identifier is sent.
      if (!EFI_ERROR(PppFsmSendConfigRequest(engine, ops))) SetState(ops, fsm, PPP_STATE_REQ_SENT);
      break;
    case PPP_STATE_ACK_SENT:
      InitRestartCount(fsm, PPP_MAX_CONFIGURE);
      SetState(ops, fsm, PPP_STATE_OPENED);
      LayerUp(engine, ops, fsm);
      break;
    case PPP_STATE_OPENED:
      Renegotiate(engine, ops, fsm);
      break;
  }
}

VOID ReceiveConfigureNakOrReject(PPP_ENGINE *engine, const PPP_CP_OPS *ops, PPP_FSM *fsm, UINT8 code,
                                 UINT8 identifier, const UINT8 *data, UINT16 length) {
  UINT16 state = fsm->CurrentState;
  if (state == PPP_STATE_CLOSED || state == PPP_STATE_STOPPED) {
    LCP_Send_Terminate_Ack(engine);
    return;
  }
  if (state < PPP_STATE_REQ_SENT) return;
  if (identifier != fsm->RequestId) {
    NetDebugPrint("%a: Configure-%a id %d does not match the request id %d, discarded\n", ops->Name,
                  code == PPP_CONFIGURE_NAK ? "Nak" : "Reject", identifier, fsm->RequestId);
    return;
  }
  EFI_STATUS status = code == PPP_CONFIGURE_NAK ? ops->CheckNak(engine, data, length)
                                                : ops->CheckReject(engine, data, length);
  // Only answers that were applied count. With a limit of 10, the tenth refusal in a row still
  // gets a new request and the eleventh closes the layer; EFI_UNSUPPORTED closes it at once.
  if (status == EFI_UNSUPPORTED || (!EFI_ERROR(status) && ++fsm->RefusedCount > PPP_MAX_REFUSED_REQUESTS)) {
    NetDebugPrint("%a: the peer refuses the request, negotiation given up\n", ops->Name);
    PppFsmClose(engine, ops, PPP_END_REFUSED);
    return;
  }
  // A malformed answer triggers no new request; while negotiating, the running restart timer
  // brings the next one.
  if (EFI_ERROR(status)) return;
  switch (state) {
    case PPP_STATE_REQ_SENT:
    case PPP_STATE_ACK_SENT:
      // The peer is answering, so the time-out allowance starts afresh. RefusedCount is what
      // bounds an endless exchange of requests and refusals.
      InitRestartCount(fsm, PPP_MAX_CONFIGURE);
      PppFsmSendConfigRequest(engine, ops);
      break;
    case PPP_STATE_ACK_RCVD:
      if (!EFI_ERROR(PppFsmSendConfigRequest(engine, ops))) SetState(ops, fsm, PPP_STATE_REQ_SENT);
      break;
    case PPP_STATE_OPENED:
      Renegotiate(engine, ops, fsm);
      break;
  }
}

VOID ReceiveTerminateRequest(PPP_ENGINE *engine, const PPP_CP_OPS *ops, PPP_FSM *fsm) {
  UINT16 state = fsm->CurrentState;
  // Initial and Starting sort below Closed: the lower layer is down, so nothing is answered.
  if (state < PPP_STATE_CLOSED) return;
  NetDebugPrint("%a: Terminate-Request from the peer\n", ops->Name);
  if (state == PPP_STATE_OPENED) {
    // zrc: one restart period in Stopping before the layer finishes.
    LayerDown(engine, ops);
    // Recorded now because the later expiry in Stopping finishes with PPP_END_TIMEOUT, which would
    // otherwise hide that the peer ended the link.
    if (fsm->End == PPP_END_NONE) fsm->End = PPP_END_TERMINATED;
    LCP_Send_Terminate_Ack(engine);
    SetState(ops, fsm, PPP_STATE_STOPPING);
    // With no tries left, the expiry six ticks later finishes the layer in Stopped instead of
    // sending a Terminate-Request of our own.
    fsm->RestartCount = 0;
    fsm->RestartTicks = PPP_RESTART_TICKS;
    return;
  }
  LCP_Send_Terminate_Ack(engine);
  // Whatever had been agreed is void, so negotiation falls back to Req-Sent with its timer still
  // running. Closed, Stopped, Closing and Stopping only send the Ack and keep their state.
  if (state >= PPP_STATE_REQ_SENT) SetState(ops, fsm, PPP_STATE_REQ_SENT);
}

VOID ReceiveTerminateAck(PPP_ENGINE *engine, const PPP_CP_OPS *ops, PPP_FSM *fsm) {
  switch (fsm->CurrentState) {
    case PPP_STATE_CLOSING:
      FinishIn(engine, ops, fsm, PPP_STATE_CLOSED, PPP_END_TERMINATED);
      break;
    case PPP_STATE_STOPPING:
      FinishIn(engine, ops, fsm, PPP_STATE_STOPPED, PPP_END_TERMINATED);
      break;
    case PPP_STATE_ACK_RCVD:
      // The peer's earlier Ack no longer counts. Nothing is sent at once; the timer still running
      // from the last request triggers the next one.
      SetState(ops, fsm, PPP_STATE_REQ_SENT);
      break;
    case PPP_STATE_OPENED:
      Renegotiate(engine, ops, fsm);
      break;
  }
}

// A Code-Reject names the rejected packet in its data; rejecting a code the
// automaton cannot do without (1 to 7) is fatal, the others are not.
VOID ReceiveCodeReject(PPP_ENGINE *engine, const PPP_CP_OPS *ops, const UINT8 *data, UINT16 length) {
  // Empty data gives 0, which lies outside 1 to 7 and is therefore only logged.
  UINT8 rejected = length > 0 ? data[0] : 0;
  NetDebugPrint("%a: Code-Reject of code %d\n", ops->Name, rejected);
  if (rejected >= PPP_CONFIGURE_REQUEST && rejected <= PPP_CODE_REJECT) PppFsmRejected(engine, ops);
}

}  // namespace

EFI_STATUS PppFsmSendConfigRequest(PPP_ENGINE *engine, const PPP_CP_OPS *ops) {
  PPP_FSM *fsm = ops->Fsm(engine);
  UINT8 options[PPP_REQUEST_OPTIONS_MAX];
  // BuildOptions must return at most the 32 bytes offered, since that length is also copied into
  // Request below.
  UINT16 length = ops->BuildOptions(engine, options, sizeof(options));
  UINT8 identifier = PppNextIdentifier(engine);
  EFI_STATUS status =
      PppSendControlPacket(engine, ops->Protocol, PPP_CONFIGURE_REQUEST, identifier, options, length);
  if (EFI_ERROR(status)) return status;
  // The request is recorded only after a successful send. After a failure, AckMatches still
  // expects the previous request, and the counter and timer are untouched; callers that need a
  // failure to count must do so themselves.
  fsm->RequestId = identifier;
  fsm->RequestLength = length;
  memcpy(fsm->Request, options, length);
  if (fsm->RestartCount > 0) --fsm->RestartCount;
  fsm->RestartTicks = PPP_RESTART_TICKS;
  return EFI_SUCCESS;
}

VOID PppFsmUp(PPP_ENGINE *engine, const PPP_CP_OPS *ops) {
  PPP_FSM *fsm = ops->Fsm(engine);
  if (fsm->CurrentState == PPP_STATE_INITIAL) {
    SetState(ops, fsm, PPP_STATE_CLOSED);
  } else if (fsm->CurrentState == PPP_STATE_STARTING) {
    // A new link starts with full allowances, so refusals and Naks from an earlier session do not
    // shorten this negotiation.
    InitRestartCount(fsm, PPP_MAX_CONFIGURE);
    fsm->RefusedCount = 0;
    fsm->NakSentCount = 0;
    PppFsmSendConfigRequest(engine, ops);
    SetState(ops, fsm, PPP_STATE_REQ_SENT);
  }
}

// Closed and Closing return to Initial, where nothing happens until an open. The other active
// states go to Starting, so the next PppFsmUp negotiates again without a new PppFsmOpen. The
// Finished hook is not called.
VOID PppFsmDown(PPP_ENGINE *engine, const PPP_CP_OPS *ops) {
  PPP_FSM *fsm = ops->Fsm(engine);
  switch (fsm->CurrentState) {
    case PPP_STATE_CLOSED:
    case PPP_STATE_CLOSING:
      SetState(ops, fsm, PPP_STATE_INITIAL);
      break;
    case PPP_STATE_OPENED:
      LayerDown(engine, ops);
      SetState(ops, fsm, PPP_STATE_STARTING);
      break;
    case PPP_STATE_STOPPED:
    case PPP_STATE_STOPPING:
    case PPP_STATE_REQ_SENT:
    case PPP_STATE_ACK_RCVD:
    case PPP_STATE_ACK_SENT:
      SetState(ops, fsm, PPP_STATE_STARTING);
      break;
  }
}

VOID PppFsmOpen(PPP_ENGINE *engine, const PPP_CP_OPS *ops) {
  PPP_FSM *fsm = ops->Fsm(engine);
  switch (fsm->CurrentState) {
    case PPP_STATE_INITIAL:
      fsm->End = PPP_END_NONE;
      // The lower layer is not up yet; PppFsmUp sends the first request from Starting.
      SetState(ops, fsm, PPP_STATE_STARTING);
      break;
    case PPP_STATE_CLOSED:
      fsm->End = PPP_END_NONE;
      InitRestartCount(fsm, PPP_MAX_CONFIGURE);
      if (!EFI_ERROR(PppFsmSendConfigRequest(engine, ops))) SetState(ops, fsm, PPP_STATE_REQ_SENT);
      break;
    case PPP_STATE_CLOSING:
      // The termination under way still completes, but it now ends in Stopped, where a
      // Configure-Request from the peer restarts negotiation, rather than in Closed, where it is
      // answered with a Terminate-Ack.
      SetState(ops, fsm, PPP_STATE_STOPPING);
      break;
  }
}

VOID PppFsmClose(PPP_ENGINE *engine, const PPP_CP_OPS *ops, UINT8 end) {
  PPP_FSM *fsm = ops->Fsm(engine);
  // Stored before the Terminate-Request because Closing finishes later with its own reason. After
  // a refusal, for example, End stays PPP_END_REFUSED even though the Terminate-Ack reports
  // PPP_END_TERMINATED.
  if (fsm->End == PPP_END_NONE) fsm->End = end;
  switch (fsm->CurrentState) {
    case PPP_STATE_STARTING:
      FinishIn(engine, ops, fsm, PPP_STATE_INITIAL, end);
      break;
    case PPP_STATE_STOPPED:
      SetState(ops, fsm, PPP_STATE_CLOSED);
      break;
    case PPP_STATE_STOPPING:
      // Both states are timed, so the remaining ticks and tries carry over and no second
      // Terminate-Request is sent here.
      SetState(ops, fsm, PPP_STATE_CLOSING);
      break;
    case PPP_STATE_OPENED:
      LayerDown(engine, ops);
      [[fallthrough]];
    case PPP_STATE_REQ_SENT:
    case PPP_STATE_ACK_RCVD:
    case PPP_STATE_ACK_SENT:
      InitRestartCount(fsm, PPP_MAX_TERMINATE);
      SendTerminateRequest(engine, ops, fsm);
      SetState(ops, fsm, PPP_STATE_CLOSING);
      break;
  }
}

VOID PppFsmTick(PPP_ENGINE *engine, const PPP_CP_OPS *ops) {
  PPP_FSM *fsm = ops->Fsm(engine);
  if (fsm->RestartTicks == 0 || !TimerRuns(fsm->CurrentState)) return;
  // Armed with 6, the timer expires on the sixth tick.
  if (--fsm->RestartTicks != 0) return;
  UINT16 state = fsm->CurrentState;
  // Each Ack of the own request starts the count again, so a peer that
  // acknowledges but never sends its own request is bounded here.
  if (state == PPP_STATE_ACK_RCVD && ++fsm->AckRcvdTimeouts >= PPP_MAX_CONFIGURE) fsm->RestartCount = 0;
  // Starting from 10, the first request leaves 9 and nine expiries resend. The tenth expiry finds
  // 0 and finishes, 60 ticks (30 seconds) after the first request.
  if (fsm->RestartCount > 0) {
    NetDebugPrint("%a: restart timer, %d tries left\n", ops->Name, fsm->RestartCount);
    if (state == PPP_STATE_CLOSING || state == PPP_STATE_STOPPING) {
      SendTerminateRequest(engine, ops, fsm);
    } else {
      // A failed send still counts, so a pool that stays empty ends the wait.
      if (EFI_ERROR(PppFsmSendConfigRequest(engine, ops))) {
        // Cannot wrap: the counter is above 0 in this branch and a failed send has not lowered it.
        --fsm->RestartCount;
        fsm->RestartTicks = PPP_RESTART_TICKS;
      }
      // The Ack received belonged to the previous request, so the new one has to be acknowledged
      // again.
      if (state == PPP_STATE_ACK_RCVD) SetState(ops, fsm, PPP_STATE_REQ_SENT);
    }
    return;
  }
  NetDebugPrint("%a: no answer from the peer, retries exhausted\n", ops->Name);
  // Closing ends in Closed and the other timed states in Stopped. PPP_END_TIMEOUT takes effect
  // only if no earlier reason was recorded.
  FinishIn(engine, ops, fsm, state == PPP_STATE_CLOSING ? PPP_STATE_CLOSED : PPP_STATE_STOPPED, PPP_END_TIMEOUT);
}

VOID PppFsmRejected(PPP_ENGINE *engine, const PPP_CP_OPS *ops) {
  PPP_FSM *fsm = ops->Fsm(engine);
  switch (fsm->CurrentState) {
    case PPP_STATE_CLOSED:
    case PPP_STATE_CLOSING:
      // Before Opened no Terminate-Request is sent; the layer finishes at once.
      FinishIn(engine, ops, fsm, PPP_STATE_CLOSED, PPP_END_REFUSED);
      break;
    case PPP_STATE_STOPPED:
    case PPP_STATE_STOPPING:
    case PPP_STATE_REQ_SENT:
    case PPP_STATE_ACK_RCVD:
    case PPP_STATE_ACK_SENT:
      FinishIn(engine, ops, fsm, PPP_STATE_STOPPED, PPP_END_REFUSED);
      break;
    case PPP_STATE_OPENED:
      LayerDown(engine, ops);
      // Kept from here on, since Stopping later finishes with PPP_END_TERMINATED or
      // PPP_END_TIMEOUT.
      if (fsm->End == PPP_END_NONE) fsm->End = PPP_END_REFUSED;
      InitRestartCount(fsm, PPP_MAX_TERMINATE);
      SendTerminateRequest(engine, ops, fsm);
      SetState(ops, fsm, PPP_STATE_STOPPING);
      break;
  }
}

BOOLEAN PppFsmInput(PPP_ENGINE *engine, const PPP_CP_OPS *ops, UINT8 code, const UINT8 *data, UINT16 length) {
  PPP_FSM *fsm = ops->Fsm(engine);
  LCP_SERVICE *lcp = PppLcp(engine);
  // The identifier comes from the LCP record even when the packet belongs to IPCP, because the
  // received fields are shared. PppSetReceived must therefore have run for this packet.
  UINT8 identifier = lcp->ReceiveIdentifier;
  switch (code) {
    case PPP_CONFIGURE_REQUEST:
      ReceiveConfigureRequest(engine, ops, fsm, data, length);
      return TRUE;
    case PPP_CONFIGURE_ACK:
      ReceiveConfigureAck(engine, ops, fsm, identifier, data, length);
      return TRUE;
    case PPP_CONFIGURE_NAK:
    case PPP_CONFIGURE_REJECT:
      ReceiveConfigureNakOrReject(engine, ops, fsm, code, identifier, data, length);
      return TRUE;
    case PPP_TERMINATE_REQUEST:
      ReceiveTerminateRequest(engine, ops, fsm);
      return TRUE;
    case PPP_TERMINATE_ACK:
      ReceiveTerminateAck(engine, ops, fsm);
      return TRUE;
    case PPP_CODE_REJECT:
      // Ignored in Initial and Starting, but still reported as handled because the code itself is
      // known.
      if (fsm->CurrentState >= PPP_STATE_CLOSED) ReceiveCodeReject(engine, ops, data, length);
      return TRUE;
  }
  return FALSE;
}
