/*
 * Builds the item tree of a form page and sorts nodes for output. nest_form_items creates the
 * nodes and links them in two passes, a geometric one and one by name, both through adopt, which
 * keeps parent and children in agreement. The returned vector owns all nodes, nested ones too; the
 * links are plain pointers that are valid only while it lives. in_reading_order rearranges
 * pointers and leaves the nodes unchanged.
 */
#include "server/tav/zrrpc/props/schema/form_item_node.h"

#include <array>
#include <list>

namespace ZrRpc {

namespace {

constexpr int kNestedDropDownHeight = 12;
constexpr size_t kMaxBins = 25;

using NodeList = std::list<FormItemNode*>;

// Merges `incoming` into `bin`: an incoming node goes before a node of the bin only when it comes before it.
void merge_into(NodeList& bin, NodeList& incoming) {
  auto at = bin.begin();
  while (!incoming.empty()) {
    while (at != bin.end() && !incoming.front()->comes_before(**at)) {
      ++at;
    }
    // Splicing puts the node before `at`, which stays on the same bin node, so the next incoming
    // node is compared from there and not from the start.
    bin.splice(at, incoming, incoming.begin());
  }
}

}  // namespace

FormItemNode::FormItemNode(const MFormItem* form_item)
    : item(form_item),
      left(form_item->GetRect().left),
      top(form_item->GetRect().top),
      right(form_item->GetRect().right),
      bottom(form_item->GetRect().bottom),
      point_size(form_item->GetFontScheme().GetPointSize()) {}

bool FormItemNode::takes_tab_order(int type) {
  return type == 0 || type == 2 || (type >= 4 && type <= 10) || type == 12 || (type >= 21 && type <= 23);
}

bool FormItemNode::is_associated_button() const {
  const auto* button = dynamic_cast<const MFormBtn*>(item);
  return item->GetType() == 0 && button != nullptr && button->GetButtonType() != 0 &&
         !button->GetAssociatedControlName().empty();
}

int FormItemNode::nesting_height() const {
  const int type = item->GetType();
  return type >= 8 && type <= 10 ? kNestedDropDownHeight : bottom - top;
}

bool FormItemNode::contains(const FormItemNode& node) const {
  // An associated button is placed by name only, so one whose list control is absent stays out of
  // group boxes too.
  if (&node == this || node.is_associated_button()) {
    return false;
  }
  // With a box from 0 to 100, a drop-down from 80 to 180 still fits vertically, as 80 + 12 is 92.
  return node.left >= left && node.right <= right && node.top >= top &&
         node.top + node.nesting_height() <= top + nesting_height();
}

bool FormItemNode::adopt(FormItemNode& node) {
  // Prevents cycles: of two group boxes with equal rectangles, the first adopts the second, and
  // the second is then refused the first.
  for (const FormItemNode* up = this; up != nullptr; up = up->parent) {
    if (up == &node) {
      return false;
    }
  }
  if (node.parent != nullptr) {
    std::vector<FormItemNode*>& siblings = node.parent->children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
      if (*it == &node) {
        siblings.erase(it);
        break;
      }
    }
  }
  node.parent = this;
  children.push_back(&node);
  return true;
}

bool FormItemNode::comes_before(const FormItemNode& other) const {
  // With point size 8, tops 100 and 106 are one row and left decides, while 100 and 112 are
  // separate rows.
  const int tolerance = point_size;
  if (top < other.top - tolerance) {
    return true;
  }
  if (top > other.top + tolerance) {
    return false;
  }
  return left < other.left;
}

std::vector<std::unique_ptr<FormItemNode>> nest_form_items(const std::vector<MFormItem*>& items) {
  std::vector<std::unique_ptr<FormItemNode>> nodes;
  int next_tab = 1;
  for (const MFormItem* item : items) {
    nodes.push_back(std::make_unique<FormItemNode>(item));
    if (FormItemNode::takes_tab_order(item->GetType())) {
      nodes.back()->tab_order = next_tab++;
    }
  }
  // A later box takes nodes from an earlier one, so items shared by an outer box and an inner one
  // listed after it end in the inner one.
  for (auto& container : nodes) {
    if (container->item->GetType() != 3) {
      continue;
    }
    for (auto& node : nodes) {
      if (container->contains(*node)) {
        container->adopt(*node);
      }
    }
  }
  // Running after the group pass lets a matching name override the position.
  for (auto& container : nodes) {
    const int type = container->item->GetType();
    const std::u16string& name = container->item->GetName();
    for (auto& node : nodes) {
      if (type == 5 && node->item->GetType() == 6) {
        const auto* option = dynamic_cast<const MFormOpBtn*>(node->item);
        if (option != nullptr && option->GetGrpName() == name) {
          container->adopt(*node);
        }
      } else if (type == 12 && node->is_associated_button()) {
        if (static_cast<const MFormBtn*>(node->item)->GetAssociatedControlName() == name) {
          container->adopt(*node);
        }
      }
    }
  }
  return nodes;
}

std::vector<FormItemNode*> in_reading_order(const std::vector<FormItemNode*>& nodes) {
  NodeList rest(nodes.begin(), nodes.end());
  std::array<NodeList, kMaxBins + 1> bins;
  size_t used = 0;
  while (!rest.empty()) {
    NodeList run;
    run.splice(run.begin(), rest, rest.begin());
    size_t bin = 0;
    // Works like a binary counter: after three nodes bin 0 holds one and bin 1 two; the fourth
    // carries both into bin 2.
    for (; bin < used && !bins[bin].empty(); ++bin) {
      merge_into(bins[bin], run);
      bins[bin].swap(run);
    }
    // The loop has just emptied the last bin into run, so this puts the merged nodes back there.
    if (bin == kMaxBins) {
      merge_into(bins[bin - 1], run);
    } else {
      bins[bin].swap(run);
      if (bin == used) {
        ++used;
      }
    }
  }
  // Smaller bins hold later nodes, so they go in as the incoming side to keep ties in input order.
  for (size_t bin = 1; bin < used; ++bin) {
    merge_into(bins[bin], bins[bin - 1]);
  }
  return used == 0 ? std::vector<FormItemNode*>()
                   : std::vector<FormItemNode*>(bins[used - 1].begin(), bins[used - 1].end());
}

}  // namespace ZrRpc
