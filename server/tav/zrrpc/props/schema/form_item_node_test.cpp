// How the items of a form page nest and in what order they are written: containment on the edges, the
// 12-unit rule of drop-down lists, adoption by the last container, option groups and list controls, group
// boxes with identical rectangles, tab orders and the reading order within a point size.
#include "server/tav/zrrpc/props/schema/form_item_node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/storecommon/store_text.h"

namespace {

// A page of items, each "<item .../>" given as its attributes.
class Page {
 public:
  // The attribute text goes into the layout unescaped, so the cases must write it as valid XML.
  // Only the first page is nested, and `at(0)` throws if the layout yielded no page.
  explicit Page(const std::vector<std::string>& items) {
    std::string layout = "<form><page>";
    for (const std::string& item : items) layout += "<item " + item + "/>";
    zrstore::read_form_layout(zrstore::from_utf8(layout + "</page></form>"), u"Defect", form_);
    nodes_ = ZrRpc::nest_form_items(form_.GetFormList().at(0)->GetFormItems());
  }

  const ZrRpc::FormItemNode& operator[](size_t i) const { return *nodes_.at(i); }
  // The parent's name, or "-" at top level.
  std::string parent_of(size_t i) const {
    // A node's parent is a plain pointer to another node of the same page, so the result is valid
    // only while this Page lives.
    const ZrRpc::FormItemNode* parent = nodes_.at(i)->parent;
    return parent == nullptr ? "-" : zrstore::to_utf8(parent->item->GetName());
  }
  // Orders all nodes of the page as one flat list, whatever their nesting, so a test sees the sort
  // alone.
  std::vector<std::string> reading_order() const {
    std::vector<ZrRpc::FormItemNode*> all;
    for (const auto& node : nodes_) all.push_back(node.get());
    std::vector<std::string> names;
    for (const ZrRpc::FormItemNode* node : ZrRpc::in_reading_order(all))
      names.push_back(zrstore::to_utf8(node->item->GetName()));
    return names;
  }

