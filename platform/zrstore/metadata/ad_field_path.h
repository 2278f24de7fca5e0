// A path to a field as queries name it: one field of a record type, or a chain that follows reference fields
// (reference, reference list, attachment list and journal fields lead on to the record type they name). It
// tells what kind of data the last field holds and whether queries may show it or filter on it.
#ifndef ZRSTORE_AD_FIELD_PATH_H
#define ZRSTORE_AD_FIELD_PATH_H

#include <memory>
#include <string>
#include <vector>

class AdFieldDef;
class AdSession;
using AdSessionPtr = std::shared_ptr<AdSession>;

class AdFieldPath {
 public:
  // Data kinds.
  static constexpr int kText = 1;
  static constexpr int kNumber = 2;
  static constexpr int kFloat = 3;
  static constexpr int kReference = 4;
  static constexpr int kDateTime = 5;
  static constexpr int kList = 6;  // reference lists, attachment lists and journals

  explicit AdFieldPath(const AdFieldDef* field);
  // The steps in order, none null; the first is a field of the starting record type.
  explicit AdFieldPath(std::vector<const AdFieldDef*> steps);
  // The path as queries write it: the step names joined by ".".
  const std::u16string& GetText() const { return text_; }
  int GetDataKind() const;
  // Every field but an attachment list may be shown by a query.
  bool IsAvailableForQueries() const;
  // The last field.
  const AdFieldDef* GetFieldDef() const { return steps_.back(); }
  const std::vector<const AdFieldDef*>& GetSteps() const { return steps_; }

 private:
  std::vector<const AdFieldDef*> steps_;
  std::u16string text_;
};

using AdFieldPathPtr = std::shared_ptr<AdFieldPath>;

// A query may show the field: anything but attachment lists and journals.
bool AdIsFieldPathLegalForQuery(const AdFieldPathPtr& path);
// A query of the session may filter on the field: fields of a single value. Needs a logged-on session.
bool AdIsFieldPathLegalForFilter(const AdSessionPtr& session, const AdFieldPathPtr& path);

#endif  // ZRSTORE_AD_FIELD_PATH_H
