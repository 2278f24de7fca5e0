/*
 * Keeps the sessions of one user at a time and issues and checks the signed tokens that name them.
 * set_user picks the user's directory and loads its records into the store; cursor_ then selects
 * one record by index, and -1 stands for the credential record. Changes stay in memory until save
 * reads the file again under its lock and replaces it. A record numbered 0 gets its number in
 * save, and token refuses 0, so such a session has to be saved before a token is asked for.
 * validate_request runs validate_token, which calls set_user itself.
 */
#include "applets/webcm/wqweb/lib/session/wcm_session.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "applets/webcm/wqweb/lib/msgs/wcm_common_msgs.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/request/wcm_request.h"
#include "applets/webcm/wqweb/lib/session/wcm_session_store.h"
#include "applets/webcm/wqweb/lib/wqw_bounded_text.h"
#include "applets/webcm/wqweb/lib/wqw_paths.h"
#include "platform/vcstore/base/date_fmt.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_clock.h"
#include "platform/vcstore/site/credutl.h"
#include "platform/vcstore/site/nt_logon.h"
#include "platform/vcstore/site/server_fsobj.h"

namespace {

// wcm_common texts of the session file.
enum {
  k_msg_cannot_create_dir = 7,
  k_msg_cannot_save = 11,
  k_msg_internal_error = 12,
  k_msg_no_credentials = 21,
  k_msg_cannot_create_file = 23,
  k_msg_cannot_lock = 24,
  k_msg_cannot_restore = 25,
  k_msg_cannot_rename = 26,
};
// The libraries' text of an expired session.
constexpr int k_tbs_msg_session_expired = 165;
// Shared by the reads in migrate and the writes in save. Both pause before a repeat but not before
// the first attempt, so five attempts mean at most four pauses.
constexpr int k_write_attempts = 5;
constexpr double k_retry_seconds = 2;
// Bounds the decoded payload in validate_token, not the encoded token, which takes two characters
// for each payload byte.
constexpr size_t k_token_text_size = 765;

// One directory name: a user or domain never names a path outside the session root.
bool plain_component(const char* name) {
  // Null is refused first, so callers may pass a value that is missing. The backslash is tested
  // here in addition to the shared check.
  return name != nullptr && wqw_is_plain_component(name) && std::strchr(name, '\\') == nullptr;
}

// A std::string must not be built from a null pointer; this makes a missing name an empty one.
const char* or_empty(const char* s) { return s != nullptr ? s : ""; }

// The user and domain of the running process.
void process_identity(std::string& user, std::string& domain) {
  // Both buffers start empty, so the caller gets two empty names when the system knows no name for
  // the process.
  char d[256] = "", u[256] = "";
  const char* fq = sysutl_usid_to_user(credutl_getusid(5, 0), 0, nullptr);
  if (fq != nullptr) credutl_crack_fq_name(fq, d, sizeof d, u, sizeof u);
  user = u;
  domain = d;
}

// Draws again after an interrupted or short read. Clearing the top bit keeps the result between 0
// and 2147483647, so it prints without a sign in a token and atoi reads it back. Zero can come
// out; save rejects it.
int32_t random_number() {
  uint32_t n = 0;
  while (getrandom(&n, sizeof n, 0) != static_cast<ssize_t>(sizeof n)) {
  }
  return static_cast<int32_t>(n & 0x7FFFFFFF);
}

}  // namespace

WCM_Session::WCM_Session(const char* root, unsigned long timeout)
    : store_(new WCM_SessionStore(root)),
      cursor_(-1),
      timeout_(timeout == 0    ? 14400
               : timeout < 600 ? 600
                               : timeout) {}

// The store has one owner. Sharing the pointer would make both destructors delete it, so a copy
// starts with none and takes over just the time-out.
WCM_Session::WCM_Session(const WCM_Session& other) : store_(nullptr), cursor_(-1), timeout_(other.timeout_) {}

WCM_Session::~WCM_Session() { close(); }

