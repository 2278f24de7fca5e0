/*
 * Reports on one view, in groups picked by a bit mask. The request is unpacked into view_ and
 * categories_, then send_view_properties walks a table of member functions, and each selected one
 * fetches its own data and writes its parts. The data comes from the registry, the view server,
 * the facade or the view's stream. The protection and access groups share one view server read,
 * which get_view_info keeps in members. Failures travel through status(): the first failing group
 * ends the operation, and parts already written stay.
 */
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_view_properties_rpc.h"

#include <cstdio>
#include <cstring>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_baseline_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_oxa_property_parts.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/rgy.h"
#include "platform/vcstore/site/sum_os_user.h"
#include "platform/vcstore/view/view_info.h"
#include "platform/vcstore/vob/tbs_pname.h"

namespace {

const char k_class[] = "WQW_GetViewPropertiesRpc";

enum {
  k_general = 0x01,
  k_configuration = 0x02,
  k_config_spec = 0x04,
  k_load_rules = 0x08,
  k_advanced = 0x10,
  k_protection = 0x20,
  k_access = 0x40,
};
// Fields of a view tag entry.
enum { k_fld_tag = 10, k_fld_comment = 11 };
// View flags of the view server.
enum { k_flag_snapshot = 0x1, k_flag_read_only = 0x2, k_flag_protection_invalid = 0x4, k_flag_dos = 0x8 };
// View event kinds.
enum { k_event_kinds = 7 };
constexpr int k_status_error = 1001;
constexpr int k_status_ambiguous = 1067;
// wqw_rpcs texts.
enum {
  k_rpcs_current_times = 98,
  k_rpcs_vob_times = 99,
  k_rpcs_no_load_rules = 101,
  k_rpcs_loaded = 102,
  k_rpcs_updating = 103,
  k_rpcs_update_cancelled = 104,
};

const char* true_false(bool value) { return value ? "true" : "false"; }

// Folds three mode bits into one digit from 0 to 7, with the masks choosing whose bits are read.
// For mode 0x1E8 (octal 750) the owner masks 0x100, 0x80, 0x40 give 4+2+1 = 7, the group masks
// 0x20, 0x10, 0x08 give 4+1 = 5, and the masks for others give 0.
unsigned int access_bits(unsigned int mode, unsigned int read, unsigned int write, unsigned int execute) {
  return ((mode & read) != 0 ? 4u : 0u) | ((mode & write) != 0 ? 2u : 0u) | ((mode & execute) != 0 ? 1u : 0u);
}

// Turns a load state into a message number. States 2 and 3 map to 104 and 103, against the numeric
// order, so an offset cannot replace the switch. State 0 and unknown values fall back to the "no
// load rules" text.
int load_state_text(int state) {
  switch (state) {
    case 1: return k_rpcs_loaded;
    case 2: return k_rpcs_update_cancelled;
    case 3: return k_rpcs_updating;
    default: return k_rpcs_no_load_rules;
  }
}

}  // namespace

// The mode, text mode and flags set here are only placeholders: they mean nothing until
// get_view_info has set info_read_.
WQW_GetViewPropertiesRpc::WQW_GetViewPropertiesRpc(WQW_Request* request, void* context, WCM_MemPool* pool,
                                                   WCM_Status* status, std::ostream* out, WQW_WQase* facade)
    : WQW_AbstractRpc(request, context, pool, status, out, facade),
      categories_(0),
      info_read_(false),
      mode_(0),
      text_mode_(0),
      flags_(0) {}

// Picks the more recent of two events, where null means no such event; the result is null only
// when both are. Times are compared as unsigned 32-bit values, so 0x80000000 is later than
// 0x7FFFFFFF. On equal times the first argument wins. The result is one of the pointers passed in,
// not a copy.
const WQW_GetViewPropertiesRpc::ViewEvent* WQW_GetViewPropertiesRpc::later(const ViewEvent* a,
                                                                           const ViewEvent* b) {
  if (a == nullptr) return b;
  if (b == nullptr) return a;
  return static_cast<uint32_t>(b->time) > static_cast<uint32_t>(a->time) ? b : a;
}

