// The integration library's record side: a change-request record's identity (SUM_ZREntityID, in
// zr_entity_id.h), the session that logs on to its user database (CMarlo_CoreSession), the record as the
// integration library sees it (CMarlo_CMEntity, CMarlo_ZRActivity) with its binding to an activity of a
// project repository, and the questions of CMarlo_CA_GetInfo. Bindings are kept with the activity in its
// project repository.
//
// A log-on from a record's identity uses a credential the process already checked for the record's
// database set; without one it asks the installed login callback, checks the answer, and keeps it for later
// log-ons. A refused credential or a callback that refuses fails the log-on (1006).
#ifndef VCSTORE_MARLO_CORE_SESSION_H
#define VCSTORE_MARLO_CORE_SESSION_H

#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/marlo_ad_session.h"
#include "platform/vcstore/site/zr_entity_id.h"

#include <string>
#include <vector>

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

class CMarlo_CA_AutoTransitionCB;
// The automatic state change callback: asked to run the holder's action on the holder's record before work on
// an activity bound to it starts; `result` 0 when it was done, anything else when not.
typedef void (*CMarlo_AutoTransitionProc)(CMarlo_CA_AutoTransitionCB& holder, int& result);

class CMarlo_CA_AutoTransitionCB {
 public:
  CMarlo_CA_AutoTransitionCB() = default;
  CMarlo_CA_AutoTransitionCB(CMarlo_AutoTransitionProc proc, void* user_data)
      : proc_(proc), user_data_(user_data) {}
  CMarlo_AutoTransitionProc GetProc() const { return proc_; }
  void* GetUserData() const { return user_data_; }
  const SUM_ZREntityID& GetEntityID() const { return id_; }
  const std::string& GetActionName() const { return action_; }
  void SetEntityID(const SUM_ZREntityID& id) { id_ = id; }
  void SetActionName(const std::string& action) { action_ = action; }

 private:
  CMarlo_AutoTransitionProc proc_ = nullptr;
  void* user_data_ = nullptr;
  SUM_ZREntityID id_;
  std::string action_;
};

class CMarlo_CA_OpenZRFormCB;
// Asked whether a record's form may be opened for the user; `result` 0 allows it.
typedef void (*CMarlo_OpenZRFormProc)(CMarlo_CA_OpenZRFormCB& holder, int& result);

class CMarlo_CA_OpenZRFormCB {
 public:
  CMarlo_CA_OpenZRFormCB() = default;
  // `flag`: the holder was made by the hosting program (kept for the callers, not read here).
  CMarlo_CA_OpenZRFormCB(CMarlo_OpenZRFormProc proc, void* user_data, bool flag)
      : proc_(proc), user_data_(user_data), flag_(flag) {}
  CMarlo_OpenZRFormProc GetProc() const { return proc_; }
  void* GetUserData() const { return user_data_; }
  bool GetFlag() const { return flag_; }

 private:
  CMarlo_OpenZRFormProc proc_ = nullptr;
  void* user_data_ = nullptr;
  bool flag_ = false;
};

class CMarlo_CA_Policy {
 public:
  // Installs the form callback (a default-constructed holder removes it); process-wide.
  static void set_callback(const CMarlo_CA_OpenZRFormCB& callback);
  static CMarlo_CA_OpenZRFormCB get_callback();
};

class CMarlo_ZRActivity : public CMarlo_CMEntity {
 public:
  // Installs the automatic state change callback (a default-constructed holder removes it); process-wide.
  // The callback is asked when an activity bound to a record becomes a view's current activity
  // (sumcmd_setactivity) while the record's state is one the setting VCSTORE_ZR_AUTO_ACTION's action leads
  // from.
  static void set_callback(const CMarlo_CA_AutoTransitionCB& callback);
  static CMarlo_CA_AutoTransitionCB get_callback();
  // Before the activity bound to the record becomes current: when VCSTORE_ZR_AUTO_ACTION names an action of
  // the record's type that leads from the record's state, asks the callback for it (after a log-on from the
  // record's identity; the callback may wait for a remote user's answer). 0 when nothing was needed or the
  // callback answered 0; 1001 when it answered otherwise; the log-on's code when it failed.
  static int AutoTransitionBeforeWork(const SUM_ZREntityID& id);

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
  // The records available as activities to the stream of the change-request enabled project: those bound
  // to the stream's activities, in the order of the activities, with their headlines in `headlines`.
  static int GetAvailZRActivities(const SUM_Project& project, const SUM_Stream& stream,
                                  SUM_ZREntityIDList& ids, std::vector<std::string>& headlines);

  // ---- The records a user can work on in a stream (the callback holders: marlo_avail_activities.h)
  // Registers the holder the next GetAvailZRActivitiesWithHeadings calls (a copy, process-wide; a holder
  // without function registers none). A call takes the holders registered when it starts and hands out to
  // them alone, whatever is registered while it waits for a log-on answer.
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
