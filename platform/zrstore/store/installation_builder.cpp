/*
 * Turns a parsed fixture into a store: one installation database plus one database for each user
 * database, as SQLite files in a home folder or as schemas of one PostgreSQL database. Both build
 * functions start with plan_installation, where assign_ids numbers the sets, user databases, users
 * and groups, and each UserDbWriter then checks its references and numbers its own objects. Only
 * after that are the home folder and the database touched, so a fixture refused there changes
 * nothing. The write steps look ids up in the maps filled by resolve(), so resolve() must run
 * before write(), on the same unchanged fixture. The SQLite build works under temporary names and
 * renames at the end, while the PostgreSQL build does its work in one transaction.
 */
#include "platform/zrstore/store/installation_builder.h"

#include "platform/zrstore/records/history_log.h"

#include "platform/storecommon/build_tool_args.h"
#include "platform/storecommon/owner_only_folders.h"
#include "platform/storecommon/password_hash.h"
#include "platform/storecommon/store_db.h"
#include "platform/storecommon/store_text.h"
#include "platform/zrstore/metadata/m_form.h"
#include "platform/zrstore/query/declared_sql_pg.h"
#include "platform/zrstore/store/fixture_reader.h"
#include "platform/zrstore/store/store_schema.h"
#include "platform/zrstore/store/zr_store_config.h"
#include "platform/zrstore/zr_types.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

namespace zrstore {

namespace fs = std::filesystem;

namespace {

std::string n8(const std::u16string& text) { return to_utf8(text); }

// Callers build the first argument up as a path through the fixture, such as dbset / userdb /
// record type / field, so that the message leads to the faulty element.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw FixtureError(where + ": " + what);
}

// True only for ASCII digits. A range that reaches past the end of the text gives false instead of
// reading beyond it.
bool is_digits(const std::u16string& text, size_t from, size_t count) {
  if (from + count > text.size()) return false;
  for (size_t i = from; i < from + count; ++i)
    if (text[i] < u'0' || text[i] > u'9') return false;
  return true;
}

// The caller must have passed the same range through is_digits first, as nothing is checked here.
// The longest range used is the four-digit year, so an int cannot overflow.
int digits(const std::u16string& text, size_t from, size_t count) {
  int value = 0;
  for (size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - u'0');
  return value;
}

// The object model's date-time form: "%Y-%m-%d %H:%M:%S".
bool is_date_time(const std::u16string& t) {
  // The length is tested first, which makes the fixed positions read here and below exist. A text
  // such as "2024-5-1 10:00:00" fails at once because the digits must be zero-padded.
  if (t.size() != 19 || t[4] != u'-' || t[7] != u'-' || t[10] != u' ' || t[13] != u':' || t[16] != u':')
    return false;
  if (!is_digits(t, 0, 4) || !is_digits(t, 5, 2) || !is_digits(t, 8, 2) || !is_digits(t, 11, 2) ||
      !is_digits(t, 14, 2) || !is_digits(t, 17, 2))
    return false;
  // Each part is checked against its own range: hour 23 passes and 24 does not, and a second of 60
  // is refused.
  int month = digits(t, 5, 2), day = digits(t, 8, 2);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && digits(t, 11, 2) < 24 &&
         digits(t, 14, 2) < 60 && digits(t, 17, 2) < 60;
}

// An optional sign and at most 18 digits. Such a number fits a signed 64-bit integer, whose
// largest value has 19 digits. An empty text and a lone sign both fail because a digit must follow
// the start position.
bool is_integer(const std::u16string& t) {
  size_t start = (!t.empty() && (t[0] == u'-' || t[0] == u'+')) ? 1 : 0;
  return t.size() > start && t.size() - start <= 18 && is_digits(t, start, t.size() - start);
}

// strtod skips leading white space and stops quietly at the first character it cannot use. Blanks
// are therefore refused beforehand, and the end pointer must reach the terminator: "1e3" passes,
// "1.5x" stops at the x and fails.
bool is_float(const std::u16string& t) {
  std::string text = n8(t);
  if (text.empty() || text.find_first_of(" \t\n") != std::string::npos) return false;
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return end && *end == '\0';
}

// Pads to at least eight digits: 42 becomes "00000042", while an id of nine digits is printed
// whole. The buffer has room for the longest 64-bit number with its sign.
std::string padded_id(long long id) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%08lld", id);
  return buffer;
}

// Serves both kinds of database, since the installation and the user databases each have a
// store_meta table with their format and version.
void set_meta(StoreDb& db, const char* key, const std::u16string& value) {
  StoreStmt s(db, "INSERT INTO store_meta(key, value) VALUES(?1, ?2)");
  s.bind_utf8(1, key).bind(2, value);
  s.run();
}

std::u16string flag(bool value) { return value ? u"1" : u"0"; }

// Ids of the names of one database set, given before anything is written.
struct SetIds {
  long long dbset = 0;
  // Holds the master database as well as the user databases of the fixture.
  std::map<std::u16string, long long> userdbs;
  // File or schema name by user database name. The master has no entry, so checking a subscription
  // against this map also refuses a subscription to the master.
  std::map<std::u16string, std::string> files;
  std::map<std::u16string, long long> users;
  std::map<std::u16string, long long> groups;
};

// The caller owns the set of names seen and clears it between kinds of object, so a form and an
// action of one record type may share a name.
void check_unique(std::set<std::u16string>& seen, const std::u16string& name, const std::string& where,
                  const char* what) {
  if (!seen.insert(name).second)
    fail(where, std::string("the ") + what + " '" + n8(name) + "' is defined twice");
}

// Writes one user database file.
class UserDbWriter {
 public:
  // The writer keeps references to the set, the user database and the ids and copies none of them,
  // so the fixture and the ids must outlive it and stay where they are.
  UserDbWriter(const FixtureDbSet& set, const FixtureUserDb& u, const SetIds& ids, std::string where)
      : set_(set), u_(u), ids_(ids), where_(std::move(where)) {}

  // Checks every reference of the fixture and gives every object its database id.
  void resolve() {
    // All names of lists and record types are numbered before the first record type is examined,
    // because a field may refer to a type, and a family to a member, that the fixture defines
    // further down.
    std::set<std::u16string> seen;
    for (const FixtureList& l : u_.lists) {
      check_unique(seen, l.name, where_, "dynamic list");
      // The right side of the assignment is evaluated before the map gains the new name, so size()
      // does not count it yet: the first list gets 1, the second 2. The record types below are
      // numbered the same way.
      lists_[l.name] = static_cast<long long>(lists_.size()) + 1;
    }
    seen.clear();
    for (const FixtureRecordType& t : u_.record_types) {
      check_unique(seen, t.name, where_, "record type or family");
      defs_[t.name] = static_cast<long long>(defs_.size()) + 1;
      types_[t.name] = &t;
    }
    // This needs the complete lists_, defs_ and types_, and fills the maps of states, fields and
    // actions that resolve_records reads afterwards.
    for (const FixtureRecordType& t : u_.record_types) resolve_type(t);
    for (const FixturePackage& p : u_.packages) {
      for (const std::u16string& name : p.record_types)
        if (!defs_.count(name))
          fail(where_ + " / package '" + n8(p.name) + "'", "unknown record type '" + n8(name) + "'");
    }
    resolve_records();
    std::set<std::u16string> owners;
    bool has_public = false;
    // Top folders are checked here for their kind and owner: at most one public folder without an
    // owner, and at most one personal folder for each user. What holds at every depth is left to
    // resolve_bucket.
    for (const FixtureBucket& b : u_.workspace) {
      std::string where = where_ + " / workspace / folder '" + n8(b.name) + "'";
      if (b.folder_type == zr_folder_type::kPublic) {
        if (has_public) fail(where, "a second public top folder");
        if (!b.owner.empty()) fail(where, "the public folder has no owner");
        has_public = true;
      } else if (b.folder_type == zr_folder_type::kPersonal) {
        if (!ids_.users.count(b.owner))
          fail(where, "the personal folder needs the login of an existing user as owner");
        if (!owners.insert(b.owner).second) fail(where, "a second personal folder of '" + n8(b.owner) + "'");
      } else {
        fail(where, "a top folder needs top=\"public\" or top=\"personal\"");
      }
      resolve_bucket(b, where, true);
    }
    for (const FixtureOplogEntry& o : u_.oplog)
      if (!is_date_time(o.time))
        fail(where_ + " / oplog-entry", "time must have the form YYYY-MM-DD hh:mm:ss");
    if (!u_.default_record_type.empty() && !defs_.count(u_.default_record_type))
      fail(where_, "unknown default record type '" + n8(u_.default_record_type) + "'");
    // A user may have several preference buckets, but each number only once, so the pair of login
    // and number is the key.
    std::set<std::pair<std::u16string, int>> preferences;
    for (const FixturePreference& p : u_.preferences) {
      if (!ids_.users.count(p.user)) fail(where_ + " / preference", "unknown user '" + n8(p.user) + "'");
      if (!preferences.insert({p.user, p.number}).second)
        fail(where_ + " / preference",
             "a second bucket " + std::to_string(p.number) + " of '" + n8(p.user) + "'");
    }
  }

