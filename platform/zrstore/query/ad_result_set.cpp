// AdResultSet: its columns, options and prompted filters, and Execute's entry (the order is taken in
// ad_result_set_order.cpp, the statements written in ad_result_set_sql.cpp, the pages read in
// ad_result_set_rows.cpp).
#include "platform/zrstore/query/ad_result_set.h"

#include "platform/storecommon/store_text.h"
#include "platform/zrstore/query/declared_sql.h"
#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/store/user_database.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "platform/envsettings/env_setting.h"

namespace {

// Types not named here, such as ids and references, read as short text.
int kind_of(int field_type) {
  switch (field_type) {
    case zr_field_type::kMultilineString:
    case zr_field_type::kJournal: return AdResultSet::kLongText;
    case zr_field_type::kInt:
    case zr_field_type::kDbId: return AdResultSet::kInteger;
    case zr_field_type::kDateTime: return AdResultSet::kDateTime;
    case zr_field_type::kFloat: return AdResultSet::kFloat;
    default: return AdResultSet::kShortText;
  }
}

}  // namespace

// Works out the columns and the grouping once, from the definition as it stands now; fields added
// to it later would not appear. The prompted filters are plain pointers into the definition's
// tree, so query_ must stay alive as long as they are used.
AdResultSet::AdResultSet(AdQueryDefPtr query) : query_(std::move(query)) {
  prompted_ = query_->GetPromptedFilters();
  for (int i = 1; i <= query_->GetNumFields(); ++i) {
    const AdQueryFieldDef* field = query_->GetField(i);
    int kind = kind_of(field->GetFieldType());
    // The order of these checks matters, as a later one overrides an earlier one. A date field by
    // month starts as kDateTime and becomes kShortText, and with a count on top it ends as
    // kInteger. Minimum and maximum keep the kind reached so far.
    if (field->GetFunction() != zr_function::kNone) kind = kShortText;
    if (field->GetAggregate() == zr_aggregate::kCount) kind = kInteger;
    if (field->GetAggregate() == zr_aggregate::kSum || field->GetAggregate() == zr_aggregate::kAverage)
      kind = kFloat;
    columns_.push_back(
        Column{field->GetName(), field->GetLabel().empty() ? field->GetName() : field->GetLabel(), kind});
    // The range 1 to 5 is kCount to kMaximum. An aggregate alone makes the query grouped, so a
    // lone count sets grouped_ while group_position_ stays 0.
    grouped_ =
        grouped_ || field->GetIsGroupBy() || (field->GetAggregate() >= 1 && field->GetAggregate() <= 5);
    if (group_position_ == 0 && field->GetIsGroupBy()) group_position_ = i;
  }
}

namespace {

constexpr int kDefaultMaxOpenResultSets = 64;

// The most executed result sets a session may hold on SQLite.
const envsettings::NumberSetting kMaxOpenResultSets("ZRSTORE_MAX_OPEN_RESULT_SETS", {1, 1000000},
                                                    kDefaultMaxOpenResultSets);

int max_open_result_sets() { return static_cast<int>(kMaxOpenResultSets.value()); }

}  // namespace

AdResultSet::~AdResultSet() {
  // Gives the place back to the session. The counter is shared, so it is still there even if the
  // session's state has gone first.
  if (counted_) --*counted_;
  if (declared_) {
    // The statement goes under the store lock, like every use of the store; a result set may end inside a
    // read.
    zrstore::StoreReadGuard guard(false);
    declared_.reset();
  }
}

int AdResultSet::GetQueryLimit(int kind) const {
  const AdSessionPtr& session = query_->GetSession();
  if (kind == kHardLimit) return session->GetSessionHardQueryLimit();
  if (kind == kSoftLimit) return session->GetSessionSoftQueryLimit();
  return 0;
}

AdFieldFilter* AdResultSet::GetDynamicFilter(int number) const {
  // Numbers start at 1 and the vector at 0: with two filters, 2 reads index 1, while 0 and 3 give
  // null.
  return number >= 1 && number <= GetNumDynamicFilters() ? prompted_[static_cast<size_t>(number - 1)]
                                                         : nullptr;
}

