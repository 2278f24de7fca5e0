/*
 * Two independent switches over the same field type numbers choose a property-type tag and a
 * column element, so a new field type needs a case in both.
 */
#include "server/tav/zrrpc/props/field_type_value_tag.h"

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
    // The raise must not return, since no return statement follows the switch.
    default: raise_internal_error(Kesh::UString(L"Unknown field value type"), nullptr);
  }
}

Kesh::XmlTag::Id field_column_tag(int field_type, bool locked_by_text, bool named_dbid) {
  switch (field_type) {
    case 1: return Kesh::XmlTag::CTG_SHORT_STRING;
    case 2: return Kesh::XmlTag::CTG_MULTILINE_STRING;
    // The text lock changes the column element alone; field_type_value_tag still answers integer
    // for type 3. Type 11 behaves alike: it is an integer there, but a short string here unless
    // named_dbid is set.
    case 3: return locked_by_text ? Kesh::XmlTag::CTG_SHORT_STRING : Kesh::XmlTag::CTG_INT;
    case 4: return Kesh::XmlTag::CTG_DATE_TIME;
    case 5:
    case 6:
    case 7:
    case 10: return Kesh::XmlTag::CTG_REFERENCE;
    case 8: return Kesh::XmlTag::CTG_ID;
    case 9: return Kesh::XmlTag::CTG_STATE_FIELD_TYPE;
    case 11: return named_dbid ? Kesh::XmlTag::CTG_DBID : Kesh::XmlTag::CTG_SHORT_STRING;
    case 12: return Kesh::XmlTag::CTG_STATE_TYPE;
    case 13: return Kesh::XmlTag::CTG_RECORD_TYPE;
    case 14: return Kesh::XmlTag::CTG_FLOAT;
    default: return Kesh::XmlTag::CTG_FIELD_TYPE_UNKNOWN;
  }
}

}  // namespace ZrRpc
