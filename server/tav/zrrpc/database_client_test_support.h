// Test support: a client of zrrpc for the tests of an installation whose PostgreSQL server goes away, stalls
// or never answers. One TCP connection with a logged-on session of the sample installation; each call
// answers in one text what the client was told, so that a test's table compares answers as texts: "stored",
// "s:<text>" or "empty:<type>" for a value, "<reason>:<message>" for a refusal, "no answer" when the server
// did not answer.
#ifndef ZRRPC_DATABASE_CLIENT_TEST_SUPPORT_H
#define ZRRPC_DATABASE_CLIENT_TEST_SUPPORT_H

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/storecommon/pg_own_cluster_test_support.h"
#include "platform/zrstore/store/fixture_reader.h"
#include "platform/zrstore/store/installation_builder.h"
#include "server/tav/zrrpc/property_test_support.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

namespace zrrpc_test {

// The text every answer of a store that failed carries.
constexpr char kStoreFailed[] = "The change-request store failed";

// Polls, a short pause apart, until the condition holds; false when it did not within about a minute.
template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 600; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// A cluster of the test's own (`cluster`) holding the sample installation, and a new home folder in the
// temporary folder, named from `prefix`, that names it (`home`); a fatal failure of the test when either
// cannot be made.
inline void make_sample_cluster(std::unique_ptr<storecommon::PgOwnCluster>& cluster, std::string& home,
                                const std::string& prefix) {
  cluster = std::make_unique<storecommon::PgOwnCluster>();
  ASSERT_TRUE(cluster->started()) << cluster->why();
  std::string folder = std::filesystem::temp_directory_path().string() + "/" + prefix + ".XXXXXX";
  const char* source = std::getenv("TAV_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  home = folder;
  try {
    zrstore::build_installation_pg(
        zrstore::read_fixture_file(std::string(source) + "/platform/zrstore/sample/sample_installation.xml"),
        home, false, cluster->conninfo());
  } catch (const storecommon::StoreError& e) {
    FAIL() << "the sample cannot be built on the cluster: " << e.operator_text();
  }
}

class DatabaseClient {
 public:
  static constexpr uint32_t kProcCreateTemp = 9;
  static constexpr uint32_t kProcDeliver = 10;
  static constexpr int kFirstField = 1000000;

  // Connects and logs on as the user; "" when logged on, else what the logon was told.
  std::string logon(unsigned short port, const std::string& user = "alice") {
    if (!connection_.connect_to("127.0.0.1", port)) return "no connection";
    RpcReply reply;
    if (!connection_.call(++xid_, kProcLogin, login_arguments({"SAMPL/DEFCT", user, "sample-" + user}),
                          reply) ||
        reply.accept_stat != SUCCESS)
      return "no answer";
    XdrReader in(reply.results);
    if (in.u32() != 0) return refusal(in);
    if (in.u32() != 16) return "no handle";
    session_ = in.rest();
    return std::string();
  }

  const std::string& session() const { return session_; }

  // The results of the call, none when the server did not answer.
  std::optional<std::string> call(uint32_t procedure, const std::string& arguments) {
    RpcReply reply;
    if (!connection_.call(++xid_, procedure, arguments, reply) || reply.accept_stat != SUCCESS)
      return std::nullopt;
    return reply.results;
  }

  // Correlator, session, locale and wtid.
  XdrWriter header() const { return XdrWriter().u32(0).raw(handle_of(session_)).string("en_US").i32(7); }

  // The Description of a stored record as the session reads it.
  std::string read_description(const std::string& record) {
    return read_field(target_by_names(32, {"Defect", record}));
  }

  // An edit of the stored Defect under Modify: "" with its state item's handle, else the refusal.
  std::string open_edit(const std::string& record, std::string& handle) {
    const std::optional<std::string> made =
        call(kProcCreateTemp, header()
                                  .raw(target_by_names(32, {"Defect", record}))
                                  .boolean(true)
                                  .raw(target_by_names(40, {"Defect", "Modify"}))
                                  .boolean(false)
                                  .bytes());
    if (!made) return "no answer";
    XdrReader in(*made);
    if (in.u32() != 0) return refusal(in);
    handle = in.string();
    return std::string();
  }

  // An edit of the stored Defect under Modify whose Description gets " <token>" appended to what the edit
  // read, delivered: "stored", or the first refusal met; the edit's state item is dropped.
  std::string append(const std::string& record, const std::string& token) {
    std::string handle;
    std::string answer = open_edit(record, handle);
    if (!answer.empty()) return answer;
    answer = read_field(target_by_handle(32, handle));
    if (answer.rfind("s:", 0) == 0 || answer.rfind("empty:", 0) == 0) {
      const std::string before = answer[0] == 's' ? answer.substr(2) : std::string();
      answer = put_field(handle, "Description", before + " " + token);
      if (answer.empty()) answer = deliver(handle);
    }
    call(kProcDeleteState, delete_state_arguments({handle_of(handle)}));
    return answer;
  }

  // Puts a text into the field of an edit: "" when taken, else the refusal (of the call or of the value).
  std::string put_field(const std::string& handle, const std::string& field, const std::string& text) {
    const std::optional<std::string> put =
        call(kProcPutProps, put_arguments(session_, target_by_handle(32, handle),
                                          {string_value(kFirstField, text)}, false, {{"FLD:", field}}));
    if (!put) return "no answer";
    XdrReader in(*put);
    if (in.u32() != 0) return refusal(in);
    if (in.u32() != 1) return "no result";
    return in.u32() == 0 ? std::string() : refusal(in);
  }

  // Delivers the edit: "stored", else the refusal.
  std::string deliver(const std::string& handle) {
    return delivered(
        call(kProcDeliver, header().boolean(true).i32(5).raw(handle_of(handle)).boolean(false).bytes()));
  }

  // Deletes the stored Defect through its Delete action: "stored" when done, else the refusal.
  std::string delete_record(const std::string& record) {
    return delivered(call(kProcDeliver, header()
                                            .boolean(true)
                                            .i32(7)
                                            .raw(target_by_names(32, {"Defect", record}))
                                            .raw(target_by_names(40, {"Defect", "Delete"}))
                                            .boolean(false)
                                            .bytes()));
  }

  // "<reason>:<message>" of the error body that follows.
  static std::string refusal(XdrReader& in) {
    const ErrorBody e = read_error_body(in);
    return std::to_string(e.reason) + ":" + e.message;
  }

 private:
  std::string read_field(const std::string& target) {
    const std::optional<std::string> fetched = call(
        kProcFetchProps, fetch_arguments(session_, target, {{kFirstField, {}}}, {{"FLD:", "Description"}}));
    if (!fetched) return "no answer";
    XdrReader in(*fetched);
    if (in.u32() != 0) return refusal(in);
    return in.u32() == 1 ? read_value(in) : "no value";
  }

  // A delivery's one result.
  static std::string delivered(const std::optional<std::string>& results) {
    if (!results) return "no answer";
    XdrReader in(*results);
    if (in.u32() != 0) return refusal(in);
    if (in.u32() != 1) return "no result";
    return in.u32() == 1 ? "stored" : refusal(in);
  }

  RpcConnection connection_;
  std::string session_;
  uint32_t xid_ = 0;
};

}  // namespace zrrpc_test

#endif  // ZRRPC_DATABASE_CLIENT_TEST_SUPPORT_H
