// The provider of a repository (target type 2): its type lists, components, replicas and administrative
// repositories, and the repository-wide facts.
//
//   type lists (36, 48, 71, 91, 120, 192)   the types of one kind (value types 15, 16, 19, 22, 24, 28); a
//                                 global type known here only by name is listed as its global definition
//   WQ:component-list (59), WQ:root-project-folder (169)   empty on a repository that is no project one
//   WQ:ordered-admin-vob-list (151)   the administrative repositories, nearest first; a chain that comes back
//                                 to a repository already listed ends there
//   WQ:replica-list (167), WQ:is-project-vob (106), WQ:schema-version (170), CTG:is-replicated (510),
//   CTG:vob-tag (737), WQ:is-atomic-checkin-enabled (1147)
//
// The repository's own object (its well-known object 1) is found on first use and kept.
#ifndef WQRPC_PROPS_VOB_PROPS_H
#define WQRPC_PROPS_VOB_PROPS_H

#include "server/tav/wqrpc/props/objects/vob_object_props.h"

namespace WqRpc {

class VobProps : public VobObjectProps {
 public:
  explicit VobProps(vob_vob_h_t vob);
  ~VobProps() override;

  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  const std::set<int32_t>& supported_properties() const override;

  SUM_Vob get_sum_vob() override;
  uint32_t get_dbid() override;
  void get_creation_event(stg_area_t area, vob_event_info_t& event) override;
  int get_mtype() override;
  SUM_VobObject get_sum_vob_object() override;

 private:
  void get_and_record_type_list(FetchPropResponses& sink, int32_t value_type);
  void fetch_admin_vobs(FetchPropResponses& sink);

  SUM_Vob vob_;
  SUM_VobObject object_;
};

}  // namespace WqRpc

#endif
