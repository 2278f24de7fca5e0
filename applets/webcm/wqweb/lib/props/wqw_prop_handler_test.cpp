/*
 * Tests the registry of property names, the parsing of nested properties and the typed texts of
 * property values. The first test goes through the process's own registry, which create_handler
 * fills, while the full-table test uses a local WQW_PropRegistry, so its 1024 made-up names do not
 * crowd the real one. nested_names flattens a parsed property into a line of text, which lets a
 * whole tree be compared with one string. The parsing and value tests run over tables of cases
 * that pair an input with its expected result.
 */
#include "applets/webcm/wqweb/lib/props/wqw_prop_handler.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/props/wqw_nested_prop.h"
#include "applets/webcm/wqweb/lib/props/wqw_prop_value.h"
#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/base/tbs_status.h"

namespace {

class Fixed : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  int get_value(WQW_PropValue& value) override { return value.set_string("fixed"); }
};

// Compared by address in the full-table test, which tells which registration a name kept without
// making a handler.
WQW_PropHandler* first_factory(const WQW_PropContext& context) {
  return wqw_new_prop_handler<Fixed>(context);
}
WQW_PropHandler* second_factory(const WQW_PropContext&) { return nullptr; }

// Every name of the registry makes a handler of its shape; no other spelling does.
TEST(WqwPropHandler, EachOfThe54NamesHasItsHandler) {
  wqweb_test::ScratchHome home;
  const struct {
    const char* names;   // separated by blanks
    const char* shapes;  // S single-valued, L list-valued
  } kinds[] = {
      {"activity:change-set-version-list activity:headline activity:stream", "LSS"},
      {"baseline:component baseline:is-import baseline:is-initial baseline:stream", "SSSS"},
      {"component:has-root-directory-element component:initial-baseline component:root-directory-element",
       "SSS"},
      {"example:example example:list-valued-example", "SL"},
      {"named-object:name", "S"},
      {"project-folder:is-root project-folder:parent-folder project-folder:project-list "
       "project-folder:subfolder-list",
       "SSLL"},
      {"project:zelvor-user-database project:integration-stream project:is-zelvor-enabled "
       "project:is-single-stream project:modifiable-component-list project:project-folder "
       "project:recommended-baseline-list project:stream-list",
       "SSSSLSLL"},
      {"stream:foundation-baseline-list stream:is-integration-stream stream:is-read-only "
       "stream:parent-stream "
       "stream:project stream:substream-list stream:view-list",
       "LSSSSLL"},
      {"type-object:has-shared-mastership type-object:scope", "SS"},
      {"version:element version:version-id version:view-relative-path", "SSS"},
      {"view:tag view:stream view:config-spec", "SSS"},
      {"vob-object:comment vob-object:creation-date vob-object:oid vob-object:vob", "SSSS"},
      {"vob:attribute-type-list vob:branch-type-list vob:component-list vob:element-type-list "
       "vob:hyperlink-type-list vob:is-project-vob vob:label-type-list vob:root-project-folder vob:tag "
       "vob:trigger-type-list",
       "LLLLLSLSSL"},
  };
  int count = 0;
  for (const auto& kind : kinds) {
    std::string names = std::string(kind.names) + " ";
    size_t i = 0;
    // A name counts only when a blank follows it, hence the one added above. In the example kind
    // the blanks stand at 15 and 43: substr gives example:example, then
    // example:list-valued-example from 16, and the search from 44 finds nothing and ends the loop.
    for (size_t at = 0, blank; (blank = names.find(' ', at)) != std::string::npos; at = blank + 1, ++i) {
      const std::string name = names.substr(at, blank - at);
      SCOPED_TRACE(name);
      // Stops before shapes is read past its end; with the check after the loop, names and letters
      // must match in number.
      ASSERT_LT(i, std::strlen(kind.shapes));
      WQW_PropContext context{SUM_String(name.c_str()), WQW_Resource(), SUM_View()};
      std::unique_ptr<WQW_PropHandler> handler(WQW_PropHandler::create_handler(context));
      ASSERT_NE(handler, nullptr);
      EXPECT_EQ(handler->is_list(), kind.shapes[i] == 'L');
      EXPECT_EQ(handler->context().name, SUM_String(name.c_str()));
      std::string upper = name;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // For vob:tag these are VOB:TAG, the name with a blank after or before it, and vob:ta, so
      // neither another case, a stray blank nor a prefix may match.
      for (const std::string& other : {upper, name + " ", " " + name, name.substr(0, name.size() - 1)}) {
        EXPECT_EQ(WQW_PropHandler::create_handler({SUM_String(other.c_str()), WQW_Resource(), SUM_View()}),
                  nullptr)
            << other;
      }
      ++count;
    }
    EXPECT_EQ(i, std::strlen(kind.shapes));
  }
  EXPECT_EQ(count, 54);
  // A name registered again keeps its first handler.
  EXPECT_EQ(WQW_PropHandler::register_handler("vob:tag", second_factory), TBS_ST_INVALID);
  // second_factory returns null, so a handler here shows that the refused call replaced nothing.
  std::unique_ptr<WQW_PropHandler> tag(
      WQW_PropHandler::create_handler({SUM_String("vob:tag"), WQW_Resource(), SUM_View()}));
  EXPECT_NE(tag, nullptr);
}

