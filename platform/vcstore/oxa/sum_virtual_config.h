// Making baselines of a stream: SUM_VirtualConfig stands for the configuration a stream's rules select now.
// realize makes a baseline of each of its components whose selected versions differ from the component's
// latest baseline on the stream, and reports every component to a MakeBaselinesCb; labelling the made
// baselines (SUM_Baseline::upgrade_baselines) reports to a LabelBaselinesCb. A callback record carries the
// function and its user data; the library fills in the rest of a copy of it and calls the function with
// that copy and a result, which the function sets (0 goes on; any other value ends the walk).
#ifndef VCSTORE_SUM_VIRTUAL_CONFIG_H
#define VCSTORE_SUM_VIRTUAL_CONFIG_H

#include "platform/vcstore/oxa/sum_integration_cb.h"
#include "platform/vcstore/oxa/sum_oxa.h"

// Result kinds of a component in realize.
enum { SUM_MKBL_CREATED = 1, SUM_MKBL_NOT_CREATED = 2, SUM_MKBL_NO_CHANGES = 3 };

class MakeBaselinesCb {
 public:
  typedef void (*proc_t)(const MakeBaselinesCb& record, int& result);
  explicit MakeBaselinesCb(proc_t function = nullptr, void* user_data = nullptr)
      : proc(function), data(user_data) {}
  proc_t proc;
  void* data;
  // Filled by the library.
  SUM_Component component;
  SUM_Baseline baseline;  // null unless made
  int result_kind = 0;
};

// Events of a baseline's labelling.
enum { SUM_LABEL_BEGIN = 0, SUM_LABEL_DONE = 1, SUM_LABEL_FAILED = 2, SUM_LABEL_ALREADY = 3 };

class LabelBaselinesCb {
 public:
  typedef void (*proc_t)(const LabelBaselinesCb& record, int& result);
  explicit LabelBaselinesCb(proc_t function = nullptr, void* user_data = nullptr)
      : proc(function), data(user_data) {}
  proc_t proc;
  void* data;
  // Filled by the library.
  SUM_Baseline baseline;
  bool full = false;
  int event_kind = 0;
};

class SUM_VirtualConfig {
 public:
  // The configuration of the stream: 1072 for a null stream, 1002 for one that does not exist. `flags` (may
  // be NULL) gets 0.
  static int construct(const SUM_Stream& stream, const SUM_ProgressCB& progress, SUM_VirtualConfig& out,
                       int* flags);

  // Makes the baselines, named by the project's naming template from `basename` (a taken name gets
  // ".<component>", then ".<n>", added), with `description` as their creation comment, the repository's
  // default promotion level and no labels, in the view's name. Each component is reported: made (1), could
  // not be made (2; `not_all_created` set; the test aid "SUM_VirtualConfig::realize.component" fails one),
  // or no changes since its latest baseline (3). `created` gets the made ones in component order. 1002 for
  // a view that does not exist, 1072 for a basename the template does not take or needs and lacks, 1006
  // when the caller is no site user or neither the stream's owner nor an administrator (view_change.h,
  // before anything is made). The two ints are kept for the callers.
  int realize(const char* basename, int flags, int reserved, const char* view_tag, const char* description,
              const MakeBaselinesCb& callback, SUM_BaselineList& created, int* not_all_created) const;

  const SUM_Stream& stream() const { return stream_; }

 private:
  SUM_Stream stream_;
};

// The latest baselines of the configuration's stream that are not labelled.
int sum_utl_find_unlabeled_latest_bls(const SUM_VirtualConfig& config, SUM_BaselineList& out);

#endif  // VCSTORE_SUM_VIRTUAL_CONFIG_H
