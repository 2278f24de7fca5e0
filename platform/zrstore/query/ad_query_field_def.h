// One display field of a query definition: the field shown in a result column (a field path, or the
// record's unique key), with its label, visibility, sorting, grouping, aggregate and date function.
#ifndef ZRSTORE_AD_QUERY_FIELD_DEF_H
#define ZRSTORE_AD_QUERY_FIELD_DEF_H

#include "platform/zrstore/metadata/ad_field_path.h"

#include <string>

// Sort types (AdSort_t), aggregates (AdDbAggregate_t) and date functions (AdDbFunction_t).
namespace zr_sort {
constexpr int kNone = 0;
constexpr int kAscending = 1;
constexpr int kDescending = 2;
}  // namespace zr_sort

namespace zr_aggregate {
constexpr int kNone = 0;
constexpr int kCount = 1;
constexpr int kSum = 2;
constexpr int kAverage = 3;
constexpr int kMinimum = 4;
constexpr int kMaximum = 5;
}  // namespace zr_aggregate

namespace zr_function {
constexpr int kNone = 0;
constexpr int kDay = 1;
constexpr int kWeek = 2;
constexpr int kMonth = 3;
constexpr int kYear = 4;
}  // namespace zr_function

class AdQueryFieldDef {
 public:
  // A display field without a path yet; `unique_key` makes it the record's unique key for good.
  explicit AdQueryFieldDef(bool unique_key) : unique_key_(unique_key) {}

  const AdFieldPathPtr& GetFieldPath() const { return path_; }
  void SetFieldPath(const AdFieldPathPtr& path) { path_ = path; }
  bool IsUniqueKey() const { return unique_key_; }
  // The field type (zr_field_type) of the path's last field; a unique key is the record's id; 0 without a
  // path.
  int GetFieldType() const;
  // The column's name: the path text, "id" for the unique key.
  std::u16string GetName() const;

  const std::u16string& GetLabel() const { return label_; }
  void SetLabel(const std::u16string& label) { label_ = label; }
  int GetIsShown() const { return shown_ ? 1 : 0; }
  void SetIsShown(int shown) { shown_ = shown != 0; }
  int GetSortType() const { return sort_type_; }
  void SetSortType(int sort_type) { sort_type_ = sort_type; }
  int GetSortOrder() const { return sort_order_; }
  void SetSortOrder(int sort_order) { sort_order_ = sort_order; }
  int GetIsGroupBy() const { return group_by_ ? 1 : 0; }
  void SetIsGroupBy(int group_by) { group_by_ = group_by != 0; }
  int GetAggregate() const { return aggregate_; }
  void SetAggregate(int aggregate) { aggregate_ = aggregate; }
  // Count suits every field; sum and average numbers; minimum and maximum numbers, dates and texts.
  bool IsAggregateLegal(int aggregate) const;
  int GetFunction() const { return function_; }
  void SetFunction(int function) { function_ = function; }

 private:
  bool unique_key_;
  AdFieldPathPtr path_;
  std::u16string label_;
  bool shown_ = true;
  int sort_type_ = zr_sort::kNone;
  int sort_order_ = 0;
  bool group_by_ = false;
  int aggregate_ = zr_aggregate::kNone;
  int function_ = zr_function::kNone;
};

#endif  // ZRSTORE_AD_QUERY_FIELD_DEF_H
