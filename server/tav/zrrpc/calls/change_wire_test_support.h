// Test-side helpers for the attachment and delivery procedures through the real program: a server over a
// copy of the sample installation with a temporary folder of its own, logins, the bytes of the requests and
// readers of their replies.
#ifndef ZRRPC_CHANGE_WIRE_TEST_SUPPORT_H
#define ZRRPC_CHANGE_WIRE_TEST_SUPPORT_H

#include "server/tav/zrrpc/property_test_support.h"
#include "server/tav/zrrpc/sample_server_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zrrpc_test {

constexpr uint32_t kProcDeliver = 10;
constexpr uint32_t kProcGetAttachment = 13;
constexpr uint32_t kProcMakeAttachment = 14;
constexpr uint32_t kProcResolveAttachment = 15;

using wire::folder_names;

// The numbers of a "/"-separated id text ("12/3/40").
inline std::vector<uint32_t> split_ids(const std::string& text) {
  std::vector<uint32_t> ids;
  size_t start = 0;
  for (;;) {
    const size_t slash = text.find('/', start);
    ids.push_back(static_cast<uint32_t>(std::stoul(text.substr(start, slash - start))));
    if (slash == std::string::npos) {
      return ids;
    }
    start = slash + 1;
  }
}

// One server per suite over its own copy of the sample installation; its temporary files go to a folder the
// tests can look into.
class SampleServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new TempDir("zrrpc-change");
    server_ =
        new SampleServerProcess({"TMPDIR=" + tmp_->path(), "TMP=" + tmp_->path(), "TEMP=" + tmp_->path()});
    ASSERT_TRUE(server_->started()) << server_->standard_error();
  }

  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete tmp_;
    tmp_ = nullptr;
  }

  void SetUp() override { ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_->port())); }

  RpcReply call(uint32_t procedure, const std::string& arguments) {
    RpcReply reply;
    EXPECT_TRUE(connection_.call(++xid_, procedure, arguments, reply)) << server_->standard_error();
    EXPECT_EQ(reply.accept_stat, SUCCESS) << "procedure " << procedure;
    return reply;
  }

  // The 16 bytes of a new login session of the user in SAMPL/<database>.
  std::string login(const std::string& user, const std::string& database = "DEFCT") {
    return login_handle(connection_, ++xid_, {"SAMPL/" + database, user, "sample-" + user});
  }

  // Correlator, session, locale and wtid: the plain header of a session request.
  static XdrWriter header(const std::string& session16) {
    XdrWriter w;
    w.u32(0).raw(handle_of(session16)).string("en_US").i32(7);
    return w;
  }

  // The error of a reply that failed as a whole; reason -1 when it did not fail.
  static ErrorBody error_of(const RpcReply& reply) {
    XdrReader in(reply.results);
    if (in.u32() == 0) {
      ErrorBody none;
      none.reason = -1;
      return none;
    }
    return read_error_body(in);
  }

  // Uploads `content` in chunks of `chunk` bytes into the folder target; the reply as it came.
  RpcReply make_attachment(const std::string& session16, const std::string& folder_target,
                           const std::string& name, const std::string& comment, const std::string& content,
                           int chunk) {
    XdrWriter w = header(session16);
    w.raw(folder_target).string(name).string(comment).i32(chunk);
    for (size_t at = 0; at < content.size(); at += static_cast<size_t>(chunk)) {
      w.string(content.substr(at, static_cast<size_t>(chunk)));
    }
    w.i32(0);
    return call(kProcMakeAttachment, w.bytes());
  }

  // The state handle (16 bytes) and the four names of a make_attachment reply; empty when it failed.
  struct Made {
    std::string handle;
    std::vector<std::string> names;
  };
  static Made made_of(const RpcReply& reply) {
    Made made;
    XdrReader in(reply.results);
    if (in.u32() != 0 || in.u32() != 16) {
      return made;
    }
    std::string handle = in.rest().substr(0, 16);
    XdrReader names(in.rest().substr(16));
    for (int i = 0; i < 4; ++i) {
      made.names.push_back(names.string());
    }
    EXPECT_TRUE(names.at_end() && !names.failed());
    made.handle = handle;
    return made;
  }

  // The content get_attachment streams in chunks of `chunk` bytes; "err:<reason>:<message>" for an error
  // item.
  std::string get_content(const std::string& session16, const std::string& target, int chunk) {
    RpcReply reply = call(kProcGetAttachment, header(session16).raw(target).i32(chunk).bytes());
    XdrReader in(reply.results);
    if (in.u32() != 0) {
      ErrorBody e = read_error_body(in);
      return "err:" + std::to_string(e.reason) + ":" + e.message;
    }
    std::string content;
    for (;;) {
      if (in.u32() != 0) {
        ErrorBody e = read_error_body(in);
        return "err:" + std::to_string(e.reason) + ":" + e.message;
      }
      std::string piece = in.string();
      EXPECT_LE(piece.size(), static_cast<size_t>(chunk));
      content += piece;
      if (in.failed() || piece.size() < static_cast<size_t>(chunk)) {
        break;
      }
    }
    EXPECT_TRUE(in.at_end() && !in.failed());
    return content;
  }

  // The values of a fetch of plain property ids.
  std::vector<std::string> fetch(const std::string& session16, const std::string& target,
                                 const std::vector<int>& ids) {
    std::vector<Requested> props;
    for (int id : ids) {
      props.push_back({id, {}});
    }
    RpcReply reply = call(kProcFetchProps, fetch_arguments(session16, target, props));
    XdrReader in(reply.results);
    std::vector<std::string> values;
    if (in.u32() != 0) {
      ErrorBody e = read_error_body(in);
      values.push_back("error reply " + std::to_string(e.reason) + " " + e.message);
      return values;
    }
    for (size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(in.u32(), 1u) << ids[i];
      values.push_back(read_value(in));
    }
    EXPECT_EQ(in.u32(), 0u);
    return values;
  }

  // The per-value results of a put: "ok" or "<reason>". Field values are named by the dynamic names.
  std::vector<std::string> put(const std::string& session16, const std::string& target,
                               const std::vector<PutValue>& values, const DynamicNames& names = {}) {
    RpcReply reply = call(kProcPutProps, put_arguments(session16, target, values, false, names));
    XdrReader in(reply.results);
    std::vector<std::string> results;
    if (in.u32() != 0) {
      results.push_back("error reply " + std::to_string(read_error_body(in).reason));
      return results;
    }
    while (in.u32() == 1 && !in.failed()) {
      if (in.u32() == 0) {
        results.push_back("ok");
      } else {
        results.push_back(std::to_string(read_error_body(in).reason));
      }
    }
    return results;
  }

  static inline TempDir* tmp_ = nullptr;
  static inline SampleServerProcess* server_ = nullptr;
  RpcConnection connection_;
  uint32_t xid_ = 100;
};

}  // namespace zrrpc_test

#endif
