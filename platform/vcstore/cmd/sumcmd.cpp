/*
 * Runs the Oxa commands behind a C interface. Each entry point tests its record, then hands its
 * work to sumcmd_call as a lambda; inside it, bad input and refusals are thrown as VcsError. The
 * usual path is to turn the caller's selectors into a repository record and object number, check
 * the rights or the repository, and only then call the model functions that write. The one state
 * the commands share is the installed before-work call, which sumcmd_setactivity asks.
 */
#include "platform/vcstore/cmd/sumcmd.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/oxa/oxa_config.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/view_change.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <atomic>
#include <string>
#include <vector>

using namespace vcstore;

namespace {

// Caller-given lists are bounded before anything is read from them.
constexpr int kMaxList = 4096;

// Atomic because it may be installed on one thread while a command reads it on another. Null means
// that nothing is asked.
std::atomic<sumcmd_before_work_fn> g_before_work{nullptr};

// A repository record and the number of an object in it. find_selected and parent_folder fill
// both, and the model calls take them as a pair.
struct Found {
  VobRecord vob;
  long long dbid = 0;
};

// The records' optional strings may be null, and building a std::string from a null pointer is
// undefined.
std::string text_or_empty(const char* text) { return text ? text : ""; }

// The Oxa object of that kind a selector names; a selector without "@<tag>" is looked up in `default_vob`.
Found find_selected(const std::string& selector, int kind, const std::string& default_vob) {
  // Tested before the default is appended: an empty selector would otherwise become just
  // "@\sample" and no longer look empty.
  if (selector.empty()) throw VcsError(TBS_ST_INVALID, "empty selector");
  std::string text = selector;
  // With the default "\sample", "project:p1" becomes "project:p1@\sample". A selector with its own
  // "@" keeps its repository, and without a default the text goes to the resolver as given.
  if (text.find('@') == std::string::npos && !default_vob.empty()) text += "@" + default_vob;
  vob_vob_h_t vobh = nullptr;
  vob_dbid_t dbid = 0;
  if (int code = cmd_resolve_general(text.c_str(), 0, 0, 0, &vobh, &dbid, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr))
    throw VcsError(code, "selector not found");
  Found f{vob_handle_record(vobh), static_cast<long long>(dbid)};
  OxaRow row;
  // Resolving does not check the kind. A stream's selector given to sumcmd_rmproject ends here as
  // not found, so callers can rely on the row being of the kind they asked for.
  if (!find_oxa_row(f.vob, f.dbid, row) || row.kind != kind) throw VcsError(TBS_ST_NOT_FOUND, "another kind");
  return f;
}

// A new object's name and repository from a plain name or a selector "<word>:<name>@<tag>".
void name_and_vob(const std::string& text, std::string& name, std::string& vob) {
  char n[1024], v[1024];
  int kind = 0;
  if (int code = vob_utl_parse_objsel(text.c_str(), 0, &kind, sizeof n, n, sizeof v, v)) throw VcsError(code);
  // A plain name is taken whole and leaves `vob` as the caller set it, so a default put there
  // beforehand stays in force.
  if (kind == VOB_OBJSEL_PNAME) return void(name = text);
  name = n;
  // Only a repository the selector names replaces the caller's default: "folder:docs@\sample"
  // gives the name "docs" and the repository "\sample".
  if (*v) vob = v;
}

VobRecord vob_by_tag(const std::string& tag) {
  VobRecord r;
  if (tag.empty() || !find_vob_by_tag(tag, r)) throw VcsError(TBS_ST_NOT_FOUND, "no such repository");
  return r;
}

// A new object lies in its parent's repository: a repository its selector names is that one (1072 for
// another, 1002 for none known), checked before anything is made, so that no object is made elsewhere than
// its name says.
void require_parent_vob(const std::string& named, const VobRecord& parent) {
  // With no repository named there is nothing to contradict, and the object simply goes where its
  // parent is.
  if (named.empty()) return;
  VobRecord r;
  if (!find_vob_by_tag(checked_vob_tag(named), r)) throw VcsError(TBS_ST_NOT_FOUND, "no such repository");
  // Compares the records' ids and not the tag texts, so the spelling of the tag does not matter
  // once it finds the same repository.
  if (r.id != parent.id) throw VcsError(TBS_ST_INVALID, "the name's repository is not the parent's");
}

// The name a command works on. The count must lie in 1 to kMaxList before the array is read; names
// after the first are accepted but not used.
std::string first_name(const char* const* names, int count) {
  if (!names || count < 1 || count > kMaxList || !names[0]) throw VcsError(TBS_ST_INVALID, "no name");
  return names[0];
}

// The parent folder: the root folder for none or "RootFolder".
Found parent_folder(const char* parent, const std::string& vob) {
  std::string p = text_or_empty(parent);
  if (p.empty() || p == kRootFolder) {
    // The root folder has no selector here, so the repository must come from `vob`; an empty tag
    // is refused as not found. The number ensure_oxa answers then serves as the folder.
    Found f{vob_by_tag(vob), 0};
    f.dbid = ensure_oxa(f.vob);
    return f;
  }
  return find_selected(p, kOxaFolder, vob);
}

// The common frame of the commands. Callers compute `ok` with the null test of `args` first, so a
// null record is refused without being read. The body runs only when fail_point answers 0, and a
// VcsError it throws is not caught here but left to vcs_call.
template <class Body>
int sumcmd_call(const char* name, bool ok, Body&& body) {
  if (!ok) return TBS_ST_INVALID;
  return vcs_call(name, [&]() -> int {
    if (int code = fail_point(name)) return code;
    body();
    return 0;
  });
}

// The shared body of the four removals, which differ only in the kind they demand. There is no
// default repository, and the rights are checked before remove_oxa is called.
int remove_kind(const char* name, sumcmd_rm_args_t* args, int kind) {
  return sumcmd_call(name, args && args->kind == SUMCMD_FOLDER_KIND, [&] {
    Found f = find_selected(first_name(args->names, args->count), kind, std::string());
    require_oxa_change(oxa_row(f.vob, f.dbid));
    remove_oxa(f.vob, f.dbid);
  });
}

}  // namespace

