/*
 * Answers the version properties of files and directories seen through a view, and switches a
 * checkout between reserved and unreserved. Most answers start from version(), the version the
 * view shows, and go on from there to its element, branch, activity or predecessor. The checkout
 * state decides several of them, and is read from the handle or from the repository depending on
 * the property. Other ids fall through to ViewResidentFsoProps, for reads and puts alike.
 */
#include "server/tav/wqrpc/props/view/view_resident_non_slink_props.h"

#include "platform/vcstore/cmd/cmd_ls.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/vob/vob_obj_change.h"
#include "server/tav/tavrpc/props/prop_value.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/provider_support.h"

#include "lib/pellutil/xmltag.h"

namespace WqRpc {

using Tag = Kesh::XmlTag;

namespace {

// The status that stands for a version without an activity; fetch_prop turns it into an empty
// resource instead of an error.
constexpr int kNotFound = 1002;

}  // namespace

ViewResidentNonSlinkProps::ViewResidentNonSlinkProps(const FsoHandle& handle)
    : ViewResidentFsoProps(handle) {}

ViewResidentNonSlinkProps::~ViewResidentNonSlinkProps() = default;

// These ids must match the cases of fetch_prop and the ids added in supported_properties; all
// three hold the same thirteen. An id left out here would not be refused for a symbolic link but
// passed on to the common base.
bool ViewResidentNonSlinkProps::is_version_property(int32_t prop_id) {
  switch (prop_id) {
    case Tag::WQ_ELEMENT:
    case Tag::WQ_ELEMENT_TYPE:
    case Tag::WQ_LATEST_VERSION_ON_BRANCH:
    case Tag::WQ_SELECTION_RULE:
    case Tag::WQ_VERSION:
    case Tag::CTG_ACTIVITY:
    case Tag::CTG_IS_CHECKED_OUT:
    case Tag::CTG_RESERVED:
    case Tag::CTG_VERSION_OID:
    case Tag::TEAM_CHECKED_IN:
    case Tag::TEAM_CHECKED_OUT:
    case Tag::TEAM_LAST_MODIFIED:
    case Tag::TEAM_VERSION_HISTORY: return true;
    default: return false;
  }
}

// The object a view shows for a file or directory is itself a version, so its vob and dbid are
// used unchanged.
SUM_Version ViewResidentNonSlinkProps::version() {
  const SUM_VobObject object = vob_object();
  return SUM_Version(object.vob(), object.dbid());
}

void ViewResidentNonSlinkProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("ViewResidentNonSlinkProps::fetch_prop");
  switch (prop_id) {
    case Tag::WQ_ELEMENT:
    case Tag::TEAM_VERSION_HISTORY: {
      SUM_Element element;
      handle_.resident().element(element);
      sink.record_vob_object(element);
      return;
    }
    case Tag::WQ_ELEMENT_TYPE: {
      SUM_Element element;
      WQRPC_CHECK(status, version().element(element));
      vob_dbid_t type = 0;
      WQRPC_CHECK(status, vob_obj_get_type(element.vob(), element.dbid(), &type));
      // A dbid has meaning only within its repository, so the type is paired with the vob of the
      // element it was read from.
      sink.record_vob_object(SUM_VobObject(element.vob(), type));
      return;
    }
    case Tag::WQ_LATEST_VERSION_ON_BRANCH: {
      SUM_Branch branch;
      version().branch(branch);
      // The branch is that of the version shown, but its latest version may be a newer one than
      // the view selects.
      vob_dbid_t latest = 0;
      WQRPC_CHECK(status, vob_branch_get_latest_ver(branch.vob(), branch.dbid(), &latest));
      sink.record_vob_object(SUM_Version(branch.vob(), latest));
      return;
    }
    case Tag::WQ_SELECTION_RULE: fetch_selection_rule(sink); return;
    case Tag::WQ_VERSION: sink.record_vob_object(version()); return;
    case Tag::CTG_ACTIVITY: {
      SUM_Activity activity;
      // Not wrapped in WQRPC_CHECK, because one failure is an ordinary answer here.
      status.status = version().activity(activity);
      if (status.status == kNotFound) {
        sink.record_empty(Tag::MPT_RESOURCE);
        return;
      }
      if (status.status != 0) status.raise(__FILE__, __LINE__);
      sink.record_vob_object(activity);
      return;
    }
    case Tag::CTG_IS_CHECKED_OUT: sink.record_bool(handle_.is_checked_out()); return;
    case Tag::CTG_RESERVED: {
      const SUM_Version shown = version();
      vob_ckout_info_t info{};
      status.status = vob_ver_get_ckout_info(shown.vob(), shown.dbid(), &info);
      // A failed lookup is an error only if the handle says the object is checked out. Otherwise
      // there is no reservation to report, and the empty value keeps that apart from false, which
      // means an unreserved checkout.
      if (status.status != 0) {
        if (handle_.is_checked_out()) status.raise(__FILE__, __LINE__);
        sink.record_empty(Tag::MPT_BOOL);
        return;
      }
      sink.record_bool(info.reserved == 1);
      return;
    }
    case Tag::CTG_VERSION_OID: {
      SUM_Version shown = version();
      bool checked_out = false;
      WQRPC_CHECK(status, shown.is_checked_out(&checked_out));
      // The predecessor replaces the checkout in the same variable, so the lookup below needs no
      // second branch: a checkout made from version 3 reports the oid of version 3.
      if (checked_out) WQRPC_CHECK(status, shown.predecessor(shown));
      tbs_oid_t oid;
      WQRPC_CHECK(status, vob_obj_get_oid(shown.vob(), shown.dbid(), &oid));
      sink.record_tbs_oid(oid);
      return;
    }
    // This property and TEAM:checked-out mirror each other: in either checkout state one gives a
    // version and the other an empty resource. For a checkout the version given is the
    // predecessor, not the checked-out version.
    case Tag::TEAM_CHECKED_IN:
      if (handle_.is_checked_out()) {
        sink.record_empty(Tag::MPT_RESOURCE);
      } else {
        sink.record_vob_object(version());
      }
      return;
    case Tag::TEAM_CHECKED_OUT:
      if (handle_.is_checked_out()) {
        SUM_Version predecessor;
        WQRPC_CHECK(status, version().predecessor(predecessor));
        sink.record_vob_object(predecessor);
      } else {
        sink.record_empty(Tag::MPT_RESOURCE);
      }
      return;
    case Tag::TEAM_LAST_MODIFIED: {
      const SUM_Version shown = version();
      vob_fstat_t fstat{};
      // Asked of the repository by dbid, not of the file in the view. The casts below keep the
      // sign: an mtime of 0xFFFFFFFF is recorded as -1, not as 4294967295.
      WQRPC_CHECK(status, vob_obj_get_fstat_db(shown.vob(), shown.dbid(), 0, &fstat));
      // The libraries' modification time is a signed 32-bit count of seconds.
      sink.record_time_value(static_cast<int64_t>(static_cast<int32_t>(fstat.mtime)));
      return;
    }
    default: ViewResidentFsoProps::fetch_prop(sink, prop_id);
  }
}

