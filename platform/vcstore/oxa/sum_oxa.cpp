/*
 * Answers the calls of the SUM_ object classes by turning an object's repository handle and dbid
 * into rows of that repository's Oxa tables. Calls on repository objects mostly pass through
 * oxa_read, which refuses a null object, opens the record and makes the tables before a lambda
 * reads rows and fills the output. Selectors enter through construct_oxa, which checks the kind;
 * objects built straight from a handle and dbid are checked later, by require_kind or a typed row
 * reader. Views are rows of the site database that name streams and activities by selector text.
 * Iterator overloads capture a copy of the object and run the matching list call at start.
 */
#include "platform/vcstore/oxa/sum_oxa.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/sumcmd.h"
#include "platform/vcstore/oxa/oxa_config.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/oxa/sum_object_iter.h"
#include "platform/vcstore/oxa/vob_oxa.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/view_change.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <new>
#include <string>
#include <utility>

using namespace vcstore;

namespace {

// Runs `body` with the object's repository record, its Oxa tables made.
template <class Body>
int oxa_read(const SUM_VobObject& object, const char* name, Body&& body) {
  // Tested before the handle is used, so methods that go through here need no null test of their
  // own.
  if (object.is_null()) return TBS_ST_INVALID;
  return with_record(name, object.vob(), [&](const VobRecord& r) -> int {
    // The body queries the Oxa tables, so they must exist first, even in a repository that had
    // none until now.
    ensure_oxa(r);
    return body(r);
  });
}

// Resolves an Oxa selector of that kind; a selector without "@<tag>" is looked up in `vob`, where a bare
// name (no "<kind>:") names an object of the kind asked for.
template <class T>
int construct_oxa(const char* selector, const SUM_Vob& vob, int kind, T& out) {
  // Reset first, so that a failure further down leaves a null object and not the caller's earlier
  // one.
  out = T();
  if (!selector || !*selector) return TBS_ST_INVALID;
  std::string text = selector;
  if (text.find('@') == std::string::npos && !vob.is_null()) {
    // With kind kOxaStream and the repository \samplepvob, "alice_Sample_dev" becomes
    // "stream:alice_Sample_dev" and then "stream:alice_Sample_dev@\samplepvob". A selector that
    // has its own "@" skips this block, so it keeps its repository and gets no kind word.
    if (text.find(':') == std::string::npos) text = oxa_kind_word(kind) + (":" + text);
    SUM_String tag;
    if (int code = vob.tag(tag)) return code;
    text += std::string("@") + tag.string();
  }
  vob_vob_h_t vobh = nullptr;
  vob_dbid_t dbid = 0;
  int mtype = 0;
  if (int code = cmd_resolve_general(text.c_str(), 0, 0, 0, &vobh, &dbid, nullptr, &mtype, nullptr, nullptr,
                                     nullptr, nullptr))
    return code;
  return vcs_call("construct_from_selector", [&]() -> int {
    OxaRow row;
    // Resolving proves that something has this name, not that it is the kind asked for. Without
    // this test "project:Sample" could become a SUM_Stream holding a project's dbid.
    if (!find_oxa_row(vob_handle_record(vobh), static_cast<long long>(dbid), row) || row.kind != kind)
      return TBS_ST_NOT_FOUND;
    out = T(vobh, dbid);
    return 0;
  });
}

// Replaces what the list held and keeps the order of the ids. The objects all get the handle of
// `r`, so this serves objects that live in that repository; versions live in a component's
// repository and are appended by their callers with that handle.
template <class T>
void fill(const VobRecord& r, const std::vector<long long>& ids, SUM_ObjectList<T>& out) {
  out.clear();
  vob_vob_h_t vobh = vob_handle_of(r);
  for (long long id : ids) out.append(T(vobh, static_cast<vob_dbid_t>(id)));
}

long long id_of(const SUM_VobObject& o) { return static_cast<long long>(o.dbid()); }

// The handle of the repository holding a component's elements and versions.
vob_vob_h_t component_vob(const VobRecord& r, long long component) {
  std::string tag;
  // The root element this returns is not needed here; the call is made for the tag it writes.
  component_root(r, component, &tag);
  VobRecord elements;
  // Thrown and not returned, because the result is a handle: the caller either gets a usable one
  // or is left at once.
  if (!find_vob_by_tag(tag, elements)) throw VcsError(TBS_ST_NOT_FOUND, "the component's repository is gone");
  return vob_handle_of(elements);
}

// The kind of an Oxa object must be the one the class stands for.
void require_kind(const VobRecord& r, const SUM_VobObject& o, int kind) {
  // A handle and dbid can be wrapped in any of the classes, so the row has to settle what the
  // object is. Checking before children are listed makes a wrong object fail with
  // TBS_ST_NOT_FOUND, where it would otherwise look like one with an empty list.
  if (oxa_row(r, id_of(o)).kind != kind) throw VcsError(TBS_ST_NOT_FOUND, "another kind of object");
}

}  // namespace

int SUM_NamedObject::name(SUM_String& out) const {
  // Goes to with_record directly, so asking for a name does not make the Oxa tables in the
  // repository.
  return with_record("SUM_NamedObject::name", vob(), [&](const VobRecord& r) {
    if (is_null()) return static_cast<int>(TBS_ST_INVALID);
    out.assign(object_row(r, id_of(*this)).name);
    return 0;
  });
}

int SUM_NamedObject::owner(SUM_String& out) const {
  if (is_null()) return TBS_ST_INVALID;
  return with_record("SUM_VobObject::owner", vob(), [&](const VobRecord& r) {
    out.assign(object_row(r, id_of(*this)).owner);
    return 0;
  });
}

int SUM_ActivityBase::title(SUM_String& out) const {
  return oxa_read(*this, "SUM_ActivityBase::title", [&](const VobRecord& r) {
    out.assign(oxa_row(r, id_of(*this)).title);
    return 0;
  });
}

int SUM_Folder::construct_from_selector(const char* selector, const SUM_Vob& vob, int, SUM_Folder& out) {
  return construct_oxa(selector, vob, kOxaFolder, out);
}

