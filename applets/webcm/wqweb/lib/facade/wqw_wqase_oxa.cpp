// WQW_WQase: Oxa objects. Lists of folders' contents, projects, streams, activities and baselines; the Oxa
// facts of views and streams; making and removing Oxa objects; the current activity of a view; and the
// request method listing a project's streams.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/facade/wqw_cmd_area.h"
#include "applets/webcm/wqweb/lib/facade/wqw_common_activity.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args_parser.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/cmd/sumcmd.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/oxa/vob_oxa.h"
#include "platform/vcstore/site/sum_os_user.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

using namespace wqw_wqase_internal;

namespace {

// Parent used by create_folder and create_project when the caller passes NULL or "".
const char k_root_folder[] = "RootFolder";
const char k_octet_stream[] = "application/octet-stream";

// wqw_lib texts.
enum {
  // The values are text numbers in wqw_lib(), so they cannot be renumbered here. The arguments
  // passed to status.format() have to fit the text chosen.
  k_msg_current_activity = 4,
  k_msg_checkout_status = 6,
  k_msg_view_config = 15,
  k_msg_view_info = 17,
  k_msg_view_stream = 19,
  k_msg_view_tag = 20,
  k_msg_set_activity = 35,
  k_msg_invalid_argument = 46,
  k_msg_call_failed = 49,
  k_msg_activity_not_removed = 78,
  k_msg_object_type = 79,
  k_msg_project_not_created = 80,
  k_msg_no_project = 81,
  k_msg_no_mod_comps = 82,
  k_msg_no_rec_baselines = 83,
  k_msg_no_component = 84,
  k_msg_no_baseline = 85,
  k_msg_stream_not_created = 86,
  k_msg_no_project_vob = 87,
  k_msg_level_not_changed = 88,
  k_msg_baseline_not_created = 89,
  k_msg_no_stream = 90,
  k_msg_baselines_unreadable = 91,
  k_msg_vobs_unavailable = 92,
  k_msg_component_not_in_stream = 93,
  k_msg_activities_unreadable = 122,
  k_msg_not_integration = 132,
  k_msg_project_of_stream = 134,
  k_msg_oxa_view = 140,
  k_msg_baseline_component = 147,
  k_msg_folder_contents = 151,
  k_msg_folder_not_created = 158,
  k_msg_folder_not_removed = 159,
  k_msg_project_not_removed = 160,
  k_msg_stream_not_removed = 161,
};

// NULL and "" both count as not given, so callers may pass an absent argument either way.
bool is_given(const char* text) { return text != nullptr && text[0] != '\0'; }

// A pool copy of a library text, or NULL when the call failed (its code stored in the status).
char* pool_text(WCM_MemPool& pool, WCM_Status& status, int code, const SUM_String& text) {
  // The call that fills `text` is written as the argument for `code`. It has run by the time this
  // body starts, and `text` comes by reference, so the copy sees the filled string.
  return status.set_status(code) ? pool.strdup(text.string()) : nullptr;
}

// Name, title and selector of an object into the entry; each failing call stores its code and leaves its
// field NULL, the later fields are still tried. False when any failed.
template <class T>
bool fill_entry(const T& object, WCM_MemPool& pool, WQW_WQase::OXAObjectEntry& entry, WCM_Status& status) {
  // One string serves all three calls, because pool_text copies it before the next call overwrites
  // it.
  SUM_String text;
  bool all = true;
  entry.name = pool_text(pool, status, object.name(text), text);
  all = all && entry.name != nullptr;
  entry.title = pool_text(pool, status, object.title(text), text);
  all = all && entry.title != nullptr;
  entry.selector = pool_text(pool, status, object.selector(text), text);
  all = all && entry.selector != nullptr;
  // A later call that succeeds stores its 0 over the code of an earlier failure. If the title
  // fails and the selector is then read, the status would say OK, so a general error is stored to
  // keep it in step with the false returned.
  if (!all && status.is_ok()) {
    status.set_status(WCM_STATUS_ERROR);
  }
  return all;
}
// The first key that both entries have, in the order title, name, selector.
int compare_entries(const void* a, const void* b) {
  // Entries added through EntryList have all three fields, so the title alone decides there. Two
  // equal titles compare as 0 without a look at the names, and qsort leaves the order of such
  // entries open. strcoll follows the locale of the process.
  const auto* x = static_cast<const WQW_WQase::OXAObjectEntry*>(a);
  const auto* y = static_cast<const WQW_WQase::OXAObjectEntry*>(b);
  if (x->title != nullptr && y->title != nullptr) {
    return std::strcoll(x->title, y->title);
  }
  if (x->name != nullptr && y->name != nullptr) {
    return std::strcoll(x->name, y->name);
  }
  if (x->selector != nullptr && y->selector != nullptr) {
    return std::strcoll(x->selector, y->selector);
  }
  return 0;
}

// A list being built: entries go to a pool array handed out only when it is finished.
class EntryList {
 public:
  explicit EntryList(WCM_MemPool& pool) : pool_(pool) {}
  template <class T>
  bool add(const T& object, WCM_Status& status) {
    // An incomplete entry is not kept. The callers stop at false and return without hand_out(), so
    // a list with one unreadable object is not handed out in part.
    WQW_WQase::OXAObjectEntry entry = {};
    if (!fill_entry(object, pool_, entry, status)) {
      return false;
    }
    entries_.push_back(entry);
    return true;
  }
  // The sorted list into `out` and `count`.
  void hand_out(WQW_WQase::OXAObjectEntry** out, int& count, bool sort = true) {
    // An empty list leaves `out` and `count` alone. They hold NULL and 0 because start_list() ran
    // first, and a new caller has to keep that order.
    if (entries_.empty()) {
      return;
    }
    auto* list = static_cast<WQW_WQase::OXAObjectEntry*>(
        pool_.calloc(static_cast<unsigned>(sizeof(WQW_WQase::OXAObjectEntry) * entries_.size())));
    // A byte copy is enough, since an entry holds just pointers to pool strings. The array and its
    // texts belong to the pool and outlive this object.
    std::memcpy(list, entries_.data(), sizeof(WQW_WQase::OXAObjectEntry) * entries_.size());
    if (sort) {
      std::qsort(list, entries_.size(), sizeof *list, compare_entries);
    }
    *out = list;
    count = static_cast<int>(entries_.size());
  }

