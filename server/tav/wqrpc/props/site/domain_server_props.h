// The provider of the domain server (target type 49): the server process itself.
//
//   WQ:default-registry-region (65)  the default region as a region value; the empty MPT:resource value
//                                    when there is none
//   WQ:locale (131)                  LANG when set and not empty, else "EN_US"
//   WQ:wiqmar-group-list (224)       the groups of WIQMAR_GROUPS (";" between them, empty pieces dropped) as
//   a
//                                    list of strings; the empty MPT:resource-list value when it is unset or
//                                    empty
//   WQ:wiqmar-primary-group (225)    the name of the process's primary group; the empty MPT:resource value
//                                    when there is none
//   TEAM:product-version-string (1063)  the lines of the product folder's "install/version" as they are;
//                                    the empty text when it cannot be read
//   WQ:pathname-separator (1146)     "\" (the wire's separator; clients may send either)
//
// Its supported set also names ids it does not answer: those are answered as unsupported; 131, 224 and 225
// are answered without being in it. Every put is refused (reason 9 or 64). Fails on nothing of its own.
#ifndef WQRPC_PROPS_DOMAIN_SERVER_PROPS_H
#define WQRPC_PROPS_DOMAIN_SERVER_PROPS_H

#include "server/tav/wqrpc/props/props_resource.h"

#include <string>
#include <vector>

namespace WqRpc {

class DomainServerProps : public PropsResource {
 public:
  DomainServerProps();
  ~DomainServerProps() override;

  void fetch_prop(FetchPropResponses& sink, int32_t prop_id) override;
  const std::set<int32_t>& supported_properties() const override;
};

// The pieces of `text` between the separators, in order, without the empty ones.
std::vector<std::string> split_nonempty(const std::string& text, const std::string& separator);

}  // namespace WqRpc

#endif
