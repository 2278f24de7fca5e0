// The reply of make_resource as it is encoded: the put answers of the values a creator left (the used ones
// are answered without being applied), then the new object; and no object after a put part that failed.
#include "server/tav/wqrpc/messages/changes/make_resource_resp.h"

#include "lib/tavrpcsvc/xdr/xdr_mem.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "server/tav/tavrpc/props/prop_value.h"
#include "server/tav/tavrpc/props/props_test_support.h"
#include "server/tav/wqrpc/wqrpc_site_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using wqrpc_test::XdrReader;

// A provider whose state part can be made to fail.
class Provider : public tavrpc_test::ScriptedProvider {
 public:
  bool state_fails = false;
  bool_t xdr_state(XDR* xdrs) override { return state_fails ? 0 : TavRpc::PropsResource::xdr_state(xdrs); }
};

struct Encoded {
  bool ok = false;
  std::string bytes;  // what was written, whether or not the encoding succeeded
};

Encoded encode(WqRpc::MakeResourceResp& reply) {
  std::vector<char> buffer(4096);
  XDR xdrs;
  xdrmem_create(&xdrs, buffer.data(), static_cast<unsigned>(buffer.size()), XDR_ENCODE);
  Encoded out;
  out.ok = reply.xdr(&xdrs) != 0;
  out.bytes.assign(buffer.data(), XDR_GETPOS(&xdrs));
  return out;
}

class MakeResourceResp : public ::testing::Test {
 protected:
  void SetUp() override {
    vcstore::set_home(site_.home());
    SUM_Vob vob;
    ASSERT_EQ(SUM_Vob::construct_from_pname_or_tag("\\samplepvob", 0, vob), 0);
    ASSERT_EQ(SUM_Folder::construct_from_selector("folder:Products@\\samplepvob", vob, 0, folder_), 0);
    tbs_oid_t replica = TBS_OID_NULL;
    ASSERT_EQ(vob_ob_get_replica_oid(folder_.vob(), &replica), 0);
    replica_.resize(4);
    std::memcpy(replica_.data(), &replica, 16);
    auto* name = new TavRpc::PropValue<Kesh::UString>(557, 100001);
    name->value() = Kesh::UString(L"Parts");
    name->mark_used();
    values_.push_back(name);
    values_.push_back(new TavRpc::PropValue<Kesh::UString>(1068, 100001));
  }
  void TearDown() override {
    for (TavRpc::BasePropValue* value : values_) delete value;
    vob_ob_close_idle();
    vcstore::close_site_connections();
    vcstore::set_home(std::string());
  }

  wqrpc_test::SampleSite site_;
  SUM_Folder folder_;
  std::vector<uint32_t> replica_;
  std::vector<TavRpc::BasePropValue*> values_;
  std::vector<std::string> calls_;
};

TEST_F(MakeResourceResp, AnswersEachValueThenTheNewObject) {
  auto* provider = new Provider();
  provider->calls = &calls_;
  WqRpc::MakeResourceResp reply(folder_, provider, &values_, false);
  const Encoded got = encode(reply);
  ASSERT_TRUE(got.ok);
  XdrReader in(got.bytes);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(in.u32(), 1u) << i;
    EXPECT_EQ(in.u32(), 0u) << "no error for value " << i;
  }
  EXPECT_EQ(in.u32(), 0u) << "no more values";
  EXPECT_EQ(in.u32(), 0u) << "no state";
  EXPECT_EQ(in.i32(), 0);
  std::vector<uint32_t> words(4);
  for (uint32_t& w : words) w = in.u32();
  EXPECT_EQ(words, replica_);
  EXPECT_EQ(in.u32(), static_cast<uint32_t>(folder_.dbid()));
  EXPECT_EQ(in.u32(), 0u);
  EXPECT_TRUE(in.at_end() && !in.failed());
  // The name the creator used is not put again; the headline is.
  EXPECT_EQ(calls_, (std::vector<std::string>{"put 1068", "end"}));
}

TEST_F(MakeResourceResp, NoObjectFollowsAPutPartThatFailed) {
  auto* provider = new Provider();
  provider->state_fails = true;
  WqRpc::MakeResourceResp reply(folder_, provider, &values_, false);
  const Encoded got = encode(reply);
  EXPECT_FALSE(got.ok);
  // The two answers and the closing FALSE, and nothing of the object.
  EXPECT_EQ(got.bytes.size(), 5u * 4u);
}

}  // namespace
