// fetch_props, put_props and create_user through the real program, against a copy of the sample
// installation, with the server in the time zone UTC+2.
#include "server/tav/zrrpc/calls/fetch_reply_test_support.h"
#include "server/tav/zrrpc/sample_server_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "lib/pellutil/xmltag.h"

using zrrpc_test::ErrorBody;
using zrrpc_test::LoginRequest;
using zrrpc_test::PutValue;
using zrrpc_test::Requested;
using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;
using zrrpc_test::XdrReader;
using zrrpc_test::XdrWriter;
using T = Kesh::XmlTag;

namespace {

std::string n(long value) { return std::to_string(value); }

// The result of one put value: failed, and the reason and message when it did.
struct PutResult {
  // For a value that was put, reason stays 0 and message stays empty, so a test that finds reason
  // 9 has also seen that the put failed.
  bool failed;
  int reason;
  std::string message;
};

// Runs the tests against one server process that is started once for the suite, with one session
// for admin and one for bob. Each test opens its own connection and passes a session in its
// arguments, so sessions are used on connections other than the one that logged in. What a test
// stores stays in the installation for the tests after it, so expected values must either hold in
// any order or be read first.
class PropertiesOverTheWire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A POSIX zone string counts its offset westwards, so -2 means two hours east of UTC. A time
    // stored as 17:00 is therefore answered as 15:00Z, which the Due_Date choices rely on.
    server_ = new zrrpc_test::SampleServerProcess({"TZ=<+02>-2"});
    ASSERT_TRUE(server_->started()) << server_->standard_error();
    admin_ = new std::string(server_->login({"SAMPL/DEFCT", "admin", "sample-admin"}));
    bob_ = new std::string(server_->login({"SAMPL/DEFCT", "bob", "sample-bob"}));
  }

  static void TearDownTestSuite() {
    // The two session strings are still null if the setup stopped at its assertion, and delete
    // accepts that.
    delete admin_;
    delete bob_;
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override { ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_->port())); }

  // Sends one call and waits for its reply. The number is raised before use, so the first call of
  // a test carries 101. It uses EXPECT because ASSERT cannot return from a function that has a
  // result; after a failed call the caller gets the reply as far as it was filled in.
  RpcReply call(uint32_t procedure, const std::string& arguments) {
    RpcReply reply;
    EXPECT_TRUE(connection_.call(++xid_, procedure, arguments, reply)) << server_->standard_error();
    return reply;
  }

  // The values of a fetch, one per plain entry and one per meta id.
  std::vector<std::string> fetch(const std::string& session, const std::string& target,
                                 const std::vector<Requested>& props) {
    // The requested list is passed again for decoding, because the reply is read against what was
    // asked. Values come back as short texts: "s:" for a string, "b:" a flag, "i:" an integer,
    // "e:" an enumerated value, "r31:" and the like a resource, "[...]" a list, "empty:" with a
    // type number for no value, and the words "unsupported" and "unavailable".
    return zrrpc_test::read_fetch_reply(
        call(zrrpc_test::kProcFetchProps, zrrpc_test::fetch_arguments(session, target, props)), props);
  }

  std::vector<std::string> fetch_ids(const std::string& session, const std::string& target,
                                     const std::vector<int>& ids) {
    std::vector<Requested> props;
    for (int id : ids) {
      // The empty second member asks for the plain value, without meta ids.
      props.push_back({id, {}});
    }
    return fetch(session, target, props);
  }

  std::string fetch_one(const std::string& session, const std::string& target, int id) {
    std::vector<std::string> values = fetch_ids(session, target, {id});
    // An answer without values becomes an empty text. Passing that on to dbid_of throws
    // out_of_range from substr(2), so a missing id ends the test instead of turning into a wrong
    // one.
    return values.empty() ? std::string() : values[0];
  }

  // The error reply of a call that must fail as a whole.
  ErrorBody error_reply(uint32_t procedure, const std::string& arguments) {
    RpcReply reply = call(procedure, arguments);
    // A refusal by a handler is still a successful RPC call: the error is the first word of the
    // results, 1, followed by the error body. Only arguments that cannot be decoded change
    // accept_stat.
    EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
    XdrReader in(reply.results);
    EXPECT_EQ(in.u32(), 1u) << "is error";
    return zrrpc_test::read_error_body(in);
  }

  // The per-value results of a put reply (put_props or create_user), and its state part.
  std::vector<PutResult> put_results(const RpcReply& reply) {
    EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
    XdrReader in(reply.results);
    std::vector<PutResult> results;
    // A reply that failed as a whole has no results per value. The empty vector makes a caller's
    // at(0) throw, so the test fails there and does not read past the end.
    if (in.u32() != 0) {
      ErrorBody e = zrrpc_test::read_error_body(in);
      ADD_FAILURE() << "error reply " << e.reason << " " << e.message;
      return results;
    }
    // Each result is announced by a 1 and the list ends with a 0, which this condition consumes.
    // Good, failed and good read as 1 0, 1 1 with an error body, 1 0, and then 0. The check of the
    // reader stops the loop on a reply that is cut short.
    while (in.u32() == 1 && !in.failed()) {
      PutResult r{in.u32() != 0, 0, std::string()};
      if (r.failed) {
        ErrorBody e = zrrpc_test::read_error_body(in);
        r.reason = e.reason;
        r.message = e.message;
      }
      results.push_back(r);
    }
    // After the list comes the state part, which is empty in these replies. Checking that the
    // reader is at the end catches extra bytes as well as missing ones.
    EXPECT_EQ(in.u32(), 0u) << "state flag";
    EXPECT_EQ(in.u32(), 0u) << "state count";
    EXPECT_TRUE(in.at_end() && !in.failed());
    return results;
  }

  // Puts the values without asking for an atomic request. Tests that need one build the arguments
  // themselves and pass true as the last argument.
  std::vector<PutResult> put(const std::string& session, const std::string& target,
                             const std::vector<PutValue>& values) {
    return put_results(call(zrrpc_test::kProcPutProps, zrrpc_test::put_arguments(session, target, values)));
  }

  // Pointers, so that the process and the sessions are made in SetUpTestSuite and not before main.
  static zrrpc_test::SampleServerProcess* server_;
  static std::string* admin_;
  static std::string* bob_;
  RpcConnection connection_;
  uint32_t xid_ = 100;
};

