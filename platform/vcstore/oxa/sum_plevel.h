// A promotion level of baselines: one of the names a project repository knows. Every project repository
// knows "REJECTED", "INITIAL", "BUILT", "TESTED" and "RELEASED", and the levels its baselines and projects
// already carry.
#ifndef VCSTORE_SUM_PLEVEL_H
#define VCSTORE_SUM_PLEVEL_H

#include "platform/vcstore/view/sum_view.h"

#include <string>

class SUM_PLevel {
 public:
  SUM_PLevel() = default;
  // The level of that name in the repository: 1002 for a name it does not know, 1072 for no name or no
  // repository. `flags` is kept for the callers.
  static int construct_from_string(const char* name, vob_vob_h_t vob, int flags, SUM_PLevel& out);
  bool is_null() const { return name_.empty(); }
  int name(SUM_String& out) const;
  const std::string& text() const { return name_; }
  vob_vob_h_t vob() const { return vob_; }

 private:
  friend class SUM_Baseline;
  SUM_PLevel(vob_vob_h_t vob, const std::string& name) : vob_(vob), name_(name) {}
  vob_vob_h_t vob_ = nullptr;
  std::string name_;
};

#endif  // VCSTORE_SUM_PLEVEL_H
