/*
 * Walks the columns of a display-fields element and turns each into a field of the query
 * definition. The first accepted child of a column, a path or the unique key, creates the field;
 * later children change that same field, and their order is enforced by comparing ranks. Sort
 * settings and single-choice elements are read by helpers, which refuse bad input by throwing, as
 * the main loop does. Object-model messages caught while a child is handled are raised again as
 * internal errors.
 */
#include "server/tav/zrrpc/query/display_fields_xml.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/query/field_path_element.h"
#include "server/tav/zrrpc/query/query_filter_xml.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

constexpr int MSG_BAD_SORT_INDEX = 8;
constexpr int MSG_SORT_INFO_EMPTY = 9;
constexpr int MSG_INVALID_PATH = 22;
constexpr int MSG_MISSING_CHILD = 94;
constexpr int MSG_AGGREGATE_AND_FUNCTION = 95;
constexpr int MSG_ILLEGAL_AGGREGATE = 96;
constexpr int MSG_NOT_TIMESTAMP = 97;
constexpr int MSG_SECOND_GROUP_BY = 98;
constexpr int DATE_TIME_FIELD = 4;

// Throws a bad-request exception carrying the catalogue message of that index, marked with the
// info log level. Arguments the message does not need stay empty.
[[noreturn]] void refuse(int index, const Kesh::UString& a1 = Kesh::UString(),
                         const Kesh::UString& a2 = Kesh::UString()) {
  throw Kesh::TAVException(
      REASON_BAD_REQUEST,
      Kesh::UMessage(zrrpc_catalogue, index, Kesh::UMessage::Arg(a1), Kesh::UMessage::Arg(a2)), nullptr,
      nullptr, Kesh::TAVException::TAV_LOG_INFO);
}

// The children of CTG:column in the order they are accepted; each may follow only those before it.
const T::Id kColumnOrder[] = {T::CTG_FIELD_PATH,     T::CTG_NOT_VISIBLE, T::CTG_TITLE,
                              T::CTG_SORT_INFO,      T::CTG_GROUP_BY,    T::CTG_AGGREGATE_COLUMN,
                              T::CTG_COLUMN_FUNCTION};
constexpr int kColumnOrderCount = sizeof kColumnOrder / sizeof kColumnOrder[0];

// The rank of a column child (0 none yet, 1 field path, ...), or -1 for a child that is skipped.
int rank_of(T::Id tag) {
  // Both ways of naming the field share rank 1, so a column can hold one of them but not both: the
  // second would not rank above the first.
  if (tag == T::CTG_UNIQUE_KEY_FIELD_PATH) {
    return 1;
  }
  for (int i = 0; i < kColumnOrderCount; ++i) {
    if (kColumnOrder[i] == tag) {
      return i + 1;
    }
  }
  return -1;
}

// Pairs a child's tag with the number handed to the object model. No table entry may use 0,
// because single_choice takes 0 to mean that nothing matched.
struct Choice {
  T::Id tag;
  int value;
};

const Choice kAggregates[] = {{T::CTG_AGT_COUNT, 1},
                              {T::CTG_AGT_SUM, 2},
                              {T::CTG_AGT_AVERAGE, 3},
                              {T::CTG_AGT_MINIMUM, 4},
                              {T::CTG_AGT_MAXIMUM, 5}};
const Choice kFunctions[] = {{T::CTG_DAY, 1}, {T::CTG_WEEK, 2}, {T::CTG_MONTH, 3}, {T::CTG_YEAR, 4}};

// The value of the single child of an aggregate or function element.
template <size_t N>
int single_choice(const Kesh::DomParser::Elem& element, T::Id element_tag, const Choice (&choices)[N],
                  T::Id* chosen) {
  Kesh::DomParser::Elem children(element);
  Kesh::DomParser::Elem first = children.next_child();
  if (first.is_nil()) {
    refuse(MSG_MISSING_CHILD, tag_text(element_tag));
  }
  int value = 0;
  for (const Choice& choice : choices) {
    if (choice.tag == first.tag()) {
      value = choice.value;
    }
  }
  if (value == 0) {
    raise_unexpected_tag(element_tag);
  }
  // Exactly one child is allowed, so a second is refused even when it repeats the first.
  Kesh::DomParser::Elem second = children.next_child();
  if (!second.is_nil()) {
    raise_unexpected_tag(second.tag());
  }
  *chosen = first.tag();
  return value;
}