void ViewResidentNonSlinkProps::fetch_selection_rule(FetchPropResponses& sink) {
  WqStatus status("ViewResidentNonSlinkProps::fetch_prop");
  SUM_String path;
  handle_.pathname(path);
  // Handed to the listing through the request; it lives until the method returns, and so outlasts
  // each use of the entries.
  PropertyArea area;
  cmd_ls_args_t request{};
  request.kind = CMD_LS_KIND;
  request.area = area;
  // A directory is listed as itself, not through its entries.
  request.flag = handle_.is_directory() ? 1 : 0;
  char dir[1024];
  vob_vob_h_t vob = nullptr;
  cmd_ls_ent_t* entries = nullptr;
  int count = 0;
  status.status = cmd_ls_get_list(&request, path.string(), dir, &vob, &entries, &count);
  // This status is not treated as a failure: it is cleared, and the entries, or their absence,
  // decide the answer.
  if (status.status == 1052) status.status = 0;
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  if (count <= 0 || entries == nullptr) {
    sink.record_empty(Tag::MPT_STRING);
    return;
  }
  // Only the first entry is read, since the path names one object. A rule takes precedence over
  // the checkout flag, so a checkout listed with a rule reports that rule.
  if (entries[0].rule != nullptr) {
    sink.record_ustring(native_text(entries[0].rule));
  } else if ((entries[0].flags & CMD_LS_CHECKED_OUT) != 0) {
    sink.record_ustring(Kesh::UString(L"CHECKEDOUT"));
  } else {
    sink.record_empty(Tag::MPT_STRING);
  }
}

void ViewResidentNonSlinkProps::put_prop(TavRpc::BasePropValue& value) {
  WqStatus status("ViewResidentNonSlinkProps::put_prop");
  refuse_absent_value(value, is_supported(value.prop_id()));
  if (value.prop_id() != Tag::CTG_RESERVED) {
    ViewResidentFsoProps::put_prop(value);
    return;
  }
  // An empty value is accepted and leaves the reservation as it is; it is marked as used because
  // this path returns before the value is read.
  if (value.is_empty_value()) {
    value.mark_used();
    return;
  }
  const bool reserved = checked_put_value<bool>(value, "PropValue<bool>");
  const SUM_Version shown = version();
  vob_ckout_info_t info{};
  // Unlike in fetch_prop, a failed lookup is an error whatever the handle says, because there is
  // then no checkout to change. The info also supplies the branch for the calls below.
  WQRPC_CHECK(status, vob_ver_get_ckout_info(shown.vob(), shown.dbid(), &info));
  // Any number other than 1 counts as unreserved. With info.reserved at 1, a put of true ends here
  // and a put of false goes on to unreserve.
  if ((info.reserved == 1) == reserved) return;
  PropertyArea area;
  vob_event_info_t event{};
  // The event and the view's tag go with either change, so they are fetched only once a change is
  // certain.
  WQRPC_CHECK(status, vob_event_info_get_curr(0, area, &event));
  SUM_String tag;
  WQRPC_CHECK(status, handle_.view().tag(tag));
  if (reserved) {
    WQRPC_CHECK(status, vob_branch_reserve(shown.vob(), info.branch, &info, tag.string(), &event));
  } else {
    WQRPC_CHECK(status, vob_branch_unreserve(shown.vob(), info.branch, &info, tag.string(), &event));
  }
}

const std::set<int32_t>& ViewResidentNonSlinkProps::supported_properties() const {
  // Starting from the common set lets an id added there reach files and directories without a
  // change here.
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = ViewResidentFsoProps::supported_properties();
    own.insert({Tag::WQ_SELECTION_RULE, Tag::WQ_ELEMENT, Tag::WQ_ELEMENT_TYPE, Tag::WQ_VERSION,
                Tag::WQ_LATEST_VERSION_ON_BRANCH, Tag::CTG_ACTIVITY, Tag::CTG_IS_CHECKED_OUT,
                Tag::CTG_RESERVED, Tag::CTG_VERSION_OID, Tag::TEAM_CHECKED_OUT, Tag::TEAM_CHECKED_IN,
                Tag::TEAM_LAST_MODIFIED, Tag::TEAM_VERSION_HISTORY});
    return own;
  }();
  return ids;
}

}  // namespace WqRpc
