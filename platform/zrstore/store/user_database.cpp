/*
 * Opens a user database, from a SQLite file or a PostgreSQL schema, and turns its schema tables
 * into linked definitions in memory that the lookups at the end search. Both ways of opening meet
 * in open_as, which hands out the live instance registered under the key, or connects, upgrades
 * the layout and has SchemaLoader fill a new one. The loader resolves the ids in the rows to
 * pointers through maps it fills as it goes. The registry holds weak pointers under one mutex, so
 * it keeps no database open, and the destructor takes a closed database's entry out.
 */
#include "platform/zrstore/store/user_database.h"

#include "platform/zrstore/store/store_schema.h"

#include <map>
#include <mutex>
#include <unordered_map>

namespace zrstore {

// Reads the schema tables into the definitions of a user database.
class SchemaLoader {
 public:
  explicit SchemaLoader(UserDatabase& target) : u_(target) {}

  // The order matters: each step resolves ids through the maps the earlier ones filled. Fields
  // need record types, lists and states; actions need record types; hooks need fields and actions.
  // Links by name wait until forms and fields are all loaded.
  void load() {
    load_settings();
    load_lists();
    load_entity_defs();
    load_states();
    load_fields();
    load_actions();
    load_forms();
    load_hooks();
    link_definitions();
    load_access();
    load_packages();
  }

 private:
  // The same connection open_as has just upgraded the database on.
  StoreDb& h() const { return u_.connections_.writer(); }

  // Reports a missing record type with a message of its own; the other maps are read with at(),
  // whose out_of_range open_as turns into a StoreError.
  AdEntityDef* def(long long id) {
    auto found = defs_.find(id);
    if (found == defs_.end()) throw StoreError("the schema refers to a missing record type");
    return found->second;
  }

  void load_settings() {
    std::map<std::u16string, std::u16string> meta;
    StoreStmt s(h(), "SELECT key, value FROM store_meta");
    while (s.step()) meta[s.text(0)] = s.text(1);
    // Looking up an absent key yields an empty text, so a database without a format entry is
    // refused here too, and the settings below fall back to their defaults: 0 or 1 for numbers, 7
    // for the feature level, false for flags.
    if (meta[u"format"] != u"zrstore-userdb") throw StoreError("the file is not a user database");
    UserDbSettings& st = u_.settings_;
    st.name = meta[u"name"];
    st.dbset = meta[u"dbset"];
    st.feature_level = number(meta[u"feature_level"], 7);
    st.action_oplog = meta[u"action_oplog"] == u"1";
    st.locked = meta[u"locked"] == u"1";
    st.text_search = meta[u"text_search"] == u"1";
    st.folder_security = meta[u"folder_security"] == u"1";
    st.hard_query_limit = number(meta[u"hard_query_limit"], 0);
    st.soft_query_limit = number(meta[u"soft_query_limit"], 0);
    st.default_record_type = meta[u"default_record_type"];
    st.schema_rev = number(meta[u"schema_rev"], 1);
  }

  // Accepts plain decimal digits only: "250" gives 250, while an empty text, "-5" or "12x" gives
  // the fallback.
  static int number(const std::u16string& text, int fallback) {
    if (text.empty()) return fallback;
    long long value = 0;
    for (char16_t c : text) {
      if (c < u'0' || c > u'9' || value > 1000000000) return fallback;
      value = value * 10 + (c - u'0');
    }
    return static_cast<int>(value);
  }

  void load_lists() {
    StoreStmt s(h(), "SELECT id, name FROM list_def ORDER BY position");
    while (s.step()) {
      // The address of the new element is kept in the list and the map while more are added, so
      // the container must not move its elements as it grows. The same holds for each kind of
      // definition loaded below.
      AdListDef& l = u_.lists_.emplace_back();
      l.dbid_ = s.int32(0);
      l.name_ = s.text(1);
      u_.list_def_list_.push_back(&l);
      lists_[l.dbid_] = &l;
    }
  }

