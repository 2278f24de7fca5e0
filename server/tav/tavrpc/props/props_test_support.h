// Test-side tools of the framework's property requests: a provider whose answers a test scripts per
// property id, and a fetch reply that hands each property to it (the program's reply does the same).
#ifndef TAVRPC_PROPS_PROPS_TEST_SUPPORT_H
#define TAVRPC_PROPS_PROPS_TEST_SUPPORT_H

#include "server/tav/tavrpc/props/base_prop_value.h"
#include "server/tav/tavrpc/props/fetch_props_iter.h"
#include "server/tav/tavrpc/props/props_resource.h"
#include "server/tav/tavrpc/tavrpc_test_support.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavrpc_test {

// Answers the scripted ids; every other id as the framework does. Puts run the scripted put or refuse.
class ScriptedProvider : public TavRpc::PropsResource {
 public:
  using Answer = std::function<void(TavRpc::FetchPropResponses&)>;
  using Put = std::function<void(TavRpc::BasePropValue&)>;

  std::map<int32_t, Answer> answers;
  Put put;
  std::set<int32_t> ids = {656, 1103};
  // The provider is owned by its reply: what it was asked to do is recorded here, when set.
  std::vector<std::string>* calls = nullptr;

  void fetch_prop(TavRpc::FetchPropResponses& sink, int32_t prop_id) override {
    auto answer = answers.find(prop_id);
    if (answer != answers.end()) {
      answer->second(sink);
    } else {
      TavRpc::PropsResource::fetch_prop(sink, prop_id);
    }
  }
  void put_prop(TavRpc::BasePropValue& value) override {
    if (calls != nullptr) calls->push_back("put " + std::to_string(value.prop_id()));
    if (put) put(value);
  }
  void abort_put_props(const std::vector<TavRpc::BasePropValue*>& failed) override {
    if (calls != nullptr) calls->push_back("abort " + std::to_string(failed.size()));
  }
  void start_put_props() override {
    if (calls != nullptr) calls->push_back("start");
  }
  void end_put_props() override {
    if (calls != nullptr) calls->push_back("end");
  }
  const std::set<int32_t>& supported_properties() const override { return ids; }
};

// The framework's reply with the program's part a program adds: each property straight to the provider.
class DirectFetchPropsIter : public TavRpc::FetchPropsIter {
 public:
  using TavRpc::FetchPropsIter::FetchPropsIter;
  void perform_fetch_prop(TavRpc::PropsResource* provider, int32_t prop_id) override {
    provider->fetch_prop(*this, prop_id);
  }
  void perform_fetch_prop_meta(TavRpc::PropsResource* provider, int32_t prop_id, int32_t meta_id) override {
    provider->fetch_meta(*this, prop_id, meta_id);
  }
};

// The reply of a fetch of `requests` from the provider (taken), as bytes, or "<failed>".
inline std::string fetch_reply(TavRpc::PropsResource* provider,
                               const std::vector<TavRpc::PropRequest>& requests) {
  DirectFetchPropsIter reply(provider, &requests, 0, TavRpc::StateItemPtr());
  return encoded([&](XDR* xdrs) { return reply.xdr(xdrs); });
}

// The bytes as XDR words, for comparisons that print readably.
inline std::vector<uint32_t> words(const std::string& bytes) {
  XdrReader in(bytes);
  std::vector<uint32_t> out;
  while (!in.at_end() && !in.failed()) out.push_back(in.u32());
  return out;
}

// An error body without resource or causes, of kind 0.
inline XdrWriter& error_body(XdrWriter& out, int32_t reason, const std::string& message) {
  return out.i32(reason).string(message).i32(-1).i32(0).i32(0);
}

}  // namespace tavrpc_test

#endif