// May run more than once: the pointer is null after the first call, and deleting null does
// nothing. The destructor relies on this after an explicit close.
void WCM_Session::close() {
  delete store_;
  store_ = nullptr;
  cursor_ = -1;
}

WCM_SessionRecord* WCM_Session::current() {
  // The result may be null even with a store, when nothing is selected and no credential record
  // exists.
  if (store_ == nullptr) return nullptr;
  return cursor_ >= 0 ? store_->at(cursor_) : store_->credential;
}

// Needs a store; the callers test for it. The load status is dropped because a false result just
// sends set_user on to its next candidate directory.
bool WCM_Session::loads(const char* dir) {
  int unused = -1;
  WCM_Status ignored;
  return store_->load(dir, false, unused, ignored);
}

// ---- Choosing the user directory ----

void WCM_Session::set_user(const char* user, const char* domain) {
  // Candidates are tried in a fixed order: the directory already chosen, user.domain, the bare
  // user name, and, when no domain was given, user.process-domain. For user "anna" and domain
  // "LAB" that is root/anna.LAB, then root/anna. The first one that fits ends the search.
  if (store_ == nullptr) return;
  const char* dom = domain != nullptr && *domain != '\0' ? domain : nullptr;
  // Records of a different user or domain must leave the store before another directory is loaded,
  // or the two users' sessions would mix.
  if (store_->credential != nullptr && (strutl_stricoll(store_->credential->get("-username"), user) != 0 ||
                                        strutl_stricoll(store_->credential->get("-domain"), dom) != 0)) {
    store_->clear();
  }
  // An index into the earlier contents means nothing after a change of user.
  cursor_ = -1;
  if (user == nullptr || *user == '\0') return;
  // Both names are checked before they become part of a path; a refused name ends the call with no
  // directory tried.
  if (!plain_component(user) || (dom != nullptr && !plain_component(dom))) return;
  if (!store_->user_dir.empty() && loads(store_->user_dir.c_str())) return;

  const std::string bare = store_->root + "/" + user;
  const std::string with_domain = dom != nullptr ? bare + "." + dom : std::string();
  if (dom != nullptr && loads(with_domain.c_str())) {
    store_->user_dir = with_domain;
    return;
  }
  if (loads(bare.c_str())) {
    // A bare directory carries no domain in its name, so the domain stored inside decides whether
    // it belongs to this user. On a mismatch the records just loaded are dropped again.
    const char* found = store_->credential != nullptr ? store_->credential->get("-domain") : nullptr;
    if (strutl_stricoll(found, dom) == 0) {
      store_->user_dir = bare;
      return;
    }
    store_->clear();
  }
  std::string process_user, process_domain;
  process_identity(process_user, process_domain);
  const std::string with_process_domain = bare + "." + process_domain;
  if (dom == nullptr && plain_component(process_domain.c_str()) && loads(with_process_domain.c_str())) {
    store_->user_dir = with_process_domain;
    return;
  }
  // No stored sessions fitted. The directory is only chosen here; save makes it once there is
  // something to write.
  store_->user_dir = dom != nullptr ? with_domain : with_process_domain;
  store_->own()->set("-username", user);
  if (dom != nullptr) store_->own()->set("-domain", dom);
}

void WCM_Session::set_process_user(const char* user, const char* domain) {
  std::string process_user, process_domain;
  process_identity(process_user, process_domain);
  std::string u = or_empty(user), d = or_empty(domain);
  // Whatever the caller passes, u and d hold the process's own names after this test, so no other
  // user can be selected through this method.
  if (d.empty() || d != process_domain || u != process_user) {
    u = process_user;
    d = process_domain;
  }
  set_user(u.c_str(), d.c_str());
  // Records loaded by set_user may spell the names differently from the process; the process's
  // spelling replaces theirs.
  if (store_ != nullptr && store_->credential != nullptr) {
    store_->credential->set("-username", u.c_str());
    if (!d.empty()) store_->credential->set("-domain", d.c_str());
  }
  // Comes last because migrate works on the directory and the credential record that set_user
  // settled.
  migrate(d.c_str());
}

