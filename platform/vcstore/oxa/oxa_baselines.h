// What a project repository keeps about baselines beyond their rows in oxa_model.h: the promotion levels of
// the repository (an ordered list and its default), each baseline's promotion level and labelling state,
// and the dependencies of composite baselines; and what streams hold of baselines (their configuration's
// components, their latest baselines, the streams founded on a baseline). The tables are made on first use.
// These functions run under the site lock and fail by throwing VcsError.
#ifndef VCSTORE_OXA_BASELINES_H
#define VCSTORE_OXA_BASELINES_H

#include "platform/vcstore/site/site_registry.h"

#include <string>
#include <vector>

namespace vcstore {

// Labelling states of a baseline.
enum {
  kLabelNone = 0,
  kLabelIncremental = 1,
  kLabelFull = 2,
  kLabelInitial = 3,
  kLabelNoVersions = 4,
};

// The promotion levels, lowest first; none when the repository has no list.
std::vector<std::string> promotion_levels(const VobRecord& r);
// The default level; "" when none is set.
std::string default_promotion_level(const VobRecord& r);
// Replaces the list and its default (which must be one of the levels, or "" for none): 1072 for an empty,
// blank-holding or repeated level, or a default not in the list.
void set_promotion_levels(const VobRecord& r, const std::vector<std::string>& levels,
                          const std::string& default_level);
// The position of a level in the list; -1 when it is none of them.
int promotion_rank(const VobRecord& r, const std::string& level);

// A baseline's promotion level; "" when it has none.
std::string baseline_promotion_level(const VobRecord& r, long long baseline);
// 1002 for a level the repository does not list; "" takes the level away.
void set_baseline_promotion_level(const VobRecord& r, long long baseline, const std::string& level);

// A baseline's labelling state (kLabel...): the state a labelling recorded; else 3 for an initial baseline,
// 0 for one never labelled, and 2 or 1 for one labelled at its making, by its level ("full" or not).
int labeling_status(const VobRecord& r, long long baseline);
// Records the state; a labelled state also marks the baseline labelled.
void set_labeling_status(const VobRecord& r, long long baseline, int status);

// Makes `baseline` depend on `depends_on` (a composite baseline): 1072 for itself, or for a dependency
// that would come back to it.
void add_baseline_dependency(const VobRecord& r, long long baseline, long long depends_on);

// The components of the stream's configuration: those of its foundation baselines, then those it has
// timelines of, each once, by dbid.
std::vector<long long> stream_components(const VobRecord& r, long long stream);
// The stream's baseline of the component: its foundation baseline of it; 0 when it has none.
long long stream_foundation_baseline(const VobRecord& r, long long stream, long long component);
// The latest baseline of each component of the configuration: the last one made on the stream's timeline
// of it, else the stream's foundation baseline of it.
std::vector<long long> stream_latest_baselines(const VobRecord& r, long long stream);
// The streams whose foundation holds the baseline, by dbid.
std::vector<long long> streams_using_baseline(const VobRecord& r, long long baseline);
// The baselines and, deepest last, every baseline they depend on, each once.
std::vector<long long> baseline_closure(const VobRecord& r, const std::vector<long long>& baselines);
// The baseline before this one on its timeline, else the baseline the timeline starts from; 0 for none.
long long predecessor_baseline(const VobRecord& r, long long baseline);

}  // namespace vcstore

#endif  // VCSTORE_OXA_BASELINES_H
