/*
 * Looks up one sample record and checks that its fetcher joins record type and record with a
 * slash, once by name and once by dbid.
 */
#include "server/tav/zrrpc/props/name_id_fetcher.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/zrstore/metadata/ad_metadata.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_object_model.h"
#include "server/tav/zrrpc/ustring_text.h"

namespace {

TEST(RecordNameIdFetcher, RecordTypeAndRecordByNameAndByIds) {
  zrstore::SampleHome home;
  ZRSmartPtr<ZRSession> session = zrstore::sample_logon(u"alice");
  AdSessionPtr real = session->GetReal();
  const AdEntityDef* defect = LookupEntityDefOrFamily(real, u"Defect");
  ASSERT_NE(defect, nullptr);
  AdEntityPtr record = GetEntity(real, defect, u"DEFCT00000001");
  ASSERT_TRUE(record);

  // The fetcher keeps the raw pointer, so the smart pointer record must outlive it.
  ZrRpc::RecordNameIdFetcher fetcher(record.get());
  ZrRpc::NameIdFetcher& as_base = fetcher;
  EXPECT_EQ(ZrRpc::utf8_text(as_base.name()), "Defect/DEFCT00000001");
  EXPECT_EQ(ZrRpc::utf8_text(as_base.id()),
            std::to_string(defect->GetDbId()) + "/" + std::to_string(record->GetDbId()));
}

}  // namespace