int sumcmd_mkfolder(sumcmd_mkfolder_args_t* args) {
  return sumcmd_call("sumcmd_mkfolder", args && args->kind == SUMCMD_FOLDER_KIND, [&] {
    std::string name, vob = text_or_empty(args->vob);
    name_and_vob(first_name(args->names, args->count), name, vob);
    // A repository in the new folder's name has already replaced args->vob, so a parent given
    // without "@" is looked up there.
    Found parent = parent_folder(args->parent, vob);
    require_parent_vob(vob, parent.vob);
    make_folder(parent.vob, name, parent.dbid);
  });
}

int sumcmd_rmfolder(sumcmd_rm_args_t* args) { return remove_kind("sumcmd_rmfolder", args, kOxaFolder); }
int sumcmd_rmproject(sumcmd_rm_args_t* args) { return remove_kind("sumcmd_rmproject", args, kOxaProject); }
int sumcmd_rmstream(sumcmd_rm_args_t* args) { return remove_kind("sumcmd_rmstream", args, kOxaStream); }
int sumcmd_rmactivity(sumcmd_rm_args_t* args) { return remove_kind("sumcmd_rmactivity", args, kOxaActivity); }

int sumcmd_mkproject(sumcmd_mkproject_args_t* args) {
  return sumcmd_call("sumcmd_mkproject", args && args->kind == SUMCMD_MKPROJECT_KIND, [&] {
    std::string name, vob = text_or_empty(args->vob);
    name_and_vob(first_name(args->names, args->count), name, vob);
    // Checked ahead of make_project, so that a bad status leaves no half-described project behind.
    if (args->zr_status < 0 || args->zr_status > 2) throw VcsError(TBS_ST_INVALID, "bad status");
    Found parent = parent_folder(args->parent, vob);
    require_parent_vob(vob, parent.vob);
    std::vector<long long> components;
    for (const std::string& c : caller_list(args->components, args->component_count))
      components.push_back(find_selected(c, kOxaComponent, parent.vob.tag).dbid);
    long long project = make_project(parent.vob, name, parent.dbid, components);
    // make_project takes only the name, folder and components. The row is read back so that the
    // three settings below are added to what it stored instead of overwriting the rest.
    ProjectRow row = project_row(parent.vob, project);
    row.single_stream = args->single_stream != 0;
    row.zr_status = args->zr_status;
    row.bl_template = text_or_empty(args->baseline_template);
    update_project(parent.vob, row);
  });
}

