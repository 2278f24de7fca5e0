// SUM_PLevel: a promotion level of a project repository, a value naming the repository and the level's
// text; a default-made level is null. The repository keeps its levels as an ordered list, lowest first,
// with one of them its default (oxa_baselines.h).
#ifndef VCSTORE_SUM_PLEVEL_H
#define VCSTORE_SUM_PLEVEL_H

#include "platform/vcstore/oxa/sum_oxa.h"

#include <string>
#include <utility>

class SUM_PLevel;
using SUM_PLevelList = SUM_ObjectList<SUM_PLevel>;

class SUM_PLevel {
 public:
  SUM_PLevel() = default;

  // The repository's levels, lowest first (none when it keeps no list): 0, 1072 for a null repository.
  static int get_plevels(const SUM_Vob& vob, SUM_PLevelList& out);
  // The repository's default level: 1002 when it has none.
  static int get_def_plevel(const SUM_Vob& vob, SUM_PLevel& out);
  // The level of that text in the repository: 1002 when it keeps no such level. `flags` is kept for the
  // callers.
  static int construct_from_string(const char* text, const SUM_Vob& vob, int flags, SUM_PLevel& out);

  bool is_null() const { return vob_ == nullptr; }
  vob_vob_h_t vob() const { return vob_; }
  // The level's text ("" for a null level).
  const char* string() const { return name_.c_str(); }
  bool operator==(const SUM_PLevel& other) const { return vob_ == other.vob_ && name_ == other.name_; }

 private:
  SUM_PLevel(vob_vob_h_t vob, std::string name) : vob_(vob), name_(std::move(name)) {}
  friend class SUM_Baseline;

  vob_vob_h_t vob_ = nullptr;
  std::string name_;
};

#endif  // VCSTORE_SUM_PLEVEL_H
