// The texts of query rows through the real program: whatever bytes the store holds, a row carries what
// SQLite's UTF-16 reading of them gives in UTF-8, up to its first U+0000, long texts cut to the limit in
// UTF-16 units; the record references of the rows carry their names the same way.
#include "server/tav/zrrpc/query/query_page_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lib/pellutil/selector.h"
#include "lib/pellutil/utf16_to_utf8.h"
#include "lib/pellutil/xmltag.h"
#include "platform/storecommon/sqlite_db.h"
#include "platform/zrstore/store/test_home.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/ustring_text.h"

using zrrpc_test::Page;
using zrrpc_test::Row;
using zrrpc_test::RpcReply;
using zrrpc_test::XdrWriter;
using T = Kesh::XmlTag;

namespace {

constexpr uint32_t kProcExecuteQuery = 7;
constexpr int kItems = 16;
constexpr int kLongTextLimit = 3;

const std::string kSmile = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

// The user database of the installation the tests build.
std::string g_userdb_path;

// What a row carries of stored text bytes: SQLite's UTF-16 reading, cut to `max_units` (0: whole), up to
// its first U+0000, in UTF-8 (nothing at all when the cut left half a surrogate pair).
std::string as_sent(const std::string& stored, size_t max_units) {
  std::unique_ptr<storecommon::SqliteDb> db = storecommon::SqliteDb::open(g_userdb_path, false);
  storecommon::SqliteStmt s(db->handle(), "SELECT ?1");
  s.bind_utf8(1, stored);
  EXPECT_TRUE(s.step());
  std::u16string units = s.text(0);
  if (max_units > 0 && units.size() > max_units) units.resize(max_units);
  units.resize(std::min(units.find(u'\0'), units.size()));
  return Kesh::utf16_to_utf8_string(units.data(), units.size());
}

std::string ns(T::Id tag) { return ZrRpc::utf8_text(T::lookup(tag).ns()); }

std::string item_name(int i) {
  char name[16];
  snprintf(name, sizeof name, "TEXTS%08d", i);
  return name;
}

class QueryTextsOverTheWire : public ::testing::Test {
 protected:
  struct Case {
    const char* what;
    std::string headline;  // stored as the item's Headline
    std::string notes;     // stored as its Notes, a long text
    std::string name;      // stored as its name, when not empty
  };

