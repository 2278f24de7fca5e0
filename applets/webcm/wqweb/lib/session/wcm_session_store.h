// The sessions of one user directory in memory: the records in file and creation order, the credential
// session among them, the session root and the user directory chosen. Loading merges the session file into
// what is in memory, so that sessions other processes wrote are kept; records changed or deleted here win.
#ifndef WQWEB_WCM_SESSION_STORE_H
#define WQWEB_WCM_SESSION_STORE_H

#include <memory>
#include <string>

#include "applets/webcm/wqweb/lib/session/wcm_session_key.h"
#include "applets/webcm/wqweb/lib/session/wcm_session_record.h"

class WCM_MemPool;
class WCM_Status;

class WCM_SessionStore {
 public:
  // The session file inside a user directory.
  static std::string file_of(const std::string& dir) { return dir + "/session.dat"; }

  // Over a session root: a relative root is placed under the libraries' host data folder.
  explicit WCM_SessionStore(const char* root);
  ~WCM_SessionStore();

  // Deletes every record and forgets the credential session and the user directory.
  void clear();
  // Reads the session file of `dir` (5 attempts, 2 seconds apart) and merges it; with `take_lock` the
  // file's lock is taken first and stays held (its id in lock_id). Lines that cannot be read are skipped
  // and reported in `status`. True when the file existed and was not empty.
  bool load(const std::string& dir, bool take_lock, int& lock_id, WCM_Status& status);
  // Merges one record read from a file (the store takes it).
  void merge(WCM_SessionRecord* read);
  // Appends a new record (the store takes it).
  WCM_SessionRecord* append(WCM_SessionRecord* record);
  WCM_SessionRecord* at(int i) const { return i >= 0 && i < count ? sessions[i] : nullptr; }
  // The credential session, made when missing.
  WCM_SessionRecord* own();
  // The key of tokens and passwords, loaded on first use.
  const WCM_SessionKey& key();

  WCM_SessionRecord** sessions;  // a pool flex array
  WCM_SessionRecord* credential;
  int count;
  std::string root;
  std::string user_dir;
  WCM_MemPool* pool;

 private:
  WCM_SessionStore(const WCM_SessionStore&);
  WCM_SessionStore& operator=(const WCM_SessionStore&);

  std::unique_ptr<WCM_SessionKey> key_;
};

#endif  // WQWEB_WCM_SESSION_STORE_H