// Sessions of an older directory named after this host instead of the domain are taken over once.
void WCM_Session::migrate(const char* domain) {
  if (store_ == nullptr || store_->credential == nullptr || domain == nullptr || *domain == '\0') return;
  const std::string suffix = std::string(".") + domain;
  const std::string& dir = store_->user_dir;
  // Goes on only when the chosen directory ends in "." plus the domain, as root/anna.LAB does for
  // "LAB". The length is compared first, so that the pointer to the ending cannot fall before the
  // start of the text.
  if (dir.size() < suffix.size() ||
      strutl_stricoll(dir.c_str() + dir.size() - suffix.size(), suffix.c_str()) != 0)
    return;
  const char* host = sysutl_myhostname();
  // With a host named like the domain, the old and the new directory would be the same one.
  if (host == nullptr || !plain_component(host) || strutl_stricoll(domain, host) == 0) return;
  const char* user = store_->credential->get("-username");
  if (!plain_component(user)) return;
  const std::string old_path = WCM_SessionStore::file_of(store_->root + "/" + user + "." + host);
  if (!fileutl_exists(old_path.c_str(), 0)) return;
  char* text = nullptr;
  int lock_id = -1;
  for (int attempt = 0; attempt < k_write_attempts && text == nullptr; ++attempt) {
    if (attempt > 0) vcstore_sleep(k_retry_seconds);
    // A lock left from a failed read is given back before the next one, so at most one is held.
    if (lock_id >= 0) store_->pool->unlock_file(old_path.c_str(), lock_id);
    lock_id = -1;
    text = store_->pool->read_file(old_path.c_str(), false, true, lock_id);
  }
  // A file that mentions "-domain" is neither merged nor renamed. The search has to precede the
  // loop, since strtok_r cuts the text into lines by writing terminators into it.
  if (text != nullptr && std::strstr(text, "-domain") == nullptr) {
    // text serves both as the input and as strtok_r's saved position. That works because its value
    // is passed before the call changes it, but afterwards it no longer points to the start of the
    // file.
    for (char* line = strtok_r(text, "\n", &text); line != nullptr; line = strtok_r(nullptr, "\n", &text)) {
      WCM_SessionRecord* record = new WCM_SessionRecord(*store_->pool);
      // Credential records of the old file are not taken over: the store already has its own, as
      // tested at the top. Records not merged are deleted here.
      if (record->read(line, store_->key()).empty() && !record->credential) {
        record->modified = true;  // to be written into the new file
        store_->merge(record);
      } else {
        delete record;
      }
    }
    // Under the new name the old file is no longer found by the fileutl_exists test, which keeps a
    // later call from merging it again. The lock is still held during the rename.
    fileutl_rename(old_path.c_str(), (old_path + "_old").c_str());
  }
  if (lock_id >= 0) store_->pool->unlock_file(old_path.c_str(), lock_id);
}

// ---- Saving ----

