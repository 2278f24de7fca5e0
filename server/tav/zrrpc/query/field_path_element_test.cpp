/*
 * Checks the field-path reader and writer against each other and against hand-made elements, in a
 * sample login. One test writes dotted paths, inspects each written step and reads the element
 * back; the other feeds the reader steps named by ids, by names or wrongly. The fixture's read
 * helper turns both results and exceptions into one string, so that a table row can expect either.
 */
#include "server/tav/zrrpc/query/field_path_element.h"

#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/sample_logon_test_support.h"
#include "server/tav/zrrpc/ustring_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/keshxml/xml_doc.h"
#include "lib/pellutil/selector.h"
#include "lib/pellutil/tav_exception.h"

namespace {

using ZrRpc::utext;
using ZrRpc::utf8_text;
using Elem = Kesh::XmlDoc::Elem;
using T = Kesh::XmlTag;

// Holds one login for each test and builds the steps and selectors the tables use, so that record
// types looked up by a test and paths resolved by the reader come from the same session.
class FieldPaths : public zrrpc_test::SampleLogons {
 protected:
  FieldPaths() : login_(zrstore::sample_logon(u"alice"), utext("SAMPL/DEFCT"), Kesh::UString()) {}

  const AdEntityDef* record_type(const char16_t* name) {
    return LookupEntityDefOrFamily(login_.ad_session(), name);
  }

  // The path the reader makes of an element, or "error <reason>: <message> / <cause's message>".
  std::string read(const Elem& path_element) {
    // The writer produces document elements but the reader takes parser elements, so the path goes
    // through a document and a parser first.
    Kesh::XmlDoc doc(path_element);
    Kesh::DomParser parser(doc);
    try {
      return utf8_text(ZrRpc::from_om_text(ZrRpc::field_path_text(login_, parser.root())));
    } catch (const Kesh::TAVException& e) {
      std::string text = "error " + std::to_string(e.tav_reason_code()) + ": " + utf8_text(e.msg());
      // Only the first cause is appended. Its " / " is what the second test searches for to see
      // that a not-found cause came along.
      if (!e.causes().empty()) text += " / " + utf8_text(e.causes().front()->msg());
      return text;
    }
  }

  // A step naming its field by a selector text.
  static Elem step(const std::string& definition) {
    // The display name is deliberately wrong: the reader takes names from the resolved fields, so
    // "ignored" must not turn up in a path.
    Elem field(T::CTG_FIELD);
    field.add_elem(T::CTG_DEFINITION, utext(definition));
    field.add_elem(T::TEAM_DISPLAY_NAME, utext("ignored"));
    return field;
  }

  // Gives a selector that step_field treats as an object-id selector, so both halves of the name
  // must be numbers.
  static std::string by_ids(const std::string& name) {
    return utf8_text(
        Kesh::Selector(T::RES_ZR_FIELD, utext(name), Kesh::Selector::DOMAIN_ZR, utext("SAMPL/DEFCT"))
            .to_string_with_domain());
  }

  // The NS_FIELD namespace makes the same kind of name be read as a record type name and a field
  // name.
  static std::string by_names(const std::string& name) {
    return utf8_text(
        Kesh::Selector(Kesh::Selector::NS_FIELD, utext(name), Kesh::Selector::DOMAIN_ZR, utext("SAMPL/DEFCT"))
            .to_string_with_domain());
  }

  // Ids are looked up rather than written into the tables. Both names must exist in the sample
  // database, since the results are dereferenced at once.
  std::string ids_of(const char16_t* type, const char16_t* field) {
    const AdEntityDef* def = record_type(type);
    return std::to_string(def->GetDbId()) + "/" + std::to_string(def->LookupFieldDef(field)->GetDbId());
  }

