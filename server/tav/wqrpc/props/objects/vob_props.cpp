/*
 * Answers the properties of a repository as a whole, starting from nothing but its handle. The
 * object that stands for the repository is looked up on first need and kept, and the inherited
 * name, id and permissions answers are reached through it. In fetch_prop the six type lists are
 * recognised first and share one routine, the repository's own properties follow in the switch,
 * and the rest go to VobObjectProps. Lists may name objects of other repositories, so a type is
 * recorded with the handle of the repository that holds it.
 */
#include "server/tav/wqrpc/props/objects/vob_props.h"

#include "platform/vcstore/oxa/sum_object_iter.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/rgy.h"
#include "platform/vcstore/vob/vob_admin.h"
#include "platform/vcstore/vob/vob_replica.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/types/vob_type.h"
#include "server/tav/wqrpc/native_path.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/prop_value_types.h"
#include "server/tav/wqrpc/props/provider_support.h"

#include "lib/pellutil/xmltag.h"

#include <memory>
#include <set>

namespace WqRpc {

using Tag = Kesh::XmlTag;

namespace {

// Serves both as the well-known object to look up and as the kind code that get_mtype returns.
constexpr int kRepositoryObject = 1;
constexpr int kCreationEvent = 1;
constexpr int kGlobalLookupFlags = 1;

// The value type of each type list.
int32_t type_list_value_type(int32_t prop_id) {
  // Also tells fetch_prop whether an id is a type list at all: 0 means it is not.
  switch (prop_id) {
    case Tag::WQ_ATTRIBUTE_TYPE_LIST: return PVT_ATTRIBUTE_TYPE;
    case Tag::WQ_BRANCH_TYPE_LIST: return PVT_BRANCH_TYPE;
    case Tag::WQ_ELEMENT_TYPE_LIST: return PVT_ELEMENT_TYPE;
    case Tag::WQ_HYPERLINK_TYPE_LIST: return PVT_HYPERLINK_TYPE;
    case Tag::WQ_LABEL_TYPE_LIST: return PVT_LABEL_TYPE;
    case Tag::WQ_TRIGGER_TYPE_LIST: return PVT_TRIGGER_TYPE;
    default: return 0;
  }
}

}  // namespace

// Takes just the handle; object_ stays null until get_sum_vob_object is first called.
VobProps::VobProps(vob_vob_h_t vob) { SUM_Vob::construct_from_handle(vob, vob_); }

VobProps::~VobProps() = default;

SUM_Vob VobProps::get_sum_vob() { return vob_; }

uint32_t VobProps::get_dbid() { return static_cast<uint32_t>(get_sum_vob_object().dbid()); }

void VobProps::get_creation_event(stg_area_t area, vob_event_info_t& event) {
  WqStatus status("VobProps::get_creation_event");
  // Read straight from the event of the repository object, in place of the VobObject route that
  // the base class takes; a failure is raised.
  WQRPC_CHECK(status, vob_obj_find_event(vob_.handle(), get_dbid(), kCreationEvent, area, &event));
}

// Fixed, so no library call is needed. Kind 1 is in the attribute, lockable and mastership sets,
// so the inherited kind tests let those properties through, and fetch_permissions takes its
// repository branch.
int VobProps::get_mtype() { return kRepositoryObject; }

SUM_VobObject VobProps::get_sum_vob_object() {
  // If the lookup raises, object_ is still null and the next call tries again.
  if (object_.is_null()) {
    WqStatus status("VobProps::get_sum_vob_object");
    vob_dbid_t dbid = 0;
    WQRPC_CHECK(status, vob_ob_get_wk_obj(vob_.handle(), kRepositoryObject, &dbid));
    object_ = SUM_VobObject(vob_, dbid);
  }
  return object_;
}

void VobProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("VobProps::fetch_prop");
  const vob_vob_h_t vob = vob_.handle();
  // A nonzero value type both selects this path and tells the routine which types to list.
  if (const int32_t value_type = type_list_value_type(prop_id)) {
    get_and_record_type_list(sink, value_type);
    return;
  }
  switch (prop_id) {
    case Tag::WQ_COMPONENT_LIST: {
      bool project = false;
      WQRPC_CHECK(status, vob_.is_sum_pvob(&project));
      // A repository that is not a project repository is answered empty without listing
      // components.
      if (!project) {
        sink.record_empty(Tag::MPT_RESOURCE_LIST);
        return;
      }
      SUM_ComponentIter* made = nullptr;
      WQRPC_CHECK(status, SUM_Component::list_components(vob_, made));
      // Takes ownership of the iterator at once, so it is deleted on the error path as well.
      std::unique_ptr<SUM_ComponentIter> components(made);
      sink.start_list_property_values(PVT_COMPONENT);
      // A failed start skips the loop, because its condition tests the status first.
      status.status = components->start();
      for (; status.status == 0 && !components->at_end(); components->advance())
        sink.record_vob_object(components->current());
      // The loop also ends when the iterator fails midway, which at_end alone would not show. A
      // start error is kept and not overwritten.
      if (status.status == 0) status.status = components->status();
      if (status.status != 0) status.raise(__FILE__, __LINE__);
      sink.end_list_property_values();
      return;
    }
    case Tag::WQ_IS_PROJECT_VOB: {
      int answer = 0;
      WQRPC_CHECK(status, vob_ob_is_pvob(vob, &answer));
      sink.record_bool(answer == 1);
      return;
    }
    case Tag::WQ_ORDERED_ADMIN_VOB_LIST: fetch_admin_vobs(sink); return;
    case Tag::WQ_REPLICA_LIST: {
      // Opened before the replicas are counted, so none found gives an empty list. The names come
      // back with the ids but are not used.
      sink.start_list_property_values(PVT_REPLICA);
      PropertyArea area;
      vob_dbid_t* dbids = nullptr;
      char** names = nullptr;
      int count = 0;
      WQRPC_CHECK(status, cmd_utl_get_replicas(area, vob, &dbids, &names, &count));
      for (int i = 0; i < count && dbids != nullptr; ++i)
        sink.record_resource(PVT_REPLICA, vob, static_cast<uint32_t>(dbids[i]));
      sink.end_list_property_values();
      return;
    }
    case Tag::WQ_ROOT_PROJECT_FOLDER: {
      bool project = false;
      WQRPC_CHECK(status, vob_.is_sum_pvob(&project));
      if (!project) {
        sink.record_empty(Tag::MPT_RESOURCE);
        return;
      }
      SUM_Folder folder;
      // Fetched after the project test above, so other repositories get an empty resource and not
      // an error.
      WQRPC_CHECK(status, SUM_Folder::root_folder(vob_, folder));
      sink.record_vob_object(folder);
      return;
    }
    case Tag::WQ_SCHEMA_VERSION: {
      int version = 0;
      WQRPC_CHECK(status, vob_ob_get_schema_version(vob, &version));
      sink.record_int(version);
      return;
    }
    case Tag::CTG_IS_REPLICATED: {
      int answer = 0;
      WQRPC_CHECK(status, vob_ob_is_replicated(vob, &answer));
      sink.record_bool(answer == 1);
      return;
    }
    case Tag::CTG_VOB_TAG: {
      SUM_String tag;
      WQRPC_CHECK(status, vob_.tag(tag));
      const char* region = nullptr;
      WQRPC_CHECK(status, rgy_get_default_region(&region));
      // The tag is recorded together with the default region of the registry, since the value
      // holds both.
      sink.record_view_vob_tag(PVT_VOB_TAG, native_path(native_text(tag.string())), native_text(region));
      return;
    }
    case Tag::WQ_IS_ATOMIC_CHECKIN_ENABLED: {
      int enabled = 0;
      WQRPC_CHECK(status, vob_ob_atomic_checkin_enabled(vob, &enabled));
      sink.record_bool(enabled == 1);
      return;
    }
    default: VobObjectProps::fetch_prop(sink, prop_id);
  }
}

