/*
 * Answers a branch's path and its branch type from the repository libraries and leaves other
 * properties to VobObjectProps. A fetch checks each library call through one WqStatus before
 * anything is recorded in the sink.
 */
#include "server/tav/wqrpc/props/objects/branch_props.h"

#include "platform/vcstore/vob/vob_obj.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/prop_value_types.h"
#include "server/tav/wqrpc/props/provider_support.h"

#include "lib/pellutil/xmltag.h"

namespace WqRpc {

using Tag = Kesh::XmlTag;

BranchProps::BranchProps(const SUM_Branch& branch) : branch_(branch) {}

BranchProps::~BranchProps() = default;

SUM_VobObject BranchProps::get_sum_vob_object() { return branch_; }

void BranchProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("BranchProps::fetch_props");
  switch (prop_id) {
    case Tag::CTG_OBJECT_NAME:
    case Tag::TEAM_DISPLAY_NAME: {
      char path[1024];
      WQRPC_CHECK(status, vob_branch_get_pname(branch_.vob(), branch_.dbid(), sizeof path, path));
      sink.record_native_string(path);
      return;
    }
    case Tag::WQ_BRANCH_TYPE: {
      vob_dbid_t type = 0;
      WQRPC_CHECK(status, vob_obj_get_type(branch_.vob(), branch_.dbid(), &type));
      // The type lives in the branch's own repository, so the same handle serves for both.
      sink.record_resource(PVT_BRANCH_TYPE, branch_.vob(), static_cast<uint32_t>(type));
      return;
    }
    default: VobObjectProps::fetch_prop(sink, prop_id);
  }
}

const std::set<int32_t>& BranchProps::supported_properties() const {
  // Built on the first call and then shared by all branch providers, so it must not depend on the
  // instance. The base is called by its qualified name; a virtual call would come back here.
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = VobObjectProps::supported_properties();
    own.insert(Tag::WQ_BRANCH_TYPE);
    return own;
  }();
  return ids;
}

}  // namespace WqRpc
