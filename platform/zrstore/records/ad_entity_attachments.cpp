#include "platform/zrstore/records/ad_entity.h"

#include "platform/storecommon/store_text.h"
#include "platform/zrstore/metadata/ad_metadata.h"
#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/zr_types.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <memory>

#include "platform/storecommon/sqlite_blob_writer.h"

using storecommon::SqliteBlobWriter;
using zrstore::ad_entry;
using zrstore::StoreStmt;

namespace {

// The dbid an attachment added during an edit answers until the edit is stored. Reserved ids are handed
// out past both the stored ones and every id reserved earlier in the process for the same user database, so
// that two edits never show the same id; the store lock guards the table.
int reserve_attachment_id(zrstore::UserDatabase& database) {
  if (database.db().is_pg()) {
    // The server's sequence reserves it for this process alone, whichever other process adds one.
    StoreStmt next(database.db(), "SELECT nextval(pg_get_serial_sequence('attachment', 'id'))");
    if (!next.step() || next.int64(0) > INT_MAX)
      throw PaMsgException(zr_msg::kStoreFailure, u"No attachment id is left.");
    return next.int32(0);
  }
  static std::map<const zrstore::UserDatabase*, long long> last_reserved;
  StoreStmt s(database.db(), "SELECT coalesce(max(id), 0) FROM attachment");
  s.step();
  long long& last = last_reserved[&database];
  last = std::max(last, s.int64(0)) + 1;
  if (last > INT_MAX) throw PaMsgException(zr_msg::kStoreFailure, u"No attachment id is left.");
  return static_cast<int>(last);
}

// The file's own name: what follows its last "/".
std::u16string own_file_name(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  return zrstore::from_utf8(slash == std::string::npos ? path : path.substr(slash + 1));
}

// An attachment's file open for reading, with its size; `fd` is -1 when it cannot be read, and for a path
// naming anything but a regular file: the size must be known before the bytes are stored.
struct ContentFile {
  explicit ContentFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      size = static_cast<long long>(st.st_size);
    } else if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~ContentFile() {
    if (fd >= 0) ::close(fd);
  }
  ContentFile(const ContentFile&) = delete;
  ContentFile& operator=(const ContentFile&) = delete;

  // Reads the next `count` bytes; false on a failure or an end before them.
  bool read(unsigned char* into, size_t count) {
    while (count > 0) {
      const ssize_t n = ::read(fd, into, count);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      into += n;
      count -= static_cast<size_t>(n);
    }
    return true;
  }

  int fd;
  long long size = 0;
};

// The content goes from the file into the store in pieces of this size: storing an attachment never holds
// its content whole.
constexpr size_t kPieceBytes = 256 * 1024;

long long next_position(zrstore::UserDatabase& database, int entity_id, int field_id) {
  StoreStmt p(database.db(),
              "SELECT coalesce(max(position), 0) + 1 FROM attachment WHERE entity_id = ?1 AND field_id = ?2");
  p.bind(1, entity_id).bind(2, field_id);
  p.step();
  return p.int64(0);
}

// The content of an attachment on PostgreSQL, written as SqliteBlobWriter writes it: piece after piece, each
// appended to the bytea value the row holds so far.
class PgContentWriter {
 public:
  PgContentWriter(zrstore::StoreDb& db, long long row) : db_(db), row_(row) {}
  void write(const void* bytes, size_t size, size_t offset) {
    if (offset != written_) throw zrstore::StoreError("attachment content written out of order");
    const auto* from = static_cast<const unsigned char*>(bytes);
    StoreStmt s(db_, "UPDATE attachment SET content = content || ?1 WHERE id = ?2");
    s.bind_blob(1, std::vector<unsigned char>(from, from + size)).bind(2, row_);
    s.run();
    written_ += size;
  }

 private:
  zrstore::StoreDb& db_;
  long long row_;
  size_t written_ = 0;
};