  // Writes the user database into a fresh file or schema: all of it or, on a failure, nothing.
  void write(StoreDb& target) {
    // The target must be empty, with its search path already set to the new schema on PostgreSQL.
    // The tables are created ahead of the savepoint, and after a failure the build functions
    // discard them with the temporary file or the surrounding transaction.
    StoreDb* db = &target;
    db->exec_script(db->is_pg() ? kUserDbSchemaPg : kUserDbSchema);
    StoreDb::Savepoint tx(*db);
    set_meta(*db, "format", u"zrstore-userdb");
    set_meta(*db, "version", decimal(kUserDbFormatVersion));
    set_meta(*db, "dbset", set_.name);
    set_meta(*db, "name", u_.name);
    set_meta(*db, "feature_level", decimal(u_.feature_level));
    set_meta(*db, "action_oplog", flag(u_.action_oplog));
    set_meta(*db, "locked", flag(u_.locked));
    set_meta(*db, "text_search", flag(u_.text_search));
    set_meta(*db, "folder_security", flag(u_.folder_security));
    set_meta(*db, "hard_query_limit", decimal(u_.hard_query_limit));
    set_meta(*db, "soft_query_limit", decimal(u_.soft_query_limit));
    set_meta(*db, "default_record_type", u_.default_record_type);
    set_meta(*db, "schema_rev", decimal(u_.schema_rev));
    // Rows are written before the rows that carry their ids: lists before the fields that choose
    // from them, record types before packages and records, and records before their values.
    write_lists(*db);
    write_types(*db);
    // The history type and the history records take ids from the sequences, after the fixture's own.
    if (db->is_pg()) continue_pg_sequences(*db, kUserDbIdentities);
    create_history_type(*db);
    write_packages(*db);
    write_records(*db);
    long long position = 0;
    // Parent 0 means no parent, which is unambiguous because bucket ids start at 1.
    for (const FixtureBucket& b : u_.workspace) write_bucket(*db, b, 0, position++);
    write_oplog(*db);
    write_preferences(*db);
    // Inserting a row with an explicit id does not move a PostgreSQL sequence. The sequences are
    // therefore set on once more after the buckets and the other rows written since the last time,
    // so that later inserts do not draw an id already in use.
    if (db->is_pg()) continue_pg_sequences(*db, kUserDbIdentities);
    tx.release();
  }

 private:
  using Key = std::pair<std::u16string, std::u16string>;  // (record type, name)

  // Fields of these types come from system_fields alone: a fixture may neither declare one nor
  // give it a value.
  static bool is_system_type(int type) {
    return type == zr_field_type::kId || type == zr_field_type::kState || type == zr_field_type::kDbId ||
           type == zr_field_type::kRecordType;
  }

  // The system-owned fields every record type of its kind has, ahead of its own fields.
  static std::vector<std::pair<std::u16string, int>> system_fields(const FixtureRecordType& t) {
    // Called once to number the fields and again to write them, so both calls must give the same
    // list in the same order. A stateful type gets four system fields and a stateless one two,
    // hence its own first field has position 4 or 2.
    std::vector<std::pair<std::u16string, int>> fields;
    if (t.stateful) {
      fields.emplace_back(u"id", zr_field_type::kId);
      fields.emplace_back(u"State", zr_field_type::kState);
    }
    fields.emplace_back(u"dbid", zr_field_type::kDbId);
    fields.emplace_back(u"record_type", zr_field_type::kRecordType);
    return fields;
  }

