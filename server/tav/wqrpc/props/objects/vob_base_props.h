// The base of every repository-object provider: the properties every repository object has, answered
// through the object functions of the libraries, and the puts of its lock and comment. A subclass supplies
// the object through the four abstract operations.
//
//   WQ:attribute-list (34)       the attribute-list document (MPT:xml empty without attributes)
//   WQ:hyperlink-list (90)       a list of hyperlinks (23), both directions, a link to the object itself
//                                once, links of the libraries' internal well-known types left out
//   WQ:lock-info (137)           the lock document (MPT:xml empty for an unlocked or unlockable object)
//   WQ:wq-master-replica (140), CTG:current-replica (379)   replicas (26)
//   creator, comment and creation date (374, 375, 1044, 1056, 1057)   from the creation event
//   TEAMPVT:family-oid (435), WQ:has-local-mastership (1139)
//
// Puts: WQ:lock-info (an empty value, or a document without root, unlocks), TEAM:comment; a value-less
// value is refused (31 or 64); any other property goes to the default put (9 or 64). A lock whose event the
// libraries cannot find is reported with an empty user, date and description.
#ifndef WQRPC_PROPS_VOB_BASE_PROPS_H
#define WQRPC_PROPS_VOB_BASE_PROPS_H

#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "server/tav/wqrpc/props/props_resource.h"

#include <cstdint>

namespace WqRpc {

class VobBaseProps : public PropsResource {
 public:
  VobBaseProps();
  ~VobBaseProps() override;

  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  void put_prop(TavRpc::BasePropValue& value) override;
  const std::set<int32_t>& supported_properties() const override;

  // The object's repository, database id, creation event (texts from `area`) and kind code.
  virtual SUM_Vob get_sum_vob() = 0;
  virtual uint32_t get_dbid() = 0;
  virtual void get_creation_event(stg_area_t area, vob_event_info_t& event) = 0;
  virtual int get_mtype() = 0;

  // The library handle of get_sum_vob.
  vob_vob_h_t vob_handle();

  // The kind sets of the repository objects (library kind codes).
  static bool is_attribute_kind(int mtype);
  static bool is_lockable_kind(int mtype);
  static bool is_mastership_kind(int mtype);
  static bool is_renamable_kind(int mtype);
  static bool is_mode_kind(int mtype);
  static bool is_type_kind(int mtype);

 private:
  void fetch_attribute_list(FetchPropResponses& sink);
  void fetch_hyperlink_list(FetchPropResponses& sink);
  void fetch_lock_info(FetchPropResponses& sink);
  void put_lock_info(TavRpc::BasePropValue& value);
};

}  // namespace WqRpc

#endif