int SUM_Folder::root_folder(const SUM_Vob& vob, SUM_Folder& out) {
  out = SUM_Folder();
  if (vob.is_null()) return TBS_ST_INVALID;
  return with_record("SUM_Vob::root_folder", vob.handle(), [&](const VobRecord& r) {
    // ensure_oxa returns the dbid of the root folder when it has seen to the tables, so no search
    // for a folder without a parent is needed.
    out = SUM_Folder(vob.handle(), static_cast<vob_dbid_t>(ensure_oxa(r)));
    return 0;
  });
}

int SUM_Folder::subfolders(SUM_FolderList& out) const {
  return oxa_read(*this, "SUM_Folder::subfolders", [&](const VobRecord& r) {
    require_kind(r, *this, kOxaFolder);
    // Folders and projects share one parent column; the kind passed to oxa_children tells them
    // apart, and projects() below differs in that argument alone.
    fill(r, oxa_children(r, id_of(*this), kOxaFolder), out);
    return 0;
  });
}

int SUM_Folder::projects(SUM_ProjectList& out) const {
  return oxa_read(*this, "SUM_Folder::projects", [&](const VobRecord& r) {
    require_kind(r, *this, kOxaFolder);
    fill(r, oxa_children(r, id_of(*this), kOxaProject), out);
    return 0;
  });
}

int SUM_Folder::parent(SUM_Folder& out) const {
  return oxa_read(*this, "SUM_Folder::parent", [&](const VobRecord& r) -> int {
    // The chain runs upwards from the folder and starts with its parent, so the front is the
    // nearest one. It is empty for the root, which therefore answers TBS_ST_NOT_FOUND and leaves
    // `out` alone.
    std::vector<long long> chain = folder_chain(r, id_of(*this));
    if (chain.empty()) return TBS_ST_NOT_FOUND;
    out = SUM_Folder(vob(), static_cast<vob_dbid_t>(chain.front()));
    return 0;
  });
}

int SUM_Project::construct_from_selector(const char* selector, const SUM_Vob& vob, int, SUM_Project& out) {
  return construct_oxa(selector, vob, kOxaProject, out);
}

int SUM_Project::list_projects(const SUM_Vob& vob, SUM_ProjectList& out) {
  out.clear();
  if (vob.is_null()) return TBS_ST_INVALID;
  return with_record("SUM_Project::list_projects", vob.handle(), [&](const VobRecord& r) {
    ensure_oxa(r);
    // With -1 in place of a parent, the projects are listed across the repository and not for one
    // folder.
    fill(r, oxa_children(r, -1, kOxaProject), out);
    return 0;
  });
}

int SUM_Project::is_zr_enabled(const SUM_Project& project, bool* answer, int) {
  int status = 0;
  if (!answer) return TBS_ST_INVALID;
  // Any non-zero status counts as enabled, so a stored 1, which get_zr_status reports as
  // suspended, gives true here as well. When the read fails the answer is false and the status
  // tells why.
  int code = project.zr_status(&status);
  *answer = code == 0 && status != 0;
  return code;
}

int SUM_Project::is_single_stream_project(const SUM_Project& project, bool* answer) {
  if (!answer) return TBS_ST_INVALID;
  return oxa_read(project, "SUM_Project::is_single_stream_project", [&](const VobRecord& r) {
    *answer = project_row(r, id_of(project)).single_stream;
    return 0;
  });
}

// Gives the stored number as it is. is_zr_enabled tests it for non-zero, and get_zr_status maps it
// to the SUM_ZR_STATUS_ values.
int SUM_Project::zr_status(int* out) const {
  if (!out) return TBS_ST_INVALID;
  return oxa_read(*this, "SUM_Project::zr_status", [&](const VobRecord& r) {
    *out = project_row(r, id_of(*this)).zr_status;
    return 0;
  });
}

int SUM_Project::folder(SUM_Folder& out) const {
  return oxa_read(*this, "SUM_Project::folder", [&](const VobRecord& r) {
    // The meaning of the parent column depends on the kind: a folder for a project, a stream for
    // an activity. Without this check the id below could be wrapped in the wrong class.
    require_kind(r, *this, kOxaProject);
    out = SUM_Folder(vob(), static_cast<vob_dbid_t>(oxa_row(r, id_of(*this)).parent));
    return 0;
  });
}

int SUM_Project::streams(SUM_StreamList& out) const {
  return oxa_read(*this, "SUM_Project::streams", [&](const VobRecord& r) {
    require_kind(r, *this, kOxaProject);
    // A stream has its project as Oxa parent even when it sits below another stream, so this gives
    // the whole stream tree as a flat list. The tree itself is in the parent field of the stream
    // rows.
    fill(r, oxa_children(r, id_of(*this), kOxaStream), out);
    return 0;
  });
}

int SUM_Project::devstreams(SUM_StreamList& out, int) const {
  return oxa_read(*this, "SUM_Project::devstreams", [&](const VobRecord& r) {
    require_kind(r, *this, kOxaProject);
    std::vector<long long> dev;
    // Integration and development streams are the same Oxa kind, so the stream row of each one is
    // read to tell them apart.
    for (long long s : oxa_children(r, id_of(*this), kOxaStream))
      if (!stream_row(r, s).integration) dev.push_back(s);
    fill(r, dev, out);
    return 0;
  });
}

int SUM_Project::default_integration_stream(SUM_Stream& out) const {
  return oxa_read(*this, "SUM_Project::default_integration_stream", [&](const VobRecord& r) -> int {
    long long s = project_row(r, id_of(*this)).integration;
    // A stored 0 means that the project has no integration stream.
    if (!s) return TBS_ST_NOT_FOUND;
    out = SUM_Stream(vob(), static_cast<vob_dbid_t>(s));
    return 0;
  });
}

int SUM_Project::mod_comps(SUM_ComponentList& out) const {
  return oxa_read(*this, "SUM_Project::mod_comps", [&](const VobRecord& r) {
    // The row itself is not used; reading it makes an object that is no project fail before its
    // components are asked for.
    project_row(r, id_of(*this));
    fill(r, project_components(r, id_of(*this)), out);
    return 0;
  });
}

