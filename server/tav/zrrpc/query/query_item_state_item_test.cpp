/*
 * Checks items that stand for a query, a folder, a report or a report format: what each
 * constructor stores, how content is copied, what destroying an item does to its folder, and how a
 * reference by handle names it. Every test runs on the fixture's sample home with a session logged
 * on before the test body, and stored items take their buckets from that session by path. The last
 * test sends an item through the handle registry: registered, its handle bytes decoded as a
 * target, a selector asked for, then removed.
 */
#include "server/tav/zrrpc/query/query_item_state_item.h"

#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/message_test_support.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/query/workspace_buckets.h"
#include "server/tav/zrrpc/target_resource_arg.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "lib/pellutil/tav_exception.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_object_model.h"

namespace {

using ZrRpc::QueryItemStateItem;
using ZrRpc::utext;
using ZrRpc::utf8_text;

// Copies exactly text.size() bytes and adds no terminator, so the length has to travel beside the
// pointer. Zero bytes inside the text are copied like the others.
std::unique_ptr<unsigned char[]> bytes_of(const std::string& text) {
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[text.size()]);
  std::memcpy(bytes.get(), text.data(), text.size());
  return bytes;
}

class QueryItems : public ::testing::Test {
 protected:
  void SetUp() override { session_ = zrstore::sample_logon(u"alice"); }
  AdBucketPtr at(const char* path) {
    AdBucketPtr bucket;
    ZrRpc::find_bucket_by_path(session_->GetReal(), utext(path), bucket);
    return bucket;
  }

  // Declared before session_, so it is destroyed after it: the smart pointer lets go of the
  // session while the home still exists.
  zrstore::SampleHome home_;
  ZRSmartPtr<ZRSession> session_;
};

TEST_F(QueryItems, ConstructorsSetWhatTheItemHolds) {
  AdBucketPtr query = at("Public Queries/All Defects");
  ASSERT_TRUE(query);
  AdQueryDefPtr def;
  ZrRpc::bucket_query_def(query, def);
  ZRSmartPtr<ZRReportDef> report = ZRReportDef::Build();
  // The explicit 26 keeps the zero byte and the tail after it: 21 bytes up to the line end, 1
  // zero, 4 of tail. Built from the literal alone, the string would stop at 21.
  const std::string format("Headline: %Headline%\n\0tail", 26);

  struct Case {
    const char* what;
    std::function<QueryItemStateItem*()> make;
    int kind;
    bool has_query_def;
    bool has_bucket;
    bool has_report_def;
    bool has_content;
    int content_length;
  };
  // The factories capture by reference, so they add no reference to the report definition, and the
  // count checked after the loop stays exact. A length of -3 still counts as content, but of
  // length 0.
  const Case cases[] = {
      {"name and kind", [] { return new QueryItemStateItem(utext("New Query"), 1); }, 1, false, false, false,
       false, 0},
      {"stored query", [&] { return new QueryItemStateItem(utext("All Defects"), def, query, 1); }, 1, true,
       true, false, false, 0},
      {"report format content",
       [&] { return new QueryItemStateItem(utext("Summary"), 0x200, bytes_of(format), 26); }, 0x200, false,
       false, false, true, 26},
      {"content of a negative length",
       [&] { return new QueryItemStateItem(utext("Bad"), 0x200, bytes_of("x"), -3); }, 0x200, false, false,
       false, true, 0},
      {"report from a report definition", [&] { return new QueryItemStateItem(utext("Report"), report); },
       0x100, false, false, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes ownership of the raw pointer from the factory. The item dies at the end of each pass,
    // so whatever reference it held on the report definition has to be gone before the final count
    // of 1.
    std::unique_ptr<QueryItemStateItem> item(c.make());
    EXPECT_EQ(item->kind(), c.kind);
    EXPECT_EQ(static_cast<bool>(item->query_def()), c.has_query_def);
    EXPECT_EQ(static_cast<bool>(item->bucket()), c.has_bucket);
    EXPECT_EQ(item->report_def() != nullptr, c.has_report_def);
    EXPECT_EQ(item->has_content(), c.has_content);
    EXPECT_EQ(item->content_length(), c.content_length);
    EXPECT_FALSE(item->is_modified());
    EXPECT_FALSE(item->permission_set());
    EXPECT_TRUE(item->oid().is_nil());
  }
  // The item holds its own reference of the report definition.
  EXPECT_EQ(report->GetRefCount(), 1);
}

// The format has a zero byte and a 0xff in it, so a copy that stopped at a terminator or altered
// high bytes would fail the comparison.
TEST_F(QueryItems, CopiedContentKeepsItsLengthAndBytes) {
  const std::string format("Headline: %Headline%\n\0\xff tail", 27);
  QueryItemStateItem original(utext("Summary"), 0x200, bytes_of(format), static_cast<int>(format.size()));
  std::unique_ptr<unsigned char[]> copy = original.copy_content();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.get()), format.size()), format);
  // The copy is one byte longer than the content and ends in a zero that content_length() does not
  // count.
  EXPECT_EQ(copy[format.size()], 0);

  // A copied report format made from that copy gives the same bytes back.
  QueryItemStateItem copied(utext("Copy of Summary"), 0x200, std::move(copy), original.content_length());
  EXPECT_EQ(copied.content_length(), original.content_length());
  std::unique_ptr<unsigned char[]> again = copied.copy_content();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.get()), format.size()), format);

  // An item without content copies to the single zero byte.
  QueryItemStateItem empty(utext("Query"), 1);
  EXPECT_EQ(empty.copy_content()[0], 0);
}