zrrpc_test::SampleServerProcess* PropertiesOverTheWire::server_ = nullptr;
std::string* PropertiesOverTheWire::admin_ = nullptr;
std::string* PropertiesOverTheWire::bob_ = nullptr;

// The target of the record type Defect by its name, used by most tests for records. It is built
// during static initialisation, so it cannot depend on the running server.
const std::string kDefect = zrrpc_test::target_by_names(31, {"Defect"});

// A dbid out of an "i:<n>" value.
uint32_t dbid_of(const std::string& value) { return static_cast<uint32_t>(std::stoul(value.substr(2))); }

// The ids of a "[kind|rK:first,second|...]" list, second segments.
std::vector<std::string> items_of(const std::string& list) {
  // Splits at the bars and drops the head and the closing bracket. In "[100001|s:a|s:b]" the bars
  // are at 7 and 11: the first item has 11 - 7 - 1 = 3 characters, "s:a"; the last ends at size -
  // 1 = 15 and has 15 - 11 - 1 = 3, "s:b". A text without a bar, such as "empty:967", gives no
  // items. An item that contains a bar itself would be split.
  std::vector<std::string> items;
  size_t pos = list.find('|');
  while (pos != std::string::npos) {
    size_t end = list.find('|', pos + 1);
    items.push_back(list.substr(pos + 1, (end == std::string::npos ? list.size() - 1 : end) - pos - 1));
    pos = end;
  }
  return items;
}

TEST_F(PropertiesOverTheWire, ARecordTypeByNameAndByIdsAnswersItsSchema) {
  // The ids are asked from the server, not written into the test, so the expectations below do not
  // depend on how the sample installation numbers its objects.
  const uint32_t defect = dbid_of(fetch_one(*admin_, kDefect, T::TEAMPVT_DBID));
  const uint32_t project =
      dbid_of(fetch_one(*admin_, zrrpc_test::target_by_names(31, {"Project"}), T::TEAMPVT_DBID));
  const std::string d = n(defect);
  // The order here fixes the indexes used below. 999999 is no known property and stands before the
  // end on purpose, so that the entry after it shows whether the reply is still in step.
  const std::vector<int> ids = {T::TEAM_DISPLAY_NAME,
                                T::CTG_OBJECT_NAME,
                                T::TEAMPVT_OBJECT_ID,
                                T::CTG_IS_FAMILY,
                                T::CTG_IS_STATELESS,
                                T::CTG_IS_SUBMITTABLE,
                                T::CTG_RECORD_STATES,
                                T::CTG_RECORD_ROLES,
                                T::ZR_IS_OXA_ENABLED,
                                T::CTG_KEY_FIELDS,
                                T::CTG_FORM_LIST,
                                T::CTG_SUBMIT_FORM,
                                T::CTG_MODIFY_FORM,
                                T::CTG_IS_SECURITY_CONTEXT,
                                999999,
                                T::CTG_CAN_BE_SECURITY_CONTEXT};
  // Both ways of naming the target must give the same answers, so each expectation is checked
  // twice.
  for (const std::string& target : {kDefect, zrrpc_test::target_by_ids(31, {defect})}) {
    std::vector<std::string> v = fetch_ids(*admin_, target, ids);
    ASSERT_EQ(v.size(), ids.size());
    EXPECT_EQ(v[0], "s:Defect");
    EXPECT_EQ(v[1], "s:Defect");
    EXPECT_EQ(v[2], "s:" + d);
    EXPECT_EQ(v[3], "b:0");
    EXPECT_EQ(v[4], "b:0");
    EXPECT_EQ(v[5], "b:1");
    EXPECT_EQ(v[6], "[100001|s:Submitted|s:Opened|s:Resolved|s:Closed|s:Duplicate]");
    // A property that the type supports but has no value for answers empty, with the number of the
    // type the value would have had.
    EXPECT_EQ(v[7], "empty:" + n(T::MPT_ENUMERATED_TYPE));
    EXPECT_EQ(v[8], "b:1") << "OxaProcess is applied to Defect";
    EXPECT_EQ(v[9], "empty:967") << "Defect has no unique key";
    std::vector<std::string> forms = items_of(v[10]);
    ASSERT_EQ(forms.size(), 2u) << v[10];
    // The submit action names its own form; modify uses the default (record) form.
    EXPECT_EQ(v[11], forms[1]);
    EXPECT_EQ(v[12], forms[0]);
    // rfind with position 0 tests for a prefix only. The form is named by two ids, its record
    // type's first, so with Defect as 5 the text must start with "r40:5,".
    EXPECT_EQ(forms[0].rfind("r40:" + d + ",", 0), 0u);
    EXPECT_EQ(v[13], "b:0");
    // An unknown id answers unsupported, and the next entry follows.
    EXPECT_EQ(v[14], "unsupported");
    EXPECT_EQ(v[15], "b:0");
  }
  // A stateless record type: no states, its key field, and it can be a security context.
  std::vector<std::string> p = fetch_ids(*admin_, zrrpc_test::target_by_ids(31, {project}),
                                         {T::CTG_IS_STATELESS, T::CTG_RECORD_STATES, T::CTG_KEY_FIELDS,
                                          T::ZR_IS_OXA_ENABLED, T::CTG_CAN_BE_SECURITY_CONTEXT});
  EXPECT_EQ(p[0], "b:1");
  EXPECT_EQ(p[1], "empty:971");
  // Only the number of key fields is checked, as the field's own id is not known here.
  EXPECT_EQ(items_of(p[2]).size(), 1u) << p[2];
  EXPECT_EQ(p[3], "b:0");
  EXPECT_EQ(p[4], "b:1");
}

