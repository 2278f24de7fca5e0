// WQW_WQase: names of repository objects. Resolution of path names and selectors into objects, selector
// parsing, the name of an object in the form asked for, version and element path names (an activity's change
// set among them), and the two separator conversions.
#include <algorithm>
#include <cstring>
#include <vector>

#include "applets/webcm/wqweb/lib/facade/wqw_common_activity.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/cmd/cmd_resolve_obj.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/oxa/sum_change_set.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

using namespace wqw_wqase_internal;

namespace {

// Translates between path names, selectors and database ids. resolve_vob_obj turns a name into a
// VobObjectInfo record, and get_obj_name turns a record back into a name whose form depends on the
// object's kind and the flags. The version queries resolve a path in a view, put the id of the
// wanted version into the record and finish in view_version_name. Failures are reported through
// the WCM_Status, which has to be tested before a name is used. The path forms rely on
// s_ext_string, which the facade's constructor fills in.
constexpr size_t k_tag_size = 256;

// wqw_lib texts.
enum {
  k_msg_no_predecessor = 10,
  k_msg_version_pname = 13,
  k_msg_view_tag = 20,
  k_msg_no_vob_object = 32,
  k_msg_not_a_version = 48,
  k_msg_call_failed = 49,
  k_msg_too_long = 50,
  k_msg_object_name = 51,
  k_msg_object_type = 79,
  k_msg_not_in_activity = 233,
};
// get_cs_ver_pname: the change set's latest version of the element (other modes: where it started).
constexpr int k_cs_mode_latest = 2;

// For these kinds the resolved id is itself the element's id; other kinds take the element id that
// the resolver returns separately.
bool is_own_element_kind(uint32_t kind) { return kind == 2 || kind == 4 || kind == 5; }
bool is_file_system_kind(uint32_t kind) { return (kind >= 2 && kind <= 9) || kind == 11 || kind == 26; }
bool is_plain_name_kind(uint32_t kind) {
  return (kind >= 12 && kind <= 18) || kind == 20 || kind == 24 || (kind >= 27 && kind <= 34);
}
// Kinds 1 and 10 have a selector but no plain name, so get_obj_name has no form for them when
// without_version is set.
bool is_selector_kind(uint32_t kind) { return kind == 1 || kind == 10 || is_plain_name_kind(kind); }

// The start of the leaf of text[0, end): just after its last separator, or the text itself.
char* leaf_start(char* text, size_t end) {
  // A separator in the last position gives text + end, which is an empty leaf; "a/b" with end 3
  // gives the "b".
  char* leaf = text;
  for (size_t i = 0; i < end; ++i) {
    if (is_separator(text[i])) {
      leaf = text + i + 1;
    }
  }
  return leaf;
}

}  // namespace

// The record is zeroed before the lookup, so a failure leaves dbid 0, and fields not assigned
// below stay 0 on success too. With pathname_only the name is resolved purely as a path; otherwise
// selectors such as "lbtype:REL1@\sample" are accepted as well.
void WQW_WQase::resolve_vob_obj(const char* name, bool pathname_only, VobObjectInfo& info,
                                WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "resolve_vob_obj");
  std::memset(&info, 0, sizeof info);
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  vob_dbid_t element = 0;
  int kind = 0;
  int code = 0;
  if (pathname_only) {
    code = cmd_resolve_obj_long(name, 0, 0, &vob, &dbid, &element, &kind, 0, nullptr);
    if (code != 0 && trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      trace.writeTrace("Pathname resulotion of %s failed: %s\n", name != nullptr ? name : "",
                       tbs_strerror(code));
    }
  } else {
    code =
        cmd_resolve_general(name, 0, 0, 0, &vob, &dbid, &element, &kind, nullptr, nullptr, nullptr, nullptr);
  }
  if (!status.set_status(code)) {
    status.format(wqw_lib(), k_msg_no_vob_object, name != nullptr ? name : "", tbs_strerror(code));
    return;
  }
  info.vob = vob;
  info.kind = static_cast<uint32_t>(kind);
  info.dbid = static_cast<uint32_t>(dbid);
  info.element_dbid = static_cast<uint32_t>(is_own_element_kind(info.kind) ? dbid : element);
  status.set_status(0);
}

