/*
 * Checks how a delivery request is decoded from hand-built bytes: a session header, a run of
 * entries and an end mark. A table of requests compares each operation's printed text and the
 * number of bytes used, and further tests cover refused kind codes, the items and ARM transactions
 * the operations hold, and the database text. The handles in the requests name items in the shared
 * registry, so an item has to be registered before its handle is written and removed again when
 * the test is done.
 */
#include "server/tav/zrrpc/records/deliver_change_context_args.h"

#include "server/tav/zrrpc/arm_registrars.h"
#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/message_test_support.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/session_test_support.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/pellutil/tav_exception.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_object_model.h"

namespace {

using ZrRpc::utf8_text;
using zrrpc_test::decode_with;
using zrrpc_test::XdrWriter;

// The header carries no session handle, so these requests decode without a login. The 9 comes back
// in the trace text as "wtid:9".
const std::string kHeader = XdrWriter().u32(0).raw(zrrpc_test::none_handle()).string("en_US").i32(9).bytes();

// A state item of no particular kind: the operations keep whatever the handle names.
class PlainItem : public ZrRpc::StateItem {};

// Keeps two registered items, so that a test can tell which handle ended up in which place of an
// operation.
class DeliverChangeContextArgsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto* item : {&first_, &second_}) {
      *item = std::make_shared<PlainItem>();
      // Registration gives the item its id. The handles and expected texts are built from that id,
      // so it has to happen before any request is written.
      ZrRpc::add_pointer_entry(*item);
    }
  }
  // The registry is shared beyond this fixture and holds the items itself, so the entries must be
  // taken out by id or they would outlive the test.
  void TearDown() override {
    ZrRpc::remove_pointer_entry(first_->oid());
    ZrRpc::remove_pointer_entry(second_->oid());
  }

  // Builds the wire handle from the raw bytes of the item's id. It does not register the item, so
  // the id must already be set.
  static std::string handle(const ZrRpc::StateItemPtr& item) {
    const Kesh::Oid oid = item->oid();
    const auto& bits = oid.bits();
    return zrrpc_test::handle_of(std::string(reinterpret_cast<const char*>(&bits), sizeof bits));
  }

  ZrRpc::StateItemPtr first_;
  ZrRpc::StateItemPtr second_;
};

// One list entry: the TRUE flag that announces it, the kind code and the body as given. An empty
// body leaves just the flag and the code.
std::string entry(int kind, const std::string& body) {
  return XdrWriter().boolean(true).i32(kind).raw(body).bytes();
}

// The FALSE flag that closes the list; by itself it is a complete empty list.
std::string end() { return XdrWriter().boolean(false).bytes(); }

