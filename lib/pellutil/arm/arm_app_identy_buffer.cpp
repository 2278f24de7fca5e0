/*
 * Collects property texts through add_string() and keeps the returned indices in separate lists
 * for names, values and context names, checking the joint limit before anything is stored.
 */
#include "lib/pellutil/arm/arm_app_identy_buffer.h"

#include "lib/pellutil/keshutil_catalog.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"

namespace Kesh {

ArmAppIdentyBuffer::ArmAppIdentyBuffer() = default;

ArmAppIdentyBuffer::~ArmAppIdentyBuffer() = default;

void ArmAppIdentyBuffer::check_room() const {
  // Ten properties and nine context names make 19, so a further add of either kind raises before
  // it changes a list.
  if (num_identity_props() + num_context_props() >= MAX_PROPERTIES) {
    TAVException::raise(TAVException::REASON_INTERNAL_ERROR,
                        UMessage(keshutil_catalog, KESHUTIL_MSG_ARM_ERROR,
                                 "ArmIdentityBuffer:: trying to register too many properties"),
                        nullptr, nullptr, TAVException::TAV_LOG_INFO);
  }
}

void ArmAppIdentyBuffer::add_identity_prop(const UString& name, const UString& value) {
  check_room();
  prop_names_.push_back(add_string(name));
  prop_values_.push_back(add_string(value));
}

void ArmAppIdentyBuffer::add_context_prop(const UString& name) {
  check_room();
  ctx_names_.push_back(add_string(name));
  // The name is already in ctx_names_, so the first one gets position 0; a repeated name maps to
  // its latest position.
  ctx_indicies_[name] = num_context_props() - 1;
}

ArmAppIdentyBuffer::ctx_indicies_t ArmAppIdentyBuffer::ctx_indicies() {
  ctx_indicies_t handed;
  handed.swap(ctx_indicies_);
  return handed;
}

void ArmAppIdentyBuffer::release_contents() {
  strings_.clear();
  prop_names_.clear();
  prop_values_.clear();
  ctx_names_.clear();
}

}  // namespace Kesh