  void load_entity_defs() {
    StoreStmt s(h(),
                "SELECT id, name, db_name, kind, is_family, submittable, security_context, system_kind "
                "FROM entity_def ORDER BY position");
    while (s.step()) {
      AdEntityDef& d = u_.entity_defs_.emplace_back();
      d.dbid_ = s.int32(0);
      d.name_ = s.text(1);
      d.db_name_ = s.text(2);
      d.type_ = s.int32(3);
      d.family_ = s.int64(4) != 0;
      d.submittable_ = s.int64(5) != 0;
      d.security_context_ = s.int64(6) != 0;
      d.owner_ = &u_;
      d.system_kind_ = s.int32(7);
      // System record types are reached by their kind only; the schema's lists leave them out.
      if (d.system_kind_ != 0)
        u_.system_entity_defs_.push_back(&d);
      else
        u_.entity_def_list_.push_back(&d);
      // System record types are entered here as well, so that their states, fields and actions can
      // be attached to them like any other's.
      defs_[d.dbid_] = &d;
    }
    // A second pass, because a family may come before its members in the first one.
    StoreStmt m(h(), "SELECT family_id, member_id FROM family_member ORDER BY family_id, position");
    while (m.step()) def(m.int64(0))->members_.push_back(def(m.int64(1)));
  }

  void load_states() {
    StoreStmt s(h(), "SELECT id, entity_def_id, name FROM state_def ORDER BY entity_def_id, position");
    while (s.step()) {
      AdStateDef& st = u_.states_.emplace_back();
      st.dbid_ = s.int32(0);
      st.name_ = s.text(2);
      def(s.int64(1))->states_.push_back(&st);
      states_[st.dbid_] = &st;
    }
  }

  void load_fields() {
    StoreStmt s(h(),
                "SELECT id, entity_def_id, name, db_name, field_type, coalesce(ref_entity_def_id, 0), "
                "max_length, coalesce(choice_list_id, 0), is_system, requiredness, help_text, is_unique_key, "
                "open_choices, choice_calc, back_reference, system_role FROM field_def "
                "ORDER BY entity_def_id, position");
    while (s.step()) {
      AdFieldDef& f = u_.fields_.emplace_back();
      f.dbid_ = s.int32(0);
      f.entity_def_ = def(s.int64(1));
      f.name_ = s.text(2);
      f.ShareName();
      f.db_name_ = s.text(3);
      f.type_ = s.int32(4);
      // coalesce in the query turns a null reference into 0, which stands for none; the choice
      // list is treated the same way.
      if (s.int64(5)) f.reference_ = def(s.int64(5));
      f.max_length_ = s.int32(6);
      if (s.int64(7)) f.choice_list_ = lists_.at(s.int32(7));
      f.system_ = s.int64(8) != 0;
      f.requiredness_ = s.int32(9);
      f.help_ = s.text(10);
      f.unique_key_ = s.int64(11) != 0;
      f.open_choices_ = s.int64(12) != 0;
      f.choice_calc_ = s.int32(13);
      // Only the name is noted here: the field it names belongs to the referenced record type,
      // whose fields may not be loaded yet. link_definitions resolves it.
      if (!s.text(14).empty()) back_references_.emplace_back(&f, s.text(14));
      f.system_role_ = s.int32(15);
      def(s.int64(1))->fields_.push_back(&f);
      u_.field_index_[f.dbid_] = &f;
    }
    // Built only now, from the finished field list of each record type.
    for (auto& entry : defs_) entry.second->field_names_.build(entry.second->fields_);
    StoreStmt b(h(), "SELECT field_id, state_id, requiredness FROM field_state_behavior");
    while (b.step()) {
      AdFieldDef* f = u_.field_index_.at(b.int32(0));
      // Keeps the state's name instead of its id, with the requiredness the field has in that
      // state.
      f->state_requiredness_.emplace_back(states_.at(b.int32(1))->GetName(), b.int32(2));
    }
  }

  void load_actions() {
    // The left join keeps actions that have no destination state; their state name comes out
    // empty.
    StoreStmt s(h(),
                "SELECT a.id, a.entity_def_id, a.name, a.action_type, coalesce(d.name, ''), a.system_only, "
                "a.form_name, a.help_text "
                "FROM action_def a LEFT JOIN state_def d ON d.id = a.dest_state_id "
                "ORDER BY a.entity_def_id, a.position");
    while (s.step()) {
      AdActionDef& a = u_.actions_.emplace_back();
      a.dbid_ = s.int32(0);
      a.entity_def_ = def(s.int64(1));
      a.name_ = s.text(2);
      a.type_ = s.int32(3);
      a.to_ = s.text(4);
      a.system_only_ = s.int64(5) != 0;
      // Forms are loaded after actions, so the form's name waits for link_definitions.
      if (!s.text(6).empty()) action_forms_.emplace_back(&a, s.text(6));
      a.help_ = s.text(7);
      def(s.int64(1))->actions_.push_back(&a);
      actions_[a.dbid_] = &a;
    }
    StoreStmt f(h(),
                "SELECT x.action_id, d.name FROM action_source_state x JOIN state_def d ON d.id = x.state_id "
                "ORDER BY x.action_id, d.position");
    while (f.step()) actions_.at(f.int32(0))->from_.push_back(f.text(1));
    StoreStmt g(h(), "SELECT action_id, group_id FROM action_access ORDER BY action_id, group_id");
    while (g.step()) actions_.at(g.int32(0))->groups_.push_back(g.int32(1));
  }