// This and the two methods below write into the definition's own filter, so the change holds for
// later runs of this result set too.
void AdResultSet::SetDynamicFilterCompOp(int number, int comp_op) {
  AdFieldFilter* filter = GetDynamicFilter(number);
  if (filter == nullptr) throw PaMsgException(zr_msg::kInvalidArgument, u"There is no such prompted filter.");
  filter->SetCompOp(comp_op);
}

void AdResultSet::AddDynamicFilterValue(int number, const std::u16string& value) {
  AdFieldFilter* filter = GetDynamicFilter(number);
  if (filter == nullptr) throw PaMsgException(zr_msg::kInvalidArgument, u"There is no such prompted filter.");
  filter->AddValue(value);
}

void AdResultSet::AddDynamicFilterVariable(int number, int variable) {
  AdFieldFilter* filter = GetDynamicFilter(number);
  if (filter == nullptr) throw PaMsgException(zr_msg::kInvalidArgument, u"There is no such prompted filter.");
  filter->AddVariable(variable);
}

// Takes a place among the session's open result sets, then runs the query. The place is kept until
// destruction, so running the same result set again takes no second one.
void AdResultSet::Execute() {
  zrstore::ad_read_entry([&] {
    userdb_ = zrstore::logged_on_state(query_->GetSession()).userdb;
    if (!userdb_) throw PaMsgException(zr_msg::kNotLoggedOn, u"The session has no user database.");
    // Remembers whether this call took the place, because only then may a failure give it back.
    const bool newly_counted = !counted_;
    if (!counted_) {
      const std::shared_ptr<std::atomic<int>>& open =
          zrstore::logged_on_state(query_->GetSession()).open_result_sets;
      const int most = max_open_result_sets();
      // Adds first and tests after, so that two threads cannot both take the last place. With a
      // limit of 64, the 65th sees 65, steps back to 64 and fails.
      if (++*open > most) {
        --*open;
        throw PaMsgException(
            zr_msg::kInvalidArgument,
            u"The session holds " + storecommon::decimal(most) +
                u" open result sets, the most it may: close one before running another query.");
      }
      counted_ = open;
    }
    try {
      ExecuteCounted();
    } catch (...) {
      // A result set that did not run holds no place.
      if (newly_counted) {
        // A failed rerun skips this and keeps the place it took earlier. Resetting counted_ stops
        // the destructor from subtracting a second time.
        --*counted_;
        counted_.reset();
      }
      throw;
    }
  });
}

// The lower of the two limits, where 0 or less means none. A hard limit of 1000 with 50 rows asked
// for gives 50, with 5000 it gives 1000, and without a hard limit 5000 stands.
int AdResultSet::RowLimit() const {
  int limit = GetQueryLimit(kHardLimit);
  if (max_rows_ > 0 && (limit <= 0 || max_rows_ < limit)) limit = max_rows_;
  return limit;
}

void AdResultSet::CheckExecuted() const {
  if (!executed_) throw PaMsgException(zr_msg::kInvalidArgument, u"The result set was not executed.");
}

// Returns 0 outside the columns, which is none of the column kinds, so callers can tell a bad
// number from a real column.
int AdResultSet::GetColumnType(int column) const {
  return column >= 1 && column <= GetNumberOfColumns() ? columns_[static_cast<size_t>(column - 1)].kind : 0;
}

std::u16string AdResultSet::GetColumnLabel(int column) const {
  return column >= 1 && column <= GetNumberOfColumns() ? columns_[static_cast<size_t>(column - 1)].label
                                                       : std::u16string();
}

std::u16string AdResultSet::GetColumnName(int column) const {
  return column >= 1 && column <= GetNumberOfColumns() ? columns_[static_cast<size_t>(column - 1)].name
                                                       : std::u16string();
}

// Refuses a null query or one without a record type before anything is copied. The result set gets
// its own copy, so its prompted filters point into that copy and two result sets of one query do
// not share values.
AdResultSetPtr BuildResultSet(const AdQueryDefPtr& query) {
  return zrstore::ad_read_entry([&] {
    if (!query || query->GetPrimaryEntity() == nullptr)
      throw PaMsgException(zr_msg::kInvalidArgument, u"A result set needs a query with a record type.");
    zrstore::logged_on_state(query->GetSession());
    return std::make_shared<AdResultSet>(CopyQueryDef(query));
  });
}
