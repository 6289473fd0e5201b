// The expression bench with a fake Config Access protocol on the driver
// handle that registered the bench's package list: it records every
// Callback with the engine state the driver would see, and answers as the
// test tells it.
#pragma once

#include <functional>
#include <vector>

#include "action_request.h"
#include "action_request_seams.h"
#include "form_callbacks.h"
#include "setup_engine/expressions/expression_fixture.h"

namespace callback_test {

using expr_test::Ifr;
using expr_test::Le;

// One Callback as the driver saw it.
struct Call {
  EFI_BROWSER_ACTION action;
  UINT16 questionId;
  UINT8 type;
  EFI_IFR_TYPE_VALUE value;
  BOOLEAN configCallOut;
  UINT8 formCallbackActive;
  UINT64 contextHandle;
  UINT32 contextVariable;
  uint64_t cachedAtCall;  // first 8 bytes of the question's storage
};

// What the driver does with a call: may change *value and *request and
// returns the Callback's status.
using Answer = std::function<EFI_STATUS(const Call &, EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *)>;

struct FakeConfigAccess {
  EFI_HII_CONFIG_ACCESS_PROTOCOL protocol;
  std::vector<Call> calls;
  Answer answer;
  UINT32 watchOffset = 0;  // storage offset in variable 0 recorded per call
};

class CallbackTest : public expr_test::ExpressionTest {
 public:
  void SetUp() override;
  void TearDown() override;

  // A copy of page 1's control `index` made interactive; `statement`, when
  // given, replaces its statement (kept alive by the fixture).
  CONTROL_INFO Interactive(UINT32 index, const std::vector<uint8_t> *statement = nullptr, UINT16 width = 0);
  // Sends `kind` for the control and returns the status.
  EFI_STATUS Send(const CONTROL_INFO &control, UINT32 kind) {
    return CallControlCallback(&control, control.QuestionId, 0, kind);
  }
  // Removes the fake protocol (a form set without Config Access).
  void RemoveConfigAccess();

  FakeConfigAccess fake_;
  std::deque<std::vector<uint8_t>> statements_;

 private:
  bool installed_ = false;
};

}  // namespace callback_test
