/*
 * Finds the elements of a view whose shown version lacks something the chosen source has, and
 * reports them one by one. cmd_findmerge checks the record and enters findmerge, which opens the
 * copy area and collects elements into a Run, either by walking names and load scopes or from the
 * activities' change sets. source_known then checks that the source exists, which has to come
 * after the collecting because it searches the repositories of the elements met. Last, report sets
 * the shown version against the one from_version picks. The Run carries the view, the elements by
 * path and the first failure code through all of this.
 */
#include "platform/vcstore/cmd/cmd_findmerge.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/cmd/cmd_resolve_obj.h"
#include "platform/vcstore/cmd/meta_targets.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

// Compares the last path component as a number, so "/trunk/12" beats "/trunk/9". Of equal numbers
// the first candidate stays, and version 0 can win because the search starts at -1. A null list or
// an empty one gives -2.
extern "C" int cmd_findmerge_co_action_handler(const char*, void*, int count, cmd_co_candidate_t* candidates,
                                               void*, void*, void*) {
  int best = -2;
  long best_number = -1;
  for (int i = 0; candidates && i < count; ++i) {
    const char* id = candidates[i].version_id;
    const char* slash = id ? std::strrchr(id, '/') : nullptr;
    if (!slash || !slash[1]) continue;
    char* end = nullptr;
    long number = std::strtol(slash + 1, &end, 10);
    // Skips ids whose last component is not wholly a number: for "/trunk/LATEST" the conversion
    // stops at "L".
    if (*end != '\0' || number < 0) continue;
    if (number > best_number) {
      best_number = number;
      best = i;
    }
  }
  return best;
}

namespace vcstore {
namespace {

const char kBranchPrefix[] = ".../";
const char kLatestSuffix[] = "/LATEST";
// Folders nest no deeper than this below a name; a walk that goes deeper has met a cycle.
constexpr int kMaxDepth = 256;

// The text goes in as an argument and not as the format, so a percent sign in a path is printed as
// it stands.
void print(int kind, const std::string& text) { imsg_print(kind, "%s\n", IMSG_NO_CATALOGUE, text.c_str()); }

// One element the walk met, under the path the view shows it at.
struct Met {
  std::string path;  // absolute, "/" separators
  VobRecord vob;
  long long element = 0;
  long long from = 0;  // with activities: the change set's latest version of the element
};

// The run: the view, what the walk met and how the command ends.
struct Run {
  // A reference: the caller's record has to outlive the run.
  const cmd_findmerge_args_t& args;
  std::string root;  // the copy area's root
  // Its uuid lets report tell this view's own checkouts from those of others.
  ViewRecord view;
  std::map<std::string, Met> met;                  // by path: path order
  // Keeps an element reached twice, by two names or by a link and its folder, from being reported
  // twice. It also ends link cycles in walk.
  std::set<std::pair<long long, long long>> seen;  // (repository, element)
  int result = 0;

  explicit Run(const cmd_findmerge_args_t& a) : args(a) {}