// Splits "brtype:dev@\sample" into "brtype", "dev" and "\sample". A selector without a kind prefix
// gives an empty kind. kind is emptied before the parse, so it is a valid string even on failure,
// while name and vob are left to the parser.
void WQW_WQase::parse_objsel(const char* selector, char (&kind)[256], char (&name)[256], char (&vob)[256],
                             WCM_Status& status) {
  int kind_code = 0;
  kind[0] = '\0';
  if (!status.set_status(vob_utl_parse_objsel(selector, 0, &kind_code, sizeof name, name, sizeof vob, vob))) {
    status.format(wqw_lib(), k_msg_object_type, selector != nullptr ? selector : "");
    return;
  }
  strutl_cpy_buf(kind, kind_code == VOB_OBJSEL_NAME ? "" : vob_utl_objsel_kind_to_str(kind_code),
                 sizeof kind);
}

bool WQW_WQase::is_pname(const char* name, WCM_Status& status) {
  int kind_code = 0;
  // Only the kind code matters here, so one scratch buffer serves for both the name and the
  // repository output.
  char buffer[k_name_size];
  if (!status.set_status(
          vob_utl_parse_objsel(name, 1, &kind_code, sizeof buffer, buffer, sizeof buffer, buffer))) {
    status.format(wqw_lib(), k_msg_object_type, name != nullptr ? name : "");
    return false;
  }
  return kind_code == VOB_OBJSEL_PNAME;
}

// The first matching case decides: no id names the repository itself, file system kinds give a
// path in the view, and the rest give a selector or, with without_version, a plain name such as
// "REL1" for "lbtype:REL1@\sample". name is emptied first, so the early error returns leave it
// empty.
void WQW_WQase::get_obj_name(const VobObjectInfo& info, const char* view_path, bool leaf_only,
                             bool without_version, bool version_extended, char (&name)[1024],
                             WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_obj_name");
  name[0] = '\0';
  if (info.dbid == 0) {
    vob_dbid_t root = 0;
    if (info.vob == nullptr) {
      status.set_status(WCM_STATUS_ERROR);
      status.format(wqw_lib(), k_msg_object_name, 0, status.strerror());
      return;
    }
    if (!status.set_status(vob_ob_get_wk_obj(info.vob, VOB_WK_VOB_OBJECT, &root))) {
      status.format(wqw_lib(), k_msg_call_failed, "vob_ob_get_wk_obj");
      return;
    }
    // The root object's selector stands for the repository, and the conversion below turns
    // "vob:\sample" into "vob:/sample".
    if (!status.set_status(vob_obj_get_selector(info.vob, root, sizeof name, name))) {
      status.format(wqw_lib(), k_msg_object_name, static_cast<int>(root), status.strerror());
      return;
    }
    convert_pname_to_global(name);
    return;
  }
  if (is_file_system_kind(info.kind)) {
    char tag[k_tag_size] = {};
    if (!status.set_status(cmd_utl_get_view_tag(view_path, 0, sizeof tag, tag))) {
      status.format(wqw_lib(), k_msg_view_tag, view_path != nullptr ? view_path : "", status.strerror());
      return;
    }
    if (!status.set_status(
            vob_obj_to_pname(info.vob, info.dbid, tag, 0, version_extended ? 1 : 0, sizeof name, name))) {
      status.format(wqw_lib(), k_msg_object_name, static_cast<int>(info.dbid), status.strerror());
      return;
    }
    if (leaf_only || without_version) {
      // strstr finds an empty string at the very start, so without this test an unset extension
      // would cut the whole name away.
      const char* ext = s_ext_string[0] != '\0' ? std::strstr(name, s_ext_string) : nullptr;
      size_t cut = ext != nullptr ? static_cast<size_t>(ext - name) : std::strlen(name);
      // A directory's element form "<dir>/." is cut back to the directory itself.
      if (ext != nullptr && cut >= 2 && name[cut - 1] == '.' && is_separator(name[cut - 2])) {
        cut -= 2;
      }
      // The name is ended at the cut so that the slashes of the version part cannot be taken for
      // path separators. For a leaf with its version the character is put back:
      // "/sample/src/hello.c^^/trunk/3" first ends after "hello.c" and then yields
      // "hello.c^^/trunk/3". For a directory the cut lies before "/.", which gives
      // "src/.^^/trunk/0".
      const char saved = name[cut];
      name[cut] = '\0';
      if (leaf_only) {
        char* leaf = leaf_start(name, cut);
        if (!without_version && ext != nullptr) {
          name[cut] = saved;
        }
        // Source and target overlap, hence memmove; the extra byte carries the terminator along.
        std::memmove(name, leaf, std::strlen(leaf) + 1);
      }
    }
    convert_pname_to_global(name);
    return;
  }
  if (is_selector_kind(info.kind) && !without_version) {
    if (!status.set_status(vob_obj_get_selector(info.vob, info.dbid, sizeof name, name))) {
      status.format(wqw_lib(), k_msg_object_name, static_cast<int>(info.dbid), status.strerror());
    }
    return;
  }
  if (is_plain_name_kind(info.kind)) {
    if (!status.set_status(vob_obj_get_name(info.vob, info.dbid, sizeof name, name))) {
      status.format(wqw_lib(), k_msg_object_name, static_cast<int>(info.dbid), status.strerror());
    }
    return;
  }
  status.format(wqw_lib(), k_msg_object_name, static_cast<int>(info.dbid), status.text());
}

