// The SUM_ object model's Oxa classes: folders, projects, streams, activities, components, baselines and
// timelines of a project repository, with their lists. Each object is a value over (repository, id) with a
// null state; every call reads the repository, so objects made by another process are seen, and answers an
// int code (1002 when there is no such object, 1072 on a null object).
#ifndef VCSTORE_SUM_OXA_H
#define VCSTORE_SUM_OXA_H

#include "platform/vcstore/oxa/sum_object_list.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"

#include <vector>

class SUM_OsUser;

class SUM_NamedObject : public SUM_VobObject {
 public:
  using SUM_VobObject::SUM_VobObject;
  int name(SUM_String& out) const;
  // The owner's login.
  int owner(SUM_String& out) const;
  // The name, for messages.
  int any_name(SUM_String& out) const { return name(out); }
  // Renames the object (a type, a replica or an Oxa object; 1072 for another kind, a bad name or one its
  // kind already has); the second text is kept for the callers. Allowed as set_description (1006, 1021,
  // 1042). In sum_oxa_props.cpp.
  int set_name(const SUM_String& name, const char* second = nullptr) const;
  // The owner as a user of the site: 1002 when the owner is no site user (sum_oxa_baselines.cpp).
  int owner(SUM_OsUser& out) const;
};

class SUM_ActivityBase : public SUM_NamedObject {
 public:
  using SUM_NamedObject::SUM_NamedObject;
  int title(SUM_String& out) const;
  // Sets the title (an activity's headline): allowed as set_description (1006, 1021, 1042). The comment and
  // `kind` are kept for the callers. In sum_oxa_changes.cpp.
  int set_title(const SUM_String& title, const char* comment, int kind) const;
};

class SUM_ZREntityID;
class SUM_PLevel;
class SUM_Foundation;
struct SUM_NewConfigCBs;
class LabelBaselinesCb;
class SUM_Folder;
class SUM_Project;
class SUM_Stream;
class SUM_Activity;
class SUM_Component;
class SUM_Baseline;
class SUM_Timeline;
using SUM_FolderList = SUM_ObjectList<SUM_Folder>;
using SUM_ProjectList = SUM_ObjectList<SUM_Project>;
using SUM_StreamList = SUM_ObjectList<SUM_Stream>;
using SUM_ActivityList = SUM_ObjectList<SUM_Activity>;
using SUM_ComponentList = SUM_ObjectList<SUM_Component>;
using SUM_BaselineList = SUM_ObjectList<SUM_Baseline>;
using SUM_TimelineList = SUM_ObjectList<SUM_Timeline>;
using SUM_VersionList = SUM_ObjectList<SUM_Version>;
using SUM_ViewList = SUM_ObjectList<SUM_View>;
// Iterators over the same lists (sum_object_iter.h): made by the calls below, owned by the caller.
template <class T>
class SUM_ObjectIter;
using SUM_ComponentIter = SUM_ObjectIter<SUM_Component>;
using SUM_FolderIter = SUM_ObjectIter<SUM_Folder>;
using SUM_ProjectIter = SUM_ObjectIter<SUM_Project>;
using SUM_StreamIter = SUM_ObjectIter<SUM_Stream>;
using SUM_ViewIter = SUM_ObjectIter<SUM_View>;

