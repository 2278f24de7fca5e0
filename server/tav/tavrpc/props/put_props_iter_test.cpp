// The put reply byte for byte: results value by value, values already consumed, the bracket calls, and the
// aborted put that answers its failed values at the end.
#include "server/tav/tavrpc/props/put_props_iter.h"

#include "server/tav/tavrpc/props/prop_value.h"
#include "server/tav/tavrpc/props/props_test_support.h"

#include <gtest/gtest.h>

#include <memory>

#include "lib/pellutil/tav_exception.h"

namespace {

using tavrpc_test::error_body;
using tavrpc_test::ScriptedProvider;
using tavrpc_test::words;
using tavrpc_test::XdrWriter;

std::unique_ptr<Kesh::TAVException> error(int reason) {
  return std::make_unique<Kesh::TAVException>(reason, Kesh::UMessage::nil, nullptr, nullptr,
                                              Kesh::TAVException::TAV_LOG_INFO);
}

// Values of ids 1, 2, 3 ... (empty values: the provider decides what becomes of them).
struct Values {
  explicit Values(int count) {
    for (int i = 1; i <= count; ++i) owned.emplace_back(new TavRpc::BasePropValue(i, 100002));
    for (auto& value : owned) list.push_back(value.get());
  }
  std::vector<std::unique_ptr<TavRpc::BasePropValue>> owned;
  std::vector<TavRpc::BasePropValue*> list;
};

std::string put_reply(ScriptedProvider* provider, const Values& values, bool register_callback = false) {
  TavRpc::PutPropsIter reply(provider, &values.list, register_callback);
  return tavrpc_test::encoded([&](XDR* xdrs) { return reply.xdr(xdrs); });
}

TEST(PutPropsIter, AnswersEachValueAtOnceAndGoesOnAfterAFailure) {
  std::vector<std::string> calls;
  auto* provider = new ScriptedProvider;
  provider->calls = &calls;
  provider->put = [](TavRpc::BasePropValue& value) {
    if (value.prop_id() == 1) throw *error(9);
  };
  Values values(3);
  values.owned[2]->mark_used();
  XdrWriter expected;
  error_body(expected.boolean(true).boolean(true), 9, "");
  expected.boolean(true).boolean(false);
  expected.boolean(true).boolean(false);
  expected.boolean(false).boolean(false).i32(0);
  EXPECT_EQ(words(put_reply(provider, values, true)), words(expected.bytes()));
  // The used value is not applied again; the bracket calls come first and last.
  EXPECT_EQ(calls, (std::vector<std::string>{"start", "put 1", "put 2", "end"}));

  std::vector<std::string> quiet_calls;
  auto* quiet = new ScriptedProvider;
  quiet->calls = &quiet_calls;
  EXPECT_EQ(words(put_reply(quiet, Values(0))),
            words(XdrWriter().boolean(false).boolean(false).i32(0).bytes()));
  EXPECT_EQ(quiet_calls, (std::vector<std::string>{"end"}));
}

TEST(PutPropsIter, AnAbortedPutAnswersFromTheFirstFailedValueOnAtTheEnd) {
  // Value 2 fails with an error of its own: value 3 after it is answered with reason 26, value 1 before it
  // was answered at once.
  std::vector<std::string> calls;
  auto* provider = new ScriptedProvider;
  provider->calls = &calls;
  provider->put = [](TavRpc::BasePropValue& value) {
    if (value.prop_id() == 1) throw *error(9);
    if (value.prop_id() == 2) value.set_failed(error(63));
  };
  XdrWriter expected;
  error_body(expected.boolean(true).boolean(true), 9, "");
  expected.boolean(true);
  error_body(expected.boolean(true), 63, "");
  error_body(expected.boolean(true).boolean(true), 26, "");
  expected.boolean(false).boolean(false).i32(0);
  EXPECT_EQ(words(put_reply(provider, Values(3))), words(expected.bytes()));
  EXPECT_EQ(calls, (std::vector<std::string>{"put 1", "put 2", "put 3", "end"}));

  // Without an error of its own the provider's abort runs; what it raises becomes the first failed value's.
  std::vector<std::string> silent_calls;
  auto* silent = new ScriptedProvider;
  silent->calls = &silent_calls;
  silent->put = [](TavRpc::BasePropValue& value) {
    if (value.prop_id() == 1) value.set_failed(nullptr);
  };
  XdrWriter quiet;
  quiet.boolean(true).boolean(false).boolean(true).boolean(false).boolean(false).boolean(false).i32(0);
  EXPECT_EQ(words(put_reply(silent, Values(2))), words(quiet.bytes()));
  EXPECT_EQ(silent_calls, (std::vector<std::string>{"put 1", "put 2", "abort 1", "end"}));
}

TEST(PutPropsIter, ARefusedWriteFailsTheEncoding) {
  auto* provider = new ScriptedProvider;
  Values values(40);
  TavRpc::PutPropsIter reply(provider, &values.list, false);
  EXPECT_EQ(tavrpc_test::encoded([&](XDR* xdrs) { return reply.xdr(xdrs); }, 64), "<failed>");
}

}  // namespace