  // Checks one record type and numbers its parts in dependency order: states first, then fields,
  // whose behaviours name states, then actions, then hooks, which name fields and actions. Moving
  // a block up would make valid names look unknown.
  void resolve_type(const FixtureRecordType& t) {
    std::string where =
        where_ + " / " + (t.is_family ? "record-family '" : "record-type '") + n8(t.name) + "'";
    // Members must be plain record types, so families do not nest and referenced_record need look
    // only one level down.
    if (t.is_family) {
      if (t.members.empty()) fail(where, "a family needs at least one member");
      std::set<std::u16string> seen;
      for (const std::u16string& m : t.members) {
        check_unique(seen, m, where, "member");
        auto found = types_.find(m);
        if (found == types_.end() || found->second->is_family)
          fail(where, "the member '" + n8(m) + "' is not a record type");
      }
      return;
    }
    if (t.stateful && t.states.empty()) fail(where, "a stateful record type needs at least one state");
    if (!t.stateful && !t.states.empty()) fail(where, "a stateless record type has no states");
    std::set<std::u16string> seen;
    for (const std::u16string& s : t.states) {
      check_unique(seen, s, where, "state");
      // The counters run on across all record types of the user database, so an id identifies a
      // state without its type: two types with three states each get 1 to 3 and 4 to 6. Fields and
      // actions are numbered alike.
      states_[{t.name, s}] = next_state_++;
    }
    seen.clear();
    // Putting the system names into the set first makes an own field of the same name fail below.
    // A stateless type has no id and State among its system fields, so those two names stay free
    // for it.
    for (const auto& sys : system_fields(t)) {
      seen.insert(sys.first);
      fields_[{t.name, sys.first}] = next_field_++;
      field_types_[{t.name, sys.first}] = sys.second;
    }
    for (const FixtureField& f : t.fields) {
      std::string fw = where + " / field '" + n8(f.name) + "'";
      if (seen.count(f.name))
        fail(fw, "the field name is taken (system fields: id, State, dbid, record_type)");
      seen.insert(f.name);
      if (is_system_type(f.type)) fail(fw, "fields of this type are system-owned and made automatically");
      // A target type is compulsory for single references and reference lists, optional for
      // attachment lists and journals, and refused for every other field type.
      bool needs_reference = f.type == zr_field_type::kReference || f.type == zr_field_type::kReferenceList;
      bool may_reference =
          needs_reference || f.type == zr_field_type::kAttachmentList || f.type == zr_field_type::kJournal;
      if (needs_reference && f.references.empty()) fail(fw, "a reference field needs 'references'");
      if (!may_reference && !f.references.empty())
        fail(fw, "only reference, attachment and journal fields take 'references'");
      if (!f.references.empty() && !defs_.count(f.references))
        fail(fw, "unknown record type '" + n8(f.references) + "'");
      if (!f.choice_list.empty() && !lists_.count(f.choice_list))
        fail(fw, "unknown dynamic list '" + n8(f.choice_list) + "'");
      for (const FixtureFieldBehavior& b : f.behaviors)
        if (!states_.count({t.name, b.state})) fail(fw, "unknown state '" + n8(b.state) + "'");
      // A back-reference ties a reference list to the single reference on the other side. The
      // named field must exist in the target type, be a single reference, and refer to exactly
      // this record type; a reference to a family that contains it does not count.
      if (!f.back_reference.empty()) {
        if (f.type != zr_field_type::kReferenceList)
          fail(fw, "only reference-list fields take 'back-reference'");
        const FixtureRecordType* target = types_.count(f.references) ? types_.at(f.references) : nullptr;
        bool found = false;
        for (size_t i = 0; target != nullptr && i < target->fields.size(); ++i)
          found = found || (target->fields[i].name == f.back_reference &&
                            target->fields[i].type == zr_field_type::kReference &&
                            target->fields[i].references == t.name);
        if (!found)
          fail(fw, "'back-reference' must name a reference field of '" + n8(f.references) + "' to this type");
      }
      fields_[{t.name, f.name}] = next_field_++;
      field_types_[{t.name, f.name}] = f.type;
    }
    seen.clear();
    for (const FixtureAction& a : t.actions) {
      std::string aw = where + " / action '" + n8(a.name) + "'";
      check_unique(seen, a.name, where, "action");
      if (!a.to_state.empty() && !states_.count({t.name, a.to_state}))
        fail(aw, "unknown state '" + n8(a.to_state) + "'");
      for (const std::u16string& s : a.from_states)
        if (!states_.count({t.name, s})) fail(aw, "unknown state '" + n8(s) + "'");
      for (const std::u16string& g : a.groups)
        if (!ids_.groups.count(g)) fail(aw, "unknown group '" + n8(g) + "'");
      // An empty form name is allowed. Forms are compared directly, not through an id map, because
      // an action stores the name of its form as text.
      bool form_found = a.form.empty();
      for (const FixtureForm& f : t.forms) form_found = form_found || f.name == a.form;
      if (!form_found) fail(aw, "unknown form '" + n8(a.form) + "'");
      actions_[{t.name, a.name}] = next_action_++;
    }
    seen.clear();
    for (const FixtureForm& f : t.forms) {
      check_unique(seen, f.name, where, "form");
      // An empty answer means the layout is accepted; otherwise it is the reason, passed on in the
      // message.
      const std::u16string problem = form_layout_problem(f.layout, t.name);
      if (!problem.empty()) fail(where + " / form '" + n8(f.name) + "'", "layout: " + n8(problem));
    }
    seen.clear();
    for (const FixtureHook& h : t.hooks) {
      std::string hw = where + " / hook '" + n8(h.name) + "'";
      check_unique(seen, h.name, where, "hook");
      // The field triggers are listed one by one, but the action triggers are taken as a range of
      // values. A new trigger constant whose value falls between the two ends would count as an
      // action trigger here.
      bool field_trigger = h.trigger == zr_hook_trigger::kFieldValueChanged ||
                           h.trigger == zr_hook_trigger::kFieldValidation ||
                           h.trigger == zr_hook_trigger::kFieldDefaultValue ||
                           h.trigger == zr_hook_trigger::kFieldChoiceList;
      bool action_trigger = h.trigger >= zr_hook_trigger::kActionInitialization &&
                            h.trigger <= zr_hook_trigger::kRecordScriptAlias;
      // Comparing two truth values with != refuses both mismatches at once: a field trigger
      // without a field, and a field given for some other trigger. The tests for the action and
      // the target field below work the same way.
      if (field_trigger != !h.field.empty())
        fail(hw, "field hooks, and only they, name the 'field' they watch");
      if (action_trigger != !h.action.empty()) fail(hw, "action hooks, and only they, name their 'action'");
      // The map holds the system fields too, so a hook may also watch State on a stateful type.
      if (!h.field.empty() && !fields_.count({t.name, h.field}))
        fail(hw, "unknown field '" + n8(h.field) + "'");
      if (!h.action.empty() && !actions_.count({t.name, h.action}))
        fail(hw, "unknown action '" + n8(h.action) + "'");
      bool needs_target = h.behavior != zr_hook_behavior::kRefuse;
      if (needs_target != !h.target_field.empty())
        fail(hw, "every behaviour but refuse names its 'target-field'");
      if (!h.target_field.empty() && !fields_.count({t.name, h.target_field}))
        fail(hw, "unknown field '" + n8(h.target_field) + "'");
      // For this behaviour the argument is a field name. It is stored as text and not as an id, so
      // a wrong name would not show up when it is written.
      if (h.behavior == zr_hook_behavior::kCopyValue && !fields_.count({t.name, h.argument}))
        fail(hw, "copy-value needs the name of a field of the record type as 'argument'");
    }
    for (const std::u16string& g : t.groups)
      if (!ids_.groups.count(g)) fail(where, "unknown group '" + n8(g) + "'");
  }

  // Two passes: the first names and numbers every record, the second checks the values. A
  // reference or a duplicate-of may therefore name a record that comes later in the fixture.
  void resolve_records() {
    // Ids follow the fixture's order from 1, and write_records counts through the same list in the
    // same way. Both loops have to keep in step, since the id is not stored with the record.
    long long id = 1;
    for (const FixtureRecord& r : u_.records) {
      std::string where = where_ + " / record of type '" + n8(r.type) + "'";
      auto type = types_.find(r.type);
      if (type == types_.end() || type->second->is_family)
        fail(where, "unknown record type '" + n8(r.type) + "'");
      const FixtureRecordType& t = *type->second;
      std::u16string name = r.name;
      if (name.empty()) {
        if (t.stateful) {
          // An unnamed stateful record is called after the user database and its own id: the fifth
          // record of a database named DEMO becomes DEMO00000005. The number counts records of all
          // types, so names of one type may have gaps.
          std::string digits = padded_id(id);
          name = u_.name + std::u16string(digits.begin(), digits.end());
        } else {
          // The name of a stateless record joins its unique-key values with blanks, in the order
          // of the type's fields and not of the record's values. With the key fields Colour and
          // Size, the values Size=10 and Colour=Red give "Red 10". A reference contributes the
          // name of the record it points to.
          for (const FixtureField& f : t.fields) {
            if (!f.unique_key) continue;
            for (const FixtureValue& v : r.values)
              if (v.field == f.name)
                name += (name.empty() ? u"" : u" ") + (v.is_reference ? v.record : v.text);
          }
          if (name.empty()) fail(where, "a stateless record needs a name or values of its unique-key fields");
        }
      }
      where = where_ + " / record '" + n8(name) + "'";
      // Names must be unique within a record type only, as the key includes the type. Generated
      // names take part as well, so a name given by hand can collide with one of them.
      if (!records_.emplace(Key{r.type, name}, id).second) fail(where, "a second record of that name");
      record_names_.push_back(name);
      if (t.stateful && !states_.count({r.type, r.state}))
        fail(where, "a stateful record needs one of its type's states");
      if (!t.stateful && !r.state.empty()) fail(where, "a stateless record has no state");
      ++id;
    }
    size_t index = 0;
    for (const FixtureRecord& r : u_.records) {
      std::string where = where_ + " / record '" + n8(record_names_[index++]) + "'";
      const FixtureRecordType& t = *types_.at(r.type);
      // Collects the fields that already have a value. Reference lists are left out of this test
      // below, being the one kind of value field that may appear repeatedly.
      std::set<std::u16string> single;
      for (const FixtureValue& v : r.values) {
        auto type = field_types_.find({r.type, v.field});
        if (type == field_types_.end()) fail(where, "unknown field '" + n8(v.field) + "'");
        int ft = type->second;
        std::string vw = where + " / value of '" + n8(v.field) + "'";
        if (is_system_type(ft)) fail(vw, "system fields take no value");
        if (ft == zr_field_type::kAttachmentList) fail(vw, "attachments are given as <attachment>");
        bool reference = ft == zr_field_type::kReference || ft == zr_field_type::kReferenceList;
        if (reference != v.is_reference) fail(vw, "reference fields, and only they, take record=\"...\"");
        if (ft != zr_field_type::kReferenceList && !single.insert(v.field).second) fail(vw, "a second value");
        // An empty text is neither a whole number, a number nor a date-time, so a field of these
        // types without a value must be left out of the record and not given as empty.
        if (ft == zr_field_type::kInt && !is_integer(v.text)) fail(vw, "not a whole number");
        if (ft == zr_field_type::kFloat && !is_float(v.text)) fail(vw, "not a number");
        if (ft == zr_field_type::kDateTime && !is_date_time(v.text))
          fail(vw, "not of the form YYYY-MM-DD hh:mm:ss");
        // Called only for its check, which fails when no such record exists. write_records calls
        // it again for the id.
        if (reference) referenced_record(t, v, vw);
      }
      for (const FixtureAttachment& a : r.attachments) {
        auto type = field_types_.find({r.type, a.field});
        if (type == field_types_.end() || type->second != zr_field_type::kAttachmentList)
          fail(where, "unknown attachment field '" + n8(a.field) + "'");
      }
      for (const FixtureHistory& h : r.history)
        if (!is_date_time(h.time)) fail(where + " / history", "time must have the form YYYY-MM-DD hh:mm:ss");
      // The lookup uses the record's own type, so a record can be a duplicate only of one of the
      // same type.
      if (!r.duplicate_of.empty() && !records_.count(Key{r.type, r.duplicate_of}))
        fail(where, "duplicate-of names no record '" + n8(r.duplicate_of) + "' of its type");
    }
  }

