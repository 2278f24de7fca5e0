// The integration state of a project repository: a deliver or a rebase in progress, one record per stream
// (the development stream that delivers or is rebased), written by the operation and read by any process.
// SUM_Deliver and SUM_Rebase answer the questions asked before an operation starts; the operations
// themselves are not part of this stand-in yet. The state text op_state_string hands out is our own:
// "<deliver|rebase>;step=<n>;stream=<selector>;target=<selector>;view=<uuid>", opaque to callers.
#pragma once

#include "platform/vcstore/cmd_view.h"
#include "platform/vcstore/sum_oxa.h"

class SUM_Integration {
 public:
  virtual ~SUM_Integration() = default;
  bool is_null() const { return stream_.is_null(); }
  int op_state_string(SUM_String& out) const;
  const SUM_Stream& op_source_stream() const { return source_; }
  const SUM_Stream& op_target_stream() const { return target_; }
  const SUM_View& op_target_view() const { return view_; }
  int op_posted() const { return posted_ ? 1 : 0; }
  // 1 when the target is the source's default deliver target.
  int op_is_default() const { return is_default_ ? 1 : 0; }
  int op_step() const { return step_; }

 protected:
  // Reads the record of the stream's operation of that kind: 1002 when there is none.
  int load(const SUM_Stream& stream, int kind);
  SUM_Stream stream_, source_, target_;
  SUM_View view_;
  bool posted_ = false, is_default_ = false;
  int step_ = 0;
  std::string state_;
};

class SUM_Deliver : public SUM_Integration {
 public:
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
};

class SUM_Rebase : public SUM_Integration {
 public:
  static int has_rebase_in_progress(const SUM_Stream& stream, int& flag);
  // With the state text, the view the rebase runs in, the new configuration (none here) and the config-spec
  // id (the step).
  static int has_rebase_in_progress(const SUM_Stream& stream, int& flag, SUM_String& op_state, SUM_View& view,
                                    void*& new_config, int& config_spec_id);
  // The rebase in progress for the stream (1002 when none); the caller owns it.
  static int rebase_in_progress(const SUM_Stream& stream, SUM_Rebase*& out, int flags);
  // 0 when the rebase runs in that view, else 1072.
  int verify_view_is_rip_view(const SUM_View& view) const;
};

// Whether a deliver or rebase in progress has the view as its target (`busy` 1).
extern "C" int sum_view_integration_in_progress(view_handle_t view, int* busy);
