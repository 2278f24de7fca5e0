/*
 * Derives a display field's type, name and legal aggregates from its unique-key flag first and its
 * path second, so a key stays a key even when a path is set, and a field with neither reads as 0
 * or empty text.
 */
#include "platform/zrstore/query/ad_query_field_def.h"

#include "platform/zrstore/metadata/ad_metadata.h"
#include "platform/zrstore/zr_types.h"

int AdQueryFieldDef::GetFieldType() const {
  if (unique_key_) return zr_field_type::kId;
  return path_ ? path_->GetFieldDef()->GetFieldType() : 0;
}

std::u16string AdQueryFieldDef::GetName() const {
  if (unique_key_) return u"id";
  return path_ ? path_->GetText() : std::u16string();
}

bool AdQueryFieldDef::IsAggregateLegal(int aggregate) const {
  // The key counts as text here: an id may be counted or take a minimum or maximum, but not be
  // summed or averaged.
  const int kind = unique_key_ ? AdFieldPath::kText : (path_ ? path_->GetDataKind() : 0);
  const bool number = kind == AdFieldPath::kNumber || kind == AdFieldPath::kFloat;
  switch (aggregate) {
    case zr_aggregate::kCount: return true;
    case zr_aggregate::kSum:
    case zr_aggregate::kAverage: return number;
    case zr_aggregate::kMinimum:
    case zr_aggregate::kMaximum:
      return number || kind == AdFieldPath::kDateTime || kind == AdFieldPath::kText;
    default: return false;
  }
}