TEST_F(PropertiesOverTheWire, AFamilyHasNoFormsAndIsNotSubmittable) {
  const std::string family = zrrpc_test::target_by_names(31, {"AllIssues"});
  const uint32_t defect = dbid_of(fetch_one(*admin_, kDefect, T::TEAMPVT_DBID));
  std::vector<std::string> v = fetch_ids(*admin_, family,
                                         {T::CTG_SUBMIT_FORM, T::CTG_MODIFY_FORM, T::CTG_IS_FAMILY,
                                          T::CTG_IS_SUBMITTABLE, T::CTG_RECTYPE_FAMILY_CHILD_LIST});
  // For a family the forms are unsupported, not empty: the property does not exist for it, whereas
  // a record type without a value would answer empty.
  EXPECT_EQ(v[0], "unsupported");
  EXPECT_EQ(v[1], "unsupported");
  EXPECT_EQ(v[2], "b:1");
  EXPECT_EQ(v[3], "b:0");
  std::vector<std::string> members = items_of(v[4]);
  ASSERT_EQ(members.size(), 2u) << v[4];
  // Members come as record types, with Defect as the first of the two.
  EXPECT_EQ(members[0], "r31:" + n(defect));
  for (const std::string& target : {family, kDefect}) {
    std::string names = fetch_one(*admin_, target, T::TEAM_ALL_PUBLIC_PROPERTY_NAMES);
    bool listed = names.find("|pn:" + n(T::CTG_SUBMIT_FORM)) != std::string::npos &&
                  names.find("|pn:" + n(T::CTG_MODIFY_FORM)) != std::string::npos;
    // The two form properties must both be listed for Defect, and the family must not list the
    // pair, in line with the unsupported answers above.
    EXPECT_EQ(listed, target == kDefect) << names;
    EXPECT_EQ(names.find("|pn:" + n(T::TEAMPVT_SUPPORTED_LIVE_PROPERTY_SET)), std::string::npos)
        << "private names stay out of the public list";
  }
}

TEST_F(PropertiesOverTheWire, AMetaFetchAndTheLiveSetDecodeByteForByte) {
  // Asks for one property through a meta id and for one plainly, so that both kinds of entry are
  // checked in a single reply.
  RpcReply reply = call(zrrpc_test::kProcFetchProps,
                        zrrpc_test::fetch_arguments(*admin_, kDefect,
                                                    {{T::CTG_PARENT_LIST, {T::MPN_VALUE}},
                                                     {T::TEAMPVT_SUPPORTED_LIVE_PROPERTY_SET, {}}}));
  ASSERT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
  // A std::set walks its members in ascending order, so the loop below expects the names sorted by
  // number, whatever order they are written in here.
  const std::set<int> ids = {T::CTG_PARENT_LIST,
                             T::TEAMPVT_REPO_URI,
                             T::TEAMPVT_SUPPORTED_LIVE_PROPERTY_SET,
                             T::TEAM_DISPLAY_NAME,
                             T::CTG_OBJECT_NAME,
                             T::TEAMPVT_OBJECT_ID,
                             T::TEAMPVT_DBID,
                             T::CTG_ACTION_LIST,
                             T::CTG_FIELD_DEFINITIONS,
                             T::CTG_FORM_LIST,
                             T::CTG_NAMED_HOOK_LIST,
                             T::CTG_KEY_FIELDS,
                             T::CTG_RECTYPE_FAMILY_CHILD_LIST,
                             T::CTG_RECORD_STATES,
                             T::CTG_RECORD_ROLES,
                             T::CTG_CAN_BE_SECURITY_CONTEXT,
                             T::CTG_IS_FAMILY,
                             T::CTG_IS_SECURITY_CONTEXT,
                             T::CTG_IS_STATELESS,
                             T::CTG_IS_SUBMITTABLE,
                             T::CTG_SUBMIT_FORM,
                             T::CTG_MODIFY_FORM,
                             T::ZR_IS_OXA_ENABLED};
  XdrWriter expected;
  expected.boolean(false);                      // no error
  expected.boolean(true).u32(100002).u32(967);  // 595 through meta 942: the empty resource list
  expected.boolean(true).u32(100008).u32(100010).boolean(true);  // 1103: a list of property names
  for (int id : ids) {
    // Each name takes four words of four bytes. With 8 words before the names, 23 times 4 for them
    // and 2 after, the whole reply is 102 words, or 408 bytes.
    expected.u32(100010).boolean(true).u32(static_cast<uint32_t>(id)).boolean(true);
  }
  expected.u32(100009).boolean(false);
  // Two constants with the same number would collapse in the set. The count shows that this did
  // not happen before the bytes are compared.
  EXPECT_EQ(ids.size(), 23u);
  // Compares the raw bytes and not the decoded texts, so a mistake shared by the server and the
  // test's own reader would still show.
  EXPECT_EQ(reply.results, expected.bytes());
}