int SUM_Project::rec_baselines(SUM_BaselineList& out) const {
  return oxa_read(*this, "SUM_Project::rec_baselines", [&](const VobRecord& r) {
    long long s = project_row(r, id_of(*this)).integration;
    // A project without an integration stream has an empty list and status 0, whereas
    // default_integration_stream answers TBS_ST_NOT_FOUND for the same project.
    fill(r, s ? recommended(r, s) : std::vector<long long>(), out);
    return 0;
  });
}

int SUM_Project::rec_bl_level(SUM_String& out) const {
  return oxa_read(*this, "SUM_Project::rec_bl_level", [&](const VobRecord& r) {
    out.assign(project_row(r, id_of(*this)).rec_level);
    return 0;
  });
}

int SUM_Project::baseline_naming_template(SUM_String& out) const {
  return oxa_read(*this, "SUM_Project::baseline_naming_template", [&](const VobRecord& r) {
    out.assign(project_row(r, id_of(*this)).bl_template);
    return 0;
  });
}

int SUM_Project::policy(int number, SUM_String& out) const {
  return oxa_read(*this, "SUM_Project::policy", [&](const VobRecord& r) {
    project_row(r, id_of(*this));
    out.assign(project_policy(r, id_of(*this), number));
    return 0;
  });
}

int SUM_Stream::construct_from_selector(const char* selector, const SUM_Vob& vob, int, SUM_Stream& out) {
  return construct_oxa(selector, vob, kOxaStream, out);
}

int SUM_Stream::project(SUM_Project& out) const {
  return oxa_read(*this, "SUM_Stream::project", [&](const VobRecord& r) {
    out = SUM_Project(vob(), static_cast<vob_dbid_t>(stream_row(r, id_of(*this)).project));
    return 0;
  });
}

int SUM_Stream::policy_in_context(int number, SUM_String& out) const {
  return oxa_read(*this, "SUM_Stream::policy_in_context", [&](const VobRecord& r) {
    // A number outside 0 to SUM_POLICY_LAST is not looked up: it gives an empty text with status
    // 0, so the status does not tell an unknown policy from a known one.
    const bool known = number >= 0 && number <= SUM_POLICY_LAST;
    out.assign(known ? stream_policy_in_context(r, id_of(*this), number) : std::string());
    return 0;
  });
}

int SUM_Stream::streams(SUM_StreamList& out, int) const {
  return oxa_read(*this, "SUM_Stream::streams", [&](const VobRecord& r) {
    StreamRow me = stream_row(r, id_of(*this));
    std::vector<long long> children;
    // The project's streams are the candidates, and those whose stream parent is this one are
    // kept. Streams further down the tree are left out, since their parent is another stream.
    for (long long s : oxa_children(r, me.project, kOxaStream))
      if (stream_row(r, s).parent == me.dbid) children.push_back(s);
    fill(r, children, out);
    return 0;
  });
}

int SUM_Stream::parent_stream(SUM_Stream& out) const {
  return oxa_read(*this, "SUM_Stream::parent_stream", [&](const VobRecord& r) -> int {
    long long parent = stream_row(r, id_of(*this)).parent;
    // 0 stands for no parent; `out` is not touched then.
    if (!parent) return TBS_ST_NOT_FOUND;
    out = SUM_Stream(vob(), static_cast<vob_dbid_t>(parent));
    return 0;
  });
}

int SUM_Stream::deliver_stream(SUM_Stream& out) const {
  return oxa_read(*this, "SUM_Stream::deliver_stream", [&](const VobRecord& r) -> int {
    // The delivery target is a field of its own and need not be the parent. A stream without one
    // answers TBS_ST_NOT_FOUND; the parent is not used in its place.
    long long target = stream_row(r, id_of(*this)).deliver_target;
    if (!target) return TBS_ST_NOT_FOUND;
    out = SUM_Stream(vob(), static_cast<vob_dbid_t>(target));
    return 0;
  });
}

int SUM_Stream::is_integration_stream(int* answer) const {
  if (!answer) return TBS_ST_INVALID;
  return oxa_read(*this, "SUM_Stream::is_integration_stream", [&](const VobRecord& r) {
    *answer = stream_row(r, id_of(*this)).integration ? 1 : 0;
    return 0;
  });
}

int SUM_Stream::is_read_only(bool* answer) const {
  if (!answer) return TBS_ST_INVALID;
  return oxa_read(*this, "SUM_Stream::is_read_only", [&](const VobRecord& r) {
    *answer = stream_row(r, id_of(*this)).read_only;
    return 0;
  });
}

int SUM_Stream::check_change() const {
  return oxa_read(*this, "SUM_Stream::check_change", [&](const VobRecord& r) {
    stream_row(r, id_of(*this));
    // A refusal leaves as an exception from this call, so reaching the return means that the
    // change is allowed.
    require_oxa_change(oxa_row(r, id_of(*this)));
    return 0;
  });
}

int SUM_Stream::activities(SUM_ActivityList& out) const {
  return oxa_read(*this, "SUM_Stream::activities", [&](const VobRecord& r) {
    stream_row(r, id_of(*this));
    fill(r, oxa_children(r, id_of(*this), kOxaActivity), out);
    return 0;
  });
}

int SUM_Stream::views(SUM_ViewList& out) const {
  SUM_String sel;
  // The view table records a stream by its selector text, so the selector has to be made before
  // the rows can be matched.
  if (int code = selector(sel)) return code;
  out.clear();
  return vcs_call("SUM_Stream::views", [&]() -> int {
    SqliteStmt q(site_db().handle(), "SELECT tag FROM view WHERE stream = ?1 ORDER BY id");
    q.bind_utf8(1, sel.string());
    while (q.step()) {
      SUM_View v;
      // A view that cannot be opened by its tag is left out, and the rest of the list is still
      // given with status 0.
      if (SUM_View::construct_from_tag(q.utf8(0).c_str(), v) == 0) out.append(v);
    }
    return 0;
  });
}