TEST_F(QueryItems, DestroyingAFolderItemRevertsItsUncommittedPermissions) {
  AdBucketPtr folder = at("Public Queries/Reports");
  ASSERT_TRUE(folder);
  AdFolderPtr om_folder = AdFolder::LookupFolderFromBucket(folder);
  // Leaves a permission change pending on the folder. It must survive the query item's destruction
  // below, since the folder item's check needs something left to revert.
  om_folder->SetPermission(2, 1);
  auto query_item = std::make_unique<QueryItemStateItem>(utext("All Defects"), AdQueryDefPtr(),
                                                         at("Public Queries/All Defects"), 1);
  query_item.reset();
  EXPECT_TRUE(om_folder->HasUncommittedPermissions()) << "a query item leaves the folder alone";

  // Kind 4 with the folder's own bucket: destroying this item is what drops the pending change,
  // seen through the om_folder pointer taken earlier.
  auto folder_item = std::make_unique<QueryItemStateItem>(utext("Reports"), AdQueryDefPtr(), folder, 4);
  folder_item.reset();
  EXPECT_FALSE(om_folder->HasUncommittedPermissions());

  // An item that outlives its session goes without a failure.
  AdFolderPtr again = AdFolder::LookupFolderFromBucket(folder);
  // Makes a change pending again, so that the destructor has something to revert when the session
  // is already gone.
  again->SetPermission(2, 1);
  folder_item = std::make_unique<QueryItemStateItem>(utext("Reports"), AdQueryDefPtr(), folder, 4);
  ZRSession::Unbuild(session_);
  EXPECT_NO_THROW(folder_item.reset());
}

TEST_F(QueryItems, ReferenceByHandleIsNamedByItsWorkspaceNameOrItsOwnName) {
  struct Case {
    const char* what;
    std::function<ZrRpc::StateItemPtr()> make;
    const char* selector;  // null: the checked cast fails
  };
  // The stored item is called "x", yet its selector must carry the name found in the workspace.
  // The unsaved one has no bucket, so its own name is used, with its slash and colon as they are.
  const Case cases[] = {
      {"stored item",
       [&] {
         return std::make_shared<QueryItemStateItem>(utext("x"), AdQueryDefPtr(),
                                                     at("Public Queries/Defects by Priority"), 2);
       },
       "zr.query:Defects by Priority@SAMPL/DEFCT"},
      {"unsaved item keeps its name unescaped",
       [] { return std::make_shared<QueryItemStateItem>(utext("Drafts/New:1"), 1); },
       "zr.query:Drafts/New:1@SAMPL/DEFCT"},
      {"another kind of item", [] { return std::make_shared<ZrRpc::StateItem>(); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZrRpc::StateItemPtr item = c.make();
    const Kesh::Oid oid = ZrRpc::add_pointer_entry(item);
    const std::string bits(reinterpret_cast<const char*>(&oid.bits()), 16);
    ZrRpc::TargetResourceArg target;
    target.set_resource_type(36);
    // After the leading 3 come the length 16 and the handle's 16 bytes, which need no XDR padding
    // because 16 is a multiple of four.
    ASSERT_TRUE(zrrpc_test::decode_with(zrrpc_test::XdrWriter().u32(3).u32(16).raw(bits).bytes(),
                                        [&](XDR* xdrs) { return target.xdr(xdrs); }));
    // Gives the two names that end the expected selectors, as in "@SAMPL/DEFCT".
    target.set_context(utext("SAMPL"), utext("DEFCT"));
    if (c.selector != nullptr) {
      EXPECT_EQ(utf8_text(target.selector()), c.selector);
    } else {
      // Decoding accepts a handle of any registered item; the wrong type shows only when the
      // selector is asked for.
      EXPECT_THROW(target.selector(), Kesh::TAVException);
    }
    ZrRpc::remove_pointer_entry(oid);
  }
}

}  // namespace