// Sets a sort type and, when an index is given, a sort order. Reverse gives type 2; an index gives
// type 1 only if no reverse came before it. So reverse followed by index 3 ends as type 2, order
// 3; index 3 alone as type 1, order 3; reverse alone as type 2 with no order set.
void read_sort_info(const Kesh::DomParser::Elem& sort_info, AdQueryFieldDef* field,
                    const Kesh::UString& column) {
  Kesh::DomParser::Elem children(sort_info);
  bool reverse = false;
  bool index = false;
  for (Kesh::DomParser::Elem child = children.next_child(); !child.is_nil(); child = children.next_child()) {
    if (child.tag() == T::CTG_REVERSE_SORT) {
      // Testing index as well keeps reverse from following it and overwriting the type 1 already
      // set.
      if (reverse || index) {
        raise_unexpected_tag(child.tag());
      }
      reverse = true;
      field->SetSortType(2);
    } else if (child.tag() == T::CTG_SORT_INDEX) {
      if (index) {
        raise_unexpected_tag(child.tag());
      }
      index = true;
      if (!reverse) {
        field->SetSortType(1);
      }
      bool ok = true;
      const Kesh::UString text = child.data();
      const unsigned long order = to_ulong(text, ok);
      // The limit is the largest signed 32-bit value, so the cast below keeps the number:
      // 2147483647 passes and 2147483648 is refused.
      if (!ok || order > 2147483647ul) {
        refuse(MSG_BAD_SORT_INDEX, text, column);
      }
      field->SetSortOrder(static_cast<int>(order));
    }
  }
  // Children with other tags are passed over in the loop, so an element holding only those counts
  // as empty too.
  if (!reverse && !index) {
    refuse(MSG_SORT_INFO_EMPTY, column);
  }
}

}  // namespace

// position is the next free place, and grouped remembers a group-by across columns, so a second
// one is refused wherever it stands. last, field and name start afresh for each column, which
// confines the order rules to one column.
void parse_display_fields(LoginSession& login, const Kesh::DomParser::Elem& display_fields,
                          const AdQueryDefPtr& query) {
  const AdEntityDef* primary = query->GetPrimaryEntity();
  int position = 1;
  bool grouped = false;
  Kesh::DomParser::Elem columns(display_fields);
  for (Kesh::DomParser::Elem column = columns.next_child(); !column.is_nil(); column = columns.next_child()) {
    column.match(T::CTG_COLUMN);
    int last = 0;
    AdQueryFieldDef* field = nullptr;
    Kesh::UString name;
    Kesh::DomParser::Elem children(column);
    for (Kesh::DomParser::Elem child = children.next_child(); !child.is_nil();
         child = children.next_child()) {
      const T::Id tag = child.tag();
      const int rank = rank_of(tag);
      // A skipped child leaves last untouched, so it may stand anywhere, even before the path.
      if (rank < 0) {
        continue;
      }
      // Ranks must rise strictly: a title (3) after a group-by (5) is refused, and so is a second
      // title. While last is 0 only rank 1 passes, which ensures that field is set before the
      // later branches use it.
      if (rank <= last || (rank > 1 && last == 0)) {
        raise_unexpected_tag(tag);
      }
      try {
        if (tag == T::CTG_FIELD_PATH) {
          field = query->AddFieldAt(position++);
          try {
            name = from_om_text(field_path_text(login, child));
            AdFieldPathPtr path;
            // An empty name leaves the path null and is refused by the check below.
            if (!name.empty()) {
              path = primary->GetFieldPath(om_text(name), 0);
            }
            if (!path || !query->IsFieldPathLegalForQuery(path)) {
              refuse(MSG_INVALID_PATH, name);
            }
            field->SetFieldPath(path);
          } catch (...) {
            // position was raised when the field was added, so it is lowered first to name that
            // field again: a failure in the first column removes the field at 1, not 2. Without
            // this the definition would keep a field that has no path.
            --position;
            query->RemoveFieldAt(position);
            throw;
          }
        } else if (tag == T::CTG_UNIQUE_KEY_FIELD_PATH) {
          field = query->AddUniqueKeyFieldAt(position++);
          // Stands in for the column's name in the messages of read_sort_info.
          name = utext("id");
        } else if (tag == T::CTG_NOT_VISIBLE) {
          field->SetIsShown(0);
        } else if (tag == T::CTG_TITLE) {
          field->SetLabel(om_text(child.data()));
        } else if (tag == T::CTG_SORT_INFO) {
          read_sort_info(child, field, name);
        } else if (tag == T::CTG_GROUP_BY) {
          if (grouped) {
            refuse(MSG_SECOND_GROUP_BY);
          }
          field->SetIsGroupBy(1);
          grouped = true;
        } else if (tag == T::CTG_AGGREGATE_COLUMN) {
          if (field->GetFunction() != 0) {
            refuse(MSG_AGGREGATE_AND_FUNCTION);
          }
          T::Id chosen = T::Id(0);
          const int aggregate = single_choice(child, tag, kAggregates, &chosen);
          // The field itself decides whether the aggregate suits it. The refusal names the chosen
          // child rather than the enclosing aggregate element.
          if (!field->IsAggregateLegal(aggregate)) {
            refuse(MSG_ILLEGAL_AGGREGATE, tag_text(chosen));
          }
          field->SetAggregate(aggregate);
        } else if (tag == T::CTG_COLUMN_FUNCTION) {
          // The aggregate ranks before the function, so one given in this column is already set
          // here.
          if (field->GetAggregate() != 0) {
            refuse(MSG_AGGREGATE_AND_FUNCTION);
          }
          if (field->GetFieldType() != DATE_TIME_FIELD) {
            refuse(MSG_NOT_TIMESTAMP);
          }
          T::Id chosen = T::Id(0);
          field->SetFunction(single_choice(child, tag, kFunctions, &chosen));
        }
      } catch (const PaMsgException& e) {
        // Keeps the object model's text in the new error. A failure in the path branch arrives
        // here after its field has been removed.
        raise_internal_error(from_om_text(e.GetMessageText()), nullptr);
      }
      last = rank;
    }
  }
}

}  // namespace ZrRpc
