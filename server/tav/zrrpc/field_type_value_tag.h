// The property-type tag under which a field of the object model is named to clients.
#ifndef ZRRPC_FIELD_TYPE_VALUE_TAG_H
#define ZRRPC_FIELD_TYPE_VALUE_TAG_H

namespace ZrRpc {

// Maps an object-model field type (1 to 14) to the id of its property-type tag of the "MPT:" namespace
// ("string", "integer", "date-time", "resource" or "resource-list"); any other type raises
// ZRInternalErrorException "Unknown field value type".
int field_type_value_tag(int field_type);

}  // namespace ZrRpc

#endif
