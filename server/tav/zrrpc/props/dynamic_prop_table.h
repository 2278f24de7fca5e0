// zrrpc's name for the dynamic property names of a request: the table both servers share
// (server/tav/common/dynamic_prop_table.h).
#ifndef ZRRPC_DYNAMIC_PROP_TABLE_H
#define ZRRPC_DYNAMIC_PROP_TABLE_H

#include "server/tav/common/dynamic_prop_table.h"

namespace ZrRpc {

using TavCommon::DynamicPropTable;

}  // namespace ZrRpc

#endif
