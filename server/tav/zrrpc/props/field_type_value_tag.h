// The property-type tag under which a field of the object model is named to clients.
#ifndef ZRRPC_FIELD_TYPE_VALUE_TAG_H
#define ZRRPC_FIELD_TYPE_VALUE_TAG_H

#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

// Maps an object-model field type (1 to 14) to the id of its property-type tag of the "MPT:" namespace
// ("string", "integer", "date-time", "resource" or "resource-list"); any other type raises
// ZRInternalErrorException "Unknown field value type".
int field_type_value_tag(int field_type);

// The CTG: element naming the value type of a result column or display field of an object-model field type
// (CTG:short-string ... CTG:float, CTG:field-type-unknown for any other). An integer field whose values are
// locked by text is a short string; a database-id field is CTG:dbid only when the column is named "dbid".
Kesh::XmlTag::Id field_column_tag(int field_type, bool locked_by_text, bool named_dbid);

}  // namespace ZrRpc

#endif
