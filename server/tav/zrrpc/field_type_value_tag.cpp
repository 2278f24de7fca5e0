/*
 * Maps field types to property tags with one switch. Several types share a tag, so a tag does not
 * lead back to its type: 3 and 11 both give MPT_INTEGER.
 */
#include "server/tav/zrrpc/field_type_value_tag.h"

#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

int field_type_value_tag(int field_type) {
  switch (field_type) {
    case 3:
    case 11: return Kesh::XmlTag::MPT_INTEGER;
    case 4: return Kesh::XmlTag::MPT_DATE_TIME;
    case 5:
    case 13: return Kesh::XmlTag::MPT_RESOURCE;
    case 6:
    case 7: return Kesh::XmlTag::MPT_RESOURCE_LIST;
    case 1:
    case 2:
    case 8:
    case 9:
    case 10:
    case 12:
    case 14: return Kesh::XmlTag::MPT_STRING;
    default: raise_internal_error(Kesh::UString(L"Unknown field value type"), nullptr);
  }
}

}  // namespace ZrRpc
