/*
 * Makes baselines of a stream's components from the versions the stream now selects. construct
 * ties a configuration to a checked stream; realize then compares each component with its latest
 * baseline, makes new baselines where they differ, and commits them as one change. What happened
 * to each component is gathered in a list of reports, which go to the caller's callback only after
 * the commit. A separate helper lists the stream's latest baselines that have no labels yet.
 */
#include "platform/vcstore/oxa/sum_virtual_config.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/oxa_baselines.h"
#include "platform/vcstore/oxa/oxa_config.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/view_change.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace vcstore;

namespace {

long long id_of(const SUM_VobObject& o) { return static_cast<long long>(o.dbid()); }

// A baseline name not yet taken: the name, else with ".<component>", else with ".<n>" added.
std::string free_name(const VobRecord& r, const std::string& name, const std::string& component) {
  // For the name "REL" and component "core" the tries are "REL", "REL.core", "REL.core.2",
  // "REL.core.3" and so on, until one is free.
  if (!find_oxa(r, kOxaBaseline, name)) return name;
  const std::string with_component = name + "." + component;
  if (!find_oxa(r, kOxaBaseline, with_component)) return with_component;
  for (int n = 2;; ++n) {
    const std::string numbered = with_component + "." + std::to_string(n);
    if (!find_oxa(r, kOxaBaseline, numbered)) return numbered;
  }
}

}  // namespace

int SUM_VirtualConfig::construct(const SUM_Stream& stream, const SUM_ProgressCB&, SUM_VirtualConfig& out,
                                 int* flags) {
  out = SUM_VirtualConfig();
  if (flags) *flags = 0;
  if (stream.is_null()) return TBS_ST_INVALID;
  return with_record("SUM_VirtualConfig::construct", stream.vob(), [&](const VobRecord& r) -> int {
    ensure_oxa(r);
    OxaRow row;
    // An id may exist yet belong to another kind of object, so the kind is checked too. The stream
    // is stored only after this, which leaves a refused configuration null.
    if (!find_oxa_row(r, id_of(stream), row) || row.kind != kOxaStream) return TBS_ST_NOT_FOUND;
    out.stream_ = stream;
    return 0;
  });
}