class SUM_Folder : public SUM_ActivityBase {
 public:
  using SUM_ActivityBase::SUM_ActivityBase;
  // Removes the object (sum_oxa_destroy.cpp, over the sumcmd_rm* command of its kind): 1038 while it holds
  // others. The first text, the comment and the behaviour are kept for the callers.
  int destroy(const char* first, const char* comment, int behaviour) const;
  // A selector ("folder:<name>@<tag>"); `vob` is used when the selector names no repository.
  static int construct_from_selector(const char* selector, const SUM_Vob& vob, int flags, SUM_Folder& out);
  static int root_folder(const SUM_Vob& vob, SUM_Folder& out);
  // A new folder named `name` in `parent`, titled `title` (the name when NULL or empty), with `comment` on
  // its creation event, as the identity in force (a site user, else 1006). 1072 for a name taken or no plain
  // name, 1002 when `parent` is no folder. `reserved` is kept for the callers. In sum_oxa_create.cpp.
  static int create(const char* name, const char* title, const SUM_Folder& parent, const char* reserved,
                    const char* comment, SUM_Folder& out);
  int subfolders(SUM_FolderList& out) const;
  int projects(SUM_ProjectList& out) const;
  // The folder holding this one (1002 for the root folder).
  int parent(SUM_Folder& out) const;
  // The same as parent.
  int parent_folder(SUM_Folder& out) const { return parent(out); }
  // Whether this is its repository's root folder.
  int is_root(bool* answer) const;
  // Iterators over the subfolders and projects (new, not started; 0).
  int subfolders(SUM_FolderIter*& out) const;
  int projects(SUM_ProjectIter*& out) const;
};

class SUM_Project : public SUM_ActivityBase {
 public:
  using SUM_ActivityBase::SUM_ActivityBase;
  // Removes the object (sum_oxa_destroy.cpp, over the sumcmd_rm* command of its kind): 1038 while it holds
  // others. The first text, the comment and the behaviour are kept for the callers.
  int destroy(const char* first, const char* comment, int behaviour) const;
  static int construct_from_selector(const char* selector, const SUM_Vob& vob, int flags, SUM_Project& out);
  // A new project in `folder`, as SUM_Folder::create makes a folder; `single_stream` marks a project with
  // its integration stream alone. In sum_oxa_create.cpp.
  static int create(const char* name, const char* title, const SUM_Folder& folder, const char* reserved,
                    const char* comment, bool single_stream, SUM_Project& out);
  // The object as a project: a null project unless it is one (or when that cannot be read).
  static SUM_Project convert(const SUM_VobObject& object);
  static int list_projects(const SUM_Vob& vob, SUM_ProjectList& out);
  // Whether the project is change-request enabled (status 1 or 2); `flags` is kept for the callers.
  static int is_zr_enabled(const SUM_Project& project, bool* answer, int flags);
  static int is_single_stream_project(const SUM_Project& project, bool* answer);
  // As stored: 0 not enabled, 1 enabled but suspended, 2 enabled.
  int zr_status(int* out) const;
  // The same as the library's enumeration (SUM_ZR_STATUS_...).
  int get_zr_status(int* out) const;
  int folder(SUM_Folder& out) const;
  int streams(SUM_StreamList& out) const;
  // The development streams (`flags` kept for the callers).
  int devstreams(SUM_StreamList& out, int flags) const;
  int default_integration_stream(SUM_Stream& out) const;
  int mod_comps(SUM_ComponentList& out) const;
  int rec_baselines(SUM_BaselineList& out) const;
  // An iterator over the project's streams (new, not started; 0).
  int streams(SUM_StreamIter*& out) const;
  // The change-request project record a change-request enabled project is bound to: record type "Project",
  // named like the project, in the user database (and database set) recorded with it; a null id (and 0)
  // when none is recorded. `flags` is kept for the callers.
  int bound_zr_entity_id(SUM_ZREntityID& out, int flags) const;
  int rec_bl_level(SUM_String& out) const;
  int baseline_naming_template(SUM_String& out) const;
  // ---- The property requests' calls (sum_oxa_changes.cpp)
  // The user database and the database set (the connection) of a change-request enabled project's record;
  // both empty when none is recorded.
  int get_db_and_connection(SUM_String& userdb, SUM_String& connection) const;
  // The baseline naming template: the tokens kept joined by "," (each a plain word of at most 64 letters,
  // digits and "_"; at most 16 of them: else 1072), or the default template "basename". Allowed to the
  // project's owner or an administrator (1006, view_change.h), and not while the project is
  // locked (1021). The comment and `flags` are kept for the callers.
  int set_blname_template(const char* const* tokens, int count, const char* comment, int flags) const;
  int set_blname_template_default(const char* comment, int flags) const;
  // "ENABLED" or "DISABLED".
  int policy(int number, SUM_String& out) const;

