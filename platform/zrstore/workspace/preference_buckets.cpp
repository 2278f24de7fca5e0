/*
 * Keeps a user's numbered texts in the preference_bucket table of the session's user database and
 * hands one out as an AdBucket where the object model wants it. Access starts from the logged-on
 * session state, whose user id decides which rows may be touched. The table holds text while an
 * AdBucket holds UTF-8 bytes, so bytes_of stands between the two.
 */
#include "platform/zrstore/workspace/preference_buckets.h"

#include "platform/storecommon/store_text.h"
#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/workspace/ad_workspace.h"
#include "platform/zrstore/zr_types.h"

using zrstore::ad_read_entry;

namespace zrstore {

namespace {

// Called before any SQL runs, so another user's id is refused alike whether or not that user has
// such a bucket.
void check_own(const SessionState& state, int user_id) {
  if (user_id != state.user.id)
    throw PaMsgException(zr_msg::kMissingPrivileges,
                         u"Only the user's own preference buckets can be read or changed.");
}

std::vector<unsigned char> bytes_of(const std::u16string& text) {
  const std::string utf8 = to_utf8(text);
  return std::vector<unsigned char>(utf8.begin(), utf8.end());
}

}  // namespace

std::u16string preference_text(const AdSessionPtr& session, int user_id, int number) {
  check_own(logged_on_state(session), user_id);
  StoreStmt s(session_userdb(session).db(),
              "SELECT content FROM preference_bucket WHERE user_id = ?1 AND number = ?2");
  s.bind(1, static_cast<long long>(user_id)).bind(2, static_cast<long long>(number));
  // No row gives an empty text, so a caller cannot tell a missing bucket from one stored empty.
  return s.step() ? s.text(0) : std::u16string();
}

void store_preference(const AdSessionPtr& session, int number, const std::u16string& text) {
  const SessionState& state = logged_on_state(session);
  // The upsert needs (user_id, number) to be unique in the table. An existing row is updated in
  // place and keeps its id, so an AdBucket built earlier still refers to it.
  StoreStmt s(session_userdb(session).db(),
              "INSERT INTO preference_bucket(user_id, number, content) VALUES(?1, ?2, ?3) "
              "ON CONFLICT(user_id, number) DO UPDATE SET content = excluded.content");
  s.bind(1, state.user.id).bind(2, static_cast<long long>(number)).bind(3, text);
  s.run();
}

void delete_preference(const AdSessionPtr& session, const AdBucket& bucket) {
  const SessionState& state = logged_on_state(session);
  check_own(state, bucket.GetOwnerUserId());
  StoreStmt s(session_userdb(session).db(), "DELETE FROM preference_bucket WHERE id = ?1 AND user_id = ?2");
  s.bind(1, static_cast<long long>(bucket.GetDbId())).bind(2, state.user.id);
  s.run();
}

}  // namespace zrstore

AdBucketPtr AdBucketMgr::GetUserPrefereceBucket(const AdEntityDef*, int user_id, int number) const {
  return ad_read_entry([&]() -> AdBucketPtr {
    zrstore::SessionState& state = zrstore::logged_on_state(session_);
    zrstore::check_own(state, user_id);
    zrstore::StoreStmt s(zrstore::session_userdb(session_).db(),
                         "SELECT id, content FROM preference_bucket WHERE user_id = ?1 AND number = ?2");
    s.bind(1, static_cast<long long>(user_id)).bind(2, static_cast<long long>(number));
    if (!s.step()) return nullptr;
    // The bucket's name is made from its number: 7 gives "S7". The row id goes along because
    // delete_preference finds the row by it.
    return std::make_shared<AdBucket>(session_, s.int32(0), u"S" + zrstore::decimal(number),
                                      zr_bucket_type::kPreference, 0, 0, user_id, nullptr,
                                      zrstore::bytes_of(s.text(1)), std::vector<std::pair<int, int>>());
  });
}

// Compares bytes, not characters: the text is converted by the same bytes_of that fills a
// preference bucket, so equal texts give equal bytes and the answer 0.
int AdBucket::IsModified(const std::u16string& text) const {
  return ad_read_entry([&] { return GetContent() != zrstore::bytes_of(text) ? 1 : 0; });
}