void WQW_GetViewPropertiesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  unmarshal_args();
  if (status()->is_ok()) send_view_properties();
}

void WQW_GetViewPropertiesRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  // Neither read is tested here; send_response_body checks the status before view_ or categories_
  // is used.
  args.view(view_);
  categories_ = args.integer("WhichCategories");
}

void WQW_GetViewPropertiesRpc::send_view_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_view_properties");
  // Table order is the order of the parts in the response, and it does not follow the bit values:
  // a mask of 0x22 sends protection first and configuration after it. A new group needs both a bit
  // and a row here.
  const struct {
    int bit;
    void (WQW_GetViewPropertiesRpc::*send)();
  } groups[] = {
      {k_general, &WQW_GetViewPropertiesRpc::send_general_properties},
      {k_config_spec, &WQW_GetViewPropertiesRpc::send_config_spec},
      {k_load_rules, &WQW_GetViewPropertiesRpc::send_load_rules},
      {k_advanced, &WQW_GetViewPropertiesRpc::sendAdvancedProps},
      {k_protection, &WQW_GetViewPropertiesRpc::send_protection_properties},
      {k_configuration, &WQW_GetViewPropertiesRpc::sendConfigurationProps},
      {k_access, &WQW_GetViewPropertiesRpc::send_access_properties},
  };
  for (const auto& group : groups) {
    if ((categories_ & group.bit) == 0) continue;
    (this->*group.send)();
    if (!status()->is_ok()) return;
  }
}

// Asks the view afresh on each call. On false the status already holds the error, so callers just
// return.
bool WQW_GetViewPropertiesRpc::view_tag(SUM_String& tag) { return status()->set_status(view_.tag(tag, 0)); }

void WQW_GetViewPropertiesRpc::send_general_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_general_properties");
  SUM_String tag;
  bool oxa = false;
  bool snapshot = false;
  bool web = false;
  if (!view_tag(tag) || !status()->set_status(view_.is_sum_view_by_rgy(&oxa)) ||
      !status()->set_status(view_.is_snapshot(&snapshot)) ||
      !status()->set_status(view_.is_web_view_by_rgy(&web))) {
    return;
  }
  SUM_String project_title;
  SUM_String stream_title;
  SUM_String activity_title;
  // Only an Oxa view has a stream and project to name. For other views the titles stay empty and
  // their headers are left out below.
  if (oxa) {
    SUM_Stream stream;
    SUM_Project project;
    if (!status()->set_status(view_.stream(stream)) || !status()->set_status(stream.title(stream_title)) ||
        !status()->set_status(stream.project(project)) ||
        !status()->set_status(project.title(project_title))) {
      return;
    }
    SUM_Activity activity;
    // Having no current activity is a normal state: TBS_ST_NOT_FOUND leaves the title empty and
    // the group goes on. Other non-zero codes end it.
    const int found = view_.current_activity(activity);
    if (found != 0 && found != TBS_ST_NOT_FOUND) {
      status()->set_status(found);
      return;
    }
    if (found == 0 && !activity.is_null() && !status()->set_status(activity.title(activity_title))) return;
  }
  const char* region = nullptr;
  if (!status()->set_status(rgy_get_default_region(&region))) return;
  rgy_cursor_t cursor = nullptr;
  // Room for two entries is enough to tell a single match from several. The tag must match exactly
  // one entry in the default region: none gives TBS_ST_NOT_FOUND, two or more give 1067.
  rgy_entry_t entries[2] = {nullptr, nullptr};
  int found = 0;
  const int code =
      rgy_findbystring_entry(RGY_VIEW_TAG, 0, region, k_fld_tag, tag.string(), &cursor, 2, entries, &found);
  std::string description;
  if (code != 0) {
    status()->set_status(code);
  } else if (found == 0) {
    status()->set_status(TBS_ST_NOT_FOUND);
  } else if (found >= 2) {
    status()->set_status(k_status_ambiguous);
  } else {
    const char* comment = nullptr;
    // A tag entry without a comment field counts as an empty description, not as an error. The
    // text is copied into a string here because the entry that supplied it is released before the
    // part is built.
    const int read = rgy_getstring_from_entry_const(entries[0], k_fld_comment, &comment);
    if (read == 0) {
      description = comment != nullptr ? comment : "";
    } else if (read != TBS_ST_NOT_FOUND) {
      status()->set_status(read);
    }
  }
  // The branches above only record their error and do not return, so entries and cursor are
  // released on every outcome; the status test has to stay below. The bound of 2 keeps the loop
  // inside the array if found is larger.
  for (int i = 0; i < found && i < 2; ++i) rgy_delete_entry(entries[i]);
  if (cursor != nullptr) rgy_close_cursor(&cursor);
  if (!status()->is_ok()) return;

  // Tags longer than 255 characters are cut to fit.
  char short_tag[256];
  std::snprintf(short_tag, sizeof short_tag, "%s", tag.string());
  WQW_ResultPart part("GeneralProps");
  part.add_header("Tag", short_tag);
  part.add_header("Description", description.c_str());
  part.add_header("IsSnapshotView", true_false(snapshot));
  part.add_header("IsDynamicView", true_false(!snapshot));
  part.add_header("IsWebView", true_false(web));
  part.add_header("IsOxaView", true_false(oxa));
  if (oxa) {
    part.add_header_string("Project", project_title);
    part.add_header_string("Stream", stream_title);
    part.add_header_string("DefaultActivity", activity_title);
  }
  WQW_OxaPropertyParts::write(*this, part, *status());
}

