// The property provider base: what a property request talks to. A provider wraps the object-model object
// behind a request's target for the caller's login session and answers the properties of that object by
// numeric id (a tag id of the vocabulary, or 1000000 + n for the request's n-th dynamic property name).
//
// The base answers what every provider shares: it refuses every put, knows three listing properties, keeps
// the request's dynamic property names, and writes an empty state part after the put results. The providers
// of the resource types derive from it and are made by getResource.
#ifndef ZRRPC_PROPS_RESOURCE_H
#define ZRRPC_PROPS_RESOURCE_H

#include "server/tav/zrrpc/props/dynamic_prop_table.h"

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lib/pellutil/ustring.h"
#include "lib/pellutil/xmltag.h"
#include "lib/tavrpcsvc/xdr/xdr.h"

namespace ZrRpc {

class BasePropValue;
class FetchPropResponses;
class LoginSession;
class TargetResourceArg;

// Property ids the base knows.
enum BaseProp {
  PROP_PARENT_LIST = 595,                   // CTG:parent-list
  PROP_REPO_URI = 656,                      // TEAMPVT:repo-uri
  PROP_ALL_PUBLIC_PROPERTY_NAMES = 1032,    // TEAM:all-public-property-names
  PROP_SUPPORTED_LIVE_PROPERTY_SET = 1103,  // TEAMPVT:supported-live-property-set
};

// Property id -> (namespace, local name) of the dynamic property names a request sent.
typedef DynamicPropTable DynamicPropNames;
typedef DynamicPropNames::Entry DynamicPropName;

class PropsResource {
 public:
  // The session is not owned.
  explicit PropsResource(LoginSession* login_session);
  virtual ~PropsResource();
  PropsResource(const PropsResource&) = delete;
  PropsResource& operator=(const PropsResource&) = delete;

  virtual void set_fetch_option(int option);
  // 1032 lists the public ids of supported_props (namespace other than TEAMPVT:), 1103 every id and then
  // the names of dynamic_prop_names; anything else is unsupported.
  virtual void fetch_common_prop(FetchPropResponses& responses, int prop_id);
  // 595 is the empty resource list; anything else goes to fetch_common_prop.
  virtual void fetch_prop(FetchPropResponses& responses, int prop_id);
  // Base: raises Kesh::TAVException reason 9 for a property supports_prop knows (it cannot be set here) and
  // reason 64 for any other property, with no message.
  virtual void put_prop(BasePropValue* value);
  // Nothing in the base.
  virtual void complete_put_props(const std::vector<BasePropValue*>& values);
  // Replaces the table by a copy of `names`.
  virtual void dynamic_props(const DynamicPropNames& names);
  // Replaces the table by `names`, taken over without a copy.
  void adopt_dynamic_props(DynamicPropNames&& names) { dynamic_props_ = std::move(names); }
  // The entry of a dynamic property id, held by the table; an id the request sent no name for gives the
  // empty name and the namespace NO_NS.
  const Kesh::UString& dynamic_prop_name(int prop_id) const { return dynamic_prop_entry(prop_id).second; }
  Kesh::XmlTag::NsId dynamic_prop_namespace(int prop_id) const { return dynamic_prop_entry(prop_id).first; }
  const DynamicPropName& dynamic_prop_entry(int prop_id) const;
  // Names of dynamic properties the provider offers besides its ids; none in the base.
  virtual std::unique_ptr<std::vector<Kesh::UString>> dynamic_prop_names();
  virtual bool supports_prop(int prop_id) const;
  // Meta id 942 (MPN:value) fetches the property itself; any other meta id is unsupported.
  virtual void fetch_prop_meta(FetchPropResponses& responses, int prop_id, int meta_id);
  // Bracket the values of a put: the first only when field-change callbacks are asked for, the second
  // always. Nothing in the base.
  virtual void start_put_props();
  virtual void end_put_props();
  // The state part after the put results; the base writes FALSE and the int 0.
  virtual bool_t xdr_state(XDR* xdrs);
  // The text traces name the provider by; empty in the base.
  virtual std::string describe() const;
  // The ids supports_prop answers true for: 595, 656 and 1103 in the base. Built once, shared by all threads.
  virtual const std::set<int>& supported_props() const;

  LoginSession* login_session() const { return login_session_; }
  Kesh::UString repository_name() const;
  void set_option(int option) { option_ = option; }
  int fetch_option() const { return fetch_option_; }
  int option() const { return option_; }
  const DynamicPropNames& dynamic_prop_names_table() const { return dynamic_props_; }

  // The provider of a request's target, owned by the caller, holding the request's dynamic names (a caller
  // that no longer needs them moves them in, sparing the copy).
  // Type 33 and codes outside 29 to 48, or a target by state handle of a type other than 32, 36, 37, 38 or
  // 44, raise ZRImplementationErrorException "Unknown or unsupported ZR core object type".
  static PropsResource* getResource(LoginSession* login_session, DynamicPropNames names,
                                    TargetResourceArg& target, int resource_type);

 private:
  LoginSession* login_session_;
  int fetch_option_;
  int option_;
  DynamicPropNames dynamic_props_;
};

}  // namespace ZrRpc

#endif
