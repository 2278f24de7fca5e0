/*
 * Implements the tree of a query filter, with AdFilterNode joining children under a Boolean
 * operator and AdFieldFilter comparing one field with values. Parents own their children, and
 * Clone copies a subtree under a new parent. The remaining functions decide which values, query
 * variables and comparison operators suit a field's data kind.
 */
#include "platform/zrstore/query/ad_filter_node.h"

#include "platform/zrstore/ad_date_time.h"
#include "platform/zrstore/float_text.h"

#include <string>

namespace {

// A text's position is its variable number less one, so reordering the array renumbers the
// variables in both functions below.
const char16_t* const kVariableTexts[] = {u"[CURRENT_USER]", u"[TODAY]", u"[TOMORROW]", u"[YESTERDAY]"};

bool is_whole_number(const std::u16string& text) {
  size_t i = (!text.empty() && (text[0] == u'-' || text[0] == u'+')) ? 1 : 0;
  // Eighteen digits always fit a signed 64-bit integer, whose maximum has nineteen. A sign alone
  // is refused.
  if (i >= text.size() || text.size() - i > 18) return false;
  for (; i < text.size(); ++i)
    if (text[i] < u'0' || text[i] > u'9') return false;
  return true;
}

}  // namespace

std::u16string AdQueryVarString(int variable) {
  return variable >= 1 && variable <= 4 ? kVariableTexts[variable - 1] : std::u16string();
}

// The match is exact, so "[today]" gives 0, meaning no variable.
int AdMatchQueryVarString(const std::u16string& value) {
  for (int v = 1; v <= 4; ++v)
    if (value == kVariableTexts[v - 1]) return v;
  return 0;
}

AdFilterNode::~AdFilterNode() = default;

AdFilterNode* AdFilterNode::GetChild(int index) const {
  return index >= 0 && index < NumChildren() ? children_[static_cast<size_t>(index)].get() : nullptr;
}

// Does not set the child's parent; the caller must have built the child with this node as parent,
// as CloneChildrenInto does.
AdFilterNode* AdFilterNode::AddChild(std::unique_ptr<AdFilterNode> child) {
  children_.push_back(std::move(child));
  return children_.back().get();
}

std::unique_ptr<AdFilterNode> AdFilterNode::Clone(AdFilterNode* parent) const {
  std::unique_ptr<AdFilterNode> copy(new AdFilterNode(parent, bool_op_));
  CloneChildrenInto(*copy);
  return copy;
}

void AdFilterNode::CloneChildrenInto(AdFilterNode& copy) const {
  for (const auto& child : children_) copy.AddChild(child->Clone(&copy));
}

std::unique_ptr<AdFilterNode> AdFieldFilter::Clone(AdFilterNode* parent) const {
  std::unique_ptr<AdFieldFilter> copy(new AdFieldFilter(parent, path_, comp_op_));
  copy->values_ = values_;
  copy->prompt_ = prompt_;
  return copy;
}

bool AdFieldFilter::IsStringValidForDataType(const std::u16string& text, std::u16string& error) const {
  bool valid = true;
  switch (GetDataKind()) {
    case AdFieldPath::kNumber: valid = is_whole_number(text); break;
    case AdFieldPath::kFloat: valid = zrstore::is_float_text(text); break;
    case AdFieldPath::kDateTime: {
      AdDateTime moment;
      valid = moment.ParseDateTime(text, 0);
      break;
    }
    default: break;
  }
  // The error text is written only on failure, so a caller's earlier text survives a valid value.
  if (!valid) error = u"'" + text + u"' is not a value of the field's type.";
  return valid;
}

bool AdFieldFilter::IsLegalQueryVar(int variable) const {
  const int kind = GetDataKind();
  if (variable == zr_query_var::kUser) return kind == AdFieldPath::kText || kind == AdFieldPath::kReference;
  if (variable >= zr_query_var::kToday && variable <= zr_query_var::kYesterday)
    return kind == AdFieldPath::kDateTime;
  return false;
}

bool AdIsCompOpLegalForDataKind(int comp_op, int data_kind) {
  using namespace zr_comp_op;
  // The range test relies on the operator codes being consecutive.
  if (comp_op < kUnspecified || comp_op > kNotInSet) return false;
  switch (comp_op) {
    case kSubstring:
    case kNotSubstring: return data_kind == AdFieldPath::kText;
    case kLess:
    case kLessOrEqual:
    case kGreater:
    case kGreaterOrEqual:
    case kBetween:
    case kNotBetween: return data_kind != AdFieldPath::kReference && data_kind != AdFieldPath::kList;
    default: return true;
  }
}
