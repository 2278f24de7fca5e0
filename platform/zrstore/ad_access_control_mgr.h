// The groups of a session's database set, as access control knows them. Failures are thrown as
// PaMsgException.
#pragma once

#include "platform/zrstore/ad_session.h"

#include <memory>
#include <string>
#include <vector>

class AdAccessControlMgr;
using AdAccessControlMgrPtr = std::shared_ptr<AdAccessControlMgr>;

class AdAccessControlMgr {
 public:
  // Fails with zr_msg::kNotLoggedOn for a session that is not logged on.
  static AdAccessControlMgrPtr Get(const AdSessionPtr& session);

  // Appends the database id and name of every group of the set, active or not, in the set's order. The two
  // trailing arguments are accepted for the callers' sake and have no effect.
  void GetAllKnownGroups(std::vector<int>& ids, std::vector<std::u16string>& names, int, int) const;

  explicit AdAccessControlMgr(AdSessionPtr session) : session_(std::move(session)) {}

 private:
  AdSessionPtr session_;
};