  void load_forms() {
    StoreStmt s(h(),
                "SELECT id, entity_def_id, name, form_type, layout FROM form_def "
                "ORDER BY entity_def_id, position");
    while (s.step()) {
      AdFormDef& f = u_.forms_.emplace_back();
      f.dbid_ = s.int32(0);
      f.entity_def_ = def(s.int64(1));
      f.name_ = s.text(2);
      f.type_ = s.int32(3);
      f.layout_ = s.text(4);
      def(s.int64(1))->forms_.push_back(&f);
    }
  }

  void load_hooks() {
    StoreStmt s(
        h(),
        "SELECT id, entity_def_id, name, hook_trigger, coalesce(field_id, 0), coalesce(action_id, 0), "
        "behavior, coalesce(target_field_id, 0), argument, languages FROM hook_def "
        "ORDER BY entity_def_id, position");
    while (s.step()) {
      AdHookDef& k = u_.hooks_.emplace_back();
      k.dbid_ = s.int32(0);
      k.entity_def_ = def(s.int64(1));
      k.name_ = s.text(2);
      k.trigger_ = s.int32(3);
      if (s.int64(4)) k.field_ = u_.field_index_.at(s.int32(4));
      if (s.int64(5)) k.action_ = actions_.at(s.int32(5));
      k.behavior_ = s.int32(6);
      if (s.int64(7)) k.target_ = u_.field_index_.at(s.int32(7));
      k.argument_ = s.text(8);
      std::u16string languages = s.text(9);
      size_t pos = 0;
      // Splits the numbers at single spaces: "1 3" gives 1 from positions 0 to 1, then 3 from
      // position 2 to the end, and the loop stops at position 4. Two spaces in a row would add a
      // 0, the fallback for an empty piece.
      while (pos < languages.size()) {
        size_t end = languages.find(u' ', pos);
        if (end == std::u16string::npos) end = languages.size();
        k.languages_.push_back(number(languages.substr(pos, end - pos), 0));
        pos = end + 1;
      }
      def(s.int64(1))->hooks_.push_back(&k);
    }
  }

  // Links by name that need the definitions of every record type: an action's own form, and the reference
  // field a reference list mirrors.
  void link_definitions() {
    for (auto& entry : action_forms_)
      entry.first->form_ = entry.first->GetEntityDef()->LookupFormDef(entry.second);
    for (auto& entry : back_references_) {
      const AdEntityDef* target = entry.first->GetReferenceEntityDef();
      // The name is looked up in the record type the field refers to, not in the field's own; a
      // field without a reference type is left unlinked.
      if (target != nullptr) entry.first->back_reference_ = target->LookupFieldDef(entry.second);
    }
  }

  void load_access() {
    StoreStmt s(h(),
                "SELECT entity_def_id, group_id FROM entity_def_access ORDER BY entity_def_id, group_id");
    while (s.step()) def(s.int64(0))->groups_.push_back(s.int32(1));
  }

  void load_packages() {
    StoreStmt s(h(), "SELECT package, entity_def_id FROM package_entity_def ORDER BY package");
    while (s.step()) def(s.int64(1))->packages_.push_back(s.text(0));
  }

