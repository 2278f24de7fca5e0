// The framework's handlers of the property procedures: fetch_props (3) and put_props (4). Each asks the
// decoded arguments for the provider of their target; the work itself runs while the reply is encoded.
#ifndef TAVRPC_PROPS_PROPERTY_PROCEDURES_H
#define TAVRPC_PROPS_PROPERTY_PROCEDURES_H

#include "server/tav/common/xdr_object.h"

namespace TavRpc {

using TavCommon::XdrObject;

// The arguments must be a FetchPropsArgs ("FetchPropsArgs"); the result is the fetch reply the program's
// hook makes over the provider, the request's property list, its fetch option and its state.
bool tavrpc_fetch_props(XdrObject* arguments, XdrObject** result);
// The arguments must be a PutPropsArgs ("PutPropsArgs"). An atomic put of more than one value is refused
// before any value is applied or any provider made (reason 54, framework message 1); otherwise the result
// is a PutPropsIter over the provider, the values and register_callback.
bool tavrpc_put_props(XdrObject* arguments, XdrObject** result);

}  // namespace TavRpc

#endif
