/*
 * Turns the values of a property request into objects. The factory picks a class from the
 * value-type code, and the readers take payloads of the C++ types those classes hold from the XDR
 * stream. A reader returns 0 on failure and traces a value only after reading it. A separate check
 * bounds list counts by a fixed maximum and by the bytes left in the request.
 */
#include "server/tav/zrrpc/props/base_prop_value.h"

#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/target_resource_arg.h"
#include "server/tav/zrrpc/ustring_text.h"

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

// ---- BasePropValue

BasePropValue::BasePropValue(int prop_id, int value_type)
    : prop_id_(prop_id), value_type_(value_type), error_(false), skip_(false) {}

BasePropValue::~BasePropValue() = default;

// Consumes nothing: VT_EMPTY and VT_REMOVE values are complete with their type code, which alone
// tells them apart.
bool_t BasePropValue::xdr(XDR* /*xdrs*/) {
  ZRRPC_TRACE(4, "PutPropsArgs::xdr_PropValue::empty");
  return 1;
}

// Takes ownership of the exception, replacing an earlier one; null clears both it and the error
// flag.
void BasePropValue::set_exception(Kesh::TAVException* exception) {
  exception_.reset(exception);
  error_ = exception != nullptr;
}

// ---- payload readers

namespace {

// Reads a string and traces it, or its mask when it is secret.
bool_t xdr_string_payload(XDR* xdrs, Kesh::UString* value, bool secret) {
  if (!xdr_ustring(xdrs, value)) {
    return 0;
  }
  ZRRPC_TRACE(4, "PutPropsArgs::xdr_PropValue::UString (value:%s)",
              secret ? "********" : utf8_text(*value).c_str());
  return 1;
}

}  // namespace

bool_t xdr_PropValue(XDR* xdrs, Kesh::UString* value) { return xdr_string_payload(xdrs, value, false); }

// Specialised because masking depends on the property id, which the free reader is not given: a
// ZR_AUTHENTICATOR value is traced as eight asterisks.
template <>
bool_t PropValue<Kesh::UString>::xdr(XDR* xdrs) {
  return xdr_string_payload(xdrs, &value_, prop_id() == Kesh::XmlTag::ZR_AUTHENTICATOR);
}

bool_t xdr_PropValue(XDR* xdrs, tavrpc_xml_tag_id_t* value) {
  // Starting from *value lets the same code encode, and a failed read leaves *value unchanged.
  enum_t id = *value;
  if (!xdr_enum(xdrs, &id)) {
    return 0;
  }
  *value = id;
  ZRRPC_TRACE(4, "PutPropsArgs::xdr_PropValue::tavrpc_xml_tag_id_t (value:%d)", *value);
  return 1;
}

bool_t xdr_PropValue(XDR* xdrs, bool* value) {
  if (!xdr_cpp_bool(xdrs, value)) {
    return 0;
  }
  ZRRPC_TRACE(4, "PutPropsArgs::xdr_PropValue::bool (value:%s)", *value ? "T" : "F");
  return 1;
}

bool_t xdr_PropValue(XDR* xdrs, XmlPropValue* value) {
  if (!value->xdr(xdrs)) {
    return 0;
  }
  ZRRPC_TRACE(4, "PutPropsArgs::xdr_PropValue::xml (value:%s)", value->text().c_str());
  return 1;
}

bool_t xdr_PropValue(XDR* xdrs, TargetResourceArg* value) {
  if (!xdr_typed_target(xdrs, value)) {
    return 0;
  }
  ZRRPC_TRACE(4, "%s", value->trace_string().c_str());
  return 1;
}

bool_t xdr_list_count(XDR* xdrs, int* count, long long entry_bytes) {
  if (!xdr_int(xdrs, count)) {
    return 0;
  }
  if (xdrs->x_op != XDR_DECODE) {
    return 1;
  }
  if (*count < 0 || *count > MAX_PROP_LIST_ENTRIES) {
    return 0;
  }
  const long long remaining = XDR_REMAINING(xdrs);
  // With entry_bytes 4, a count of 100 within the maximum needs 400 bytes left and fails at 399. A
  // negative remaining skips this test, so the range check alone limits the count.
  return remaining < 0 || *count * entry_bytes <= remaining;
}

// ---- the value factory

BasePropValue* make_prop_value(int prop_id, int value_type) {
  // The caller owns the new object, whose payload is still unread. Value types and resource kinds
  // share one number space, so a single switch serves both; an unlisted code yields null.
  switch (value_type) {
    case VT_STRING:
    case VT_DATE_TIME:
      // A date-time travels as its text; the provider converts it.
      return new PropValue<Kesh::UString>(prop_id, value_type);
    case VT_EMPTY:
    case VT_REMOVE: return new BasePropValue(prop_id, value_type);
    case VT_TAG_ID: return new PropValue<tavrpc_xml_tag_id_t>(prop_id, value_type);
    case VT_BOOL: return new PropValue<bool>(prop_id, value_type);
    case VT_RESOURCE_LIST: return new ListPropValue<TargetResourceArg>(prop_id, value_type);
    case VT_XML: return new PropValue<XmlPropValue>(prop_id, value_type);
    case VT_STRING_LIST: return new ListPropValue<Kesh::UString>(prop_id, value_type);
    // The resource kinds a single reference may be put as. Folders, reports and the kinds from 42 on are not
    // among them.
    case 27:
    case RT_DBSET:
    case RT_USERDB:
    case RT_RECTYPE:
    case RT_RECORD:
    case RT_REPLICA:
    case RT_FIELDDEF:
    case RT_QUERY:
    case RT_REPORT_FORMAT:
    case RT_ACTION:
    case RT_FORM:
    case 49:
    case 50: return new PropValue<TargetResourceArg>(prop_id, value_type);
    default: return nullptr;
  }
}

}  // namespace ZrRpc
