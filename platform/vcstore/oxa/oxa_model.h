// The Oxa objects of a project repository's "meta.db": folders, projects, streams, components, timelines,
// baselines (with the versions they select), foundations, recommended baselines, activities and their change
// sets, and project policies. Each is a row of the object table (mtype 28 with its kind code as type, or 33
// for a baseline) and a row of the oxa table (kind, title, parent, lock) and of its kind's own table. These
// functions run under the site lock and fail by throwing VcsError.
#ifndef VCSTORE_OXA_MODEL_H
#define VCSTORE_OXA_MODEL_H

#include "platform/vcstore/site/site_registry.h"

#include <string>
#include <vector>

namespace vcstore {

// Kind codes (the type of an Oxa object's object row). The words that name the kinds in selectors are our own
// choice, except the three that clients already send.
enum OxaKind {
  kOxaBaseline = 33,
  kOxaActivity = 34,
  kOxaFolder = 55,
  kOxaProject = 56,
  kOxaStream = 57,
  kOxaComponent = 61,
  kOxaTimeline = 62,
};
enum { kMtypeOxaObject = 28, kMtypeBaseline = 33 };

// The name of the root folder every project repository has.
extern const char* const kRootFolder;

struct OxaRow {
  long long dbid = 0;
  int kind = 0;
  std::string name, title, owner;
  long long parent = 0;  // folder of a folder or project, project of a stream, stream of an activity
  bool locked = false;
};

struct ProjectRow {
  long long dbid = 0;
  bool single_stream = false;
  int zr_status = 0;  // 0 not change-request enabled, 1 enabled but suspended, 2 enabled
  std::string rec_level, bl_template;
  long long integration = 0;  // the integration stream, 0 until made
};

struct StreamRow {
  long long dbid = 0, project = 0, parent = 0, deliver_target = 0;
  bool integration = false, read_only = false;
};

struct BaselineRow {
  long long dbid = 0, component = 0, stream = 0, timeline = 0;
  std::string level;
  int label_status = 0;  // 0 unlabelled, 1 labelled
  bool import = false, initial = false;
};

// Makes the Oxa tables and the root folder once.
long long ensure_oxa(const VobRecord& r);

OxaRow oxa_row(const VobRecord& r, long long dbid);  // 1002 when the object is no Oxa object
bool find_oxa_row(const VobRecord& r, long long dbid, OxaRow& out);
// The Oxa object of that kind and name; 0 when none.
long long find_oxa(const VobRecord& r, int kind, const std::string& name);
// The selector word of a kind ("folder", "project", "stream", "component", "baseline", "activity",
// "timeline"); nullptr for other kinds.
const char* oxa_kind_word(int kind);
int oxa_kind_of_word(const std::string& word);  // 0 when none
// The kind of an object row (mtype and type), 0 for an object that is no Oxa object.
int oxa_kind_of(int mtype, long long type);

// 1072 for a text no Oxa object can be named: empty, longer than 255 bytes, or holding a blank, "@", ":" or a
// separator. The makers check it; a caller that makes something else first checks it before.
void check_oxa_name(const std::string& name);

// Makers, as the identity in force (a site user, else 1006); names are unique per kind (1072 when taken).
// `comment`, where taken, becomes the comment of the creation event.
long long make_folder(const VobRecord& r, const std::string& name, long long parent,
                      const std::string& comment = std::string());
long long make_project(const VobRecord& r, const std::string& name, long long folder,
                       const std::vector<long long>& mod_components,
                       const std::string& comment = std::string());
// A stream of the project: the integration stream (parent 0), or a development stream of `parent`, whose
// default deliver target it becomes. The foundation is the baselines given.
long long make_stream(const VobRecord& r, const std::string& name, long long project, long long parent,
                      bool integration, const std::vector<long long>& foundation,
                      const std::string& comment = std::string());
// A component whose root folder element lies in the repository of that tag (its versions too), with its
// main timeline and the initial baseline "<name>_INITIAL" on it.
long long make_component(const VobRecord& r, const std::string& name, const std::string& root_vob,
                         long long root_element, const std::string& comment = std::string());
// A baseline of the component on the stream's timeline of it (its main timeline for stream 0), selecting
// the versions given (of the component's repository).
long long make_baseline(const VobRecord& r, const std::string& name, long long component, long long stream,
                        const std::string& level, const std::vector<long long>& versions);
// Baselines made for a labelling to come (SUM_VirtualConfig::realize, then SUM_Baseline::upgrade_baselines)
// are noted with their process in the change that makes them; the labelling, or its reported failure,
// takes the note away in its own change. A note whose process ended names a baseline that never came to
// its labelling: the next process to open the repository takes that baseline away (ensure_oxa), so that a
// making lands with its labelling or not at all.
void await_labelling(const VobRecord& r, long long baseline);
void end_awaited_labelling(const VobRecord& r, long long baseline);
// `comment` becomes the comment of its creation event.
long long make_activity(const VobRecord& r, const std::string& name, const std::string& title,
                        long long stream, const std::string& comment = std::string());
// Removes an Oxa object and its own rows; 1038 while it holds objects (a folder's contents, a project's
// streams, a stream's activities or child streams, an activity's change set). The caller has checked who
// may (require_oxa_change).
void remove_oxa(const VobRecord& r, long long dbid);

void set_title(const VobRecord& r, long long dbid, const std::string& title);
void set_oxa_locked(const VobRecord& r, long long dbid, bool locked);

// Objects of one kind whose parent is `parent` (every one of the kind for parent -1), by creation.
std::vector<long long> oxa_children(const VobRecord& r, long long parent, int kind);

ProjectRow project_row(const VobRecord& r, long long project);
void update_project(const VobRecord& r, const ProjectRow& row);
std::vector<long long> project_components(const VobRecord& r, long long project);
// A policy's setting ("ENABLED" or "DISABLED"; a policy never set is "DISABLED").
std::string project_policy(const VobRecord& r, long long project, int policy);
void set_project_policy(const VobRecord& r, long long project, int policy, bool enabled);
// A policy as it holds for a stream: the stream's own setting when it has one, else its project's.
std::string stream_policy_in_context(const VobRecord& r, long long stream, int policy);
void set_stream_policy(const VobRecord& r, long long stream, int policy, bool enabled);

StreamRow stream_row(const VobRecord& r, long long stream);
// The chain of parents from the stream up (the stream first); 1001 when it comes back to a stream met.
std::vector<long long> stream_chain(const VobRecord& r, long long stream);
// The chain of folders from the object's folder up to the root; 1001 on a cycle.
std::vector<long long> folder_chain(const VobRecord& r, long long object);

long long component_root(const VobRecord& r, long long component, std::string* root_vob = nullptr);
std::vector<long long> stream_timelines(const VobRecord& r, long long stream);
// The timeline of the component on the stream (made when missing with `make` true); 0 when none.
long long stream_timeline(const VobRecord& r, long long stream, long long component, bool make);
long long main_timeline(const VobRecord& r, long long component);
long long timeline_component(const VobRecord& r, long long timeline);
std::vector<long long> timeline_baselines(const VobRecord& r, long long timeline);
// The timelines that start from the baseline (the streams founded on it).
std::vector<long long> timelines_based_on(const VobRecord& r, long long baseline);

BaselineRow baseline_row(const VobRecord& r, long long baseline);
std::vector<long long> baseline_versions(const VobRecord& r, long long baseline);
std::vector<long long> baseline_dependencies(const VobRecord& r, long long baseline);

std::vector<long long> foundation(const VobRecord& r, long long stream);
std::vector<long long> recommended(const VobRecord& r, long long stream);
void set_recommended(const VobRecord& r, long long stream, const std::vector<long long>& baselines);

// A version of a change set, by the tag of its repository and its dbid there.
struct ChangeSetEntry {
  std::string vob;
  long long version = 0;
};
std::vector<ChangeSetEntry> change_set(const VobRecord& r, long long activity);
// Adds a version to the activity's change set (once).
void add_to_change_set(const VobRecord& r, long long activity, const std::string& vob, long long version);
// The activities whose change sets hold the version.
std::vector<long long> activities_of_version(const VobRecord& r, const std::string& vob, long long version);
// The repositories whose change sets and baselines may name versions of other repositories' elements: those
// holding Oxa tables.
std::vector<VobRecord> recording_repositories();
// Whether a change set or a baseline of any project repository names one of the versions (dbids of the
// repository `elements`). Reads only: a repository without Oxa tables holds neither.
bool versions_recorded(const VobRecord& elements, const std::vector<long long>& versions);

// A deliver or rebase in progress, one per stream (the development stream that delivers or is rebased):
// its source, target stream and view (uuid), whether it is posted, the step it stopped at, the elements it
// has still to merge (repository tag and element dbid), and the state text handed out as op_state_string.
enum { kIntegrationDeliver = 1, kIntegrationRebase = 2 };
struct IntegrationRow {
  long long stream = 0;
  int kind = kIntegrationDeliver;
  long long source = 0, target_stream = 0;
  std::string target_view;
  bool posted = false;
  int step = 0;
  std::vector<ChangeSetEntry> pending;
  std::string state;
};
void write_integration(const VobRecord& r, const IntegrationRow& row);
bool find_integration(const VobRecord& r, long long stream, IntegrationRow& out);
// Whether an integration of the repository has that view as its target.
bool integration_for_view(const VobRecord& r, const std::string& view_uuid);
void remove_integration(const VobRecord& r, long long stream);

// The change-request record an activity is bound to (one record per activity, one activity per record).
struct RecordBinding {
  std::string userdb, dbset, record_type, display_name;
};
void bind_record(const VobRecord& r, long long activity, const RecordBinding& binding);
bool find_binding(const VobRecord& r, long long activity, RecordBinding& out);
// The activity bound to the record; 0 when none.
long long bound_activity(const VobRecord& r, const std::string& userdb, const std::string& display_name);
// The user database (and database set) holding the change-request project record a change-request enabled
// project is bound to (the record is named like the project).
void bind_project_record(const VobRecord& r, long long project, const std::string& userdb,
                         const std::string& dbset);
bool find_project_binding(const VobRecord& r, long long project, std::string& userdb, std::string& dbset);

}  // namespace vcstore

#endif  // VCSTORE_OXA_MODEL_H
