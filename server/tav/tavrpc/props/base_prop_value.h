// One property value of a put request (put_props, make_resource): the property, the value-type code the
// client sent and what became of the value. A value without payload (an empty value, 100002, or no value,
// 100015) is a BasePropValue itself; the value classes with a payload (prop_value.h) derive from it.
//
// Wire form, after the property id and the value-type code that the request's value list reads: the
// payload of the value's class (nothing here).
#ifndef TAVRPC_PROPS_BASE_PROP_VALUE_H
#define TAVRPC_PROPS_BASE_PROP_VALUE_H

#include "server/tav/common/fetch_value_type.h"
#include "server/tav/tavrpc/xdr_object.h"

#include <cstdint>
#include <memory>

namespace Kesh {
class TAVException;
}

namespace TavRpc {

// An enumerated value: the id of a tag of the vocabulary.
typedef int32_t tavrpc_xml_tag_id_t;

// The first id of the request's dynamic property names: the n-th name sent is the property 1000000 + n.
constexpr int32_t FIRST_DYNAMIC_PROP_ID = 1000000;

class BasePropValue : public XdrObject {
 public:
  BasePropValue(int32_t prop_id, int32_t value_type);
  // Deletes the error.
  ~BasePropValue() override;
  BasePropValue(const BasePropValue&) = delete;
  BasePropValue& operator=(const BasePropValue&) = delete;

  // Reads and writes nothing.
  bool_t xdr(XDR* xdrs) override;

  int32_t prop_id() const { return prop_id_; }
  int32_t value_type() const { return value_type_; }
  bool is_empty_value() const { return value_type_ == TavCommon::FVT_EMPTY; }
  bool is_absent_value() const { return value_type_ == TavCommon::FVT_ABSENT; }

  // The put of this value failed; the put reply then ends as an aborted put (put_props_iter.h). The error
  // is the failure recorded for the value, or none.
  bool failed() const { return failed_; }
  const Kesh::TAVException* error() const { return error_.get(); }
  void set_failed(std::unique_ptr<Kesh::TAVException> error);
  // Replaces the error without touching `failed`.
  void set_error(std::unique_ptr<Kesh::TAVException> error);

  // A checked accessor consumed the value; the put reply does not apply it again.
  bool used() const { return used_; }
  void mark_used() { used_ = true; }

 private:
  int32_t prop_id_;
  int32_t value_type_;
  bool failed_ = false;
  std::unique_ptr<Kesh::TAVException> error_;
  bool used_ = false;
};

}  // namespace TavRpc

#endif