// Lists the types of one kind, those defined here and those known through a global definition. The
// kind code is derived from the value type, so map_prop_values_type_to_vob_mtype must know each
// value type that type_list_value_type returns.
void VobProps::get_and_record_type_list(FetchPropResponses& sink, int32_t value_type) {
  WqStatus status("VobProps::get_and_record_type_list");
  const vob_vob_h_t vob = vob_.handle();
  const int kind = map_prop_values_type_to_vob_mtype(value_type);
  PropertyArea area;
  vob_dbid_t* types = nullptr;
  char** names = nullptr;
  int count = 0;
  WQRPC_CHECK(status, cmd_utl_get_types(area, vob, kind, 0, &types, &names, &count));
  if (count <= 0 || types == nullptr) {
    sink.record_empty(Tag::MPT_RESOURCE_LIST);
    return;
  }
  sink.start_list_property_values(value_type);
  for (int i = 0; i < count; ++i) {
    // A nonzero id is a type of this repository and needs no further lookup.
    if (types[i] != 0) {
      sink.record_resource(value_type, vob, static_cast<uint32_t>(types[i]));
      continue;
    }
    // A type known here only by name: its local definition's global type, else the global definition along
    // the administrative repositories; one that resolves to neither is left out.
    const char* name = names != nullptr && names[i] != nullptr ? names[i] : "";
    vob_vob_h_t global_vob = nullptr;
    vob_dbid_t global_type = 0;
    vob_dbid_t local = 0;
    // The result of this lookup picks the route: 0 means a local definition exists and is followed
    // to its global type, anything else starts the search by name. The chosen call then overwrites
    // found, so the test below judges the last step.
    int found = vob_type_lookup(vob, kind, name, &local);
    if (found != 0) {
      found = vob_utl_find_global_type(name, kind, vob, kGlobalLookupFlags, &global_vob, &global_type);
    } else {
      found = vob_type_find_gtype(vob, local, &global_vob, &global_type);
    }
    // Recorded with global_vob and not with vob, because the id belongs to the repository where
    // the global type lives.
    if (found == 0 && global_vob != nullptr)
      sink.record_resource(value_type, global_vob, static_cast<uint32_t>(global_type));
  }
  sink.end_list_property_values();
}