  // The id of the record a reference value names: a record of the field's record type, or of a member of it
  // when that is a family.
  long long referenced_record(const FixtureRecordType& t, const FixtureValue& v,
                              const std::string& where) const {
    // Own fields suffice for the search: callers pass only values already known to belong to a
    // reference field, and system fields are not references. The pointer is therefore set when the
    // loop ends.
    const FixtureField* field = nullptr;
    for (const FixtureField& f : t.fields)
      if (f.name == v.field) field = &f;
    const FixtureRecordType& target = *types_.at(field->references);
    std::vector<std::u16string> candidates =
        target.is_family ? target.members : std::vector<std::u16string>{target.name};
    // With a family as target, the members are tried in their listed order and the first one that
    // has a record of this name wins. If two members both have a record "Main", the reference goes
    // to the member listed first.
    for (const std::u16string& c : candidates) {
      auto found = records_.find({c, v.record});
      if (found != records_.end()) return found->second;
    }
    fail(where, "no record '" + n8(v.record) + "' of type '" + n8(field->references) + "'");
  }

  // Checks a bucket and everything beneath it, following the tree that write_bucket later walks.
  // The path grows with each level for the messages.
  void resolve_bucket(const FixtureBucket& b, const std::string& where, bool top) {
    if (!top && (b.folder_type || !b.owner.empty())) fail(where, "only top folders take 'top' and 'owner'");
    if (!b.record_type.empty() && !defs_.count(b.record_type))
      fail(where, "unknown record type '" + n8(b.record_type) + "'");
    for (const FixturePermission& p : b.permissions)
      if (!ids_.groups.count(p.group)) fail(where, "unknown group '" + n8(p.group) + "'");
    if (!b.startup_for.empty() && !ids_.users.count(b.startup_for))
      fail(where, "unknown user '" + n8(b.startup_for) + "'");
    // A fresh set for each folder: names must differ among the children of one folder, but may
    // recur in another.
    std::set<std::u16string> seen;
    for (const FixtureBucket& c : b.children) {
      std::string cw = where + " / '" + n8(c.name) + "'";
      check_unique(seen, c.name, where, "workspace item");
      resolve_bucket(c, cw, false);
    }
  }

  void write_lists(StoreDb& db) {
    long long position = 0;
    for (const FixtureList& l : u_.lists) {
      StoreStmt s(db, "INSERT INTO list_def(id, name, position) VALUES(?1, ?2, ?3)");
      s.bind(1, lists_.at(l.name)).bind(2, l.name).bind(3, position++);
      s.run();
      long long vp = 0;
      for (const std::u16string& v : l.values) {
        StoreStmt sv(db, "INSERT INTO list_value(list_id, position, value) VALUES(?1, ?2, ?3)");
        sv.bind(1, lists_.at(l.name)).bind(2, vp++).bind(3, v);
        sv.run();
      }
    }
  }

