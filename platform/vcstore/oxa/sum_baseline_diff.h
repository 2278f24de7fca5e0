// The comparison of two configurations of a project repository: streams or baselines (a baseline taken as
// its SUM_BaselineVR). A stream's configuration is the versions of its latest baselines and of its
// activities' change sets; a baseline's the versions it and the baselines it depends on select. The
// comparison gives one difference per activity whose change set holds versions that one side selects and
// the other does not, with those versions, optionally only for the versions of one component's repository.
//
// Change kinds (ours): 1 the first side selects versions of the activity and the second none; 2 the reverse;
// 3 both select some and the second every one the first does; 4 both select some and the first selects one
// the second does not. Differences come by activity id, their versions by repository tag and version id.
// Every method answers an int code (1002 for an object that does not exist, 1072 for a null one).
#ifndef VCSTORE_SUM_BASELINE_DIFF_H
#define VCSTORE_SUM_BASELINE_DIFF_H

#include "platform/vcstore/oxa/sum_oxa.h"

#include <vector>

class SUM_BaselineVR {
 public:
  SUM_BaselineVR() = default;
  explicit SUM_BaselineVR(const SUM_Baseline& baseline) : baseline_(baseline) {}
  const SUM_Baseline& baseline() const { return baseline_; }

 private:
  SUM_Baseline baseline_;
};

class BaselineDiff {
 public:
  enum { ONLY_FIRST = 1, ONLY_SECOND = 2, MORE_IN_SECOND = 3, MORE_IN_FIRST = 4 };
  BaselineDiff() = default;
  BaselineDiff(const SUM_Activity& activity, int kind, std::vector<SUM_Version> versions)
      : activity_(activity), kind_(kind), versions_(std::move(versions)) {}
  int activity(SUM_Activity& out) const;
  int kind() const { return kind_; }
  int versions(SUM_VersionList& out) const;

 private:
  SUM_Activity activity_;
  int kind_ = 0;
  std::vector<SUM_Version> versions_;
};

class BaselineDiffList {
 public:
  int count() const { return static_cast<int>(entries_.size()); }
  const BaselineDiff& at(int index) const { return entries_[static_cast<size_t>(index)]; }
  void append(const BaselineDiff& diff) { entries_.push_back(diff); }
  void clear() { entries_.clear(); }

 private:
  std::vector<BaselineDiff> entries_;
};

// Told of each component a component-limited comparison looks at.
class DiffBaselinesCb {
 public:
  virtual ~DiffBaselinesCb() = default;
  virtual void component_compared(const SUM_Component& component) const { (void)component; }
};

class BaselineDiff2 {
 public:
  // The two ints are kept for the callers.
  static int construct(const SUM_Stream& first, const SUM_Stream& second, int, int, BaselineDiff2& out);
  static int construct(const SUM_Stream& first, const SUM_BaselineVR& second, int, int, BaselineDiff2& out);
  static int construct(const SUM_BaselineVR& first, const SUM_Stream& second, int, int, BaselineDiff2& out);
  static int construct(const SUM_BaselineVR& first, const SUM_BaselineVR& second, int, int,
                       BaselineDiff2& out);

  // Every difference; `flags` is kept for the callers.
  int activity_diffs(int flags, BaselineDiffList& out) const;
  // The differences within the component's repository; `count` gets their number. The two ints are kept for
  // the callers.
  int activity_diffs(const SUM_Component& component, int, int, const DiffBaselinesCb& callback,
                     BaselineDiffList& out, int* count) const;

 private:
  struct Side {
    bool is_stream = false;
    SUM_VobObject object;
  };
  static int make(const Side& first, const Side& second, BaselineDiff2& out);
  int compare(const SUM_Component* component, BaselineDiffList& out) const;

  Side first_, second_;
};

#endif  // VCSTORE_SUM_BASELINE_DIFF_H