int SUM_Stream::timelines(SUM_TimelineList& out) const {
  return oxa_read(*this, "SUM_Stream::timelines", [&](const VobRecord& r) {
    stream_row(r, id_of(*this));
    fill(r, stream_timelines(r, id_of(*this)), out);
    return 0;
  });
}

int SUM_Stream::timeline(const SUM_Component& component, SUM_Timeline& out) const {
  // From here on just the ids are passed, and these are numbers within one repository. A component
  // of another repository could share its number with one here and would be taken for it.
  if (component.vob() != vob()) return TBS_ST_NOT_FOUND;
  return oxa_read(*this, "SUM_Stream::timeline", [&](const VobRecord& r) -> int {
    long long t = stream_timeline(r, id_of(*this), id_of(component), false);
    if (!t) return TBS_ST_NOT_FOUND;
    out = SUM_Timeline(vob(), static_cast<vob_dbid_t>(t));
    return 0;
  });
}

int SUM_Stream::foundation_baselines(SUM_BaselineList& out) const {
  return oxa_read(*this, "SUM_Stream::foundation_baselines", [&](const VobRecord& r) {
    fill(r, vcstore::foundation(r, id_of(*this)), out);
    return 0;
  });
}

int SUM_Stream::rec_baselines(SUM_BaselineList& out) const {
  return oxa_read(*this, "SUM_Stream::rec_baselines", [&](const VobRecord& r) {
    fill(r, recommended(r, id_of(*this)), out);
    return 0;
  });
}

int SUM_Stream::ancestors(SUM_StreamList& out) const {
  return oxa_read(*this, "SUM_Stream::ancestors", [&](const VobRecord& r) {
    fill(r, stream_chain(r, id_of(*this)), out);
    return 0;
  });
}

// This call, augment_config_spec and config_spec_in_sync all start from stream_config_rules, so
// they agree on what the stream's own rules are.
int SUM_Stream::config_spec(SUM_String& out) const {
  return oxa_read(*this, "SUM_Stream::config_spec", [&](const VobRecord& r) {
    out.assign(stream_config_rules(r, id_of(*this)));
    return 0;
  });
}

int SUM_Stream::augment_config_spec(const SUM_String& spec, SUM_String& out) const {
  return oxa_read(*this, "SUM_Stream::augment_config_spec", [&](const VobRecord& r) {
    // The qualifier is needed: inside the class the bare name finds this member, which hides the
    // namespace function. The same holds for the other vcstore:: calls here that share a member's
    // name.
    out.assign(vcstore::augment_config_spec(stream_config_rules(r, id_of(*this)), spec.string()));
    return 0;
  });
}

int SUM_Stream::config_spec_in_sync(const SUM_View& view, int* answer) const {
  if (!answer) return TBS_ST_INVALID;
  SharedText spec;
  // The view's text is read before the stream's repository is opened; if that fails its status is
  // returned and *answer is not written.
  if (int code = view_config_spec_text(view, spec)) return code;
  return oxa_read(*this, "SUM_Stream::config_spec_in_sync", [&](const VobRecord& r) {
    *answer = vcstore::config_spec_in_sync(stream_config_rules(r, id_of(*this)), spec) ? 1 : 0;
    return 0;
  });
}

int SUM_Stream::config_spec_user_text(const SUM_String& spec, SUM_String& version_rules,
                                      SUM_String& load_rules) {
  std::string versions, loads;
  // Works on the text alone and reads no repository. The string is built from pointer and length,
  // so a zero byte inside the spec does not cut it short.
  vcstore::config_spec_user_text(std::string(spec.string(), spec.length()), versions, loads);
  version_rules.assign(versions);
  load_rules.assign(loads);
  return 0;
}

int SUM_Activity::construct_from_selector(const char* selector, const SUM_Vob& vob, int, SUM_Activity& out) {
  return construct_oxa(selector, vob, kOxaActivity, out);
}

int SUM_Activity::stream(SUM_Stream& out) const {
  return oxa_read(*this, "SUM_Activity::stream", [&](const VobRecord& r) {
    require_kind(r, *this, kOxaActivity);
    out = SUM_Stream(vob(), static_cast<vob_dbid_t>(oxa_row(r, id_of(*this)).parent));
    return 0;
  });
}

int SUM_Activity::is_locked(bool* answer) const {
  if (!answer) return TBS_ST_INVALID;
  return oxa_read(*this, "SUM_Activity::is_locked", [&](const VobRecord& r) {
    *answer = oxa_row(r, id_of(*this)).locked;
    return 0;
  });
}

// Change set entries name their repository by tag, because the versions live with the components'
// elements and not beside the activity. One repository that is gone fails the whole call, so `out`
// may be used only when the answer is 0. The overload with `incomplete` skips such entries
// instead.
int SUM_Activity::change_set(SUM_VersionList& out) const {
  return oxa_read(*this, "SUM_Activity::change_set", [&](const VobRecord& r) {
    require_kind(r, *this, kOxaActivity);
    out.clear();
    for (const ChangeSetEntry& e : vcstore::change_set(r, id_of(*this))) {
      VobRecord holder;
      if (!find_vob_by_tag(e.vob, holder))
        throw VcsError(TBS_ST_NOT_FOUND, "a change set's repository is gone");
      out.append(SUM_Version(vob_handle_of(holder), static_cast<vob_dbid_t>(e.version)));
    }
    return 0;
  });
}

