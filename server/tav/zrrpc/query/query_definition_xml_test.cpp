// The readers of a query definition's filter tree and display fields, over the sample's Defect record type.
#include "server/tav/zrrpc/query/display_fields_xml.h"
#include "server/tav/zrrpc/query/query_filter_xml.h"

#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/sample_logon_test_support.h"
#include "server/tav/zrrpc/ustring_text.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/pellutil/selector.h"
#include "lib/pellutil/tav_exception.h"

namespace {

using ZrRpc::utext;
using ZrRpc::utf8_text;
using T = Kesh::XmlTag;

// Taken from the tag table, so the namespace declaration and the expected messages follow the
// table instead of repeating the URI.
std::string ns(T::Id tag) { return utf8_text(T::lookup(tag).ns()); }

// A CTG:field-path naming each dotted step by names.
std::string fp(const std::string& dotted, const std::string& type = "Defect") {
  std::string xml = "<CTG:field-path>";
  std::string current = type;
  size_t start = 0;
  for (;;) {
    // For "Project.Name" the first dot is at 7, so the first step is characters 0 to 6 and start
    // moves on to 8. The next search finds no dot, the step runs to the end of the text, and the
    // loop stops after writing it.
    const size_t dot = dotted.find('.', start);
    const std::string step = dotted.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    xml += "<CTG:field><CTG:definition>" +
           utf8_text(Kesh::Selector(Kesh::Selector::NS_FIELD, utext(current + "/" + step),
                                    Kesh::Selector::DOMAIN_ZR, utext("SAMPL/DEFCT"))
                         .to_string_with_domain()) +
           "</CTG:definition></CTG:field>";
    if (dot == std::string::npos) break;
    // The record type qualifies the next step's name. Only a step named Project changes it, so
    // "Project.Name" gives Defect/Project and then Project/Name; after any other step the type
    // stays as it was.
    current = step == "Project" ? "Project" : current;
    start = dot + 1;
  }
  return xml + "</CTG:field-path>";
}

// Wraps one comparison in `depth` filtering expressions. Each writes its operator before its
// content, because the reader refuses an expression that comes ahead of the operator; only the
// depth can then be the cause of a refusal.
std::string nested(int depth) {
  std::string xml;
  for (int i = 0; i < depth; ++i) xml += "<CTG:filtering-expression><CTG:and/>";
  xml += "<CTG:comparison-expression>" + fp("Headline") + "<CTG:constant-value>x</CTG:constant-value>" +
         "</CTG:comparison-expression>";
  for (int i = 0; i < depth; ++i) xml += "</CTG:filtering-expression>";
  return xml;
}

// Fixture that logs alice in to the sample database, hands out empty query definitions over
// Defect, and runs a reader over an element put together from text. The login lasts for the whole
// test, while each table row takes a fresh definition, since a refused read leaves behind what it
// had already built.
class QueryDefinitionXml : public zrrpc_test::SampleLogons {
 protected:
  QueryDefinitionXml() : login_(zrstore::sample_logon(u"alice"), utext("SAMPL/DEFCT"), Kesh::UString()) {}

  AdQueryDefPtr fresh() {
    return BuildQueryDef(login_.ad_session(), LookupEntityDefOrFamily(login_.ad_session(), u"Defect"), 0);
  }

  // What a reader made of an element (the definition's description), or "<reason>: <message>".
  template <class Read>
  std::string outcome(T::Id root, const std::string& children, const AdQueryDefPtr& query, Read read) {
    // The root binds the CTG prefix for everything below it, so the rows can use the prefix
    // without declaring it. The binding is to the namespace of CTG_FILTERING whichever root is
    // asked for.
    const std::string xml = "<CTG:" + utf8_text(T::lookup(root).simple_name()) + " xmlns:CTG=\"" +
                            ns(T::CTG_FILTERING) + "\">" + children +
                            "</CTG:" + utf8_text(T::lookup(root).simple_name()) + ">";
    Kesh::DomParser parser(xml);
    try {
      read(parser.root());
    } catch (const Kesh::TAVException& e) {
      // A refusal becomes text such as "4: TXLSV0720E No operator", which lets a table hold good
      // and bad results in one string column.
      return std::to_string(e.tav_reason_code()) + ": " + utf8_text(e.msg());
    }
    return utf8_text(ZrRpc::from_om_text(query->GetSQL()));
  }