  static const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"plain", "plain ASCII longer than a word", "abcdef", ""},
        {"well formed", "\xC3\xA9\xE2\x82\xAC" + kSmile, "\xC3\xA9" + kSmile, "N\xC3\xA9" + kSmile},
        {"zero byte", std::string("a\0b", 3), std::string("\0abc", 4), std::string("N\0tail", 6)},
        {"stray continuation", "a\x80", "x\x80yz", "N\x80"},
        {"surrogate code point", "\xED\xA0\x80", "\xED\xA0\x80", "\xED\xA0\x80"},
        {"U+FFFE", "x\xEF\xBF\xBE", "\xEF\xBF\xBF", ""},
        {"overlong", "\xC0\xAF", "\xE0\x80\xAF", ""},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", ""},
        {"cut short", "ab\xE2\x82", "ab" + kSmile, ""},
        {"empty", "", "", ""},
    };
    return all;
  }

  static void SetUpTestSuite() {
    home_ = new zrstore::TestHome();
    std::string items;
    for (int i = 1; i <= kItems; ++i) items += "<record type=\"Item\" state=\"New\"/>";
    home_->build(
        "<installation><dbset name=\"QTX\"><userdb name=\"TEXTS\">"
        "<record-type name=\"Item\" kind=\"stateful\"><state name=\"New\"/>"
        "<field name=\"Headline\" type=\"short-string\"/><field name=\"Notes\" type=\"multiline-string\"/>"
        "<action name=\"Submit\" type=\"submit\" to=\"New\"/></record-type>" +
        items +
        "</userdb><user login=\"tess\" password=\"pw-tess\" subscribe-all=\"true\"/></dbset></installation>");
    store_cases();
    server_ = new zrrpc_test::ServerProcess();
    ASSERT_TRUE(server_->start({}, {"ZRSTORE_HOME=" + home_->path(), "TZ=UTC"}));
    ASSERT_TRUE(server_->read_handshake()) << server_->standard_error();
  }

  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete home_;
    home_ = nullptr;
  }

  // The bytes of every case go into the store as they are: SQLite keeps a text's bytes as given.
  static void store_cases() {
    std::unique_ptr<storecommon::SqliteDb> installation =
        storecommon::SqliteDb::open(home_->path() + "/installation.zrdb", false);
    storecommon::SqliteStmt file(installation->handle(), "SELECT file FROM userdb WHERE name = 'TEXTS'");
    ASSERT_TRUE(file.step());
    g_userdb_path = home_->path() + "/" + file.utf8(0);
    std::unique_ptr<storecommon::SqliteDb> db = storecommon::SqliteDb::open(g_userdb_path, false);
    int item = 0;
    for (const Case& c : cases()) {
      ++item;
      for (const char* field : {"Headline", "Notes"}) {
        storecommon::SqliteStmt put(
            db->handle(),
            "INSERT OR REPLACE INTO field_value(entity_id, field_id, position, value) "
            "SELECT e.id, f.id, 1, ?1 FROM entity e JOIN field_def f ON f.entity_def_id "
            "= e.entity_def_id WHERE e.name = ?2 AND f.name = ?3");
        put.bind_utf8(1, std::string(field) == "Headline" ? c.headline : c.notes)
            .bind_utf8(2, item_name(item))
            .bind_utf8(3, field);
        put.run();
      }
      if (!c.name.empty()) {
        storecommon::SqliteStmt rename(db->handle(), "UPDATE entity SET name = ?1 WHERE name = ?2");
        rename.bind_utf8(1, c.name).bind_utf8(2, item_name(item));
        rename.run();
      }
    }
  }

  std::string selector(const std::string& name, Kesh::Selector::namespace_t space) const {
    return ZrRpc::utf8_text(
        Kesh::Selector(space, ZrRpc::utext(name), Kesh::Selector::DOMAIN_ZR, ZrRpc::utext("QTX/TEXTS"))
            .to_string_with_domain());
  }

  // Every item's id, Headline and Notes, long texts cut to kLongTextLimit units, on one page.
  Page all_items(const std::string& session) {
    std::string xml = "<CTG:execute-query xmlns:CTG=\"" + ns(T::CTG_DEFINITION) + "\" xmlns:TEAM=\"" +
                      ns(T::TEAM_HREF) + "\"><CTG:definition><CTG:primary-record-type><TEAM:href>" +
                      selector("Item", Kesh::Selector::NS_RECORD) +
                      "</TEAM:href></CTG:primary-record-type><CTG:display-fields>";
    for (const char* field : {"id", "Headline", "Notes"}) {
      xml += "<CTG:column><CTG:field-path><CTG:field><CTG:definition>" +
             selector(std::string("Item/") + field, Kesh::Selector::NS_FIELD) +
             "</CTG:definition></CTG:field></CTG:field-path></CTG:column>";
    }
    xml += "</CTG:display-fields></CTG:definition><CTG:result-set-options><CTG:max-multiline-text-length>" +
           std::to_string(kLongTextLimit) +
           "</CTG:max-multiline-text-length></CTG:result-set-options></CTG:execute-query>";
    XdrWriter w;
    w.u32(0).raw(zrrpc_test::handle_of(session)).string("en_US").i32(7);
    w.i32(kItems + 1).boolean(false).boolean(false).string(xml);
    RpcReply reply;
    EXPECT_TRUE(connection_.call(++xid_, kProcExecuteQuery, w.bytes(), reply));
    Page page = zrrpc_test::read_page(reply.results);
    EXPECT_TRUE(page.well_formed);
    return page;
  }

  static inline zrstore::TestHome* home_ = nullptr;
  static inline zrrpc_test::ServerProcess* server_ = nullptr;
  zrrpc_test::RpcConnection connection_;
  uint32_t xid_ = 100;
};

TEST_F(QueryTextsOverTheWire, RowsCarryTheUtf16ReadingOfTheStoredBytes) {
  const std::string tess =
      zrrpc_test::QueryServers::login(connection_, xid_, server_, {"QTX/TEXTS", "tess", "pw-tess"});
  const Page page = all_items(tess);
  ASSERT_FALSE(page.error) << page.failure.message;
  ASSERT_EQ(page.rows.size(), static_cast<size_t>(kItems));
  int item = 0;
  for (const Case& c : cases()) {
    const Row& row = page.rows[static_cast<size_t>(item)];
    ++item;
    const std::string name = as_sent(c.name.empty() ? item_name(item) : c.name, 0);
    EXPECT_EQ(row.values,
              "3:" + name + "|3:" + as_sent(c.headline, 0) + "|3:" + as_sent(c.notes, kLongTextLimit))
        << c.what;
    EXPECT_EQ(row.record, "names:Item/" + name) << c.what;
  }
  // The oracle itself: well-formed bytes come back as they are, the rest as SQLite reads them.
  EXPECT_EQ(page.rows[1].values,
            "3:N\xC3\xA9" + kSmile + "|3:\xC3\xA9\xE2\x82\xAC" + kSmile + "|3:\xC3\xA9" + kSmile);
  EXPECT_EQ(page.rows[2].values, "3:N|3:a|3:");
  EXPECT_EQ(page.rows[8].values, "3:" + item_name(9) + "|3:" + as_sent("ab\xE2\x82", 0) + "|3:");
  EXPECT_EQ(page.rows[10].values, "3:" + item_name(11) + "|-|-");
}

}  // namespace