 private:
  // Held by reference, so the pool has to outlive the list being built.
  WCM_MemPool& pool_;
  std::vector<WQW_WQase::OXAObjectEntry> entries_;
};

// Called before the first step that can fail, so an early return leaves the caller with an empty
// list and not with old values.
void start_list(WQW_WQase::OXAObjectEntry** out, int& count) {
  *out = nullptr;
  count = 0;
}

// Whether `owner` names the user the process acts for; an owner that cannot be read counts as the user's.
template <class T>
bool owned_by_current_user(const T& object) {
  SUM_String owner;
  SUM_String me;
  if (object.owner(owner) != 0) {
    return true;
  }
  // When the current user's name cannot be read the answer is false, so the object drops out of
  // the user's own lists, the reverse of an unreadable owner.
  return SUM_OsUser::current_user(me) == 0 && owner == me;
}

// The internal look-ups (with those of the integration helpers), each with its own trace scope; each first
// sets the status to 0.
bool view_from_tag(const char* tag, SUM_View& view, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "view_from_tag");
  status.set_status(0);
  if (!status.set_status(SUM_View::construct_from_tag(tag, view))) {
    status.format(wqw_lib(), k_msg_view_config, text_or_empty(tag), status.strerror());
    return false;
  }
  return true;
}

bool stream_is_integration(const SUM_Stream& stream, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "is_integration_stream");
  status.set_status(0);
  int answer = 0;
  if (!status.set_status(stream.is_integration_stream(&answer))) {
    // The name just makes the message readable. The result of any_name() is ignored so that the
    // failure already stored remains the one reported.
    SUM_String name;
    stream.any_name(name);
    status.format(wqw_lib(), k_msg_not_integration, name.string(), status.strerror());
    return false;
  }
  // False has two meanings: with an OK status the stream is not an integration stream, with a
  // failed status the question could not be answered. Callers have to look at the status to tell
  // them apart.
  return answer == 1;
}

// Runs a removal command on the selector; a failure appends the text given (with the selector and, when
// `with_reason`, the library's text).
void run_removal(int (*command)(sumcmd_rm_args_t*), const char* selector, int message, bool with_reason,
                 WCM_MemPool& pool, WCM_Status& status) {
  // Comes before pool.get_area() is handed to the command. Each method here that fills a sumcmd
  // argument block keeps this order.
  wqw_check_cmd_area(pool);
  // A local array is enough, because the command has returned before it goes out of scope.
  const char* names[] = {selector};
  sumcmd_rm_args_t args = {};
  args.kind = SUMCMD_FOLDER_KIND;
  args.area = pool.get_area();
  args.names = names;
  args.count = 1;
  args.force = 1;
  args.flags = 2;
  if (!status.set_status(command(&args))) {
    // The flag has to go with the text: those for folders, projects and streams get the selector
    // and the reason, the one for activities gets the selector alone.
    if (with_reason) {
      status.format(wqw_lib(), message, text_or_empty(selector), status.strerror());
    } else {
      status.format(wqw_lib(), message, text_or_empty(selector));
    }
  }
}

// The selectors of a list as a pool array; false (wqw_lib 49 naming `call`) when one cannot be read.
template <class List>
bool selector_array(const List& list, const char* call, WCM_MemPool& pool, const char*** out,
                    WCM_Status& status) {
  // One slot more than the list has members, so an empty list still asks for a non-zero size.
  auto** array =
      static_cast<const char**>(pool.calloc(static_cast<unsigned>(sizeof(char*) * (list.count() + 1))));
  for (int i = 0; i < list.count(); ++i) {
    SUM_String text;
    // Stops at the first selector that cannot be read. `out` is assigned after the loop, so a
    // partly filled array does not reach the caller.
    if (!status.set_status(list.at(i).selector(text))) {
      status.format(wqw_lib(), k_msg_call_failed, call);
      return false;
    }
    array[i] = pool.strdup(text.string());
  }
  *out = array;
  return true;
}

}  // namespace

void WQW_WQase::get_proj_list(const char* project_vob, WCM_MemPool& pool, OXAObjectEntry** out, int& count,
                              WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_proj_list");
  start_list(out, count);
  SUM_Vob vob;
  SUM_ProjectList projects;
  // The || stops at the first failure: projects are listed after the VOB was found, and the status
  // keeps the code of the step that failed.
  if (!status.set_status(SUM_Vob::construct_from_pname_or_tag(project_vob, 0, vob)) ||
      !status.set_status(SUM_Project::list_projects(vob, projects))) {
    return;
  }
  EntryList list(pool);
  for (const SUM_Project& project : projects) {
    bool zr = false;
    bool single = false;
    if (!status.set_status(SUM_Project::is_zr_enabled(project, &zr, 1)) ||
        !status.set_status(SUM_Project::is_single_stream_project(project, &single))) {
      return;
    }
    // Projects that are zr enabled or have a single stream are passed over without an error. Of
    // three projects, one of them single-stream, two are handed out. A project whose properties
    // cannot be read ends the whole call instead.
    if (!zr && !single && !list.add(project, status)) {
      return;
    }
  }
  list.hand_out(out, count);
}

