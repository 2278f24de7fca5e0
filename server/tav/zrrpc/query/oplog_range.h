// The operation log's serial number range as the object model gives it: a list of decimal texts whose first
// two entries are the lowest and the highest serial number.
#ifndef ZRRPC_OPLOG_RANGE_H
#define ZRRPC_OPLOG_RANGE_H

#include <string>
#include <vector>

namespace ZrRpc {

struct OplogRange {
  unsigned first = 0;
  unsigned last = 0;
};

// The range of the object model's list. Fewer than two entries, or an entry that is not an unsigned 32-bit
// decimal number, raise an internal error (reason 40, message 65) rather than give a range made of garbage.
OplogRange oplog_range_of(const std::vector<std::u16string>& entries);

}  // namespace ZrRpc

#endif