void WCM_Session::save(WCM_Status& status) {
  // The steps depend on their order: load again under the lock, number the new records, build the
  // text, move the old file aside, create and write the new one, and only then delete the backup.
  // A failure after the move goes through fail_and_restore.
  status.set_ok();
  if (store_ == nullptr) {
    status.set_status(WCM_STATUS_ERROR);
    status.format(_wcm_lib_msg_table_adr(), k_msg_internal_error, "no session data object");
    return;
  }
  bool changed = false;
  for (int i = 0; i < store_->count; ++i)
    changed = changed || store_->sessions[i]->modified || store_->sessions[i]->deleted;
  // Nothing to do is not an error: the status stays ok and no file is touched.
  if (store_->credential == nullptr || store_->user_dir.empty() || !changed) return;

  const std::string& dir = store_->user_dir;
  if (!fileutl_exists(dir.c_str(), 1) && fileutl_mkpath(dir.c_str(), 0700, 1) != 0) {
    // errno is copied before further calls can overwrite it. A code of 0 would read as success, so
    // WCM_STATUS_ERROR replaces it in both places where it could arise.
    const int err = errno;
    const int code = err != 0 ? tbs_errno2status(err) : WCM_STATUS_ERROR;
    status.set_status(code != 0 ? code : WCM_STATUS_ERROR);
    status.format(_wcm_lib_msg_table_adr(), k_msg_cannot_create_dir, dir.c_str(), std::strerror(err));
    return;
  }
  const std::string path = WCM_SessionStore::file_of(dir);
  int lock_id = -1;
  WCM_Status ignored;
  // Another process may have written since the first load, so the file is read again before its
  // new text is built. The status is not looked at; a missing lock is dealt with further down.
  store_->load(dir, true, lock_id, ignored);

  for (int i = 0; i < store_->count; ++i) {
    WCM_SessionRecord* r = store_->sessions[i];
    // Numbers are drawn after the reload so that they are compared with every record now in the
    // store. A draw of 0 counts as taken, because 0 marks a record without a number.
    while (r->number == 0) {
      const int32_t n = random_number();
      bool taken = n == 0;
      for (int j = 0; j < store_->count && !taken; ++j) taken = store_->sessions[j]->number == n;
      if (!taken) r->number = n;
    }
  }
  std::string text;
  for (int i = 0; i < store_->count; ++i) {
    WCM_SessionRecord* r = store_->sessions[i];
    // Leaving a deleted record out of the text is what removes it from the file.
    if (!r->deleted) text += r->line(store_->key()) + "\n";
    r->modified = false;
  }
  // Resetting the id makes a second call harmless.
  auto unlock = [&]() {
    if (lock_id >= 0) store_->pool->unlock_file(path.c_str(), lock_id);
    lock_id = -1;
  };
  if (text.empty()) {
    unlock();
    return;
  }
  credutl_sid_t user, group;
  // Fetched while the old file is still in place, so a failure here needs no restoring.
  if (credutl_get_sid_credentials(&user, &group) != 0) {
    unlock();
    status.set_status(WCM_STATUS_ERROR);
    status.format(_wcm_lib_msg_table_adr(), k_msg_no_credentials);
    return;
  }
  // The load may have ended without a lock; the file must not be replaced until one is held.
  if (lock_id < 0) lock_id = store_->pool->lock_file(path.c_str());
  if (lock_id < 0) {
    status.set_status(WCM_STATUS_ERROR);
    status.format(_wcm_lib_msg_table_adr(), k_msg_cannot_lock, path.c_str());
    return;
  }
  // The previous file goes to a unique name beside it until the new one is written; the new file takes its
  // owner and group.
  char backup[1024];
  const int renamed = fileutl_rename_unique(path.c_str(), backup, sizeof backup);
  // Not found means there was no earlier file. That is the normal first save, with nothing to back
  // up.
  if (renamed != 0 && renamed != WCM_STATUS_NOT_FOUND) {
    unlock();
    status.set_status(WCM_STATUS_ERROR);
    status.format(_wcm_lib_msg_table_adr(), k_msg_cannot_rename, path.c_str(), tbs_strerror(renamed));
    return;
  }
  const bool backed_up = renamed == 0;
  credutl_sid_t owner, owner_group;
  // When there is no backup or its owner cannot be read, the new file gets the process's own user
  // and group.
  const bool inherit = backed_up && server_get_fsobj_protections(backup, &owner, &owner_group, nullptr) == 0;
  // Puts the backup back, or removes a partly written file when there was none before. The
  // caller's message is replaced only when the restoring itself fails. The lock goes last, so
  // other processes that take it do not meet the state in between.
  auto fail_and_restore = [&]() {
    if (backed_up) {
      const int restored = fileutl_rename(backup, path.c_str());
      if (restored != 0) {
        status.format(_wcm_lib_msg_table_adr(), k_msg_cannot_restore, path.c_str(), tbs_strerror(restored));
      }
    } else {
      fileutl_rm(path.c_str(), FILEUTL_RM_QUIET);
    }
    unlock();
  };
  // The file exists with mode 0600 before any session text is written into it.
  const int created =
      server_create_fsobj(path.c_str(), inherit ? &owner : &user, inherit ? &owner_group : &group, 0600);
  if (created != 0) {
    status.set_status(WCM_STATUS_ERROR);
    status.format(_wcm_lib_msg_table_adr(), k_msg_cannot_create_file, path.c_str(), tbs_strerror(created));
    fail_and_restore();
    return;
  }
  bool written = false;
  for (int attempt = 0; attempt < k_write_attempts && !written; ++attempt) {
    if (attempt > 0) vcstore_sleep(k_retry_seconds);
    // The first attempt writes under the lock held since the load and releases it; later ones take their own.
    written = store_->pool->write_file(path.c_str(), text.c_str(), false, lock_id);
    lock_id = -1;
  }
  // lock_id is already -1 here, so the unlock in fail_and_restore does nothing.
  if (!written) {
    status.set_status(WCM_STATUS_ERROR);
    status.format(_wcm_lib_msg_table_adr(), k_msg_cannot_save, path.c_str());
    fail_and_restore();
    return;
  }
  if (backed_up) fileutl_rm(backup, FILEUTL_RM_QUIET);
}

