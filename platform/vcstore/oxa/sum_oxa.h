// The SUM_ object model's Oxa classes: folders, projects, streams, activities, components, baselines and
// timelines of a project repository, with their lists. Each object is a value over (repository, id) with a
// null state; every call reads the repository, so objects made by another process are seen, and answers an
// int code (1002 when there is no such object, 1072 on a null object).
#ifndef VCSTORE_SUM_OXA_H
#define VCSTORE_SUM_OXA_H

#include "platform/vcstore/vob/sum_vob_object.h"

#include <vector>

// An ordered list of objects of one class.
template <class T>
class SUM_ObjectList {
 public:
  int count() const { return static_cast<int>(entries_.size()); }
  bool is_empty() const { return entries_.empty(); }
  const T& at(int index) const { return entries_[static_cast<size_t>(index)]; }
  void append(const T& object) { entries_.push_back(object); }
  void clear() { entries_.clear(); }
  bool contains(const T& object) const {
    for (const T& e : entries_)
      if (e == object) return true;
    return false;
  }
  typename std::vector<T>::const_iterator begin() const { return entries_.begin(); }
  typename std::vector<T>::const_iterator end() const { return entries_.end(); }

 private:
  std::vector<T> entries_;
};

class SUM_NamedObject : public SUM_VobObject {
 public:
  using SUM_VobObject::SUM_VobObject;
  int name(SUM_String& out) const;
  // The owner's login.
  int owner(SUM_String& out) const;
  // The name, for messages.
  int any_name(SUM_String& out) const { return name(out); }
};

class SUM_ActivityBase : public SUM_NamedObject {
 public:
  using SUM_NamedObject::SUM_NamedObject;
  int title(SUM_String& out) const;
};

class SUM_ZREntityID;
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
  // A selector ("folder:<name>@<tag>"); `vob` is used when the selector names no repository.
  static int construct_from_selector(const char* selector, const SUM_Vob& vob, int flags, SUM_Folder& out);
  static int root_folder(const SUM_Vob& vob, SUM_Folder& out);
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
  static int construct_from_selector(const char* selector, const SUM_Vob& vob, int flags, SUM_Project& out);
  static int list_projects(const SUM_Vob& vob, SUM_ProjectList& out);
  // Whether the project is change-request enabled (status 1 or 2); `flags` is kept for the callers.
  static int is_zr_enabled(const SUM_Project& project, bool* answer, int flags);
  static int is_single_stream_project(const SUM_Project& project, bool* answer);
  int zr_status(int* out) const;
  // The same: 0 not enabled, 1 enabled but suspended, 2 enabled.
  int get_zr_status(int* out) const { return zr_status(out); }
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
  // "ENABLED" or "DISABLED".
  int policy(int number, SUM_String& out) const;
};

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
  static int construct_from_selector(const char* selector, const SUM_Vob& vob, int flags, SUM_Stream& out);
  int project(SUM_Project& out) const;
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
  int activities(SUM_ActivityList& out) const;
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
  // 1 when the view's "oxa" block is the stream's generated rules, else 0.
  int config_spec_in_sync(const SUM_View& view, int* answer) const;
  // The user's lines of `spec` (outside its "oxa" block) split into version rules and load rules (lines
  // beginning, after blanks and tabs, with "load"), each with its line end: 0.
  static int config_spec_user_text(const SUM_String& spec, SUM_String& version_rules, SUM_String& load_rules);
};

class SUM_Activity : public SUM_ActivityBase {
 public:
  using SUM_ActivityBase::SUM_ActivityBase;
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
  // another stream, 1021 when either activity is locked, 1006 unless the current user owns this activity or
  // administers the site. `reserved` is kept for the callers.
  int move_change_set_version(const SUM_Version& version, const SUM_Activity& to, const char* view_tag,
                              void* reserved) const;
  // Whether the activity takes part in change requests: its stream's project is change-request enabled.
  int is_zr_enabled(bool* answer) const;
  // The change-request record bound to the activity; a null id (and 0) when none is. `flags` is kept for the
  // callers. In marlo_core_session.cpp.
  int bound_zr_entity_id(SUM_ZREntityID& out, int flags) const;
};

class SUM_Component : public SUM_NamedObject {
 public:
  using SUM_NamedObject::SUM_NamedObject;
  static int construct_from_selector(const char* selector, const SUM_Vob& vob, int flags, SUM_Component& out);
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
  // The timelines of the streams founded on this baseline; `unavailable` is set when a repository holding
  // one cannot be reached (never here, where every timeline lives in this repository, but when the test aid
  // names "SUM_Baseline::timelines_based_on_this.unavailable").
  int timelines_based_on_this(SUM_TimelineList& out, bool* unavailable) const;
};

class SUM_Timeline : public SUM_NamedObject {
 public:
  using SUM_NamedObject::SUM_NamedObject;
  int baselines(SUM_BaselineList& out) const;
  int component(SUM_Component& out) const;
};

#endif  // VCSTORE_SUM_OXA_H