void WQW_WQase::get_folder_contents(const char* project_vob, const char* folder, WCM_MemPool& pool,
                                    OXAObjectEntry** out, int& count, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_folder_contents");
  start_list(out, count);
  SUM_Vob vob;
  SUM_Folder at;
  // Without a folder the listing starts at the root folder of the project VOB.
  if (!status.set_status(SUM_Vob::construct_from_pname_or_tag(project_vob, 0, vob)) ||
      !status.set_status(is_given(folder) ? SUM_Folder::construct_from_selector(folder, vob, 0, at)
                                          : SUM_Folder::root_folder(vob, at))) {
    return;
  }
  SUM_FolderList folders;
  SUM_ProjectList projects;
  EntryList list(pool);
  // `ok` carries the first failure through both halves: once it is false, neither loop adds more,
  // the projects are not read, and the one error block below reports it with the folder's name.
  bool ok = status.set_status(at.subfolders(folders));
  for (int i = 0; ok && i < folders.count(); ++i) {
    ok = list.add(folders.at(i), status);
  }
  ok = ok && status.set_status(at.projects(projects));
  for (int i = 0; ok && i < projects.count(); ++i) {
    ok = list.add(projects.at(i), status);
  }
  if (!ok) {
    SUM_String name;
    at.any_name(name);
    status.format(wqw_lib(), k_msg_folder_contents, name.string(), status.strerror());
    return;
  }
  // Left unsorted, so the subfolders stay ahead of the projects; sorting by title would mix the
  // two.
  list.hand_out(out, count, false);
}

void WQW_WQase::get_stream_list(const char* selector, int flags, WCM_MemPool& pool, OXAObjectEntry** out,
                                int& count, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_stream_list");
  start_list(out, count);
  SUM_StreamList streams;
  // The flags decide what `selector` has to be. With STREAM_LIST_CHILDREN it is a stream whose
  // child streams are wanted, otherwise a project. STREAM_LIST_DEVELOPMENT is looked at for a
  // project alone, while STREAM_LIST_MINE filters the result in either case.
  if ((flags & STREAM_LIST_CHILDREN) != 0) {
    SUM_Stream stream;
    if (!status.set_status(SUM_Stream::construct_from_selector(selector, SUM_Vob(), 0, stream)) ||
        !status.set_status(stream.streams(streams, 0))) {
      return;
    }
  } else {
    SUM_Project project;
    if (!status.set_status(SUM_Project::construct_from_selector(selector, SUM_Vob(), 0, project)) ||
        !status.set_status((flags & STREAM_LIST_DEVELOPMENT) != 0 ? project.devstreams(streams, 1)
                                                                  : project.streams(streams))) {
      return;
    }
  }
  EntryList list(pool);
  for (const SUM_Stream& stream : streams) {
    // Tested before add(), so a stream of another owner cannot fail the list through an unreadable
    // title.
    if ((flags & STREAM_LIST_MINE) != 0 && !owned_by_current_user(stream)) {
      continue;
    }
    if (!list.add(stream, status)) {
      return;
    }
  }
  list.hand_out(out, count);
}

void WQW_WQase::get_activities(const char* stream, bool mine_only, WCM_MemPool& pool, OXAObjectEntry** out,
                               int& count, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_activities");
  start_list(out, count);
  SUM_Stream at;
  SUM_ActivityList activities;
  if (!status.set_status(SUM_Stream::construct_from_selector(stream, SUM_Vob(), 0, at))) {
    return;
  }
  if (!status.set_status(at.activities(activities))) {
    status.format(wqw_lib(), k_msg_activities_unreadable, text_or_empty(stream), status.strerror());
    return;
  }
  EntryList list(pool);
  for (const SUM_Activity& activity : activities) {
    // Starts as true, so an activity counts as locked until the call has said otherwise.
    bool locked = true;
    // Locked activities are left out, and so are those whose lock cannot be read. That code is not
    // stored, so one such activity does not fail the list. With mine_only, activities of other
    // owners are dropped as well.
    if (activity.is_locked(&locked) != 0 || locked || (mine_only && !owned_by_current_user(activity))) {
      continue;
    }
    if (!list.add(activity, status)) {
      return;
    }
  }
  list.hand_out(out, count);
}