  void write_types(StoreDb& db) {
    // The first loop writes all record types and the second their parts, so that family members
    // and reference fields can point to a type that stands later in the fixture.
    long long position = 0;
    for (const FixtureRecordType& t : u_.record_types) {
      StoreStmt s(db,
                  "INSERT INTO entity_def(id, name, db_name, kind, is_family, submittable, "
                  "security_context, position) "
                  "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
      s.bind(1, defs_.at(t.name)).bind(2, t.name).bind(3, t.db_name);
      s.bind(4, t.stateful ? zr_entity_kind::kStateful : zr_entity_kind::kStateless);
      s.bind(5, t.is_family)
          .bind(6, t.is_family ? 0 : t.submittable)
          .bind(7, t.security_context)
          .bind(8, position++);
      s.run();
    }
    for (const FixtureRecordType& t : u_.record_types) {
      long long def = defs_.at(t.name);
      long long p = 0;
      for (const std::u16string& m : t.members) {
        StoreStmt s(db, "INSERT INTO family_member(family_id, member_id, position) VALUES(?1, ?2, ?3)");
        s.bind(1, def).bind(2, defs_.at(m)).bind(3, p++);
        s.run();
      }
      for (const std::u16string& g : t.groups) {
        StoreStmt s(db, "INSERT INTO entity_def_access(entity_def_id, group_id) VALUES(?1, ?2)");
        s.bind(1, def).bind(2, ids_.groups.at(g));
        s.run();
      }
      // What follows exists only for plain record types; resolve_type gave families no states,
      // fields or actions to look up.
      if (t.is_family) continue;
      p = 0;
      for (const std::u16string& st : t.states) {
        StoreStmt s(db, "INSERT INTO state_def(id, entity_def_id, name, position) VALUES(?1, ?2, ?3, ?4)");
        s.bind(1, states_.at({t.name, st})).bind(2, def).bind(3, st).bind(4, p++);
        s.run();
      }
      p = 0;
      // The statement uses parameter 3 twice, so the name of a system field also serves as its
      // db_name.
      for (const auto& sys : system_fields(t)) {
        StoreStmt s(
            db,
            "INSERT INTO field_def(id, entity_def_id, name, db_name, field_type, is_system, requiredness, "
            "position) VALUES(?1, ?2, ?3, ?3, ?4, 1, 3, ?5)");
        s.bind(1, fields_.at({t.name, sys.first}))
            .bind(2, def)
            .bind(3, sys.first)
            .bind(4, sys.second)
            .bind(5, p++);
        s.run();
      }
      // The position is deliberately not reset after the system fields, so the type's own fields
      // continue the count behind them.
      for (const FixtureField& f : t.fields) write_field(db, t, f, def, p++);
      p = 0;
      for (const FixtureAction& a : t.actions) write_action(db, t, a, def, p++);
      p = 0;
      // Form ids are handed out while writing and kept in no map, because nothing in the fixture
      // is stored with a form's id. Hook ids below are likewise taken as they are written.
      long long form_id = next_form_;
      for (const FixtureForm& f : t.forms) {
        StoreStmt s(db,
                    "INSERT INTO form_def(id, entity_def_id, name, form_type, layout, position) VALUES(?1, "
                    "?2, ?3, ?4, ?5, ?6)");
        s.bind(1, form_id++).bind(2, def).bind(3, f.name).bind(4, f.type).bind(5, f.layout).bind(6, p++);
        s.run();
      }
      next_form_ = form_id;
      p = 0;
      for (const FixtureHook& h : t.hooks) {
        StoreStmt s(
            db,
            "INSERT INTO hook_def(id, entity_def_id, name, hook_trigger, field_id, action_id, behavior, "
            "target_field_id, argument, position, languages) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
            "?11)");
        s.bind(1, next_hook_++).bind(2, def).bind(3, h.name).bind(4, h.trigger);
        // 0 stands for no id in these three columns; real ids start at 1.
        s.bind_id_or_null(5, h.field.empty() ? 0 : fields_.at({t.name, h.field}));
        s.bind_id_or_null(6, h.action.empty() ? 0 : actions_.at({t.name, h.action}));
        s.bind(7, h.behavior);
        s.bind_id_or_null(8, h.target_field.empty() ? 0 : fields_.at({t.name, h.target_field}));
        // The language numbers are stored as one text separated by blanks, so 1 and 2 become "1
        // 2", and no languages give an empty text.
        std::u16string languages;
        for (int language : h.languages) languages += (languages.empty() ? u"" : u" ") + decimal(language);
        s.bind(9, h.argument).bind(10, p++).bind(11, languages);
        s.run();
      }
    }
  }

  void write_field(StoreDb& db, const FixtureRecordType& t, const FixtureField& f, long long def,
                   long long position) {
    long long id = fields_.at({t.name, f.name});
    // The ninth column, is_system, is the literal 0, so from there on the parameter numbers lag
    // one behind the columns: parameter 9 is requiredness, the tenth column. Keep this in mind
    // when adding a column.
    StoreStmt s(
        db,
        "INSERT INTO field_def(id, entity_def_id, name, db_name, field_type, ref_entity_def_id, max_length, "
        "choice_list_id, is_system, requiredness, help_text, is_unique_key, position, open_choices, "
        "choice_calc, "
        "back_reference) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
    s.bind(1, id).bind(2, def).bind(3, f.name).bind(4, f.db_name).bind(5, f.type);
    s.bind_id_or_null(6, f.references.empty() ? 0 : defs_.at(f.references));
    s.bind(7, f.max_length);
    s.bind_id_or_null(8, f.choice_list.empty() ? 0 : lists_.at(f.choice_list));
    s.bind(9, f.requiredness).bind(10, f.help_text).bind(11, f.unique_key).bind(12, position);
    s.bind(13, f.open_choices).bind(14, f.choice_calc).bind(15, f.back_reference);
    s.run();
    for (const FixtureFieldBehavior& b : f.behaviors) {
      StoreStmt sb(db,
                   "INSERT INTO field_state_behavior(field_id, state_id, requiredness) VALUES(?1, ?2, ?3)");
      sb.bind(1, id).bind(2, states_.at({t.name, b.state})).bind(3, b.requiredness);
      sb.run();
    }
  }

  void write_action(StoreDb& db, const FixtureRecordType& t, const FixtureAction& a, long long def,
                    long long position) {
    long long id = actions_.at({t.name, a.name});
    StoreStmt s(
        db,
        "INSERT INTO action_def(id, entity_def_id, name, action_type, dest_state_id, system_only, position, "
        "form_name, help_text) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    s.bind(1, id).bind(2, def).bind(3, a.name).bind(4, a.type);
    s.bind_id_or_null(5, a.to_state.empty() ? 0 : states_.at({t.name, a.to_state}));
    s.bind(6, a.system_only).bind(7, position).bind(8, a.form).bind(9, a.help_text);
    s.run();
    // resolve_type does not refuse a state or group that is listed twice for an action, so the
    // inserts here and below pass over a repeated pair.
    for (const std::u16string& from : a.from_states) {
      StoreStmt sf(
          db, "INSERT INTO action_source_state(action_id, state_id) VALUES(?1, ?2) ON CONFLICT DO NOTHING");
      sf.bind(1, id).bind(2, states_.at({t.name, from}));
      sf.run();
    }
    for (const std::u16string& g : a.groups) {
      StoreStmt sg(db,
                   "INSERT INTO action_access(action_id, group_id) VALUES(?1, ?2) ON CONFLICT DO NOTHING");
      sg.bind(1, id).bind(2, ids_.groups.at(g));
      sg.run();
    }
  }

  void write_packages(StoreDb& db) {
    for (const FixturePackage& p : u_.packages) {
      StoreStmt s(db, "INSERT INTO package(name, revision) VALUES(?1, ?2)");
      s.bind(1, p.name).bind(2, p.revision);
      s.run();
      // A record type named twice in one package is stored once.
      for (const std::u16string& t : p.record_types) {
        StoreStmt st(
            db,
            "INSERT INTO package_entity_def(package, entity_def_id) VALUES(?1, ?2) ON CONFLICT DO NOTHING");
        st.bind(1, p.name).bind(2, defs_.at(t));
        st.run();
      }
    }
  }

  void write_records(StoreDb& db) {
    // Three passes over the records: first the bare rows, so that a value can refer to a record
    // further down; then values, attachments and duplicate links; last the history. The id is
    // recounted from 1 each time and must advance once for every record.
    long long id = 1;
    for (const FixtureRecord& r : u_.records) {
      const std::u16string& name = record_names_[static_cast<size_t>(id - 1)];
      StoreStmt s(db, "INSERT INTO entity(id, entity_def_id, name, state_id) VALUES(?1, ?2, ?3, ?4)");
      s.bind(1, id).bind(2, defs_.at(r.type)).bind(3, name);
      s.bind_id_or_null(4, r.state.empty() ? 0 : states_.at({r.type, r.state}));
      s.run();
      ++id;
    }
    id = 1;
    long long attachment_id = 1;
    for (const FixtureRecord& r : u_.records) {
      const FixtureRecordType& t = *types_.at(r.type);
      // Counts positions separately for each field, starting at 0 because a missing map entry
      // begins as zero. Three values of one reference list get 0, 1 and 2 even when values of
      // other fields stand between them.
      std::map<std::u16string, long long> positions;
      for (const FixtureValue& v : r.values) {
        std::string where = where_ + " / record '" + n8(record_names_[static_cast<size_t>(id - 1)]) + "'";
        StoreStmt s(db,
                    "INSERT INTO field_value(entity_id, field_id, position, value, ref_entity_id) "
                    "VALUES(?1, ?2, ?3, ?4, ?5)");
        s.bind(1, id).bind(2, fields_.at({r.type, v.field})).bind(3, positions[v.field]++);
        // Exactly one of the two columns is filled: the referenced record's id for a reference,
        // the text for anything else.
        if (v.is_reference) {
          s.bind_null(4).bind(5, referenced_record(t, v, where));
        } else {
          s.bind(4, v.text).bind_null(5);
        }
        s.run();
      }
      // Unlike the values, attachments are counted through the whole record, across all its
      // attachment fields.
      long long position = 0;
      for (const FixtureAttachment& a : r.attachments) {
        StoreStmt s(db,
                    "INSERT INTO attachment(id, entity_id, field_id, file_name, description, size, content, "
                    "position) "
                    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        s.bind(1, attachment_id++).bind(2, id).bind(3, fields_.at({r.type, a.field})).bind(4, a.file_name);
        s.bind(5, a.description)
            .bind(6, static_cast<long long>(a.content.size()))
            .bind_blob(7, a.content)
            .bind(8, position++);
        s.run();
      }
      if (!r.duplicate_of.empty()) {
        StoreStmt s(db, "INSERT INTO duplicate_link(duplicate_id, original_id) VALUES(?1, ?2)");
        s.bind(1, id).bind(2, records_.at(Key{r.type, r.duplicate_of}));
        s.run();
      }
      ++id;
    }
    // History records come after every record, so that the records keep the ids their names are made of.
    if (db.is_pg()) continue_pg_sequences(db, kUserDbIdentities);
    id = 1;
    for (const FixtureRecord& r : u_.records) {
      for (const FixtureHistory& h : r.history)
        append_history(
            db, HistoryEntry{id, defs_.at(r.type), h.action, h.user, h.time, h.from_state, h.to_state});
      ++id;
    }
  }

  void write_bucket(StoreDb& db, const FixtureBucket& b, long long parent, long long position) {
    // The id is taken before the children are written, so a parent's id is always smaller than
    // theirs. A top folder gets 1, its first subfolder 2, a query in that subfolder 3, and the
    // subfolder's next sibling 4.
    long long id = next_bucket_++;
    StoreStmt s(db,
                "INSERT INTO bucket(id, parent_id, name, bucket_type, folder_type, owner_user_id, "
                "entity_def_id, content, "
                "position) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    s.bind(1, id)
        .bind_id_or_null(2, parent)
        .bind(3, b.name)
        .bind(4, static_cast<long long>(b.type))
        .bind(5, b.folder_type);
    s.bind_id_or_null(6, b.owner.empty() ? 0 : ids_.users.at(b.owner));
    s.bind_id_or_null(7, b.record_type.empty() ? 0 : defs_.at(b.record_type));
    // A folder's content is stored as null; any other bucket stores its content as a blob, even
    // when that is empty.
    if (b.type == zr_bucket_type::kFolder)
      s.bind_null(8);
    else
      s.bind_blob(8, b.content);
    s.bind(9, position);
    s.run();
    // If a folder lists the same group twice, the later permission replaces the earlier one.
    for (const FixturePermission& p : b.permissions) {
      StoreStmt sp(db,
                   "INSERT INTO bucket_permission(bucket_id, group_id, permission) VALUES(?1, ?2, ?3) "
                   "ON CONFLICT(bucket_id, group_id) DO UPDATE SET permission = excluded.permission");
      sp.bind(1, id).bind(2, ids_.groups.at(p.group)).bind(3, p.kind);
      sp.run();
    }
    // Each user has one startup query. When several buckets name the same user, the one written
    // last in the walk through the tree stays.
    if (!b.startup_for.empty()) {
      StoreStmt su(db,
                   "INSERT INTO startup_query(user_id, bucket_id) VALUES(?1, ?2) "
                   "ON CONFLICT(user_id) DO UPDATE SET bucket_id = excluded.bucket_id");
      su.bind(1, ids_.users.at(b.startup_for)).bind(2, id);
      su.run();
    }
    long long child_position = 0;
    for (const FixtureBucket& c : b.children) write_bucket(db, c, id, child_position++);
  }

  void write_preferences(StoreDb& db) {
    for (const FixturePreference& p : u_.preferences) {
      StoreStmt s(db, "INSERT INTO preference_bucket(user_id, number, content) VALUES(?1, ?2, ?3)");
      s.bind(1, ids_.users.at(p.user)).bind(2, p.number).bind(3, p.text);
      s.run();
    }
  }

  void write_oplog(StoreDb& db) {
    // Serial numbers follow the order of the fixture; the times are not used for sorting.
    long long serial = 1;
    for (const FixtureOplogEntry& o : u_.oplog) {
      StoreStmt s(
          db,
          "INSERT INTO oplog(serial, time, user_login, entry_text, entry_xml) VALUES(?1, ?2, ?3, ?4, ?5)");
      s.bind(1, serial++).bind(2, o.time).bind(3, o.user).bind(4, o.text).bind(5, o.xml);
      s.run();
    }
  }

  // Borrowed, as are the pointers in types_: the writer reads the fixture again in write(), after
  // resolve() has returned.
  const FixtureDbSet& set_;
  const FixtureUserDb& u_;
  const SetIds& ids_;
  std::string where_;
  std::map<std::u16string, long long> lists_;
  std::map<std::u16string, long long> defs_;
  std::map<std::u16string, const FixtureRecordType*> types_;
  // Keyed by record type and name, because different types may use the same state, field, action
  // or record name.
  std::map<Key, long long> states_, fields_, actions_, records_;
  std::map<Key, int> field_types_;
  // Final names, given or generated, in the order of the fixture: the record with id n is at index
  // n - 1.
  std::vector<std::u16string> record_names_;
  long long next_state_ = 1, next_field_ = 1, next_action_ = 1, next_form_ = 1, next_hook_ = 1,
            next_bucket_ = 1;
};

// Returns one entry for each database set, in the fixture's order; write_installation and
// plan_installation pair them by index. It also checks what can be decided from the installation
// alone, before any user database is looked into.
std::vector<SetIds> assign_ids(const FixtureInstallation& f, bool pg) {
  std::vector<SetIds> out;
  std::set<std::u16string> set_names;
  // These counters run on across the sets, so ids are unique in the whole installation. If the
  // first set has two user databases, its master gets 1 and they get 2 and 3; the second set's
  // master gets 4.
  long long userdb_id = 1, user_id = 1, group_id = 1;
  for (const FixtureDbSet& d : f.dbsets) {
    std::string where = "dbset '" + n8(d.name) + "'";
    check_unique(set_names, d.name, "installation", "database set");
    SetIds ids;
    ids.dbset = static_cast<long long>(out.size()) + 1;
    ids.userdbs[kMasterDbName] = userdb_id++;
    for (const FixtureUserDb& u : d.userdbs) {
      // The master's name is reserved in every set. Names need only be unique within a set, since
      // the file or schema is named by id.
      if (u.name == kMasterDbName || ids.userdbs.count(u.name))
        fail(where, "the user database name '" + n8(u.name) + "' is taken");
      // Uses the id that the next statement assigns, so user database 2 lives in "userdb-2.zrdb",
      // or in the schema made of the prefix and 2. is_userdb_file and the schema pattern of the
      // PostgreSQL build recognise these forms and must follow any change to them.
      ids.files[u.name] = pg ? kPgUserDbSchemaPrefix + std::to_string(userdb_id)
                             : "userdb-" + std::to_string(userdb_id) + ".zrdb";
      ids.userdbs[u.name] = userdb_id++;
    }
    for (const FixtureUser& u : d.users) {
      if (ids.users.count(u.login)) fail(where, "the user '" + n8(u.login) + "' is defined twice");
      // A ready-made hash is stored unchanged later, so an unsupported form is refused here, while
      // the message can still name the user.
      if (!u.password_hash.empty() && !is_password_hash(u.password_hash))
        fail(where + " / user '" + n8(u.login) + "'", "password-hash is not a supported crypt hash");
      ids.users[u.login] = user_id++;
    }
    for (const FixtureGroup& g : d.groups) {
      if (ids.groups.count(g.name)) fail(where, "the group '" + n8(g.name) + "' is defined twice");
      ids.groups[g.name] = group_id++;
    }
    std::set<std::u16string> replicas;
    for (const FixtureReplica& r : d.replicas) check_unique(replicas, r.name, where, "replica");
    if (!d.local_replica.empty() && !replicas.count(d.local_replica))
      fail(where, "the local replica '" + n8(d.local_replica) + "' is not a replica of the set");
    for (const FixtureUser& u : d.users)
      for (const std::u16string& s : u.subscriptions)
        if (!ids.files.count(s))
          fail(where + " / user '" + n8(u.login) + "'", "unknown user database '" + n8(s) + "'");
    for (const FixtureGroup& g : d.groups) {
      for (const std::u16string& m : g.members)
        if (!ids.users.count(m))
          fail(where + " / group '" + n8(g.name) + "'", "unknown user '" + n8(m) + "'");
      for (const std::u16string& s : g.subscriptions)
        if (!ids.files.count(s))
          fail(where + " / group '" + n8(g.name) + "'", "unknown user database '" + n8(s) + "'");
    }
    if (!d.sso_secret_hash.empty() && !is_password_hash(d.sso_secret_hash))
      fail(where, "sso-secret-hash is not a supported crypt hash");
    out.push_back(std::move(ids));
  }
  return out;
}

// ids must come from assign_ids for the same fixture, as entry i is used for set i.
void write_installation(const FixtureInstallation& f, const std::vector<SetIds>& ids, StoreDb& target) {
  StoreDb* db = &target;
  db->exec_script(db->is_pg() ? kInstallationSchemaPg : kInstallationSchema);
  StoreDb::Savepoint tx(*db);
  set_meta(*db, "format", u"zrstore-installation");
  set_meta(*db, "version", decimal(kFormatVersion));
  for (const auto& [name, value] : f.product_info) {
    StoreStmt s(*db, "INSERT INTO product_info(name, value) VALUES(?1, ?2)");
    s.bind(1, name).bind(2, value);
    s.run();
  }
  for (size_t i = 0; i < f.dbsets.size(); ++i) {
    const FixtureDbSet& d = f.dbsets[i];
    const SetIds& x = ids[i];
    StoreStmt s(
        *db,
        "INSERT INTO dbset(id, name, description, sso_hash, vendor, server, connect_options, ldap_map, "
        "everyone_group, local_replica) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    s.bind(1, x.dbset).bind(2, d.name).bind(3, d.description);
    s.bind(5, d.vendor)
        .bind(6, d.server)
        .bind(7, d.connect_options)
        .bind(8, d.ldap_map)
        .bind(9, d.everyone_group)
        .bind(10, d.local_replica);
    // A ready-made hash takes precedence over a plain secret, which is hashed here so that its
    // plain text is not stored. With neither, the column stays null.
    if (!d.sso_secret_hash.empty())
      s.bind_utf8(4, d.sso_secret_hash);
    else if (!d.sso_secret.empty())
      s.bind_utf8(4, hash_password(d.sso_secret));
    else
      s.bind_null(4);
    s.run();
    // The master has a row but no file of its own, and it is not visible. It takes position 0,
    // which is why the user databases below start at 1 and it sorts ahead of them.
    StoreStmt m(*db,
                "INSERT INTO userdb(id, dbset_id, name, description, is_master, file, visible, position) "
                "VALUES(?1, ?2, ?3, ?4, 1, NULL, 0, 0)");
    m.bind(1, x.userdbs.at(kMasterDbName)).bind(2, x.dbset).bind(3, std::u16string(kMasterDbName));
    m.bind(4, u"Master database of " + d.name);
    m.run();
    long long setting = 0;
    for (const std::u16string& text : d.mail_settings) {
      StoreStmt sm(*db, "INSERT INTO mail_setting(dbset_id, position, value) VALUES(?1, ?2, ?3)");
      sm.bind(1, x.dbset).bind(2, setting++).bind(3, text);
      sm.run();
    }
    long long position = 1;
    for (const FixtureUserDb& u : d.userdbs) {
      StoreStmt su(*db,
                   "INSERT INTO userdb(id, dbset_id, name, description, is_master, file, visible, position, "
                   "is_test) VALUES(?1, ?2, ?3, ?4, 0, ?5, ?6, ?7, ?8)");
      su.bind(1, x.userdbs.at(u.name)).bind(2, x.dbset).bind(3, u.name).bind(4, u.description);
      su.bind_utf8(5, x.files.at(u.name)).bind(6, u.visible).bind(7, position++).bind(8, u.is_test);
      su.run();
    }
    position = 0;
    for (const FixtureUser& u : d.users) {
      StoreStmt su(
          *db,
          "INSERT INTO zr_user(id, dbset_id, login, full_name, email, phone, misc_info, password_hash, "
          "active, "
          "privileges, subscribe_all, position, auth_mode, master_replica, restricted) VALUES(?1, ?2, ?3, "
          "?4, "
          "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
      su.bind(1, x.users.at(u.login)).bind(2, x.dbset).bind(3, u.login).bind(4, u.full_name).bind(5, u.email);
      su.bind(6, u.phone).bind(7, u.misc_info);
      // The given hash is stored as it is; only without one is the plain password hashed.
      su.bind_utf8(8, u.password_hash.empty() ? hash_password(u.password) : u.password_hash);
      su.bind(9, u.active)
          .bind(10, static_cast<long long>(u.privileges))
          .bind(11, u.subscribe_all)
          .bind(12, position++)
          .bind(13, u.auth_mode)
          .bind(14, u.master_replica)
          .bind(15, u.restricted ? 1LL : 0LL);
      su.run();
      // Nothing earlier refuses a repeated subscription or group member, so these inserts pass
      // over a pair that is already there.
      for (const std::u16string& sub : u.subscriptions) {
        StoreStmt ss(
            *db, "INSERT INTO user_subscription(user_id, userdb_id) VALUES(?1, ?2) ON CONFLICT DO NOTHING");
        ss.bind(1, x.users.at(u.login)).bind(2, x.userdbs.at(sub));
        ss.run();
      }
    }
    position = 0;
    for (const FixtureGroup& g : d.groups) {
      StoreStmt sg(*db,
                   "INSERT INTO zr_group(id, dbset_id, name, active, subscribe_all, position) VALUES(?1, "
                   "?2, ?3, ?4, ?5, ?6)");
      sg.bind(1, x.groups.at(g.name))
          .bind(2, x.dbset)
          .bind(3, g.name)
          .bind(4, g.active)
          .bind(5, g.subscribe_all);
      sg.bind(6, position++);
      sg.run();
      for (const std::u16string& m : g.members) {
        StoreStmt sm(*db,
                     "INSERT INTO group_member(group_id, user_id) VALUES(?1, ?2) ON CONFLICT DO NOTHING");
        sm.bind(1, x.groups.at(g.name)).bind(2, x.users.at(m));
        sm.run();
      }
      for (const std::u16string& sub : g.subscriptions) {
        StoreStmt ss(
            *db, "INSERT INTO group_subscription(group_id, userdb_id) VALUES(?1, ?2) ON CONFLICT DO NOTHING");
        ss.bind(1, x.groups.at(g.name)).bind(2, x.userdbs.at(sub));
        ss.run();
      }
    }
    // Replicas alone get no id from the fixture's numbering; the database assigns it.
    for (const FixtureReplica& r : d.replicas) {
      StoreStmt sr(*db, "INSERT INTO replica(dbset_id, name, host) VALUES(?1, ?2, ?3)");
      sr.bind(1, x.dbset).bind(2, r.name).bind(3, r.host);
      sr.run();
    }
  }
  // The rows above carry explicit ids, which leave PostgreSQL's sequences behind. Without this
  // step a user created later could be given an id that is already taken.
  if (db->is_pg()) continue_pg_sequences(*db, kInstallationIdentities);
  tx.release();
}

bool is_userdb_file(const fs::path& p) {
  std::string name = p.filename().string();
  // Prefix and suffix together have 12 characters, so at least one must stand between them:
  // "userdb-3.zrdb" matches. A file still ending in ".building" does not, which lets
  // remove_sqlite_installation clear the old files while the new ones wait beside them.
  return name.rfind("userdb-", 0) == 0 && name.size() > 12 && name.compare(name.size() - 5, 5, ".zrdb") == 0;
}

// Removes a database file with the write-ahead log and shared-memory index a server leaves beside it: a new
// file of the same name must never meet the old file's log, which SQLite would replay into it.
void remove_database_file(const fs::path& p, std::error_code& ec) {
  // A file that does not exist is no error for fs::remove. Each call overwrites ec, so afterwards
  // it tells only about the last one.
  fs::remove(p, ec);
  for (const char* suffix : {"-wal", "-shm"}) fs::remove(p.string() + suffix, ec);
}

}  // namespace

namespace {

// Checks the fixture whole and gives every object its id before anything is written.
struct Plan {
  std::vector<SetIds> ids;
  // These refer into ids above, so ids must not be resized or changed once the first writer
  // exists. Moving the whole Plan is harmless because a moved vector keeps its elements in place.
  std::vector<UserDbWriter> writers;
  // Per writer: its file (SQLite) or schema (PostgreSQL).
  std::vector<std::string> files;
};

Plan plan_installation(const FixtureInstallation& fixture, bool pg) {
  Plan plan;
  plan.ids = assign_ids(fixture, pg);
  for (size_t i = 0; i < fixture.dbsets.size(); ++i) {
    const FixtureDbSet& d = fixture.dbsets[i];
    for (const FixtureUserDb& u : d.userdbs) {
      // Writers and files grow together, so index i means the same user database in both; the
      // build functions rely on that.
      plan.writers.emplace_back(d, u, plan.ids[i],
                                "dbset '" + n8(d.name) + "' / userdb '" + n8(u.name) + "'");
      plan.files.push_back(plan.ids[i].files.at(u.name));
    }
  }
  // All user databases are resolved before the plan is returned, so an error in the last one still
  // comes before anything has been written for the first.
  for (UserDbWriter& w : plan.writers) w.resolve();
  return plan;
}

// Only the owner may list or change the installation, whatever the umask: the folders made on the way too.
void make_home(const std::string& home) {
  std::error_code ec;
  try {
    storecommon::make_owner_only_folders(home);
  } catch (const std::system_error& e) {
    throw FixtureError("cannot make the home folder " + home + ": " + e.code().message());
  }
  // The mode is replaced and not added to, so a home folder that already existed with wider access
  // is narrowed to its owner as well.
  fs::permissions(home, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) throw FixtureError("cannot make the home folder " + home + " owner-only: " + ec.message());
}

// The home folder a build makes, removed again, with nothing in it, unless the build completes.
class HomeMade {
 public:
  // Whether the folder exists must be noted before make_home creates it; the initialisers run
  // ahead of the constructor's body, which ensures that.
  explicit HomeMade(const std::string& home) : home_(home), existed_(fs::exists(home)) { make_home(home); }
  ~HomeMade() {
    std::error_code ec;
    // fs::remove deletes a folder only when it is empty, so a home that still holds something is
    // left alone. The error code keeps the destructor from throwing while another exception is
    // under way.
    if (!done_ && !existed_) fs::remove(home_, ec);
  }
  HomeMade(const HomeMade&) = delete;
  HomeMade& operator=(const HomeMade&) = delete;
  void done() { done_ = true; }

 private:
  std::string home_;
  bool existed_;
  bool done_ = false;
};

// Removes the installation's SQLite files from a home folder.
void remove_sqlite_installation(const std::string& home) {
  std::error_code ec;
  std::vector<fs::path> old_userdbs;
  // The paths are collected first and removed afterwards, because deleting entries during the walk
  // leaves open which of the others the iterator still reports.
  for (const auto& entry : fs::directory_iterator(home, ec))
    if (is_userdb_file(entry.path())) old_userdbs.push_back(entry.path());
  for (const fs::path& p : old_userdbs) remove_database_file(p, ec);
  remove_database_file(fs::path(home) / kInstallationFileName, ec);
}

// The files are made in the write-ahead-log mode the server keeps them in. Left in the rollback journal's
// mode, the first server to open them switched each at its first opening, which takes the file whole and was
// refused ("database is locked") while another call of the same process read it: a login at the same moment
// as another was refused.
constexpr char kWriteAheadLog[] = "PRAGMA journal_mode = WAL;";

}  // namespace

void build_installation(const FixtureInstallation& fixture, const std::string& home, bool replace) {
  // Planned before the home folder is made, so a faulty fixture leaves no trace on disk.
  Plan plan = plan_installation(fixture, false);
  std::vector<UserDbWriter>& writers = plan.writers;
  const std::vector<std::string>& files = plan.files;

  std::error_code ec;
  HomeMade made(home);
  fs::path installation = fs::path(home) / kInstallationFileName;
  if (zr_store_has_installation(home) && !replace)
    throw FixtureError("the home folder " + home + " already holds an installation" +
                       storecommon::kStoreExistsOptions);

  // Everything is written under temporary names first; a failure removes them and leaves the old files.
  std::vector<fs::path> building;
  try {
    for (size_t i = 0; i < writers.size(); ++i) {
      fs::path path = fs::path(home) / (files[i] + ".building");
      // Clears what an interrupted build may have left, so that the database starts out empty.
      fs::remove(path);
      // Noted before the file is opened, so that the handler below also removes one that was only
      // half made.
      building.push_back(path);
      // The connection closes at the end of each round. SQLite then folds the write-ahead log back
      // into the file, so the file can be renamed on its own.
      StoreDb db(SqliteDb::open(path.string(), true));
      writers[i].write(db);
      // SQLite does not change into write-ahead-log mode inside a transaction, so this comes after
      // write() has released its savepoint. The mode is recorded in the file and survives closing
      // and renaming.
      db.exec_script(kWriteAheadLog);
    }
    fs::path path = fs::path(home) / (std::string(kInstallationFileName) + ".building");
    fs::remove(path);
    building.push_back(path);
    StoreDb db(SqliteDb::open(path.string(), true));
    write_installation(fixture, plan.ids, db);
    db.exec_script(kWriteAheadLog);
  } catch (...) {
    // The connections were closed when the try block was left, so no file is still open here. The
    // original exception goes on to the caller.
    for (const fs::path& p : building) fs::remove(p, ec);
    throw;
  }
  // The old files go only now, when every new one is complete under its temporary name.
  remove_sqlite_installation(home);
  // building holds the user databases in the order of files, with the installation file last. That
  // one is renamed at the very end, so when it appears the user databases it names are already in
  // place.
  for (size_t i = 0; i < files.size(); ++i) fs::rename(building[i], fs::path(home) / files[i]);
  fs::rename(building.back(), installation);
  made.done();
  // The installation lives in these files now, not on a database server.
  fs::remove(zr_store_pg_setting_path(home), ec);
}

void build_installation_pg(const FixtureInstallation& fixture, const std::string& home, bool replace,
                           const std::string& conninfo, const std::string& declared_sql_role) {
  // Here the planned names are schemas instead of files.
  Plan plan = plan_installation(fixture, true);
  HomeMade made(home);
  if (zr_store_has_installation(home) && !replace)
    throw FixtureError("the home folder " + home + " already holds an installation" +
                       storecommon::kStoreExistsOptions);

  StoreDb db(PgDb::connect(conninfo));
  {
    // One transaction: the server keeps the old installation until the new one is complete.
    StoreDb::Transaction tx(db);
    std::vector<std::string> old_schemas;
    {
      // Finds the installation's schema and those named by the prefix followed by digits alone.
      // Other schemas in the same database do not match and are left untouched by the drop below.
      StoreStmt s(
          db,
          "SELECT nspname FROM pg_namespace WHERE nspname = CAST(?1 AS TEXT) OR nspname ~ CAST(?2 AS TEXT)");
      s.bind_utf8(1, kPgInstallationSchema)
          .bind_utf8(2, std::string("^") + kPgUserDbSchemaPrefix + "[0-9]+$");
      while (s.step()) old_schemas.push_back(s.utf8(0));
    }
    if (!old_schemas.empty() && !replace)
      throw FixtureError(
          "the database already holds an installation (--replace drops it and builds a new one)");
    // The names are the installation's own schema names, checked above to be nothing else.
    for (const std::string& name : old_schemas) db.exec_script(("DROP SCHEMA " + name + " CASCADE").c_str());
    for (size_t i = 0; i < plan.writers.size(); ++i) {
      // The scripts and inserts name their tables without a schema, so the search path decides
      // where they go. SET LOCAL lasts until the transaction ends or the next such statement, so
      // it must be set anew before each writer runs.
      db.exec_script(
          ("CREATE SCHEMA " + plan.files[i] + "; SET LOCAL search_path TO " + plan.files[i]).c_str());
      plan.writers[i].write(db);
    }
    // Points the search path at the installation's own schema; otherwise its tables would land in
    // the schema of the last user database.
    db.exec_script((std::string("CREATE SCHEMA ") + kPgInstallationSchema + "; SET LOCAL search_path TO " +
                    kPgInstallationSchema)
                       .c_str());
    write_installation(fixture, plan.ids, db);
    // An empty role name means the default role. This runs in the same transaction, after all
    // schemas have been made.
    DeclaredSqlPg::prepare_role(db, declared_sql_role.empty() ? DeclaredSqlPg::kRole : declared_sql_role);
    analyze_pg_installation(db);
    tx.commit();
  }
  // The home names the database from now on; its files, if it had any, are gone.
  zr_store_write_pg_setting(home, conninfo);
  // Reached only once the commit and the setting have both succeeded. The old SQLite files go
  // last, so a failure before this point leaves them in the home folder.
  made.done();
  remove_sqlite_installation(home);
}

}  // namespace zrstore
