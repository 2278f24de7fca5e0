// WQW_WQase: what the change-request side's records are bound to among the Oxa objects.
#include <cstring>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/marlo_core_session.h"

using namespace wqw_wqase_internal;

namespace {

// A zeroed pool entry {name, name, selector} of the object: 0 or the first failing call's code.
template <class T>
int named_entry(const T& object, WCM_MemPool& pool, WQW_WQase::OXAObjectEntry** out) {
  // Both texts are read before anything is allocated, so a failing selector or name call leaves
  // *out untouched.
  SUM_String selector;
  SUM_String name;
  if (int code = object.selector(selector)) {
    return code;
  }
  if (int code = object.name(name)) {
    return code;
  }
  // calloc leaves each field that is not set below at zero, so callers see null or 0 there.
  auto* entry = static_cast<WQW_WQase::OXAObjectEntry*>(pool.calloc(sizeof(WQW_WQase::OXAObjectEntry)));
  entry->name = pool.strdup(name.string());
  // title and name share one pool string; editing either in place changes both.
  entry->title = entry->name;
  entry->selector = pool.strdup(selector.string());
  *out = entry;
  return 0;
}

}  // namespace

// A bound record gives the stream, its project and the current view's tag. An unbound one can give
// only the project, reached through the record's own project; stream_entry is then not written, so
// the caller must set it beforehand.
void WQW_WQase::get_zr_activity_info(const char* id1, const char* id2, const char* id3,
                                     OXAObjectEntry** stream_entry, OXAObjectEntry** project_entry,
                                     char (&view_tag)[256], WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_zr_activity_info");
  // Emptied first, so that every early return leaves a terminated, empty tag.
  view_tag[0] = '\0';
  const SUM_ZREntityID id(id1, id2, id3);
  CMarlo_CoreSession session;
  CMarlo_ZRActivity record;
  bool bound = false;
  SUM_Activity activity;
  // set_status answers true for success, so each of these chains stops at the first failing call
  // with that call's code in the status.
  if (!status.set_status(session.Init_AutoLogonFromZREntityID(id)) ||
      !status.set_status(record.Init_GetEntityFromZREntityID(session, id, 0)) ||
      !status.set_status(record.GetBoundSUMActivityIfBound(session, bound, activity))) {
    return;
  }
  if (bound) {
    SUM_Stream stream;
    SUM_Project project;
    SUM_View view;
    if (!status.set_status(activity.stream(stream)) ||
        !status.set_status(named_entry(stream, pool, stream_entry)) ||
        !status.set_status(stream.project(project)) ||
        !status.set_status(named_entry(project, pool, project_entry))) {
      return;
    }
    // The code is held back from the status because a missing current view is no failure:
    // TBS_ST_NOT_FOUND returns with the status still good, both entries filled and the tag empty.
    const int code = activity.current_view(view);
    if (code == TBS_ST_NOT_FOUND) {
      return;
    }
    SUM_String tag;
    if (status.set_status(code) && status.set_status(view.tag(tag, 0))) {
      strutl_cpy_buf(view_tag, tag.string(), sizeof view_tag);
    }
    return;
  }
  CMarlo_ZRProject zr_project;
  bool can = false;
  SUM_Project project;
  // When can is false the return is a success too: status good, project_entry untouched.
  if (!status.set_status(record.GetZRProject(session, 0, zr_project)) ||
      !status.set_status(zr_project.CanGetBoundSUMProject(session, can)) || !can ||
      !status.set_status(zr_project.GetBoundSUMProject(session, project))) {
    return;
  }
  status.set_status(named_entry(project, pool, project_entry));
}

// The array and its strings live in the pool. With no projects the call succeeds with count 0 and
// does not write *entries.
void WQW_WQase::get_zr_activity_projects(const char* id1, const char* id2, const char* id3,
                                         OXAObjectEntry** entries, int& count, WCM_MemPool& pool,
                                         WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_zr_activity_projects");
  count = 0;
  const SUM_ZREntityID id(id1, id2, id3);
  CMarlo_CoreSession session;
  SUM_ProjectList projects;
  if (!status.set_status(session.Init_AutoLogonFromZREntityID(id)) ||
      !status.set_status(CMarlo_CA_GetInfo::GetBoundSUMProjects(session, projects)) || projects.is_empty()) {
    return;
  }
  auto* list = static_cast<OXAObjectEntry*>(
      pool.calloc(static_cast<unsigned>(sizeof(OXAObjectEntry) * static_cast<size_t>(projects.count()))));
  *entries = list;
  for (int i = 0; i < projects.count(); ++i) {
    OXAObjectEntry* one = nullptr;
    if (!status.set_status(named_entry(projects.at(i), pool, &one))) {
      return;
    }
    // Copies the struct only; the strings stay where named_entry put them in the pool.
    list[i] = *one;
  }
  // Set last, so a failure at any project leaves count 0 even though *entries already points at a
  // partly filled array.
  count = projects.count();
}