// Runs every kind code from 0 to 11 through the decoder, along with lists that are empty, mixed or
// cut short.
TEST_F(DeliverChangeContextArgsTest, EachKindReadsItsBodyAndPrintsItself) {
  const std::string first = first_->oid_string();
  const std::string second = second_->oid_string();
  const std::string none = zrrpc_test::none_handle();
  // The second number gives the form of the reference: 2 is followed by ids, 1 by names. In the
  // printed text the parts not sent show as 0 in the id form and as NULL in the name form.
  const std::string query_by_id = XdrWriter().u32(36).u32(2).u32(12).bytes();
  const std::string query_text =
      "target_resource_arg:(op_type(36) rectype(0) target_name(12) attachment_folder(0) attachment(0))";
  const std::string record = XdrWriter().u32(32).u32(1).string("Defect").string("DEFCT00000003").bytes();
  const std::string record_text =
      "target_resource_arg:(op_type(32) rectype(Defect) target_name(DEFCT00000003) "
      "attachment_folder(NULL) attachment(NULL))";
  const std::string action = XdrWriter().u32(40).u32(1).string("Defect").string("Delete").bytes();
  const std::string action_text =
      "target_resource_arg:(op_type(40) rectype(Defect) target_name(Delete) "
      "attachment_folder(NULL) attachment(NULL))";
  // A dynamic list is named by a single string, which lands in target_name and leaves rectype
  // NULL.
  const std::string list = XdrWriter().u32(43).u32(1).string("Platforms").bytes();
  const std::string list_text =
      "target_resource_arg:(op_type(43) rectype(NULL) target_name(Platforms) "
      "attachment_folder(NULL) attachment(NULL))";
  struct Case {
    const char* what;
    std::string list;
    bool ok;
    std::vector<std::string> shown;  // each operation's text, in request order
    std::vector<std::string> removed;
    std::vector<std::string> added;
  };
  // The texts are compared whole, so they follow to_string letter for letter. A dynamic list body
  // has two counts, each followed by its values: first those to remove, then those to add. A first
  // count of -1 means remove all, so -1, 2, "Linux", "BSD" gives remove_all:T with two values
  // added. Any other negative first count, and a negative second count, carries no values: -5 and
  // -1 give remove_all:F and nothing to add.
  const Case cases[] = {
      {"empty list", end(), true, {}, {}, {}},
      {"make query of kind 1 without item or overwrite",
       entry(1,
             XdrWriter().string("Public Queries").string("Open").raw(none).i32(36).boolean(false).bytes()) +
           end(),
       true,
       {"parant:Public Queries :: name:Open :: item:NULL :: type:36 :: overwite:F :: op:1"},
       {},
       {}},
      {"make query of kind 0 over an item",
       entry(
           0,
           XdrWriter().string("Personal").string("Mine").raw(handle(first_)).i32(37).boolean(true).bytes()) +
           end(),
       true,
       {"parant:Personal :: name:Mine :: item:" + first + " :: type:37 :: overwite:T :: op:0"},
       {},
       {}},
      {"modify query",
       entry(3, XdrWriter().raw(handle(second_)).i32(38).bytes()) + end(),
       true,
       {"item:" + second + " :: type:38 :: op:3"},
       {},
       {}},
      {"delete query closes its text with a parenthesis",
       entry(4, query_by_id + XdrWriter().boolean(true).bytes()) + end(),
       true,
       {"query:(" + query_text + ") :: recursive:T :: op:4)"},
       {},
       {}},
      {"records made and changed, in request order",
       entry(5, handle(first_)) + entry(6, handle(second_)) + entry(6, none) + end(),
       true,
       {"item:" + first + " :: op:5", "item:" + second + " :: op:6", "item:NULL :: op:6"},
       {},
       {}},
      {"delete record",
       entry(7, record + action) + end(),
       true,
       {"rec:(" + record_text + ") :: action:(" + action_text + ") :: op:7)"},
       {},
       {}},
      // The record's handle comes first on the wire and second in the text.
      {"make attachment",
       entry(8, handle(first_) + handle(second_)) + end(),
       true,
       {"item:" + second + " :: rec_item:" + first + " :: op:8"},
       {},
       {}},
      {"modify attachment of a record item",
       entry(9, handle(first_) + none) + end(),
       true,
       {"item:NULL :: rec_item:" + first + " :: op:9"},
       {},
       {}},
      {"delete attachment",
       entry(10, XdrWriter().u32(44).u32(2).u32(16).u32(3).u32(7).u32(2).bytes()) + end(),
       true,
       {"attach:target_resource_arg:(op_type(44) rectype(16) target_name(3) attachment_folder(7) "
        "attachment(2)) "
        ":: op:10"},
       {},
       {}},
      {"dynamic list: remove all, then values to add",
       entry(11, list + XdrWriter().i32(-1).i32(2).string("Linux").string("BSD").bytes()) + end(),
       true,
       {"list:(" + list_text + ") :: remove_all:T :: op:11"},
       {},
       {"Linux", "BSD"}},
      {"dynamic list: nothing either way",
       entry(11, list + XdrWriter().i32(0).i32(0).bytes()) + end(),
       true,
       {"list:(" + list_text + ") :: remove_all:F :: op:11"},
       {},
       {}},
      {"dynamic list: other negative counts carry nothing",
       entry(11, list + XdrWriter().i32(2).string("a").string("b").i32(-3).bytes()) + end(),
       true,
       {"list:(" + list_text + ") :: remove_all:F :: op:11"},
       {"a", "b"},
       {}},
      {"one of each kind family",
       entry(2, handle(first_) + XdrWriter().i32(36).bytes()) + entry(7, record + action) +
           entry(11, list + XdrWriter().i32(-5).i32(-1).bytes()) + end(),
       true,
       {"item:" + first + " :: type:36 :: op:2",
        "rec:(" + record_text + ") :: action:(" + action_text + ") :: op:7)",
        "list:(" + list_text + ") :: remove_all:F :: op:11"},
       {},
       {}},
      {"list without its end", entry(5, handle(first_)), false, {}, {}, {}},
      {"body cut short", entry(1, XdrWriter().string("Personal").bytes()) + end(), false, {}, {}, {}},
      {"second operation cut short", entry(5, none) + entry(7, record) + end(), false, {}, {}, {}},
      {"more values than the request holds",
       entry(11, list + XdrWriter().i32(1000000).string("x").bytes()) + end(),
       false,
       {},
       {},
       {}},
      {"values to add cut short",
       entry(11, list + XdrWriter().i32(0).i32(2).string("x").bytes()) + end(),
       false,
       {},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Decoding appends to the request's list, so each case needs a new object.
    ZrRpc::DeliverChangeContextArgs args;
    const std::string wire = kHeader + c.list;
    unsigned used = 0;
    EXPECT_EQ(decode_with(
                  wire, [&](XDR* xdrs) { return args.xdr(xdrs); }, &used),
              c.ok);
    // A failed decode is judged by its result alone. The object may hold operations read before
    // the failure: with "second operation cut short" the first one is already in the list.
    if (!c.ok) {
      continue;
    }
    // All bytes must be used, the end mark included, which catches an operation that reads too
    // little of its body.
    EXPECT_EQ(used, wire.size());
    EXPECT_EQ(args.trace_string(),
              "wtid:9 :: no session :: (ops_size:" + std::to_string(c.shown.size()) + ")");
    std::vector<std::string> shown;
    for (auto op = args.ops_begin(); op != args.ops_end(); ++op) {
      shown.push_back((*op)->to_string());
      // Only kind 11 carries values; for the other classes the cast gives null and the comparison
      // is skipped.
      auto* dynamic_list = dynamic_cast<ZrRpc::ModifyDynamicListOperation*>(op->get());
      // The values are compared for cases that expect some. A case's lists apply to each dynamic
      // list operation in it, so a case with values should hold just one such operation.
      if (dynamic_list != nullptr && (!c.removed.empty() || !c.added.empty())) {
        std::vector<std::string> removed;
        for (auto v = dynamic_list->values_to_remove_begin(); v != dynamic_list->values_to_remove_end();
             ++v) {
          removed.push_back(utf8_text(*v));
        }
        std::vector<std::string> added;
        for (auto v = dynamic_list->values_to_add_begin(); v != dynamic_list->values_to_add_end(); ++v) {
          added.push_back(utf8_text(*v));
        }
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(added, c.added);
      }
    }
    // Comparing the vectors checks the number of operations and their order as well as their
    // texts.
    EXPECT_EQ(shown, c.shown);
  }
}

// The codes lie just past the last kind, just below the first and far outside. A valid operation
// comes first, to show that one bad code refuses the request even after a good entry.
TEST_F(DeliverChangeContextArgsTest, AKindOutsideTheListRefusesTheRequest) {
  for (int kind : {12, -1, 255}) {
    ZrRpc::DeliverChangeContextArgs args;
    const std::string wire = kHeader + entry(5, zrrpc_test::none_handle()) + entry(kind, "") + end();
    try {
      decode_with(wire, [&](XDR* xdrs) { return args.xdr(xdrs); });
      // Reached only when nothing was raised, which is a failure whatever the decode returned.
      ADD_FAILURE() << "kind " << kind << " decoded";
    } catch (const Kesh::TAVException& e) {
      EXPECT_EQ(e.tav_reason_code(), 40) << kind;
      EXPECT_TRUE(e.msg().empty()) << kind;
    }
  }
}

// Kinds 5 and 6 share one class, as do 8 and 9, so the class alone does not tell them apart; the
// kind code and the transaction id must.
TEST_F(DeliverChangeContextArgsTest, OperationsKeepTheItemsTheirHandlesNamedAndTheirOwnArmTransactions) {
  ZrRpc::DeliverChangeContextArgs args;
  // One item may be named by several operations: all four entries refer to the first item.
  const std::string wire = kHeader + entry(5, handle(first_)) + entry(6, handle(first_)) +
                           entry(8, handle(first_) + handle(second_)) +
                           entry(9, handle(first_) + handle(second_)) + end();
  ASSERT_TRUE(decode_with(wire, [&](XDR* xdrs) { return args.xdr(xdrs); }));
  // Stops the test if the count is wrong, because the iterator is advanced four times without
  // looking for the end.
  ASSERT_EQ(args.ops_size(), 4u);
  auto op = args.ops_begin();
  auto* made = dynamic_cast<ZrRpc::RecordOperation*>((op++)->get());
  auto* changed = dynamic_cast<ZrRpc::RecordOperation*>((op++)->get());
  auto* attached = dynamic_cast<ZrRpc::MakeModifyAttachmentOperation*>((op++)->get());
  auto* reattached = dynamic_cast<ZrRpc::MakeModifyAttachmentOperation*>((op++)->get());
  ASSERT_TRUE(made && changed && attached && reattached);
  // Shared pointers compare by address, so this asks for the registered item itself, not an equal
  // copy.
  EXPECT_EQ(made->item(), first_);
  // The record's handle is the first of the two on the wire, so the first item must be the record
  // and the second the attachment.
  EXPECT_EQ(attached->record_item(), first_);
  EXPECT_EQ(attached->attachment_item(), second_);
  // Comparing addresses requires the operation to refer to the registrar's own id object; a copy
  // with the same value would fail.
  EXPECT_EQ(&made->arm_transaction_id(), &ZrRpc::arm_make_record_commit.op_id());
  EXPECT_EQ(&changed->arm_transaction_id(), &ZrRpc::arm_modify_record_commit.op_id());
  EXPECT_EQ(&attached->arm_transaction_id(), &ZrRpc::arm_make_attachment_commit.op_id());
  EXPECT_EQ(&reattached->arm_transaction_id(), &ZrRpc::arm_modify_attachment_commit.op_id());
  EXPECT_EQ(made->kind(), 5);
  EXPECT_EQ(changed->kind(), 6);
  // Without a login session the request has no database to name.
  EXPECT_TRUE(args.arm_uri().empty());

  // Every kind code makes its class; the kinds that share a class keep their own code.
  const struct {
    int kind;
    const ZrRpc::ArmRegistrar* registrar;
  } kinds[] = {
      {0, &ZrRpc::arm_make_query_commit},         {1, &ZrRpc::arm_make_query_commit},
      {2, &ZrRpc::arm_modify_query_commit},       {3, &ZrRpc::arm_modify_query_commit},
      {4, &ZrRpc::arm_delete_query_commit},       {5, &ZrRpc::arm_make_record_commit},
      {6, &ZrRpc::arm_modify_record_commit},      {7, &ZrRpc::arm_delete_record_commit},
      {8, &ZrRpc::arm_make_attachment_commit},    {9, &ZrRpc::arm_modify_attachment_commit},
      {10, &ZrRpc::arm_delete_attachment_commit}, {11, &ZrRpc::arm_modify_dynamic_list_commit},
  };
  for (const auto& k : kinds) {
    // Made without decoding anything, so the kind, transaction id and text must already work on an
    // operation whose body was never read.
    std::unique_ptr<ZrRpc::DeliverOperation> made_op = ZrRpc::make_deliver_operation(k.kind);
    ASSERT_NE(made_op, nullptr) << k.kind;
    EXPECT_EQ(made_op->kind(), k.kind);
    EXPECT_EQ(&made_op->arm_transaction_id(), &k.registrar->op_id()) << k.kind;
    const std::string text = made_op->to_string();
    // The text must end with the kind code, followed by a closing parenthesis for kinds 4 and 7:
    // kind 7 ends in "op:7)", kind 8 in "op:8".
    const std::string base = "op:" + std::to_string(k.kind) + (k.kind == 4 || k.kind == 7 ? ")" : "");
    EXPECT_EQ(text.substr(text.rfind("op:")), base);
  }
  // The factory answers an unknown code with null; raising the exception is left to xdr_body.
  EXPECT_EQ(ZrRpc::make_deliver_operation(12), nullptr);
  EXPECT_EQ(ZrRpc::make_deliver_operation(-1), nullptr);
}

// Needs a real session, so it stands outside the fixture and sets up its own sample installation.
TEST(DeliverChangeContextArgsOnSample, ArmTextNamesTheSessionsDatabase) {
  // Declared first so that it is destroyed last, after the session and login that use it.
  zrstore::SampleHome home;
  ZRSmartPtr<ZRSession> session = zrstore::sample_logon(u"alice", u"TASKS");
  // The login is given the text "SAMPL" alone, so the "TASKS" expected below can only come from
  // the session's database.
  auto login = std::make_shared<ZrRpc::LoginSession>(session, ZrRpc::utext("SAMPL"), Kesh::UString());
  ZrRpc::add_pointer_entry(login);
  const Kesh::Oid oid = login->oid();
  const auto& bits = oid.bits();
  const std::string handle =
      zrrpc_test::handle_of(std::string(reinterpret_cast<const char*>(&bits), sizeof bits));
  // The end mark directly after the header makes a request without operations; the database text
  // depends only on the session.
  const std::string wire = XdrWriter().u32(0).raw(handle).string("en_US").i32(1).bytes() + end();
  ZrRpc::DeliverChangeContextArgs args;
  EXPECT_TRUE(decode_with(wire, [&](XDR* xdrs) { return args.xdr(xdrs); }));
  EXPECT_EQ(utf8_text(args.arm_uri()), "SAMPL/TASKS");
  EXPECT_EQ(args.ops_size(), 0u);
  // The registry holds the login as well, so its entry is dropped before the sample home goes
  // away.
  ZrRpc::remove_pointer_entry(oid);
}

}  // namespace
