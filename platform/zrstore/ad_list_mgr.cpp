/*
 * Gives a session's lists by name. Get passes the session to logged_on_state before handing out a
 * manager, LookupList wraps a found definition in an AdList, and GetMembers asks for the values on
 * each call instead of keeping them.
 */
#include "platform/zrstore/ad_list_mgr.h"

#include "platform/zrstore/session_state.h"
#include "platform/zrstore/store_entry.h"

std::vector<std::u16string> AdList::GetMembers() const { return GetListValues(session_, def_); }

std::shared_ptr<AdListMgr> AdListMgr::Get(const AdSessionPtr& session) {
  return zrstore::zr_entry([&] {
    zrstore::logged_on_state(session);
    return std::shared_ptr<AdListMgr>(new AdListMgr(session));
  });
}

std::shared_ptr<AdList> AdListMgr::LookupList(const std::u16string& name) const {
  const AdListDef* def = LookupListDef(session_, name);
  // A null definition becomes a null list, so callers must test the result before using it.
  return def == nullptr ? nullptr : std::make_shared<AdList>(session_, def);
}
