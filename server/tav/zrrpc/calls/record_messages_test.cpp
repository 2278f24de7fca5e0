/*
 * Checks the record requests and replies against wire bytes put together by hand. The first test
 * decodes requests under a header without a session and compares their trace text. The others use
 * a fixture that logs on to a sample store, registers a login session and a record item, and
 * builds a header with that session's handle, so that decoded requests resolve real records.
 * Replies are encoded and compared as hex. Items that enter the handle registry, whether directly
 * or through an encoded reply, are listed in registered_ so that TearDown can take them out again.
 */
#include "server/tav/zrrpc/calls/record_messages.h"

#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/message_test_support.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/session_test_support.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/pellutil/tav_exception.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_object_model.h"

namespace {

using ZrRpc::utext;
using ZrRpc::utf8_text;
using zrrpc_test::decode_with;
using zrrpc_test::encode_object;
using zrrpc_test::hex;
using zrrpc_test::XdrWriter;

// A header without a login session: the none handle shows as "no session" in the trace text and
// the final 9 as "wtid:9".
const std::string kHeader = XdrWriter().u32(0).raw(zrrpc_test::none_handle()).string("en_US").i32(9).bytes();

// The first word comes back as op_type(32) in the trace text. The second selects the form of the
// reference: 1 here, followed by type and name, and 3 in record_by_handle, followed by a handle.
std::string record_by_name(const char* type, const char* name) {
  return XdrWriter().u32(32).u32(1).string(type).string(name).bytes();
}

// The same layout as record_by_name with the resource type left open; the tests pass 40 with
// action names and 42 with hook names.
std::string by_name(int type, const char* rectype, const char* name) {
  return XdrWriter().u32(type).u32(1).string(rectype).string(name).bytes();
}

// Gives the item's handle as it stands on the wire. The item must already be registered, by
// add_pointer_entry or by encoding a reply that sends it, because its oid is nil until then.
std::string handle_bytes(const ZrRpc::StateItemPtr& item) {
  // Kept in a named local because bits may refer into it while the bytes are copied.
  const Kesh::Oid oid = item->oid();
  const auto& bits = oid.bits();
  return zrrpc_test::handle_of(std::string(reinterpret_cast<const char*>(&bits), sizeof bits));
}

std::string record_by_handle(const std::string& handle) {
  return XdrWriter().u32(32).u32(3).raw(handle).bytes();
}

// Builds the trace text expected for a target given by name; type is the resource type in decimal,
// so "32" goes with record_by_name.
std::string named_text(const char* type, const char* rectype, const char* name) {
  return std::string("target_resource_arg:(op_type(") + type + ") rectype(" + rectype + ") target_name(" +
         name + ") attachment_folder(NULL) attachment(NULL))";
}

TEST(RecordRequests, DecodeTheirFieldsInWireOrderAndShowThem) {
  struct Case {
    const char* what;
    // Makes a fresh request for the case; the loop below takes ownership of the raw pointer.
    std::function<ZrRpc::SessionArg*()> make;
    std::string wire;
    bool ok;
    // Compared only when ok is true, so the failing cases leave it empty.
    std::string shown;
  };
  const std::string record = record_by_name("Defect", "DEFCT00000001");
  const std::string record_text = named_text("32", "Defect", "DEFCT00000001");
  const std::string resolve = by_name(40, "Defect", "Resolve");
  const std::string resolve_text = named_text("40", "Defect", "Resolve");
  const std::string other = record_by_name("Defect", "DEFCT00000002");
  const std::string hook = by_name(42, "Defect", "ClearOwner");
  // Decoding accepts a handle that stands for no item and shows it as stateitem(NULL); a missing
  // item matters only when a record is asked for.
  const std::string none_record = record_by_handle(zrrpc_test::none_handle());
  auto create_temp = [] { return new ZrRpc::CreateTempArgs(); };
  auto validate_action = [] { return new ZrRpc::ValidateActionArgs(); };
  auto fire_hook = [] { return new ZrRpc::FireHookArgs(); };
  // Failing cases such as "create_temp whose action is missing" stop where a required field must
  // start: the TRUE flag promises a target, and no bytes follow it.
  const Case cases[] = {
      // Both flags false: exactly one target follows the header.
      {"create_temp, no action, no duplicate", create_temp,
       kHeader + record + XdrWriter().boolean(false).boolean(false).bytes(), true,
       "wtid:9 :: no session :: " + record_text + " :: has_action:0 :: has_duplicate:0"},
      {"create_temp with action and duplicate", create_temp,
       kHeader + record + XdrWriter().boolean(true).raw(resolve).boolean(true).raw(other).bytes(), true,
       "wtid:9 :: no session :: " + record_text + " :: has_action:1 :: action:" + resolve_text +
           " :: has_duplicate:1 :: duplicate:" + named_text("32", "Defect", "DEFCT00000002")},
      {"create_temp with the duplicate alone", create_temp,
       kHeader + record + XdrWriter().boolean(false).boolean(true).raw(other).bytes(), true,
       "wtid:9 :: no session :: " + record_text +
           " :: has_action:0 :: has_duplicate:1 :: duplicate:" + named_text("32", "Defect", "DEFCT00000002")},
      {"create_temp whose action is missing", create_temp,
       kHeader + record + XdrWriter().boolean(true).bytes(), false, ""},
      {"create_temp without its flags", create_temp, kHeader + record, false, ""},
      {"validate_action", validate_action, kHeader + record + resolve + XdrWriter().i32(3).bytes(), true,
       "(wtid:9 :: no session) (" + record_text + ") :: (action:" + resolve_text + " :: type:3)"},
      {"validate_action without its type", validate_action, kHeader + record + resolve, false, ""},
      {"validate_record_props", [] { return new ZrRpc::ValidateRecordPropsArgs(); }, kHeader + none_record,
       true,
       "wtid:9 :: no session :: target_resource_arg:(op_type(32) stateitem(NULL) aux_marshall_type(0))"},
      {"fire_hook", fire_hook, kHeader + record + hook + XdrWriter().string("x=1").boolean(true).bytes(),
       true,
       "wtid:9 :: no session :: " + record_text + " :: (hook:" + named_text("42", "Defect", "ClearOwner") +
           " :: param:x=1 :: get_side_effects:T)"},
      {"fire_hook without side effects", fire_hook,
       kHeader + record + hook + XdrWriter().string("").boolean(false).bytes(), true,
       "wtid:9 :: no session :: " + record_text + " :: (hook:" + named_text("42", "Defect", "ClearOwner") +
           " :: param: :: get_side_effects:F)"},
      {"fire_hook without its flag", fire_hook, kHeader + record + hook + XdrWriter().string("x").bytes(),
       false, ""},
      {"fire_script_alias", [] { return new ZrRpc::FireScriptAliasArgs(); },
       kHeader + record + by_name(40, "Defect", "RunChecks"), true,
       "wtid:9 :: no session :: " + record_text + " :: action:" + named_text("40", "Defect", "RunChecks")},
      {"get_rec_family_info", [] { return new ZrRpc::GetRecFamilyInfoArgs(); }, kHeader, true,
       "wtid:9 :: no session"},
      {"revert_record", [] { return new ZrRpc::RevertRecordArgs(); }, kHeader + record, true,
       "wtid:9 :: no session :: " + record_text},
      {"revert_record with a target of type 0", [] { return new ZrRpc::RevertRecordArgs(); },
       kHeader + XdrWriter().u32(0).u32(1).bytes(), false, ""},
      {"header cut short", [] { return new ZrRpc::RevertRecordArgs(); }, kHeader.substr(0, 12), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ZrRpc::SessionArg> args(c.make());
    unsigned used = 0;
    EXPECT_EQ(decode_with(
                  c.wire, [&](XDR* xdrs) { return args->xdr(xdrs); }, &used),
              c.ok);
    if (c.ok) {
      // Success alone would not reveal a field left unread, so the number of bytes consumed must
      // also match the whole input.
      EXPECT_EQ(used, c.wire.size());
      EXPECT_EQ(args->trace_string(), c.shown);
      // Without a login session there is no ARM text.
      EXPECT_TRUE(args->arm_uri().empty());
    }
  }
}

// A user session of alice in DEFCT held by a registered login session, and a registered record item over
// DEFCT00000001 (an Opened Defect).
class RecordRequestsOnSample : public ::testing::Test {
 protected:
  void SetUp() override {
    login_ = login("DEFCT");
    // Records and definitions are taken from the login session's own object model session, the one
    // in which decoded requests resolve theirs.
    real_ = login_->ad_session();
    defect_ = LookupEntityDefOrFamily(real_, u"Defect");
    ASSERT_NE(defect_, nullptr);
    record_item_ = std::make_shared<ZrRpc::RecordStateItem>(GetEntity(real_, defect_, u"DEFCT00000001"));
    // Registration gives the item the oid that record_by_handle needs; the list entry lets
    // TearDown undo it.
    ZrRpc::add_pointer_entry(record_item_);
    registered_.push_back(record_item_);
    // The same layout as kHeader, but with the handle of login_. It can be built only after login
    // has registered the session.
    header_ = XdrWriter().u32(0).raw(handle_bytes(login_)).string("en_US").i32(9).bytes();
  }
  // The registry is reached through free functions and is not owned by the fixture, so entries
  // left in it would outlive the test that made them.
  void TearDown() override {
    for (const ZrRpc::StateItemPtr& item : registered_) {
      ZrRpc::remove_pointer_entry(item->oid());
    }
  }

  // Opens a separate session for alice on the given database and registers it. "SAMPL" and the
  // database name become the first two parts of the ARM text, as in
  // "SAMPL/DEFCT/zr.record:Defect/DEFCT00000001".
  std::shared_ptr<ZrRpc::LoginSession> login(const char* userdb) {
    ZRSmartPtr<ZRSession> session = zrstore::sample_logon(u"alice", ZrRpc::om_text(utext(userdb)));
    auto item = std::make_shared<ZrRpc::LoginSession>(session, utext("SAMPL"), Kesh::UString());
    ZrRpc::add_pointer_entry(item);
    registered_.push_back(item);
    return item;
  }

  // Decodes a request from a header and the bytes after it. An empty header argument selects the
  // fixture's header_; a test passes another to use a different session or none. A failed decode
  // is recorded as a test failure, but the request is still returned.
  template <class Args>
  std::unique_ptr<Args> decode(const std::string& fields, const std::string& header = std::string()) {
    auto args = std::make_unique<Args>();
    const std::string wire = (header.empty() ? header_ : header) + fields;
    EXPECT_TRUE(decode_with(wire, [&](XDR* xdrs) { return args->xdr(xdrs); }));
    return args;
  }

  // Declared first so that it is destroyed last, after the sessions and items that work on the
  // store.
  zrstore::SampleHome home_;
  std::vector<ZrRpc::StateItemPtr> registered_;
  std::shared_ptr<ZrRpc::LoginSession> login_;
  AdSessionPtr real_;
  const AdEntityDef* defect_ = nullptr;
  std::shared_ptr<ZrRpc::RecordStateItem> record_item_;
  std::string header_;
};

// "record:<type>/<name>", "none" for a null record, or "error:<reason>:<message>".
std::string outcome(const std::function<AdEntityPtr()>& access) {
  // Turning records, nulls and refusals into text lets one table compare them all. The callbacks
  // decode and resolve inside this block, and an exception that is not a TAVException is not
  // caught here.
  try {
    AdEntityPtr record = access();
    if (!record) {
      return "none";
    }
    return "record:" +
           utf8_text(ZrRpc::from_om_text(record->GetEntityDefName() + u"/" + record->GetDisplayName()));
  } catch (const Kesh::TAVException& e) {
    // An empty message leaves the text ending in a colon, which is why a refusal with reason 51 is
    // expected as "error:51:".
    return "error:" + std::to_string(e.tav_reason_code()) + ":" + utf8_text(e.msg());
  }
}

// Feeds the same kinds of target to several requests to pin down where they differ: a named record
// is refused by validate_record_props and fire_hook, gives null for revert_record, and is looked
// up by fire_script_alias, validate_action and the duplicate of create_temp.
TEST_F(RecordRequestsOnSample, RecordsComeFromTheirStateItemsOrFailAsEachRequestSays) {
  const std::string held = record_by_handle(handle_bytes(record_item_));
  // A handle the registry knows, but whose item is a LoginSession, so the lookup succeeds and the
  // check of the item's kind is what fails.
  const std::string session_item = record_by_handle(handle_bytes(login_));
  // Sixteen equal bytes that no test registers, so no item is found for this handle.
  const std::string unknown = record_by_handle(zrrpc_test::handle_of(std::string(16, '\x5a')));
  const std::string named = record_by_name("Defect", "DEFCT00000002");
  // An item of the right kind that holds no record, to show that validate_action raises "record
  // not found" instead of returning null.
  auto empty_item = std::make_shared<ZrRpc::RecordStateItem>(AdEntityPtr());
  ZrRpc::add_pointer_entry(empty_item);
  registered_.push_back(empty_item);
  const std::string without_record = record_by_handle(handle_bytes(empty_item));
  // The two texts tell how far a handle got: bad_cast means an item was found but is not a
  // RecordStateItem, invalid means no item was found.
  const std::string bad_cast = "error:40:TXLSV0748E expected 'RecordStateItem' object in dynamic_cast";
  const std::string invalid = "error:40:TXLSV0769E Internal Error: Invalid Pointer";
  const std::string first = "record:Defect/DEFCT00000001";
  const std::string second = "record:Defect/DEFCT00000002";
  auto props = [this](const std::string& t) {
    return outcome([&] { return decode<ZrRpc::ValidateRecordPropsArgs>(t)->record(); });
  };
  auto revert = [this](const std::string& t) {
    return outcome([&] { return decode<ZrRpc::RevertRecordArgs>(t)->record(); });
  };
  // The hook, the empty parameter and the flag are there only so that decoding completes; the
  // check is about the first target.
  auto hook_item = [this](const std::string& t) {
    return outcome([&] {
      return decode<ZrRpc::FireHookArgs>(t + by_name(42, "Defect", "ClearOwner") +
                                         XdrWriter().string("").boolean(false).bytes())
          ->record_state_item()
          ->entity();
    });
  };
  auto alias = [this](const std::string& t) {
    return outcome(
        [&] { return decode<ZrRpc::FireScriptAliasArgs>(t + by_name(40, "Defect", "RunChecks"))->record(); });
  };
  auto action_record = [this](const std::string& t) {
    return outcome([&] {
      return decode<ZrRpc::ValidateActionArgs>(t + by_name(40, "Defect", "Resolve") +
                                               XdrWriter().i32(3).bytes())
          ->record();
    });
  };
  // Here t is the duplicate, not the first target, which is fixed to the type Defect. An empty t
  // writes FALSE, FALSE for the two flags; otherwise FALSE, TRUE and then t.
  auto source = [this](const std::string& t) {
    return outcome([&] {
      return decode<ZrRpc::CreateTempArgs>(
                 XdrWriter().u32(31).u32(1).string("Defect").boolean(false).bytes() +
                 (t.empty() ? XdrWriter().boolean(false).bytes() : XdrWriter().boolean(true).raw(t).bytes()))
          ->source_record();
    });
  };
  struct Case {
    const char* what;
    std::string got;
    std::string expected;
  };
  // The outcomes are computed while this array is being built, so all the requests have run before
  // the loop starts comparing. An unknown handle gives "Invalid Pointer" for validate_record_props
  // but the temporary record message for fire_hook, which does not go through held_record.
  const Case cases[] = {
      {"validate_record_props by handle", props(held), first},
      {"validate_record_props by name", props(named), "error:51:"},
      {"validate_record_props by the handle of another item", props(session_item), bad_cast},
      {"validate_record_props by an unknown handle", props(unknown), invalid},
      {"revert_record by handle", revert(held), first},
      {"revert_record by name reverts nothing", revert(named), "none"},
      {"revert_record by the handle of another item", revert(session_item), bad_cast},
      {"fire_hook by handle", hook_item(held), first},
      {"fire_hook by name", hook_item(named),
       "error:40:TXLSV0769E Internal Error: was expecting a temporary record"},
      {"fire_hook by another item", hook_item(session_item),
       "error:40:TXLSV0769E Internal Error: was expecting a temporary record"},
      {"fire_hook by an unknown handle", hook_item(unknown),
       "error:40:TXLSV0769E Internal Error: was expecting a temporary record"},
      {"fire_script_alias by handle", alias(held), first},
      {"fire_script_alias by name resolves the record", alias(named), second},
      {"fire_script_alias by another item", alias(session_item),
       "error:40:TXLSV0769E Internal Error: Expecting temporary record"},
      {"validate_action by handle resolves through the item", action_record(held), first},
      {"validate_action by another item", action_record(session_item), bad_cast},
      {"validate_action by name", action_record(named), second},
      {"validate_action by an item without a record", action_record(without_record),
       "error:53:TXLSV0779E record not found"},
      {"create_temp without a duplicate", source(""), "none"},
      {"create_temp duplicating a held record", source(held), first},
      {"create_temp duplicating a named record", source(named), second},
      {"create_temp duplicating another item", source(session_item), bad_cast},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.expected) << c.what;
  }
}

TEST_F(RecordRequestsOnSample, DefinitionsAndArmTextResolveInTheCallersSession) {
  auto hook = decode<ZrRpc::FireHookArgs>(record_by_name("Defect", "DEFCT00000001") +
                                          by_name(42, "Defect", "ClearOwner") +
                                          XdrWriter().string("p").boolean(true).bytes());
  // The hook arrived as a name only; finding its definition needs the session behind the handle in
  // header_.
  EXPECT_EQ(hook->hook_def()->GetName(), u"ClearOwner");
  EXPECT_EQ(utf8_text(hook->param()), "p");
  EXPECT_TRUE(hook->get_side_effects());
  EXPECT_EQ(utf8_text(hook->arm_uri()), "SAMPL/DEFCT/zr.record:Defect/DEFCT00000001");

  auto action =
      decode<ZrRpc::ValidateActionArgs>(record_by_handle(handle_bytes(record_item_)) +
                                        by_name(40, "Defect", "Resolve") + XdrWriter().i32(3).bytes());
  EXPECT_EQ(action->action_def()->GetName(), u"Resolve");
  EXPECT_EQ(action->action_type(), 3);
  // A record held by handle is named by its own record type and name.
  EXPECT_EQ(utf8_text(action->arm_uri()), "SAMPL/DEFCT/zr.record:Defect/DEFCT00000001");

  // After the first target come TRUE, the Submit target and FALSE, so this also shows that the
  // second flag is read from behind the action's target.
  auto temp =
      decode<ZrRpc::CreateTempArgs>(XdrWriter().u32(31).u32(1).string("Defect").boolean(true).bytes() +
                                    by_name(40, "Defect", "Submit") + XdrWriter().boolean(false).bytes());
  EXPECT_TRUE(temp->has_action());
  EXPECT_EQ(temp->action_def()->GetName(), u"Submit");

  auto alias = decode<ZrRpc::FireScriptAliasArgs>(record_by_name("Defect", "DEFCT00000001") +
                                                  by_name(40, "Defect", "RunChecks"));
  EXPECT_EQ(alias->action_def()->GetName(), u"RunChecks");

  auto family = decode<ZrRpc::GetRecFamilyInfoArgs>("");
  // Empty although this header has a login session, unlike in the table test above, where the
  // missing session is the reason.
  EXPECT_TRUE(family->arm_uri().empty());
}

TEST_F(RecordRequestsOnSample, RepliesWriteTheirFieldsAndRegisterWhatTheySend) {
  // create_temp: the new item's handle, its name and its id texts.
  auto item = std::make_shared<ZrRpc::RecordStateItem>(GetEntity(real_, defect_, u"DEFCT00000002"));
  // The reply sends both texts as given and does not derive them from the item, so the id text
  // need not match the record's real dbids.
  ZrRpc::CreateTempResp temp(item, utext("Defect/DEFCT00000002"), utext("16777240/2"));
  bool ok = false;
  // The item has not been registered up to here; encoding its handle does that, which the nil
  // check and the registry lookup below confirm.
  std::string wire = encode_object(temp, &ok);
  ASSERT_TRUE(ok);
  // Listed only now, because the encode is what put the item into the registry and gave it the oid
  // that TearDown removes it by.
  registered_.push_back(item);
  ASSERT_FALSE(item->oid().is_nil());
  EXPECT_EQ(ZrRpc::find_pointer_entry(item->oid()), item);
  EXPECT_EQ(hex(wire), hex(handle_bytes(item) +
                           XdrWriter().string("Defect/DEFCT00000002").string("16777240/2").bytes()));

  ZrRpc::FireScriptAliasResp alias(utext("checked"));
  EXPECT_EQ(hex(encode_object(alias, &ok)), hex(XdrWriter().string("checked").bytes()));
  EXPECT_TRUE(ok);
  // The input is a complete string, so the failure comes from the reply refusing to decode and not
  // from running out of bytes.
  EXPECT_FALSE(decode_with(XdrWriter().string("x").bytes(), [&](XDR* xdrs) { return alias.xdr(xdrs); }));
}

TEST_F(RecordRequestsOnSample, FireHookReplyCarriesTheRecordOnlyWhenAskedAndTheChangesOnlyWithATracker) {
  const AdEntityPtr record = record_item_->entity();
  // Built from the object model's dbids, type first, so the expected text follows whatever ids the
  // sample store uses.
  const std::string ids = std::to_string(defect_->GetDbId()) + "/" + std::to_string(record->GetDbId());
  struct Case {
    const char* what;
    bool has_record;
    bool with_tracker;
    std::vector<std::pair<const char*, int>> changes;  // field name, field type
    std::string tail;                                  // after the result text and has_record's own flag
  };
  // In the last case Priority is marked twice but listed once: the count is 2, and Owner comes
  // before Priority although it was marked later.
  const Case cases[] = {
      {"neither record nor changes", false, false, {}, XdrWriter().boolean(false).bytes()},
      {"a tracker that saw nothing", false, true, {}, XdrWriter().boolean(true).i32(0).bytes()},
      {"changes come sorted by field name",
       false,
       true,
       {{"Priority", 1}, {"Owner", 5}, {"Priority", 1}},
       XdrWriter()
           .boolean(true)
           .i32(2)
           .string("Owner")
           .i32(966)
           .u32(1)
           .string("Priority")
           .i32(970)
           .u32(1)
           .bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Left null when the case has no tracker, which the reply must write as a single FALSE.
    std::unique_ptr<ZrRpc::FieldChangedTracker> tracker;
    if (c.with_tracker) {
      tracker = std::make_unique<ZrRpc::FieldChangedTracker>(record_item_.get());
      for (const auto& change : c.changes) {
        tracker->mark_changed(utext(change.first), change.second);
      }
    }
    // An item is passed while has_record is false, so the cases also show that holding an item is
    // not enough for its handle to be sent.
    ZrRpc::FireHookResp reply(utext("done"), false, record_item_, false, std::move(tracker));
    bool ok = false;
    EXPECT_EQ(hex(encode_object(reply, &ok)),
              hex(XdrWriter().string("done").boolean(false).raw(c.tail).bytes()));
    EXPECT_TRUE(ok);
  }
  // With the record: its handle (registering the item), the name and id texts, then the changes flag.
  auto sent = std::make_shared<ZrRpc::RecordStateItem>(GetEntity(real_, defect_, u"DEFCT00000001"));
  ZrRpc::FireHookResp reply(utext(""), true, sent, false, nullptr);
  bool ok = false;
  std::string wire = encode_object(reply, &ok);
  ASSERT_TRUE(ok);
  registered_.push_back(sent);
  EXPECT_EQ(hex(wire), hex(XdrWriter()
                               .string("")
                               .boolean(true)
                               .raw(handle_bytes(sent))
                               .string("Defect/DEFCT00000001")
                               .string(ids)
                               .boolean(false)
                               .bytes()));
  // A reply that announces a record but holds none cannot be written.
  ZrRpc::FireHookResp empty(utext(""), true, nullptr, false, nullptr);
  encode_object(empty, &ok);
  EXPECT_FALSE(ok);
}

// Follows an edited record through a reply that owns its item, checking that destroying the reply
// ends the edit.
TEST_F(RecordRequestsOnSample, AnOwnedRecordItemGoesWithTheReplyAndDropsItsEdit) {
  AdEntityPtr record = GetEntity(real_, defect_, u"DEFCT00000003");
  ASSERT_TRUE(record);
  EditEntity(real_, record, defect_->LookupActionDef(std::u16string(u"Modify")));
  ASSERT_TRUE(record->IsEditable());
  // A weak pointer observes the item without keeping it alive, so expired() tells whether the
  // reply has let go of it.
  std::weak_ptr<ZrRpc::RecordStateItem> watched;
  {
    auto item = std::make_shared<ZrRpc::RecordStateItem>(record);
    watched = item;
    auto reply = std::make_unique<ZrRpc::FireHookResp>(
        utext("r"), false, item, true, std::make_unique<ZrRpc::FieldChangedTracker>(item.get()));
    // Drops the test's own reference, leaving the reply as the only owner for the rest of the
    // block.
    item.reset();
    bool ok = false;
    encode_object(*reply, &ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(watched.expired());
    EXPECT_TRUE(watched.lock()->oid().is_nil()) << "an owned item is never sent";
  }
  // The reply was destroyed at the end of the block above. The test still holds the record itself,
  // so the lost edit must come from the item going away and not from the record being freed.
  EXPECT_TRUE(watched.expired());
  EXPECT_FALSE(record->IsEditable());
}

TEST_F(RecordRequestsOnSample, RecordFamiliesAreListedWithTheirMembersThenFalse) {
  auto args = decode<ZrRpc::GetRecFamilyInfoArgs>("");
  ZrRpc::GetRecFamilyInfoResp reply(ZrRpc::GetRecFamilyInfoResp::families_of(*args));
  bool ok = false;
  std::string wire = encode_object(reply, &ok);
  EXPECT_TRUE(ok);
  const AdEntityDef* family = LookupEntityDefOrFamily(real_, u"AllIssues");
  const AdEntityDef* incident = LookupEntityDefOrFamily(real_, u"Incident");
  ASSERT_NE(family, nullptr);
  ASSERT_NE(incident, nullptr);
  // The expected bytes are TRUE, the family with its dbid, a member count of 2, the two members in
  // the order the object model lists them, and the closing FALSE.
  EXPECT_EQ(hex(wire), hex(XdrWriter()
                               .boolean(true)
                               .string("AllIssues")
                               .u32(family->GetDbId())
                               .i32(2)
                               .string("Defect")
                               .u32(defect_->GetDbId())
                               .string("Incident")
                               .u32(incident->GetDbId())
                               .boolean(false)
                               .bytes()));

  // TASKS has one family of one member.
  std::shared_ptr<ZrRpc::LoginSession> tasks = login("TASKS");
  const AdEntityDef* activities = LookupEntityDefOrFamily(tasks->ad_session(), u"All_OXA_Activities");
  const AdEntityDef* activity = LookupEntityDefOrFamily(tasks->ad_session(), u"OxaActivity");
  ASSERT_NE(activities, nullptr);
  ASSERT_NE(activity, nullptr);
  // The fields are empty and the header carries the handle of the TASKS session, so the listing
  // must follow the session named in the request and not login_.
  auto tasks_args = decode<ZrRpc::GetRecFamilyInfoArgs>(
      "", XdrWriter().u32(0).raw(handle_bytes(tasks)).string("en_US").i32(9).bytes());
  ZrRpc::GetRecFamilyInfoResp tasks_reply(ZrRpc::GetRecFamilyInfoResp::families_of(*tasks_args));
  EXPECT_EQ(hex(encode_object(tasks_reply, &ok)), hex(XdrWriter()
                                                          .boolean(true)
                                                          .string("All_OXA_Activities")
                                                          .u32(activities->GetDbId())
                                                          .i32(1)
                                                          .string("OxaActivity")
                                                          .u32(activity->GetDbId())
                                                          .boolean(false)
                                                          .bytes()));
  EXPECT_TRUE(ok);

  // A request without a login session has no schema to list: refused before any reply is written.
  auto lost = decode<ZrRpc::GetRecFamilyInfoArgs>("", kHeader);
  EXPECT_THROW(ZrRpc::GetRecFamilyInfoResp::families_of(*lost), Kesh::TAVException);
}

// Covers the three ways through revert_record_edit that need no object model failure: refusal, a
// real revert, and nothing to do.
TEST_F(RecordRequestsOnSample, RevertNeedsARecordBeingEdited) {
  struct Case {
    const char* what;
    const char16_t* record;  // null: no record
    bool edit;
    std::string error;  // empty: reverts
  };
  // The same record is used first without and then with an edit, so the difference in outcome
  // comes from the edit alone.
  const Case cases[] = {
      {"record not being edited", u"DEFCT00000002", false,
       "40:TXLSV0995E Only actionable resources are legal for Revert"},
      {"record being edited", u"DEFCT00000002", true, ""},
      {"no record", nullptr, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdEntityPtr record = c.record != nullptr ? GetEntity(real_, defect_, c.record) : AdEntityPtr();
    if (c.edit) {
      EditEntity(real_, record, defect_->LookupActionDef(std::u16string(u"Modify")));
    }
    try {
      ZrRpc::revert_record_edit(record, real_);
      // Reached only when nothing was raised, so a case that expects an error fails here. The
      // catch block makes the opposite check: an error raised in a case that expects none differs
      // from the empty text.
      EXPECT_EQ(c.error, "");
      if (record) {
        // The revert has to end the edit as well, not merely return without an error.
        EXPECT_FALSE(record->IsEditable());
      }
    } catch (const Kesh::TAVException& e) {
      EXPECT_EQ(std::to_string(e.tav_reason_code()) + ":" + utf8_text(e.msg()), c.error);
    }
  }
}

}  // namespace
