/*
 * Reads records from the user database and answers questions about their fields, history and
 * attachments. The look-ups at the end find a record's row by name or id, check the user's
 * privilege and build an AdEntity from that same row; the constructor then reads the field values
 * with a second statement. Values are held as shared immutable lists, so a field-info object is a
 * cheap snapshot that later edits do not alter. History and stored attachments are queried on each
 * call, and attachment changes still waiting in an open edit are laid over the stored ones.
 */
#include "platform/zrstore/records/ad_entity.h"

#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/zr_types.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using zrstore::ad_read_entry;
using zrstore::StoreStmt;

namespace {

// The shared form of a list: null when it is empty.
template <class T>
std::shared_ptr<const std::vector<T>> share(std::vector<T> list) {
  // Null stands for empty throughout, so readers test one condition and the value maps never hold
  // an empty list.
  if (list.empty()) return nullptr;
  return std::make_shared<const std::vector<T>>(std::move(list));
}

}  // namespace

// Wraps plain values into the shared form and delegates, so both ways of construction end in the
// same state.
AdFieldInfo::AdFieldInfo(std::u16string name, int type, std::vector<std::u16string> values,
                         std::vector<int> referenced)
    : AdFieldInfo(std::make_shared<const std::u16string>(std::move(name)), type, share(std::move(values)),
                  share(std::move(referenced))) {}

AdFieldInfo::AdFieldInfo(SharedName name, int type, SharedValues values, SharedReferences referenced)
    : name_(std::move(name)), type_(type), values_(std::move(values)), referenced_(std::move(referenced)) {}

// Gives GetValueAsList something to refer to when the pointer is null. The static object lives as
// long as the program, so the returned reference does not dangle.
const std::vector<std::u16string>& AdFieldInfo::no_values() {
  static const std::vector<std::u16string> none;
  return none;
}

const std::vector<int>& AdFieldInfo::no_references() {
  static const std::vector<int> none;
  return none;
}

std::u16string AdFieldInfo::GetValue() const {
  const std::vector<std::u16string>& values = GetValueAsList();
  // A single value is returned as it is; several are joined without a trailing line feed, so "a"
  // and "b" give "a\nb". No value gives an empty text.
  if (values.size() == 1) return values.front();
  std::u16string text;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) text += u'\n';
    text += values[i];
  }
  return text;
}

AdEntity::AdEntity(AdSessionPtr session, const AdEntityDef* def, int dbid)
    : session_(std::move(session)), def_(def), dbid_(dbid) {
  load();
}

// The statement must stand on a row when this is called. That row supplies the record's own
// columns, and one query for the values follows.
AdEntity::AdEntity(AdSessionPtr session, const AdEntityDef* def, int dbid, StoreStmt& row, int first)
    : session_(std::move(session)), def_(def), dbid_(dbid) {
  load_row(row, first);
  load_values();
}

// Reads nothing: the id 0 marks a record that is not stored yet, and its name, state and values
// start empty.
AdEntity::AdEntity(AdSessionPtr session, const AdEntityDef* def)
    : session_(std::move(session)), def_(def), dbid_(0) {}

// load_row reads these four by position, so a change of their order or number has to be made there
// too. The state name is coalesced because a record without a state has no matching state_def row.
const char* const AdEntity::kRowColumns =
    "e.name, coalesce(s.name, ''), EXISTS(SELECT 1 FROM duplicate_link d WHERE d.duplicate_id = e.id), "
    "e.lock_version";

void AdEntity::load() {
  zrstore::UserDatabase& u = zrstore::session_userdb(session_);
  static const std::string sql = std::string("SELECT ") + kRowColumns +
                                 " FROM entity e LEFT JOIN state_def s ON s.id = e.state_id WHERE e.id = ?1";
  StoreStmt e(u.db(), sql.c_str());
  e.bind(1, dbid_);
  // The caller had an id, but the row may have been deleted since, so a missing row is an error
  // here and not an empty record.
  if (!e.step()) throw PaMsgException(zr_msg::kNotFound, u"The record no longer exists.");
  load_row(e, 0);
  load_values();
}

