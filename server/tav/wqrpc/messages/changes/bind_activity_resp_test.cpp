// The reply of bind_activity as a client reads it: the bound activity as a repository object, or the
// failure's detail in an internal-error exception; and a stream too short for the reply.
#include "server/tav/wqrpc/messages/changes/bind_activity_resp.h"

#include "lib/tavrpcsvc/xdr/xdr_mem.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "server/tav/wqrpc/wqrpc_site_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using wqrpc_test::XdrReader;

// The reply's bytes; empty when the encoding failed.
std::string encode(WqRpc::BindActivityResp& reply, size_t room = 4096) {
  std::string wire(room, '\0');
  XDR xdrs;
  xdrmem_create(&xdrs, &wire[0], static_cast<unsigned>(wire.size()), XDR_ENCODE);
  if (!reply.xdr(&xdrs)) return std::string();
  wire.resize(XDR_GETPOS(&xdrs));
  return wire;
}

TEST(BindActivityResp, FailureCarriesItsDetailInAnInternalError) {
  WqRpc::BindActivityResp reply(true, SUM_VobObject(), Kesh::UString(L"view 'alice_dev' is no Oxa view"));
  const wqrpc_test::ErrorReply error = wqrpc_test::read_error_reply(encode(reply));
  EXPECT_TRUE(error.is_error);
  EXPECT_EQ(error.reason, 40);
  EXPECT_EQ(error.message, "TXLSV0814E Internal error: view 'alice_dev' is no Oxa view");
  EXPECT_TRUE(error.well_formed);
}

TEST(BindActivityResp, BoundActivityIsWrittenAsARepositoryObject) {
  wqrpc_test::SampleSite site;
  vcstore::set_home(site.home());
  {
    SUM_Vob vob;
    ASSERT_EQ(SUM_Vob::construct_from_pname_or_tag("\\samplepvob", 0, vob), 0);
    SUM_Activity activity;
    ASSERT_EQ(SUM_Activity::construct_from_selector("activity:fix_greeting@\\samplepvob", vob, 0, activity),
              0);
    tbs_oid_t replica = TBS_OID_NULL;
    ASSERT_EQ(vob_ob_get_replica_oid(activity.vob(), &replica), 0);
    std::vector<uint32_t> expected(4);
    std::memcpy(expected.data(), &replica, 16);

    WqRpc::BindActivityResp reply(false, activity, Kesh::UString());
    const std::string wire = encode(reply);
    XdrReader in(wire);
    EXPECT_EQ(in.u32(), 0u);
    std::vector<uint32_t> words(4);
    for (uint32_t& w : words) w = in.u32();
    EXPECT_EQ(words, expected);
    EXPECT_EQ(in.u32(), static_cast<uint32_t>(activity.dbid()));
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_TRUE(in.at_end() && !in.failed());

    // A stream with room for the flag alone fails the encoding instead of writing half an object.
    EXPECT_EQ(encode(reply, 8), std::string());
  }
  vob_ob_close_idle();
  vcstore::close_site_connections();
  vcstore::set_home(std::string());
}

}  // namespace