  // ---- Baseline naming (sum_oxa_baselines.cpp)
  // The baseline naming template: its tokens separated by ","; "" stands for "basename" alone.
  int get_blname_template(SUM_String& out) const { return baseline_naming_template(out); }
  // 1 when the template holds the token "basename", else 0.
  int basename_used(int* answer) const;
};

// The change-request status of a project as get_zr_status gives it.
enum SUM_ZrStatus { SUM_ZR_STATUS_ACTIVE = 0, SUM_ZR_STATUS_SUSPENDED = 1, SUM_ZR_STATUS_NOT_ENABLED = 2 };

// The policies of projects and streams the library knows, numbered 0 to SUM_POLICY_LAST; those the web
// operations read by name:
enum SUM_PolicyId {
  SUM_POLICY_DELIVER_NCO_DEVSTR = 5,    // a deliver refuses work still checked out in the development stream
  SUM_POLICY_INTERPROJECT_DELIVER = 8,  // a stream of another project may deliver to this one
  SUM_POLICY_DELIVER_NCO_SELACT = 16,   // a deliver refuses selected activities with checkouts
  SUM_POLICY_LAST = 17,
};

class SUM_Stream : public SUM_ActivityBase {
 public:
  using SUM_ActivityBase::SUM_ActivityBase;
  // Removes the object (sum_oxa_destroy.cpp, over the sumcmd_rm* command of its kind): 1038 while it holds
  // others. The first text, the comment and the behaviour are kept for the callers.
  int destroy(const char* first, const char* comment, int behaviour) const;
  static int construct_from_selector(const char* selector, const SUM_Vob& vob, int flags, SUM_Stream& out);
  // The object as a stream: a null stream unless it is one (or when that cannot be read).
  static SUM_Stream convert(const SUM_VobObject& object);
  int project(SUM_Project& out) const;
  // Whether the stream's project takes part in change requests (status 1 or 2). In marlo_core_session.cpp.
  int is_zr_enabled(bool* answer) const;
  // "ENABLED" or "DISABLED": the policy as it holds in the stream's context, its own setting when it has one
  // (sumcmd_chstream), else its project's; "" for a number that names no policy (outside 0 to
  // SUM_POLICY_LAST).
  int policy_in_context(int number, SUM_String& out) const;
  // The child streams (`flags` kept for the callers).
  int streams(SUM_StreamList& out, int flags) const;
  int parent_stream(SUM_Stream& out) const;
  // The default deliver target: 1002 for an integration stream.
  int deliver_stream(SUM_Stream& out) const;
  int is_integration_stream(int* answer) const;
  int is_read_only(bool* answer) const;
  // 0 when the identity in force may change the stream (make its baselines, recommend them): its owner or
  // an administrator; 1006 for anyone else (view_change.h), its reason printed as an error message. The web
  // library asks before it makes anything for such a change, so that a refused request writes nothing.
  int check_change() const;
  int activities(SUM_ActivityList& out) const;
  // Whether the stream has activities, and child streams.
  int has_activities(bool* answer) const;
  int has_streams(bool* answer) const;
  // The baselines made on the stream (its foundation left out), by creation.
  int explicit_baselines(SUM_BaselineList& out) const;
  // A new activity of the stream, named `name` (unique in the repository: 1072 when taken), titled
  // `headline` (the name when empty), with `comment` on its creation event, as the identity in force (a
  // site user, else 1006). A non-empty `view_tag` must name a view (1002); the activity is not made its
  // current one (SUM_View::set_activity).
  int create_activity(const char* name, const char* headline, const char* view_tag, const char* comment,
                      SUM_Activity& out) const;
  int views(SUM_ViewList& out) const;
  // An iterator over the same views (new, not started; 0).
  int views(SUM_ViewIter*& out) const;
  int timelines(SUM_TimelineList& out) const;
  // The stream's timeline of the component: 1002 when the stream has none.
  int timeline(const SUM_Component& component, SUM_Timeline& out) const;
  int foundation_baselines(SUM_BaselineList& out) const;
  int rec_baselines(SUM_BaselineList& out) const;
  // Every stream up to the integration stream, this one first: 1001 when the chain comes back to itself.
  int ancestors(SUM_StreamList& out) const;
  // The rules generated from the stream, "oxa" and "end oxa" lines included.
  int config_spec(SUM_String& out) const;
  // The generated rules followed by the lines of `spec` outside its "oxa" block.
  int augment_config_spec(const SUM_String& spec, SUM_String& out) const;
  // ---- The property requests' calls (sum_oxa_changes.cpp)
  // Sets the default deliver target (a null stream: none); another stream of the same project repository
  // that is not this one (1072). Allowed as set_title. The comment and `flags` are kept for the callers.
  int set_deliver_stream(const SUM_Stream& target, const char* comment, int flags) const;
  // 1 when the view's "oxa" block is the stream's generated rules, else 0.
  int config_spec_in_sync(const SUM_View& view, int* answer) const;
  // The user's lines of `spec` (outside its "oxa" block) split into version rules and load rules (lines
  // beginning, after blanks and tabs, with "load"), each with its line end: 0.
  static int config_spec_user_text(const SUM_String& spec, SUM_String& version_rules, SUM_String& load_rules);

