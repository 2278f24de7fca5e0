/*
 * Checks the record state item against a real record of the sample installation, opened afresh for
 * each test. One test compares requiredness before and after a snapshot; the other follows
 * temporary files through the item's destruction.
 */
#include "server/tav/zrrpc/records/record_state_item.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "lib/pellutil/fileutl.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_object_model.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/ustring_text.h"

namespace {

using ZrRpc::utext;

class RecordStateItemOnSample : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = zrstore::sample_logon(u"alice");
    AdSessionPtr real = session_->GetReal();
    const AdEntityDef* defect = LookupEntityDefOrFamily(real, u"Defect");
    ASSERT_NE(defect, nullptr);
    record_ = GetEntity(real, defect, u"DEFCT00000001");
    ASSERT_TRUE(record_);
  }

  // Declared first so that it is destroyed last, after the record and the session opened on it.
  zrstore::SampleHome home_;
  ZRSmartPtr<ZRSession> session_;
  AdEntityPtr record_;
};

TEST_F(RecordStateItemOnSample, RequirednessIsComparedOnlyWithWhatWasRecorded) {
  ZrRpc::RecordStateItem item(record_);
  EXPECT_EQ(item.entity(), record_);
  const Kesh::UString field = ZrRpc::from_om_text(record_->GetFieldNames().front());
  // Nothing is snapshot yet: no field counts as changed since the start of tracking.
  EXPECT_FALSE(item.requiredness_changed(field));
  // This false has another cause than the one above: the constructor did record the field, and its
  // requiredness is still the same.
  EXPECT_FALSE(item.reported_requiredness_changed(field));
  item.snapshot_requiredness();
  EXPECT_FALSE(item.requiredness_changed(field));
  EXPECT_FALSE(item.requiredness_changed(utext("NoSuchField")));
  EXPECT_FALSE(item.reported_requiredness_changed(utext("NoSuchField")));
}

TEST_F(RecordStateItemOnSample, TemporaryFilesGoWithTheItem) {
  Kesh::UString kept = Kesh::Fileutl::create_tmp_file(14);
  Kesh::UString first = Kesh::Fileutl::create_tmp_file(14);
  Kesh::UString second = Kesh::Fileutl::create_tmp_file(14);
  // The files are really created here, since a file that never existed would pass the later checks
  // for deletion.
  for (const Kesh::UString& path : {kept, first, second}) {
    std::FILE* file = std::fopen(ZrRpc::utf8_text(path).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  {
    // The item is the only owner of itself, so the end of this block runs its destructor.
    auto item = std::make_shared<ZrRpc::RecordStateItem>(record_);
    item->add_temp_file(first);
    item->add_temp_file(second);
    EXPECT_EQ(item->temp_files().size(), 2u);
  }
  auto exists = [](const Kesh::UString& path) {
    std::FILE* file = std::fopen(ZrRpc::utf8_text(path).c_str(), "rb");
    if (file != nullptr) {
      std::fclose(file);
    }
    return file != nullptr;
  };
  EXPECT_FALSE(exists(first));
  EXPECT_FALSE(exists(second));
  // This file was never added to the item, which shows that the destructor deletes just the listed
  // paths.
  EXPECT_TRUE(exists(kept));
  Kesh::Fileutl::delete_tmp_file(kept);
}

}  // namespace
