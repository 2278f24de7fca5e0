/*
 * Lists the groups of a session's database set. The session has to be logged on both when the
 * manager is obtained and at each listing, as both look up its logged-on state inside ad_entry.
 */
#include "platform/zrstore/ad_access_control_mgr.h"

#include "platform/zrstore/session_state.h"
#include "platform/zrstore/store_entry.h"

using zrstore::ad_entry;

AdAccessControlMgrPtr AdAccessControlMgr::Get(const AdSessionPtr& session) {
  return ad_entry([&] {
    // Called for its check alone; the state is looked up afresh later.
    zrstore::logged_on_state(session);
    return std::make_shared<AdAccessControlMgr>(session);
  });
}

void AdAccessControlMgr::GetAllKnownGroups(std::vector<int>& ids, std::vector<std::u16string>& names, int,
                                           int) const {
  ad_entry([&] {
    zrstore::SessionState& s = zrstore::logged_on_state(session_);
    // Each group adds one id and one name, so lists of equal length stay matched by index.
    for (const zrstore::GroupRow& group : s.installation->groups(s.dbset.id)) {
      ids.push_back(static_cast<int>(group.id));
      names.push_back(group.name);
    }
  });
}
