// The checkout-action callback objects. The libraries' checkout routine asks the object (through proc() and
// proc_data()) which candidate version to check out; the object records what it saw so that the caller can
// explain a failed checkout afterwards (was_called, candidate_flag, branch_name), and the checkout's caller
// records in it what the checkout wrote (written).
#ifndef WQWEB_WQW_CO_ACT_H
#define WQWEB_WQW_CO_ACT_H

#include "platform/vcstore/cmd/cmd_checkout.h"

class WQW_CoAct {
 public:
  WQW_CoAct();
  WQW_CoAct(cmd_co_action_proc_t callback, void* user_data);
  virtual ~WQW_CoAct();
  WQW_CoAct(const WQW_CoAct&) = delete;
  WQW_CoAct& operator=(const WQW_CoAct&) = delete;

  // Answers -2 at once when the first candidate asks for no choice; otherwise records the first candidate's
  // flag and branch name and answers the callback's choice (-2 without a callback).
  virtual int select_version(const char* element, int count, cmd_co_candidate_t* candidates, void* x4,
                             void* x5, void* x6);
  // The libraries' callback shape: calls select_version of the object given as user data.
  static int dispatch(const char* element, void* user_data, int count, cmd_co_candidate_t* candidates,
                      void* x4, void* x5, void* x6);
  cmd_co_action_proc_t proc() const { return &WQW_CoAct::dispatch; }
  void* proc_data() { return this; }

  bool was_called() const { return was_called_; }
  bool candidate_flag() const { return candidate_flag_; }
  // The last name of the first candidate's branch path (libraries' heap), or NULL.
  const char* branch_name() const { return branch_name_; }
  // The version whose text the checkout writes into the copy area's file (cmd_checkout's `written`), as its
  // caller recorded it; 0 before.
  vob_dbid_t written() const { return written_; }
  void set_written(vob_dbid_t version) { written_ = version; }

 protected:
  // Steps shared by both forms: the candidate flag and the branch name of the first candidate.
  void record_first_candidate(const cmd_co_candidate_t* candidates);

  cmd_co_action_proc_t callback_;
  void* user_data_;
  bool was_called_;
  bool candidate_flag_;
  char* branch_name_;
  vob_dbid_t written_ = 0;
};

// A checkout that always lets the find-merge action choose (the branch's latest version) and says so when
// that is not the version loaded in the view: a hijacked element is then refused (wqw_lib 197, -1), any
// other gets the warning wqw_lib 198.
class WQW_ForcedLatestCoAct : public WQW_CoAct {
 public:
  explicit WQW_ForcedLatestCoAct(bool hijacked);
  ~WQW_ForcedLatestCoAct() override;

  int select_version(const char* element, int count, cmd_co_candidate_t* candidates, void* x4, void* x5,
                     void* x6) override;

 private:
  bool hijacked_;
};

#endif  // WQWEB_WQW_CO_ACT_H