// The offset lets two queries share this method: load() selects just these columns and passes 0,
// while find_entity puts the id in front and passes 1.
void AdEntity::load_row(StoreStmt& row, int first) {
  name_ = row.text(first);
  state_ = row.text(first + 1);
  duplicate_ = row.int32(first + 2) != 0;
  // Read before the values: outside a read snapshot another process may store the record in between, and
  // values newer than their version only make the next commit refused, never one that overwrites a change.
  lock_version_ = row.int64(first + 3);
}

void AdEntity::load_values() {
  zrstore::UserDatabase& u = zrstore::session_userdb(session_);
  // Emptied first, so that a field without stored values after a reread does not keep its old
  // entry.
  values_.clear();
  references_.clear();
  // The lists are gathered in local maps because the members hold const lists, which cannot grow
  // once they are shared.
  std::map<int, std::vector<std::u16string>> values;
  std::map<int, std::vector<int>> references;
  StoreStmt v(
      u.db(),
      "SELECT v.field_id, v.value, coalesce(v.ref_entity_id, 0), coalesce(r.name, '') FROM field_value v "
      "LEFT JOIN entity r ON r.id = v.ref_entity_id WHERE v.entity_id = ?1 ORDER BY v.field_id, v.position");
  v.bind(1, dbid_);
  while (v.step()) {
    int field = v.int32(0);
    // A nonzero reference id marks a reference row. Its value is the present name of the record it
    // leads to, not the text stored in the row, and name and id are appended together so that both
    // lists stay in step.
    if (v.int64(2)) {
      values[field].push_back(v.text(3));
      references[field].push_back(v.int32(2));
    } else {
      values[field].push_back(v.text(1));
    }
  }
  // A field gets an entry here after at least one row was read for it, so share() does not return
  // null and the rule for the maps holds.
  for (auto& entry : values) values_[entry.first] = share(std::move(entry.second));
  for (auto& entry : references) references_[entry.first] = share(std::move(entry.second));
}

std::vector<std::u16string> AdEntity::GetFieldNames() const {
  std::vector<std::u16string> names;
  for (const AdFieldDef* f : def_->GetFieldDefs()) names.push_back(f->GetName());
  return names;
}

AdFieldInfoPtr AdEntity::GetFieldValue(const std::u16string& field_name) const {
  return ad_read_entry([&] {
    const AdFieldDef* f = def_->LookupFieldDef(field_name);
    if (!f)
      throw PaMsgException(zr_msg::kNotFound,
                           u"The record type " + def_->GetName() + u" has no field " + field_name + u".");
    std::vector<std::u16string> values;
    AdFieldInfo::SharedValues stored_values;
    AdFieldInfo::SharedReferences referenced;
    // System fields are answered from the record's own members or the attachment table, and
    // ordinary ones from the value maps. An empty name or state, or the id 0 of a new record, adds
    // nothing, so the field reports that it has no value.
    switch (f->GetFieldType()) {
      case zr_field_type::kId:
        if (!name_.empty()) values.push_back(name_);
        break;
      case zr_field_type::kState:
        if (!state_.empty()) values.push_back(state_);
        break;
      case zr_field_type::kDbId:
        if (dbid_) values.push_back(zrstore::decimal(dbid_));
        break;
      case zr_field_type::kRecordType: values.push_back(def_->GetName()); break;
      case zr_field_type::kAttachmentList:
        // Goes through the overlay of pending changes, so during an edit the list names added
        // files and leaves out deleted ones.
        for (const AdAttachmentInfo& a : GetAttachments(field_name)) values.push_back(a.file_name);
        break;
      default: {
        auto found = values_.find(f->GetDbId());
        // Copies the pointer and not the list. An edit stores a new list in the map, so the
        // snapshot keeps the old one.
        if (found != values_.end()) stored_values = found->second;
        auto refs = references_.find(f->GetDbId());
        if (refs != references_.end()) referenced = refs->second;
      }
    }
    // Applies to the system fields alone; for an ordinary field the local list is empty and the
    // shared pointer set above must survive.
    if (!values.empty()) stored_values = share(std::move(values));
    auto info = std::make_shared<AdFieldInfo>(f->GetSharedName(), f->GetFieldType(), std::move(stored_values),
                                              std::move(referenced));
    // Outside an edit the info keeps its default flags: valid and unchanged.
    if (editable_) {
      auto flags = flags_.find(f->GetDbId());
      if (flags != flags_.end()) info->SetEditFlags(flags->second);
    }
    return info;
  });
}