// Inserts the attachment's row, then has `fill` write the content into it piece by piece: on SQLite through
// a SqliteBlobWriter into a content of info.size zero bytes, on PostgreSQL through a PgContentWriter. The
// content never passes through the insert, so that storing a large attachment does not hold it in memory
// twice over; SQLite itself builds the whole row in memory only when a column after the content carries
// data (the position, from 2 on). `fill` answers false when it could not read the content; the caller's
// transaction then drops the row. An id of 0 takes the next free one.
template <class Fill>
bool insert_attachment(zrstore::UserDatabase& database, long long id, int entity_id, int field_id,
                       const AdAttachmentInfo& info, Fill fill) {
  zrstore::StoreDb& db = database.db();
  const long long position = next_position(database, entity_id, field_id);
  storecommon::SqliteDb* sqlite = db.sqlite();
  if (sqlite == nullptr) {
    StoreStmt s(
        db, id != 0 ? "INSERT INTO attachment(entity_id, field_id, file_name, description, size, content, "
                      "position, id) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) RETURNING id"
                    : "INSERT INTO attachment(entity_id, field_id, file_name, description, size, content, "
                      "position) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) RETURNING id");
    s.bind(1, entity_id).bind(2, field_id).bind(3, info.file_name).bind(4, info.description);
    s.bind(5, static_cast<long long>(info.size)).bind_blob(6, {}).bind(7, position);
    if (id != 0) s.bind(8, id);
    if (!s.step()) throw zrstore::StoreError("the new attachment got no id");
    PgContentWriter content(db, s.int64(0));
    s.reset();
    return info.size == 0 || fill(content);
  }
  storecommon::SqliteStmt s(
      sqlite->handle(),
      "INSERT INTO attachment(id, entity_id, field_id, file_name, description, size, content, position) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) RETURNING id");
  s.bind_id_or_null(1, id)
      .bind(2, entity_id)
      .bind(3, field_id)
      .bind(4, info.file_name)
      .bind(5, info.description)
      .bind(6, static_cast<long long>(info.size))
      .bind_zeroblob(7, info.size)
      .bind(8, position);
  if (!s.step()) throw zrstore::StoreError("the new attachment got no id");
  const long long row = s.int64(0);
  s.reset();
  if (info.size == 0) return true;
  SqliteBlobWriter content(sqlite->handle(), "attachment", "content", row);
  return fill(content);
}

bool attachment_id_taken(zrstore::UserDatabase& database, int id) {
  StoreStmt s(database.db(), "SELECT 1 FROM attachment WHERE id = ?1");
  s.bind(1, id);
  return s.step();
}

}  // namespace

std::vector<std::u16string> AdEntity::GetAttachmentEntries(const std::u16string& field_name) const {
  return zrstore::ad_read_entry([&] {
    std::vector<std::u16string> entries;
    for (const AdAttachmentInfo& a : GetAttachments(field_name)) {
      entries.push_back(zrstore::decimal(a.dbid) + u"\n" + a.file_name + u"\n" + zrstore::decimal(a.size) +
                        u"\n" + a.description);
    }
    return entries;
  });
}

void AdEntity::LoadAttachment(const std::u16string& field_name, const std::u16string& entry,
                              const std::string& path) const {
  zrstore::ad_read_entry([&] {
    const std::vector<std::u16string> entries = GetAttachmentEntries(field_name);
    const std::vector<AdAttachmentInfo> attachments = GetAttachments(field_name);
    for (size_t i = 0; i < entries.size() && i < attachments.size(); ++i) {
      if (entries[i] == entry) {
        LoadAttachment(attachments[i].dbid, path);
        return;
      }
    }
    throw PaMsgException(zr_msg::kNotFound,
                         u"The record " + name_ + u" has no such attachment in " + field_name + u".");
  });
}

const AdFieldDef* AdEntity::attachment_field(const std::u16string& field_name) const {
  const AdFieldDef* f = def_->LookupFieldDef(field_name);
  if (!f || f->GetFieldType() != zr_field_type::kAttachmentList)
    throw PaMsgException(zr_msg::kNotFound, u"The record type " + def_->GetName() +
                                                u" has no attachment field " + field_name + u".");
  return f;
}

bool AdEntity::may_modify_stored() const {
  const zrstore::SessionState& state = zrstore::logged_on_state(session_);
  for (const AdActionDef* action : def_->GetActionDefs()) {
    if (action->GetType() != zr_action_type::kModify) continue;
    const std::vector<int>& groups = action->GetAccessGroupIds();
    if (groups.empty() || state.has_privilege(zr_privilege::kSuperUser)) return true;
    for (int group : groups)
      if (state.in_group(group)) return true;
  }
  return false;
}

