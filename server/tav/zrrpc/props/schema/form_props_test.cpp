// Record forms through the real program, against a copy of the sample installation in which one form's
// stored layout is damaged, with the server in the time zone UTC+2: the identity properties, the layout
// document as alice (who sees the Managers page) and as bob (who does not), and the damaged layout.
#include "server/tav/zrrpc/property_test_support.h"
#include "server/tav/zrrpc/sample_server_test_support.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/ustring_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "lib/keshxml/dom_parser.h"
#include "lib/keshxml/xml_doc_elem.h"
#include "lib/pellutil/xmltag.h"
#include "platform/storecommon/sqlite_db.h"

using zrrpc_test::LoginRequest;
using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;
using zrrpc_test::XdrReader;
using T = Kesh::XmlTag;

namespace {

// The type number that marks an XML value in a reply; `fetch` reads such values itself.
constexpr uint32_t kXmlValue = 100019;

// Targets are given by names, so they can be built before the server runs and its ids are known.
// The second form is the one whose layout gets damaged.
const std::string kBaseForm = zrrpc_test::target_by_names(41, {"Defect", "Defect_Base"});
const std::string kSubmitForm = zrrpc_test::target_by_names(41, {"Defect", "Defect_Submit"});

// The document as the server writes its element trees: white space between tags and the form of empty
// elements do not count, the order of elements and attributes does.
std::string normalized(const std::string& xml) {
  // Both sides of a comparison go through the same parse and rewrite, so only differences in
  // content or order remain.
  Kesh::DomParser parser(xml);
  return ZrRpc::utf8_text(Kesh::XmlDoc::Elem(parser.root()).str());
}

// A file that cannot be opened gives an empty string instead of failing here.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One server and one login for each user serve the whole suite, because starting the program is
// costly compared with a call. Tests must therefore leave the server's data unchanged.
class FormsOverTheWire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // In a POSIX time zone the sign is reversed: "-2" lies two hours east of UTC, hence the label
    // +02. A zone other than UTC makes a missing date conversion visible.
    server_ = new zrrpc_test::SampleServerProcess({"TZ=<+02>-2"}, damage_submit_form);
    ASSERT_TRUE(server_->started()) << server_->standard_error();
    alice_ = new std::string(server_->login({"SAMPL/DEFCT", "alice", "sample-alice"}));
    bob_ = new std::string(server_->login({"SAMPL/DEFCT", "bob", "sample-bob"}));
  }

  // The pointers start as null, so this also works when the server did not start and nobody logged
  // in.
  static void TearDownTestSuite() {
    delete alice_;
    delete bob_;
    delete server_;
    server_ = nullptr;
  }

  // The submit form's stored layout is cut short in every user database of the copy.
  static void damage_submit_form(const std::string& home) {
    // Only the layout column changes, to XML whose tags are never closed. The row with the form's
    // name stays, so the form can still be found and its other properties answered.
    for (const auto& entry : std::filesystem::directory_iterator(home)) {
      if (entry.path().filename().string().rfind("userdb-", 0) != 0) continue;
      auto db = storecommon::SqliteDb::open(entry.path().string(), false);
      storecommon::SqliteStmt(db->handle(),
                              "UPDATE form_def SET layout = '<form><page>' WHERE name = 'Defect_Submit'")
          .step();
    }
  }

  // Each test has its own connection, while the sessions are shared, since the session is passed
  // along with every call.
  void SetUp() override { ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_->port())); }

  // The values of a fetch as short texts; an XML value as "xml:" and its text.
  std::vector<std::string> fetch(const std::string& session, const std::string& target,
                                 const std::vector<int>& ids) {
    // The reply has no ids to match by: values are read in the order of this list.
    std::vector<zrrpc_test::Requested> props;
    for (int id : ids) props.push_back({id, {}});
    RpcReply reply;
    EXPECT_TRUE(connection_.call(++xid_, zrrpc_test::kProcFetchProps,
                                 zrrpc_test::fetch_arguments(session, target, props), reply))
        << server_->standard_error();
    XdrReader in(reply.results);
    std::vector<std::string> values;
    // A non-zero first word means the call failed as a whole. The empty result makes callers check
    // the size before they index.
    if (in.u32() != 0) {
      ADD_FAILURE() << "error reply " << zrrpc_test::read_error_body(in).message;
      return values;
    }
    for (size_t i = 0; i < ids.size(); ++i) {
      // Each value is preceded by the word 1 and its type. An error for a single property also
      // arrives as a value, so the loop goes on.
      EXPECT_EQ(in.u32(), 1u) << ids[i];
      const uint32_t type = in.u32();
      values.push_back(type == kXmlValue ? "xml:" + in.string() : zrrpc_test::read_value_of(in, type));
    }
    // The closing 0 and the end of the data show that every value was read with its right length.
    EXPECT_EQ(in.u32(), 0u);
    EXPECT_TRUE(in.at_end() && !in.failed());
    return values;
  }

  // Anything but a single XML value, for instance an error item, gives an empty string, so callers
  // should assert on the result before using it.
  std::string layout(const std::string& session) {
    std::vector<std::string> values = fetch(session, kBaseForm, {T::CTG_FORM_DATA_AS_XML});
    return values.size() == 1 && values[0].rfind("xml:", 0) == 0 ? values[0].substr(4) : std::string();
  }

  static inline zrrpc_test::SampleServerProcess* server_ = nullptr;
  static inline std::string* alice_ = nullptr;
  static inline std::string* bob_ = nullptr;
  RpcConnection connection_;
  uint32_t xid_ = 1;
};

