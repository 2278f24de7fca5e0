// The put values that carry a payload: PropValue<T> holds one value of T, ListPropValue<T> an ordered list.
// The framework's classes, by value-type code (the program adds resource references):
//
//   100001 string, 100007 date   PropValue<Kesh::UString>         the text form (a date travels as its text)
//   100006 boolean               PropValue<bool>                  an XDR boolean
//   100003 enumeration           PropValue<tavrpc_xml_tag_id_t>   an XDR enum: a tag id
//   100019 XML                   PropValue<XmlPropValue>          the text form of the XML text
//   100021 list of strings       ListPropValue<Kesh::UString>     int n, then n texts
//
// Payloads are read by xdr_prop_payload overloads, found for a program's T where T is declared. A list
// count of 0 or less is the empty list; a count the rest of the call record cannot hold (each entry takes
// at least four bytes) fails the decode before any room is made for it.
//
// Providers read a value back through the checked accessors: a value of another class raises
// PropertyValueTypeException naming the expected code; a value read is marked used.
#ifndef TAVRPC_PROPS_PROP_VALUE_H
#define TAVRPC_PROPS_PROP_VALUE_H

#include "server/tav/common/xml_prop_value.h"
#include "server/tav/tavrpc/props/base_prop_value.h"

#include <algorithm>
#include <vector>

#include "lib/pellutil/ustring.h"

namespace TavRpc {

using TavCommon::XmlPropValue;

// The payload readers of the framework's classes; each answers the XDR result.
bool_t xdr_prop_payload(XDR* xdrs, Kesh::UString* value);
bool_t xdr_prop_payload(XDR* xdrs, bool* value);
bool_t xdr_prop_payload(XDR* xdrs, tavrpc_xml_tag_id_t* value);
bool_t xdr_prop_payload(XDR* xdrs, XmlPropValue* value);

// Whether `count` entries of at least `entry_bytes` bytes each can still lie in the decoding stream (true
// when the stream cannot tell).
bool count_fits(XDR* xdrs, long long count, long long entry_bytes);
// How many entries to make room for ahead: the count where the stream tells that they fit, else a
// bounded start.
size_t entries_to_reserve(XDR* xdrs, long long count, long long entry_bytes);

template <class T>
class PropValue : public BasePropValue {
 public:
  PropValue(int32_t prop_id, int32_t value_type) : BasePropValue(prop_id, value_type), value_() {}

  bool_t xdr(XDR* xdrs) override { return xdr_prop_payload(xdrs, &value_); }

  const T& value() const { return value_; }
  T& value() { return value_; }

 private:
  T value_;
};

template <class T>
class ListPropValue : public BasePropValue {
 public:
  ListPropValue(int32_t prop_id, int32_t value_type) : BasePropValue(prop_id, value_type) {}

  // Decoding only: int n, then n payloads appended in order; stops with false at the first failure.
  bool_t xdr(XDR* xdrs) override {
    if (xdrs->x_op != XDR_DECODE) return xdrs->x_op == XDR_FREE;
    int32_t count = 0;
    if (!xdr_int(xdrs, &count)) return 0;
    values_.clear();
    if (count <= 0) return 1;
    if (!count_fits(xdrs, count, 4)) return 0;
    values_.reserve(entries_to_reserve(xdrs, count, 4));
    for (int32_t i = 0; i < count; ++i) {
      values_.emplace_back();
      if (!xdr_prop_payload(xdrs, &values_.back())) return 0;
    }
    return 1;
  }

  const std::vector<T>& values() const { return values_; }

 private:
  std::vector<T> values_;
};

// The value as a T when it is a PropValue<T>: marks it used and answers a copy; any other class raises
// PropertyValueTypeException with `expected_type`.
template <class T>
T checked_prop_value(BasePropValue& value, int32_t expected_type);

// The three framework forms: text (100001; a date passes too), boolean (100006), tag id (100003).
Kesh::UString prop_value_string(BasePropValue& value);
bool prop_value_bool(BasePropValue& value);
tavrpc_xml_tag_id_t prop_value_tag_id(BasePropValue& value);

}  // namespace TavRpc

#endif