const char* WQW_WQase::get_ver_ext_string() { return s_ext_string; }

// Works in place, one character for one, so the length never changes; each search starts just
// after the separator replaced last.
void WQW_WQase::convert_pname_to_global(char* path) {
  if (path == nullptr) {
    return;
  }
  for (char* sep = fileutl_find_pname_sep_left(path); sep != nullptr;
       sep = fileutl_find_pname_sep_left(sep + 1)) {
    *sep = '/';
  }
}

// The buffer is both source and target, which works because each separator is replaced by a single
// character: "a/b\c/d" becomes "a\b\c\d".
void WQW_WQase::convert_pname_to_local(char* path) {
  if (path == nullptr) {
    return;
  }
  int count = 0;
  strutl_xlate_pname_sep(path, "/\\", '\\', path, 0, &count);
}

// Common first step of the version queries: full receives the complete path, root the view's root,
// and info the resolved object. A false return comes with a failed status, and the outputs may
// then be only partly filled.
bool WQW_WQase::resolve_view_version(const char* view_root, const char* path, char (&full)[1024],
                                     char (&root)[1024], VobObjectInfo& info, WCM_Status& status) {
  if (!get_view_pname(view_root, path, full, status)) {
    return false;
  }
  if (view_root != nullptr && view_root[0] != '\0') {
    strutl_cpy_buf(root, view_root, sizeof root);
  } else {
    const char* rest = nullptr;
    // Without a view root the path has to contain the copy area's root itself, and it is split off
    // here.
    split_view_vob_pname(path, root, &rest, status);
    if (!status.is_ok()) {
      return false;
    }
  }
  resolve_vob_obj(full, true, info, status);
  if (!status.is_ok()) {
    return false;
  }
  // Only these kinds count as versions. "hello.c^^" resolves to the element, kind 5, and is
  // refused, while "hello.c" resolves to kind 8 and passes.
  if (info.kind != 3 && info.kind != 6 && info.kind != 8) {
    status.set_status(WCM_STATUS_ERROR);
    status.format(wqw_lib(), k_msg_not_a_version, full);
    return false;
  }
  return true;
}

