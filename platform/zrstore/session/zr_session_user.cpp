// What a user session tells about its user and about the schema of its user database.
#include "platform/zrstore/metadata/zr_entity_def.h"
#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/zr_types.h"

using zrstore::zr_entry;
using zrstore::zr_read_entry;

namespace {

// Throws for a null or logged-off session, so code that gets the reference may rely on a finished
// logon.
zrstore::SessionState& user_state(const AdSessionPtr& real) {
  if (!real || !real->state().logged_on)
    throw ZRException(zr_msg::kNotLoggedOn, u"The session is not logged on.");
  return real->state();
}

// The session's user as stored now: its account may have changed since the logon.
zrstore::UserRow current_user(const AdSessionPtr& real) {
  zrstore::SessionState& s = user_state(real);
  std::optional<zrstore::UserRow> row = s.installation->user_by_id(s.dbset.id, s.user.id);
  // The copy taken at logon stands in when the row is no longer found, so the getters below still
  // answer for such a user.
  return row ? *row : s.user;
}

bool has_bit(const zrstore::UserRow& user, unsigned bit) { return (user.privileges & bit) != 0; }

zrstore::UserDatabase& user_database(const AdSessionPtr& real) {
  zrstore::SessionState& s = user_state(real);
  // The user database pointer is empty in an administration session. Testing it here, after the
  // logon check, lets callers use the reference without a test of their own.
  if (!s.userdb)
    throw ZRException(zr_msg::kInvalidArgument, u"An administration session has no user database.");
  return *s.userdb;
}

}  // namespace

std::u16string ZRSession::GetUserLoginName() const {
  return zr_read_entry([&] { return current_user(real_).login; });
}

int ZRSession::GetUserAuthenticationMode() const {
  return zr_read_entry([&] { return current_user(real_).auth_mode; });
}

// Always empty, so no form of the password leaves through this call. It does not touch the session
// either and therefore, unlike its neighbours, does not throw after the log-off.
std::u16string ZRSession::GetUserEncryptedPassword() const { return std::u16string(); }

std::u16string ZRSession::GetUserEmail() const {
  return zr_read_entry([&] { return current_user(real_).email; });
}

std::u16string ZRSession::GetUserFullName() const {
  return zr_read_entry([&] { return current_user(real_).full_name; });
}

std::u16string ZRSession::GetUserMiscInfo() const {
  return zr_read_entry([&] { return current_user(real_).misc_info; });
}

std::u16string ZRSession::GetUserPhone() const {
  return zr_read_entry([&] { return current_user(real_).phone; });
}

std::vector<std::u16string> ZRSession::GetUserGroups() const {
  return zr_read_entry([&] {
    zrstore::SessionState& s = user_state(real_);
    std::vector<std::u16string> names;
    // The groups are asked for by the user's id at the time of the call and are not taken from a
    // list kept in the session.
    for (const zrstore::GroupRow& group : s.installation->groups_of_user(s.user.id))
      names.push_back(group.name);
    return names;
  });
}

bool ZRSession::IsUserAppBuilder() const {
  return zr_read_entry([&] { return has_bit(current_user(real_), zr_privilege::kAppBuilder); });
}

bool ZRSession::IsUserSuperUser() const {
  return zr_read_entry([&] { return has_bit(current_user(real_), zr_privilege::kSuperUser); });
}

bool ZRSession::HasUserPrivilege(int privilege) const {
  return zr_read_entry([&] {
    const zrstore::UserRow user = current_user(real_);
    // The argument is a selector and not a bit mask: 6 asks for the multi-site right, while 5, 7,
    // 8 and any number outside the list answer false without an error.
    switch (privilege) {
      case 1: return has_bit(user, zr_privilege::kDynamicListAdmin);
      case 2: return has_bit(user, zr_privilege::kPublicFolderAdmin);
      case 3: return has_bit(user, zr_privilege::kSecurityAdmin);
      case 4: return has_bit(user, zr_privilege::kRawSqlWriter);
      case 6: return has_bit(user, zr_privilege::kMultiSiteAdmin);
      case 9: return has_bit(user, zr_privilege::kUserAdmin);
      default: return false;
    }
  });
}