int sumcmd_mkstream(sumcmd_mkstream_args_t* args) {
  return sumcmd_call("sumcmd_mkstream", args && args->kind == SUMCMD_MKSTREAM_KIND, [&] {
    std::string name, vob;
    name_and_vob(first_name(args->names, args->count), name, vob);
    // The repository in the new stream's name is the default for the project's selector; if
    // neither names one, the resolver gets the selector as it stands.
    Found project = find_selected(text_or_empty(args->project), kOxaProject, vob);
    require_parent_vob(vob, project.vob);
    // Stays 0 when the caller names no parent stream, and make_stream is given that 0.
    long long parent = 0;
    if (args->parent && *args->parent) parent = find_selected(args->parent, kOxaStream, project.vob.tag).dbid;
    std::vector<long long> baselines;
    for (const std::string& b : caller_list(args->baselines, args->baseline_count))
      baselines.push_back(find_selected(b, kOxaBaseline, project.vob.tag).dbid);
    // A read-only stream is read-only from its making on: the flag lands in the making's change.
    MetaChange making(project.vob);
    long long stream = make_stream(project.vob, name, project.dbid, parent, args->integration != 0, baselines,
                                   text_or_empty(args->comment));
    // make_stream has no parameter for the flag, so the row is updated directly while `making` is
    // still open.
    if (args->read_only) {
      SqliteStmt q(vob_meta_db(project.vob.storage).handle(),
                   "UPDATE stream SET read_only = 1 WHERE dbid = ?1");
      q.bind(1, stream).run();
    }
    // Reached only when both steps succeeded; an exception from either leaves the change
    // uncommitted.
    making.commit();
  });
}

int sumcmd_chproject(sumcmd_chproject_args_t* args) {
  return sumcmd_call("sumcmd_chproject", args && args->kind == SUMCMD_CHPROJECT_KIND, [&] {
    Found project = find_selected(first_name(args->names, args->count), kOxaProject, std::string());
    require_oxa_change(oxa_row(project.vob, project.dbid));
    // Null arrays are fine for a count of 0. The whole list is checked before the first write, so
    // a bad one leaves the project's level and policies alone.
    if (args->policy_count < 0 || args->policy_count > kMaxList ||
        (args->policy_count && (!args->policies || !args->policy_enabled)))
      throw VcsError(TBS_ST_INVALID, "bad policy list");
    ProjectRow row = project_row(project.vob, project.dbid);
    // Null keeps the stored level. An empty string replaces it, and sumcmd_mkbl reads an empty
    // level as accepting baselines of either level.
    if (args->rec_level) row.rec_level = args->rec_level;
    update_project(project.vob, row);
    for (int i = 0; i < args->policy_count; ++i)
      set_project_policy(project.vob, project.dbid, args->policies[i], args->policy_enabled[i] != 0);
  });
}

