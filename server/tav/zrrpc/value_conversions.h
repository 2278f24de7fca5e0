// Conversions between numbers and the texts that property values and database-id texts carry.
#ifndef ZRRPC_VALUE_CONVERSIONS_H
#define ZRRPC_VALUE_CONVERSIONS_H

#include "lib/pellutil/ustring.h"

namespace ZrRpc {

// The decimal text of n: a minus sign for negative values, no padding, no grouping.
Kesh::UString to_ustring(long n);

}  // namespace ZrRpc

#endif
