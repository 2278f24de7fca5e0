// A path to a field as queries name it: here always one field of a record type. It tells what kind of data
// the field holds and whether queries may show it or filter on it.
#pragma once

#include "platform/zrstore/ad_session.h"

#include <memory>
#include <string>

class AdFieldPath {
 public:
  // Data kinds.
  static constexpr int kText = 1;
  static constexpr int kNumber = 2;
  static constexpr int kFloat = 3;
  static constexpr int kReference = 4;
  static constexpr int kDateTime = 5;
  static constexpr int kList = 6;  // reference lists, attachment lists and journals

  explicit AdFieldPath(const AdFieldDef* field) : field_(field) {}
  // The path as queries write it: the field's name.
  const std::u16string& GetText() const { return field_->GetName(); }
  int GetDataKind() const;
  // Every field but an attachment list may be shown by a query.
  bool IsAvailableForQueries() const;
  const AdFieldDef* GetFieldDef() const { return field_; }

 private:
  const AdFieldDef* field_;
};

using AdFieldPathPtr = std::shared_ptr<AdFieldPath>;

// A query may show the field: anything but attachment lists and journals.
bool AdIsFieldPathLegalForQuery(const AdFieldPathPtr& path);
// A query of the session may filter on the field: fields of a single value. Needs a logged-on session.
bool AdIsFieldPathLegalForFilter(const AdSessionPtr& session, const AdFieldPathPtr& path);