void WQW_WQase::get_baselines(const char* stream, const char* component, WCM_MemPool& pool,
                              OXAObjectEntry** out, int& count, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_baselines");
  start_list(out, count);
  // At least one selector is needed. Together they choose the timelines to read: a stream alone
  // gives all its timelines, both give the stream's timeline for that component, and a component
  // alone gives its main timeline and whatever derives from it.
  if (!is_given(stream) && !is_given(component)) {
    status.set_status(WCM_STATUS_TEXT_TOO_LONG);
    return;
  }
  // Either object stays default-constructed when its selector is not given. The branches below use
  // `at` just when a stream was given and `of` just when a component was.
  SUM_Stream at;
  SUM_Component of;
  if (is_given(stream) && !status.set_status(SUM_Stream::construct_from_selector(stream, SUM_Vob(), 0, at))) {
    status.format(wqw_lib(), k_msg_no_stream, stream, status.strerror());
    return;
  }
  if (is_given(component) &&
      !status.set_status(SUM_Component::construct_from_selector(component, SUM_Vob(), 0, of))) {
    status.format(wqw_lib(), k_msg_no_component, component, status.strerror());
    return;
  }
  SUM_TimelineList timelines;
  if (!is_given(component)) {
    if (!status.set_status(at.timelines(timelines))) {
      status.format(wqw_lib(), k_msg_call_failed, "SUM_Stream::timelines");
      status.format(wqw_lib(), k_msg_baselines_unreadable, status.strerror());
      return;
    }
  } else {
    SUM_Timeline timeline;
    if (!is_given(stream)) {
      if (!status.set_status(of.main_timeline(timeline))) {
        status.format(wqw_lib(), k_msg_call_failed, "SUM_Component::main_timeline");
        status.format(wqw_lib(), k_msg_baselines_unreadable, status.strerror());
        return;
      }
    } else if (!status.set_status(at.timeline(of, timeline))) {
      // Both selectors were valid by themselves here, so the text names the pair: the stream has
      // no readable timeline for this component.
      status.format(wqw_lib(), k_msg_component_not_in_stream, component, stream, status.strerror());
      return;
    }
    timelines.append(timeline);
  }
  // Derived timelines are followed for a component alone. With a stream given, the caller wants
  // that stream's own baselines.
  const bool whole_tree = is_given(component) && !is_given(stream);
  EntryList list(pool);
  // Timelines derived from a baseline join the ones still to search, so the component's whole tree is seen.
  std::vector<SUM_Timeline> pending(timelines.begin(), timelines.end());
  // The vector grows while it is walked, so the loop goes by index and reads size() afresh; the
  // insert below may move the storage and would invalidate an iterator. If the main timeline has
  // baselines b1 and b2 and one timeline is based on b2, `pending` goes from one member to two and
  // a second round reads the new timeline.
  for (size_t i = 0; i < pending.size(); ++i) {
    SUM_BaselineList baselines;
    if (!status.set_status(pending[i].baselines(baselines))) {
      status.format(wqw_lib(), k_msg_call_failed, "SUM_Timeline::baselines");
      status.format(wqw_lib(), k_msg_baselines_unreadable, status.strerror());
      return;
    }
    for (const SUM_Baseline& baseline : baselines) {
      if (!list.add(baseline, status)) {
        return;
      }
      if (!whole_tree) {
        continue;
      }
      SUM_TimelineList derived;
      bool unavailable = false;
      if (!status.set_status(baseline.timelines_based_on_this(derived, &unavailable))) {
        status.format(wqw_lib(), k_msg_call_failed, "SUM_Baseline::timelines_based_on_this");
        status.format(wqw_lib(), k_msg_baselines_unreadable, status.strerror());
        return;
      }
      // The call itself succeeded, so the failure has to be stored by hand. A tree with
      // unreachable parts is refused as a whole; a shorter list would look complete to the caller.
      if (unavailable) {
        status.set_status(WCM_STATUS_ERROR);
        status.format(wqw_lib(), k_msg_vobs_unavailable);
        return;
      }
      pending.insert(pending.end(), derived.begin(), derived.end());
    }
  }
  list.hand_out(out, count);
}

void WQW_WQase::get_stream_views(const char* stream, int flags, WCM_MemPool& pool, ViewTagEntry** out,
                                 int& count, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_stream_views");
  *out = nullptr;
  count = 0;
  SUM_Stream at;
  SUM_ViewList views;
  // Works from two lists: the stream names its views, and get_view_list() supplies tags and host
  // paths. A view is handed out when it is found in both.
  if (!status.set_status(SUM_Stream::construct_from_selector(stream, SUM_Vob(), 0, at))) {
    status.format(wqw_lib(), k_msg_no_stream, text_or_empty(stream), status.strerror());
    return;
  }
  if (!status.set_status(at.views(views))) {
    return;
  }
  // The registry's views that pass the selection bits; the stream's views are looked up among them by uuid.
  ViewTagEntry* all = nullptr;
  int all_count = 0;
  // Just these four bits are passed on to get_view_list(); other bits in `flags` are dropped.
  const int selection = flags & (VIEW_LIST_LOCAL_HOST | VIEW_LIST_SNAPSHOT | VIEW_LIST_WEB | VIEW_LIST_MINE);
  get_view_list(selection, pool, &all, all_count, status);
  if (!status.is_ok()) {
    return;
  }
  std::vector<ViewTagEntry> kept;
  for (const SUM_View& view : views) {
    SUM_Uuid uuid;
    SUM_String text;
    if (!status.set_status(view.uuid(uuid)) || !status.set_status(uuid.string(text))) {
      SUM_String name;
      view.any_name(name);
      status.format(wqw_lib(), k_msg_view_info, name.string(), status.strerror());
      return;
    }
    for (int i = 0; i < all_count; ++i) {
      // Views are matched by uuid text. A view of the stream that the selection left out is passed
      // over without an error, and so is an entry without a tag or a host path. There is no break,
      // so a uuid listed under two tags gives two entries.
      if (all[i].uuid != nullptr && std::strcmp(all[i].uuid, text.string()) == 0 && all[i].tag != nullptr &&
          all[i].host_path != nullptr) {
        kept.push_back(all[i]);
      }
    }
  }
  if (kept.empty()) {
    return;
  }
  auto* list =
      static_cast<ViewTagEntry*>(pool.calloc(static_cast<unsigned>(sizeof(ViewTagEntry) * kept.size())));
  // Copies the entries with their pointers, so the texts are shared with the list from
  // get_view_list() and are not duplicated. The order is that of the stream's views, not sorted.
  std::memcpy(list, kept.data(), sizeof(ViewTagEntry) * kept.size());
  *out = list;
  count = static_cast<int>(kept.size());
}

void WQW_WQase::get_activity(const char* view_tag, WCM_MemPool& pool, OXAObjectEntry& entry,
                             WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_activity");
  // Cleared first, so that after a failure the caller finds NULL fields and no old texts.
  entry = OXAObjectEntry{};
  SUM_View view;
  bool oxa = false;
  if (!view_from_tag(view_tag, view, status) || !status.set_status(SUM_View::is_sum_view(view, oxa))) {
    return;
  }
  // A view that is not an Oxa view answers not found without a text, the same as a view with no
  // current activity.
  if (!oxa) {
    status.set_status(WCM_STATUS_NOT_FOUND);
    return;
  }
  SUM_Activity activity;
  // The code is kept apart from the status so that "not found" can be told from real failures.
  // Having no current activity is an ordinary answer and gets no text; the other codes are
  // explained.
  const int code = view.current_activity(activity);
  if (!status.set_status(code)) {
    if (code != TBS_ST_NOT_FOUND) {
      status.format(wqw_lib(), k_msg_current_activity, text_or_empty(view_tag), status.strerror());
    }
    return;
  }
  // The result can be ignored, because fill_entry() leaves a failed status whenever it returns
  // false.
  fill_entry(activity, pool, entry, status);
}