  // ---- Baselines of the stream (sum_oxa_baselines.cpp). `incomplete` is set when a repository holding one
  // could not be reached: here only through the test aid "<call>.incomplete" (such as
  // "SUM_Stream::explicit_baselines.incomplete").
  // Its foundation baselines, as they were given.
  int explicit_baselines(SUM_BaselineList& out, int* incomplete) const;
  // The components of its configuration: those of its foundation, then those it made baselines of.
  int components(SUM_ComponentList& out, int* incomplete) const;
  // The latest baseline of each component: the last made on the stream, else its foundation baseline.
  int latest_baselines(SUM_BaselineList& out, int* incomplete) const;
  // Its recommended baselines.
  int recbls(SUM_BaselineList& out) const;
  // Recommends the baselines: each replaces the recommended baseline of its component, the others stay.
  // The configuration-change callback hears of each component whose recommendation changes; the change
  // tests false when the new baseline is not a later one of the component on this stream. A baseline of
  // another repository or a component outside the configuration is 1072; 1006 unless the identity in force
  // owns the stream or is an administrator (view_change.h). `comment` and `flags` are kept for the callers.
  int set_recbls(const SUM_BaselineList& baselines, const SUM_NewConfigCBs& callbacks, const char* comment,
                 int flags) const;
  // A baseline of the component: kind 0 the stream's baseline of it (its foundation baseline, else the
  // component's initial one); kind 2 the latest one of the component on the stream or, walking up, on its
  // parent streams, whose promotion level is `level` or a higher one (an initial baseline always counts),
  // else 1002. Other kinds are 1072. `flags` is kept for the callers.
  int baseline_util(int kind, const SUM_Component& component, const SUM_PLevel& level, int flags,
                    SUM_Baseline& out) const;
  int baseline_util(int kind, const SUM_Component& component, const SUM_PLevel& level,
                    SUM_Baseline& out) const {
    return baseline_util(kind, component, level, 0, out);
  }
  // The stream's timeline of the component (1002 when it has none).
  int component_timeline(const SUM_Component& component, SUM_Timeline& out) const {
    return timeline(component, out);
  }
  // The activities made on the stream since its foundation: all of its activities.
  int activities_since_foundation(SUM_ActivityList& out) const;
  // The foundation the stream recommends (its recommended baselines; empty when it recommends none), and its
  // own foundation (`flags` kept for the callers).
  int rec_foundation(SUM_Foundation& out) const;
  int foundation(SUM_Foundation& out, int* flags) const;
};