  ZrRpc::LoginSession login_;
};

// Follows each path from Defect, comparing the display names written and then the path read back.
// A path cut short by an unknown segment must read back as just the part that was written.
TEST_F(FieldPaths, WrittenPathsReadBackThroughReferenceFields) {
  struct Case {
    std::string path;
    std::vector<std::string> names_written;
    std::string read_back;
  };
  const Case cases[] = {
      {"Headline", {"Headline"}, "Headline"},
      {"Project.Name", {"Project", "Name"}, "Project.Name"},
      {"Project.Defects.Headline", {"Project", "Defects", "Headline"}, "Project.Defects.Headline"},
      // The first step is no reference field: the second is looked up in the starting record type.
      {"Owner.Headline", {"Owner", "Headline"}, "Owner.Headline"},
      // Writing stops at the first unknown segment.
      {"Project.NoSuch.Name", {"Project"}, "Project"},
      {"NoSuch.Headline", {}, ""},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    Elem path_element(T::CTG_FIELD_PATH);
    ZrRpc::add_field_reference_elem(login_, record_type(u"Defect"), path_element, utext(c.path));
    std::vector<std::string> names;
    for (const auto& item : path_element.items()) {
      // These are assertions that end the test, because the lines after them dereference the
      // element and index its two parts.
      ASSERT_EQ(item->kind, Elem::Item::ELEMENT);
      ASSERT_EQ(item->elem->tag(), T::CTG_FIELD);
      const auto& parts = item->elem->items();
      ASSERT_EQ(parts.size(), 2u);
      EXPECT_EQ(parts[0]->elem->tag(), T::CTG_DEFINITION);
      Kesh::Selector written(parts[0]->elem->content());
      EXPECT_TRUE(written.is_object_id_selector());
      EXPECT_EQ(written.resource_type(), T::RES_ZR_FIELD);
      EXPECT_EQ(utf8_text(written.repository_name()), "SAMPL/DEFCT");
      EXPECT_EQ(parts[1]->elem->tag(), T::TEAM_DISPLAY_NAME);
      names.push_back(utf8_text(parts[1]->elem->content()));
    }
    EXPECT_EQ(names, c.names_written) << c.path;
    EXPECT_EQ(read(path_element), c.read_back) << c.path;
  }
  // The ids of the first step name the starting record type and its field.
  Elem one(T::CTG_FIELD_PATH);
  // Two steps are needed to see the change of record type: the second definition must carry the id
  // of Project, not that of Defect where the path began.
  ZrRpc::add_field_reference_elem(login_, record_type(u"Defect"), one, utext("Project.Name"));
  EXPECT_EQ(utf8_text(Kesh::Selector(one.items()[0]->elem->items()[0]->elem->content()).object_name()),
            ids_of(u"Defect", u"Project"));
  EXPECT_EQ(utf8_text(Kesh::Selector(one.items()[1]->elem->items()[0]->elem->content()).object_name()),
            ids_of(u"Project", u"Name"));
}

// Each row builds one element from its children and compares the start of what read returns, so
// error rows can stop at the message code and leave the rest of the text open.
TEST_F(FieldPaths, ReaderTakesIdsOrNamesAndRefusesWhatDoesNotResolve) {
  // A real record type id, so that the rows which add a bad field part fail because of that part
  // and not because of the record type.
  const std::string defect_id = std::to_string(record_type(u"Defect")->GetDbId());
  struct Case {
    const char* what;
    std::vector<Elem> children;
    std::string expected;  // a prefix for errors
  };
  Elem foreign(T::CTG_TITLE, utext("x"));
  Elem no_definition(T::CTG_FIELD);
  no_definition.add_elem(T::TEAM_DISPLAY_NAME, utext("Headline"));
  const Case cases[] = {
      {"no step", {}, ""},
      {"by ids", {step(by_ids(ids_of(u"Defect", u"Headline")))}, "Headline"},
      {"by names", {step(by_names("Defect/Project")), step(by_names("Project/Lead"))}, "Project.Lead"},
      {"a foreign child empties the path", {step(by_names("Defect/Project")), foreign}, ""},
      {"a step without definition empties the path", {step(by_names("Defect/Project")), no_definition}, ""},
      {"no slash", {step(by_names("Defect"))}, "error 4: TXLSV0797E Malformed URI: "},
      {"slash last", {step(by_names("Defect/"))}, "error 4: TXLSV0797E Malformed URI: "},
      {"ids that are no numbers", {step(by_ids(defect_id + "/x"))}, "error 4: TXLSV0797E Malformed URI: "},
      // Two numbers by name ask for a record type whose name is the first number.
      {"numbers by name",
       {step(by_names(ids_of(u"Defect", u"Headline")))},
       "error 4: TXLSV0786E Record type not found"},
      // A second "/" belongs to the field's name.
      {"two slashes", {step(by_names("Defect/Head/line"))}, "error 4: TXLSV0780E"},
      {"unknown field id", {step(by_ids(defect_id + "/999999"))}, "error 4: TXLSV0780E"},
      {"no selector", {step("::not a selector::")}, "error 4: "},
  };
  for (const Case& c : cases) {
    Elem path_element(T::CTG_FIELD_PATH);
    for (const Elem& child : c.children) path_element.add_elem(child);
    const std::string got = read(path_element);
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.what << ": " << got;
    // rfind with position 0 matches only at the very start, which makes this a test for rows that
    // expect an error.
    if (c.expected.rfind("error", 0) == 0) {
      EXPECT_NE(got.find(" / "), std::string::npos) << c.what << ": the not-found cause is missing: " << got;
    }
  }
}

}  // namespace
