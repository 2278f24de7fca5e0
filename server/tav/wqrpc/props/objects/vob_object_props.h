// The base of the providers of named repository objects (the repository, its types, elements, versions,
// branches, hyperlinks, replicas and Oxa objects): VobBaseProps implemented from the object a subclass
// supplies, and the properties of a named object.
//
//   WQ:wq-permissions (155)       the permissions document (the repository's own: its owner and group, masks
//                                 "---")
//   TEAMPVT:dbid (385)            the database id as a (signed) int; TEAMPVT:object-id (576) the same id as
//                                 unsigned decimal text
//   CTG:name (557), CTG:object-name (578), TEAM:display-name (1061)   the object's name
//   TEAMPVT:oid (582), TEAMPVT:replica-oid (648), TEAMPVT:repository-id (653), CTG:repository-name (654),
//   CTG:vob (735)
//
// The attribute, hyperlink and mastership properties of VobBaseProps answer empty (or false) for the kinds
// that have none. Puts: WQ:wq-permissions (owner, group and masks; an unknown owner or group stops the put
// with nothing changed), a rename through CTG:name, CTG:object-name or TEAM:display-name (objects of other
// kinds than types, replicas and Oxa objects keep their name and the put succeeds), and those of
// VobBaseProps.
#ifndef WQRPC_PROPS_VOB_OBJECT_PROPS_H
#define WQRPC_PROPS_VOB_OBJECT_PROPS_H

#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "server/tav/wqrpc/props/objects/vob_base_props.h"

namespace WqRpc {

class VobObjectProps : public VobBaseProps {
 public:
  VobObjectProps();
  ~VobObjectProps() override;

  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  void put_prop(TavRpc::BasePropValue& value) override;
  const std::set<int32_t>& supported_properties() const override;

  SUM_Vob get_sum_vob() override;
  uint32_t get_dbid() override;
  void get_creation_event(stg_area_t area, vob_event_info_t& event) override;
  int get_mtype() override;

  // The object.
  virtual SUM_VobObject get_sum_vob_object() = 0;

 private:
  void fetch_permissions(FetchPropResponses& sink);
  void put_permissions(TavRpc::BasePropValue& value);
};

// The three-letter mask of one class of a mode bits word (0 owner, 1 group, 2 others): "r", "w", "x" or "-";
// the set-user and set-group bits (0x800, 0x400) show as "s" in the owner's and the group's third letter.
std::string mode_mask_text(unsigned long mode, int which);

}  // namespace WqRpc

#endif
