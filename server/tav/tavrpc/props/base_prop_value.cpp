/*
 * Tracks what became of one put value: a failure sets the flag and the error together, while the
 * error can also be swapped alone.
 */
#include "server/tav/tavrpc/props/base_prop_value.h"

#include <utility>

#include "lib/pellutil/tav_exception.h"

namespace TavRpc {

BasePropValue::BasePropValue(int32_t prop_id, int32_t value_type)
    : prop_id_(prop_id), value_type_(value_type) {}

// Defined here, where TAVException is complete, because the unique_ptr must be able to delete it.
BasePropValue::~BasePropValue() = default;

bool_t BasePropValue::xdr(XDR* /*xdrs*/) { return 1; }

void BasePropValue::set_failed(std::unique_ptr<Kesh::TAVException> error) {
  failed_ = true;
  error_ = std::move(error);
}

void BasePropValue::set_error(std::unique_ptr<Kesh::TAVException> error) { error_ = std::move(error); }

}  // namespace TavRpc