// Moves one version between two activities of one stream. The checks come before the first write:
// the version must be in this change set (else TBS_ST_NOT_FOUND), the streams must match (else
// TBS_ST_ERROR), neither activity may be locked (else TBS_ST_OBJECT_LOCKED), and the caller must
// be allowed to change both activities and the view holding a checkout.
int SUM_Activity::move_change_set_version(const SUM_Version& version, const SUM_Activity& to,
                                          const char* view_tag, void*) const {
  if (version.is_null() || to.is_null() || to.vob() != vob()) return TBS_ST_INVALID;
  // A given tag has to name a view that can be opened, but the view plays no further part in the
  // move. A null or empty tag skips the test.
  if (view_tag != nullptr && view_tag[0] != '\0') {
    SUM_View view;
    if (int code = SUM_View::construct_from_tag(view_tag, view)) return code;
  }
  // The checkout row names its activity by selector, not by dbid. Making the text now means that a
  // failure returns before anything is changed.
  std::string to_selector;
  {
    SUM_String text;
    if (int code = to.selector(text)) return code;
    to_selector = text.string();
  }
  return oxa_read(*this, "SUM_Activity::move_change_set_version", [&](const VobRecord& r) {
    require_kind(r, *this, kOxaActivity);
    require_kind(r, to, kOxaActivity);
    const OxaRow from_row = oxa_row(r, id_of(*this));
    const OxaRow to_row = oxa_row(r, id_of(to));
    // The version's own repository, which may be another than `r`: the change set row is written
    // in `r`, the checkout row in this one.
    const VobRecord& holder = vob_handle_record(version.vob());
    bool held = false;
    // Tag and dbid must both match, since dbids are numbers within a repository: version 57 of one
    // is not version 57 of another.
    for (const ChangeSetEntry& e : vcstore::change_set(r, id_of(*this)))
      held = held || (e.vob == holder.tag && e.version == id_of(version));
    // The lambda states no return type, so its returns must all have the same one; the casts bring
    // the status constants to int, the type of the final 0.
    if (!held) return static_cast<int>(TBS_ST_NOT_FOUND);
    if (from_row.parent != to_row.parent) return static_cast<int>(TBS_ST_ERROR);
    if (from_row.locked || to_row.locked) return static_cast<int>(TBS_ST_OBJECT_LOCKED);
    // The version leaves one change set for the other: a change of both activities.
    require_oxa_change(from_row);
    require_oxa_change(to_row);
    // A checkout of the version is its view's: the move changes that view.
    CheckoutRow checkout_row;
    ViewRecord checkout_view;
    // The view is checked when both lookups succeed. A version that is not checked out, or whose
    // checkout names a view without a record, asks for no view check.
    if (find_checkout(holder, id_of(version), checkout_row) &&
        find_view_by_uuid(checkout_row.view_uuid, checkout_view))
      require_view_change(checkout_view);
    // Opened after the last check, so a refused move has written nothing.
    MetaChange change(r);
    SqliteStmt out_of(vob_meta_db(r.storage).handle(),
                      "DELETE FROM change_set WHERE activity = ?1 AND vob = ?2 AND version = ?3");
    out_of.bind(1, id_of(*this)).bind_utf8(2, holder.tag).bind(3, id_of(version)).run();
    add_to_change_set(r, id_of(to), holder.tag, id_of(version));
    // A checkout of the version checks in to the activity that now holds it.
    SqliteStmt checkout(vob_meta_db(holder.storage).handle(),
                        "UPDATE checkout SET activity = ?2 WHERE version = ?1");
    // A version that is not checked out matches no row here, and the update then does nothing.
    checkout.bind(1, id_of(version)).bind_utf8(2, to_selector).run();
    change.commit();
    return 0;
  });
}

int SUM_Activity::current_view(SUM_View& out) const {
  SUM_String sel;
  if (int code = selector(sel)) return code;
  return vcs_call("SUM_Activity::current_view", [&]() -> int {
    // Several views can be set to one activity; the one with the lowest id is answered. When there
    // is none the call answers TBS_ST_NOT_FOUND.
    SqliteStmt q(site_db().handle(), "SELECT tag FROM view WHERE activity = ?1 ORDER BY id");
    q.bind_utf8(1, sel.string());
    if (!q.step()) return TBS_ST_NOT_FOUND;
    return SUM_View::construct_from_tag(q.utf8(0).c_str(), out);
  });
}

int SUM_Component::construct_from_selector(const char* selector, const SUM_Vob& vob, int,
                                           SUM_Component& out) {
  return construct_oxa(selector, vob, kOxaComponent, out);
}

int SUM_Component::root_directory(SUM_Element& out) const {
  return oxa_read(*this, "SUM_Component::root_directory", [&](const VobRecord& r) {
    // The element gets the handle of the repository that holds it, not that of the component. If
    // that repository is gone this throws, where crde reports it through its flag.
    vob_vob_h_t elements = component_vob(r, id_of(*this));
    out = SUM_Element(elements, static_cast<vob_dbid_t>(component_root(r, id_of(*this))));
    return 0;
  });
}

int SUM_Component::main_timeline(SUM_Timeline& out) const {
  return oxa_read(*this, "SUM_Component::main_timeline", [&](const VobRecord& r) {
    out = SUM_Timeline(vob(), static_cast<vob_dbid_t>(vcstore::main_timeline(r, id_of(*this))));
    return 0;
  });
}

int SUM_Baseline::construct_from_selector(const char* selector, const SUM_Vob& vob, int, SUM_Baseline& out) {
  return construct_oxa(selector, vob, kOxaBaseline, out);
}

int SUM_Baseline::component(SUM_Component& out) const {
  return oxa_read(*this, "SUM_Baseline::component", [&](const VobRecord& r) {
    out = SUM_Component(vob(), static_cast<vob_dbid_t>(baseline_row(r, id_of(*this)).component));
    return 0;
  });
}

int SUM_Baseline::stream(SUM_Stream& out) const {
  return oxa_read(*this, "SUM_Baseline::stream", [&](const VobRecord& r) -> int {
    long long s = baseline_row(r, id_of(*this)).stream;
    // A baseline may have no stream, stored as 0.
    if (!s) return TBS_ST_NOT_FOUND;
    out = SUM_Stream(vob(), static_cast<vob_dbid_t>(s));
    return 0;
  });
}

int SUM_Baseline::level(SUM_String& out) const {
  return oxa_read(*this, "SUM_Baseline::level", [&](const VobRecord& r) {
    out.assign(baseline_row(r, id_of(*this)).level);
    return 0;
  });
}

int SUM_Baseline::is_labelled(bool* answer) const {
  if (!answer) return TBS_ST_INVALID;
  // The stored label status can be more than yes or no; different non-zero values are not told
  // apart here.
  return oxa_read(*this, "SUM_Baseline::is_labelled", [&](const VobRecord& r) {
    *answer = baseline_row(r, id_of(*this)).label_status != 0;
    return 0;
  });
}