void WQW_WQase::get_checkout_activity(const char* path, WCM_MemPool& pool, OXAObjectEntry& entry,
                                      WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_checkout_activity");
  entry = OXAObjectEntry{};
  VobObjectInfo info;
  resolve_vob_obj(path, true, info, status);
  if (!status.is_ok()) {
    return;
  }
  // Other kinds are answered as not found before the checkout query is made.
  if (info.kind != 3 && info.kind != 6 && info.kind != 8) {
    status.set_status(WCM_STATUS_NOT_FOUND);
    return;
  }
  vob_ckout_info_t checkout = {};
  // As in get_activity(), an object that is not checked out gives a bare not found, and the other
  // failures get a text.
  const int code = vob_ver_get_ckout_info(info.vob, info.dbid, &checkout);
  if (!status.set_status(code)) {
    if (code != TBS_ST_NOT_FOUND) {
      status.format(wqw_lib(), k_msg_checkout_status, text_or_empty(path), tbs_strerror(code));
    }
    return;
  }
  int n = 0;
  vob_vob_h_t* vobs = nullptr;
  vob_dbid_t* dbids = nullptr;
  if (!status.set_status(vob_utl_get_activities(info.vob, info.dbid, pool.get_area(), &n, &vobs, &dbids))) {
    return;
  }
  // A checkout without an activity is possible and is reported as not found. The test also
  // protects the access to element 0 below.
  if (n == 0) {
    status.set_status(WCM_STATUS_NOT_FOUND);
    return;
  }
  // Just the first activity is reported, even when the version has more.
  fill_entry(SUM_Activity(vobs[0], dbids[0]), pool, entry, status);
}

void WQW_WQase::get_project(const char* view_root, OXAObjectEntry& entry, WCM_MemPool& pool,
                            WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_project");
  SUM_Stream stream;
  SUM_Project project;
  // The entry is not cleared in this method, so on an early return it still holds what the caller
  // put in. The status has to be checked before a field is read.
  if (!stream_from_viewroot(view_root, stream, status)) {
    return;
  }
  if (!status.set_status(stream.project(project))) {
    SUM_String name;
    stream.any_name(name);
    status.format(wqw_lib(), k_msg_project_of_stream, name.string(), status.strerror());
    return;
  }
  SUM_String text;
  // Unlike fill_entry(), this stops at the first text that fails, so the status keeps that call's
  // own code and no later success can overwrite it.
  if ((entry.name = pool_text(pool, status, project.name(text), text)) == nullptr ||
      (entry.title = pool_text(pool, status, project.title(text), text)) == nullptr) {
    return;
  }
  entry.selector = pool_text(pool, status, project.selector(text), text);
}

void WQW_WQase::get_integration_stream(const char* selector, WCM_MemPool& pool, OXAObjectEntry& entry,
                                       WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_integration_stream");
  int kind = 0;
  char name[k_name_size];
  char vob[k_name_size];
  // Only the kind is wanted from the parse, to choose between project and stream; the name and VOB
  // parts are not used further on.
  if (!status.set_status(vob_utl_parse_objsel(selector, 0, &kind, sizeof name, name, sizeof vob, vob))) {
    status.format(wqw_lib(), k_msg_object_type, text_or_empty(selector));
    return;
  }
  SUM_Stream found;
  // A kind is accepted either by its character or by its name. A project answers with its default
  // integration stream.
  if (kind == '#' || std::strcmp(vob_utl_objsel_kind_to_str(kind), "project") == 0) {
    SUM_Project project;
    if (!status.set_status(SUM_Project::construct_from_selector(selector, SUM_Vob(), 0, project)) ||
        !status.set_status(project.default_integration_stream(found))) {
      return;
    }
  } else if (kind == '$' || std::strcmp(vob_utl_objsel_kind_to_str(kind), "stream") == 0) {
    SUM_Stream stream;
    if (!status.set_status(SUM_Stream::construct_from_selector(selector, SUM_Vob(), 0, stream))) {
      return;
    }
    // The result of set_status() is not tested here, because "not found" is not yet a failure: a
    // stream without a deliver target falls back to the default integration stream of its project.
    // Any other code is caught by the is_ok() test after the fallback.
    status.set_status(stream.deliver_stream(found));
    if (status.is_not_found()) {
      SUM_Project project;
      if (!status.set_status(stream.project(project)) ||
          !status.set_status(project.default_integration_stream(found))) {
        return;
      }
    }
    if (!status.is_ok()) {
      return;
    }
  } else {
    status.set_status(WCM_STATUS_ERROR);
    status.format(wqw_lib(), k_msg_invalid_argument, "WQW_WQase::get_integration_stream");
    return;
  }
  fill_entry(found, pool, entry, status);
}

void WQW_WQase::get_view_streams(const char* view_tag, char stream[256], char target[256],
                                 WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_view_streams");
  // Both buffers are emptied before the first look-up, so they are valid strings on each way out.
  stream[0] = '\0';
  target[0] = '\0';
  SUM_View view;
  SUM_Stream own;
  SUM_String text;
  if (!view_from_tag(view_tag, view, status)) {
    return;
  }
  if (!status.set_status(view.stream(own)) || !status.set_status(own.selector(text))) {
    status.format(wqw_lib(), k_msg_view_stream, text_or_empty(view_tag), status.strerror());
    return;
  }
  // The size is written out because an array parameter is really a pointer, and sizeof would give
  // the pointer's size. It has to match the 256 in the signature.
  strutl_cpy_buf(stream, text.string(), 256);
  SUM_Stream deliver;
  // The codes are compared here and not stored: a stream without a deliver target leaves `target`
  // empty and the status OK. A caller learns of it from the empty string alone.
  if (own.deliver_stream(deliver) == 0 && deliver.selector(text) == 0) {
    strutl_cpy_buf(target, text.string(), 256);
  }
}

