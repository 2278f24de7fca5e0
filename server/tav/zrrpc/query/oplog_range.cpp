/*
 * Turns the first two texts of a list into a pair of unsigned numbers, or raises an internal
 * error.
 */
#include "server/tav/zrrpc/query/oplog_range.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <climits>

namespace ZrRpc {

OplogRange oplog_range_of(const std::vector<std::u16string>& entries) {
  bool ok = entries.size() >= 2;
  unsigned long numbers[2] = {0, 0};
  for (size_t i = 0; ok && i < 2; ++i) {
    numbers[i] = to_ulong(from_om_text(entries[i]), ok);
    // Where unsigned long is wider than unsigned, 4294967296 is refused here; the cast below would
    // turn it into 0.
    ok = ok && numbers[i] <= UINT_MAX;
  }
  if (!ok) {
    raise_internal_error(utext("The operation log's serial number range is not a pair of numbers."), nullptr);
  }
  return OplogRange{static_cast<unsigned>(numbers[0]), static_cast<unsigned>(numbers[1])};
}

}  // namespace ZrRpc