// Answers false, not an error, for an unknown type, a family, a type that takes no submits or one
// the user may not see. A logged-off session or one without a user database still throws.
bool ZRSession::CanSubmit(const std::u16string& entity_def_name) const {
  return zr_read_entry([&] {
    zrstore::SessionState& s = user_state(real_);
    const AdEntityDef* def = user_database(real_).entity_def(entity_def_name);
    // The null test has to come first, because the tests after it use the definition.
    if (def == nullptr || def->IsFamily() || !def->IsSubmittable() || !s.may_see(def)) return false;
    const AdActionDef* submit = def->GetSubmitActionDef();
    if (submit == nullptr || submit->IsReservedForSystemUseOnly()) return false;
    const std::vector<int>& groups = submit->GetAccessGroupIds();
    // An empty group list leaves the action open to everyone. A super user passes any group list,
    // but only after the checks above, so a type that takes no submits stays closed to them too.
    if (groups.empty() || s.has_privilege(zr_privilege::kSuperUser)) return true;
    // Membership in one group is enough: with the groups 4 and 7 on the action, a user who is only
    // in 7 may submit.
    for (int group : groups)
      if (s.in_group(group)) return true;
    return false;
  });
}

ZRSmartPtr<ZREntityDefs> ZRSession::GetEnabledEntityDefs(const std::u16string& package,
                                                         const std::u16string& revision) const {
  return zr_read_entry([&] {
    zrstore::UserDatabase& db = user_database(real_);
    std::u16string stored_revision;
    zrstore::StoreStmt s(db.db(), "SELECT revision FROM package WHERE name = ?1");
    s.bind(1, package);
    // No row means that the package is not installed in this user database. The name is bound as a
    // parameter, so quotes in it cannot change the statement.
    bool installed = s.step();
    if (installed) stored_revision = s.text(0);
    std::vector<ZRSmartPtr<ZREntityDef>> items;
    // An empty revision accepts whatever is installed; any other must equal the stored text
    // exactly, so asking for "2" does not match a stored "2.0". An unknown package and a wrong
    // revision both give an empty collection, not a null pointer.
    if (installed && (revision.empty() || revision == stored_revision)) {
      for (const AdEntityDef* def : db.entity_defs()) {
        for (const std::u16string& name : def->GetPackageNames())
          if (name == package) items.push_back(ZREntityDef::Build(def));
      }
    }
    return ZRSmartPtr<ZREntityDefs>(new ZREntityDefs(std::move(items)));
  });
}

ZRSmartPtr<ZRPackageRevs> ZRSession::GetEnabledPackageRevs() const {
  return zr_read_entry([&] {
    zrstore::UserDatabase& db = user_database(real_);
    // Without ORDER BY, SQL promises no order for the rows, and callers could see the packages
    // change places between calls.
    zrstore::StoreStmt s(db.db(), "SELECT name, revision FROM package ORDER BY name");
    std::vector<ZRSmartPtr<ZRPackageRev>> items;
    while (s.step()) items.push_back(ZRSmartPtr<ZRPackageRev>(new ZRPackageRev(s.text(0), s.text(1))));
    return ZRSmartPtr<ZRPackageRevs>(new ZRPackageRevs(std::move(items)));
  });
}

ZRSmartPtr<ZRQueryDef> ZRSession::BuildQuery(const std::u16string& entity_def_name) const {
  return zr_read_entry([&] {
    const AdEntityDef* def = user_database(real_).entity_def(entity_def_name);
    // Here an unknown record type is an error, whereas CanSubmit answers the same name with false.
    if (def == nullptr) throw ZRException(zr_msg::kNotFound, u"No record type " + entity_def_name + u".");
    // The query definition gets the session along with the record type, because it needs both
    // later to read choice lists.
    return ZRSmartPtr<ZRQueryDef>(new ZRQueryDef(real_, def));
  });
}

void ZRQueryDef::BuildField(const std::u16string& path) {
  zr_entry([&] {
    // The path is checked before it is added, so a refused one leaves the query's fields as they
    // were. A path given twice is added twice.
    if (entity_def_->LookupFieldDef(path) == nullptr)
      throw ZRException(zr_msg::kNotFound, u"No field " + path + u" in " + entity_def_->GetName() + u".");
    fields_.push_back(path);
  });
}

std::vector<std::u16string> ZRQueryDef::GetChoiceListByFieldPath(const std::u16string& path) const {
  return zr_read_entry([&] {
    const AdFieldDef* field = entity_def_->LookupFieldDef(path);
    // An unknown path and a field without a choice list both give an empty list, so the result
    // does not tell the two apart; BuildField is the call that rejects unknown paths.
    if (field == nullptr || field->LookupChoiceListDef() == nullptr) return std::vector<std::u16string>();
    return GetListValues(session_, field->LookupChoiceListDef());
  });
}