bool WQW_WQase::is_integration_stream(const char* stream, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "is_integration_stream");
  status.set_status(0);
  SUM_Stream at;
  if (!status.set_status(SUM_Stream::construct_from_selector(stream, SUM_Vob(), 0, at))) {
    status.format(wqw_lib(), k_msg_no_stream, text_or_empty(stream), status.strerror());
    return false;
  }
  // The text differs by step: a selector that gives no stream is reported above, a stream that
  // cannot answer is reported by the helper.
  return stream_is_integration(at, status);
}

bool WQW_WQase::is_oxa_view(const char* view_root, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "is_oxa_view");
  status.set_status(0);
  SUM_View view;
  bool answer = false;
  if (!view_from_viewroot(view_root, view, status)) {
    return false;
  }
  if (!status.set_status(view.is_sum_view_by_vob(&answer))) {
    status.format(wqw_lib(), k_msg_oxa_view, text_or_empty(view_root), status.strerror());
    return false;
  }
  // As with the integration question, false is a real answer only when the status is OK.
  return answer;
}

bool WQW_WQase::is_oxa_intview(const char* view_root, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "is_oxa_intview");
  SUM_Stream stream;
  // The order matters: the stream is looked up once the view is known to be an Oxa view, so an
  // ordinary view answers false with an OK status and not with a stream error. The status left
  // behind is that of the last step run.
  return is_oxa_view(view_root, status) && stream_from_viewroot(view_root, stream, status) &&
         stream_is_integration(stream, status);
}

bool WQW_WQase::is_in_component(const char* view_root, const char* path, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "is_in_component");
  status.set_status(0);
  // A local copy, because the loop below shortens the path while `path` belongs to the caller.
  char current[k_name_size] = {};
  strutl_cpy_buf(current, text_or_empty(path), sizeof current);
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  // Climbs from the path to the nearest folder that the VOB knows, so a file not yet added can be
  // asked about. For "a/b/new.c" with just "a" known, it tries "a/b/new.c", "a/b" and then "a",
  // and goes on with that object.
  while (true) {
    char full[k_name_size];
    if (!get_view_pname(view_root, current, full, status)) {
      return false;
    }
    // The code is not put into the status, since a miss is expected while climbing.
    const int code = vob_resolve_vob_obj(full, 1, 1, &vob, &dbid);
    if (code == 0) {
      break;
    }
    char folder[k_name_size] = {};
    char leaf[k_name_size] = {};
    // Only "not found" leads one level up. Any other code, or a path that cannot be split, ends
    // the search.
    if (code != TBS_ST_NOT_FOUND ||
        fileutl_strip_leaf(current, folder, sizeof folder, leaf, sizeof leaf) != 0) {
      status.set_status(WCM_STATUS_NOT_FOUND);
      return false;
    }
    // An empty folder part means the view root, written "." so that there is still a name to
    // resolve.
    if (folder[0] == '\0') {
      std::strcpy(folder, ".");
    }
    // Stripping no longer changes the path, so the top was reached without a match. Without this
    // test the loop would not end.
    if (std::strcmp(folder, current) == 0) {
      status.set_status(WCM_STATUS_NOT_FOUND);
      return false;
    }
    // Both buffers have the same size, so the shorter path fits.
    std::strcpy(current, folder);
  }
  int mtype = 0;
  vob_dbid_t element = 0;
  int answer = 0;
  if (!status.set_status(vob_obj_get_mtype(vob, dbid, &mtype))) {
    return false;
  }
  if (mtype != 3 && mtype != 6 && mtype != 8) {
    status.set_status(WCM_STATUS_NOT_FOUND);
    return false;
  }
  // The flag belongs to the element, so the version found above is first taken to its element.
  if (!status.set_status(vob_ver_get_element(vob, dbid, &element)) ||
      !status.set_status(vob_elem_get_crde(vob, element, &answer))) {
    return false;
  }
  return answer != 0;
}

void WQW_WQase::create_folder(const char* name, const char* parent, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "create_folder");
  wqw_check_cmd_area(pool);
  const char* names[] = {name};
  sumcmd_mkfolder_args_t args = {};
  args.kind = SUMCMD_FOLDER_KIND;
  args.area = pool.get_area();
  args.names = names;
  args.count = 1;
  // NULL and "" both mean the root folder.
  args.parent = is_given(parent) ? parent : k_root_folder;
  args.flags = 2;
  // The status takes the command's code first, because the text below includes the reason read
  // back from it.
  if (!status.set_status(sumcmd_mkfolder(&args))) {
    status.format(wqw_lib(), k_msg_folder_not_created, text_or_empty(name), status.strerror());
  }
}

void WQW_WQase::remove_folder(const char* selector, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "remove_folder");
  run_removal(sumcmd_rmfolder, selector, k_msg_folder_not_removed, true, pool, status);
}

void WQW_WQase::remove_project(const char* selector, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "remove_project");
  run_removal(sumcmd_rmproject, selector, k_msg_project_not_removed, true, pool, status);
}

void WQW_WQase::remove_stream(const char* selector, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "remove_stream");
  run_removal(sumcmd_rmstream, selector, k_msg_stream_not_removed, true, pool, status);
}

void WQW_WQase::remove_activity(const char* selector, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "remove_activity");
  // Passes false, so the text for activities is given the selector and no reason.
  run_removal(sumcmd_rmactivity, selector, k_msg_activity_not_removed, false, pool, status);
}