// Sends one part per line, without the newline. "a\n\nb" gives three parts, the middle one empty;
// "a\n" gives one, since a final newline starts no further line; an empty text gives none. A
// failed write stops the loop and leaves its error in the status.
void WQW_GetViewPropertiesRpc::send_lines(const char* text, const char* part_name, const char* header) {
  const char* start = text;
  while (*start != '\0') {
    const char* newline = std::strchr(start, '\n');
    const size_t length = newline != nullptr ? static_cast<size_t>(newline - start) : std::strlen(start);
    const std::string line(start, length);
    WQW_ResultPart part(part_name);
    part.add_header(header, line.c_str());
    if (!WQW_OxaPropertyParts::write(*this, part, *status())) return;
    if (newline == nullptr) return;
    start = newline + 1;
  }
}

void WQW_GetViewPropertiesRpc::send_config_spec() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_config_spec");
  SUM_String tag;
  if (!view_tag(tag)) return;
  bool oxa = false;
  const char* spec = facade()->get_view_cspec(tag.string(), oxa, *pool(), *status());
  // A null spec with a good status means there is nothing to show, so the group ends without parts
  // and without an error.
  if (!status()->is_ok() || spec == nullptr) return;
  SUM_String whole(spec);
  SUM_String version_rules;
  SUM_String load_rules;
  // Splits the text in two. Only the version rules are sent from here; load rules have a group of
  // their own.
  WQW_WQase::config_spec_user_text(*pool(), whole, version_rules, load_rules);
  // An Oxa view's rules are its stream's: it has no lines of its own to show.
  if (!oxa) send_lines(version_rules.string(), "ConfigSpecProps", "ConfigSpecLine");
}

void WQW_GetViewPropertiesRpc::send_load_rules() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_load_rules");
  SUM_String tag;
  if (!view_tag(tag)) return;
  const char* scopes = facade()->get_view_load_scopes(tag.string(), *pool(), *status());
  // No scopes is not an error: the group simply sends no parts.
  if (status()->is_ok() && scopes != nullptr) send_lines(scopes, "LoadRulesProps", "LoadRule");
}