int SUM_Baseline::is_import(bool* answer) const {
  if (!answer) return TBS_ST_INVALID;
  return oxa_read(*this, "SUM_Baseline::is_import", [&](const VobRecord& r) {
    *answer = baseline_row(r, id_of(*this)).import;
    return 0;
  });
}

int SUM_Baseline::is_initial(bool* answer) const {
  if (!answer) return TBS_ST_INVALID;
  return oxa_read(*this, "SUM_Baseline::is_initial", [&](const VobRecord& r) {
    *answer = baseline_row(r, id_of(*this)).initial;
    return 0;
  });
}

int SUM_Baseline::versions(SUM_VersionList& out) const {
  return oxa_read(*this, "SUM_Baseline::versions", [&](const VobRecord& r) {
    // The versions belong to the component's repository. Its handle is looked up once, before the
    // list is cleared, and fill is not used because it would give them the handle of `r`.
    vob_vob_h_t elements = component_vob(r, baseline_row(r, id_of(*this)).component);
    out.clear();
    for (long long v : baseline_versions(r, id_of(*this)))
      out.append(SUM_Version(elements, static_cast<vob_dbid_t>(v)));
    return 0;
  });
}

int SUM_Baseline::dependencies(SUM_BaselineList& out) const {
  return oxa_read(*this, "SUM_Baseline::dependencies", [&](const VobRecord& r) {
    fill(r, baseline_dependencies(r, id_of(*this)), out);
    return 0;
  });
}

int SUM_Baseline::timelines_based_on_this(SUM_TimelineList& out, bool* unavailable) const {
  // The flag is optional. It is set before the read, so a caller who passes one finds a defined
  // value even when the call fails.
  if (unavailable) *unavailable = false;
  return oxa_read(*this, "SUM_Baseline::timelines_based_on_this", [&](const VobRecord& r) {
    // Read for its check that the object is a baseline; otherwise a wrong object would give an
    // empty list as if nothing were based on it.
    baseline_row(r, id_of(*this));
    fill(r, timelines_based_on(r, id_of(*this)), out);
    // Every timeline lives in this repository; the test aid stands in for one that cannot be reached.
    if (unavailable && fail_point("SUM_Baseline::timelines_based_on_this.unavailable")) *unavailable = true;
    return 0;
  });
}

int SUM_Timeline::baselines(SUM_BaselineList& out) const {
  return oxa_read(*this, "SUM_Timeline::baselines", [&](const VobRecord& r) {
    fill(r, timeline_baselines(r, id_of(*this)), out);
    return 0;
  });
}

int SUM_Timeline::component(SUM_Component& out) const {
  return oxa_read(*this, "SUM_Timeline::component", [&](const VobRecord& r) {
    out = SUM_Component(vob(), static_cast<vob_dbid_t>(timeline_component(r, id_of(*this))));
    return 0;
  });
}

int SUM_View::stream(SUM_Stream& out) const {
  out = SUM_Stream();
  if (is_null()) return TBS_ST_INVALID;
  std::string sel;
  // Inside the call the selector is just copied out of the view record; resolving it waits until
  // the call has ended.
  int code = vcs_call("SUM_View::stream", [&]() -> int {
    ViewRecord r;
    if (!find_view_by_uuid(uuid_, r)) return TBS_ST_NOT_FOUND;
    sel = r.stream;
    // A view attached to no stream has an empty selector and answers TBS_ST_NOT_FOUND, as does a
    // view without a record.
    return sel.empty() ? TBS_ST_NOT_FOUND : 0;
  });
  // The null repository makes construct_oxa take the text as it stands, so the selector stored
  // with the view has to carry its own "@<tag>".
  return code ? code : SUM_Stream::construct_from_selector(sel.c_str(), SUM_Vob(), 0, out);
}

int SUM_View::current_activity(SUM_Activity& out) const {
  out = SUM_Activity();
  if (is_null()) return TBS_ST_INVALID;
  std::string sel;
  int code = vcs_call("SUM_View::current_activity", [&]() -> int {
    ViewRecord r;
    if (!find_view_by_uuid(uuid_, r)) return TBS_ST_NOT_FOUND;
    sel = r.activity;
    return sel.empty() ? TBS_ST_NOT_FOUND : 0;
  });
  // As in stream(), the stored selector is resolved without a repository to fall back on, so an
  // activity removed since then shows up as a failed lookup.
  return code ? code : SUM_Activity::construct_from_selector(sel.c_str(), SUM_Vob(), 0, out);
}

int SUM_Version::activity(SUM_Activity& out) const {
  out = SUM_Activity();
  if (is_null()) return TBS_ST_INVALID;
  stg_area_t area = stg_create_area(0);
  if (!area) return TBS_ST_OUT_OF_MEMORY;
  int count = 0;
  vob_vob_h_t* vobs = nullptr;
  vob_dbid_t* dbids = nullptr;
  int code = vob_utl_get_activities(vob(), dbid(), area, &count, &vobs, &dbids);
  // The count is tested before the arrays are indexed. When several activities are given, the
  // first one is the answer.
  if (code == 0 && count == 0) code = TBS_ST_NOT_FOUND;
  if (code == 0) out = SUM_Activity(vobs[0], dbids[0]);
  // The arrays were allocated in the area, so the handle and dbid are copied into `out` before it
  // is deleted. There is no return between creating the area and this line.
  stg_delete_area(area);
  return code;
}

// ---- Iterators over the lists above, and the component and folder calls of the property requests.

namespace {

// A new iterator whose start reads the list through `read`.
template <class T, class Read>
int new_iter(SUM_ObjectIter<T>*& out, Read&& read) {
  // Running out of memory for the iterator becomes a status and a null `out`. Nothing is read
  // here, so an object of the wrong kind is not noticed until the iterator starts.
  out = new (std::nothrow) SUM_ObjectIter<T>(std::forward<Read>(read));
  return out ? 0 : TBS_ST_OUT_OF_MEMORY;
}

}  // namespace