std::vector<AdHistoryEntry> AdEntity::GetHistory() const {
  return ad_read_entry([&] {
    zrstore::UserDatabase& u = zrstore::session_userdb(session_);
    StoreStmt s(
        u.db(),
        "SELECT id, action_name, user_login, time, old_state, new_state FROM history WHERE entity_id = ?1 "
        "ORDER BY id");
    s.bind(1, dbid_);
    std::vector<AdHistoryEntry> out;
    while (s.step())
      out.push_back(AdHistoryEntry{s.int32(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5)});
    return out;
  });
}

std::vector<AdAttachmentInfo> AdEntity::GetAttachments(const std::u16string& field_name) const {
  return ad_read_entry([&] {
    const AdFieldDef* f = def_->LookupFieldDef(field_name);
    if (!f || f->GetFieldType() != zr_field_type::kAttachmentList)
      throw PaMsgException(zr_msg::kNotFound, u"The record type " + def_->GetName() +
                                                  u" has no attachment field " + field_name + u".");
    zrstore::UserDatabase& u = zrstore::session_userdb(session_);
    StoreStmt s(
        u.db(),
        "SELECT id, file_name, description, size FROM attachment WHERE entity_id = ?1 AND field_id = ?2 "
        "ORDER BY position, id");
    s.bind(1, dbid_).bind(2, f->GetDbId());
    std::vector<AdAttachmentInfo> out;
    while (s.step()) {
      // Lays the pending changes over the stored row. With 7 and 8 stored, 7 marked as deleted, 8
      // given a new description and one file added, the answer is 8 with the new description,
      // followed by the added file.
      AdAttachmentInfo stored{s.int32(0), s.text(1), s.text(2), s.int32(3)};
      const PendingAttachment* change = nullptr;
      for (const PendingAttachment& p : pending_attachments_)
        if (!p.added && p.info.dbid == stored.dbid) change = &p;
      if (change && change->deleted) continue;
      if (change) stored.description = change->info.description;
      out.push_back(stored);
    }
    // Added attachments have no row in the store yet, so they come from memory, after the stored
    // ones and in the order in which they were added.
    for (const PendingAttachment& p : pending_attachments_)
      if (p.added && p.field_id == f->GetDbId()) out.push_back(p.info);
    return out;
  });
}

std::vector<unsigned char> AdEntity::GetAttachmentContent(int attachment_dbid) const {
  return ad_read_entry([&] {
    // An added attachment exists only in the pending list until the commit, so that list is
    // searched before the store.
    for (const PendingAttachment& p : pending_attachments_)
      if (p.added && p.info.dbid == attachment_dbid) return p.content;
    zrstore::UserDatabase& u = zrstore::session_userdb(session_);
    StoreStmt s(u.db(), "SELECT content FROM attachment WHERE id = ?1 AND entity_id = ?2");
    // The record's id is part of the condition, so the id of an attachment that belongs to another
    // record is reported as not found.
    s.bind(1, attachment_dbid).bind(2, dbid_);
    if (!s.step())
      throw PaMsgException(zr_msg::kNotFound, u"The record " + name_ + u" has no such attachment.");
    return s.blob(0);
  });
}

void AdEntity::LoadAttachment(int attachment_dbid, const std::string& path) const {
  ad_read_entry([&] {
    // Read before the file is opened, because opening truncates: an unknown attachment then leaves
    // a file already at the path untouched.
    std::vector<unsigned char> content = GetAttachmentContent(attachment_dbid);
    // The mode applies when the file is created and limits it to its owner; an existing file keeps
    // its permissions.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
      throw PaMsgException(zr_msg::kInvalidArgument,
                           u"Cannot write the attachment: " + zrstore::from_utf8(std::strerror(errno)));
    size_t done = 0;
    // write may take fewer bytes than offered, so the loop continues from the count done so far.
    // Empty content skips it and leaves an empty file.
    while (done < content.size()) {
      ssize_t n = ::write(fd, content.data() + done, content.size() - done);
      // A signal that arrived before anything was written is no failure, so the same part is tried
      // again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Saved first, because close may overwrite errno before the message is built.
        int error = errno;
        ::close(fd);
        throw PaMsgException(zr_msg::kInvalidArgument,
                             u"Cannot write the attachment: " + zrstore::from_utf8(std::strerror(error)));
      }
      done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result has to be checked
    // before the file counts as written.
    if (::close(fd) != 0)
      throw PaMsgException(zr_msg::kInvalidArgument,
                           u"Cannot write the attachment: " + zrstore::from_utf8(std::strerror(errno)));
  });
}

