/*
 * Gathers context property values as strings, each with the index its name has in a given table,
 * and refuses names the table lacks.
 */
#include "lib/pellutil/arm/arm_app_context_buffer.h"

#include "lib/pellutil/keshutil_catalog.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"

namespace Kesh {

ArmAppContextBuffer::ArmAppContextBuffer() = default;

ArmAppContextBuffer::ArmAppContextBuffer(const ctx_indicies_t& ctx_indicies) : ctx_indicies_(ctx_indicies) {}

ArmAppContextBuffer::~ArmAppContextBuffer() = default;

void ArmAppContextBuffer::add_ctx_prop(const UString& name, const UString& value) {
  const ctx_indicies_t::const_iterator it = ctx_indicies_.find(name);
  if (it == ctx_indicies_.end()) {
    TAVException::raise(TAVException::REASON_INTERNAL_ERROR,
                        UMessage(keshutil_catalog, KESHUTIL_MSG_ARM_ERROR,
                                 "ArmContextBuffer:: trying to add unknown context property"),
                        nullptr, nullptr, TAVException::TAV_LOG_INFO);
  }
  // Reached for known names only, as raise throws; the index goes in alongside its string.
  indices_.push_back(it->second);
  add_string(value);
}

// Both lists are emptied together to stay paired, while the name table is kept for refilling.
void ArmAppContextBuffer::release_contents() {
  strings_.clear();
  indices_.clear();
}

}  // namespace Kesh
