/*
 * Answers property requests about one version of a versioned object, reading from the vob and, for
 * path-based properties, from the view server. A request enters through fetch_prop, which picks a
 * lookup by property id and writes the result to the sink as a value, a list or a typed empty; ids
 * it doesn't handle go to the base class. The path and display name both go through
 * get_view_relative_path, which needs a view, while the other lookups here use the version alone.
 * supported_properties announces the ids that the switch handles, added to those of the base
 * class.
 */
#include "server/tav/wqrpc/props/objects/version_props.h"

#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/view/view_select.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/prop_value_types.h"
#include "server/tav/wqrpc/props/provider_support.h"
#include "server/tav/wqrpc/views/fso_handle.h"

#include "lib/pellutil/xmltag.h"

#include <string>
#include <vector>

namespace WqRpc {

using Tag = Kesh::XmlTag;

namespace {

// Lookups below that compare with this code treat it as an answer, not a failure. The label lookup
// also accepts kListNotFound; the predecessor and activity lookups don't, so 1052 is raised there.
constexpr int kNotFound = 1002;
constexpr int kListNotFound = 1052;
constexpr int kMergeArrowType = 13;
constexpr int kArrowsEndingHere = 0;
constexpr int kGpathFlags = 1;
// The marker of a list of texts.
constexpr int32_t kStringListMarker = 100001;

// A view server handle for one call.
class ViewServerHandle {
 public:
  // The handle belongs to this object from here on and is freed when the scope ends, on an early
  // return as well.
  ViewServerHandle(WqStatus& status, const SUM_View& view) { WQRPC_CHECK(status, view.handle(&handle_)); }
  ~ViewServerHandle() { view_free_handle(handle_); }
  // A copy would hold the same handle and free it a second time.
  ViewServerHandle(const ViewServerHandle&) = delete;
  ViewServerHandle& operator=(const ViewServerHandle&) = delete;
  view_handle_t get() const { return handle_; }

