// Test-side: the values of a fetch_props reply read with the tests' own XDR reader, for the test suites that
// check fetched values.
#ifndef ZRRPC_FETCH_REPLY_TEST_SUPPORT_H
#define ZRRPC_FETCH_REPLY_TEST_SUPPORT_H

#include "server/tav/zrrpc/property_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zrrpc_test {

// The values of a fetch reply, one per plain entry and one per meta id; an error reply or a malformed
// stream is a test failure.
inline std::vector<std::string> read_fetch_reply(const RpcReply& reply, const std::vector<Requested>& props) {
  EXPECT_EQ(reply.accept_stat, SUCCESS);
  XdrReader in(reply.results);
  std::vector<std::string> values;
  if (in.u32() != 0) {
    ErrorBody e = read_error_body(in);
    ADD_FAILURE() << "error reply " << e.reason << " " << e.message;
    return values;
  }
  for (const Requested& p : props) {
    EXPECT_EQ(in.u32(), 1u) << p.id;
    for (size_t i = 0; i < std::max<size_t>(p.meta.size(), 1); ++i) {
      values.push_back(read_value(in));
    }
  }
  EXPECT_EQ(in.u32(), 0u);
  EXPECT_TRUE(in.at_end() && !in.failed());
  return values;
}

}  // namespace zrrpc_test

#endif
