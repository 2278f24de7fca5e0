// The operation factory and the operation base: names to classes, registration, the run of an operation
// and the shared argument and upload checks.
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_factory.h"

#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/props/wqw_xml_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_abstract_compare_merge_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_fso_description.h"
#include "applets/webcm/wqweb/lib/wqw_config.h"
#include "applets/webcm/wqweb/lib/wqweb_test_support.h"

namespace {

// The intermediate bases are operations that cannot be made by themselves.
static_assert(std::is_base_of<WQW_AbstractRpc, WQW_XmlRpc>::value && std::is_abstract<WQW_XmlRpc>::value, "");
// Being abstract matters because wqw_new_rpc makes its class with new: a base that still has pure
// virtual methods cannot be registered by mistake, since the template would not compile for it.
static_assert(std::is_base_of<WQW_AbstractRpc, WQW_AbstractCompareMergeRpc>::value &&
                  std::is_abstract<WQW_AbstractCompareMergeRpc>::value,
              "");
static_assert(sizeof(WQW_FsoDescription::VobInfo) == 3, "three bytes");

// A request over a query string of GET.
struct Made {
  // The request is built over both the stream and the pool, so those two members are declared
  // before it; members are initialized in declaration order, whatever the initializer list says.
  explicit Made(const std::string& query, WCM_Variables more = {})
      : request(0, nullptr, in, vars(query, more), pool) {}
  // The map is taken by value and the two GET entries are written last, so they replace entries of
  // the same name in `more`.
  static WCM_Variables vars(const std::string& query, WCM_Variables more) {
    more["REQUEST_METHOD"] = "GET";
    more["QUERY_STRING"] = query;
    return more;
  }
  WCM_MemPool pool;
  std::istringstream in;
  WQW_Request request;
};

// Writes one part naming itself; checks rpcargs as the class says.
template <bool kRequired>
class RecordingRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  // The count goes up before the argument check, so a refused run is counted too. A refusal writes
  // no part here; the check has put its text in the status, which respond then reports.
  void send_response_body() override {
    ++bodies;
    if (!check_rpcargs(status(), kRequired)) return;
    // The body is the name found in the request, not the class's own constant, so the output
    // proves which request reached the operation.
    WQW_MultipartData part("Done", wqw_mp::TEXT_PLAIN, nullptr, request()->rpc_name(),
                           static_cast<int64_t>(std::strlen(request()->rpc_name())));
    write_part(part, false);
  }
  static int bodies;
};
// There is one counter for each value of kRequired, not one for each operation: ViewInfoRpc,
// GetHandleRpc and XmlEchoRpc all add to RecordingRpc<false>::bodies. A test that expects an exact
// count depends on which of them ran earlier in the process.
template <bool kRequired>
int RecordingRpc<kRequired>::bodies = 0;

struct ViewInfoRpc : RecordingRpc<false> {
  using RecordingRpc::RecordingRpc;
  static const char* rpc_name() { return "WQW_WQase::viewinfo_rpc"; }
};
struct StrictRpc : RecordingRpc<true> {
  using RecordingRpc::RecordingRpc;
  static const char* rpc_name() { return "WQW_WQase::checkout_rpc"; }
};
struct GetHandleRpc : RecordingRpc<false> {
  using RecordingRpc::RecordingRpc;
  static const char* rpc_name() { return "GetHandle"; }
};
struct XmlEchoRpc : RecordingRpc<false> {
  using RecordingRpc::RecordingRpc;
  static const char* rpc_name() { return "XmlEcho"; }
};
// Its name follows the pattern of the operations but is not in the table, so registration itself
// has to refuse it.
struct NotAnOperationRpc : RecordingRpc<false> {
  using RecordingRpc::RecordingRpc;
  static const char* rpc_name() { return "WQW_WQase::no_such_rpc"; }
};

// Each call has its own request, status and output, so runs share nothing but the process-wide
// table. The facade and context are null, so an operation run this way must finish or refuse
// without using them.
std::string run(const std::string& query, bool* ran = nullptr) {
  Made m(query);
  WCM_Status status;
  std::ostringstream out;
  const bool r = run_rpc(&m.request, nullptr, &m.pool, &status, &out, nullptr);
  if (ran != nullptr) *ran = r;
  return out.str();
}

