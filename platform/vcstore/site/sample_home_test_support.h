// A copy of the sample site (sample/sample_site.xml, built into VCSTORE_SAMPLE_HOME) as the home of one
// test, removed after it; the process acts as the user given to act_as.
#ifndef VCSTORE_SAMPLE_HOME_TEST_SUPPORT_H
#define VCSTORE_SAMPLE_HOME_TEST_SUPPORT_H

#include "platform/vcstore/base/test_home.h"
#include "platform/vcstore/site/nt_logon.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/vob/vob_ob.h"

#include <filesystem>
#include <string>

namespace vcstore {

class SampleHomeTest : public TestHome {
 protected:
  void SetUp() override {
    TestHome::SetUp();
    close_site_connections();
    std::filesystem::copy(VCSTORE_SAMPLE_HOME, home_, std::filesystem::copy_options::recursive);
  }
  void TearDown() override {
    vob_ob_close_idle();
    nt_revert_to_self();
    close_site_connections();
    TestHome::TearDown();
  }

  static void act_as(const char* login) { set_process_identity(login); }
  // The copy-area root of a view of the sample.
  std::string view_root(const std::string& tag) const { return home_ + "/views/" + tag; }
};

}  // namespace vcstore

#endif  // VCSTORE_SAMPLE_HOME_TEST_SUPPORT_H