// root tells get_obj_name which view to name the object in, while view_root decides whether that
// prefix is stripped again. A caller that gave no view root therefore gets the full path back.
// Without version_extended the version part is cut off, which gives a plain path.
void WQW_WQase::view_version_name(const VobObjectInfo& info, const char* view_root, const char* root,
                                  const char* full, bool leaf_only, bool version_extended, char (&name)[1024],
                                  WCM_Status& status) {
  get_obj_name(info, root, leaf_only, !version_extended, version_extended, name, status);
  if (!status.is_ok()) {
    status.format(wqw_lib(), k_msg_version_pname, static_cast<int>(info.dbid), full, status.strerror());
    return;
  }
  if (view_root != nullptr && view_root[0] != '\0') {
    strip_viewroot(view_root, name);
  }
}

// predecessor wins over latest, and the checkout test runs only when neither is set. So for a
// Makefile checked out in the view a plain request gives "/sample/src/Makefile", while latest
// gives "/sample/src/Makefile^^/trunk/1".
void WQW_WQase::get_ver_pname(const char* view_root, const char* path, bool predecessor, bool latest,
                              bool leaf_only, char (&name)[1024], WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_ver_pname");
  name[0] = '\0';
  char full[k_name_size] = {};
  char root[k_name_size] = {};
  VobObjectInfo info;
  if (!resolve_view_version(view_root, path, full, root, info, status)) {
    return;
  }
  bool version_extended = true;
  if (predecessor) {
    vob_dbid_t pred = 0;
    const int code = vob_ver_get_pred_ver(info.vob, info.dbid, &pred);
    // Having no predecessor is not an error: for "^^/trunk/0" the name stays empty and the status
    // stays good.
    if (code == TBS_ST_NOT_FOUND || (code == 0 && pred == 0)) {
      return;
    }
    if (!status.set_status(code)) {
      status.format(wqw_lib(), k_msg_no_predecessor, full, tbs_strerror(code));
      return;
    }
    // Only the id changes; vob and kind still hold, since the predecessor is a version in the same
    // repository.
    info.dbid = static_cast<uint32_t>(pred);
  } else if (latest) {
    vob_dbid_t branch = 0;
    vob_dbid_t newest = 0;
    if (!status.set_status(vob_ver_get_branch(info.vob, info.dbid, &branch)) ||
        !status.set_status(vob_branch_get_latest_ver(info.vob, branch, &newest))) {
      return;
    }
    info.dbid = static_cast<uint32_t>(newest);
  } else if (checked_out_in_view(info, full, status)) {
    version_extended = false;
  }
  if (status.is_ok()) {
    view_version_name(info, view_root, root, full, leaf_only, version_extended, name, status);
  }
}

// Groups the versions of the activity's change set by element, in the order in which the elements
// first appear: versions a1, b1, a2 give a with a1 and a2, then b with b1. The caller's list is
// assigned only at the end, so a failure leaves it as it was.
void WQW_WQase::get_cs_element_list(const char* activity, SUM_ChangeSetElementList& list,
                                    WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_cs_element_list");
  WQW_CommonActivity work;
  SUM_Activity oxa;
  SUM_VersionList versions;
  if (!status.set_status(WQW_CommonActivity::construct_from_selector(activity, work, nullptr)) ||
      !status.set_status(work.oxa_activity(oxa)) || !status.set_status(oxa.change_set(versions))) {
    return;
  }
  std::vector<SUM_ChangeSetElement> elements;
  for (const SUM_Version& version : versions) {
    SUM_Element element;
    if (!status.set_status(version.element(element))) {
      return;
    }
    auto found = std::find_if(elements.begin(), elements.end(),
                              [&](const SUM_ChangeSetElement& e) { return e.element() == element; });
    if (found == elements.end()) {
      elements.emplace_back(element);
      // emplace_back may move the vector's storage, so the iterator is taken afresh.
      found = elements.end() - 1;
    }
    found->add_version(version);
  }
  SUM_ChangeSetElementList finished;
  for (const SUM_ChangeSetElement& e : elements) {
    finished.append(e);
  }
  list = finished;
}

