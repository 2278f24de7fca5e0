// Test-side: a suite's shared copy of the sample installation with one object-model session per user of
// DEFCT, the users named in UTF-8 as the server's own texts carry them.
#ifndef ZRRPC_SAMPLE_LOGON_TEST_SUPPORT_H
#define ZRRPC_SAMPLE_LOGON_TEST_SUPPORT_H

#include "server/tav/zrrpc/object_model_text.h"

#include <string>

#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_object_model.h"

namespace zrrpc_test {

class SampleLogons : public zrstore::SampleInstallationTest {
 protected:
  static AdSessionPtr session_of(const std::string& user) {
    return SampleInstallationTest::session_of(ZrRpc::om_text(ZrRpc::utext(user)))->GetReal();
  }
};

}  // namespace zrrpc_test

#endif
