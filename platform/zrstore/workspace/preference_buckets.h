// The store of preference buckets (AdBucketMgr's preference calls, ZRWorkSpaceMgr's preference texts): the
// session user's texts by number in the user database. Not part of the object model's interface.
#ifndef ZRSTORE_PREFERENCE_BUCKETS_H
#define ZRSTORE_PREFERENCE_BUCKETS_H

#include "platform/zrstore/session/ad_session.h"

#include <string>

class AdBucket;

namespace zrstore {

// The text of the session user's preference bucket, empty when there is none; another user's id fails with
// zr_msg::kMissingPrivileges.
std::u16string preference_text(const AdSessionPtr& session, int user_id, int number);
// Stores the text in the session user's bucket of that number, making the bucket when needed.
void store_preference(const AdSessionPtr& session, int number, const std::u16string& text);
// Removes a preference bucket; another user's fails with zr_msg::kMissingPrivileges.
void delete_preference(const AdSessionPtr& session, const AdBucket& bucket);

}  // namespace zrstore

#endif  // ZRSTORE_PREFERENCE_BUCKETS_H
