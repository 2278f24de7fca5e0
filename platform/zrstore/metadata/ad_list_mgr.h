// The dynamic lists of a session's user database by name, with their current members.
#ifndef ZRSTORE_AD_LIST_MGR_H
#define ZRSTORE_AD_LIST_MGR_H

#include "platform/zrstore/session/ad_session.h"

#include <memory>
#include <string>
#include <vector>

class AdList {
 public:
  AdList(AdSessionPtr session, const AdListDef* def) : session_(std::move(session)), def_(def) {}
  const std::u16string& GetName() const { return def_->GetName(); }
  // The members in their order, as stored now.
  std::vector<std::u16string> GetMembers() const;
  // Edits stored at once. Each needs the dynamic-list-admin right (zr_msg::kListEditDenied otherwise).
  // SetMembers replaces every member; DeleteMember of a value that is no member and AddMember of one that
  // is fail with zr_msg::kInvalidArgument.
  void SetMembers(const std::vector<std::u16string>& members);
  void DeleteMember(const std::u16string& value);
  void AddMember(const std::u16string& value);

 private:
  void check_editor() const;

  AdSessionPtr session_;
  const AdListDef* def_;
};

class AdListMgr {
 public:
  // The manager of a logged-on session; fails with zr_msg::kNotLoggedOn.
  static std::shared_ptr<AdListMgr> Get(const AdSessionPtr& session);
  // The list of that name, or null.
  std::shared_ptr<AdList> LookupList(const std::u16string& name) const;

 private:
  explicit AdListMgr(AdSessionPtr session) : session_(std::move(session)) {}
  AdSessionPtr session_;
};

#endif  // ZRSTORE_AD_LIST_MGR_H