TEST_F(PropertiesOverTheWire, AFieldAnswersTypeChoicesHooksAndReferences) {
  const std::string d = n(dbid_of(fetch_one(*admin_, kDefect, T::TEAMPVT_DBID)));
  // A field is addressed by two names, its record type and then itself, because field names are
  // only looked up within a type.
  auto field = [](const char* type, const char* name) {
    return zrrpc_test::target_by_names(35, {type, name});
  };
  struct Case {
    const char* type;
    const char* name;
    int id;
    std::string expected;
  };
  const uint32_t headline = dbid_of(fetch_one(*admin_, field("Defect", "Headline"), T::TEAMPVT_DBID));
  // A question that does not apply to a field is answered empty with the property's type, not with
  // an error: Headline has no choice list, Description no maximum length, and a field of Defect,
  // which has states, no stateless behaviour. The same property on a field of the stateless
  // Project has a value.
  const Case cases[] = {
      {"Defect", "Headline", T::CTG_OBJECT_NAME, "s:Defect/Headline"},
      {"Defect", "Headline", T::TEAMPVT_OBJECT_ID, "s:" + d + "/" + n(headline)},
      {"Defect", "Headline", T::CTG_VALUE_TYPE, "e:" + n(T::FVT_SHORT_STRING)},
      {"Defect", "Headline", T::CTG_MAXIMUM_STRING_LENGTH, "i:125"},
      {"Defect", "Headline", T::CTG_HELP_TEXT, "s:One line that says what is wrong."},
      {"Defect", "Headline", T::CTG_HAS_VALIDATION_HOOK, "b:1"},
      {"Defect", "Headline", T::CTG_HAS_VALUE_CHANGED_HOOK, "b:0"},
      {"Defect", "Headline", T::CTG_STATELESS_BEHAVIOR, "empty:" + n(T::MPT_ENUMERATED_TYPE)},
      {"Defect", "Headline", T::CTG_PARENT_RECORD_TYPE, "r31:" + d},
      {"Defect", "Headline", T::CTG_CALCULATE_LIST_EACH_ACCESS, "empty:" + n(T::MPT_BOOL)},
      {"Defect", "Description", T::CTG_MAXIMUM_STRING_LENGTH, "empty:" + n(T::MPT_INTEGER)},
      {"Defect", "Priority", T::CTG_CALCULATE_LIST_EACH_ACCESS, "b:1"},
      {"Defect", "Priority", T::CTG_CHOICE_LIST, "[100001|s:1-Critical|s:2-High|s:3-Medium|s:4-Low]"},
      {"Defect", "Platform", T::CTG_HAS_OPEN_CHOICE_LIST, "b:1"},
      {"Defect", "Platform", T::CTG_SCRIPTED_LIST, "b:1"},
      {"Defect", "Priority", T::CTG_SCRIPTED_LIST, "b:0"},
      {"Defect", "Priority", T::CTG_HAS_OPEN_CHOICE_LIST, "b:0"},
      // The milestones are stored in the server's zone, UTC+2.
      {"Defect", "Due_Date", T::CTG_CHOICE_LIST, "[100001|s:2024-06-30T15:00:00Z|s:2024-12-31T10:00:00Z]"},
      {"Defect", "Due_Date", T::CTG_VALUE_TYPE, "e:" + n(T::FVT_DATE_TIME)},
      {"Defect", "Phase", T::CTG_VALUE_TYPE, "e:" + n(T::FVT_STATETYPE)},
      {"Defect", "Headline", T::CTG_CHOICE_LIST, "empty:971"},
      {"Defect", "Headline", T::CTG_DYNAMIC_CHOICE_LIST, "empty:966"},
      {"Defect", "Attachments", T::CTG_IS_AVAILABLE_FOR_QUERIES, "b:0"},
      {"Defect", "Notes_Log", T::CTG_IS_LEGAL_FOR_QUERY, "b:0"},
      {"Defect", "Related", T::CTG_IS_LEGAL_FOR_QUERY_FILTER, "b:0"},
      {"Defect", "Effort", T::CTG_IS_LEGAL_FOR_QUERY_FILTER, "b:1"},
      {"Defect", "id", T::CTG_IS_SYSTEM_OWNED, "b:1"},
      {"Defect", "Related", T::CTG_REFERENCED_RECORD_TYPE, "r31:" + d},
      {"Defect", "Headline", T::CTG_REFERENCED_RECORD_TYPE, "empty:966"},
      {"Defect", "Headline", T::CTG_FIELD_ROLE, "empty:" + n(T::MPT_ENUMERATED_TYPE)},
      {"Project", "Name", T::CTG_STATELESS_BEHAVIOR, "e:" + n(T::CTG_MANDATORY)},
      {"Project", "Lead", T::CTG_STATELESS_BEHAVIOR, "e:" + n(T::CTG_OPTIONAL)},
      {"Defect", "Project", T::CTG_CAN_BE_SECURITY_CONTEXT, "b:1"},
      {"Defect", "Related", T::CTG_REFERENCING_FIELD, "empty:966"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fetch_one(*admin_, field(c.type, c.name), c.id), c.expected)
        << c.type << "/" << c.name << " " << c.id;
  }
  // The back-reference names Defect's Project field.
  std::string project_field = fetch_one(*admin_, field("Defect", "Project"), T::TEAMPVT_DBID);
  // Targets and resource values number their kinds separately: a field is asked for as target 35
  // but answered as r34. The value holds the record type's id and the field's, so type 5 and field
  // "i:12" give "r34:5,12".
  EXPECT_EQ(fetch_one(*admin_, field("Project", "Defects"), T::CTG_REFERENCING_FIELD),
            "r34:" + d + "," + project_field.substr(2));
  std::string platforms = fetch_one(*admin_, zrrpc_test::target_by_names(43, {"Platforms"}), T::TEAMPVT_DBID);
  // The same shift applies to dynamic lists, asked for as target 43 and answered as r42. Taking
  // the id from the list itself proves that the field points to that very list.
  EXPECT_EQ(fetch_one(*admin_, field("Defect", "Platform"), T::CTG_DYNAMIC_CHOICE_LIST),
            "r42:" + platforms.substr(2));
}

