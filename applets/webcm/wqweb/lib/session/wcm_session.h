// The sessions of a web user between requests, kept in the session file "session.dat" of a per-user
// directory under a session root. Each session has a number and keyed values; the credential session
// carries the user's name, domain and password ("-unique"). The class issues a session token to the client,
// checks a token that comes back (signature and age against the time-out), and writes changes back under
// the file's lock with a backup of the previous file.
//
// Tokens are signed and the password is encrypted under the session key (wcm_session_key.h). User and domain
// names become directory names only as single plain path components; directories are made 0700 and the
// file 0600. Within a process the object is not locked; the lock file serialises processes.
#ifndef WQWEB_WCM_SESSION_H
#define WQWEB_WCM_SESSION_H

class WCM_Request;
class WCM_SessionStore;
class WCM_SessionRecord;
class WCM_Status;

class WCM_Session {
 public:
  // A time-out of 0 becomes 14400 seconds; any other is raised to at least 600.
  WCM_Session(const char* root, unsigned long timeout);
  // A session object without a store: every operation answers "nothing" and save fails.
  WCM_Session(const WCM_Session& other);
  virtual ~WCM_Session();
  // Writes the changed sessions back.
  virtual void save(WCM_Status& status);

  void set_user(const char* user, const char* domain);
  void set_process_user(const char* user, const char* domain);
  // Checks the request's "session" token; an expired session is revived only when the request's
  // "password" logs the user on.
  void validate_request(WCM_Request& request, WCM_Status& status);
  // Status 0 with the session selected, 100002 when it expired, 1002 when the token is not valid (unsigned,
  // altered, future-dated) or names no session.
  void validate_token(const char* token, WCM_Status& status);
  // A new token (delete[]), or NULL.
  char* token();

  bool next();
  bool rewind();
  bool find(const char* key, const char* value);
  bool is_valid();
  void create();
  void remove();
  void set(const char* key, const char* value);
  const char* get(const char* key);
  void set_own(const char* key, const char* value);
  const char* get_own(const char* key);
  void set_own_bool(const char* key, bool flag);
  bool get_own_bool(const char* key, bool default_value);
  void set_credentials(const char* user, const char* domain);
  const char* username();
  const char* domain();
  const char* unique();
  void set_unique(const char* value);
  int own_number();
  int live_count();
  // The user directory into `buffer` (1024 bytes) when the credential session names a user, else "".
  char* user_directory(char* buffer);
  // Forgets the password without making it a change to save.
  void forget_password();
  void close();

  unsigned long timeout() const { return timeout_; }

 private:
  WCM_Session& operator=(const WCM_Session&);

  // The selected session, else the credential session (either may be missing).
  WCM_SessionRecord* current();
  bool loads(const char* dir);
  void migrate(const char* domain);

  WCM_SessionStore* store_;
  int cursor_;
  unsigned long timeout_;
};

#endif  // WQWEB_WCM_SESSION_H