void WQW_GetViewPropertiesRpc::sendAdvancedProps() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "sendAdvancedProps");
  SUM_String tag;
  const char* region = nullptr;
  if (!view_tag(tag) || !status()->set_status(rgy_get_default_region(&region))) return;
  char host[64];
  char storage[1024];
  char global_path[1024];
  bool web = false;
  bool oxa = false;
  facade()->lookup_view(tag.string(), host, storage, global_path, web, oxa, *status());
  if (!status()->is_ok()) return;
  view_handle_t handle = nullptr;
  if (!status()->set_status(view_.handle(&handle))) return;
  int state = 0;
  int preserve = 0;
  // The second property is read only if the first read succeeds. The result is kept in a flag so
  // that the handle is freed on both outcomes before the method can return.
  const bool read = status()->set_status(view_frz_get_freeze_state(handle, &state)) &&
                    status()->set_status(view_getprop(handle, VIEW_PROP_PRESERVE_VOB_TIMES, &preserve));
  view_free_handle(handle);
  if (!read) return;
  char file_times[1024];
  char load_state[1024];
  // Both values go out as message table text, not as codes, so their wording is set by the table.
  imsg_sprintf(file_times, sizeof file_times, _wqw_rpcs_lib_msg_table_adr(),
               preserve != 0 ? k_rpcs_vob_times : k_rpcs_current_times);
  imsg_sprintf(load_state, sizeof load_state, _wqw_rpcs_lib_msg_table_adr(), load_state_text(state));
  WQW_ResultPart part("AdvancedProps");
  part.add_header("Region", region);
  part.add_header("FileTimes", file_times);
  part.add_header("LoadState", load_state);
  WQW_OxaPropertyParts::write(*this, part, *status());
}

// Loads the view server's record of the view once per operation. The tag leads to host and storage
// path, the host to a service handle, and the handle to the record. info_read_ is set only at the
// very end, so after a failure the members must not be used and a later call starts again.
void WQW_GetViewPropertiesRpc::get_view_info() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_view_info");
  if (info_read_) return;
  SUM_String tag;
  if (!view_tag(tag)) return;
  char host[64];
  char storage[1024];
  char global_path[1024];
  bool web = false;
  bool oxa = false;
  facade()->lookup_view(tag.string(), host, storage, global_path, web, oxa, *status());
  if (!status()->is_ok()) return;
  adm_svch_t service = nullptr;
  int error = 0;
  if (!status()->set_status(adm_get_direct_svch(host, &service, &error))) return;
  // The call can succeed and still report an error through its last argument. The handle is freed
  // on this path too, and the error is reported as 1001.
  if (error != 0) {
    adm_free_svch(service);
    status()->set_status(k_status_error);
    return;
  }
  view_info_t* info = nullptr;
  const int code = view_get_info(service, storage, &info);
  // Freed before the result is tested, so success and failure share this one release.
  adm_free_svch(service);
  if (!status()->set_status(code)) return;
  owner_ = info->owner;
  group_ = info->group;
  mode_ = info->mode;
  text_mode_ = info->text_mode;
  flags_ = info->flags;
  // Values are copied because the record is freed below. Events keep the server's order, which
  // send_access_properties depends on.
  events_.clear();
  for (int i = 0; i < info->event_count; ++i) {
    const view_event_rec_t& e = info->events[i];
    events_.push_back({e.kind, e.flags, e.time, e.user, e.group, e.host});
  }
  view_get_info_free(info);
  info_read_ = true;
}

void WQW_GetViewPropertiesRpc::send_protection_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_protection_properties");
  get_view_info();
  if (!status()->is_ok()) return;
  WQW_ResultPart part("ProtectionProps");
  part.add_header("UserName", owner_.c_str());
  part.add_header_ulong("UserAccess", access_bits(mode_, 0x100, 0x80, 0x40));
  part.add_header("GroupName", group_.c_str());
  part.add_header_ulong("GroupAccess", access_bits(mode_, 0x20, 0x10, 0x08));
  part.add_header_ulong("OtherAccess", access_bits(mode_, 0x04, 0x02, 0x01));
  WQW_OxaPropertyParts::write(*this, part, *status());
}

