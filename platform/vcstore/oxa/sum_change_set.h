// An activity's change set grouped by element: SUM_ChangeSetElement holds one element and the versions of
// the change set on it, and answers the earliest and the latest of them along their predecessors.
#ifndef VCSTORE_SUM_CHANGE_SET_H
#define VCSTORE_SUM_CHANGE_SET_H

#include "platform/vcstore/oxa/sum_oxa.h"

class SUM_ChangeSetElement {
 public:
  SUM_ChangeSetElement() = default;
  explicit SUM_ChangeSetElement(const SUM_Element& element) : element_(element) {}

  const SUM_Element& element() const { return element_; }
  const SUM_VersionList& versions() const { return versions_; }
  void add_version(const SUM_Version& version) { versions_.append(version); }
  // The version of the set that no other version of the set has as its predecessor (1002 for no versions,
  // 1001 when the versions form no single line).
  int latest_version(SUM_Version& out) const;
  // The version of the set whose predecessor lies outside the set.
  int earliest_version(SUM_Version& out) const;
  // The predecessor of the earliest version: the version the activity started from.
  int pred_version(SUM_Version& out) const;

 private:
  SUM_Element element_;
  SUM_VersionList versions_;
};

using SUM_ChangeSetElementList = SUM_ObjectList<SUM_ChangeSetElement>;

#endif  // VCSTORE_SUM_CHANGE_SET_H