// The ids are first read from the server and not written into the test, because the sample data
// decides them. The object id joins the record type's id and the form's id with a slash, and the
// lookup by ids takes them in the same order.
TEST_F(FormsOverTheWire, IdentityPropertiesNameTheFormAndItsRecordType) {
  const std::vector<std::string> defect =
      fetch(*alice_, zrrpc_test::target_by_names(31, {"Defect"}), {T::TEAMPVT_DBID});
  const std::vector<std::string> form = fetch(*alice_, kBaseForm, {T::TEAMPVT_DBID});
  ASSERT_EQ(defect.size(), 1u);
  ASSERT_EQ(form.size(), 1u);
  // Drops the two-character type mark in front of the value.
  const std::string type_id = defect[0].substr(2);
  const std::string form_id = form[0].substr(2);
  EXPECT_EQ(
      fetch(*alice_, kBaseForm,
            {T::TEAM_DISPLAY_NAME, T::CTG_OBJECT_NAME, T::TEAMPVT_OBJECT_ID, T::CTG_PARENT_RECORD_TYPE}),
      (std::vector<std::string>{"s:Defect_Base", "s:Defect/Defect_Base", "s:" + type_id + "/" + form_id,
                                "r31:" + type_id}));
  // The same form by its ids.
  EXPECT_EQ(fetch(*alice_,
                  zrrpc_test::target_by_ids(41, {static_cast<uint32_t>(std::stoul(type_id)),
                                                 static_cast<uint32_t>(std::stoul(form_id))}),
                  {T::CTG_OBJECT_NAME}),
            std::vector<std::string>{"s:Defect/Defect_Base"});
}

TEST_F(FormsOverTheWire, LayoutDocumentEqualsTheExpectedOneAndIsWellFormed) {
  const std::string answered = layout(*alice_);
  ASSERT_FALSE(answered.empty());
  EXPECT_EQ(normalized(answered), normalized(read_file(ZRRPC_TEST_DATA "/defect_base_form.xml")));

  const std::string file = server_->home() + "/answered.xml";
  // The temporary stream is closed at the end of this statement, so the file is complete when
  // `xmllint` reads it. The raw answer is checked, not the normalized one, and `xmllint` must be
  // on the path.
  std::ofstream(file) << answered;
  EXPECT_EQ(std::system(("xmllint --noout " + file).c_str()), 0);
}

TEST_F(FormsOverTheWire, PagesOutsideTheCallersGroupsAreLeftOutAndTheRestKeepTheirOrder) {
  // Any namespace prefix is accepted. The pattern needs `isTabbed` and `caption` as the first two
  // children of the page, so a change in the header's element order breaks it.
  const std::regex page_caption(
      "<\\w+:mFormPage[^>]*><\\w+:isTabbed>[^<]*</\\w+:isTabbed><\\w+:caption>([^<]*)<");
  // The matches are copied into strings, so the result does not depend on the document, which may
  // be a temporary.
  auto captions = [&](const std::string& xml) {
    std::vector<std::string> found;
    for (std::sregex_iterator it(xml.begin(), xml.end(), page_caption), end; it != end; ++it)
      found.push_back((*it)[1]);
    return found;
  };
  EXPECT_EQ(captions(layout(*alice_)), (std::vector<std::string>{"Main", "Management", "Triage", "Related"}));
  const std::string as_bob = layout(*bob_);
  EXPECT_EQ(captions(as_bob), (std::vector<std::string>{"Main", "Triage", "Related"}));
  // Searches the whole document, so an item of the hidden page must not turn up under another page
  // either.
  EXPECT_EQ(as_bob.find("ProjectPicker"), std::string::npos);
}

// The layout is requested between two other properties, which shows that its error takes its own
// place in the reply and stops neither neighbour.
TEST_F(FormsOverTheWire, ADamagedLayoutAnswersAnErrorItemAndTheOtherPropertiesStillAnswer) {
  const std::vector<std::string> values =
      fetch(*alice_, kSubmitForm, {T::TEAM_DISPLAY_NAME, T::CTG_FORM_DATA_AS_XML, T::CTG_OBJECT_NAME});
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], "s:Defect_Submit");
  // Two texts are joined here: the server's catalogue message and, after "got:", the object
  // model's own. Only the beginning is compared, because the parser's wording follows.
  EXPECT_EQ(values[1].rfind(
                "err:40:TXLSV0761E Unable to read the form; got: The stored form layout cannot be read: ", 0),
            0u)
      << values[1];
  EXPECT_NE(values[1].find("line 1"), std::string::npos) << values[1];
  EXPECT_EQ(values[2], "s:Defect/Defect_Submit");
}

}  // namespace