int sumcmd_chstream(sumcmd_chstream_args_t* args) {
  return sumcmd_call("sumcmd_chstream", args && args->kind == SUMCMD_CHSTREAM_KIND, [&] {
    Found stream = find_selected(first_name(args->names, args->count), kOxaStream, std::string());
    require_oxa_change(oxa_row(stream.vob, stream.dbid));
    // As for a project, the bounds and both arrays are tested before the first policy is set.
    if (args->policy_count < 0 || args->policy_count > kMaxList ||
        (args->policy_count && (!args->policies || !args->policy_enabled)))
      throw VcsError(TBS_ST_INVALID, "bad policy list");
    // Applied in list order, entry i of one array with entry i of the other.
    for (int i = 0; i < args->policy_count; ++i)
      set_stream_policy(stream.vob, stream.dbid, args->policies[i], args->policy_enabled[i] != 0);
  });
}

int sumcmd_mkbl(sumcmd_mkbl_args_t* args) {
  return sumcmd_call("sumcmd_mkbl", args && args->kind == SUMCMD_MKBL_KIND && args->name, [&] {
    if (args->level_code != 1 && args->level_code != 2) throw VcsError(TBS_ST_INVALID, "bad level");
    std::string level = args->level_code == 2 ? "full" : "incremental";
    Found stream = find_selected(text_or_empty(args->target), kOxaStream, std::string());
    std::vector<std::string> components = caller_list(args->components, args->component_count);
    if (components.empty()) throw VcsError(TBS_ST_INVALID, "no component");
    StreamRow s = stream_row(stream.vob, stream.dbid);
    ProjectRow p = project_row(stream.vob, s.project);
    // A baseline of a stream (and on an integration stream the recommendation it may become) changes the
    // stream, whoever owns it: checked before anything is made.
    require_oxa_change(oxa_row(stream.vob, stream.dbid));
    // Read once before the loop and carried through it, so each new baseline is merged into the
    // list the previous component left.
    std::vector<long long> rec = recommended(stream.vob, stream.dbid);
    for (size_t i = 0; i < components.size(); ++i) {
      long long component = find_selected(components[i], kOxaComponent, stream.vob.tag).dbid;
      // One component takes the given name unchanged. With several, the component's name is added
      // to tell them apart: "REL1" becomes "REL1.gui" for a component called "gui".
      std::string name = components.size() == 1
                             ? std::string(args->name)
                             : std::string(args->name) + "." + oxa_row(stream.vob, component).name;
      long long baseline = make_baseline(stream.vob, name, component, stream.dbid, level,
                                         stream_component_versions(stream.vob, stream.dbid, component));
      // With the project's level "full", a baseline made with level code 1 is "incremental": it is
      // still made but not recommended.
      if (s.integration && (p.rec_level.empty() || p.rec_level == level)) {
        std::vector<long long> kept;
        for (long long b : rec)
          if (baseline_row(stream.vob, b).component != component) kept.push_back(b);
        // The new baseline takes the place of its component's old one. If `rec` holds b1 of
        // component A and b2 of B, a new b3 of A leaves b2 and b3.
        kept.push_back(baseline);
        rec = kept;
      }
    }
    // Written once, after every baseline is made. If none had the recommended level, this writes
    // back the list that was read.
    if (s.integration) set_recommended(stream.vob, stream.dbid, rec);
  });
}

int sumcmd_mkactivity(sumcmd_mkactivity_args_t* args) {
  return sumcmd_call("sumcmd_mkactivity", args && args->kind == SUMCMD_MKACTIVITY_KIND, [&] {
    std::string name, vob;
    name_and_vob(first_name(args->names, args->count), name, vob);
    Found stream = find_selected(text_or_empty(args->stream), kOxaStream, vob);
    require_parent_vob(vob, stream.vob);
    make_activity(stream.vob, name, text_or_empty(args->title), stream.dbid);
  });
}