  // Prints every failure but keeps the first code, so a run that meets 1002 and then 1072 returns
  // 1002. The caller decides whether to go on.
  void failed(int code, const std::string& text) {
    print(IMSG_KIND_ERROR, text);
    if (!result) result = code;
  }
};

// Makes a repository tag joinable below a copy-area root: "/sample" becomes "sample".
std::string tag_folder(const std::string& tag) {
  std::string out = slash_path(tag.c_str());
  while (!out.empty() && out[0] == '/') out.erase(0, 1);
  return out;
}

std::string id_of(const VobRecord& r, long long version) { return version_id(r, version); }

// Marks the element as seen before the folder filter, so a file left out by `directories_only`
// counts as seen too. `from` matters for activities alone; otherwise it stays 0 and from_version
// works out the version later.
void take(Run& run, const std::string& path, const VobRecord& vob, long long element, long long from = 0) {
  if (!run.seen.insert({vob.id, element}).second) return;
  if (run.args.directories_only && object_row(vob, element).mtype != kMtypeDirElement) return;
  Met m;
  m.path = path;
  m.vob = vob;
  m.element = element;
  m.from = from;
  run.met.emplace(path, m);
}

// Everything at and below `rel` (a path below the copy-area root) that the view shows.
void walk(Run& run, const std::string& rel, int depth, bool named) {
  // An empty `rel` stands for the copy-area root itself.
  const std::string path = run.root + (rel.empty() ? "" : "/" + rel);
  if (depth > kMaxDepth) {
    run.failed(TBS_ST_ERROR, "Unable to access \"" + path + "\": " + tbs_strerror(TBS_ST_ERROR));
    return;
  }
  VobRecord vob;
  long long element = 0;
  if (!resolve_area_path(rel, vob, element)) {
    struct stat st;
    // Only a name the caller gave deserves a message; what is met below a folder or through a link
    // is passed over silently.
    if (!named) return;
    // lstat does not follow links, so a dangling symbolic link still counts as present and gets
    // the warning, not the error.
    if (::lstat(path.c_str(), &st) == 0)
      print(IMSG_KIND_WARNING, "\"" + path + "\" is not an element of a repository; it is passed over.");
    else
      run.failed(TBS_ST_NOT_FOUND, "Unable to access \"" + path + "\": " + tbs_strerror(TBS_ST_NOT_FOUND));
    return;
  }
  const int mtype = object_row(vob, element).mtype;
  if (mtype == kMtypeSymlink) {
    if (!run.args.follow) return;
    VobRecord target_vob;
    long long target = 0;
    std::string target_rel;
    if (int code = follow_area_link(run.root, rel, target_vob, target, target_rel)) {
      run.failed(code, "Unable to follow the symbolic link \"" + path + "\": " + tbs_strerror(code));
      return;
    }
    // A folder is marked as seen before its children are visited, so a link that points back to a
    // folder above it stops here.
    if (run.seen.count({target_vob.id, target})) return;
    walk(run, target_rel, depth + 1, false);
    return;
  }
  // Has to come before the children, or the check for links to a folder already seen would not end
  // a cycle. A folder named twice is walked again, but take drops the repeats.
  take(run, path, vob, element);
  if (mtype != kMtypeDirElement) return;
  for (long long child : visible_children(vob, element))
    walk(run, (rel.empty() ? "" : rel + "/") + object_row(vob, child).name, depth + 1, false);
}

// The elements of the activities' change sets that the view shows, each with the set's latest version.
void walk_activities(Run& run) {
  for (const std::string& selector : caller_list(run.args.names, run.args.name_count)) {
    SUM_Activity activity;
    SUM_VersionList versions;
    int code = SUM_Activity::construct_from_selector(selector.c_str(), SUM_Vob(), 0, activity);
    // The change set is read only when the activity was found; either failure skips this selector
    // and the rest still run.
    if (!code) code = activity.change_set(versions);
    if (code) {
      run.failed(code, "Unable to read the change set of \"" + selector + "\": " + tbs_strerror(code));
      continue;
    }
    // The latest checked-in version of each element: the one that is no other's predecessor.
    std::map<std::pair<long long, long long>, std::vector<long long>> by_element;
    std::map<long long, VobRecord> vobs;
    for (const SUM_Version& v : versions) {
      const VobRecord& r = vob_handle_record(v.vob());
      VersionRow row = version_row(r, static_cast<long long>(v.dbid()));
      // A negative number marks a checkout, which is no version to merge from.
      if (row.number < 0) continue;
      vobs[r.id] = r;
      by_element[{r.id, row.element}].push_back(row.dbid);
    }
    for (const auto& entry : by_element) {
      const VobRecord& r = vobs[entry.first.first];
      // With versions 5, 6 and 7 whose predecessors are 4, 5 and 6, only 7 is missing from
      // `preds`, so 7 is the latest. If a set ends in several such versions, the last one listed
      // is taken.
      std::set<long long> preds;
      for (long long v : entry.second) preds.insert(version_row(r, v).pred);
      long long latest = 0;
      for (long long v : entry.second)
        if (!preds.count(v)) latest = v;
      if (!latest) continue;
      const std::string path_below = element_path(r, entry.first.second);
      const std::string rel = tag_folder(r.tag) + (path_below.empty() ? "" : "/" + path_below);
      const std::string path = run.root + "/" + rel;
      VobRecord shown;
      long long element = 0;
      // The repository's own path may show nothing in this view, or another element, so both
      // repository and element have to match.
      if (!resolve_area_path(rel, shown, element) || shown.id != r.id || element != entry.first.second) {
        print(IMSG_KIND_WARNING,
              "\"" + path + "\" of \"" + selector + "\" is not in the view; it is passed over.");
        continue;
      }
      auto found = run.met.find(path);
      if (found != run.met.end()) {
        // Several activities: the later version of the element wins.
        if (common_ancestor(r, found->second.from, latest) == found->second.from) found->second.from = latest;
        continue;
      }
      take(run, path, r, entry.first.second, latest);
    }
  }
}

// The version the source picks for the element; 0 when it picks none.
long long from_version(const Run& run, const Met& m) {
  // The sources have a fixed precedence: activities, then a view, then the selector. Each look-up
  // that fails gives 0, which drops the element quietly and does not fail the command.
  if (run.args.activities) return m.from;
  const VobRecord& r = m.vob;
  if (run.args.from_view && *run.args.from_view) {
    ViewRecord other;
    if (!find_view_by_tag(run.args.from_view, other) || other.storage.empty()) return 0;
    // The element's path is rebuilt below the other view's copy area and resolved there, so that
    // view's own choice of version is what counts.
    const std::string path_below = element_path(r, m.element);
    const std::string there =
        absolute_path(other.storage) + "/" + tag_folder(r.tag) + (path_below.empty() ? "" : "/" + path_below);
    vob_vob_h_t vobh = nullptr;
    vob_dbid_t dbid = 0;
    int mtype = 0;
    if (cmd_resolve_obj_long(there.c_str(), 0, 0, &vobh, &dbid, nullptr, &mtype, 0, nullptr) != 0) return 0;
    if (vob_handle_record(vobh).id != r.id) return 0;
    VersionRow v;
    // That path may show a different element in the other view, and a checkout there has a
    // negative number; both give 0.
    return find_version_row(r, static_cast<long long>(dbid), v) && v.element == m.element && v.number >= 0
               ? v.dbid
               : 0;
  }
  std::string selector = slash_path(run.args.from_selector);
  const size_t prefix = sizeof kBranchPrefix - 1;
  const size_t suffix = sizeof kLatestSuffix - 1;
  // For ".../dev/LATEST", 14 characters, the 4 of the prefix and 7 of the suffix leave "dev". The
  // size test refuses ".../LATEST", whose 10 characters would make one slash serve both ends and
  // leave no type name.
  if (selector.compare(0, prefix, kBranchPrefix) == 0 && selector.size() > prefix + suffix &&
      selector.compare(selector.size() - suffix, suffix, kLatestSuffix) == 0) {
    // The latest version of the element's branch of that type, wherever the branch sprouts.
    const std::string type_name = selector.substr(prefix, selector.size() - prefix - suffix);
    // The type is looked up in the element's own repository, since the query below compares that
    // repository's ids.
    long long type = find_type(r, kMtypeBranchType, type_name);
    if (!type) return 0;
    SqliteStmt q(vob_meta_db(r.storage).handle(),
                 "SELECT b.dbid FROM branch b JOIN object o ON o.dbid = b.dbid WHERE b.element = ?1 AND "
                 "o.type = ?2 ORDER BY b.dbid");
    q.bind(1, m.element).bind(2, type);
    // An element without a branch of this type has nothing to offer. With several, the lowest dbid
    // is used.
    if (!q.step()) return 0;
    return latest_version(r, q.int64(0));
  }
  const size_t ext = selector.find(TBS_VERSION_EXT);
  if (ext != std::string::npos) {
    vob_vob_h_t vobh = nullptr;
    vob_dbid_t dbid = 0;
    if (vob_resolve_vob_obj(run.args.from_selector, 0, 0, &vobh, &dbid) != 0) return 0;
    VersionRow v;
    // A version-extended name belongs to one element, so the other elements met under a folder get
    // 0 here.
    return vob_handle_record(vobh).id == r.id && find_version_row(r, static_cast<long long>(dbid), v) &&
                   v.element == m.element && v.number >= 0
               ? v.dbid
               : 0;
  }
  return pick_version(r, m.element, selector);
}

// Whether the source names what exists: a view by its tag, a branch type (".../<type>/LATEST") or a label
// type in a repository the command looks at (those of the elements met, or any when none was met). A name
// nothing knows is the command's failure (the look-ups' not-found), never a run without candidates.
bool source_known(Run& run) {
  if (run.args.activities) return true;
  if (run.args.from_view && *run.args.from_view) {
    ViewRecord other;
    if (find_view_by_tag(run.args.from_view, other)) return true;
    run.failed(TBS_ST_NOT_FOUND, "Unable to find the view \"" + std::string(run.args.from_view) +
                                     "\": " + tbs_strerror(TBS_ST_NOT_FOUND));
    return false;
  }
  const std::string selector = slash_path(run.args.from_selector);
  const size_t prefix = sizeof kBranchPrefix - 1;
  const size_t suffix = sizeof kLatestSuffix - 1;
  std::string name;
  int mtype = 0;
  // Splits the selector the same way as from_version; the two have to change together, or a form
  // would be checked as one thing and looked up as another.
  if (selector.compare(0, prefix, kBranchPrefix) == 0 && selector.size() > prefix + suffix &&
      selector.compare(selector.size() - suffix, suffix, kLatestSuffix) == 0) {
    name = selector.substr(prefix, selector.size() - prefix - suffix);
    mtype = kMtypeBranchType;
  } else if (!selector.empty() && selector[0] != '/' && selector.find(TBS_VERSION_EXT) == std::string::npos) {
    name = selector;
    mtype = kMtypeLabelType;
  } else {
    // Version ids and version-extended names are not checked here; one that matches nothing leads
    // to a run without candidates.
    return true;
  }
  std::vector<VobRecord> vobs;
  std::set<long long> listed;
  for (const auto& entry : run.met)
    if (listed.insert(entry.second.vob.id).second) vobs.push_back(entry.second.vob);
  if (vobs.empty()) vobs = all_vobs();
  // One repository that knows the type is enough; elements of the others simply get no version.
  for (const VobRecord& r : vobs)
    if (find_type(r, mtype, name)) return true;
  run.failed(TBS_ST_NOT_FOUND, std::string(mtype == kMtypeBranchType ? "Branch" : "Label") + " type \"" +
                                   name + "\" not found: " + tbs_strerror(TBS_ST_NOT_FOUND));
  return false;
}

// Each early return comes before the first callback, so a callback receives either both calls for
// an element or neither.
void report(Run& run, const Met& m, int& candidates) {
  vob_vob_h_t vobh = nullptr;
  vob_dbid_t to = 0;
  int mtype = 0;
  if (int code = cmd_resolve_obj_long(m.path.c_str(), 0, 0, &vobh, &to, nullptr, &mtype, 0, nullptr)) {
    run.failed(code, "Unable to access \"" + m.path + "\": " + tbs_strerror(code));
    return;
  }
  const VobRecord& r = m.vob;
  const long long from = from_version(run, m);
  const long long to_version = static_cast<long long>(to);
  // Zero means the source has no version of this element; equal versions leave nothing to merge.
  if (!from || from == to_version) return;
  long long base = 0;
  try {
    // A failure here is kept to this element, so the elements after it are still reported.
    base = common_ancestor(r, from, to_version);
  } catch (const VcsError& e) {
    run.failed(e.code(), "Unable to find the common ancestor of the versions of \"" + m.path +
                             "\": " + tbs_strerror(e.code()));
    return;
  }
  // The source version is already an ancestor. From /trunk/1 to /trunk/2 the base is /trunk/1, so
  // there is no candidate.
  if (base == from) return;
  const bool trivial = base == to_version;
  ++candidates;
  if (run.args.callback)
    run.args.callback(m.path.c_str(), vobh, to, static_cast<vob_dbid_t>(from), static_cast<vob_dbid_t>(base),
                      nullptr, trivial ? 1 : 0, nullptr);
  print(IMSG_KIND_PLAIN, "Needs Merge \"" + m.path + "\" [" + (trivial ? "(trivial) " : "") + "to " +
                             id_of(r, to_version) + " from " + id_of(r, from) + " base " + id_of(r, base) +
                             "]");
  for (const CheckoutRow& c : checkouts_of(r, m.element)) {
    // This view's own checkout and unreserved ones do not stand in the way of a merge's checkout,
    // so they give no warning.
    if (c.view_uuid == run.view.uuid || !c.reserved) continue;
    ViewRecord holder;
    print(IMSG_KIND_WARNING, "\"" + m.path + "\" is checked out reserved in the view \"" +
                                 (find_view_by_uuid(c.view_uuid, holder) ? holder.tag : c.view_uuid) + "\".");
  }
  if (run.args.callback) run.args.callback(m.path.c_str(), nullptr, to, 0, 0, nullptr, 0, nullptr);
}

int findmerge(const cmd_findmerge_args_t& args) {
  const bool have_source =
      args.activities || (args.from_view && *args.from_view) || (args.from_selector && *args.from_selector);
  // Refused before any copy area is opened.
  if (!have_source) return TBS_ST_INVALID;
  Run run(args);
  std::vector<std::string> names;
  if (!args.activities && !args.all) names = caller_list(args.names, args.name_count);
  // The view: the copy area of the first name, else of the current folder.
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return TBS_ST_NOT_FOUND;
  AreaPath at;
  try {
    open_area_path(names.empty() ? cwd : names.front().c_str(), at, AreaUse::read);
  } catch (const VcsError&) {
    // Without names the current folder was what just failed, so a second attempt would be
    // pointless. With names the current folder supplies the view, and the loop below reports the
    // bad name.
    if (names.empty()) throw;
    open_area_path(cwd, at, AreaUse::read);
  }
  run.root = at.root;
  run.view = at.view;
  if (args.activities) {
    walk_activities(run);
  } else if (names.empty()) {
    char** scopes = nullptr;
    int count = 0;
    if (int code = ws_get_scopes(at.area.get(), &scopes, &count)) return code;
    // Copied so that the C array is released before the walk, which may throw.
    std::vector<std::string> list(scopes, scopes + count);
    ws_free_scopes(scopes, count);
    for (const std::string& scope : list) walk(run, scope, 0, true);
  } else {
    for (const std::string& name : names) {
      std::string rel;
      try {
        AreaPath here;
        open_area_path(name.c_str(), here, AreaUse::read);
        // A run has one view; a name below another root is an error for that name and the others
        // go on.
        if (here.root != run.root) {
          run.failed(TBS_ST_INVALID, "\"" + name + "\" lies in another view.");
          continue;
        }
        rel = here.rel;
      } catch (const VcsError& e) {
        run.failed(e.code(), "Unable to access \"" + name + "\": " + tbs_strerror(e.code()));
        continue;
      }
      // Outside the try block: an exception from the walk itself ends the command and not just
      // this name.
      walk(run, rel, 0, true);
    }
  }
  if (!source_known(run)) return run.result;
  int candidates = 0;
  // The map is sorted by path, which gives the order of the reports.
  for (const auto& entry : run.met) report(run, entry.second, candidates);
  if (!candidates) print(IMSG_KIND_PLAIN, "No merge candidates were found.");
  return run.result;
}

}  // namespace
}  // namespace vcstore

using namespace vcstore;

int cmd_findmerge(cmd_findmerge_args_t* args) {
  if (!args || args->kind != CMD_FINDMERGE_KIND) return TBS_ST_INVALID;
  return vcs_call("cmd_findmerge", [&]() -> int {
    const int result = findmerge(*args);
    // The test aid fails the command once its report stands, so that its messages and candidates do.
    if (int code = fail_point("cmd_findmerge")) return code;
    return result;
  });
}
