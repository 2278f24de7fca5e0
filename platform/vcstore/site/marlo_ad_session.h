// The change-request integration library (the CMarlo_ classes): change-request credentials, the login
// callback a hosting program installs, its trace, and the session that logs on to a change-request user
// database. Credentials are checked against the change-request store (platform/zrstore) with its own
// password check (salted hashes, constant time, one refusal for an unknown user, a wrong password and an
// inactive account). Credentials live in process memory only: nothing here writes or traces them.
#ifndef VCSTORE_MARLO_AD_SESSION_H
#define VCSTORE_MARLO_AD_SESSION_H

#include <string>
#include <vector>

// A change-request credential: six texts.
class CMarlo_ZRCredential {
 public:
  CMarlo_ZRCredential() = default;
  CMarlo_ZRCredential(const std::string& user, const std::string& password, const std::string& userdb,
                      const std::string& dbset)
      : user_(user), password_(password), userdb_(userdb), dbset_(dbset) {}
  ~CMarlo_ZRCredential();
  CMarlo_ZRCredential(const CMarlo_ZRCredential&) = default;
  CMarlo_ZRCredential& operator=(const CMarlo_ZRCredential&) = default;

  const std::string& GetUserName() const { return user_; }
  const std::string& GetPassword() const { return password_; }
  const std::string& GetUserDbName() const { return userdb_; }
  const std::string& GetDbSetName() const { return dbset_; }
  // The change-request server's host and the user's domain: carried for the callers, unused here.
  const std::string& GetHost() const { return host_; }
  const std::string& GetDomain() const { return domain_; }
  void SetUserName(const std::string& v) { user_ = v; }
  void SetPassword(const std::string& v) { password_ = v; }
  void SetUserDbName(const std::string& v) { userdb_ = v; }
  void SetDbSetName(const std::string& v) { dbset_ = v; }
  void SetHost(const std::string& v) { host_ = v; }
  void SetDomain(const std::string& v) { domain_ = v; }
  // All six texts equal.
  bool operator==(const CMarlo_ZRCredential& other) const;
  bool operator!=(const CMarlo_ZRCredential& other) const { return !(*this == other); }

 private:
  std::string user_, password_, userdb_, dbset_, host_, domain_;
};

class CMarlo_ZRCredentialList {
 public:
  int GetCount() const { return static_cast<int>(items_.size()); }
  CMarlo_ZRCredential& GetAt(int index) { return items_[static_cast<size_t>(index)]; }
  const CMarlo_ZRCredential& GetAt(int index) const { return items_[static_cast<size_t>(index)]; }
  void Append(const CMarlo_ZRCredential& c) { items_.push_back(c); }
  void RemoveAll() { items_.clear(); }

 private:
  std::vector<CMarlo_ZRCredential> items_;
};

class CMarlo_AD_ZRLoginCB;
// The login callback: asked for the credential of the user database and set the callback object's
// credential carries; it fills the credential and sets `result` (0: answered, else: refused).
typedef void (*CMarlo_ZRLoginProc)(CMarlo_AD_ZRLoginCB& callback, int& result);

class CMarlo_AD_ZRLoginCB {
 public:
  CMarlo_AD_ZRLoginCB() = default;
  CMarlo_AD_ZRLoginCB(CMarlo_ZRLoginProc proc, void* user_data) : proc_(proc), user_data_(user_data) {}
  // `flag`: the holder was made by the hosting program (kept for the callers, not read here).
  CMarlo_AD_ZRLoginCB(CMarlo_ZRLoginProc proc, void* user_data, bool flag)
      : proc_(proc), user_data_(user_data), flag_(flag) {}
  CMarlo_ZRLoginProc GetProc() const { return proc_; }
  void* GetUserData() const { return user_data_; }
  bool GetFlag() const { return flag_; }
  CMarlo_ZRCredential& GetCredential() { return credential_; }

 private:
  CMarlo_ZRLoginProc proc_ = nullptr;
  void* user_data_ = nullptr;
  bool flag_ = false;
  CMarlo_ZRCredential credential_;
};

// Where the library's trace texts go instead of the message layer's trace kind (one text a call, without
// its line end).
typedef void (*CMarlo_TraceOutputFunc)(const char* text);

// The library's trace: a scope per call; entry texts are written when the function trace is on, debug lines
// when the debug switch is on (both to standard error, through the message layer's trace kind, unless a
// trace output function is set).
class CMarlo_AdTrace {
 public:
  explicit CMarlo_AdTrace(const char* entry);
  ~CMarlo_AdTrace();
  CMarlo_AdTrace(const CMarlo_AdTrace&) = delete;
  CMarlo_AdTrace& operator=(const CMarlo_AdTrace&) = delete;
  static bool IsFunctionTraceOn();
  static bool IsDebugOn();
  static void SetSwitches(bool function_trace, bool debug);
  static void Debug(const char* text);
  // Sends every later trace text to the function (null: back to the message layer).
  static void SetTraceOutputFunc(CMarlo_TraceOutputFunc func);
  static CMarlo_TraceOutputFunc GetTraceOutputFunc();
};

class CMarlo_AdSession {
 public:
  // Lets a log-on keep the credentials it checked for later log-ons of the process (on by default).
  static void Preload_AutoLogon_WithZRCredential();
  // How often the preload was asked for in this process.
  static int preload_count();
  // Installs the login callback (a default-constructed one removes it).
  static void set_zr_login_callbacks(const CMarlo_AD_ZRLoginCB& callback);
  static CMarlo_AD_ZRLoginCB get_zr_login_callbacks();
  // Forgets the credentials kept by log-ons.
  static void ClearCachedCredentials();
};

#endif