// Returns 0 even when some components were passed over: not_all_created tells of those that
// failed, and the reports tell of those without changes. The created list holds just the baselines
// made by this call.
int SUM_VirtualConfig::realize(const char* basename, int, int, const char* view_tag, const char* description,
                               const MakeBaselinesCb& callback, SUM_BaselineList& created,
                               int* not_all_created) const {
  created.clear();
  if (!not_all_created || stream_.is_null()) return TBS_ST_INVALID;
  *not_all_created = 0;
  SUM_View view;
  if (int code = SUM_View::construct_from_tag(view_tag ? view_tag : "", view)) return code;
  SUM_Project project;
  int uses_basename = 0;
  if (int code = stream_.project(project)) return code;
  if (int code = project.basename_used(&uses_basename)) return code;
  const std::string given = basename ? basename : "";
  // The base name must be given exactly when the project uses one: a missing name is refused if it
  // does, and a given name if it does not.
  if (given.empty() == (uses_basename != 0)) return TBS_ST_INVALID;
  if (!current_identity().known) return TBS_ST_PERMISSION_DENIED;

  // The components first, so that no lock is held while the callback runs.
  std::vector<MakeBaselinesCb> reports;
  int code = with_record("SUM_VirtualConfig::realize", stream_.vob(), [&](const VobRecord& r) -> int {
    const long long stream = id_of(stream_);
    // Baselines of a stream change that stream: its owner or an administrator, whoever owns it.
    require_oxa_change(oxa_row(r, stream));
    // Read before the loop makes anything, so components are compared with the baselines that
    // stood before this call.
    const std::vector<long long> latest = stream_latest_baselines(r, stream);
    const std::string level = default_promotion_level(r);
    vob_vob_h_t vobh = vob_handle_of(r);
    // The baselines are made all or none.
    MetaChange all(r);
    for (long long component : stream_components(r, stream)) {
      MakeBaselinesCb report = callback;
      report.component = SUM_Component(vobh, static_cast<vob_dbid_t>(component));
      // A failure here costs just this component: it is reported as not created and the loop goes
      // on, so the others are still committed.
      if (fail_point("SUM_VirtualConfig::realize.component")) {
        report.result_kind = SUM_MKBL_NOT_CREATED;
        *not_all_created = 1;
        reports.push_back(report);
        continue;
      }
      std::vector<long long> versions = stream_component_versions(r, stream, component);
      // Both version lists are sorted before they are compared, so a different order alone does
      // not count as a change. A component without a latest baseline is never unchanged and gets
      // its first one.
      std::sort(versions.begin(), versions.end());
      bool unchanged = false;
      for (long long b : latest) {
        if (baseline_row(r, b).component != component) continue;
        std::vector<long long> had = baseline_versions(r, b);
        std::sort(had.begin(), had.end());
        unchanged = had == versions;
      }
      if (unchanged) {
        report.result_kind = SUM_MKBL_NO_CHANGES;
        reports.push_back(report);
        continue;
      }
      SUM_String name;
      SUM_String scratch;
      // Leaving here skips the commit, so a name that cannot be computed gives up the baselines
      // made for earlier components as well.
      if (int named = SUM_Baseline::compute_baseline_name(given.c_str(), stream_, report.component, 1, 0,
                                                          scratch, name))
        return named;
      const long long baseline = make_baseline(r, free_name(r, name.string(), oxa_row(r, component).name),
                                               component, stream, "", versions);
      // Puts the caller's description on the baseline's creation event; a null description becomes
      // an empty comment.
      SqliteStmt comment(vob_meta_db(r.storage).handle(),
                         "UPDATE event SET comment = ?2 WHERE object = ?1 AND kind = ?3");
      comment.bind(1, baseline).bind_utf8(2, description ? description : "").bind(3, kEventCreate).run();
      // A repository without a default level leaves the new baseline's level as make_baseline set
      // it.
      if (!level.empty()) set_baseline_promotion_level(r, baseline, level);
      await_labelling(r, baseline);
      report.baseline = SUM_Baseline(vobh, static_cast<vob_dbid_t>(baseline));
      report.result_kind = SUM_MKBL_CREATED;
      created.append(report.baseline);
      reports.push_back(report);
    }
    all.commit();
    return 0;
  });
  if (code != 0) {
    // The lambda may have added baselines before it failed. They were not committed, so the caller
    // must not see them.
    created.clear();
    *not_all_created = 0;
    return code;
  }
  // Reports go out in component order. Each is a copy of the same callback, so a null proc in the
  // first means there is nobody to tell. A non-zero result stops further reports but undoes
  // nothing, as the baselines are already committed.
  for (const MakeBaselinesCb& report : reports) {
    if (report.proc == nullptr) break;
    int result = 0;
    report.proc(report, result);
    if (result != 0) break;
  }
  return 0;
}

// Goes through the stream's latest baselines and keeps those whose labelling status is kLabelNone;
// the list is empty when there are none.
int sum_utl_find_unlabeled_latest_bls(const SUM_VirtualConfig& config, SUM_BaselineList& out) {
  out.clear();
  const SUM_Stream& stream = config.stream();
  if (stream.is_null()) return TBS_ST_INVALID;
  return with_record("sum_utl_find_unlabeled_latest_bls", stream.vob(), [&](const VobRecord& r) {
    vob_vob_h_t vobh = vob_handle_of(r);
    for (long long b : stream_latest_baselines(r, id_of(stream)))
      if (labeling_status(r, b) == kLabelNone) out.append(SUM_Baseline(vobh, static_cast<vob_dbid_t>(b)));
    return 0;
  });
}