  UserDatabase& u_;
  // The maps and the two lists of pending names serve only while loading; the definitions they
  // point to are held by the database.
  std::unordered_map<long long, AdEntityDef*> defs_;
  std::unordered_map<int, AdStateDef*> states_;
  std::unordered_map<int, AdActionDef*> actions_;
  std::unordered_map<int, AdListDef*> lists_;
  std::vector<std::pair<AdActionDef*, std::u16string>> action_forms_;
  std::vector<std::pair<AdFieldDef*, std::u16string>> back_references_;
};

namespace {
// The databases open in the process by path, under their own lock: a database opens in a logon and closes
// with the last session or definition that holds it, whichever way the store lock is held then.
std::mutex& opened_mutex() {
  static std::mutex mutex;
  return mutex;
}
// Read or change the map only while holding opened_mutex().
std::map<std::string, std::weak_ptr<UserDatabase>>& opened() {
  static std::map<std::string, std::weak_ptr<UserDatabase>> map;
  return map;
}
}  // namespace

std::shared_ptr<UserDatabase> UserDatabase::open(const std::string& path) {
  return open_as(path, [&] { return std::make_unique<StoreDb>(SqliteDb::open(path, false)); });
}

std::shared_ptr<UserDatabase> UserDatabase::open_pg(const std::string& conninfo, const std::string& schema) {
  // The schema's name comes from the installation's table: it is used in SQL only in the form the store
  // gives it.
  const std::string prefix = kPgUserDbSchemaPrefix;
  // The name is pasted into a SET statement as text, so it must be the prefix followed by 1 to 18
  // digits: "zr_userdb_42" passes, "zr_userdb_" and "zr_userdb_4a" do not.
  bool ours = schema.size() > prefix.size() && schema.size() <= prefix.size() + 18 &&
              schema.compare(0, prefix.size(), prefix) == 0;
  for (size_t i = prefix.size(); ours && i < schema.size(); ++i) ours = schema[i] >= '0' && schema[i] <= '9';
  if (!ours) throw StoreError("the installation names no user database schema of the store");
  // Without the server's just-in-time compiling: it takes the subqueries a query reads each record's values
  // with for far more work than they are, and compiled the statement of a query's order over 100,000
  // records for twice as long as it ran.
  return open_as(conninfo + "\n" + schema, [&] {
    // The search path lets the loader's statements name their tables without a schema, as they do
    // on a file.
    return std::make_unique<StoreDb>(
        PgDb::connect(conninfo, "SET search_path TO " + schema + "; SET jit = off"));
  });
}

template <class Connect>
std::shared_ptr<UserDatabase> UserDatabase::open_as(const std::string& key, Connect connect) {
  // Held through connecting, upgrading and loading, so two logons that open the same database at
  // once end up with one instance: the second waits, then finds the first's. Openings of other
  // databases wait as well.
  std::unique_lock<std::mutex> hold(opened_mutex());
  if (auto existing = opened()[key].lock()) return existing;
  std::shared_ptr<UserDatabase> result(new UserDatabase(connect(), key));
  try {
    // The upgrade comes first because the loader reads the tables in their current layout.
    upgrade_user_db(result->connections_.writer());
    SchemaLoader(*result).load();
  } catch (...) {
    // The half-loaded database closes outside the lock, which its destructor takes.
    hold.unlock();
    // The destructor locks the same mutex, which is not recursive, so resetting before the unlock
    // above would deadlock.
    result.reset();
    try {
      // Rethrows the exception being handled, so that only an out_of_range from a failed at() is
      // translated; others pass on unchanged.
      throw;
    } catch (const std::out_of_range&) {
      throw StoreError("the user database schema is inconsistent");
    }
  }
  // Registered only once fully loaded; a failed load never becomes available to a later opening.
  opened()[key] = result;
  return result;
}

// Takes the registry's lock, so the last reference to a database must never be dropped while that
// lock is held.
UserDatabase::~UserDatabase() {
  std::lock_guard<std::mutex> hold(opened_mutex());
  auto& map = opened();
  auto found = map.find(key_);
  // Between the last reference going and this lock being taken, another logon may have opened the
  // database anew under the same key. That entry is then not expired and must stay.
  if (found != map.end() && found->second.expired()) map.erase(found);
}

// Searches the list without the system record types; those are found through system_entity_def.
const AdEntityDef* UserDatabase::entity_def(const std::u16string& name) const {
  return find_named(entity_def_list_, name);
}

// Like the lookup by name, this passes over system record types: the id of one gives null.
const AdEntityDef* UserDatabase::entity_def_by_id(long long id) const {
  for (const AdEntityDef* d : entity_def_list_)
    if (d->GetDbId() == id) return d;
  return nullptr;
}

const AdEntityDef* UserDatabase::system_entity_def(int kind) const {
  for (const AdEntityDef* d : system_entity_defs_)
    if (d->GetSystemKind() == kind) return d;
  return nullptr;
}

// Covers the fields of system record types too, since the index takes in every field loaded; an
// unknown id gives null.
const AdFieldDef* UserDatabase::field_def_by_id(long long id) const {
  auto found = field_index_.find(static_cast<int>(id));
  return found == field_index_.end() ? nullptr : found->second;
}

const AdListDef* UserDatabase::list_def(const std::u16string& name) const {
  return find_named(list_def_list_, name);
}

}  // namespace zrstore