 private:
  // The nodes point to items taken from this form. Members are destroyed in reverse order, so the
  // form must stay declared before the nodes.
  MForm form_;
  std::vector<std::unique_ptr<ZrRpc::FormItemNode>> nodes_;
};

// Covers x 10 to 110 and y 10 to 60. The containment cases are worked out from these edges, so
// changing the rectangle changes what they mean.
const std::string kGroup = "type='3' name='G' x='10' y='10' width='100' height='50'";

// A top at y 48 with height 80 ends at 128, far below the group's bottom of 60. Types 8, 9 and 10
// need only 12 units above that bottom, so 60 - 48 = 12 is inside and 60 - 49 = 11 is not. Type 7
// is judged by its full height. The button cases show that the button type excludes an associated
// button, since a plain button that also names a control stays inside.
TEST(FormItemNode, ContainmentIncludesTheEdgesAndNothingOneUnitOutside) {
  struct Case {
    const char* what;
    std::string item;
    bool inside;
  } cases[] = {
      {"on every edge", "type='2' name='N' x='10' y='10' width='100' height='50'", true},
      {"one left", "type='2' name='N' x='9' y='10' width='100' height='50'", false},
      {"one right", "type='2' name='N' x='11' y='10' width='100' height='50'", false},
      {"one above", "type='2' name='N' x='10' y='9' width='100' height='50'", false},
      {"one below", "type='2' name='N' x='10' y='11' width='100' height='50'", false},
      {"drop-down 12 above the bottom", "type='9' name='N' x='20' y='48' width='50' height='80'", true},
      {"drop-down 11 above the bottom", "type='8' name='N' x='20' y='49' width='50' height='80'", false},
      {"combo 12 above the bottom", "type='10' name='N' x='20' y='48' width='50' height='80'", true},
      {"simple list box as tall", "type='7' name='N' x='20' y='48' width='50' height='80'", false},
      {"associated button inside", "type='0' name='N' button-type='1' control='L' x='20' y='20'", false},
      {"plain button inside", "type='0' name='N' button-type='0' control='L' x='20' y='20'", true},
  };
  // Checks the nesting result and `contains` side by side, so both must apply the same rule,
  // including the exclusion of associated buttons.
  for (const Case& c : cases) {
    Page page({kGroup, c.item});
    EXPECT_EQ(page.parent_of(1), c.inside ? "G" : "-") << c.what;
    EXPECT_EQ(page[0].contains(page[1]), c.inside) << c.what;
  }
}

// Each expected parent stands at the index of its item. Button A, at y 150, lies outside Opts but
// joins it by group name, while B lies inside Opts and stays in Box because 'opts' differs in
// case. Lost names no existing control and ends at top level although Box surrounds it. Two
// identical rectangles contain each other, so the rule that the earlier adopts the later keeps
// them from becoming each other's parent.
TEST(FormItemNode, AdoptionByTheLastContainerAndByName) {
  struct Case {
    const char* what;
    std::vector<std::string> items;
    std::vector<std::string> parents;
  } cases[] = {
      {"outer then inner group: the inner keeps the item",
       {"type='3' name='Outer' x='0' y='0' width='200' height='200'",
        "type='3' name='Inner' x='10' y='10' width='100' height='100'", "type='2' name='X' x='20' y='20'"},
       {"-", "Outer", "Inner"}},
      {"inner then outer group: the outer, last in item order, takes the item",
       {"type='3' name='Inner' x='10' y='10' width='100' height='100'",
        "type='3' name='Outer' x='0' y='0' width='200' height='200'", "type='2' name='X' x='20' y='20'"},
       {"Outer", "-", "Outer"}},
      {"option buttons leave their group box for their option group",
       {"type='3' name='Box' x='0' y='0' width='200' height='200'",
        "type='6' name='A' group='Opts' x='10' y='150' width='20' height='10'",
        "type='5' name='Opts' x='10' y='10' width='50' height='50'",
        "type='6' name='B' group='opts' x='20' y='20' width='20' height='10'"},
       {"-", "Opts", "Box", "Box"}},
      {"associated buttons go under the list control they name, whatever the group box",
       {"type='3' name='Box' x='0' y='0' width='200' height='200'",
        "type='0' name='Add' button-type='1' control='List' x='10' y='10' width='20' height='10'",
        "type='12' name='List' x='300' y='0' width='100' height='100'",
        "type='0' name='Lost' button-type='1' control='Nothing' x='40' y='10' width='20' height='10'"},
       {"-", "List", "-", "-"}},
      {"group boxes with identical rectangles: the earlier adopts the later",
       {"type='3' name='A' x='0' y='0' width='100' height='100'",
        "type='3' name='B' x='0' y='0' width='100' height='100'", "type='2' name='X' x='20' y='20'"},
       {"-", "A", "B"}},
  };
  for (const Case& c : cases) {
    Page page(c.items);
    std::vector<std::string> parents;
    for (size_t i = 0; i < c.items.size(); ++i) parents.push_back(page.parent_of(i));
    EXPECT_EQ(parents, c.parents) << c.what;
  }
}

// Types 2, 4, 22, 9 and 12 are numbered 1 to 5 in item order; the others keep 0, which means no
// tab order. E and C lie inside G and still count in the same sequence as the rest.
TEST(FormItemNode, TabOrdersCountTabOrderItemsInItemOrderWhateverTheNesting) {
  Page page({"type='3' name='G' x='0' y='0' width='100' height='100'", "type='2' name='E' x='50' y='50'",
             "type='1' name='S' x='1' y='1'", "type='4' name='C' x='1' y='1'", "type='11' name='P'",
             "type='13' name='X'", "type='22' name='Z'", "type='9' name='D' x='200'", "type='12' name='L'"});
  std::vector<int> orders;
  for (size_t i = 0; i < 9; ++i) orders.push_back(page[i].tab_order);
  EXPECT_EQ(orders, (std::vector<int>{0, 1, 0, 2, 0, 0, 3, 4, 5}));
}

// Items without a point size compare with a tolerance of 8: a difference of 8 in y is still the
// same row, 9 is not. Equal positions must answer false, since an item may not come before its
// equal.
TEST(FormItemNode, ReadingOrderIsLeftToRightWithinThePointSizeAndTopToBottomBeyondIt) {
  struct Case {
    const char* what;
    std::string a;
    std::string b;
    bool a_first;
  } cases[] = {
      {"8 lower, further left", "name='A' x='10' y='28'", "name='B' x='50' y='20'", true},
      {"9 lower, further left", "name='A' x='10' y='29'", "name='B' x='50' y='20'", false},
      {"8 higher, further right", "name='A' x='50' y='12'", "name='B' x='10' y='20'", false},
      {"9 higher, further right", "name='A' x='50' y='11'", "name='B' x='10' y='20'", true},
      {"the tolerance is A's point size", "name='A' x='10' y='32' point-size='12'", "name='B' x='50' y='20'",
       true},
      {"same position", "name='A' x='10' y='20'", "name='B' x='10' y='20'", false},
  };
  // The direction of the call matters, because the tolerance is taken from the item on the left.
  for (const Case& c : cases) {
    Page page({"type='2' " + c.a, "type='2' " + c.b});
    EXPECT_EQ(page[0].comes_before(page[1]), c.a_first) << c.what;
  }
  // Rows whose tops chain within the point size: the merge pattern decides.
  Page chained({"type='2' name='a' x='30' y='0'", "type='2' name='b' x='20' y='6'",
                "type='2' name='c' x='10' y='12'"});
  // Neighbours differ by 6, so b goes before a and c before b by their x. But a and c differ by
  // 12, which puts a before c. The comparison is therefore circular and the sorting algorithm
  // settles the result, so replacing it can change this order.
  EXPECT_EQ(chained.reading_order(), (std::vector<std::string>{"c", "b", "a"}));
  Page rows({"type='2' name='r2b' x='50' y='40'", "type='2' name='r1b' x='60' y='2'",
             "type='2' name='r2a' x='5' y='44'", "type='2' name='r1a' x='10' y='0'",
             "type='2' name='r3' x='0' y='90'"});
  // r2a is 4 units lower than r2b but further left, so it comes first in its row. r3 has the
  // smallest x and still comes last, because its top is far beyond the tolerance.
  EXPECT_EQ(rows.reading_order(), (std::vector<std::string>{"r1a", "r1b", "r2a", "r2b", "r3"}));
}

}  // namespace
