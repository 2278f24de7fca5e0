// Preference buckets: small texts a user keeps in a user database under a number ("S12" is bucket 12), each
// an AdBucket of type zr_bucket_type::kPreference. A session reaches only its own user's buckets. Failures
// are thrown as PaMsgException.
#pragma once

#include "platform/zrstore/ad_metadata.h"
#include "platform/zrstore/ad_session.h"
#include "platform/zrstore/ad_workspace.h"

#include <string>

class AdBucketMgr {
 public:
  explicit AdBucketMgr(AdSessionPtr session) : session_(std::move(session)) {}

  // The user's bucket of that number; an empty handle when there is none. The record type is accepted for
  // the callers' sake; preference buckets belong to none. Another user's id fails with
  // zr_msg::kMissingPrivileges.
  AdBucketPtr GetUserPrefereceBucket(const AdEntityDef* entity_def, int user_id, int number) const;
  // Removes a preference bucket of the session's user; anything else fails with zr_msg::kInvalidArgument.
  void DeleteBucket(const AdBucketPtr& bucket);

 private:
  AdSessionPtr session_;
};

namespace zrstore {
// The text of the session user's preference bucket, empty when there is none; and the store of one, which
// makes the bucket when needed. Another user's id fails with zr_msg::kMissingPrivileges.
std::u16string preference_text(const AdSessionPtr& session, int user_id, int number);
void store_preference(const AdSessionPtr& session, int number, const std::u16string& text);
}  // namespace zrstore