std::u16string AdEntity::AddAttachment(const std::u16string& field_name, const std::string& file_path,
                                       const std::u16string& description) {
  return ad_entry([&]() -> std::u16string {
    const AdFieldDef* field = attachment_field(field_name);
    zrstore::UserDatabase& u = zrstore::session_userdb(session_);
    if (!editable_ && !may_modify_stored()) return u"The user may not modify the record " + name_ + u".";
    PendingAttachment added;
    added.field_id = field->GetDbId();
    added.added = true;
    added.info.file_name = own_file_name(file_path);
    added.info.description = description;
    if (added.info.file_name.empty()) return u"The attachment's file has no name.";
    const std::u16string unreadable =
        u"The attachment's file " + zrstore::from_utf8(file_path) + u" cannot be read.";
    ContentFile file(file_path);
    if (file.fd < 0) return unreadable;
    if (file.size > INT_MAX) return u"The attachment's file is too large.";
    added.info.size = static_cast<int>(file.size);
    if (editable_) {
      // The content waits in memory for the edit's commit: the file may be gone by then.
      added.content.resize(static_cast<size_t>(file.size));
      if (!file.read(added.content.data(), added.content.size())) return unreadable;
      added.info.dbid = reserve_attachment_id(u);
      pending_attachments_.push_back(std::move(added));
      return std::u16string();
    }
    zrstore::StoreDb::Savepoint together(u.db());
    if (u.db().is_pg()) {
      // Another process adding to the record at the same time waits for this one, so that the next
      // position is read after its attachment is stored.
      StoreStmt lock(u.db(), "SELECT id FROM entity WHERE id = ?1 FOR NO KEY UPDATE");
      lock.bind(1, dbid_);
      lock.run();
    }
    std::unique_ptr<unsigned char[]> piece(
        new unsigned char[std::min(kPieceBytes, static_cast<size_t>(file.size))]);
    const bool stored = insert_attachment(u, 0, dbid_, field->GetDbId(), added.info, [&](auto& content) {
      for (size_t at = 0; at < static_cast<size_t>(file.size); at += kPieceBytes) {
        const size_t count = std::min(kPieceBytes, static_cast<size_t>(file.size) - at);
        if (!file.read(piece.get(), count)) return false;
        content.write(piece.get(), count, at);
      }
      return true;
    });
    if (!stored) return unreadable;
    together.release();
    return std::u16string();
  });
}

std::u16string AdEntity::EditAttachmentDescription(const std::u16string& field_name,
                                                   const std::u16string& entry,
                                                   const std::u16string& description) {
  return change_attachment(field_name, entry, false, description);
}

std::u16string AdEntity::DeleteAttachment(const std::u16string& field_name, const std::u16string& entry) {
  return change_attachment(field_name, entry, true, std::u16string());
}

std::u16string AdEntity::change_attachment(const std::u16string& field_name, const std::u16string& entry,
                                           bool remove, const std::u16string& description) {
  return ad_entry([&]() -> std::u16string {
    const AdFieldDef* field = attachment_field(field_name);
    zrstore::UserDatabase& u = zrstore::session_userdb(session_);
    const std::vector<std::u16string> entries = GetAttachmentEntries(field_name);
    const std::vector<AdAttachmentInfo> attachments = GetAttachments(field_name);
    const AdAttachmentInfo* target = nullptr;
    for (size_t i = 0; i < entries.size() && i < attachments.size(); ++i)
      if (entries[i] == entry) target = &attachments[i];
    if (!target) return u"The record " + name_ + u" has no such attachment in " + field_name + u".";
    if (!editable_) {
      if (!may_modify_stored()) return u"The user may not modify the record " + name_ + u".";
      StoreStmt s(u.db(), remove ? "DELETE FROM attachment WHERE id = ?1 AND entity_id = ?2"
                                 : "UPDATE attachment SET description = ?3 WHERE id = ?1 AND "
                                   "entity_id = ?2");
      s.bind(1, target->dbid).bind(2, dbid_);
      if (!remove) s.bind(3, description);
      s.step();
      return std::u16string();
    }
    for (auto p = pending_attachments_.begin(); p != pending_attachments_.end(); ++p) {
      if (p->info.dbid != target->dbid) continue;
      if (p->added && remove) {
        pending_attachments_.erase(p);
      } else {
        p->deleted = remove;
        if (!remove) p->info.description = description;
      }
      return std::u16string();
    }
    PendingAttachment change;
    change.field_id = field->GetDbId();
    change.info = *target;
    change.info.description = description;
    change.deleted = remove;
    pending_attachments_.push_back(std::move(change));
    return std::u16string();
  });
}

void AdEntity::store_pending_attachments(zrstore::UserDatabase& u, int entity_id) {
  for (const PendingAttachment& p : pending_attachments_) {
    if (p.added) {
      // The id the client was shown, unless another process took it meanwhile.
      insert_attachment(u, attachment_id_taken(u, p.info.dbid) ? 0 : p.info.dbid, entity_id, p.field_id,
                        p.info, [&](auto& content) {
                          content.write(p.content.data(), p.content.size(), 0);
                          return true;
                        });
      continue;
    }
    StoreStmt s(u.db(), p.deleted ? "DELETE FROM attachment WHERE id = ?1 AND entity_id = ?2"
                                  : "UPDATE attachment SET description = ?3 WHERE id = ?1 AND "
                                    "entity_id = ?2");
    s.bind(1, p.info.dbid).bind(2, entity_id);
    if (!p.deleted) s.bind(3, p.info.description);
    s.step();
  }
}