TEST_F(PropertiesOverTheWire, ActionsHooksAndDynamicLists) {
  const std::string d = n(dbid_of(fetch_one(*admin_, kDefect, T::TEAMPVT_DBID)));
  // Index 1 is the form that the submit action names and index 0 the default one, as the schema
  // test shows. The actions below are compared with these two.
  std::vector<std::string> forms = items_of(fetch_one(*admin_, kDefect, T::CTG_FORM_LIST));
  ASSERT_EQ(forms.size(), 2u);
  const std::vector<int> ids = {T::CTG_TYPE,      T::CTG_DESTINATION_STATE, T::CTG_FORM,
                                T::CTG_HELP_TEXT, T::CTG_SOURCE_STATE_LIST, T::CTG_OBJECT_NAME};
  std::vector<std::string> submit =
      fetch_ids(*admin_, zrrpc_test::target_by_names(40, {"Defect", "Submit"}), ids);
  // A submit action starts from no state, so its source list is empty, while its destination is
  // the state a new record gets.
  EXPECT_EQ(submit, (std::vector<std::string>{"e:" + n(T::ACT_SUBMIT), "s:Submitted", forms[1],
                                              "s:Records a new defect.", "empty:971", "s:Defect/Submit"}));
  std::vector<std::string> reopen =
      fetch_ids(*admin_, zrrpc_test::target_by_names(40, {"Defect", "Reopen"}), ids);
  // Reopen has a help text of no characters, "s:", which differs from an empty value. It names no
  // form of its own and so answers the default form.
  EXPECT_EQ(reopen, (std::vector<std::string>{"e:" + n(T::ACT_CHANGE_STATE), "s:Opened", forms[0],
                                              "s:", "[100001|s:Resolved|s:Closed]", "s:Defect/Reopen"}));
  // A modify action leaves the state alone and therefore has no destination.
  EXPECT_EQ(
      fetch_one(*admin_, zrrpc_test::target_by_names(40, {"Defect", "Modify"}), T::CTG_DESTINATION_STATE),
      "empty:970");

  std::vector<std::string> hook =
      fetch_ids(*admin_, zrrpc_test::target_by_names(42, {"Defect", "ClearOwner"}),
                {T::TEAM_DISPLAY_NAME, T::CTG_OBJECT_NAME, T::CTG_PARENT_RECORD_TYPE, T::CTG_TYPE});
  // CTG_TYPE has a value on actions but is unsupported on hooks, so the same property id can
  // behave differently from one kind of target to the next.
  EXPECT_EQ(hook,
            (std::vector<std::string>{"s:ClearOwner", "s:Defect/ClearOwner", "r31:" + d, "unsupported"}));

  const std::string priorities = zrrpc_test::target_by_names(43, {"Priorities"});
  std::vector<std::string> list =
      fetch_ids(*admin_, priorities, {T::CTG_OBJECT_NAME, T::CTG_LIST_VALUES, T::CTG_IS_EDITABLE});
  EXPECT_EQ(list[0], "s:Priorities");
  EXPECT_EQ(list[1], "[100001|s:1-Critical|s:2-High|s:3-Medium|s:4-Low]");
  EXPECT_EQ(list[2], "unsupported") << "listed as supported, but it has no value";
  EXPECT_NE(
      fetch_one(*admin_, priorities, T::TEAM_ALL_PUBLIC_PROPERTY_NAMES).find("|pn:" + n(T::CTG_IS_EDITABLE)),
      std::string::npos);
}

