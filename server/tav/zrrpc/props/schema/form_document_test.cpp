// The layout document of forms whose references do not resolve, written in process over the sample's
// Defect record type: none of them fails the document. Also the number texts of a layout.
#include "server/tav/zrrpc/props/schema/form_props.h"

#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/sample_logon_test_support.h"
#include "server/tav/zrrpc/ustring_text.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "lib/keshxml/xml_doc_elem.h"
#include "platform/storecommon/store_text.h"

namespace {

using ZrRpc::utext;
using ZrRpc::utf8_text;

// Logs on to the sample as alice and binds the provider to the existing form Defect_Base. The
// layouts under test are parsed separately and handed to form_element, which is why the expected
// documents carry the name Defect_Base even though the layouts give no form name.
class FormDocument : public zrrpc_test::SampleLogons {
 protected:
  FormDocument()
      : login_(zrstore::sample_logon(u"alice"), utext("SAMPL/DEFCT"), Kesh::UString()),
        provider_(&login_,
                  LookupEntityDefOrFamily(login_.ad_session(), u"Defect")->LookupFormDef(u"Defect_Base")) {}

  // The document of a layout, with namespace prefixes dropped.
  std::string document(const std::string& layout) {
    MForm form;
    zrstore::read_form_layout(zrstore::from_utf8(layout), u"Defect", form);
    const std::string text = utf8_text(provider_.form_element(form).str());
    // The three replacements drop namespace declarations, then element prefixes, then attribute
    // prefixes: <a:form a:name="x"> becomes <form name="x">. Colons inside values such as
    // zr.hook:/H stay, because the patterns need a preceding tag opening or a following equals
    // sign and quote.
    std::string plain = std::regex_replace(text, std::regex(" xmlns:\\w+=\"[^\"]*\""), "");
    plain = std::regex_replace(plain, std::regex("(</?)\\w+:"), "$1");
    return std::regex_replace(plain, std::regex(" \\w+:(\\w+=\")"), " $1");
  }

  // login_ must stay declared before provider_: members are initialised in this order, and the
  // provider takes its address and looks up the form through its session.
  ZrRpc::LoginSession login_;
  ZrRpc::FormProps provider_;
};

TEST_F(FormDocument, UnresolvedNamesStopTheirFieldPathsAndFailNothing) {
  // One layout holds all the failures, so the test also shows that one unresolved name does not
  // stop the items after it. Dotted begins with a real field and fails at its second step, while
  // Unknown and Lost fail at the first.
  const std::string doc = document(
      "<form data-source='NoSuchType'><page data-source='Defect'>"
      "<item type='4' name='Dotted' field='Submit_Date.Nothing' value='2024-06-30 17:00:00' x='0' y='0'/>"
      "<item type='6' name='Unknown' field='Nope' value='2024-06-30 17:00:00' x='0' y='100'/>"
      "<item type='12' name='Unbound' x='0' y='200'><column field='Headline'/></item>"
      "<item type='12' name='Lost' field='Nope' x='0' y='300'><column field='Headline'/></item>"
      "</page><page data-source='NoSuchType'><item type='0' name='B' pre-click-hook='H'/></page></form>");
  struct Case {
    const char* what;
    const char* expected;
  } cases[] = {
      {"a data source that names no record type",
       "<mForm name=\"Defect_Base\" version=\"1\" x=\"0\" y=\"0\" "
       "width=\"0\" height=\"0\"><isTabbed>0</isTabbed><caption/>"
       "<dataSource><href/></dataSource>"},
      {"a dotted source stops at the step that names no field, and is no date item",
       "<fieldSource><field><definition>zr.repo.zr-field:1/12@SAMPL/DEFCT</definition>"
       "<display-name>Submit_Date</display-name></field></fieldSource>"},
      {"the date stays as it is", "<value>2024-06-30 17:00:00</value><unCheckedValue/>"},
      {"an unknown field writes an empty source", "<fieldSource/><hasSeparateCaption>0"},
      {"a list without a source lists the page's record type",
       "<widthInPercent>0</widthInPercent><fieldPath><field><definition>zr.repo.zr-field:1/5@SAMPL/DEFCT"},
      {"a list whose source names no field writes no column path",
       "<fieldPath/><fieldLabel/>"
       "<completeFieldPath>Nope.Headline<"},
      {"a hook of a page without record type", "<preClickHook><href>zr.hook:/H@SAMPL/DEFCT</href>"},
  };
  // Each expected text is a fragment spanning neighbouring elements, so it pins their order as
  // well. EXPECT lets the remaining cases run after a failure.
  for (const Case& c : cases) {
    EXPECT_NE(doc.find(c.expected), std::string::npos) << c.what << "\n" << doc;
  }
}

// The step from 999999 to 1e+06 pins six significant digits with a switch to exponent form, and
// whole numbers carry no decimal point.
TEST(FormPropsText, NumbersAndFlags) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0, "0"}, {-12, "-12"}, {999999, "999999"}, {1000000, "1e+06"}, {2.5, "2.5"}};
  for (const Case& c : cases) EXPECT_EQ(utf8_text(ZrRpc::FormProps::number_text(c.value)), c.text) << c.value;
  // A non-zero flag must come out as 1, not as its own number.
  EXPECT_EQ(utf8_text(ZrRpc::bool_text(7)), "1");
  EXPECT_EQ(utf8_text(ZrRpc::bool_text(0)), "0");
}

}  // namespace
