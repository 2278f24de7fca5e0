// The property-type tag under which a field of the object model is named to clients.
#ifndef ZRRPC_FIELD_TYPE_VALUE_TAG_H
#define ZRRPC_FIELD_TYPE_VALUE_TAG_H

namespace ZrRpc {

// Property-type tags of the "MPT:" namespace of the tag vocabulary, by id.
constexpr int TAG_MPT_DATE_TIME = 951;
constexpr int TAG_MPT_INTEGER = 956;
constexpr int TAG_MPT_RESOURCE = 966;
constexpr int TAG_MPT_RESOURCE_LIST = 967;
constexpr int TAG_MPT_STRING = 970;

// Maps an object-model field type (1 to 14) to the id of its property-type tag; any other type raises
// ZRInternalErrorException "Unknown field value type".
int field_type_value_tag(int field_type);

}  // namespace ZrRpc

#endif
