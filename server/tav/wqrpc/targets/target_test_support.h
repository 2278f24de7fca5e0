// Test-side tools for targets, views and tag entries over a copy of the sample site in this process: the
// fixture that makes the copy the stand-in's home, and the wire forms a client writes (built with the wire
// kit's writer, never with the server's encoder).
#ifndef WQRPC_TARGETS_TARGET_TEST_SUPPORT_H
#define WQRPC_TARGETS_TARGET_TEST_SUPPORT_H

#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/site/nt_logon.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "server/tav/tavrpc/tavrpc_test_support.h"
#include "server/tav/wqrpc/messages/generic_op_args.h"
#include "server/tav/wqrpc/wqrpc_site_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace wqrpc_test {

using tavrpc_test::decoded;
using tavrpc_test::encoded;

// A copy of the sample site made the home of this process for one test, the process acting as `user`.
class SiteHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(site_.home().empty());
    vcstore::close_site_connections();
    vcstore::set_home(site_.home());
    vcstore::set_process_identity("bob");
  }
  void TearDown() override {
    vob_ob_close_idle();
    nt_revert_to_self();
    vcstore::close_site_connections();
    vcstore::set_home(std::string());
  }
  const std::string& home() const { return site_.home(); }
  std::string view_root(const std::string& tag) const { return site_.home() + "/views/" + tag; }

 private:
  SampleSite site_;
};

// An identifier as the framework writes it: its 16 bytes as four 32-bit words in memory order.
template <class Record>
XdrWriter& identifier(XdrWriter& out, const Record& record) {
  static_assert(sizeof(Record) == 16, "an identifier record");
  uint32_t words[4];
  std::memcpy(words, &record, sizeof words);
  for (uint32_t w : words) out.u32(w);
  return out;
}

// A target as a request carries it after its type: the marshal kind and the record's bytes.
inline std::string target_bytes(int32_t kind, const std::string& record) {
  return XdrWriter().i32(kind).raw(record).bytes();
}

// Decodes a target of `type` from its bytes (marshal kind and record) as a request's target part does; null
// when the decode fails or leaves bytes over.
inline std::unique_ptr<WqRpc::GenericOpArgs> decode_target(int type, const std::string& bytes) {
  auto args = std::make_unique<WqRpc::GenericOpArgs>();
  const std::string wire = XdrWriter().i32(type).raw(bytes).bytes();
  bool whole = false;
  const bool ok = decoded(wire, [&](XDR* xdrs) {
    if (!args->xdr_target(xdrs)) return false;
    whole = XDR_GETPOS(xdrs) == wire.size();
    return true;
  });
  return ok && whole ? std::move(args) : nullptr;
}

}  // namespace wqrpc_test

#endif