void WQW_GetViewPropertiesRpc::sendConfigurationProps() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "sendConfigurationProps");
  bool oxa = false;
  // A view that is not an Oxa view has no stream configuration, so the group ends with a good
  // status and no parts.
  if (!status()->set_status(view_.is_sum_view_by_rgy(&oxa)) || !oxa) return;
  SUM_Stream stream;
  SUM_BaselineList baselines;
  int incomplete = 0;
  if (!status()->set_status(view_.stream(stream)) ||
      !status()->set_status(stream.explicit_baselines(baselines, &incomplete))) {
    return;
  }
  // When the list is flagged incomplete, no "ConfigBaseline" part is sent; the activities below
  // still are.
  if (incomplete == 0) {
    for (const SUM_Baseline& b : baselines) {
      WQW_GetBaselinePropertiesRpc::process_baseline(*this, b, true, "ConfigBaseline", *status());
    }
  }
  SUM_ActivityList activities;
  if (!status()->set_status(stream.activities_since_foundation(activities))) return;
  for (const SUM_Activity& activity : activities) {
    SUM_String title;
    if (!status()->set_status(activity.title(title))) return;
    char owner[256] = "";
    SUM_OsUser user;
    // The owner is optional: if it cannot be found the activity goes out with an empty "Owner" and
    // the status is untouched, whereas a missing title ends the group. The buffer is cleared
    // because a failed login_name may have written part of a name.
    if (activity.owner(user) != 0 || user.login_name(owner, sizeof owner) != 0) owner[0] = '\0';
    WQW_ResultPart part("ConfigActivity");
    part.add_header_string("Headline", title);
    part.add_header("Owner", owner);
    if (!WQW_OxaPropertyParts::write(*this, part, *status())) return;
  }
}

void WQW_GetViewPropertiesRpc::send_access_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_access_properties");
  get_view_info();
  if (!status()->is_ok()) return;
  // Keeps one event per kind. A later entry in the list replaces an earlier one of the same kind
  // whatever its time, while entries with non-zero flags or a kind outside 0 to 6 are skipped. The
  // pointers lead into events_, which must not change while they are in use.
  const ViewEvent* last[k_event_kinds] = {};
  for (const ViewEvent& e : events_) {
    if (e.kind >= 0 && e.kind < k_event_kinds && e.flags == 0) last[e.kind] = &e;
  }
  // The summary events are the latest across several kinds: 0, 2, 4, 5 and 6 for modified, and
  // those plus 1 and 3 for accessed. With kind 0 at time 100, kind 4 at 300 and kind 1 at 500,
  // modified and cspec are the event at 300 and accessed is the one at 500.
  const ViewEvent* modified = later(later(later(later(last[0], last[2]), last[4]), last[5]), last[6]);
  const ViewEvent* accessed = later(later(modified, last[1]), last[3]);
  const ViewEvent* cspec = later(last[0], last[4]);
  const struct {
    const char* part_name;
    const ViewEvent* event;
  } parts[] = {
      {"AccessCreatedOn", last[0]},     {"AccessLastModified", modified},
      {"AccessLastAccessed", accessed}, {"AccessLastReadPrivate", last[1]},
      {"AccessLastCspecUpdate", cspec}, {"AccessLastViewPrivObj", last[2]},
  };
  for (const auto& p : parts) {
    // A kind with no event gets no part at all, so its absence is how the client learns of it.
    if (p.event == nullptr) continue;
    WQW_ResultPart part(p.part_name);
    part.add_header_int64("AccessDateTime", p.event->time);
    part.add_header("AccessUser", p.event->user.c_str());
    part.add_header("AccessGroup", p.event->group.c_str());
    part.add_header("AccessHost", p.event->host.c_str());
    if (!WQW_OxaPropertyParts::write(*this, part, *status())) return;
  }
  // Sent even when the view has no recorded events, since it is built from the flags and text mode
  // alone.
  WQW_ResultPart part("AccesViewProps");
  part.add_header("AccessIsSnapshot", true_false((flags_ & k_flag_snapshot) != 0));
  part.add_header("AccessReadOnly", true_false((flags_ & k_flag_read_only) != 0));
  part.add_header("AccessNshareDos", true_false((flags_ & k_flag_dos) != 0));
  // This flag marks invalid protection, so the test is reversed: flags of 0x5 give
  // "AccessIsSnapshot" true and "AccessProtectionValid" false.
  part.add_header("AccessProtectionValid", true_false((flags_ & k_flag_protection_invalid) == 0));
  part.add_header("AccessTextMode", tbs_text_mode_to_str(text_mode_));
  WQW_OxaPropertyParts::write(*this, part, *status());
}
