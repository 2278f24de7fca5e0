// Test-side reader of query pages (execute_query, zr_get_my_activity_list), with the chunk stream of a
// chart or result file.
#ifndef ZRRPC_QUERY_PAGE_TEST_SUPPORT_H
#define ZRRPC_QUERY_PAGE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/pellutil/selector.h"
#include "lib/pellutil/xmltag.h"
#include "platform/zrstore/store/test_home.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/session_test_support.h"
#include "server/tav/zrrpc/ustring_text.h"

namespace zrrpc_test {

// One column value as text: "-" none, "ref:<type>:<text>", "<value type>:<text>".
// One row: its number, its values joined by "|", and its record reference ("" none, "names:<type>/<id>",
// "ids:<type>/<record>").
struct Row {
  int32_t number;
  std::string values;
  std::string record;
};

struct Page {
  bool error = false;
  ErrorBody failure;
  bool has_count = false;
  int32_t count = 0;
  std::vector<int32_t> types;
  std::vector<std::string> names;
  bool rows_follow = false;
  std::vector<Row> rows;
  std::string handle;
  bool well_formed = true;
  std::vector<int32_t> chunks;
  std::string file;
  bool tail_error = false;
};

// A page of execute_query or zr_get_my_activity_list. With a chunk size, a reply without rows carries the
// chunk stream of a chart or result file: its bytes go to `file` and its chunk sizes to `chunks`, or an error
// item to `tail_error` (no handle follows it).
inline Page read_page(const std::string& body, int32_t chunk_size = 0) {
  Page page;
  XdrReader in(body);
  if (in.u32() != 0) {
    page.error = true;
    page.failure = read_error_body(in);
    return page;
  }
  page.has_count = in.u32() != 0;
  if (page.has_count) page.count = in.i32();
  in.u32();  // limited
  in.i32();  // soft
  in.i32();  // hard
  for (int32_t n = in.i32(); n > 0 && !in.failed(); --n) page.types.push_back(in.i32());
  for (int32_t n = in.i32(); n > 0 && !in.failed(); --n) page.names.push_back(in.string());
  page.rows_follow = in.u32() != 0;
  if (!page.rows_follow && chunk_size > 0) {
    for (;;) {
      if (in.u32() != 0) {
        page.tail_error = true;
        page.failure = read_error_body(in);
        page.well_formed = in.at_end() && !in.failed();
        return page;
      }
      const std::string chunk = in.string();
      page.chunks.push_back(static_cast<int32_t>(chunk.size()));
      page.file += chunk;
      if (static_cast<int32_t>(chunk.size()) < chunk_size || in.failed()) break;
    }
    page.handle = in.string();
    page.well_formed = in.at_end() && !in.failed();
    return page;
  }
  while (in.u32() == 1 && !in.failed()) {
    Row row{in.i32(), std::string(), std::string()};
    bool first = true;
    while (in.u32() == 1 && !in.failed()) {
      const uint32_t kind = in.u32();
      std::string value;
      if (kind == 0) {
        in.u32();
        value = "ref:" + in.string();
        value += ":" + in.string();
      } else if (kind == 1) {
        value = std::to_string(in.u32());
        value += ":" + in.string();
      } else {
        value = "-";
      }
      row.values += (first ? "" : "|") + value;
      first = false;
    }
    if (in.u32() != 0) {
      in.u32();  // resource type
      if (in.u32() == 2) {
        row.record = "ids:" + std::to_string(in.u32());
        row.record += "/" + std::to_string(in.u32());
      } else {
        row.record = "names:" + in.string();
        row.record += "/" + in.string();
      }
    }
    page.rows.push_back(row);
  }
  page.handle = in.string();
  page.well_formed = in.at_end() && !in.failed();
  return page;
}

// The text of the selector of `name` in the namespace, in the repository ("SET/DATABASE").
inline std::string query_selector(const std::string& repository, const std::string& name,
                                  Kesh::Selector::namespace_t space) {
  return ZrRpc::utf8_text(
      Kesh::Selector(space, ZrRpc::utext(name), Kesh::Selector::DOMAIN_ZR, ZrRpc::utext(repository))
          .to_string_with_domain());
}

// A CTG:column of `type`'s field, its field path followed by `more` (a CTG:sort-info ...).
inline std::string query_column(const std::string& repository, const std::string& type,
                                const std::string& field, const std::string& more = std::string()) {
  return "<CTG:column><CTG:field-path><CTG:field><CTG:definition>" +
         query_selector(repository, type + "/" + field, Kesh::Selector::NS_FIELD) +
         "</CTG:definition></CTG:field></CTG:field-path>" + more + "</CTG:column>";
}

// A request document: an inline definition of `type` with the columns (query_column) and the filter, then
// the options.
inline std::string query_request(const std::string& repository, const std::string& type,
                                 const std::string& columns, const std::string& filter = std::string(),
                                 const std::string& options = std::string()) {
  using T = Kesh::XmlTag;
  std::string xml = "<CTG:execute-query xmlns:CTG=\"" + ZrRpc::utf8_text(T::lookup(T::CTG_DEFINITION).ns()) +
                    "\" xmlns:TEAM=\"" + ZrRpc::utf8_text(T::lookup(T::TEAM_HREF).ns()) +
                    "\"><CTG:definition><CTG:primary-record-type><TEAM:href>" +
                    query_selector(repository, type, Kesh::Selector::NS_RECORD) +
                    "</TEAM:href></CTG:primary-record-type><CTG:display-fields>" + columns +
                    "</CTG:display-fields>";
  if (!filter.empty()) xml += "<CTG:filtering>" + filter + "</CTG:filtering>";
  return xml + "</CTG:definition>" + options + "</CTG:execute-query>";
}

// A request document of declared SQL: an inline definition of `type` whose rows are those of `sql`
// (XML-escaped).
inline std::string declared_query_request(const std::string& repository, const std::string& type,
                                          const std::string& sql) {
  using T = Kesh::XmlTag;
  return "<CTG:execute-query xmlns:CTG=\"" + ZrRpc::utf8_text(T::lookup(T::CTG_DEFINITION).ns()) +
         "\" xmlns:TEAM=\"" + ZrRpc::utf8_text(T::lookup(T::TEAM_HREF).ns()) +
         "\"><CTG:definition><CTG:primary-record-type><TEAM:href>" +
         query_selector(repository, type, Kesh::Selector::NS_RECORD) +
         "</TEAM:href></CTG:primary-record-type><CTG:sql>" + sql +
         "</CTG:sql></CTG:definition></CTG:execute-query>";
}

// The session header of an execute_query call.
inline XdrWriter query_call_header(const std::string& session) {
  XdrWriter w;
  w.u32(0).raw(handle_of(session)).string("en_US").i32(7);
  return w;
}

// The arguments of execute_query's first call: the session header, the page size and the request.
inline std::string first_query_call(const std::string& session, int page_size, const std::string& request) {
  return query_call_header(session).i32(page_size).boolean(false).boolean(false).string(request).bytes();
}

// The arguments of a call that continues the query of the handle's 16 bytes.
inline std::string next_query_call(const std::string& session, int page_size, const std::string& handle) {
  return query_call_header(session).i32(page_size).boolean(true).raw(handle_of(handle)).bytes();
}

// One execute_query call (procedure 7) over the connection: its page, which must come well formed.
inline Page execute_query(RpcConnection& connection, uint32_t xid, const std::string& arguments) {
  RpcReply reply;
  EXPECT_TRUE(connection.call(xid, 7, arguments, reply));
  EXPECT_EQ(reply.accept_stat, SUCCESS);
  Page page = read_page(reply.results);
  EXPECT_TRUE(page.well_formed);
  return page;
}

// An installation generated from a fixture and a copy of the sample, each served by its own zrrpc in UTC.
class QueryServers {
 public:
  explicit QueryServers(const std::string& fixture) {
    generated_home_.build(fixture);
    start(generated_, generated_home_);
    sample_home_.copy_sample();
    start(sample_, sample_home_);
  }
  ServerProcess* generated() { return &generated_; }
  ServerProcess* sample() { return &sample_; }
  // The sample's copy, for statements of a test's own in its databases.
  const zrstore::TestHome& sample_home() const { return sample_home_; }

  // Logs on over the connection to the server; answers the session's 16 handle bytes.
  static std::string login(RpcConnection& connection, uint32_t& xid, ServerProcess* server,
                           const LoginRequest& request) {
    EXPECT_TRUE(connection.connect_to("127.0.0.1", server->port()));
    const std::string handle = login_handle(connection, ++xid, request);
    EXPECT_EQ(handle.size(), 16u) << request.user;
    return handle;
  }

 private:
  static void start(ServerProcess& server, zrstore::TestHome& home) {
    EXPECT_TRUE(server.start({}, {"ZRSTORE_HOME=" + home.path(), "TZ=UTC"}));
    EXPECT_TRUE(server.read_handshake()) << server.standard_error();
  }

  zrstore::TestHome generated_home_;
  zrstore::TestHome sample_home_;
  ServerProcess generated_;
  ServerProcess sample_;
};

}  // namespace zrrpc_test

#endif
