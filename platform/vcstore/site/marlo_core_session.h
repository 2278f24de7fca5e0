// The integration library's record side: a change-request record's identity (SUM_ZREntityID), the session
// that logs on to its user database (CMarlo_CoreSession), the record as the integration library sees it
// (CMarlo_CMEntity, CMarlo_ZRActivity) with its binding to an activity of a project repository, and the
// questions of CMarlo_CA_GetInfo. Bindings are kept with the activity in its project repository.
//
// A log-on from a record's identity uses a credential the process already checked for the record's
// database set; without one it asks the installed login callback, checks the answer, and keeps it for later
// log-ons. A refused credential or a callback that refuses fails the log-on (1006).
#ifndef VCSTORE_MARLO_CORE_SESSION_H
#define VCSTORE_MARLO_CORE_SESSION_H

#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/marlo_ad_session.h"

#include <string>

// A change-request record: its display name ("DEFCT00000001"), record type, user database and database set.
class SUM_ZREntityID {
 public:
  SUM_ZREntityID() = default;
  // The display name, the record type and the user database; the database set is the installed set that
  // holds the user database (found at log-on).
  SUM_ZREntityID(const char* display_name, const char* entitydef_name, const char* user_database);
  SUM_ZREntityID(const char* display_name, const char* entitydef_name, const char* user_database,
                 const char* connection);
  bool is_null() const { return display_name_.empty(); }
  void set_null() { *this = SUM_ZREntityID(); }
  const char* display_name() const { return display_name_.c_str(); }
  const char* entitydef_name() const { return entitydef_name_.c_str(); }
  const char* user_database_name() const { return userdb_.c_str(); }
  const char* connection_name() const { return dbset_.c_str(); }
  void set_connection_name(const std::string& dbset) { dbset_ = dbset; }
  bool operator==(const SUM_ZREntityID& o) const {
    return display_name_ == o.display_name_ && userdb_ == o.userdb_;
  }

 private:
  std::string display_name_, entitydef_name_, userdb_, dbset_;
};

class CMarlo_CoreSession {
 public:
  // 0; 1002 for a user database no installed set holds; 1006 when no credential is accepted.
  int Init_AutoLogonFromZREntityID(const SUM_ZREntityID& id);
  bool IsLoggedOn() const { return logged_on_; }
  const CMarlo_ZRCredential& GetCredential() const { return credential_; }
  // Whether the record side is replicated (never, here).
  static int IsReplicated(const CMarlo_CoreSession& session, bool& replicated);

 private:
  bool logged_on_ = false;
  CMarlo_ZRCredential credential_;
};

class CMarlo_CMEntity {
 public:
  virtual ~CMarlo_CMEntity() = default;
  // Finds the record in the session's user database: 1002 when there is none, 1072 when not logged on.
  int Init_GetEntityFromZREntityID(CMarlo_CoreSession& session, const SUM_ZREntityID& id, int flags);
  int IsBoundToVOBObject(bool& bound) const;
  // The selector of the bound activity (1002 when none).
  int GetBoundVOBObjectID(std::string& selector) const;
  // Mastership texts of the record: "local" and the database set.
  int IsMasteredLocally(CMarlo_CoreSession& session, bool& local, std::string& first,
                        std::string& second) const;
  const SUM_ZREntityID& GetID() const { return id_; }
  const std::string& GetHeadline() const { return headline_; }
  const std::string& GetOwner() const { return owner_; }

 protected:
  SUM_ZREntityID id_;
  std::string headline_, owner_, project_;
  bool found_ = false;
};

// A project of the change-request side: the record its "Project" field names. A project of the process is
// bound to it when it is change-request enabled and bears the same name.
class CMarlo_ZRProject {
 public:
  CMarlo_ZRProject() = default;
  explicit CMarlo_ZRProject(const std::string& name) : name_(name) {}
  const std::string& GetName() const { return name_; }
  int CanGetBoundSUMProject(CMarlo_CoreSession& session, bool& can) const;
  // 1002 when no project of the process is bound to it.
  int GetBoundSUMProject(CMarlo_CoreSession& session, SUM_Project& out) const;

 private:
  std::string name_;
};

class CMarlo_ZRActivity : public CMarlo_CMEntity {
 public:
  // `bound` tells whether the record is bound to an activity; the activity is then filled.
  int GetBoundSUMActivityIfBound(CMarlo_CoreSession& session, bool& bound, SUM_Activity& activity) const;
  // The record's change-request project (1002 when its "Project" field is empty or missing); `flags` is kept
  // for the callers.
  int GetZRProject(CMarlo_CoreSession& session, int flags, CMarlo_ZRProject& out) const;
};

class CMarlo_CA_GetAvailActivitiesHeadingsCB;
class CMarlo_CA_GetAvailActivitiesWithHeadingsCB;

class CMarlo_CA_GetInfo {
 public:
  // Checks the credential against the change-request store: 0 with `valid`; `check_dbset` asks that the
  // database set exist too. The check takes the same time and gives the same answer for an unknown user, a
  // wrong password and an inactive account.
  static int IsValidZRCredential(const CMarlo_ZRCredential& credential, bool check_dbset, bool& valid);
  // The record's headline and owner (a log-on from its identity first).
  static int GetZREntityProperties(const SUM_ZREntityID& id, std::string& headline, std::string& owner);
  // Every change-request enabled project of the site's project repositories.
  static int GetBoundSUMProjects(CMarlo_CoreSession& session, SUM_ProjectList& out);
  // The record bound to the activity (1002 when none).
  static int GetBoundZREntityID(const SUM_Activity& activity, SUM_ZREntityID& out);
  // Binds the record to the activity (kept with the activity).
  static int BindZREntityToActivity(const SUM_ZREntityID& id, const SUM_Activity& activity);

  // ---- The records a user can work on in a stream (the callback holders: marlo_avail_activities.h)
  // Registers the holder the next GetAvailZRActivitiesWithHeadings calls (a copy, process-wide; a holder
  // without function registers none).
  static void set_callback(const CMarlo_CA_GetAvailActivitiesHeadingsCB& headings);
  static void set_callback(const CMarlo_CA_GetAvailActivitiesWithHeadingsCB& records);
  // The records of the stream's change-request enabled project that the logged-on change-request user owns:
  // records of the default record type of the user database the project is bound to (a log-on from the
  // project's record first), in id order. Headings "id", "Headline" and "State" (the headline column 1)
  // go to the headings holder, then each record with its values to the record holder. 1002 for a project
  // bound to no user database. The test aid "CMarlo_CA_GetInfo::GetAvailZRActivitiesWithHeadings.
  // headings_last" hands the headings out after the records.
  static int GetAvailZRActivitiesWithHeadings(const SUM_Stream& stream);
};

#endif
