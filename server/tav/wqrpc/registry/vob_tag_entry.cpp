/*
 * Answers for one VOB tag from its own registry entry and, for the family oid, the project flag
 * and the host path, from the VOB object entry with the same replica uuid. That object entry is
 * not held: each of the three accessors searches for it, reads one field and deletes it again.
 * Which failures are kept and which are tried again differs from accessor to accessor.
 */
#include "server/tav/wqrpc/registry/vob_tag_entry.h"

#include "platform/vcstore/base/strutl.h"

namespace WqRpc {

namespace {

constexpr size_t kText = 1024;
constexpr size_t kKindWords = 2048;

// The VOB object entry whose replica uuid is `replica`; `status` the search's.
rgy_entry_t find_vob_object(const Kesh::Oid& replica, int& status, int& count) {
  // The search takes the uuid by address, so it needs a local copy. An entry returned from here is
  // the caller's to delete; null with status 0 means that nothing matched, null with another
  // status that the search failed.
  const tbs_uuid_t uuid = replica;
  rgy_cursor_t cursor = nullptr;
  rgy_entry_t entry = nullptr;
  count = 0;
  status = rgy_findbyuuid_entry(RGY_VOB_OBJECT, 0, nullptr, 16, &uuid, &cursor, 1, &entry, &count);
  rgy_close_cursor(&cursor);
  return status == 0 && count > 0 ? entry : nullptr;
}

}  // namespace

VobTagEntry::VobTagEntry(rgy_entry_t entry) : entry_(entry) {}

VobTagEntry::~VobTagEntry() { release(); }

void VobTagEntry::release() {
  // Nothing needs resetting here: without an entry no accessor sets its read flag.
  if (entry_ == nullptr) return;
  rgy_delete_entry(entry_);
  entry_ = nullptr;
  tag_ = comment_ = global_path_ = host_name_ = mount_options_ = host_path_ = Text();
  replica_read_ = family_read_ = project_read_ = public_read_ = false;
  replica_oid_ = family_oid_ = Kesh::Oid();
  project_ = public_ = false;
}

const char* VobTagEntry::tag() {
  if (tag_.read) return tag_.value.c_str();
  if (entry_ == nullptr) return nullptr;
  char text[kText];
  if (rgy_getstring_from_entry(entry_, 10, sizeof text, text) != 0) return nullptr;
  const std::string tag = text;
  // A leading "/" passes the middle test, but the last one refuses it: "\sample" is answered,
  // "/sample" and "\a/b" are not.
  if (tag.empty() || (tag[0] != '\\' && tag[0] != '/') || tag.find('/') != std::string::npos) return nullptr;
  tag_.value = tag;
  tag_.read = true;
  return tag_.value.c_str();
}

const char* VobTagEntry::field_text(Text& text, int field) {
  if (text.read) return text.value.c_str();
  if (entry_ == nullptr) return "";
  char buffer[kText];
  // A failed read is kept as the empty text and not tried again.
  text.value = rgy_getstring_from_entry(entry_, field, sizeof buffer, buffer) == 0 ? buffer : "";
  text.read = true;
  return text.value.c_str();
}

const char* VobTagEntry::comment() { return field_text(comment_, 11); }
const char* VobTagEntry::global_path() { return field_text(global_path_, 2); }
const char* VobTagEntry::host_name() { return field_text(host_name_, 3); }
const char* VobTagEntry::mount_options() { return field_text(mount_options_, 7); }

Kesh::Oid VobTagEntry::replica_oid() {
  if (replica_read_) return replica_oid_;
  if (entry_ == nullptr) return Kesh::Oid();
  tbs_uuid_t uuid;
  // A nil oid is kept too; the accessors that need the object entry then give up before searching.
  replica_oid_ = rgy_getuuid_from_entry(entry_, 16, &uuid) == 0 ? Kesh::Oid(uuid) : Kesh::Oid();
  replica_read_ = true;
  return replica_oid_;
}

Kesh::Oid VobTagEntry::family_oid() {
  if (family_read_) return family_oid_;
  const Kesh::Oid replica = replica_oid();
  if (replica.is_nil()) return Kesh::Oid();
  int status = 0;
  int count = 0;
  rgy_entry_t object = find_vob_object(replica, status, count);
  // Only a failed search is repeated on the next call. One that succeeds without a match, or an
  // object entry without a readable field 15, is kept as nil.
  if (status != 0) return Kesh::Oid();
  family_read_ = true;
  if (object != nullptr) {
    tbs_uuid_t uuid;
    if (rgy_getuuid_from_entry(object, 15, &uuid) == 0) family_oid_ = Kesh::Oid(uuid);
    rgy_delete_entry(object);
  }
  return family_oid_;
}

bool VobTagEntry::is_project_vob() {
  if (project_read_) return project_;
  if (entry_ == nullptr) return false;
  const Kesh::Oid replica = replica_oid();
  if (replica.is_nil()) return false;
  int status = 0;
  int count = 0;
  rgy_entry_t object = find_vob_object(replica, status, count);
  // Here a search without a match is not kept either, so each call searches until the kind words
  // have been read.
  if (object == nullptr) return false;
  char words[kKindWords];
  const bool readable = count == 1 && rgy_getstring_from_entry(object, 18, sizeof words, words) == 0;
  // Deleted before the check, so that unreadable words do not leave the entry behind.
  rgy_delete_entry(object);
  if (!readable) return false;
  project_ =
      strutl_find_str(words, 0, "pvob", nullptr) == 1 || strutl_find_str(words, 0, "sumvob", nullptr) == 1;
  project_read_ = true;
  return project_;
}

bool VobTagEntry::is_public() {
  if (public_read_) return public_;
  if (entry_ == nullptr) return false;
  const char* word = nullptr;
  // An unreadable field answers false without being kept.
  if (rgy_getstring_from_entry_const(entry_, 6, &word) != 0) return false;
  public_ = strutl_cmp_ignore_whitespace(word, "public") == 0;
  public_read_ = true;
  return public_;
}

const char* VobTagEntry::host_path() {
  if (host_path_.read) return host_path_.value.c_str();
  if (entry_ == nullptr) return "";
  const Kesh::Oid replica = replica_oid();
  if (replica.is_nil()) return "";
  int status = 0;
  int count = 0;
  rgy_entry_t object = find_vob_object(replica, status, count);
  if (status != 0) return "";
  // Set before the object entry is looked at, so a missing object or an unreadable field 5 is kept
  // as the empty path; only a failed search is repeated.
  host_path_.read = true;
  if (object != nullptr) {
    char buffer[kText];
    if (rgy_getstring_from_entry(object, 5, sizeof buffer, buffer) == 0) host_path_.value = buffer;
    rgy_delete_entry(object);
  }
  return host_path_.value.c_str();
}

}  // namespace WqRpc