// Mode 2 selects the activity's latest version of the element; every other value selects the
// version it started from. An element outside the change set is an error.
void WQW_WQase::get_cs_ver_pname(const char* view_root, const char* path, const char* activity, int mode,
                                 char (&name)[1024], WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_cs_ver_pname");
  name[0] = '\0';
  char full[k_name_size] = {};
  char root[k_name_size] = {};
  VobObjectInfo info;
  SUM_ChangeSetElementList elements;
  if (!resolve_view_version(view_root, path, full, root, info, status)) {
    return;
  }
  get_cs_element_list(activity, elements, status);
  if (!status.is_ok()) {
    return;
  }
  const SUM_ChangeSetElement* entry = nullptr;
  for (const SUM_ChangeSetElement& e : elements) {
    // An id identifies an object only together with its repository, so both are compared.
    if (e.element().vob() == info.vob && e.element().dbid() == info.element_dbid) {
      entry = &e;
    }
  }
  if (entry == nullptr) {
    status.set_status(WCM_STATUS_ERROR);
    status.format(wqw_lib(), k_msg_not_in_activity, full);
    return;
  }
  SUM_Version selected;
  if (!status.set_status(mode == k_cs_mode_latest ? entry->latest_version(selected)
                                                  : entry->pred_version(selected))) {
    return;
  }
  // This must run before the record's id is replaced below, because the question is whether the
  // version that the path selects is checked out.
  const bool version_extended = !(mode == k_cs_mode_latest && checked_out_in_view(info, full, status));
  if (!status.is_ok()) {
    return;
  }
  info.dbid = static_cast<uint32_t>(selected.dbid());
  view_version_name(info, view_root, root, full, false, version_extended, name, status);
}

// Works on the text and does not resolve the object, so a success does not prove that the element
// exists. "/sample/src/hello.c" gains the extension string, and "/sample/src/hello.c^^/trunk/2" is
// cut back to "/sample/src/hello.c^^".
void WQW_WQase::get_elem_pname(const char* view_root, const char* path, bool leaf_only, char (&name)[1024],
                               WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_elem_pname");
  const char* given = path != nullptr ? path : "";
  if (strutl_cpy_buf(name, given, sizeof name) != 0) {
    status.set_status(WCM_STATUS_TEXT_TOO_LONG);
    status.format(wqw_lib(), k_msg_too_long, given);
    return;
  }
  const size_t ext_length = std::strlen(s_ext_string);
  char* last_ext = nullptr;
  // The last occurrence is wanted, and stepping by one character finds overlapping matches too. An
  // empty extension string would match everywhere, so it skips the search.
  for (char* at = ext_length != 0 ? std::strstr(name, s_ext_string) : nullptr; at != nullptr;
       at = std::strstr(at + 1, s_ext_string)) {
    last_ext = at;
  }
  if (last_ext != nullptr) {
    last_ext[ext_length] = '\0';
  } else {
    char vob_root[k_name_size] = {};
    get_vob_root(view_root, given, vob_root, status);
    if (!status.is_ok()) {
      return;
    }
    // Equal lengths mean that the path is the repository root itself, however its separators are
    // written. It needs the directory form, so "/sample" becomes "/sample\.^^", and the final
    // conversion makes that "/sample/.^^".
    if (std::strlen(given) == std::strlen(vob_root) && strutl_concat(name, "\\.", sizeof name) != 0) {
      status.set_status(WCM_STATUS_TEXT_TOO_LONG);
      status.format(wqw_lib(), k_msg_too_long, given);
      return;
    }
    if (strutl_concat(name, s_ext_string, sizeof name) != 0) {
      status.set_status(WCM_STATUS_TEXT_TOO_LONG);
      status.format(wqw_lib(), k_msg_too_long, given);
      return;
    }
  }
  if (leaf_only) {
    // The name now ends with the separator; the leaf is what follows the last path separator before it.
    char* leaf = leaf_start(name, std::strlen(name) - ext_length);
    std::memmove(name, leaf, std::strlen(leaf) + 1);
  }
  convert_pname_to_global(name);
}
