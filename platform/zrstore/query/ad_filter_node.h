// The filter tree of a query definition: boolean nodes (and, or) over field filters. A field filter compares
// one field path (or the record's unique key) with values: constant texts or query variables (the current
// user, today, tomorrow, yesterday), or values asked for when the query runs (a prompt). The tree belongs to
// its query definition; nodes are handed out as plain pointers that live as long as the tree.
#ifndef ZRSTORE_AD_FILTER_NODE_H
#define ZRSTORE_AD_FILTER_NODE_H

#include "platform/zrstore/metadata/ad_field_path.h"

#include <memory>
#include <string>
#include <vector>

// Comparison operators (AdCompOp_t).
namespace zr_comp_op {
constexpr int kUnspecified = 0;
constexpr int kEqual = 1;
constexpr int kNotEqual = 2;
constexpr int kLess = 3;
constexpr int kLessOrEqual = 4;
constexpr int kGreater = 5;
constexpr int kGreaterOrEqual = 6;
constexpr int kSubstring = 7;
constexpr int kNotSubstring = 8;
constexpr int kBetween = 9;
constexpr int kNotBetween = 10;
constexpr int kNull = 11;
constexpr int kNotNull = 12;
constexpr int kInSet = 13;
constexpr int kNotInSet = 14;
}  // namespace zr_comp_op

// Boolean operators (AdBoolOp_t) and query variables (AdQueryVariable_t).
namespace zr_bool_op {
constexpr int kAnd = 1;
constexpr int kOr = 2;
}  // namespace zr_bool_op

namespace zr_query_var {
constexpr int kUser = 1;
constexpr int kToday = 2;
constexpr int kTomorrow = 3;
constexpr int kYesterday = 4;
}  // namespace zr_query_var

// The value text by which a filter holds a query variable: "[CURRENT_USER]", "[TODAY]", "[TOMORROW]",
// "[YESTERDAY]".
std::u16string AdQueryVarString(int variable);
// The variable a value text stands for (exact comparison), 0 for a constant.
int AdMatchQueryVarString(const std::u16string& value);

class AdFilterNode {
 public:
  AdFilterNode(AdFilterNode* parent, int bool_op) : parent_(parent), bool_op_(bool_op) {}
  virtual ~AdFilterNode();
  AdFilterNode(const AdFilterNode&) = delete;
  AdFilterNode& operator=(const AdFilterNode&) = delete;

  virtual bool IsFieldFilter() const { return false; }
  AdFilterNode* GetParent() const { return parent_; }
  // zr_bool_op of a boolean node.
  int GetBoolOp() const { return bool_op_; }
  virtual void SetBoolOp(int bool_op) { bool_op_ = bool_op; }
  int NumChildren() const { return static_cast<int>(children_.size()); }
  // Child `index`, counted from 0; null outside.
  AdFilterNode* GetChild(int index) const;
  // Takes the child; it must name this node as its parent.
  AdFilterNode* AddChild(std::unique_ptr<AdFilterNode> child);
  // A deep copy under `parent`.
  virtual std::unique_ptr<AdFilterNode> Clone(AdFilterNode* parent) const;

 protected:
  void CloneChildrenInto(AdFilterNode& copy) const;

 private:
  AdFilterNode* parent_;
  int bool_op_;
  std::vector<std::unique_ptr<AdFilterNode>> children_;
};

class AdFieldFilter : public AdFilterNode {
 public:
  // A filter on `path`, or on the record's unique key when `path` is null.
  AdFieldFilter(AdFilterNode* parent, AdFieldPathPtr path, int comp_op)
      : AdFilterNode(parent, 0), path_(std::move(path)), comp_op_(comp_op) {}

  bool IsFieldFilter() const override { return true; }
  // Null for a unique-key filter.
  const AdFieldPathPtr& GetFieldPath() const { return path_; }
  bool IsUniqueKeyFilter() const { return !path_; }
  // The kind of data compared (AdFieldPath data kinds); a unique key is text.
  int GetDataKind() const { return path_ ? path_->GetDataKind() : AdFieldPath::kText; }
  int GetCompOp() const { return comp_op_; }
  void SetCompOp(int comp_op) { comp_op_ = comp_op; }
  const std::vector<std::u16string>& GetValues() const { return values_; }
  void AddValue(const std::u16string& value) { values_.push_back(value); }
  void AddVariable(int variable) { values_.push_back(AdQueryVarString(variable)); }
  void ClearValues() { values_.clear(); }
  const std::u16string& GetPrompt() const { return prompt_; }
  void SetPrompt(const std::u16string& prompt) { prompt_ = prompt; }
  // Whether the text is a value of the field's kind: a whole number, a number, a date and time the object
  // model reads, or any text. `error` says why not.
  bool IsStringValidForDataType(const std::u16string& text, std::u16string& error) const;
  // The current user suits text and reference fields; today, tomorrow and yesterday date-time fields.
  bool IsLegalQueryVar(int variable) const;
  std::unique_ptr<AdFilterNode> Clone(AdFilterNode* parent) const override;

 private:
  AdFieldPathPtr path_;
  int comp_op_;
  std::vector<std::u16string> values_;
  std::u16string prompt_;
};

// Whether an operator may compare a field of that data kind: substrings only on text, order and ranges not
// on references; every operator tests a unique key. Operators outside 0..14 suit nothing.
bool AdIsCompOpLegalForDataKind(int comp_op, int data_kind);

#endif  // ZRSTORE_AD_FILTER_NODE_H