  // Reads the children as the content of a CTG:filtering element into a definition of its own. The
  // lambda refers to the local definition, which is sound because outcome calls it before
  // returning.
  std::string filter(const std::string& children) {
    AdQueryDefPtr query = fresh();
    return outcome(T::CTG_FILTERING, children, query,
                   [&](const Kesh::DomParser::Elem& e) { ZrRpc::parse_filter_tree(login_, e, query); });
  }

  ZrRpc::LoginSession login_;
};

// Wraps the content without checking it, so a row can put operator, path and value in a wrong
// order and see the reader refuse it.
std::string cmp(const std::string& inner) {
  return "<CTG:comparison-expression>" + inner + "</CTG:comparison-expression>";
}
// The text goes in unescaped, so it must not hold XML markup characters such as "<" or "&".
std::string value(const std::string& text) { return "<CTG:constant-value>" + text + "</CTG:constant-value>"; }

TEST_F(QueryDefinitionXml, FilterTreesBuildOrAreRefusedWithTheirMessage) {
  const std::string ctg = ns(T::CTG_FILTERING);
  struct Case {
    const char* what;
    std::string children;
    std::string expected;  // a prefix
  };
  // The filter reader adds no display field, so nothing stands between SELECT and FROM and two
  // spaces remain. The rows also mark a difference in strictness: CTG:title inside a comparison is
  // skipped, but directly under the root it is refused.
  const Case cases[] = {
      {"no filter", "", "SELECT  FROM Defect"},
      {"equal by default", cmp(fp("Headline") + value("crash")),
       "SELECT  FROM Defect WHERE Headline = 'crash'"},
      {"and of two",
       "<CTG:filtering-expression><CTG:or/>" + cmp("<CTG:is-substring/>" + fp("Headline") + value("a")) +
           cmp(fp("Project.Name") + value("Tavserver")) + "</CTG:filtering-expression>",
       "SELECT  FROM Defect WHERE (Headline LIKE 'a' OR Project.Name = 'Tavserver')"},
      {"between adds both", cmp("<CTG:is-between/>" + fp("Effort") + value("1") + value("5")),
       "SELECT  FROM Defect WHERE Effort BETWEEN '1' '5'"},
      {"prompt", cmp(fp("Priority") + "<CTG:prompt>Which?</CTG:prompt>"),
       "SELECT  FROM Defect WHERE Priority = ?"},
      {"user variable", cmp(fp("Owner") + "<CTG:user/>"),
       "SELECT  FROM Defect WHERE Owner = '[CURRENT_USER]'"},
      {"today on a date", cmp(fp("Submit_Date") + value("[TODAY]")),
       "SELECT  FROM Defect WHERE Submit_Date = '[TODAY]'"},
      {"unique key", cmp("<CTG:is-not-equal/><CTG:unique-key-field-path/>" + value("DEFCT00000001")),
       "SELECT  FROM Defect WHERE id <> 'DEFCT00000001'"},
      {"unknown element in a comparison is skipped", cmp(fp("Headline") + "<CTG:title/>" + value("x")),
       "SELECT  FROM Defect WHERE Headline = 'x'"},
      {"two tops", cmp(fp("Headline")) + cmp(fp("Headline")), "4: TXLSV0714E multiple top elements"},
      {"comparison before the operator",
       "<CTG:filtering-expression>" + cmp(fp("Headline")) + "</CTG:filtering-expression>",
       "4: TXLSV0711E unexpected xml tag: " + ctg + "/comparison-expression"},
      {"no sub expressions", "<CTG:filtering-expression><CTG:and/></CTG:filtering-expression>",
       "4: TXLSV0716E No sub expressions"},
      {"and twice", "<CTG:filtering-expression><CTG:and/><CTG:and/></CTG:filtering-expression>",
       "4: TXLSV0711E unexpected xml tag: " + ctg + "/and"},
      {"operator after the path", cmp(fp("Headline") + "<CTG:is-equal/>"),
       "4: TXLSV0711E unexpected xml tag: " + ctg + "/is-equal"},
      {"value after a prompt", cmp(fp("Headline") + "<CTG:prompt>p</CTG:prompt>" + value("x")),
       "4: TXLSV0711E unexpected xml tag: " + ctg + "/constant-value"},
      {"empty prompt", cmp(fp("Headline") + "<CTG:prompt></CTG:prompt>"),
       "4: TXLSV0718E CTG:prompt cannot be empty for field path Headline"},
      {"bad number", cmp(fp("Effort") + value("many")),
       "4: TXLSV0717E 'many' is illegal CTG:constant-value for field path Effort"},
      {"today on text", cmp(fp("Headline") + "<CTG:today/>"),
       "4: TXLSV0719E today is an illegal value for field path Headline"},
      {"date-only on text", cmp(fp("Headline") + "<CTG:date-only>2024-01-01</CTG:date-only>"),
       "4: TXLSV0711E unexpected xml tag: " + ctg + "/date-only"},
      {"nothing", cmp(""), "4: TXLSV0720E No operator"},
      {"operator alone", cmp("<CTG:is-null/>"), "4: TXLSV0721E No CTG:field-path"},
      {"a list field", cmp(fp("Related") + value("x")),
       "4: TXLSV0726E Invalid CTG:field-path for filtering: Related"},
      {"substring on a number", cmp("<CTG:is-substring/>" + fp("Effort") + value("1")),
       "4: TXLSV0980E This is an invalid query filter: operator 'is-substring' is not compatible with field "
       "'Effort'"},
      {"unknown top element", "<CTG:title/>", "4: TXLSV0711E unexpected xml tag: " + ctg + "/title"},
      {"64 levels", nested(64), "SELECT  FROM Defect WHERE "},
      // Deeper nesting is refused before the reader can exhaust the stack.
      {"65 levels", nested(65), "4: TXLSV0711E unexpected xml tag: " + ctg + "/filtering-expression"},
  };
  for (const Case& c : cases) {
    const std::string got = filter(c.children);
    // Only as many characters as the expectation holds are compared. "64 levels" therefore checks
    // that the read succeeds without spelling out the nested condition, and an error row may stop
    // after the part that matters. A result shorter than the expectation still fails.
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.what << "\n got " << got;
  }
}

TEST_F(QueryDefinitionXml, DisplayFieldsTakeTheirSettingsInOrder) {
  const std::string ctg = ns(T::CTG_FILTERING);
  struct Case {
    const char* what;
    std::string columns;
    std::string expected;  // fields as name|shown|label|sort type|order|group|aggregate|function; or an error
  };
  const auto col = [](const std::string& inner) { return "<CTG:column>" + inner + "</CTG:column>"; };
  // The numbers can be read off the rows: sort type 0 is unsorted, 1 is sorted and 2 is reversed.
  // "Effort|1|E|2|3|1|2|0;" is thus a shown column labelled E, reversed at sort index 3, grouped,
  // with aggregate 2 for the sum and no function. The two large indexes test the limit of a signed
  // 32-bit number: 2147483647 is taken and 2147483648 is refused.
  const Case cases[] = {
      {"plain", col(fp("Headline") + "<CTG:title>Title</CTG:title>"), "Headline|1|Title|0|0|0|0|0;"},
      {"hidden then title", col(fp("id") + "<CTG:not-visible/><CTG:title></CTG:title>"), "id|0||0|0|0|0|0;"},
      {"written shape with value type",
       col(fp("Effort") +
           "<CTG:column-value-type><CTG:int/></CTG:column-value-type><CTG:title>E</CTG:title>"
           "<CTG:sort-info><CTG:reverse-sort/><CTG:sort-index>3</CTG:sort-index></CTG:sort-info>"
           "<CTG:group-by/><CTG:aggregate-column><CTG:agt-sum/></CTG:aggregate-column>"),
       "Effort|1|E|2|3|1|2|0;"},
      {"index alone",
       col(fp("Headline") + "<CTG:sort-info><CTG:sort-index>2147483647</CTG:sort-index></CTG:sort-info>"),
       "Headline|1||1|2147483647|0|0|0;"},
      {"reverse alone", col(fp("Headline") + "<CTG:sort-info><CTG:reverse-sort/></CTG:sort-info>"),
       "Headline|1||2|0|0|0|0;"},
      {"week of a date", col(fp("Submit_Date") + "<CTG:column-function><CTG:week/></CTG:column-function>"),
       "Submit_Date|1||0|0|0|0|2;"},
      {"unique key and a path through a reference",
       col("<CTG:unique-key-field-path/>") + col(fp("Project.Name")),
       "id|1||0|0|0|0|0;Project.Name|1||0|0|0|0|0;"},
      {"title before hidden", col(fp("id") + "<CTG:title>t</CTG:title><CTG:not-visible/>"),
       "4: TXLSV0711E unexpected xml tag: " + ctg + "/not-visible"},
      {"index before reverse",
       col(fp("id") + "<CTG:sort-info><CTG:sort-index>1</CTG:sort-index><CTG:reverse-sort/></CTG:sort-info>"),
       "4: TXLSV0711E unexpected xml tag: " + ctg + "/reverse-sort"},
      {"index too big",
       col(fp("id") + "<CTG:sort-info><CTG:sort-index>2147483648</CTG:sort-index></CTG:sort-info>"),
       "4: TXLSV0712E bad CTG:sort-index: '2147483648' for id"},
      {"negative index", col(fp("id") + "<CTG:sort-info><CTG:sort-index>-1</CTG:sort-index></CTG:sort-info>"),
       "4: TXLSV0712E"},
      {"empty sort info", col(fp("id") + "<CTG:sort-info/>"), "4: TXLSV0713E"},
      {"two group-bys", col(fp("id") + "<CTG:group-by/>") + col(fp("Headline") + "<CTG:group-by/>"),
       "4: TXLSV0802E"},
      {"function on a number", col(fp("Effort") + "<CTG:column-function><CTG:day/></CTG:column-function>"),
       "4: TXLSV0801E Field must be of type timestamp"},
      {"aggregate then function",
       col(fp("Submit_Date") + "<CTG:aggregate-column><CTG:agt-count/></"
                               "CTG:aggregate-column><CTG:column-function><CTG:day/></CTG:column-function>"),
       "4: TXLSV0799E"},
      {"empty aggregate", col(fp("Effort") + "<CTG:aggregate-column/>"),
       "4: TXLSV0798E " + ctg + "/aggregate-column is missing"},
      {"sum of text", col(fp("Headline") + "<CTG:aggregate-column><CTG:agt-sum/></CTG:aggregate-column>"),
       "4: TXLSV0800E " + ctg + "/agt-sum is not a legal"},
      {"title without a field", col("<CTG:title>t</CTG:title>"),
       "4: TXLSV0711E unexpected xml tag: " + ctg + "/title"},
  };
  for (const Case& c : cases) {
    AdQueryDefPtr query = fresh();
    std::string got = outcome(T::CTG_DISPLAY_FIELDS, c.columns, query, [&](const Kesh::DomParser::Elem& e) {
      ZrRpc::parse_display_fields(login_, e, query);
    });
    // A successful read comes back as SQL and a refusal starts with its reason number, so the
    // first word tells them apart. On success the SQL is dropped and the text is rebuilt from the
    // settings of the fields, which are what these rows compare.
    if (got.rfind("SELECT", 0) == 0) {
      got.clear();
      // The object model numbers fields from 1, so the last index is the count itself.
      for (int i = 1; i <= query->GetNumFields(); ++i) {
        const AdQueryFieldDef* f = query->GetField(i);
        // Each field ends with ";", so a row of two columns also checks their order: id comes
        // before Project.Name because its column was read first.
        got += utf8_text(ZrRpc::from_om_text(f->GetName())) + "|" + std::to_string(f->GetIsShown()) + "|" +
               utf8_text(ZrRpc::from_om_text(f->GetLabel())) + "|" + std::to_string(f->GetSortType()) + "|" +
               std::to_string(f->GetSortOrder()) + "|" + std::to_string(f->GetIsGroupBy()) + "|" +
               std::to_string(f->GetAggregate()) + "|" + std::to_string(f->GetFunction()) + ";";
      }
    }
    // The comparison is again by prefix, which lets rows such as "negative index" and "empty sort
    // info" give only the reason and the message id.
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.what << "\n got " << got;
  }
  // A column whose path cannot be read leaves the columns before it only.
  AdQueryDefPtr query = fresh();
  // The definition is looked at after the refusal: Headline was added by the first column before
  // the unknown field NoSuch stopped the second.
  const std::string got =
      outcome(T::CTG_DISPLAY_FIELDS, col(fp("Headline")) + col(fp("NoSuch")), query,
              [&](const Kesh::DomParser::Elem& e) { ZrRpc::parse_display_fields(login_, e, query); });
  // The 14 characters are the reason, the message id and the blank after it; the wording that
  // follows is left out of the check.
  EXPECT_EQ(got.substr(0, 14), "4: TXLSV0780E ") << got;
  // This has to be a fatal assertion, because the next line dereferences field 1 and would have
  // nothing to read if the count were 0.
  ASSERT_EQ(query->GetNumFields(), 1);
  EXPECT_EQ(query->GetField(1)->GetName(), u"Headline");
}

}  // namespace
