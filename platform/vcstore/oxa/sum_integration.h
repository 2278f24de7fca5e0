// The integration state of a project repository: a deliver or a rebase in progress, one record per stream
// (the development stream that delivers or is rebased), written by the operation and read by any process.
// SUM_Deliver and SUM_Rebase answer the questions asked before an operation starts and run the operations.
// The state text op_state_string hands out is our own:
// "<deliver|rebase>;step=<n>;stream=<selector>;target=<selector>;view=<uuid>", opaque to callers.
//
// Life of an operation: it is prepared in memory (a deliver: start, prepare, prepare_view, prepare_acts; a
// rebase: start_new_rebase over a validated new configuration, prepare_view); its first run (do_deliver,
// do_rebase) writes the record, then checks out each element to merge in the target view and merges it with
// cmd_merge, notifying the installed callbacks. A merge that cannot be made alone stops the run; the record
// keeps the step (1 recorded without a view, 2 stopped at a merge, 3 every element merged). Any process
// reattaches (restart, rebase_in_progress) and runs on; an element whose checkout now carries a merge arrow
// from the version to merge counts as merged. complete checks the merges in and records the result; cancel
// undoes the checkouts. Both drop the record.
#ifndef VCSTORE_SUM_INTEGRATION_H
#define VCSTORE_SUM_INTEGRATION_H

#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/oxa/sum_integration_cb.h"
#include "platform/vcstore/oxa/sum_oxa.h"

#include <vector>

// Integration status values (op_status).
enum {
  SUM_OP_STATUS_OK = 0,
  SUM_OP_STATUS_NO_WORK = 42,           // nothing to deliver or to rebase
  SUM_OP_STATUS_DEVSTREAM_CKOUTS = 44,  // delivered work is checked out and the policy refuses it
  SUM_OP_STATUS_ACTS_CKOUTS = 79,       // delivered work is checked out; the checkouts stay behind
};
// The project policy that allows an integration while the work it takes is checked out.
enum { SUM_POLICY_INTEGRATE_WITH_CHECKOUTS = 17 };

namespace vcstore {
struct IntegrationItem;
}

class SUM_Integration {
 public:
  virtual ~SUM_Integration() = default;
  bool is_null() const { return stream_.is_null(); }
  // The stream the operation works for: the delivering stream, or the stream rebased.
  const SUM_Stream& op_stream() const { return stream_; }
  int op_status() const { return op_status_; }
  // The view the merges are made in (null until known).
  virtual int prepare_view(const SUM_View& view) = 0;
  virtual int cancel() = 0;
  // The activities the operation brings in.
  virtual int activities(SUM_ActivityList& out) const = 0;
  // Whether the operation asks the version-control callback before each change (kept; nothing asks here).
  void set_version_control(int on) { version_control_ = on; }
  void set_merge_options(int a, int b, int option, int d) {
    merge_options_[0] = a;
    merge_options_[1] = b;
    merge_options_[2] = option;
    merge_options_[3] = d;
  }
  // Checks the merged elements in (refused with 1001 while an element is not merged) and records the result.
  int complete();
  // Whether the activity is the integration activity of an operation, and of this one.
  int is_integration_activity(const SUM_Activity& activity, int& is_integration,
                              int& of_this_operation) const;
  int op_state_string(SUM_String& out) const;
  const SUM_Stream& op_source_stream() const { return source_; }
  const SUM_Stream& op_target_stream() const { return target_; }
  const SUM_View& op_target_view() const { return view_; }
  int op_posted() const { return posted_ ? 1 : 0; }
  // 1 when the target is the source's default deliver target.
  int op_is_default() const { return is_default_ ? 1 : 0; }
  int op_step() const { return step_; }

 protected:
  // The callbacks of a run, whichever operation installed them.
  struct Notify {
    SUM_ProgressCB progress;
    SUM_SortedVersionListCB sorted;
    SUM_ActionCB action;
    SUM_VerCtlProc verctl = nullptr;
    SUM_MergeProc merge = nullptr;
    void* data = nullptr;
  };
  // Reads the record of the stream's operation of that kind: 1002 when there is none.
  int load(const SUM_Stream& stream, int kind);
  // Writes the record (step, view, items, sources) of an operation not yet recorded; 1001 when the stream
  // already has an operation in progress.
  int record(int kind, const std::vector<vcstore::IntegrationItem>& items,
             const std::vector<long long>& sources);
  // Merges the elements not yet merged, in order, into the target view; stops at a merge that needs the
  // user (0, step 2). 0 and step 3 once all are merged.
  int run_merges(int kind);
  // Checks in (complete) or undoes (cancel) the operation's checkouts in the target view, then drops the
  // record.
  int finish(int kind, bool check_in);
  // Makes the operation's integration activity ("deliver.<stream>" or "rebase.<stream>", numbered when
  // taken) on the stream of the target view and makes it the view's current activity, so that the
  // operation's checkouts belong to it; complete and cancel make the view's own activity current again.
  int make_integration_activity();
  // What an operation does once its merges are checked in.
  virtual int completed() { return 0; }
  void action(const std::string& text) const;
  void progress(int kind, const char* text, int total, int current) const;