TEST_F(PropertiesOverTheWire, PeopleAndPlacesOfTheSet) {
  std::vector<std::string> engineers =
      fetch_ids(*admin_, zrrpc_test::target_by_names(48, {"Engineers"}),
                {T::TEAM_DISPLAY_NAME, T::ZR_IS_ACTIVE, T::TEAMPVT_DBID, T::TEAMPVT_OBJECT_ID});
  EXPECT_EQ(engineers[0], "s:Engineers");
  EXPECT_EQ(engineers[1], "b:1");
  // The object id of a group is its dbid as text: "i:9" there means "s:9" here.
  EXPECT_EQ(engineers[3], "s:" + engineers[2].substr(2));
  EXPECT_EQ(fetch_one(*admin_, zrrpc_test::target_by_names(48, {"Retired"}), T::ZR_IS_ACTIVE), "b:0");
  EXPECT_EQ(fetch_one(*admin_, zrrpc_test::target_by_names(34, {"lab"}), T::CTG_OBJECT_NAME), "s:lab");

  // Asked of the current user and of a named user alike, so that the two kinds of target can be
  // compared entry by entry.
  const std::vector<int> user_ids = {T::ZR_LOGIN_NAME,
                                     T::ZR_AUTHENTICATOR,
                                     T::ZR_IS_ACTIVE,
                                     T::ZR_IS_SUPER_USER,
                                     T::ZR_GROUPS,
                                     T::ZR_ZR_MASTER_REPLICA,
                                     T::ZR_SUBSCRIBED_DATABASES,
                                     T::CTG_AUTHENTICATION_MODE,
                                     T::ZR_IS_APP_BUILDER,
                                     T::ZR_IS_DYNAMIC_LIST_ADMIN,
                                     T::ZR_EMAIL};
  // The current user: ARCHV is left out of lists, the master too.
  EXPECT_EQ(fetch_ids(*admin_, zrrpc_test::target_by_names(46, {"admin"}), user_ids),
            (std::vector<std::string>{"s:admin", "unavailable", "b:1", "b:1", "empty:967",
                                      "r27'headquarters'", "[30|r30'DEFCT'|r30'TASKS'|r30'SANDB']",
                                      "e:" + n(T::AUTHMODE_ZR), "b:0", "b:0", "s:admin@example.org"}));
  // A user: the test database SANDB is never listed.
  EXPECT_EQ(
      fetch_ids(*admin_, zrrpc_test::target_by_names(47, {"alice"}), user_ids),
      (std::vector<std::string>{"s:alice", "unavailable", "b:1", "b:0", "[50|r50'Engineers'|r50'Managers']",
                                "r27'lab'", "[30|r30'DEFCT'|r30'TASKS']", "e:" + n(T::AUTHMODE_ZR), "b:1",
                                "b:1", "s:alice@example.org"}));
  // The other users above answer the ZR mode, so this one shows that the mode is read from the
  // account and is not a constant.
  EXPECT_EQ(fetch_one(*admin_, zrrpc_test::target_by_names(47, {"dave"}), T::CTG_AUTHENTICATION_MODE),
            "e:" + n(T::AUTHMODE_LDAP));
  // A target that does not resolve fails the call as a whole.
  EXPECT_EQ(error_reply(zrrpc_test::kProcFetchProps,
                        zrrpc_test::fetch_arguments(*admin_, zrrpc_test::target_by_names(47, {"zoe"}),
                                                    {{T::ZR_LOGIN_NAME, {}}}))
                .reason,
            53);

  // The database set needs no name, since the session belongs to exactly one. Its current user is
  // the session's, here admin. ARCHV is in this list of databases although the users' lists leave
  // it out.
  std::vector<std::string> set =
      fetch_ids(*admin_, zrrpc_test::target_bare(29),
                {T::ZR_EVERYONE_GROUP_NAME, T::ZR_LDAP_PROPERTY, T::CTG_MAIL_NOTIFICATION_SETTINGS,
                 T::CTG_CONNECT_OPTIONS, T::CTG_CURRENT_USER, T::CTG_SERVER, T::CTG_USERDB_CHILD_LIST,
                 T::CTG_VENDOR, T::CTG_PARENT_LIST});
  EXPECT_EQ(set, (std::vector<std::string>{"s:Everybody", "pn:" + n(T::ZR_EMAIL),
                                           "[100001|s:smtp-host=mail.example.org|s:from=zr@example.org]",
                                           "s:SERVICE=SAMPL;POOL=4", "r49'admin'", "s:db.example.org",
                                           "[30|r30'DEFCT'|r30'TASKS'|r30'ARCHV']",
                                           "e:" + n(T::VENDOR_ORACLE), "empty:967"}));
}

TEST_F(PropertiesOverTheWire, PutsOnAUserAnswerPerValueAndGoOnAfterAFailure) {
  const std::string dave = zrrpc_test::target_by_names(47, {"dave"});
  // The value that fails stands between two that succeed, so the third result shows that the reply
  // goes on after a failure.
  std::vector<PutResult> r = put(*admin_, dave,
                                 {zrrpc_test::string_value(T::ZR_EMAIL, "dave@example.org"),
                                  zrrpc_test::string_value(T::ZR_GROUPS, "Managers"),
                                  zrrpc_test::string_value(T::ZR_PHONE, "+1 555 0199")});
  ASSERT_EQ(r.size(), 3u);
  EXPECT_FALSE(r[0].failed);
  EXPECT_TRUE(r[1].failed);
  EXPECT_EQ(r[1].reason, 9) << "groups are read-only here";
  EXPECT_EQ(r[1].message, "");
  EXPECT_FALSE(r[2].failed);
  // Reads the values back, since a result without an error alone would not prove that anything was
  // stored.
  EXPECT_EQ(fetch_ids(*admin_, dave, {T::ZR_EMAIL, T::ZR_PHONE}),
            (std::vector<std::string>{"s:dave@example.org", "s:+1 555 0199"}));

  struct Case {
    const char* what;
    PutValue value;
    int reason;
    std::string message;
  };
  // Removing is refused for two different reasons: 31 when the provider knows the property, 64
  // when it does not. A flag accepts only a bool value; neither the text "yes" nor the empty value
  // is converted.
  const Case cases[] = {
      {"remove a supported property", zrrpc_test::remove_value(T::ZR_EMAIL), 31, ""},
      {"remove an unknown property", zrrpc_test::remove_value(T::CTG_VENDOR), 64, ""},
      {"unknown property", zrrpc_test::string_value(T::CTG_VENDOR, "x"), 64, ""},
      {"a flag given a string", zrrpc_test::string_value(T::ZR_IS_ACTIVE, "yes"), 40,
       "TXLSV0748E expected 'PropValue<bool>' object in dynamic_cast"},
      {"a flag given the empty value", zrrpc_test::empty_value(T::ZR_IS_APP_BUILDER), 40,
       "TXLSV0748E expected 'PropValue<bool>' object in dynamic_cast"},
  };
  for (const Case& c : cases) {
    std::vector<PutResult> one = put(*admin_, dave, {c.value});
    ASSERT_EQ(one.size(), 1u) << c.what;
    EXPECT_TRUE(one[0].failed) << c.what;
    EXPECT_EQ(one[0].reason, c.reason) << c.what;
    EXPECT_EQ(one[0].message, c.message) << c.what;
  }
  // An empty value stands for the empty text.
  EXPECT_FALSE(put(*admin_, dave, {zrrpc_test::empty_value(T::ZR_PHONE)}).at(0).failed);
  // The phone is now a text of no characters and answers "s:", not "empty:".
  EXPECT_EQ(fetch_one(*admin_, dave, T::ZR_PHONE), "s:");
  // Puts on the other providers are refused as the base does.
  std::vector<PutResult> group = put(*admin_, zrrpc_test::target_by_names(48, {"Engineers"}),
                                     {zrrpc_test::bool_value(T::ZR_IS_ACTIVE, false)});
  // Reading this flag of a group works, as the test of people shows; only putting it is refused.
  EXPECT_EQ(group.at(0).reason, 9);
}

