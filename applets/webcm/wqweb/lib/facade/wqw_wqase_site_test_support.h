// Test support for the facade's repository, property, element and listing methods: a small site built once
// per test program from the fixture below and copied into each test's home, and access to the facade's
// private listings.
//
// The site: realm TEST; users admin (administrator, group ops), alice and bob (group dev); the repository
// "\proj" (owner admin, group dev; element type c_source chosen for "*.c" and "*.h") holding
//   src/            a folder
//   src/b.c         alice's file (/trunk/0, /trunk/1)
//   src/A.c         a file (/trunk/1 labelled REL1, attribute Status "ok")
//   src/zdir/       a folder
//   src/alink       a link to zdir
//   src/flink       a link to b.c
//   docs/ with docs/guide.txt
//   docs_link       a link to docs
// with Ref hyperlinks from src/A.c to itself and (text "see") to docs/guide.txt; the private replicated
// repository "\far" (replicas "original" and "remote") holding x.c;
// and the web views alice_view (alice; src/b.c checked out unreserved) and bob_view (bob), both loading
// "proj".
#ifndef WQWEB_WQW_WQASE_SITE_TEST_SUPPORT_H
#define WQWEB_WQW_WQASE_SITE_TEST_SUPPORT_H

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_sample_site_test_support.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "platform/vcstore/base/test_home.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/site/nt_logon.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/tools/site_builder.h"
#include "platform/vcstore/tools/site_fixture.h"
#include "platform/vcstore/vob/vob_selector.h"

struct WQW_WQaseTestAccess {
  static void get_ls_list(WQW_WQase& facade, char* path, bool flag, WCM_MemPool& pool, cmd_ls_ent_s** out,
                          int& count, char dir[1024], WCM_Status& status) {
    facade.get_ls_list(path, flag, pool, out, count, dir, status);
  }
  static void get_vobs_from_view(WQW_WQase& facade, const char* root, WCM_MemPool& pool, char*** out,
                                 int& count, WCM_Status& status) {
    facade.get_vobs_from_view(root, pool, out, count, status);
  }
};

namespace wqw_test {

inline const char* listing_site_fixture() {
  return R"(<site realm="TEST" default-region="main">
  <region name="main"/>
  <group name="dev"/>
  <group name="ops"/>
  <user login="admin" full-name="Admin" password="pw-admin" group="ops" administrator="true"/>
  <user login="alice" full-name="Alice" password="pw-alice" group="dev"/>
  <user login="bob" full-name="Bob" password="pw-bob" group="dev"/>
  <vob tag="\proj" kind="plain" owner="admin" group="dev" mode="0775" public="true">
    <type kind="label" name="REL1"/>
    <type kind="attribute" name="Status" value-kind="text"/>
    <type kind="hyperlink" name="Ref"/>
    <type kind="element" name="c_source" name-rule="*.c *.h"/>
    <element path="src" kind="directory"/>
    <element path="src/b.c" kind="file" owner="alice">
      <version><contents>b one
</contents></version>
    </element>
    <element path="src/A.c" kind="file">
      <version><contents>A one
</contents><label name="REL1"/><attribute name="Status" value="ok"/></version>
    </element>
    <element path="src/zdir" kind="directory"/>
    <symlink path="src/alink" target="zdir"/>
    <symlink path="src/flink" target="b.c"/>
    <element path="docs" kind="directory"/>
    <element path="docs/guide.txt" kind="file">
      <version><contents>guide
</contents></version>
    </element>
    <symlink path="docs_link" target="docs"/>
    <hyperlink type="Ref" from="src/A.c" to="src/A.c"/>
    <hyperlink type="Ref" from="src/A.c" to="docs/guide.txt" from-text="see"/>
  </vob>
  <vob tag="\far" kind="plain" owner="admin" group="dev" mode="0775" public="false">
    <replica name="remote" host="elsewhere"/>
    <element path="x.c" kind="file"/>
  </vob>
  <view tag="alice_view" owner="alice" kind="web">
    <config-spec>select * checkedout
select * latest /trunk
load proj
</config-spec>
    <load scope="proj"/>
    <checkout path="proj/src/b.c" reserved="false" comment="edit b"/>
  </view>
  <view tag="bob_view" owner="bob" kind="web">
    <config-spec>select * checkedout
select * latest /trunk
load proj
</config-spec>
    <load scope="proj"/>
  </view>
</site>
)";
}

// A test over a copy of the listing site, acting as alice.
class ListingSite : public wqweb_test::WqwSampleSite {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/wqw_listing_site_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    template_home_ = std::string(pattern) + "/home";
    vcstore::build_site(vcstore::read_site_fixture_text(listing_site_fixture()), template_home_, false);
    vcstore::close_site_connections();
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(template_home_).parent_path(), ignored);
  }
  std::string source_home() const override { return template_home_; }
  std::string view_root(const char* tag = "alice_view") const { return WqwSampleSite::view_root(tag); }
  // The object a selector or path names, as the facade passes it.
  static WQW_WQase::VobObjectInfo object(const std::string& name) {
    WQW_WQase::VobObjectInfo info{};
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    vob_dbid_t element = 0;
    int kind = 0;
    EXPECT_EQ(cmd_resolve_general(name.c_str(), 0, 0, 0, &vob, &dbid, &element, &kind, nullptr, nullptr,
                                  nullptr, nullptr),
              0)
        << name;
    info.vob = vob;
    info.kind = static_cast<uint32_t>(kind);
    info.dbid = static_cast<uint32_t>(dbid);
    info.element_dbid = static_cast<uint32_t>(kind == 2 || kind == 4 || kind == 5 ? dbid : element);
    return info;
  }

  static std::string template_home_;
};

inline std::string ListingSite::template_home_;

}  // namespace wqw_test

#endif  // WQWEB_WQW_WQASE_SITE_TEST_SUPPORT_H