  SUM_Stream stream_, source_, target_;
  SUM_View view_;
  bool posted_ = false, is_default_ = false;
  int step_ = 0;
  std::string state_;
  int op_status_ = SUM_OP_STATUS_OK;
  int version_control_ = 1;
  int merge_options_[4] = {0, 0, 0, 0};
  bool recorded_ = false;
  Notify notify_;
  std::vector<long long> sources_;  // a deliver's activities or baselines, a rebase's new foundation
};

class SUM_Deliver : public SUM_Integration {
 public:
  // A deliver from the stream to its default deliver target (1002 when it has none), or to `target`;
  // 1001 when the stream has a deliver in progress.
  int start(const SUM_Stream& source);
  int start(const SUM_Stream& source, const SUM_Stream& target);
  // Activity mode: the stream's activities with checked-in work not yet delivered to the target; baseline
  // mode: the baselines given that are not delivered yet. Nothing left: op_status 42.
  int prepare();
  int prepare(const SUM_BaselineList& baselines);
  // The view must be an Oxa view of the target stream with a copy area (1072), not the target of another
  // operation (1001).
  int prepare_view(const SUM_View& view) override;
  // Narrows the deliver to the activities selected; `dependents` gets the undelivered activities of the
  // stream whose work the selected ones build on (the deliver cannot go on without them).
  int prepare_acts(const SUM_ActivityList& selected, SUM_ActivityList& dependents);
  // 1038 when work of the delivered activities is checked out: op_status 44 when the project's policy 17
  // refuses that, 79 when it allows it (the checkouts stay behind). `with_checkouts` gets those activities.
  int check_acts_wcos_policy(int flags, SUM_ActivityList& with_checkouts, SUM_ActivityList& unused);
  void set_callbacks(const SUM_DeliverCB& callbacks);
  int do_deliver();
  // Reattaches to the stream's deliver in progress (1002 when none); `for_cancel` is kept for the callers.
  int restart(const SUM_Stream& source, int for_cancel);
  int cancel() override;
  int activities(SUM_ActivityList& out) const override;

  static int has_deliver_in_progress(const SUM_Stream& stream, int& in_progress);
  // With the state text, and the target view (flag 0) or none (flag 1: the view is not known here).
  static int has_deliver_in_progress(const SUM_Stream& stream, int& in_progress, SUM_String& op_state,
                                     int& flag, SUM_View& view);
  // Whether a deliver from the stream (to its default target, or to `target`) must be posted: when the
  // target stream is mastered by another replica.
  static int must_post_deliver(const SUM_Stream& stream, int& flag);
  static int must_post_deliver(const SUM_Stream& stream, const SUM_Stream& target, int& flag);
  // The deliver in progress from the stream, with `found` false when there is none.
  static int get_details(const SUM_Stream& stream, SUM_Deliver& delivery, bool& found);
  // Mode 0 asks whether the stopped deliver's checkouts are in the view (1038 when they are, 0 when the view
  // holds none); mode 1 undoes them (uncheckout in the view's copy area).
  static int reset_deliver_view(const SUM_Stream& stream, const SUM_View& view, int mode);

 private:
  int gather_items(std::vector<vcstore::IntegrationItem>& items) const;
  bool baseline_mode_ = false;
};

class SUM_NewConfig;

class SUM_Rebase : public SUM_Integration {
 public:
  // A rebase of the new configuration's stream onto its foundation; takes the configuration over. NULL when
  // the stream has an operation in progress or the configuration is none.
  static SUM_Rebase* start_new_rebase(SUM_NewConfig* config);
  SUM_Rebase() = default;
  ~SUM_Rebase() override;
  SUM_Rebase(const SUM_Rebase&) = delete;
  SUM_Rebase& operator=(const SUM_Rebase&) = delete;
  // The development view the rebase merges into: an Oxa view of the stream with a copy area (1072).
  int prepare_view(const SUM_View& view) override;
  void set_callbacks(const SUM_RebaseCB& callbacks);
  int do_rebase();
  int cancel() override;
  int activities(SUM_ActivityList& out) const override;

  static int has_rebase_in_progress(const SUM_Stream& stream, int& flag);
  // With the state text, the view the rebase runs in, the new configuration (none here) and the config-spec
  // id (the step).
  static int has_rebase_in_progress(const SUM_Stream& stream, int& flag, SUM_String& op_state, SUM_View& view,
                                    void*& new_config, int& config_spec_id);
  // The rebase in progress for the stream (1002 when none); the caller owns it.
  static int rebase_in_progress(const SUM_Stream& stream, SUM_Rebase*& out, int flags);
  // 0 when the rebase runs in that view, else 1072.
  int verify_view_is_rip_view(const SUM_View& view) const;

 private:
  int completed() override;
  SUM_NewConfig* config_ = nullptr;
  SUM_RebaseCB rebase_cb_;
};

// Whether a deliver or rebase in progress has the view as its target (`busy` 1).
extern "C" int sum_view_integration_in_progress(view_handle_t view, int* busy);

#endif  // VCSTORE_SUM_INTEGRATION_H
