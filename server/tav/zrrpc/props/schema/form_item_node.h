// The items of one form page as a tree: each item's rectangle, point size and tab order, nested into the
// group boxes that contain it, the option groups that name it and the list controls it serves, and the
// reading order (row by row, left to right) in which a page and each container write their items.
#ifndef ZRRPC_FORM_ITEM_NODE_H
#define ZRRPC_FORM_ITEM_NODE_H

#include <memory>
#include <vector>

#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

struct FormItemNode {
  explicit FormItemNode(const MFormItem* form_item);

  // Buttons, edit boxes, check boxes, option groups and buttons, list boxes, list controls and types 21
  // to 23.
  static bool takes_tab_order(int type);
  // A button of a non-zero button type that names the list control it serves.
  bool is_associated_button() const;
  // The height that must fit into a container: 12 units for drop-down lists (types 8 to 10), whose
  // rectangle includes the opened list, else the rectangle's.
  int nesting_height() const;
  // Whether `node` lies inside this node's rectangle, edges included; never this node itself or an
  // associated button.
  bool contains(const FormItemNode& node) const;
  // Moves `node` from its parent, if any, to the end of this node's children. A node never adopts itself
  // or one of its own ancestors; answers whether it adopted.
  bool adopt(FormItemNode& node);
  // Reading order: a node whose top is more than this node's point size above (below) the other's comes
  // first (last); otherwise the one further left comes first.
  bool comes_before(const FormItemNode& other) const;
  bool is_top_level() const { return parent == nullptr; }

  const MFormItem* item;
  int left;
  int top;
  int right;
  int bottom;
  int point_size;
  int tab_order = 0;
  std::vector<FormItemNode*> children;
  FormItemNode* parent = nullptr;
};

// One node per item, in item order, with tab orders numbered from 1 in item order, nested by the group
// pass (each group box, in item order, adopts every node it contains) and the name pass (option groups
// adopt their option buttons, list controls their associated buttons).
std::vector<std::unique_ptr<FormItemNode>> nest_form_items(const std::vector<MFormItem*>& items);

// `nodes` in reading order, by a stable bottom-up merge sort of a list: nodes are taken from the front one
// at a time and merged into bins of doubling size (at most 25, the last absorbing the rest), an incoming
// node going before one already in a bin only when it comes before it; the bins are then merged from the
// smallest up. The reading order is no strict ordering, so the merge pattern decides among chained rows.
std::vector<FormItemNode*> in_reading_order(const std::vector<FormItemNode*>& nodes);

}  // namespace ZrRpc

#endif