void WQW_WQase::create_project(const char* project, const char* folder, const char* model_project,
                               const char** components, int component_count, const char** baselines,
                               int baseline_count, const char* level, WCM_MemPool& pool, char stream[1024],
                               WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "create_project");
  wqw_check_cmd_area(pool);
  // Both lists start empty, or with the model's contents, and are then extended by the caller's
  // selectors. All selectors are resolved before the first command runs, so a wrong one ends the
  // call with nothing created.
  SUM_ComponentList component_list;
  SUM_BaselineList baseline_list;
  if (is_given(model_project)) {
    SUM_Project model;
    if (!status.set_status(SUM_Project::construct_from_selector(model_project, SUM_Vob(), 0, model))) {
      status.format(wqw_lib(), k_msg_no_project, model_project, status.strerror());
      return;
    }
    if (!status.set_status(model.mod_comps(component_list))) {
      status.format(wqw_lib(), k_msg_no_mod_comps, model_project, status.strerror());
      return;
    }
    if (!status.set_status(model.rec_baselines(baseline_list))) {
      status.format(wqw_lib(), k_msg_no_rec_baselines, model_project, status.strerror());
      return;
    }
  }
  for (int i = 0; i < component_count; ++i) {
    SUM_Component component;
    if (!status.set_status(SUM_Component::construct_from_selector(components[i], SUM_Vob(), 0, component))) {
      status.format(wqw_lib(), k_msg_no_component, components[i], status.strerror());
      return;
    }
    // A component that came with the model, or was given twice, is taken once.
    if (!component_list.contains(component)) {
      component_list.append(component);
    }
  }
  // The commands take selectors, so the lists are turned into arrays once they are final: the
  // components here, the baselines after the replacements below.
  const char** component_selectors = nullptr;
  if (!selector_array(component_list, "SUM_Component::selector", pool, &component_selectors, status)) {
    return;
  }
  for (int i = 0; i < baseline_count; ++i) {
    SUM_Baseline baseline;
    SUM_Component component;
    if (!status.set_status(SUM_Baseline::construct_from_selector(baselines[i], SUM_Vob(), 0, baseline))) {
      status.format(wqw_lib(), k_msg_no_baseline, baselines[i], status.strerror());
      return;
    }
    if (!status.set_status(baseline.component(component))) {
      status.format(wqw_lib(), k_msg_baseline_component, baselines[i], status.strerror());
      return;
    }
    // The given baseline replaces the list's baseline of the same component.
    SUM_BaselineList replaced;
    bool placed = false;
    // Rebuilds the list with at most this one change, keeping the order. With {A1, B1} from the
    // model, a given A2 leads to {A2, B1}; a given C1 matches no component and is appended. When
    // two baselines of one component are given, the later one wins.
    for (const SUM_Baseline& member : baseline_list) {
      SUM_Component of;
      if (!status.set_status(member.component(of))) {
        SUM_String name;
        member.any_name(name);
        status.format(wqw_lib(), k_msg_baseline_component, name.string(), status.strerror());
        return;
      }
      if (of == component) {
        replaced.append(baseline);
        placed = true;
      } else {
        replaced.append(member);
      }
    }
    if (!placed) {
      replaced.append(baseline);
    }
    baseline_list = replaced;
  }
  const char** baseline_selectors = nullptr;
  if (!selector_array(baseline_list, "SUM_Baseline::selector", pool, &baseline_selectors, status)) {
    return;
  }
  const char* project_names[] = {project};
  sumcmd_mkproject_args_t make = {};
  make.kind = SUMCMD_MKPROJECT_KIND;
  make.area = pool.get_area();
  make.names = project_names;
  make.count = 1;
  make.parent = is_given(folder) ? folder : k_root_folder;
  make.components = component_selectors;
  make.component_count = component_list.count();
  make.flags = 2;
  // The first step that changes the VOB. A failure further down returns with the project already
  // made.
  if (!status.set_status(sumcmd_mkproject(&make))) {
    status.format(wqw_lib(), k_msg_project_not_created, text_or_empty(project));
    return;
  }
  int kind = 0;
  char name[k_name_size] = {};
  char vob[k_name_size] = {};
  // The stream has to be made in the project's VOB, so the project selector must name one. The
  // parse code is not stored and the status is still OK from the command before, hence the general
  // error.
  if (vob_utl_parse_objsel(project, 0, &kind, sizeof name, name, sizeof vob, vob) != 0 || vob[0] == '\0') {
    if (status.is_ok()) {
      status.set_status(WCM_STATUS_ERROR);
    }
    status.format(wqw_lib(), k_msg_no_project_vob, text_or_empty(project));
    return;
  }
  // Built from the bare name, not the whole selector: name part "web" gives "web_Integration".
  const std::string stream_name = std::string(name) + "_Integration";
  // 36 is the character '$', the stream kind that get_integration_stream() also tests for. The
  // 1024 is the size of the caller's `stream` buffer, which is written here for the first time, so
  // an earlier return leaves it untouched.
  if (!status.set_status(vob_utl_create_objsel(36, stream_name.c_str(), vob, 1024, stream))) {
    return;
  }
  const char* stream_names[] = {stream};
  sumcmd_mkstream_args_t mkstream = {};
  mkstream.kind = SUMCMD_MKSTREAM_KIND;
  mkstream.area = pool.get_area();
  mkstream.names = stream_names;
  mkstream.count = 1;
  mkstream.project = project;
  // Marks the new stream as the project's integration stream; the baselines gathered above go to
  // this command, while the components went to the project.
  mkstream.integration = 1;
  mkstream.baselines = baseline_selectors;
  mkstream.baseline_count = baseline_list.count();
  if (!status.set_status(sumcmd_mkstream(&mkstream))) {
    status.format(wqw_lib(), k_msg_stream_not_created, stream_name.c_str(), text_or_empty(project));
    return;
  }
  // Comes last because it changes an existing project. Without a level the step is left out, and a
  // failure here is reported although project and stream are both there.
  if (is_given(level)) {
    sumcmd_chproject_args_t change = {};
    change.kind = SUMCMD_CHPROJECT_KIND;
    change.area = pool.get_area();
    change.names = project_names;
    change.count = 1;
    change.rec_level = level;
    if (!status.set_status(sumcmd_chproject(&change))) {
      status.format(wqw_lib(), k_msg_level_not_changed, level, text_or_empty(project));
    }
  }
}

