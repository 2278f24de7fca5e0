// The facade's tests over a copy of the version-control stand-in's sample site: three web views,
// alice_Sample_dev (alice) and Sample_Integration (admin) Oxa views, bob_base (bob) a base one, each loading
// the scope "sample". No library source includes this file.
#ifndef WQWEB_WQW_SAMPLE_SITE_TEST_SUPPORT_H
#define WQWEB_WQW_SAMPLE_SITE_TEST_SUPPORT_H

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "platform/vcstore/base/test_home.h"
#include "platform/vcstore/site/nt_logon.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"

namespace wqweb_test {

inline std::string text_or_null(const char* text) { return text != nullptr ? text : "(null)"; }

class WqwSampleSite : public vcstore::TestHome {
 protected:
  void SetUp() override {
    TestHome::SetUp();
    vcstore::close_site_connections();
    std::filesystem::copy(source_home(), home_,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing |
                              std::filesystem::copy_options::copy_symlinks);
    vcstore::close_site_connections();
    act_as("alice");
  }
  void TearDown() override {
    unsetenv("VCSTORE_FAIL");
    nt_revert_to_self();
    vcstore::close_site_connections();
    TestHome::TearDown();
  }
  // The site each test copies.
  virtual std::string source_home() const { return VCSTORE_SAMPLE_HOME; }
  static void act_as(const char* login) { vcstore::set_process_identity(login); }
  std::string view_root(const char* tag) const { return home_ + "/views/" + tag; }
  std::string view_uuid(const char* tag) {
    WCM_Status status;
    const char* uuid = facade_.get_view_uuid(tag, pool_, status);
    EXPECT_TRUE(status.is_ok()) << status.text();
    return text_or_null(uuid);
  }

  WQW_WQase facade_;
  WCM_MemPool pool_;
};

}  // namespace wqweb_test

#endif  // WQWEB_WQW_SAMPLE_SITE_TEST_SUPPORT_H