TEST_F(PropertiesOverTheWire, RequestsRefusedAsAWhole) {
  const std::string dave = zrrpc_test::target_by_names(47, {"dave"});
  // Other tests change this address too, so the value to compare with is read now and not assumed.
  const std::string email_before = fetch_one(*admin_, dave, T::ZR_EMAIL);
  ErrorBody atomic = error_reply(
      zrrpc_test::kProcPutProps,
      zrrpc_test::put_arguments(
          *admin_, dave,
          {zrrpc_test::string_value(T::ZR_EMAIL, "a@b"), zrrpc_test::string_value(T::ZR_PHONE, "1")}, true));
  // Both values would be accepted on their own. The refusal is due to their number alone and comes
  // before the first is applied.
  EXPECT_EQ(atomic.reason, 54);
  EXPECT_EQ(atomic.message, "TXLSV1091E Cannot do atomic setting of multiple properties.");
  EXPECT_EQ(fetch_one(*admin_, dave, T::ZR_EMAIL), email_before) << "nothing was applied";
  // Atomic with one value is applied like any other.
  EXPECT_FALSE(put_results(call(zrrpc_test::kProcPutProps,
                                zrrpc_test::put_arguments(
                                    *admin_, dave, {zrrpc_test::string_value(T::ZR_EMAIL, "d@x")}, true)))
                   .at(0)
                   .failed);

  // A value of a resource kind without a value class does not decode.
  RpcReply garbage = call(zrrpc_test::kProcPutProps,
                          zrrpc_test::put_arguments(*admin_, dave, {{T::ZR_EMAIL, 37, std::string()}}));
  // The call fails while its arguments are decoded, so no handler runs and there is no error body
  // to read.
  EXPECT_EQ(garbage.accept_stat, zrrpc_test::GARBAGE_ARGS);

  const std::string unknown_type = "TXLSV1093E Unknown or unsupported ZR core object type";
  const std::string targets[] = {
      XdrWriter().i32(33).i32(1).bytes(),
      // A report format by state handle (here a handle of no item).
      XdrWriter().i32(39).i32(3).raw(zrrpc_test::none_handle()).bytes(),
  };
  for (const std::string& target : targets) {
    // Both handlers resolve the target through their request before they look at the properties or
    // values. The put has no values at all and is refused just the same.
    for (uint32_t procedure : {zrrpc_test::kProcFetchProps, zrrpc_test::kProcPutProps}) {
      std::string arguments = procedure == zrrpc_test::kProcFetchProps
                                  ? zrrpc_test::fetch_arguments(*admin_, target, {{T::TEAM_DISPLAY_NAME, {}}})
                                  : zrrpc_test::put_arguments(*admin_, target, {});
      ErrorBody e = error_reply(procedure, arguments);
      EXPECT_EQ(e.reason, 40) << procedure;
      EXPECT_EQ(e.message, unknown_type) << procedure;
    }
  }
}

// A stored property is never replaced by a text cut at a zero byte or emptied as not UTF-8: the put is
// answered as undecodable, whichever of its texts holds the bytes, and nothing changes.
TEST_F(PropertiesOverTheWire, ATextWithAZeroOrBytesThatAreNotUtf8IsRefusedWholeAndChangesNothing) {
  const std::string dave = zrrpc_test::target_by_names(47, {"dave"});
  const std::vector<int> shown = {T::ZR_EMAIL, T::ZR_PHONE};
  // Taken once before the loop: as no case may change anything, each one is compared with the same
  // two values.
  const std::vector<std::string> before = fetch_ids(*admin_, dave, shown);
  struct Case {
    const char* what;
    std::string target;
    std::vector<PutValue> values;
  };
  // The lengths are given explicitly because a std::string made from a plain literal would stop at
  // the first zero. The text with \xfe is split so that the b after it is not read as another hex
  // digit. The third case has a sound address first, which must not be stored either. In the last,
  // a name cut at the zero would be "dave", an existing user.
  const Case cases[] = {
      {"an address with a zero",
       dave,
       {zrrpc_test::string_value(T::ZR_EMAIL, std::string("cut@here\0.example.org", 22))}},
      {"an address that is not UTF-8",
       dave,
       {zrrpc_test::string_value(T::ZR_EMAIL,
                                 "a\xff\xfe"
                                 "b")}},
      {"a sound address before a phone with a zero",
       dave,
       {zrrpc_test::string_value(T::ZR_EMAIL, "sound@example.org"),
        zrrpc_test::string_value(T::ZR_PHONE, std::string("\0", 1))}},
      {"a user name with a zero",
       zrrpc_test::target_by_names(47, {std::string("dave\0x", 6)}),
       {zrrpc_test::string_value(T::ZR_EMAIL, "sound@example.org")}},
  };
  for (const Case& c : cases) {
    RpcReply reply = call(zrrpc_test::kProcPutProps, zrrpc_test::put_arguments(*admin_, c.target, c.values));
    EXPECT_EQ(reply.accept_stat, zrrpc_test::GARBAGE_ARGS) << c.what;
    EXPECT_EQ(fetch_ids(*admin_, dave, shown), before) << c.what;
  }
}