void WQW_WQase::create_baseline(const char* name, const char* target, const char** components, int count,
                                bool level_flag, bool extra_flag, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "create_baseline");
  wqw_check_cmd_area(pool);
  sumcmd_mkbl_args_t args = {};
  args.kind = SUMCMD_MKBL_KIND;
  args.area = pool.get_area();
  args.target = target;
  args.components = components;
  args.component_count = count;
  // The bool is turned into the command's own code: 2 when set, 1 when not.
  args.level_code = level_flag ? 2 : 1;
  args.name = name;
  args.extra_flag = extra_flag ? 1 : 0;
  if (!status.set_status(sumcmd_mkbl(&args))) {
    status.format(wqw_lib(), k_msg_baseline_not_created, text_or_empty(name));
  }
}

void WQW_WQase::set_current_activity_by_view_tag(char* view_tag, const WQW_CommonActivity& activity,
                                                 WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_current_activity_by_view_tag");
  SUM_String name;
  SUM_View view;
  SUM_Activity current;
  if (!status.set_status(activity.name(name)) ||
      !status.set_status(SUM_View::construct_from_tag(view_tag, view))) {
    return;
  }
  // No current activity is fine here, since one is about to be set. Any other failure ends the
  // call before anything changes.
  const int code = view.current_activity(current);
  if (code != 0 && code != TBS_ST_NOT_FOUND) {
    status.set_status(code);
    return;
  }
  // Compares the present activity with the wanted one first, so that setting the same activity
  // again runs no command and returns with an OK status.
  if (code == 0) {
    WQW_CommonActivity now(current, &view);
    // A copy is compared, so the caller's object stays as it was.
    WQW_CommonActivity wanted = activity;
    bool same = false;
    if (!status.set_status(now.is_equivalent_to(wanted, same))) {
      return;
    }
    if (same) {
      trace.writeTrace("act \"%s\" is already current act in view \"%s\"", name.string(), view_tag);
      return;
    }
  }
  // The command takes the activity's own name; a record's name is looked up as its bound activity's.
  WQW_CommonActivity wanted = activity;
  SUM_Activity oxa;
  SUM_String oxa_name;
  // Points into `name` or `oxa_name`. Both are declared at function level so that the text is
  // still alive when the command runs.
  const char* set_name = name.string();
  // If the bound activity or its selector cannot be read, the plain name stays in use and the
  // command decides. These codes are not stored in the status.
  if (wanted.kind() == WQW_CommonActivity::KIND_ZR_ENTITY && wanted.oxa_activity(oxa) == 0 &&
      oxa.selector(oxa_name) == 0) {
    set_name = oxa_name.string();
  } else if (wanted.kind() == WQW_CommonActivity::KIND_OXA_ACTIVITY && wanted.selector(oxa_name) == 0) {
    set_name = oxa_name.string();
  }
  wqw_check_cmd_area(pool);
  sumcmd_setactivity_args_t args = {};
  args.kind = SUMCMD_FOLDER_KIND;
  args.area = pool.get_area();
  args.view_tag = view_tag;
  args.activity = set_name;
  if (!status.set_status(sumcmd_setactivity(&args))) {
    // The text shows the name the caller gave, not the selector that was looked up from it.
    status.format(wqw_lib(), k_msg_set_activity, text_or_empty(view_tag), name.string(), status.strerror());
  }
}

void WQW_WQase::set_activity(const char* path, const WQW_CommonActivity& activity, WCM_MemPool& pool,
                             WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_activity");
  // A writable local buffer, because the method called below takes the tag as a plain char
  // pointer.
  char tag[256] = {};
  if (!status.set_status(cmd_utl_get_view_tag(path, 0, sizeof tag, tag))) {
    status.format(wqw_lib(), k_msg_view_tag, text_or_empty(path), status.strerror());
    return;
  }
  // From here the tag stands for the path, so both ways of setting an activity share the same
  // comparison and command.
  set_current_activity_by_view_tag(tag, activity, pool, status);
}

void WQW_WQase::streams_of_project_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool,
                                       WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "streams_of_project_rpc");
  status.set_ok();
  // Set up before the arguments are read, so the response exists whichever return is taken. The
  // early returns below write no result part themselves.
  WQW_RpcResponse response(&pool, &status, out, this);
  WQW_ReqArgsParser args(rpcargs);
  char* project = nullptr;
  args.get_arg("projectSelector", &project, status);
  if (!status.is_ok()) {
    return;
  }
  OXAObjectEntry* streams = nullptr;
  int count = 0;
  // Flags of 0 mean that the selector names a project and that all its streams are wanted, whoever
  // owns them.
  get_stream_list(project, 0, pool, &streams, count, status);
  if (!status.is_ok()) {
    return;
  }
  std::string body;
  for (int i = 0; i < count; ++i) {
    // Each stream adds its title and its selector, both ended by a zero byte, which lets a reader
    // split the block. Title "Dev" with selector "stream:dev@\\p" takes 4 + 14 = 18 bytes.
    body.append(text_or_empty(streams[i].title));
    body.push_back('\0');
    body.append(text_or_empty(streams[i].selector));
    body.push_back('\0');
  }
  // One byte more than the body, so that a project without streams does not ask for a size of 0.
  // The extra byte is counted neither in the part nor in the header.
  char* bytes = pool.charalloc(static_cast<unsigned>(body.size() + 1));
  std::memcpy(bytes, body.data(), body.size());
  WQW_MultipartData part(k_rpc_result, k_octet_stream, nullptr, bytes, static_cast<int>(body.size()));
  // The two headers tell the reader how many pairs and how many bytes to expect: 1 and 18 for the
  // single stream above, 0 and 0 for none.
  part.add_header("numStreams", std::to_string(count).c_str());
  part.add_header("lenStrings", std::to_string(body.size()).c_str());
  response.write_part(part, true);
}