 private:
  view_handle_t handle_ = nullptr;
};

}  // namespace

VersionProps::VersionProps(const SUM_Version& version, const SUM_View& view)
    : version_(version), view_(view) {}

VersionProps::~VersionProps() = default;

SUM_VobObject VersionProps::get_sum_vob_object() { return version_; }

// Starts from the path of the version's object in the view, then asks the view server for that
// object's global path. Only if the global path ends in the version id is the result rebuilt with
// the version extension; otherwise the plain path is returned.
std::string VersionProps::get_view_relative_path() {
  WqStatus status("VersionProps::get_view_relative_path");
  const ViewFsoHandle resident(version_);
  // This test has to stay ahead of the FsoHandle and ViewServerHandle below, which both use view_.
  if (view_.is_null()) raise_no_view_context(status, __FILE__, __LINE__);
  FsoHandle handle(view_, resident);
  std::string path = handle.view_relative_path().string();
  ViewServerHandle vsh(status, view_);
  view_fhandle_s library = resident.library_handle();
  char plain[1024];
  char global[1024];
  WQRPC_CHECK(status,
              view_gpath(vsh.get(), &library, kGpathFlags, sizeof plain, plain, sizeof global, global));
  char id[1024];
  WQRPC_CHECK(status, vob_ver_get_idstr(version_.vob(), version_.dbid(), sizeof id, id));
  const std::string global_path = global, id_text = id;
  // The id must be a proper suffix: with a global path of 30 characters and an id of 7, the
  // comparison covers offsets 23 to 29. The size test also keeps the subtraction from wrapping
  // below zero.
  if (global_path.size() > id_text.size() &&
      global_path.compare(global_path.size() - id_text.size(), id_text.size(), id_text) == 0) {
    // The view server names the version by its id: the path in the view takes the same extension.
    char extended[TBS_PNAME_SIZE];
    WQRPC_CHECK(status, tbs_version_ext_pname(extended, path.c_str(),
                                              global_path.c_str() + (global_path.size() - id_text.size())));
    path = extended;
  }
  return path;
}

void VersionProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("VersionProps::fetch_prop");
  const vob_vob_h_t vob = version_.vob();
  switch (prop_id) {
    case Tag::WQ_LABEL_NAME_LIST: {
      PropertyArea area;
      vob_dbid_t* labels = nullptr;
      int count = 0;
      // The status is stored by hand instead of through WQRPC_CHECK, so that the not-found codes
      // can be turned into an empty value first.
      status.status = cmd_utl_get_labels(vob, version_.dbid(), -1, area, &labels, &count);
      // The libraries answer "none listed" for a version without labels.
      if (status.status == kNotFound || status.status == kListNotFound ||
          (status.status == 0 && count <= 0)) {
        sink.record_empty(Tag::MPT_STRING_LIST);
        return;
      }
      if (status.status != 0) status.raise(__FILE__, __LINE__);
      sink.start_list_property_values(kStringListMarker);
      for (int i = 0; i < count && labels != nullptr; ++i) {
        char name[256];
        // A label whose name can't be read is left out, so the list may be shorter than count.
        if (vob_obj_get_name(vob, labels[i], sizeof name, name) != 0) continue;
        sink.record_ustring(native_text(name));
      }
      sink.end_list_property_values();
      return;
    }
    case Tag::WQ_MERGE_CONTRIBUTOR_LIST: {
      sink.start_list_property_values(PVT_MERGE_CONTRIBUTOR);
      std::vector<SUM_VobObject> contributors;
      WQRPC_CHECK(status, version_.hyperlinked_objects(kMergeArrowType, kArrowsEndingHere, contributors));
      // Without contributors the loop adds nothing and the sink gets a started and ended list, not
      // the typed empty used for labels.
      for (const SUM_VobObject& contributor : contributors) sink.record_vob_object(contributor);
      sink.end_list_property_values();
      return;
    }
    case Tag::WQ_PREDECESSOR: {
      // Starts at 0 because a not-found status is cleared below and control then reaches the test
      // for 0.
      vob_dbid_t pred = 0;
      status.status = vob_ver_get_pred_ver(vob, version_.dbid(), &pred);
      // A first version has none: the libraries give id 0, or "not found".
      if (status.status == kNotFound) status.status = 0;
      if (status.status != 0) status.raise(__FILE__, __LINE__);
      if (pred == 0) {
        sink.record_empty(Tag::MPT_RESOURCE);
      } else {
        sink.record_vob_object(SUM_Version(vob, pred));
      }
      return;
    }
    // Both ids get the same answer, the element this version belongs to.
    case Tag::WQ_VERSION_ELEMENT:
    case Tag::TEAM_VERSION_HISTORY: {
      SUM_Element element;
      WQRPC_CHECK(status, version_.element(element));
      sink.record_vob_object(element);
      return;
    }
    case Tag::WQ_VERSION_VIEW_RELATIVE_PATH:
      sink.record_pathname(native_text(get_view_relative_path().c_str()));
      return;
    case Tag::CTG_ACTIVITY: {
      SUM_Activity activity;
      status.status = version_.activity(activity);
      if (status.status == kNotFound) {
        sink.record_empty(Tag::MPT_RESOURCE);
        return;
      }
      if (status.status != 0) status.raise(__FILE__, __LINE__);
      sink.record_vob_object(activity);
      return;
    }
    // Runs the full path lookup, so it needs a view just as the path property does.
    case Tag::TEAM_DISPLAY_NAME:
      sink.record_native_string(last_segment(get_view_relative_path().c_str()).c_str());
      return;
    case Tag::TEAM_VERSION_NAME: {
      char id[1024];
      WQRPC_CHECK(status, vob_ver_get_idstr(vob, version_.dbid(), sizeof id, id));
      sink.record_pathname(native_text(id));
      return;
    }
    case Tag::WQ_VERSION_BRANCH: {
      SUM_Branch branch;
      WQRPC_CHECK(status, version_.branch(branch));
      sink.record_vob_object(branch);
      return;
    }
    default: VobObjectProps::fetch_prop(sink, prop_id);
  }
}

const std::set<int32_t>& VersionProps::supported_properties() const {
  // Built once, on the first call, and shared by later calls on any instance, so it must not
  // depend on one version's state. A new case in fetch_prop needs its id here too.
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = VobObjectProps::supported_properties();
    own.insert({Tag::WQ_LABEL_NAME_LIST, Tag::WQ_MERGE_CONTRIBUTOR_LIST, Tag::WQ_PREDECESSOR,
                Tag::WQ_VERSION_ELEMENT, Tag::WQ_VERSION_VIEW_RELATIVE_PATH, Tag::CTG_ACTIVITY,
                Tag::TEAM_DISPLAY_NAME, Tag::TEAM_VERSION_HISTORY, Tag::TEAM_VERSION_NAME,
                Tag::WQ_VERSION_BRANCH});
    return own;
  }();
  return ids;
}

}  // namespace WqRpc