TEST(WqwRpcFactory, NamesSelectTheClassesOfTheRuleAndItsExceptions) {
  const struct {
    const char* request_name;
    const char* class_name;  // "" for a name that is not an operation
  } cases[] = {
      {"WQW_WQase::apply_attribute_rpc", "WQW_ApplyAttributeRpc"},
      {"WQW_WQase::enumerate_vobs_rpc", "WQW_EnumerateVobsRpc"},
      {"WQW_WQase::get_zr_user_database_rpc", "WQW_GetZrUserDatabaseRpc"},
      {"WQW_WQase::fetch_vobs_at_least_partially_loaded_rpc", "WQW_FetchVobsAtLeastPartiallyLoadedRpc"},
      {"WQW_WQase::ws_get_scopes_rpc", "WQW_WsGetScopesRpc"},
      {"WQW_WQase::cleanup_invisible_activity_cos_rpc", "WQW_CleanupInvisibleActivityCOsRpc"},
      {"WQW_WqtoolRpc", "WQW_WqtoolRpc"},
      {"WQW_WQase::get_pvobs_rpc", "WQW_EnumeratePvobsRpc"},
      {"WQW_WQase::get_wq_proj_root_rpc", "WQW_GetWQProjRootRpc"},
      {"WQW_WQase::get_wq_properties_rpc", "WQW_GetWQPropertiesRpc"},
      {"GetGeneralProperties", "WQW_GetGeneralPropertiesRpc"},
      {"GetHandle", "WQW_GetHandleRpc"},
      {"WQW_WQase::get_oid_rpc", "WQW_GetOIDRpc"},
      {"WQW_WQase::new_merge_rpc", "WQW_MergeRpc"},
      {"WQW_WQase::make_branch_type_rpc", "WQW_MkBranchTypeRpc"},
      {"WQW_WQase::mkelemfast_rpc", "WQW_MkelemFastRpc"},
      {"WQW_WQase::make_label_type_rpc", "WQW_MkLabelTypeRpc"},
      {"WQW_WQase::remove_metadata_type_rpc", "WQW_RmMetadataTypeRpc"},
      {"WQW_WQase::new_save_dir_merge_rpc", "WQW_SaveDirMergeRpc"},
      {"WQW_WQase::setcs_rpc", "WQW_SetConfigSpecRpc"},
      {"WQW_WQase::viewinfo_rpc", "WQW_ViewInfoRpc"},
      {"XmlEcho", "WQW_XmlEchoRpc"},
      {"WQW_WQase::Checkout_rpc", ""},
      {"WQW_WQase::merge_rpc", ""},
      {"WQW_WQase::", ""},
      {"", ""},
  };
  // The last four cases answer "": a capital letter in the operation, a name whose class is
  // reached only through new_merge_rpc, the bare prefix and the empty name. None of them may fall
  // back to the naming rule.
  for (const auto& c : cases) {
    EXPECT_EQ(wqw_rpc_class_name(c.request_name), c.class_name) << c.request_name;
  }
  EXPECT_EQ(wqw_rpc_class_name(nullptr), "");

  // 90 names, each its own class, in the order of comparison.
  std::set<std::string> names, classes;
  // The sets drop duplicates, so 90 entries in each at the end prove that no name occurs twice and
  // no two names select the same class.
  for (int i = 0; i < k_wqw_rpc_count; ++i) {
    const std::string cls = wqw_rpc_class_name(wqw_rpc_name(i));
    EXPECT_EQ(cls.compare(0, 4, "WQW_"), 0) << cls;
    EXPECT_EQ(cls.substr(cls.size() - 3), "Rpc") << cls;
    names.insert(wqw_rpc_name(i));
    classes.insert(cls);
  }
  EXPECT_EQ(names.size(), 90u);
  EXPECT_EQ(classes.size(), 90u);
  EXPECT_STREQ(wqw_rpc_name(0), "WQW_WQase::apply_attribute_rpc");
  // The order is the table's own and not alphabetical: a byte sort would put this name behind
  // every "WQW_WQase::" name, as 'Q' sorts before 'q', and there are more than six of those.
  EXPECT_STREQ(wqw_rpc_name(6), "WQW_WqtoolRpc");
  EXPECT_STREQ(wqw_rpc_name(89), "XmlEcho");
  // With 90 names the last valid index is 89, so 90 and -1 are the nearest indexes outside on
  // either side.
  EXPECT_EQ(wqw_rpc_name(90), nullptr);
  EXPECT_EQ(wqw_rpc_name(-1), nullptr);
}

