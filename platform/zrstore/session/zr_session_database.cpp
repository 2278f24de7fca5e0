// Facts of a session's user database and database set: the set's groups and directory mapping, its
// replicas, the user's restriction, the user database's default record type, and the installation's
// product information.
#include "platform/zrstore/session/zr_session.h"

#include "platform/zrstore/metadata/zr_entity_def.h"
#include "platform/zrstore/records/zr_entity.h"
#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/session/zr_product_info.h"
#include "platform/zrstore/store/store_entry.h"

#include <map>

using zrstore::zr_entry;
using zrstore::zr_read_entry;

namespace {

// The oldest and the newest feature level of a user database this object model opens.
constexpr int kMinCompatibleFeatureLevel = 5;
constexpr int kMaxCompatibleFeatureLevel = 9;

// The getters and the setter below all pass through this check, even those that answer with a
// constant, so a null or logged-off session throws kNotLoggedOn. The reference points into the
// session's own state and is not a copy.
zrstore::SessionState& state_of(const AdSessionPtr& real) {
  if (!real || !real->state().logged_on)
    throw ZRException(zr_msg::kNotLoggedOn, u"The session is not logged on.");
  return real->state();
}

}  // namespace

std::u16string ZRSession::GetEveryoneGroupName() const {
  return zr_read_entry([&] { return state_of(real_).dbset.everyone_group; });
}

bool ZRSession::IsFarsyncActivated() const {
  return zr_read_entry([&] { return !state_of(real_).replicas.empty(); });
}

bool ZRSession::IsRestrictedUser() const {
  return zr_read_entry([&] {
    zrstore::SessionState& s = state_of(real_);
    // Reads the user's row again, so a restriction stored since the logon, by this session or
    // another, is seen at once. The copy taken at logon answers only when the row is no longer
    // found.
    std::optional<zrstore::UserRow> row = s.installation->user_by_id(s.dbset.id, s.user.id);
    return row ? row->restricted : s.user.restricted;
  });
}

int ZRSession::SetRestrictedUser() {
  return zr_entry([&] {
    state_of(real_);
    // The inner call answers 0 for success and a message id for a refusal. This turns it round to
    // 1 for success and 0 for any refusal, so the reason for a refusal is not passed on.
    return real_->SetRestrictedUser(1) == 0 ? 1 : 0;
  });
}

int ZRSession::GetZRLDAPMap() const {
  return zr_read_entry([&] { return state_of(real_).dbset.ldap_map; });
}

ZRSmartPtr<ZREntity> ZRSession::GetLocalReplica() const {
  return zr_read_entry([&] {
    const zrstore::SessionState& s = state_of(real_);
    // A local replica name that matches none of the set's replicas gives a null pointer, so
    // callers must check before using the result.
    for (const AdReplica& replica : s.replicas)
      if (replica.GetName() == s.dbset.local_replica)
        return ZRSmartPtr<ZREntity>(new ZREntity(replica.GetName()));
    return ZRSmartPtr<ZREntity>();
  });
}

int ZRSession::GetMaxCompatibleFeatureLevel() const {
  return zr_read_entry([&] {
    state_of(real_);
    return kMaxCompatibleFeatureLevel;
  });
}

int ZRSession::GetMinCompatibleFeatureLevel() const {
  return zr_read_entry([&] {
    state_of(real_);
    return kMinCompatibleFeatureLevel;
  });
}

ZRSmartPtr<ZREntityDef> ZRSession::GetDefaultEntityDef() const {
  return zr_read_entry([&] {
    state_of(real_);
    const zrstore::UserDatabase& u = zrstore::session_userdb(real_);
    const std::u16string& name = u.settings().default_record_type;
    // An empty name means that the database has no default record type, which is a null pointer
    // here and not an error.
    return name.empty() ? ZRSmartPtr<ZREntityDef>() : ZREntityDef::Build(u.entity_def(name));
  });
}

ZRSmartPtr<ZRProductInfo> ZRSession::GetProductInfo() const {
  return zr_read_entry([&] {
    std::map<std::u16string, std::u16string> values;
    // A name that occurs twice keeps its last value. With no values at all the result is null
    // instead of an empty object.
    for (auto& [name, value] : state_of(real_).installation->product_info()) values[name] = value;
    return values.empty() ? ZRSmartPtr<ZRProductInfo>()
                          : ZRSmartPtr<ZRProductInfo>(new ZRProductInfo(values));
  });
}