class SUM_Activity : public SUM_ActivityBase {
 public:
  using SUM_ActivityBase::SUM_ActivityBase;
  // Removes the object (sum_oxa_destroy.cpp, over the sumcmd_rm* command of its kind): 1038 while it holds
  // others. The first text, the comment and the behaviour are kept for the callers.
  int destroy(const char* first, const char* comment, int behaviour) const;
  static int construct_from_selector(const char* selector, const SUM_Vob& vob, int flags, SUM_Activity& out);
  int stream(SUM_Stream& out) const;
  int is_locked(bool* answer) const;
  int change_set(SUM_VersionList& out) const;
  // The same, leaving out the versions of repositories that cannot be reached; `incomplete` tells whether
  // any was left out (the test aid "SUM_Activity::change_set.unavailable" stands in for one).
  int change_set(SUM_VersionList& out, int* incomplete) const;
  // A view whose current activity this is (1002 when none).
  int current_view(SUM_View& out) const;
  // Moves the version from this activity's change set to `to`'s; a checkout of it then checks in to `to`.
  // 1002 when the change set does not hold the version or `view_tag` names no view, 1001 when `to` works in
  // another stream, 1021 when either activity is locked, 1006 unless the current user owns both activities
  // or administers the site. `reserved` is kept for the callers.
  int move_change_set_version(const SUM_Version& version, const SUM_Activity& to, const char* view_tag,
                              void* reserved) const;
  // Whether the change set holds a version, and whether one of them is checked out.
  int has_change_set(bool* answer) const;
  int has_checkouts(bool* answer) const;
  // The change-request actions run before and after an activity is finished. The library's own actions
  // accept every activity (0); `options` is kept for the callers. The test aid fails them by name.
  int zraction_preop(const char* options) const;
  int zraction_postop(const char* options) const;
  // Whether the activity takes part in change requests: its stream's project is change-request enabled.
  int is_zr_enabled(bool* answer) const;
  // The change-request record bound to the activity; a null id (and 0) when none is. `flags` is kept for the
  // callers. In marlo_core_session.cpp.
  int bound_zr_entity_id(SUM_ZREntityID& out, int flags) const;
  // ---- The property requests' calls (sum_oxa_changes.cpp)
  // Whether the activity is the integration activity of a deliver or rebase; `second` is 0 (kept for the
  // callers).
  int is_integration_activity(int* answer, int* second) const;
};

class SUM_Component : public SUM_NamedObject {
 public:
  using SUM_NamedObject::SUM_NamedObject;
  // Removes the component with its main timeline and initial baseline (sum_oxa_destroy.cpp): allowed to
  // its owner or an administrator (1006); 1038 while a project names it or baselines
  // other than its initial one, or streams, use it. The first text, the comment and the project list are
  // kept for the callers.
  int destroy(const char* first, const char* comment, const SUM_ProjectList& projects) const;
  static int construct_from_selector(const char* selector, const SUM_Vob& vob, int flags, SUM_Component& out);
  // A new component of the project repository `pvob` (1072 for another repository) named `name`, with
  // `comment` on its creation event, as the identity in force (a site user, else 1006). Its root directory
  // is `root`, a directory element; for a null `root`, `root_path` ("\tag\name") names a directory to
  // make at the top of the repository of that tag (1002 for an unknown tag, 1072 for a name taken there or
  // no path at all), made before the component and left when the component cannot be made. `second` is kept
  // for the callers. In sum_oxa_create.cpp.
  static int create(const SUM_Vob& pvob, const char* name, const SUM_Element& root, const char* root_path,
                    const char* second, const char* comment, SUM_Component& out);
  int root_directory(SUM_Element& out) const;
  int main_timeline(SUM_Timeline& out) const;
  // An iterator over the components of a project repository (none in any other; new, not started; 0).
  static int list_components(const SUM_Vob& vob, SUM_ComponentIter*& out);
  // The component's root directory element; `unavailable` is set, and the element left null, when its
  // repository cannot be reached (the test aid "SUM_Component::crde.unavailable" stands in for that).
  int crde(SUM_Element& out, int* unavailable) const;
  // Whether the component has a root directory element (every component here has).
  int has_crde(bool* answer) const;
  // The baseline its main timeline starts with ("<component>_INITIAL").
  int initial_baseline(SUM_Baseline& out) const;
  // The component whose root directory element `crde` is (1002 when none is; `flags` kept for the callers),
  // and the path of that directory: its repository's tag ("\sample").
  static int construct_from_crde(const SUM_Element& crde, int flags, SUM_Component& out);
  int crde_path(SUM_String& out) const;
};