int SUM_Folder::is_root(bool* answer) const {
  if (!answer) return TBS_ST_INVALID;
  return oxa_read(*this, "SUM_Folder::is_root", [&](const VobRecord& r) {
    // Checked first because the test below looks at the parent alone, which for another kind would
    // not speak of folders.
    require_kind(r, *this, kOxaFolder);
    *answer = oxa_row(r, id_of(*this)).parent == 0;
    return 0;
  });
}

int SUM_Folder::subfolders(SUM_FolderIter*& out) const {
  // The iterator may outlive the object it was asked from, so the reader holds a copy; capturing
  // `this` could leave it with a dangling pointer. The type of `list` then selects the list
  // overload, not this one again.
  const SUM_Folder folder = *this;
  return new_iter(out, [folder](SUM_FolderList& list) { return folder.subfolders(list); });
}

int SUM_Folder::projects(SUM_ProjectIter*& out) const {
  const SUM_Folder folder = *this;
  return new_iter(out, [folder](SUM_ProjectList& list) { return folder.projects(list); });
}

int SUM_Project::streams(SUM_StreamIter*& out) const {
  const SUM_Project project = *this;
  // The kind check of the list overload runs within start, which is why a project built on a
  // stream's dbid gets an iterator whose start fails.
  return new_iter(out, [project](SUM_StreamList& list) { return project.streams(list); });
}

int SUM_Stream::views(SUM_ViewIter*& out) const {
  const SUM_Stream stream = *this;
  // The query runs again at each start, so a restarted walk shows views attached to the stream in
  // the meantime.
  return new_iter(out, [stream](SUM_ViewList& list) { return stream.views(list); });
}

int SUM_Activity::change_set(SUM_VersionList& out, int* incomplete) const {
  if (!incomplete) return TBS_ST_INVALID;
  *incomplete = 0;
  return oxa_read(*this, "SUM_Activity::change_set", [&](const VobRecord& r) {
    require_kind(r, *this, kOxaActivity);
    out.clear();
    for (const ChangeSetEntry& e : vcstore::change_set(r, id_of(*this))) {
      VobRecord holder;
      // With entries in two repositories of which one is gone, the caller gets the versions of the
      // other, status 0 and incomplete set to 1.
      if (!find_vob_by_tag(e.vob, holder)) {
        *incomplete = 1;
        continue;
      }
      out.append(SUM_Version(vob_handle_of(holder), static_cast<vob_dbid_t>(e.version)));
    }
    // Raises the flag without dropping versions, so with the test aid on the list can still be
    // full.
    if (fail_point("SUM_Activity::change_set.unavailable")) *incomplete = 1;
    return 0;
  });
}

int SUM_Component::list_components(const SUM_Vob& vob, SUM_ComponentIter*& out) {
  // Cleared before the null test, so a caller does not delete an old iterator by mistake when this
  // fails.
  out = nullptr;
  if (vob.is_null()) return TBS_ST_INVALID;
  return new_iter(out, [vob](SUM_ComponentList& list) {
    list.clear();
    bool project = false;
    if (int code = vob.is_sum_pvob(&project)) return code;
    // An ordinary repository has no components: the list stays empty and the answer is 0. Leaving
    // here also keeps ensure_oxa from making Oxa tables in it.
    if (!project) return 0;
    return with_record("SUM_Component::list_components", vob.handle(), [&](const VobRecord& r) {
      ensure_oxa(r);
      fill(r, oxa_children(r, -1, kOxaComponent), list);
      return 0;
    });
  });
}

// There are three outcomes: a non-zero status for a failed call, 0 with *unavailable 1 and a null
// element when the repository is out of reach, and 0 with the element. Callers have to test the
// flag before they use the element.
int SUM_Component::crde(SUM_Element& out, int* unavailable) const {
  out = SUM_Element();
  if (!unavailable) return TBS_ST_INVALID;
  *unavailable = 0;
  return oxa_read(*this, "SUM_Component::crde", [&](const VobRecord& r) {
    require_kind(r, *this, kOxaComponent);
    std::string tag;
    long long root = component_root(r, id_of(*this), &tag);
    VobRecord elements;
    // A component whose repository cannot be reached has its root element out of reach too.
    if (fail_point("SUM_Component::crde.unavailable") || !find_vob_by_tag(tag, elements)) {
      *unavailable = 1;
      return 0;
    }
    out = SUM_Element(vob_handle_of(elements), static_cast<vob_dbid_t>(root));
    return 0;
  });
}

int SUM_Component::has_crde(bool* answer) const {
  if (!answer) return TBS_ST_INVALID;
  return oxa_read(*this, "SUM_Component::has_crde", [&](const VobRecord& r) {
    // A root of 0 means that the component has no root element. The repository holding it is not
    // looked up, so the answer can be true while crde reports the element as unavailable.
    require_kind(r, *this, kOxaComponent);
    *answer = component_root(r, id_of(*this)) != 0;
    return 0;
  });
}

int SUM_Component::initial_baseline(SUM_Baseline& out) const {
  out = SUM_Baseline();
  return oxa_read(*this, "SUM_Component::initial_baseline", [&](const VobRecord& r) -> int {
    require_kind(r, *this, kOxaComponent);
    // Just the component's main timeline is searched, and the first baseline marked initial is
    // taken. If none is marked, `out` stays null and the answer is TBS_ST_NOT_FOUND.
    for (long long b : timeline_baselines(r, vcstore::main_timeline(r, id_of(*this))))
      if (baseline_row(r, b).initial) {
        out = SUM_Baseline(vob(), static_cast<vob_dbid_t>(b));
        return 0;
      }
    return TBS_ST_NOT_FOUND;
  });
}

// ---- What the container and activity operations of the web library ask.