// A full registry refuses the next name instead of writing past its last slot.
TEST(WqwPropHandler, AFullRegistryRefusesMoreNames) {
  wqweb_test::ScratchHome home;
  WQW_PropRegistry registry;
  for (int i = 0; i < WQW_PropRegistry::k_slots; ++i) {
    ASSERT_EQ(registry.register_handler(("kind:name-" + std::to_string(i)).c_str(), first_factory), 0) << i;
  }
  // The 1024 names before it fill slots 0 to 1023, so this one meets the count test in
  // register_handler and is neither stored nor found.
  EXPECT_EQ(registry.register_handler("kind:one-more", second_factory), TBS_ST_INVALID);
  EXPECT_EQ(registry.names().count(), WQW_PropRegistry::k_slots);
  EXPECT_EQ(registry.factory_of("kind:one-more"), nullptr);
  EXPECT_EQ(registry.factory_of("kind:name-1023"), &first_factory);
  // The table is still full, so the count test refuses this before the search for duplicates; a
  // duplicate in a table with room is the vob:tag case above.
  EXPECT_EQ(registry.register_handler("kind:name-0", second_factory), TBS_ST_INVALID);
  EXPECT_EQ(registry.factory_of("kind:name-0"), &first_factory);
  // The internal errors are recorded.
  EXPECT_NE(home.read("log/internal_errors.log").find("WQRC"), std::string::npos);
}

// Takes the property by value, as next moves it on. Names come out parent first: x:y holding a:b
// and c:d gives "x:y a:b c:d". A failing next ends that level with the mark [1072].
std::string nested_names(WQW_NestedProp property) {
  std::string out = property.name().string();
  while (property.has_more()) {
    WQW_NestedProp next;
    if (property.next(next) != 0) return out + " [1072]";
    out += " " + nested_names(next);
  }
  return out;
}

TEST(WqwNestedProp, ParsesANameAndItsNestedProperties) {
  wqweb_test::ScratchHome home;
  struct Case {
    const char* title;
    const char* xml;
    int status;
    const char* names;
  };
  // In these cases parse answers for the element and its own name. Further children are judged as
  // next reaches them, so an unexpected one still has status 0 and shows up as [1072] in the
  // names.
  const Case cases[] = {
      {"a name", "<property><property:name>vob:tag</property:name></property>", 0, "vob:tag"},
      {"the name anywhere, nested in order",
       "<property><property><property:name>a:b</property:name></property><property:name>x:y</property:name>"
       "<property><property:name>c:d</property:name></property></property>",
       0, "x:y a:b c:d"},
      {"a second name fails when reached",
       "<property><property:name>x:y</property:name><property:name>z:z</property:name></property>", 0,
       "x:y [1072]"},
      {"another child fails when reached", "<property><property:name>x:y</property:name><other/></property>",
       0, "x:y [1072]"},
      {"no name", "<property><property/></property>", TBS_ST_INVALID, ""},
      {"an empty name", "<property><property:name></property:name></property>", TBS_ST_INVALID, ""},
      {"another element", "<properties><property:name>x:y</property:name></properties>", TBS_ST_INVALID, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    XML_Element element;
    ASSERT_EQ(XML_Element::parse(c.xml, std::strlen(c.xml), element), 0);
    WQW_NestedProp property;
    ASSERT_EQ(WQW_NestedProp::parse(element, property), c.status);
    if (c.status == 0) {
      EXPECT_EQ(nested_names(property), c.names);
      // Walking a copy leaves the original where it was.
      WQW_NestedProp copy = property;
      // What next returns is ignored, so this loop ends only if a failing next also brings
      // has_more to false.
      while (copy.has_more()) {
        WQW_NestedProp next;
        copy.next(next);
      }
      EXPECT_EQ(property.has_more(), property.nested_count() > 0);
    }
  }
}

TEST(WqwPropValue, ValuesAreTypedTexts) {
  struct Case {
    const char* type;
    const char* value;
    int (*set)(WQW_PropValue&);
  };
  // Several inputs sit at edges: 2 is a true other than 1, -5000000000 does not fit in 32 bits,
  // and INT32_MIN is the lowest 32-bit number. The path mixes both separators and comes out with
  // slashes alone, while the & stays unescaped in the value.
  const Case cases[] = {
      {"null", "", [](WQW_PropValue& v) { return v.set_null(); }},
      {"boolean", "true", [](WQW_PropValue& v) { return v.set_boolean(2); }},
      {"boolean", "false", [](WQW_PropValue& v) { return v.set_boolean(0); }},
      {"date", "0", [](WQW_PropValue& v) { return v.set_date(0); }},
      {"date", "-5000000000", [](WQW_PropValue& v) { return v.set_date(-5000000000LL); }},
      {"long", "-2147483648", [](WQW_PropValue& v) { return v.set_long(INT32_MIN); }},
      {"path", "/a/b/c", [](WQW_PropValue& v) { return v.set_path("\\a/b\\c"); }},
      {"string", "a&b", [](WQW_PropValue& v) { return v.set_string("a&b"); }},
      {"list", "", [](WQW_PropValue& v) { return v.set_list(); }},
  };
  for (const Case& c : cases) {
    // New for each case, so a type or text left by an earlier setter cannot make a check pass.
    WQW_PropValue value;
    EXPECT_EQ(c.set(value), 0);
    EXPECT_EQ(value.type(), SUM_String(c.type));
    EXPECT_EQ(value.value(), SUM_String(c.value)) << c.type;
  }
}

}  // namespace