namespace {

// The condition naming a record of a type (?1) by its name (?2) or, when the name is null, by its id (?3),
// over `entity e`.
constexpr const char* kRecordFilter =
    "e.entity_def_id = ?1 AND ((CAST(?2 AS TEXT) IS NOT NULL AND e.name = ?2) OR e.id = ?3)";

// Binds all three parameters in either case. With a name, ?3 becomes 0, the id that stands for no
// stored record; with a null name the first half of the condition cannot hold and the id decides.
void bind_record_filter(StoreStmt& s, const AdEntityDef* type, const std::u16string* name, int dbid) {
  s.bind(1, type->GetDbId());
  if (name)
    s.bind(2, *name).bind(3, 0);
  else
    s.bind_null(2).bind(3, dbid);
}

}  // namespace

int zrstore::find_record_id(UserDatabase& u, const AdEntityDef* type, const std::u16string* name, int dbid) {
  static const std::string sql = std::string("SELECT e.id FROM entity e WHERE ") + kRecordFilter;
  StoreStmt s(u.db(), sql.c_str());
  bind_record_filter(s, type, name, dbid);
  return s.step() ? s.int32(0) : 0;
}

// The look-ups of records through a session (ad_session.h) are made here, beside the class, so that the
// session needs nothing of it.
namespace {

// Finds a record of the record type (or of the members of a family, in order) by name or by id.
AdEntityPtr find_entity(const AdSessionPtr& session, const AdEntityDef* entity_def,
                        const std::u16string* name, int dbid) {
  zrstore::SessionState& state = zrstore::logged_on_state(session);
  zrstore::UserDatabase& u = zrstore::session_userdb(session);
  // Checked ahead of IsFamily, which would otherwise be called on a null pointer.
  if (!entity_def) throw PaMsgException(zr_msg::kInvalidArgument, u"No record type was given.");
  std::vector<const AdEntityDef*> types;
  if (entity_def->IsFamily())
    types = entity_def->GetFamilyMembers();
  else
    types.push_back(entity_def);
  // The record's row comes with its id: on a database server each statement is a round trip.
  static const std::string find_sql = std::string("SELECT e.id, ") + AdEntity::kRowColumns +
                                      " FROM entity e LEFT JOIN state_def s ON s.id = e.state_id WHERE " +
                                      kRecordFilter;
  // The first member of a family that has a match ends the search, so the order of the members
  // decides when two of them hold a record of the same name.
  for (const AdEntityDef* type : types) {
    StoreStmt s(u.db(), find_sql.c_str());
    bind_record_filter(s, type, name, dbid);
    if (!s.step()) continue;
    // Tested after the row is found, so a record that does not exist gives null while one the user
    // may not see gives an error. In a family this error also ends the search; later members are
    // not tried.
    if (!state.may_see(type))
      throw PaMsgException(zr_msg::kMissingPrivileges, u"The user " + state.user.login +
                                                           u" has no privilege to see records of the type " +
                                                           type->GetName() + u".");
    // Column 0 is the id and the record's own columns start at 1. The statement is still on its
    // row, which the constructor reads before s goes out of scope.
    return std::make_shared<AdEntity>(session, type, s.int32(0), s, 1);
  }
  return nullptr;
}

}  // namespace

AdEntityPtr GetEntity(const AdSessionPtr& session, const AdEntityDef* entity_def,
                      const std::u16string& name) {
  // A non-null name pointer selects the search by name, even for an empty text; the 0 is not used
  // as an id.
  return ad_read_entry([&] { return find_entity(session, entity_def, &name, 0); });
}

AdEntityPtr GetEntityById(const AdSessionPtr& session, const AdEntityDef* entity_def, int dbid) {
  return ad_read_entry([&] { return find_entity(session, entity_def, nullptr, dbid); });
}