TEST_F(PropertiesOverTheWire, UsersChangeTheirOwnAccountAndAdministratorsTheRest) {
  const std::string bob = zrrpc_test::target_by_names(47, {"bob"});
  const std::string alice = zrrpc_test::target_by_names(47, {"alice"});
  // The control case: bob's session may change bob's own address, so the refusals below come from
  // what is changed or whose account it is.
  EXPECT_FALSE(put(*bob_, bob, {zrrpc_test::string_value(T::ZR_EMAIL, "bob@home.example.org")}).at(0).failed);
  EXPECT_EQ(fetch_one(*admin_, bob, T::ZR_EMAIL), "s:bob@home.example.org");

  struct Case {
    const char* what;
    const std::string* session;
    const std::string* target;
    PutValue value;
    bool refused;
  };
  // The order matters: admin grants the super user right and then takes it back, which leaves bob
  // without it for the check below. His password stays changed, but the session opened with the
  // old one remains usable.
  const Case cases[] = {
      {"bob makes himself super user", bob_, &bob, zrrpc_test::bool_value(T::ZR_IS_SUPER_USER, true), true},
      {"bob changes alice's email", bob_, &alice, zrrpc_test::string_value(T::ZR_EMAIL, "x@y"), true},
      {"bob deactivates himself", bob_, &bob, zrrpc_test::bool_value(T::ZR_IS_ACTIVE, false), true},
      {"bob sets his password", bob_, &bob, zrrpc_test::string_value(T::ZR_AUTHENTICATOR, "new-bob"), false},
      {"admin makes bob super user", admin_, &bob, zrrpc_test::bool_value(T::ZR_IS_SUPER_USER, true), false},
      {"admin takes it back", admin_, &bob, zrrpc_test::bool_value(T::ZR_IS_SUPER_USER, false), false},
  };
  for (const Case& c : cases) {
    std::vector<PutResult> r = put(*c.session, *c.target, {c.value});
    ASSERT_EQ(r.size(), 1u) << c.what;
    EXPECT_EQ(r[0].failed, c.refused) << c.what;
    if (c.refused) {
      EXPECT_EQ(r[0].reason, 40) << c.what;
      // Only the start of the message is compared, since the rest is the object model's own text.
      EXPECT_EQ(r[0].message.rfind("TXLSV0751E Server error: Unexpected exception: ", 0), 0u) << r[0].message;
    }
  }
  // Covers both the refused attempt by bob and the right that admin took back.
  EXPECT_EQ(fetch_one(*admin_, bob, T::ZR_IS_SUPER_USER), "b:0");
  EXPECT_EQ(fetch_one(*admin_, alice, T::ZR_EMAIL), "s:alice@example.org");
  // The new password works; the old one no longer does.
  RpcConnection connection;
  // The logins go over a connection of their own, with call numbers counted separately from the
  // fixture's.
  ASSERT_TRUE(connection.connect_to("127.0.0.1", server_->port()));
  RpcReply reply;
  ASSERT_TRUE(connection.call(1, zrrpc_test::kProcLogin,
                              zrrpc_test::login_arguments({"SAMPL/DEFCT", "bob", "new-bob"}), reply));
  // The first word of a login's results is 0 when it was accepted and 1 when it was refused.
  EXPECT_EQ(XdrReader(reply.results).u32(), 0u);
  ASSERT_TRUE(connection.call(2, zrrpc_test::kProcLogin,
                              zrrpc_test::login_arguments({"SAMPL/DEFCT", "bob", "sample-bob"}), reply));
  EXPECT_EQ(XdrReader(reply.results).u32(), 1u);
  // Password material is never answered.
  EXPECT_EQ(fetch_one(*admin_, bob, T::ZR_AUTHENTICATOR), "unavailable");
}

TEST_F(PropertiesOverTheWire, CreateUserAnswersThePutsOfTheNewAccount) {
  RpcReply made =
      call(zrrpc_test::kProcCreateUser,
           zrrpc_test::create_user_arguments(*admin_, "erin",
                                             {zrrpc_test::string_value(T::ZR_EMAIL, "erin@example.org"),
                                              zrrpc_test::string_value(T::ZR_GROUPS, "Engineers"),
                                              zrrpc_test::string_value(T::ZR_AUTHENTICATOR, "erin-pw")}));
  // The reply has the same form as that of a put, one result for each value given. The groups fail
  // with reason 9 as they do on an existing user, and the account and its other values stay.
  std::vector<PutResult> r = put_results(made);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_FALSE(r[0].failed);
  EXPECT_EQ(r[1].reason, 9);
  EXPECT_FALSE(r[2].failed);
  // Nobody set the active flag, so this also shows that a new account starts out active.
  EXPECT_EQ(fetch_ids(*admin_, zrrpc_test::target_by_names(47, {"erin"}), {T::ZR_EMAIL, T::ZR_IS_ACTIVE}),
            (std::vector<std::string>{"s:erin@example.org", "b:1"}));

  struct Case {
    const char* what;
    const std::string* session;
    const char* login;
    int reason;
  };
  // Both refusals carry the same message, so a client can tell them apart only by the reason. No
  // values are sent, as the account itself is what is refused.
  const Case cases[] = {
      {"without the right to create users", bob_, "frank", 73},
      {"a login name in use", admin_, "alice", 4},
  };
  for (const Case& c : cases) {
    ErrorBody e =
        error_reply(zrrpc_test::kProcCreateUser, zrrpc_test::create_user_arguments(*c.session, c.login, {}));
    EXPECT_EQ(e.reason, c.reason) << c.what;
    EXPECT_EQ(e.message, "TXLSV1030E You do not have permission to create a user.") << c.what;
  }
  ErrorBody frank =
      error_reply(zrrpc_test::kProcFetchProps,
                  zrrpc_test::fetch_arguments(*admin_, zrrpc_test::target_by_names(47, {"frank"}),
                                              {{T::ZR_LOGIN_NAME, {}}}));
  // Reason 53 is the answer for a user name that does not resolve, the same as for zoe above.
  EXPECT_EQ(frank.reason, 53) << "nothing was created";
}

}  // namespace