TEST(WqwRpcFactory, OnlyTheNinetyNamesRegisterAndUnregisteredNamesFindNothing) {
  EXPECT_FALSE(wqw_register_rpc<NotAnOperationRpc>());
  // The flag starts as true so that the false expected below must come from run_rpc.
  bool ran = true;
  EXPECT_EQ(run("rpc=WQW_WQase%3A%3Ano_such_rpc", &ran), "");
  // The query carries no rpcargs and the facade is null, so the operation has to refuse on its
  // arguments before it needs a facade.
  EXPECT_FALSE(ran);
  // Every one of the 90 has its class now: one of them runs, and without arguments it is refused.
  const std::string out = run("rpc=WQW_WQase%3A%3Aremove_metadata_type_rpc", &ran);
  EXPECT_NE(out.find("Status: 1001\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Missing RPC args parameter.\n"), std::string::npos) << out;
  EXPECT_EQ(run("", &ran), "") << "no rpc parameter";
  EXPECT_FALSE(ran);
}

TEST(WqwRpcFactory, RegisteredClassRunsThroughRespondWithOneStatusPart) {
  ASSERT_TRUE(wqw_register_rpc<ViewInfoRpc>());
  bool ran = false;
  const std::string out = run("rpc=WQW_WQase%3A%3Aviewinfo_rpc", &ran);
  EXPECT_TRUE(ran);
  // This holds only while no other operation derived from RecordingRpc<false> has run before in
  // the process, because they share the counter; the tests for the bare names therefore come
  // later.
  EXPECT_EQ(ViewInfoRpc::bodies, 1);
  EXPECT_NE(out.find("Content-ID: Done\r\n"), std::string::npos) << out;
  // The empty line ends the part's headers, so this matches the name as the whole body of the part
  // and not as a header value.
  EXPECT_NE(out.find("\r\n\r\nWQW_WQase::viewinfo_rpc\r\n"), std::string::npos) << out;
  // The operation writes only its Done part; the Status part is added by respond, once, also when
  // the run succeeds.
  EXPECT_EQ(kesh_test::count_of(out, "Content-ID: Status\r\n"), 1) << out;
  EXPECT_EQ(out.substr(out.size() - 4), "--\r\n");
  // The name is compared whole and with its case.
  EXPECT_EQ(run("rpc=WQW_WQase%3A%3AViewinfo_rpc", &ran), "");
  EXPECT_FALSE(ran);
  // A registered name with one more character must not match, which a comparison by prefix would
  // allow.
  EXPECT_EQ(run("rpc=WQW_WQase%3A%3Aviewinfo_rpc2", &ran), "");
  EXPECT_FALSE(ran);
}

TEST(WqwRpcFactory, BareNamesAreFoundAsGiven) {
  ASSERT_TRUE(wqw_register_rpc<GetHandleRpc>());
  ASSERT_TRUE(wqw_register_rpc<XmlEchoRpc>());
  for (const char* name : {"GetHandle", "XmlEcho"}) {
    bool ran = false;
    const std::string out = run(std::string("rpc=") + name, &ran);
    EXPECT_TRUE(ran) << name;
    EXPECT_NE(out.find(std::string("\r\n\r\n") + name + "\r\n"), std::string::npos) << out;
  }
  bool ran = true;
  run("rpc=gethandle", &ran);
  EXPECT_FALSE(ran);
}

TEST(WqwRpcFactory, MissingRequiredArgumentsWriteExactlyOneStatusPart) {
  ASSERT_TRUE(wqw_register_rpc<StrictRpc>());
  Made m("rpc=WQW_WQase%3A%3Acheckout_rpc");
  WCM_Status status;
  std::ostringstream out;
  ASSERT_TRUE(run_rpc(&m.request, nullptr, &m.pool, &status, &out, nullptr));
  // Both sentences arrive as one status text. It has 73 + 28 = 101 bytes with the newlines, so the
  // Status part checked below must announce "Content-Length: 101".
  const std::string body =
      "Internal Error: missing RPC dispatch info for \"WQW_WQase::checkout_rpc\".\nMissing RPC args "
      "parameter.\n";
  EXPECT_EQ(status.status(), 1001);
  EXPECT_STREQ(status.text(), body.c_str());
  EXPECT_EQ(kesh_test::count_of(out.str(), "Content-ID: Status\r\n"), 1) << out.str();
  EXPECT_EQ(kesh_test::count_of(out.str(), "Content-ID: Done"), 0);
  EXPECT_NE(out.str().find("Content-Length: " + std::to_string(body.size()) + "\r\nStatus: 1001\r\n"),
            std::string::npos)
      << out.str();

  // With rpcargs the body goes on.
  Made with("rpc=WQW_WQase%3A%3Acheckout_rpc&rpcargs=x");
  std::ostringstream out2;
  // The status still holds 1001 from the refused run and is passed on as it is; the 0 expected
  // afterwards shows that a run does not inherit an earlier failure.
  ASSERT_TRUE(run_rpc(&with.request, nullptr, &with.pool, &status, &out2, nullptr));
  EXPECT_EQ(status.status(), 0);
  EXPECT_EQ(kesh_test::count_of(out2.str(), "Content-ID: Done"), 1);
}

