// Test-side helpers for the attachment messages: the sample installation with a user's login session
// registered as the server registers it, the database ids of the sample's attachments, and the bytes of
// references, handles and request headers.
#ifndef ZRRPC_ATTACHMENT_TEST_SUPPORT_H
#define ZRRPC_ATTACHMENT_TEST_SUPPORT_H

#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/sample_logon_test_support.h"
#include "server/tav/zrrpc/session_test_support.h"
#include "server/tav/zrrpc/target_resource_arg.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <memory>
#include <string>

#include "lib/tavrpcsvc/xdr/xdr_mem.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_object_model.h"

namespace zrrpc_test {

// The complete wire handle of a state item, registering it first.
inline std::string handle_bytes(const ZrRpc::StateItemPtr& item) {
  Kesh::Oid oid = item->oid().is_nil() ? ZrRpc::add_pointer_entry(item) : item->oid();
  return handle_of(std::string(reinterpret_cast<const char*>(&oid.bits()), 16));
}

inline bool file_exists(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

// The sample installation in a temporary home, alice's session in DEFCT, and her login session by handle.
class SampleAttachments : public SampleLogons {
 protected:
  static void SetUpTestSuite() {
    SampleLogons::SetUpTestSuite();
    login_ = std::make_shared<ZrRpc::LoginSession>(SampleInstallationTest::session_of(u"alice"),
                                                   ZrRpc::utext("SAMPL/DEFCT"), Kesh::UString());
    ad_ = login_->ad_session();
    const AdEntityDef* defect = LookupEntityDefOrFamily(ad_, u"Defect");
    defect_id_ = defect->GetDbId();
    record_ = GetEntity(ad_, defect, u"DEFCT00000001");
    record_id_ = record_->GetDbId();
    field_id_ = defect->LookupFieldDef(u"Attachments")->GetDbId();
    headline_id_ = defect->LookupFieldDef(u"Headline")->GetDbId();
    std::vector<AdAttachmentInfo> attachments = record_->GetAttachments(u"Attachments");
    crash_log_id_ = attachments.at(0).dbid;
    core_bin_id_ = attachments.at(1).dbid;
  }
  static void TearDownTestSuite() {
    if (!login_->oid().is_nil()) {
      ZrRpc::remove_pointer_entry(login_->oid());
    }
    record_.reset();
    ad_.reset();
    login_.reset();
    SampleLogons::TearDownTestSuite();
  }

  // Correlator, alice's session handle, locale and wtid.
  static std::string session_header() {
    return XdrWriter().u32(0).raw(handle_bytes(login_)).string("en_US").i32(0x2b).bytes();
  }

  // A reference decoded from its bytes after its type, as a request carries it.
  static std::unique_ptr<ZrRpc::TargetResourceArg> decode_target(int type, const std::string& bytes) {
    std::unique_ptr<ZrRpc::TargetResourceArg> target(new ZrRpc::TargetResourceArg());
    target->set_resource_type(type);
    std::string copy = bytes;
    XDR xdrs;
    xdrmem_create(&xdrs, &copy[0], static_cast<unsigned>(copy.size()), XDR_DECODE);
    EXPECT_TRUE(target->xdr(&xdrs));
    return target;
  }

  static inline std::shared_ptr<ZrRpc::LoginSession> login_;
  static inline AdSessionPtr ad_;
  static inline AdEntityPtr record_;
  static inline unsigned defect_id_ = 0;
  static inline unsigned record_id_ = 0;
  static inline unsigned field_id_ = 0;
  static inline unsigned headline_id_ = 0;
  static inline unsigned crash_log_id_ = 0;
  static inline unsigned core_bin_id_ = 0;
};

}  // namespace zrrpc_test

#endif
