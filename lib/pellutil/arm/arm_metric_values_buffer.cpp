/*
 * Collects metric values, each tagged with slot, format, usage and validity, until they are moved
 * into a Kesh::ArmBuffer. Numeric overloads check the slot, append a zeroed entry and write the
 * value into it. The string overload keeps its text in the collector and stores only a pointer to
 * it in the entry. Copies of an entry take just the bytes its format uses.
 */
#include "lib/pellutil/arm/arm_metric_values_buffer.h"

#include <cstring>

#include "lib/pellutil/arm/arm_text.h"
#include "lib/pellutil/keshutil_catalog.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"

namespace Kesh {

namespace {

// How many bytes of the value a format uses: 4 for the 32-bit numbers, 8 for the 64-bit ones and the pairs.
std::size_t value_bytes(arm_metric_format_t format) {
  switch (format) {
    case ARM_METRIC_FORMAT_COUNTER32:
    case ARM_METRIC_FORMAT_GAUGE32:
    case ARM_METRIC_FORMAT_NUMERICID32: return 4;
    case ARM_METRIC_FORMAT_COUNTER64:
    case ARM_METRIC_FORMAT_CNTRDIVR32:
    case ARM_METRIC_FORMAT_GAUGE64:
    case ARM_METRIC_FORMAT_GAUGEDIVR32:
    case ARM_METRIC_FORMAT_NUMERICID64: return 8;
    // Only the pointer is copied, so the copied entry refers to the same text.
    case ARM_METRIC_FORMAT_STRING32: return sizeof(const UString*);
    default: return 0;
  }
}

// Slot 5 passes and slot 6 raises. Callers check before they append, so a refused value leaves the
// list unchanged.
void check_numeric_slot(arm_metric_slot_t slot) {
  if (slot > ArmMetricValuesBuffer::MAX_NUMERIC_SLOT) {
    TAVException::raise(TAVException::REASON_INTERNAL_ERROR,
                        UMessage(keshutil_catalog, KESHUTIL_MSG_ARM_ERROR,
                                 "ArmMetricValuesBuffer:: illegal slot # for non-string metric"),
                        nullptr, nullptr, TAVException::TAV_LOG_INFO);
  }
}

}  // namespace

ArmMetricValuesBuffer::value_t::value_t()
    : slot(0), format(ARM_METRIC_FORMAT_RESERVED), usage(0), valid(false) {
  // Clears the whole union, whichever member is used later.
  std::memset(&value, 0, sizeof value);
}

ArmMetricValuesBuffer::value_t::value_t(const value_t& other) : value_t() { *this = other; }

ArmMetricValuesBuffer::value_t& ArmMetricValuesBuffer::value_t::operator=(const value_t& other) {
  if (this != &other) {
    slot = other.slot;
    format = other.format;
    usage = other.usage;
    valid = other.valid;
    // Clearing first leaves the last four bytes zero when a 32-bit format copies only four.
    std::memset(&value, 0, sizeof value);
    std::memcpy(&value, &other.value, value_bytes(other.format));
  }
  return *this;
}

ArmMetricValuesBuffer::ArmMetricValuesBuffer() = default;

ArmMetricValuesBuffer::~ArmMetricValuesBuffer() = default;

ArmMetricValuesBuffer::value_t& ArmMetricValuesBuffer::append(arm_metric_slot_t slot,
                                                              arm_metric_format_t format,
                                                              arm_metric_usage_t usage, bool valid) {
  value_t v;
  v.slot = slot;
  v.format = format;
  v.usage = usage;
  v.valid = valid;
  values_.push_back(v);
  // Valid only until the next append, which may move the entries; callers write the value at once.
  return values_.back();
}

void ArmMetricValuesBuffer::add_value(arm_metric_slot_t slot, arm_metric_format_t format,
                                      arm_metric_usage_t usage, bool valid, arm_int32_t value) {
  check_numeric_slot(slot);
  append(slot, format, usage, valid).value.i32 = value;
}

void ArmMetricValuesBuffer::add_value(arm_metric_slot_t slot, arm_metric_format_t format,
                                      arm_metric_usage_t usage, bool valid, arm_int64_t value) {
  check_numeric_slot(slot);
  append(slot, format, usage, valid).value.i64 = value;
}

void ArmMetricValuesBuffer::add_value(arm_metric_slot_t slot, arm_metric_usage_t usage, bool valid,
                                      const arm_metric_cntrdivr32_t& value) {
  check_numeric_slot(slot);
  append(slot, ARM_METRIC_FORMAT_CNTRDIVR32, usage, valid).value.counter_divisor = value;
}

void ArmMetricValuesBuffer::add_value(arm_metric_slot_t slot, arm_metric_usage_t usage, bool valid,
                                      const arm_metric_gaugedivr32_t& value) {
  check_numeric_slot(slot);
  append(slot, ARM_METRIC_FORMAT_GAUGEDIVR32, usage, valid).value.gauge_divisor = value;
}

void ArmMetricValuesBuffer::add_value(arm_metric_usage_t usage, bool valid, const UString& text) {
  // A text of 40 characters is stored as its first 32. The entry points to this member, so it
  // depends on the collector staying in place.
  string_metric_ = arm_text_prefix(text, STRING_METRIC_CHARS);
  append(STRING_SLOT, ARM_METRIC_FORMAT_STRING32, usage, valid).value.text = &string_metric_;
}

// Drops the entries together with the text they may point to.
void ArmMetricValuesBuffer::release_contents() {
  values_.clear();
  string_metric_.clear();
}

}  // namespace Kesh