int SUM_Project::get_zr_status(int* out) const {
  if (!out) return TBS_ST_INVALID;
  int stored = 0;
  // *out is written after a successful read and not before. A stored 1 goes out as
  // SUM_ZR_STATUS_SUSPENDED, and a stored 7 would go out as 7.
  if (int code = zr_status(&stored)) return code;
  // A stored value the library does not know goes out as it is.
  *out = stored == 2   ? SUM_ZR_STATUS_ACTIVE
         : stored == 1 ? SUM_ZR_STATUS_SUSPENDED
         : stored == 0 ? SUM_ZR_STATUS_NOT_ENABLED
                       : stored;
  return 0;
}

namespace {

// The object as one of an Oxa kind, else a null object.
template <class T>
T convert_oxa(const SUM_VobObject& object, int kind) {
  if (object.is_null()) return T();
  T out;
  // The status is dropped, so an object of another kind and a failed read look the same to the
  // caller: both give a null object.
  vcs_call("SUM_VobObject::convert", [&]() -> int {
    OxaRow row;
    if (find_oxa_row(vob_handle_record(object.vob()), id_of(object), row) && row.kind == kind)
      out = T(object.vob(), object.dbid());
    return 0;
  });
  return out;
}

}  // namespace

SUM_Project SUM_Project::convert(const SUM_VobObject& object) {
  return convert_oxa<SUM_Project>(object, kOxaProject);
}

SUM_Stream SUM_Stream::convert(const SUM_VobObject& object) {
  return convert_oxa<SUM_Stream>(object, kOxaStream);
}

int SUM_Stream::has_activities(bool* answer) const {
  if (!answer) return TBS_ST_INVALID;
  return oxa_read(*this, "SUM_Stream::has_activities", [&](const VobRecord& r) {
    // Checked first, so that an object which is no stream fails instead of answering that it has
    // no activities.
    require_kind(r, *this, kOxaStream);
    *answer = !oxa_children(r, id_of(*this), kOxaActivity).empty();
    return 0;
  });
}

int SUM_Stream::has_streams(bool* answer) const {
  if (!answer) return TBS_ST_INVALID;
  SUM_StreamList children;
  // Asks for the streams directly below this one, as streams() lists them. *answer is left alone
  // when that call fails.
  if (int code = streams(children, 0)) return code;
  *answer = !children.is_empty();
  return 0;
}

int SUM_Stream::explicit_baselines(SUM_BaselineList& out) const {
  return oxa_read(*this, "SUM_Stream::explicit_baselines", [&](const VobRecord& r) {
    require_kind(r, *this, kOxaStream);
    // These are the baselines stored with this stream as their Oxa parent, a different set from
    // the foundation it rests on and the ones it recommends.
    fill(r, oxa_children(r, id_of(*this), kOxaBaseline), out);
    return 0;
  });
}

int SUM_Stream::create_activity(const char* name, const char* headline, const char* view_tag,
                                const char* comment, SUM_Activity& out) const {
  // The name is required, and an empty one is refused. The view tag is optional and serves the
  // checks below; the new activity does not become the view's current one, which is what
  // set_activity is for.
  out = SUM_Activity();
  if (name == nullptr || name[0] == '\0') return TBS_ST_INVALID;
  if (view_tag != nullptr && view_tag[0] != '\0') {
    SUM_View view;
    if (int code = SUM_View::construct_from_tag(view_tag, view)) return code;
    // The activity is made for that view: only one who may change the view makes it.
    if (int code = view.check_change()) return code;
  }
  return oxa_read(*this, "SUM_Stream::create_activity", [&](const VobRecord& r) {
    require_kind(r, *this, kOxaStream);
    // A null headline or comment becomes an empty text, so make_activity is not handed a null
    // pointer for either.
    const long long activity = make_activity(r, name, headline != nullptr ? headline : "", id_of(*this),
                                             comment != nullptr ? comment : "");
    out = SUM_Activity(vob(), static_cast<vob_dbid_t>(activity));
    return 0;
  });
}

int SUM_View::set_activity(const SUM_Activity& activity, const char*) const {
  if (is_null() || activity.is_null()) return TBS_ST_INVALID;
  SUM_String tag;
  SUM_String selector;
  if (int code = this->tag(tag)) return code;
  if (int code = activity.selector(selector)) return code;
  // The change goes through the command library and not straight to the view's row. The empty
  // initializer zeroes the fields not set below.
  sumcmd_setactivity_args_t args = {};
  args.kind = SUMCMD_FOLDER_KIND;
  // The arguments point into `tag` and `selector`, so both strings must stay alive and unchanged
  // until the command returns.
  args.view_tag = tag.string();
  args.activity = selector.string();
  return sumcmd_setactivity(&args);
}

int SUM_Activity::has_change_set(bool* answer) const {
  if (!answer) return TBS_ST_INVALID;
  return oxa_read(*this, "SUM_Activity::has_change_set", [&](const VobRecord& r) {
    // Entries are counted without looking up their repositories, so the answer can be true for an
    // activity whose change_set call fails because a repository is gone.
    require_kind(r, *this, kOxaActivity);
    *answer = !vcstore::change_set(r, id_of(*this)).empty();
    return 0;
  });
}

int SUM_Activity::has_checkouts(bool* answer) const {
  if (!answer) return TBS_ST_INVALID;
  *answer = false;
  SUM_VersionList versions;
  // This overload fails when a repository of the change set is gone, and has_checkouts then fails
  // too. *answer is false in that case, so it has a meaning only together with status 0.
  if (int code = change_set(versions)) return code;
  for (const SUM_Version& version : versions) {
    bool checked_out = false;
    if (int code = version.is_checked_out(&checked_out)) return code;
    // One checkout settles the answer, so later versions are not asked; a version that could not
    // be read after it has no effect on the result.
    if (checked_out) {
      *answer = true;
      break;
    }
  }
  return 0;
}

int SUM_Activity::zraction_preop(const char*) const {
  return oxa_read(*this, "SUM_Activity::zraction_preop", [&](const VobRecord& r) {
    require_kind(r, *this, kOxaActivity);
    return 0;
  });
}

int SUM_Activity::zraction_postop(const char*) const {
  return oxa_read(*this, "SUM_Activity::zraction_postop", [&](const VobRecord& r) {
    require_kind(r, *this, kOxaActivity);
    return 0;
  });
}
