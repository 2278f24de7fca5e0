#include "server/tav/zrrpc/props/put_props_iter.h"

#include "server/tav/zrrpc/message_test_support.h"
#include "server/tav/zrrpc/props/base_prop_value.h"
#include "server/tav/zrrpc/props/props_resource.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/pellutil/tav_exception.h"

namespace {

using zrrpc_test::encode_object;
using zrrpc_test::hex;
using zrrpc_test::XdrWriter;

constexpr int kRefusedId = 2;  // put_prop raises a Kesh::TAVException of reason 31
constexpr int kBrokenId = 4;   // put_prop throws something that is not a Kesh::TAVException
constexpr int kRefusedReason = 31;

// Records what the reply asks of it, refuses one id, breaks on another and writes a state part of its own.
class RecordingProvider : public ZrRpc::PropsResource {
 public:
  explicit RecordingProvider(std::vector<std::string>* log) : PropsResource(nullptr), log_(log) {}
  ~RecordingProvider() override { log_->push_back("deleted"); }

  void put_prop(ZrRpc::BasePropValue* value) override {
    log_->push_back("put " + std::to_string(value->prop_id()));
    if (value->prop_id() == kRefusedId) {
      throw Kesh::TAVException(kRefusedReason, Kesh::UMessage::nil);
    }
    if (value->prop_id() == kBrokenId) {
      throw std::runtime_error("provider broke");
    }
  }
  void start_put_props() override { log_->push_back("start"); }
  void end_put_props() override { log_->push_back("end"); }
  bool_t xdr_state(XDR* xdrs) override {
    log_->push_back("state");
    bool has_state = true;
    int state = 7;
    return ZrRpc::xdr_cpp_bool(xdrs, &has_state) && xdr_int(xdrs, &state);
  }

 private:
  std::vector<std::string>* log_;
};

// The values of a request, owned here as the request owns them.
struct Values {
  explicit Values(const std::vector<int>& ids) {
    for (int id : ids) {
      list.push_back(new ZrRpc::BasePropValue(id, ZrRpc::VT_EMPTY));
    }
  }
  ~Values() {
    for (ZrRpc::BasePropValue* value : list) {
      delete value;
    }
  }
  std::vector<ZrRpc::BasePropValue*> list;
};

// An error body without resource, cause or message, as the client reads it.
std::string plain_error(int reason) {
  return XdrWriter().i32(reason).string("").i32(-1).i32(0).i32(0).bytes();
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    text += (text.empty() ? "" : ", ") + word;
  }
  return text;
}

TEST(PutPropsIter, AppliesEachValueAndWritesItsResult) {
  const std::string own_state = XdrWriter().boolean(true).i32(7).bytes();
  const std::string base_state = XdrWriter().boolean(false).i32(0).bytes();
  struct Case {
    const char* what;
    bool base_provider;
    std::vector<int> ids;
    bool register_callback;
    std::string body;
    std::string calls;  // for the recording provider
  };
  const Case cases[] = {
      {"no value",
       false,
       {},
       false,
       XdrWriter().boolean(false).raw(own_state).bytes(),
       "state, end, deleted"},
      {"no value, callbacks asked for",
       false,
       {},
       true,
       XdrWriter().boolean(false).raw(own_state).bytes(),
       "start, state, end, deleted"},
      {"the second of three refused",
       false,
       {1, kRefusedId, 3},
       false,
       XdrWriter()
           .boolean(true)
           .boolean(false)
           .boolean(true)
           .boolean(true)
           .raw(plain_error(kRefusedReason))
           .boolean(true)
           .boolean(false)
           .boolean(false)
           .raw(own_state)
           .bytes(),
       "put 1, put 2, put 3, state, end, deleted"},
      {"a failure that is not a TAVException",
       false,
       {kBrokenId, 5},
       true,
       XdrWriter()
           .boolean(true)
           .boolean(true)
           .raw(plain_error(39))
           .boolean(true)
           .boolean(false)
           .boolean(false)
           .raw(own_state)
           .bytes(),
       "start, put 4, put 5, state, end, deleted"},
      // The base provider refuses every put: 9 for a property it lists, 64 for any other.
      {"base provider",
       true,
       {ZrRpc::PROP_PARENT_LIST, 1, ZrRpc::PROP_SUPPORTED_LIVE_PROPERTY_SET},
       false,
       XdrWriter()
           .boolean(true)
           .boolean(true)
           .raw(plain_error(9))
           .boolean(true)
           .boolean(true)
           .raw(plain_error(64))
           .boolean(true)
           .boolean(true)
           .raw(plain_error(9))
           .boolean(false)
           .raw(base_state)
           .bytes(),
       ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> log;
    Values values(c.ids);
    {
      ZrRpc::PropsResource* provider =
          c.base_provider ? new ZrRpc::PropsResource(nullptr) : new RecordingProvider(&log);
      ZrRpc::PutPropsIter iter(provider, &values.list, c.register_callback);
      bool ok = false;
      std::string bytes = encode_object(iter, &ok);
      EXPECT_TRUE(ok) << c.what;
      EXPECT_EQ(hex(bytes), hex(c.body)) << c.what;
    }
    EXPECT_EQ(joined(log), c.calls) << c.what;
    // The results travel in the reply only; the values stay as decoded.
    for (ZrRpc::BasePropValue* value : values.list) {
      EXPECT_FALSE(value->is_error()) << c.what;
    }
  }
}

TEST(PutPropsIter, FailedWriteStopsAfterTheValuesAlreadyApplied) {
  std::vector<std::string> log;
  Values values({1, 2, 3});
  {
    ZrRpc::PutPropsIter iter(new RecordingProvider(&log), &values.list, true);
    bool ok = true;
    // Room for the first result and the second value's leading TRUE only.
    encode_object(iter, &ok, 12);
    EXPECT_FALSE(ok);
  }
  EXPECT_EQ(joined(log), "start, put 1, put 2, deleted");
}

}  // namespace