// An operation that only runs the upload check.
struct UploadRpc : WQW_AbstractRpc {
  using WQW_AbstractRpc::WQW_AbstractRpc;
  void send_response_body() override { answer = check_upload(optional, status()); }
  static const char* rpc_name() { return "WQW_WQase::mkelem_rpc"; }
  // The flag has to be set between construction and respond, so the test makes this operation
  // directly instead of through the factory.
  bool optional = false;
  bool answer = false;
};

TEST(WqwRpcFactory, UploadCheckTellsTooLargeFromMissing) {
  // The configuration must exist before the requests are made, since the size limit is expected to
  // apply to the upload they read.
  WQW_Config::newInstance(nullptr, false, nullptr, nullptr, 100, nullptr, nullptr, 0, "LF", nullptr, -1, 0);
  // One form part with 200 bytes of file content between the opening line "--B" and the closing
  // "--B--"; CONTENT_LENGTH below is the size of this whole text, not of the file alone.
  const std::string big = "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\n" +
                          std::string(200, 'x') + "\r\n--B--\r\n";
  const WCM_Variables too_large = {{"REQUEST_METHOD", "POST"},
                                   {"CONTENT_TYPE", "multipart/form-data; boundary=B"},
                                   {"CONTENT_LENGTH", std::to_string(big.size())}};
  const struct {
    const char* name;
    bool too_large;
    bool optional;
    bool answer;
    int code;
    const char* text;
  } cases[] = {
      {"missing, required", false, false, false, 1001, "No upload file was specified in the request\n"},
      {"missing, optional", false, true, true, 0, ""},
      {"too large, optional", true, true, false, 1001,
       "The file could not be uploaded because it exceeded the current size limit.\n"},
  };
  for (const auto& c : cases) {
    WCM_MemPool pool;
    std::istringstream in(c.too_large ? big : "");
    WQW_Request request(0, nullptr, in, c.too_large ? too_large : Made::vars("a=1", {}), pool);
    WCM_Status status;
    // A leftover code is planted so that the optional case, which expects 0 and an empty text,
    // also proves that the old status is cleared.
    status.set_status(1033);
    std::ostringstream out;
    {
      // The inner block ends the operation's life before the status and the output are examined.
      UploadRpc rpc(&request, nullptr, &pool, &status, &out, nullptr);
      rpc.optional = c.optional;
      rpc.respond();
      EXPECT_EQ(rpc.answer, c.answer) << c.name;
    }
    EXPECT_EQ(status.status(), c.code) << c.name;
    EXPECT_STREQ(status.text(), c.text) << c.name;
    EXPECT_EQ(kesh_test::count_of(out.str(), "Content-ID: Status\r\n"), 1) << c.name;
  }
}

TEST(WqwAbstractRpc, ProtocolRangeAndClientDefault) {
  int lowest = 0, highest = 0;
  WQW_AbstractRpc::server_protocol_range(lowest, highest);
  // Lowest and highest are equal, so version 5 is the single protocol served, while the default
  // for a client is 1.
  EXPECT_EQ(lowest, 5);
  EXPECT_EQ(highest, 5);
  EXPECT_EQ(WQW_AbstractRpc::default_client_protocol_version(), 1);
}

TEST(WqwAbstractRpc, TemporaryViewTagsDifferWithinOneSecond) {
  char a[1024], b[1024];
  // Two calls in direct succession normally fall within the same second, so the digits cannot be
  // the plain time in seconds.
  ASSERT_TRUE(WQW_AbstractRpc::temporary_view_tag("Sample", "dev", a, sizeof a));
  ASSERT_TRUE(WQW_AbstractRpc::temporary_view_tag("Sample", "dev", b, sizeof b));
  EXPECT_STRNE(a, b);
  const std::string tag(a);
  // "Sample.dev." has 11 characters and 10 digits follow, 21 in all; the digit search below
  // therefore starts at index 11.
  ASSERT_EQ(tag.size(), std::string("Sample.dev.").size() + 10) << tag;
  EXPECT_EQ(tag.compare(0, 11, "Sample.dev."), 0) << tag;
  EXPECT_EQ(tag.find_first_not_of("0123456789", 11), std::string::npos) << tag;
  // A tag that does not fit is refused, never cut.
  char small[16];
  // The 21 characters and their terminator need 22 bytes and the buffer has 16; the refusal must
  // also leave an empty string behind.
  EXPECT_FALSE(WQW_AbstractRpc::temporary_view_tag("Sample", "dev", small, sizeof small));
  EXPECT_STREQ(small, "");
}

}  // namespace