int sumcmd_setactivity(sumcmd_setactivity_args_t* args) {
  return sumcmd_call("sumcmd_setactivity", args && args->kind == SUMCMD_FOLDER_KIND && args->view_tag, [&] {
    ViewRecord view;
    if (!find_view_by_tag(args->view_tag, view)) throw VcsError(TBS_ST_NOT_FOUND, "no such view");
    // Comes before the clearing branch too, so clearing the activity needs the same right as
    // setting it.
    require_view_change(view);
    std::string activity = text_or_empty(args->activity);
    if (activity.empty()) return update_view_activity(view.id, std::string());
    VobRecord pvob;
    long long stream = 0;
    if (!stream_of_selector(view.stream, pvob, stream)) throw VcsError(TBS_ST_INVALID, "not an Oxa view");
    // A bare name gets the kind here and the repository in find_selected: "fix1" becomes
    // "activity:fix1" and then "activity:fix1@" with the tag of the stream's repository.
    std::string selector = activity.find(':') == std::string::npos ? "activity:" + activity : activity;
    Found a = find_selected(selector, kOxaActivity, pvob.tag);
    // An activity's parent is its stream. The repository is compared as well, because equal object
    // numbers in two repositories would not mean the same stream.
    if (a.vob.id != pvob.id || oxa_row(a.vob, a.dbid).parent != stream)
      throw VcsError(TBS_ST_INVALID, "an activity of another stream");
    // A record bound to the activity may need a state change before work on it starts.
    RecordBinding binding;
    // Loaded once into a local, so the pointer tested is the pointer called even if another thread
    // installs a new one in between.
    const sumcmd_before_work_fn before_work = g_before_work.load();
    // Asked before the view is updated: a refusal throws and the view keeps its former activity.
    if (find_binding(a.vob, a.dbid, binding) && before_work != nullptr) {
      if (int code = before_work(binding.display_name.c_str(), binding.record_type.c_str(),
                                 binding.userdb.c_str(), binding.dbset.c_str()))
        throw VcsError(code, "the record's state change was not made");
    }
    // Stored in one full form built from the rows found, whichever form the caller used.
    update_view_activity(view.id, "activity:" + oxa_row(a.vob, a.dbid).name + "@" + a.vob.tag);
  });
}

void sumcmd_set_before_work(sumcmd_before_work_fn call) { g_before_work.store(call); }

int sumcmd_mkcomp(sumcmd_mkcomp_args_t* args) {
  return sumcmd_call("sumcmd_mkcomp", args && args->kind == SUMCMD_MKCOMP_KIND && args->root, [&] {
    std::string project = text_or_empty(args->project_vob);
    for (char& c : project)
      if (c == '/') c = '\\';
    // Brings the tag to its leading-separator form: "projects" and "/projects" both become
    // "\projects". An empty text stays empty and vob_by_tag refuses it.
    if (!project.empty() && project[0] != '\\') project.insert(0, "\\");
    VobRecord pvob = vob_by_tag(project);
    // The repository is the one whose tag ends the path: the longest such tag.
    std::string path = args->root;
    for (char& c : path)
      if (c == '/') c = '\\';
    VobRecord component_vob;
    // With the tags "\sample" and "\big\sample", a path ending in "\big\sample" matches both and
    // the longer wins, whatever the order of the list. An empty tag can never win, so an empty
    // result below means no match.
    for (const VobRecord& r : all_vobs()) {
      const std::string& tag = r.tag;
      if (path.size() >= tag.size() && path.compare(path.size() - tag.size(), tag.size(), tag) == 0 &&
          tag.size() > component_vob.tag.size())
        component_vob = r;
    }
    if (component_vob.tag.empty()) throw VcsError(TBS_ST_NOT_FOUND, "no repository at that root");
    // "\big\sample" gives "sample". For a tag without a separator, rfind answers npos, which plus
    // 1 is 0, so the whole tag is used.
    std::string name = component_vob.tag.substr(component_vob.tag.rfind('\\') + 1);
    make_component(pvob, name, component_vob.tag, ensure_model(component_vob));
  });
}