// Follows the chain of administrative repositories, taking the first one reported at each step,
// and records them from nearest to farthest.
void VobProps::fetch_admin_vobs(FetchPropResponses& sink) {
  WqStatus status("VobProps::fetch_prop");
  vob_vob_h_t current = vob_.handle();
  // The libraries' chain may come back to a repository already met; the list stops there.
  std::set<vob_vob_h_t> met{current};
  bool listed = false;
  while (true) {
    PropertyArea area;
    vob_vob_h_t* admins = nullptr;
    int count = 0;
    WQRPC_CHECK(status, vob_ob_get_admin_vobs(current, 0, area, &admins, &count));
    // The insertion stands last because it reads admins[0], which the earlier tests have shown to
    // exist. It fails for a repository already met: a chain from A to B to C and back to A lists B
    // and C, since A was entered at the start.
    if (count <= 0 || admins == nullptr || admins[0] == nullptr || !met.insert(admins[0]).second) break;
    // Opened at the first repository found, so that a chain with none can be answered with an
    // empty value after the loop.
    if (!listed) sink.start_list_property_values(PVT_VOB);
    listed = true;
    current = admins[0];
    sink.record_resource(PVT_VOB, current, 0);
  }
  if (listed) {
    sink.end_list_property_values();
  } else {
    sink.record_empty(Tag::MPT_RESOURCE_LIST);
  }
}

const std::set<int32_t>& VobProps::supported_properties() const {
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = VobObjectProps::supported_properties();
    // Some of these ids, such as the replica oid and the display name, are already in the
    // inherited set; in a set the repetition has no effect.
    own.insert({Tag::WQ_ATTRIBUTE_TYPE_LIST, Tag::WQ_BRANCH_TYPE_LIST, Tag::WQ_COMPONENT_LIST,
                Tag::WQ_ELEMENT_TYPE_LIST, Tag::WQ_HYPERLINK_TYPE_LIST, Tag::WQ_IS_PROJECT_VOB,
                Tag::WQ_LABEL_TYPE_LIST, Tag::WQ_ORDERED_ADMIN_VOB_LIST, Tag::WQ_REPLICA_LIST,
                Tag::WQ_ROOT_PROJECT_FOLDER, Tag::WQ_SCHEMA_VERSION, Tag::WQ_TRIGGER_TYPE_LIST,
                Tag::CTG_IS_REPLICATED, Tag::TEAMPVT_REPLICA_OID, Tag::TEAMPVT_REPOSITORY_ID,
                Tag::CTG_REPOSITORY_NAME, Tag::CTG_VOB_TAG, Tag::TEAM_DISPLAY_NAME,
                Tag::WQ_IS_ATOMIC_CHECKIN_ENABLED});
    return own;
  }();
  return ids;
}

}  // namespace WqRpc
