// The property values of a put request: one object per value, of the class that its value-type code names.
//
// A value without payload (an empty value, or the removal of the property) is a BasePropValue itself; every
// other value adds one member: a string, a tag id, a boolean, an XML text, a reference to a change-request
// object, or a list of references or of strings. On the wire each payload follows the property id and the
// value-type code; a reference is its resource type (enum) and then its locator, which may be of another type
// than the value-type code.
#ifndef ZRRPC_BASE_PROP_VALUE_H
#define ZRRPC_BASE_PROP_VALUE_H

#include "server/tav/common/xml_prop_value.h"
#include "server/tav/zrrpc/target_resource_arg.h"
#include "server/tav/zrrpc/xdr_object.h"

#include <memory>
#include <string>
#include <vector>

#include "lib/pellutil/ustring.h"

namespace Kesh {
class DomParser;
class TAVException;
}  // namespace Kesh

namespace ZrRpc {

// An enumerated value: the id of a tag of the vocabulary.
typedef int tavrpc_xml_tag_id_t;

// Value-type codes of put values.
enum PropValueType {
  VT_STRING = 100001,
  VT_EMPTY = VALUE_TYPE_EMPTY,
  VT_TAG_ID = 100003,
  VT_BOOL = 100006,
  VT_DATE_TIME = 100007,
  VT_REMOVE = VALUE_TYPE_REMOVE,
  VT_RESOURCE_LIST = 100018,
  VT_XML = 100019,
  VT_STRING_LIST = 100021,
};

// The most entries one list value may carry. Longer lists fail the decode before anything is allocated.
constexpr int MAX_PROP_LIST_ENTRIES = 65536;
// Entries of a list reserved before the first is read.
constexpr int kReservedListEntries = 1024;

class BasePropValue : public XdrObject {
 public:
  BasePropValue(int prop_id, int value_type);
  // Deletes the exception, when one was set.
  ~BasePropValue() override;
  BasePropValue(const BasePropValue&) = delete;
  BasePropValue& operator=(const BasePropValue&) = delete;

  // No payload: reads and writes nothing.
  bool_t xdr(XDR* xdrs) override;

  // A tag id, or 1000000 + n for the request's n-th dynamic property name.
  int prop_id() const { return prop_id_; }
  // The value-type code or resource kind code the client sent.
  int value_type() const { return value_type_; }
  bool is_empty() const { return value_type_ == VT_EMPTY; }
  bool is_remove() const { return value_type_ == VT_REMOVE; }

  bool is_error() const { return error_; }
  const Kesh::TAVException* exception() const { return exception_.get(); }
  // Takes the exception and sets the error flag.
  void set_exception(Kesh::TAVException* exception);
  bool skip() const { return skip_; }

 private:
  int prop_id_;
  int value_type_;
  bool error_;
  std::unique_ptr<Kesh::TAVException> exception_;
  bool skip_;
};

// An XML value (server/tav/common/xml_prop_value.h), with zrrpc's name for its document.
class XmlPropValue : public TavCommon::XmlPropValue {
 public:
  Kesh::DomParser& parser() { return dom_parser(); }
};

// Payload readers, each answering the XDR result. A reference only decodes.
bool_t xdr_PropValue(XDR* xdrs, Kesh::UString* value);
bool_t xdr_PropValue(XDR* xdrs, tavrpc_xml_tag_id_t* value);
bool_t xdr_PropValue(XDR* xdrs, bool* value);
bool_t xdr_PropValue(XDR* xdrs, XmlPropValue* value);
bool_t xdr_PropValue(XDR* xdrs, TargetResourceArg* value);

// A value with one payload member.
template <class T>
class PropValue : public BasePropValue {
 public:
  PropValue(int prop_id, int value_type) : BasePropValue(prop_id, value_type), value_() {}

  bool_t xdr(XDR* xdrs) override { return xdr_PropValue(xdrs, &value_); }

  const T& value() const { return value_; }
  T& value() { return value_; }

 private:
  T value_;
};

// Reads or writes a list count: decoding refuses a count below 0, above MAX_PROP_LIST_ENTRIES or larger than
// the bytes left could hold at `entry_bytes` bytes an entry.
bool_t xdr_list_count(XDR* xdrs, int* count, long long entry_bytes);

// A string value reads like any string; the text of ZR:authenticator (a password) is traced masked.
template <>
bool_t PropValue<Kesh::UString>::xdr(XDR* xdrs);

// A value with a list of payloads: an int count, then the entries.
template <class T>
class ListPropValue : public BasePropValue {
 public:
  typedef std::vector<T> list_type;

  ListPropValue(int prop_id, int value_type) : BasePropValue(prop_id, value_type) {}

  bool_t xdr(XDR* xdrs) override {
    int count = static_cast<int>(values_.size());
    // Every entry takes at least one four-byte word.
    if (!xdr_list_count(xdrs, &count, 4)) {
      return 0;
    }
    if (xdrs->x_op == XDR_DECODE) {
      values_.clear();
      // The list grows as its entries arrive past the first ones, so the bytes actually received pay
      // for what is allocated.
      values_.reserve(count < kReservedListEntries ? count : kReservedListEntries);
      for (int i = 0; i < count; ++i) {
        values_.emplace_back();
        if (!xdr_PropValue(xdrs, &values_.back())) {
          return 0;
        }
      }
      return 1;
    }
    for (T& value : values_) {
      if (!xdr_PropValue(xdrs, &value)) {
        return 0;
      }
    }
    return 1;
  }

  const list_type& values() const { return values_; }

 private:
  list_type values_;
};

// The value of a value-type code, not yet read; null for a code that names no value class (among them the
// resource kinds 28, 33, 37, 38 and 42 to 48).
BasePropValue* make_prop_value(int prop_id, int value_type);

}  // namespace ZrRpc

#endif
