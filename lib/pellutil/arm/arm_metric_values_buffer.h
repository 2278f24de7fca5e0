// Kesh::ArmMetricValuesBuffer: collects the metric values of one ARM call, to be moved into a Kesh::ArmBuffer
// as a metric-values sub-buffer. Slots 0 to 5 take numbers; slot 6 is the string metric.
#ifndef KESH_ARM_METRIC_VALUES_BUFFER_H
#define KESH_ARM_METRIC_VALUES_BUFFER_H

#include <vector>

#include "lib/pellutil/ustring.h"
#include "platform/arm4/arm4.h"

namespace Kesh {

class ArmMetricValuesBuffer {
 public:
  static constexpr arm_metric_slot_t MAX_NUMERIC_SLOT = 5;
  static constexpr arm_metric_slot_t STRING_SLOT = 6;
  static constexpr unsigned int STRING_METRIC_CHARS = 32;  // the string metric keeps at most this many

  struct value_t {
    arm_metric_slot_t slot;
    arm_metric_format_t format;
    arm_metric_usage_t usage;
    bool valid;
    union {
      arm_int32_t i32;
      arm_int64_t i64;
      arm_metric_cntrdivr32_t counter_divisor;
      arm_metric_gaugedivr32_t gauge_divisor;
      const UString* text;  // the string metric: the owning buffer's text
    } value;

    value_t();
    // Copies only the value bytes the format uses; the others stay zero.
    value_t(const value_t& other);
    value_t& operator=(const value_t& other);
  };
  typedef std::vector<value_t> values_t;

  ArmMetricValuesBuffer();
  ~ArmMetricValuesBuffer();
  // The string metric's value points into its buffer, so a buffer is not copied.
  ArmMetricValuesBuffer(const ArmMetricValuesBuffer&) = delete;
  ArmMetricValuesBuffer& operator=(const ArmMetricValuesBuffer&) = delete;

  // The numeric forms raise Kesh::TAVException (reason 40, TXLSV0670E) for a slot above MAX_NUMERIC_SLOT.
  void add_value(arm_metric_slot_t slot, arm_metric_format_t format, arm_metric_usage_t usage, bool valid,
                 arm_int32_t value);
  void add_value(arm_metric_slot_t slot, arm_metric_format_t format, arm_metric_usage_t usage, bool valid,
                 arm_int64_t value);
  void add_value(arm_metric_slot_t slot, arm_metric_usage_t usage, bool valid,
                 const arm_metric_cntrdivr32_t& value);
  void add_value(arm_metric_slot_t slot, arm_metric_usage_t usage, bool valid,
                 const arm_metric_gaugedivr32_t& value);
  // The string metric in slot 6 with format 10; the text is cut to STRING_METRIC_CHARS characters.
  void add_value(arm_metric_usage_t usage, bool valid, const UString& text);

  const values_t& values() const { return values_; }
  const UString& string_metric() const { return string_metric_; }

 private:
  friend class ArmBuffer;
  void release_contents();
  value_t& append(arm_metric_slot_t slot, arm_metric_format_t format, arm_metric_usage_t usage, bool valid);

  values_t values_;
  UString string_metric_;
};

}  // namespace Kesh

#endif  // KESH_ARM_METRIC_VALUES_BUFFER_H