class SUM_Baseline : public SUM_ActivityBase {
 public:
  using SUM_ActivityBase::SUM_ActivityBase;
  static int construct_from_selector(const char* selector, const SUM_Vob& vob, int flags, SUM_Baseline& out);
  int component(SUM_Component& out) const;
  int stream(SUM_Stream& out) const;  // 1002 for a baseline of a component's main timeline
  int level(SUM_String& out) const;
  int is_labelled(bool* answer) const;
  int is_import(bool* answer) const;
  int is_initial(bool* answer) const;
  int versions(SUM_VersionList& out) const;
  int dependencies(SUM_BaselineList& out) const;
  // ---- The property requests' calls (sum_oxa_changes.cpp)
  // Changes the promotion level to a level of the baseline's repository (1072 for a null level or one of
  // another repository): allowed as set_title. The comment is kept for the callers.
  int set_plevel(const SUM_PLevel& level, const char* comment) const;
  // The timelines of the streams founded on this baseline; `unavailable` is set when a repository holding
  // one cannot be reached (never here, where every timeline lives in this repository, but when the test aid
  // names "SUM_Baseline::timelines_based_on_this.unavailable").
  int timelines_based_on_this(SUM_TimelineList& out, bool* unavailable) const;

  // ---- Promotion, labelling, dependencies and naming (sum_oxa_baselines.cpp)
  // Its promotion level: 1002 when it has none.
  int plevel(SUM_PLevel& out) const;
  // 0 not labelled, 1 incrementally labelled, 2 fully labelled, 3 an initial baseline, 4 no versions to
  // label.
  int labeling_status(int* out) const;
  // Whether it depends on other baselines (a composite baseline).
  int has_dependencies(bool* answer) const;
  // The same list as dependencies (1002 for a baseline that does not exist); `incomplete` as for the
  // stream's lists ("SUM_Baseline::dependencies.incomplete").
  int dependencies(SUM_BaselineList& out, int* incomplete) const;
  // The activities whose change sets hold versions this baseline selects and its predecessor does not.
  int activities_since_pred_bl(SUM_ActivityList& out) const;
  // An iterator over the streams whose foundation holds it (new, not started; 0).
  int used_by_streams(SUM_StreamIter*& out) const;
  // The name the naming template of the stream's project gives a baseline of the component made now from
  // `basename`: the tokens' values joined by "_" (basename, project, stream, component (its name, or ""
  // for a null component), date (YYYYMMDD), time (HHMMSS), user), `scratch` getting the template. 1072 for a
  // template token it does not know. The two ints are kept for the callers.
  static int compute_baseline_name(const char* basename, const SUM_Stream& stream,
                                   const SUM_Component& component, int flags, int reserved,
                                   SUM_String& scratch, SUM_String& out);
  // Labels the baselines fully or incrementally, telling the callback of each (sum_virtual_config.h); a
  // baseline that selects no versions becomes "no versions to label". `not_all_labeled` is set when one
  // could not be labelled (the test aid "SUM_Baseline::upgrade_baselines.label" fails one); 1006 for a
  // baseline the identity in force neither owns nor administers. The two ints,
  // the view tag and the description are kept for the callers.
  static int upgrade_baselines(const SUM_BaselineList& baselines, bool full, int flags, int reserved,
                               const char* view_tag, const char* description,
                               const LabelBaselinesCb& callback, int* not_all_labeled);
};

class SUM_Timeline : public SUM_NamedObject {
 public:
  using SUM_NamedObject::SUM_NamedObject;
  int baselines(SUM_BaselineList& out) const;
  int component(SUM_Component& out) const;
};

#endif  // VCSTORE_SUM_OXA_H
