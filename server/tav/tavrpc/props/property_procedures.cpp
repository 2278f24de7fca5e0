/*
 * Turns a decoded property request into the reply object that carries out its work. Each handler
 * casts the arguments to the class it needs, obtains a provider for the target and hands it to the
 * new reply, along with the address of the request's own item list. No property is fetched or put
 * here.
 */
#include "server/tav/tavrpc/props/property_procedures.h"

#include "server/tav/common/procedure_glue.h"
#include "server/tav/tavrpc/dispatcher.h"
#include "server/tav/tavrpc/props/fetch_props_args.h"
#include "server/tav/tavrpc/props/fetch_props_iter.h"
#include "server/tav/tavrpc/props/props_resource.h"
#include "server/tav/tavrpc/props/put_props_args.h"
#include "server/tav/tavrpc/props/put_props_iter.h"
#include "server/tav/tavrpc/tavrpc_catalogue.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"

#include <memory>

#include "lib/pellutil/tav_exception.h"

namespace TavRpc {

bool tavrpc_fetch_props(XdrObject* arguments, XdrObject** result) {
  auto* request =
      TavCommon::checked_cast<FetchPropsArgs, raise_framework_bad_cast>(arguments, "FetchPropsArgs");
  // The provider is owned here until release() passes it to the hook, whose reply then owns it.
  std::unique_ptr<PropsResource> provider(request->make_props_resource());
  *result = program_hooks().make_fetch_props_iter(provider.release(), &request->props(),
                                                  request->fetch_option(), request->state());
  return true;
}

bool tavrpc_put_props(XdrObject* arguments, XdrObject** result) {
  auto* request = TavCommon::checked_cast<PutPropsArgs, raise_framework_bad_cast>(arguments, "PutPropsArgs");
  // An atomic put of 0 or 1 values goes on, as a single value cannot be half applied; 2 values
  // throw.
  if (request->atomic() && request->values().size() > 1) {
    throw Kesh::TAVException(REASON_ATOMIC_MULTIPLE_PUT,
                             Kesh::UMessage(tavrpc_catalogue, MSG_ATOMIC_MULTIPLE_PUT,
                                            Kesh::UMessage::Arg::nil, Kesh::UMessage::Arg::nil),
                             nullptr, nullptr, Kesh::TAVException::TAV_LOG_INFO);
  }
  *result =
      new PutPropsIter(request->make_props_resource(), &request->values(), request->register_callback());
  return true;
}

}  // namespace TavRpc
