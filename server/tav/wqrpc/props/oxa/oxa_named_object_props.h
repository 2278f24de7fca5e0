// The base of every Oxa provider (activities, streams, projects, folders, components, baselines): the
// repository-object properties of VobObjectProps over the object a subclass supplies as a named object.
#ifndef WQRPC_PROPS_OXA_NAMED_OBJECT_PROPS_H
#define WQRPC_PROPS_OXA_NAMED_OBJECT_PROPS_H

#include "platform/vcstore/oxa/sum_oxa.h"
#include "server/tav/wqrpc/props/objects/vob_object_props.h"

namespace WqRpc {

class OxaNamedObjectProps : public VobObjectProps {
 public:
  OxaNamedObjectProps();
  ~OxaNamedObjectProps() override;

  void put_prop(TavRpc::BasePropValue& value) override;
  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  SUM_VobObject get_sum_vob_object() override;

  // The object.
  virtual SUM_NamedObject get_sum_named_object() = 0;
};

// The answer of a list of objects: an empty list is the empty MPT:resource-list, any other the list of
// `value_type` with each object in order.
template <class List>
void record_object_list(FetchPropResponses& sink, int32_t value_type, const List& list);

}  // namespace WqRpc

#include "server/tav/wqrpc/props/fetch_prop_responses.h"

#include "lib/pellutil/xmltag.h"

namespace WqRpc {

template <class List>
void record_object_list(FetchPropResponses& sink, int32_t value_type, const List& list) {
  if (list.is_empty()) {
    sink.record_empty(Kesh::XmlTag::MPT_RESOURCE_LIST);
    return;
  }
  sink.start_list_property_values(value_type);
  for (const auto& object : list) sink.record_vob_object(object);
  sink.end_list_property_values();
}

}  // namespace WqRpc

#endif
