/*
 * Holds the session records of one directory and merges a file's lines into them. load() reads the
 * text, optionally under a lock, lets a new record parse each line and passes the good ones to
 * merge(), which replaces an unchanged record, keeps a changed one or appends. The records are
 * heap objects owned here, while their array and strings live in the pool, so clear() and load()
 * depend on the order in which the two are released and used.
 */
#include "applets/webcm/wqweb/lib/session/wcm_session_store.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/msgs/wcm_common_msgs.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/tbs_product.h"
#include "platform/vcstore/base/vcs_clock.h"

namespace {

// wcm_common texts.
enum { k_msg_internal_operation = 0, k_msg_internal_error = 12 };
constexpr int k_read_attempts = 5;
constexpr double k_retry_seconds = 2;

}  // namespace

WCM_SessionStore::WCM_SessionStore(const char* r)
    : sessions(nullptr), credential(nullptr), count(0), pool(new WCM_MemPool) {
  root = r != nullptr ? r : "";
  if (!fileutl_is_abspn(root.c_str())) {
    char dir[1024];
    // When the host data folder cannot be had, the root becomes "" rather than staying relative.
    root = ks_hostdata_dir(root.c_str(), nullptr, dir, sizeof dir) == 0 ? dir : "";
  }
  sessions = static_cast<WCM_SessionRecord**>(pool->flex_alloc(sizeof(WCM_SessionRecord*), 4, 4));
}

WCM_SessionStore::~WCM_SessionStore() {
  clear();
  pool->release();
}

void WCM_SessionStore::clear() {
  // The array lies in the pool, so the records must be deleted before pool->free() takes it away.
  for (int i = 0; i < count; ++i) delete sessions[i];
  count = 0;
  credential = nullptr;
  user_dir.clear();
  pool->free();
  // The old array went with the pool's memory; append() needs a fresh one to grow.
  sessions = static_cast<WCM_SessionRecord**>(pool->flex_alloc(sizeof(WCM_SessionRecord*), 4, 4));
}

WCM_SessionRecord* WCM_SessionStore::append(WCM_SessionRecord* record) {
  sessions = static_cast<WCM_SessionRecord**>(pool->flex_ensure_room(sessions, count));
  sessions[count++] = record;
  if (record->credential && credential == nullptr) credential = record;
  return record;
}

WCM_SessionRecord* WCM_SessionStore::own() {
  if (credential == nullptr) {
    WCM_SessionRecord* r = new WCM_SessionRecord(*pool);
    r->credential = true;
    r->modified = true;
    append(r);
  }
  return credential;
}

const WCM_SessionKey& WCM_SessionStore::key() {
  if (!key_) key_.reset(new WCM_SessionKey);
  return *key_;
}

void WCM_SessionStore::merge(WCM_SessionRecord* read) {
  for (int i = 0; i < count; ++i) {
    WCM_SessionRecord* mine = sessions[i];
    // Two credential sessions match whatever their numbers, so a merge does not add a second one.
    if (!((mine->credential && read->credential) || mine->number == read->number)) continue;
    if (mine->modified || mine->deleted) {
      // The store owns the record read even when it loses, so a caller must not touch it after
      // merge().
      delete read;
      return;
    }
    sessions[i] = read;
    // The pointer is moved before the old record is deleted, or it would be left dangling.
    if (credential == mine || read->credential) credential = read;
    delete mine;
    return;
  }
  append(read);
  if (read->credential) credential = read;
}

bool WCM_SessionStore::load(const std::string& dir, bool take_lock, int& lock_id, WCM_Status& status) {
  const std::string path = file_of(dir);
  if (!fileutl_exists(path.c_str(), 0)) return false;
  char* text = nullptr;
  for (int attempt = 0; attempt < k_read_attempts && text == nullptr; ++attempt) {
    // The first attempt does not wait, so five attempts ask for four waits, 8 seconds together.
    if (attempt > 0) vcstore_sleep(k_retry_seconds);
    int id = -1;
    text = pool->read_file(path.c_str(), false, take_lock, id);
    if (take_lock && id >= 0) {
      // The lock is kept only together with a text. An empty file makes load() return false with
      // the lock held, so a caller must go by lock_id, not by the result, to know whether to
      // unlock.
      if (text != nullptr) {
        lock_id = id;
      } else {
        pool->unlock_file(path.c_str(), id);  // the next attempt takes it again
      }
    }
  }
  if (text == nullptr || *text == '\0') return false;
  for (char* line = text; line != nullptr && *line != '\0';) {
    char* end = std::strchr(line, '\n');
    // The text is cut in place, one line at a time; an empty line yields no record.
    if (end != nullptr) *end = '\0';
    if (*line != '\0') {
      WCM_SessionRecord* record = new WCM_SessionRecord(*pool);
      const std::string problem = record->read(line, key());
      if (problem.empty()) {
        merge(record);
      } else {
        delete record;
        status.set_status(WCM_STATUS_ERROR);
        if (problem == "clp_create_hdl_using_string") {
          status.format(_wcm_lib_msg_table_adr(), k_msg_internal_operation, problem.c_str());
        } else {
          status.format(_wcm_lib_msg_table_adr(), k_msg_internal_error, problem.c_str());
        }
      }
    }
    line = end != nullptr ? end + 1 : nullptr;
  }
  // True even if lines failed; the caller learns of those through status.
  return true;
}
