/*
 * Ties the shared follow-up scope to an object's lifetime.
 */
#include "platform/vcstore/view/ws_follow_up_session.h"

#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/view/area_session.h"

WsFollowUpSession::WsFollowUpSession() : owner_(vcstore::begin_follow_up_scope()) {}

WsFollowUpSession::~WsFollowUpSession() {
  if (!owner_) return;
  // The status is dropped, as a destructor cannot return it.
  vcstore::vcs_call("ws_follow_up_session", [&]() -> int {
    vcstore::end_follow_up_scope();
    return 0;
  });
}
