// The text of a put value for the version-control libraries: the form of the text accessor that providers
// use when they hand a text to a library call.
#ifndef WQRPC_PROPS_PROP_VALUE_SUM_STRING_H
#define WQRPC_PROPS_PROP_VALUE_SUM_STRING_H

#include "platform/vcstore/view/sum_view.h"
#include "server/tav/tavrpc/props/base_prop_value.h"

namespace WqRpc {

// An empty value (100002) gives the empty text; any other value must be a text (the property-value-type
// error names "string" otherwise) and is converted to the server code page (the character-encoding error
// for a character it cannot hold). The value is marked used.
SUM_String prop_value_sum_string(TavRpc::BasePropValue& value);

}  // namespace WqRpc

#endif