// ---- Tokens ----

char* WCM_Session::token() {
  // The payload is user:domain:number:date, with "." for a missing domain, which validate_token
  // turns back into null. The token is that payload in encoded form, a dot, and the signature of
  // the plain payload. Number and user come from different records: the selected session and the
  // credential record.
  if (store_ == nullptr || store_->credential == nullptr) return nullptr;
  const char* user = store_->credential->get("-username");
  const WCM_SessionRecord* r = current();
  if (user == nullptr || *user == '\0' || r == nullptr || r->number == 0) return nullptr;
  const char* dom = store_->credential->get("-domain");
  char date[64];
  date_fmt_token_numeric(static_cast<int64_t>(std::time(nullptr)), 6, date, sizeof date);
  const std::string payload = std::string(user) + ":" + (dom != nullptr && *dom != '\0' ? dom : ".") + ":" +
                              std::to_string(r->number) + ":" + date;
  const std::string signature = store_->key().sign(payload);
  if (signature.empty()) return nullptr;  // no key, no token
  // Two characters for each byte plus the terminator: a payload of 20 bytes needs 41, and the
  // resize below cuts the text back to 40.
  std::string encoded(2 * payload.size() + 1, '\0');
  if (strutl_extract_head(payload.c_str(), &encoded[0], encoded.size()) != 0) return nullptr;
  encoded.resize(2 * payload.size());
  const std::string text = encoded + "." + signature;
  char* out = new char[text.size() + 1];
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// Nothing in the payload is used before its signature is verified. After that set_user switches
// this object to the token's user, so the call changes the loaded records and the selection even
// when the result is not ok.
void WCM_Session::validate_token(const char* token, WCM_Status& status) {
  status.set_ok();
  if (store_ == nullptr) {
    status.set_status(WCM_STATUS_ERROR);
    status.format(_wcm_lib_msg_table_adr(), k_msg_internal_error, "no session data object");
    return;
  }
  // Only a token this server signed counts: a made-up or altered one names no session.
  const std::string text = or_empty(token);
  // The signature is hexadecimal and holds no dot, so the last dot is the separator. A null or
  // empty token has none and ends as not found.
  const size_t dot = text.rfind('.');
  char payload[k_token_text_size];
  if (dot == std::string::npos ||
      strutl_extract_tail(text.substr(0, dot).c_str(), payload, sizeof payload) != 0 ||
      !store_->key().verify(payload, text.substr(dot + 1))) {
    status.set_status(WCM_STATUS_NOT_FOUND);
    return;
  }
  const std::string p = payload;
  // Each search runs only if the one before succeeded, so testing c3 covers all three. In
  // "anna:.:77:D" the colons are at 4, 6 and 9, giving user "anna", domain "." and number 77. The
  // date is the whole rest and may hold colons itself.
  const size_t c1 = p.find(':');
  const size_t c2 = c1 == std::string::npos ? c1 : p.find(':', c1 + 1);
  const size_t c3 = c2 == std::string::npos ? c2 : p.find(':', c2 + 1);
  if (c3 == std::string::npos) {
    status.set_status(WCM_STATUS_NOT_FOUND);
    return;
  }
  const std::string user = p.substr(0, c1);
  const std::string domain = p.substr(c1 + 1, c2 - c1 - 1);
  const int32_t number = std::atoi(p.substr(c2 + 1, c3 - c2 - 1).c_str());
  int64_t date = 0;
  // An unreadable date becomes 0, which makes the token very old rather than new.
  if (date_str_to_time(p.substr(c3 + 1).c_str(), &date) != 0) date = 0;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // Must precede the age test: a negative difference would turn into a huge number in the unsigned
  // comparison there and be reported as expired.
  if (date > now) {
    status.set_status(WCM_STATUS_NOT_FOUND);
    return;
  }
  set_user(user.c_str(), domain == "." ? nullptr : domain.c_str());
  bool found = false;
  for (int i = 0; i < store_->count && !found; ++i) {
    if (store_->sessions[i]->number == number && !store_->sessions[i]->deleted) {
      cursor_ = i;
      found = true;
    }
  }
  // Tested after set_user and the search, because validate_request needs the user's name and
  // domain to try a password. An age equal to the time-out still passes: with 14400, 14400 seconds
  // are valid and 14401 are not.
  if (static_cast<uint64_t>(now - date) > timeout_) {
    forget_password();
    status.set_status(WCM_STATUS_SESSION_INVALID);
    status.format(_tbs_cmsg_tbs_msg_table_adr(), k_tbs_msg_session_expired);
    return;
  }
  status.set_status(found ? WCM_STATUS_OK : WCM_STATUS_NOT_FOUND);
}

// A request without a token leaves the status ok and the selection as it was, so an ok status
// alone does not prove that a session is selected.
void WCM_Session::validate_request(WCM_Request& request, WCM_Status& status) {
  status.set_ok();
  if (store_ == nullptr) {
    status.set_status(WCM_STATUS_ERROR);
    status.format(_wcm_lib_msg_table_adr(), k_msg_internal_error, "no session data object");
    return;
  }
  const char* token = request.session();
  if (token == nullptr || *token == '\0') return;
  validate_token(token, status);
  const char* password = request.param("password", 0);
  // Only an expired session gets a second chance; a token that was refused or names no session
  // keeps its status.
  if (status.status() != WCM_STATUS_SESSION_INVALID || password == nullptr || *password == '\0') return;
  // A password revives an expired session only when it logs the session's user on.
  const char* dom = domain();
  const char* host = sysutl_myhostname();
  // A domain equal to this host's name is passed to the logon as no domain.
  if (dom != nullptr && host != nullptr && strutl_stricoll(dom, host) == 0) dom = nullptr;
  nt_token_t logon = nullptr;
  if (username() != nullptr && nt_logon_user(username(), dom, password, &logon) == 0) {
    // The logon serves just to prove the password, so its token is closed at once.
    nt_close_token(logon);
    status.clear();
  }
}

// ---- Selecting and changing sessions ----

bool WCM_Session::next() {
  // Continues after the selected record, or from the first when the cursor is -1. At the end the
  // cursor returns to -1, so get and set then reach the credential record and another call starts
  // over.
  for (int i = cursor_ + 1; store_ != nullptr && i < store_->count; ++i) {
    if (!store_->sessions[i]->deleted && !store_->sessions[i]->credential) {
      cursor_ = i;
      return true;
    }
  }
  cursor_ = -1;
  return false;
}

bool WCM_Session::rewind() {
  // True reports a credential record, not that next will find a session.
  cursor_ = -1;
  return store_ != nullptr && store_->credential != nullptr;
}

bool WCM_Session::find(const char* key, const char* value) {
  // Searches from the first record whatever is selected and stops at the first match. Unlike next,
  // a failed search leaves the cursor where it was.
  for (int i = 0; store_ != nullptr && i < store_->count; ++i) {
    WCM_SessionRecord* r = store_->sessions[i];
    const char* v = r->get(key);
    if (!r->deleted && !r->credential && v != nullptr && value != nullptr && std::strcmp(v, value) == 0) {
      cursor_ = i;
      return true;
    }
  }
  return false;
}

bool WCM_Session::is_valid() {
  // Does not use current, which would fall back to the credential record and hide that nothing is
  // selected.
  const WCM_SessionRecord* r = cursor_ >= 0 && store_ != nullptr ? store_->at(cursor_) : nullptr;
  return r != nullptr && !r->deleted && !r->credential;
}

void WCM_Session::create() {
  if (store_ == nullptr) return;
  WCM_SessionRecord* r = new WCM_SessionRecord(*store_->pool);
  // Marked as changed so that save writes the record even if no value is ever set in it.
  r->modified = true;
  store_->append(r);
  cursor_ = store_->count - 1;
}

void WCM_Session::remove() {
  // The record is only marked and keeps its place, so the indexes of the others stay right until
  // save leaves it out of the file.
  if (is_valid()) store_->at(cursor_)->deleted = true;
  cursor_ = -1;
}

void WCM_Session::set(const char* key, const char* value) {
  // Without a selected session the value goes into the credential record; a caller that means a
  // session should test is_valid first.
  if (WCM_SessionRecord* r = current()) r->set(key, value);
}

const char* WCM_Session::get(const char* key) {
  const WCM_SessionRecord* r = current();
  return r != nullptr ? r->get(key) : nullptr;
}

void WCM_Session::set_own(const char* key, const char* value) {
  if (store_ != nullptr) store_->own()->set(key, value);
}

const char* WCM_Session::get_own(const char* key) {
  return store_ != nullptr ? store_->own()->get(key) : nullptr;
}

void WCM_Session::set_own_bool(const char* key, bool flag) { set_own(key, flag ? "true" : "false"); }

bool WCM_Session::get_own_bool(const char* key, bool default_value) {
  const char* v = get_own(key);
  // A stored value other than exactly "true" gives false, even when the default is true; the
  // default counts only when the key is missing.
  return v == nullptr ? default_value : std::strcmp(v, "true") == 0;
}

void WCM_Session::set_credentials(const char* user, const char* domain) {
  if (store_ == nullptr) return;
  // Changes the names in place. Unlike set_user it neither picks another directory nor loads
  // anything.
  store_->own()->set("-username", user);
  if (domain != nullptr && *domain != '\0') {
    store_->own()->set("-domain", domain);
  } else {
    // Without this, the domain of the previous user would stay beside the new name.
    store_->own()->remove("-domain", true);
  }
}

const char* WCM_Session::username() {
  return store_ != nullptr && store_->credential != nullptr ? store_->credential->get("-username") : nullptr;
}
const char* WCM_Session::domain() {
  return store_ != nullptr && store_->credential != nullptr ? store_->credential->get("-domain") : nullptr;
}
const char* WCM_Session::unique() {
  return store_ != nullptr && store_->credential != nullptr ? store_->credential->get("-unique") : nullptr;
}
void WCM_Session::set_unique(const char* value) { set_own("-unique", value); }

int WCM_Session::own_number() {
  return store_ != nullptr && store_->credential != nullptr ? store_->credential->number : 0;
}

int WCM_Session::live_count() {
  int n = 0;
  for (int i = 0; store_ != nullptr && i < store_->count; ++i) {
    // The same filter as in next, so the count equals the sessions next visits after rewind.
    n += !store_->sessions[i]->deleted && !store_->sessions[i]->credential ? 1 : 0;
  }
  return n;
}

char* WCM_Session::user_directory(char* buffer) {
  const char* user = username();
  // A name other than null proves that the store exists, which makes reading user_dir valid.
  wqw_copy_bounded(buffer, 1024, user != nullptr && *user != '\0' ? store_->user_dir.c_str() : "");
  return buffer;
}

void WCM_Session::forget_password() {
  if (store_ != nullptr && store_->credential != nullptr) store_->credential->remove("-unique", false);
}
