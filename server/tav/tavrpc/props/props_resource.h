// The framework's property provider: what the fetch and put replies ask of the object a request names.
// Every provider derives from it; it answers the two properties every object has, keeps the per-request
// settings and the request's dynamic property names, and writes the empty state part after a put.
//
//   TEAM:all-public-property-names (1032)        a list (100010) of the supported ids, ascending, whose tag
//                                                lies outside TEAMPVT (namespace 17)
//   TEAMPVT:supported-live-property-set (1103)   a list (100010) of every supported id, ascending, then the
//                                                names of dynamic_prop_names
//   any other id                                 unsupported
//   meta MPN:value (942)                         the property itself; any other meta id: unsupported
//
// The base supports 656 (TEAMPVT:repo-uri) and 1103. A provider is made for one request, owned by its
// reply and deleted with it. Not locked: one call at a time.
#ifndef TAVRPC_PROPS_PROPS_RESOURCE_H
#define TAVRPC_PROPS_PROPS_RESOURCE_H

#include "server/tav/tavrpc/props/props_op_args.h"
#include "server/tav/tavrpc/state_item.h"

#include <memory>
#include <set>
#include <vector>

#include "lib/pellutil/ustring.h"
#include "lib/pellutil/xmltag.h"
#include "lib/tavrpcsvc/xdr/xdr.h"

namespace TavRpc {

class BasePropValue;
class FetchPropResponses;

// Property ids the framework answers.
enum FrameworkProp {
  PROP_REPO_URI = 656,                      // TEAMPVT:repo-uri
  PROP_ALL_PUBLIC_PROPERTY_NAMES = 1032,    // TEAM:all-public-property-names
  PROP_SUPPORTED_LIVE_PROPERTY_SET = 1103,  // TEAMPVT:supported-live-property-set
};

class PropsResource {
 public:
  PropsResource();
  virtual ~PropsResource();
  PropsResource(const PropsResource&) = delete;
  PropsResource& operator=(const PropsResource&) = delete;

  virtual void fetch_prop(FetchPropResponses& sink, int32_t prop_id);
  virtual void put_prop(BasePropValue& value) = 0;
  // Called by an aborted put with its failed values; nothing here.
  virtual void abort_put_props(const std::vector<BasePropValue*>& failed);
  virtual void set_fetch_option(int32_t option);
  virtual void fetch_meta(FetchPropResponses& sink, int32_t prop_id, int32_t meta_id);
  // Bracket a put's values: the first only when the request sets register_callback, the second always.
  virtual void start_put_props();
  virtual void end_put_props();
  // FALSE and the int 0; true when both were written.
  virtual bool_t xdr_state(XDR* xdrs);
  // Copies the table unless it is this provider's own.
  virtual void set_dynamic_props(const DynamicPropTable& table);
  // The name and namespace stored for a dynamic property id; for an id the table does not hold, the empty
  // name and namespace 0.
  virtual Kesh::UString dynamic_prop_name(int32_t prop_id) const;
  virtual Kesh::XmlTag::NsId dynamic_prop_namespace(int32_t prop_id) const;
  virtual DynamicPropName dynamic_prop_entry(int32_t prop_id) const;
  // The supported ids in ascending order; built once per class.
  virtual const std::set<int32_t>& supported_properties() const;
  // Names of dynamic properties offered besides the ids; none here.
  virtual std::unique_ptr<std::vector<Kesh::UString>> dynamic_prop_names();
  virtual bool is_supported(int32_t prop_id) const;

  // Set by the fetch reply when it is made, before anything is fetched.
  void set_fetch_state(const StateItemPtr& state) { fetch_state_ = state; }
  int32_t fetch_option() const { return fetch_option_; }
  const StateItemPtr& fetch_state() const { return fetch_state_; }

 private:
  int32_t fetch_option_ = 0;
  StateItemPtr fetch_state_;
  DynamicPropTable dynamic_props_;
};

}  // namespace TavRpc

#endif
