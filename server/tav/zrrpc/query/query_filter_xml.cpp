/*
 * Reads the XML of a filter into filter nodes of the object model's query definition.
 * parse_filter_tree accepts at most one top element and either passes a comparison to
 * parse_comparison or builds a boolean node for read_node, which calls itself for nested
 * expressions and parse_comparison for the leaves. Order carries meaning: a boolean operator must
 * precede its operands and a field its values, since each step works on the node that an earlier
 * one made. One table translates between operator tags and operator numbers in both directions.
 */
#include "server/tav/zrrpc/query/query_filter_xml.h"

#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/query/field_path_element.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

// These are indexes into zrrpc_catalogue, not the numbers in the message ids: index 7 comes out as
// TXLSV0711E and index 140 as TXLSV0980E.
constexpr int MSG_UNEXPECTED_TAG = 7;
constexpr int MSG_MULTIPLE_TOP = 10;
constexpr int MSG_NO_BOOLEAN_OPERATOR = 11;
constexpr int MSG_NO_SUB_EXPRESSIONS = 12;
constexpr int MSG_ILLEGAL_CONSTANT = 13;
constexpr int MSG_EMPTY_PROMPT = 14;
constexpr int MSG_ILLEGAL_VARIABLE = 15;
constexpr int MSG_NO_OPERATOR = 16;
constexpr int MSG_NO_FIELD_PATH = 17;
constexpr int MSG_INVALID_FILTER_PATH = 22;
constexpr int MSG_INCOMPATIBLE_OPERATOR = 140;

// Filters nest at most this deep: a deeper request is refused instead of exhausting the worker's stack.
constexpr int MAX_FILTER_DEPTH = 64;

// A tag's position is its operator number: CTG_IS_EQUAL is 1 and CTG_IS_BETWEEN is 9. Moving or
// inserting an entry would change the numbers handed to the object model for the entries after it.
const T::Id kCompOpTags[] = {
    T::CTG_UNSPECIFIED_COMPARISON,
    T::CTG_IS_EQUAL,
    T::CTG_IS_NOT_EQUAL,
    T::CTG_IS_LESS_THAN,
    T::CTG_IS_LESS_THAN_OR_EQUAL,
    T::CTG_IS_GREATER_THAN,
    T::CTG_IS_GREATER_THAN_OR_EQUAL,
    T::CTG_IS_SUBSTRING,
    T::CTG_IS_NOT_SUBSTRING,
    T::CTG_IS_BETWEEN,
    T::CTG_IS_NOT_BETWEEN,
    T::CTG_IS_NULL,
    T::CTG_IS_NOT_NULL,
    T::CTG_IS_IN_SET,
    T::CTG_IS_NOT_IN_SET,
};
constexpr int kCompOpCount = sizeof kCompOpTags / sizeof kCompOpTags[0];

[[noreturn]] void refuse(const Kesh::UMessage& message) { raise_reason(REASON_BAD_REQUEST, message); }

Kesh::UMessage message(int index, const Kesh::UString& a1 = Kesh::UString(),
                       const Kesh::UString& a2 = Kesh::UString()) {
  return Kesh::UMessage(zrrpc_catalogue, index, Kesh::UMessage::Arg(a1), Kesh::UMessage::Arg(a2));
}

Kesh::UString local_name(T::Id tag) { return T::lookup(tag).simple_name(); }

// The result 0 means that the tag is no variable, which parse_comparison uses as its test. The
// date numbers 2 to 4 must stay equal to those of date_variable_of, as both go to the same
// add_variable.
int variable_of(T::Id tag) {
  switch (tag) {
    case T::CTG_USER: return 1;
    case T::CTG_TODAY: return 2;
    case T::CTG_TOMORROW: return 3;
    case T::CTG_YESTERDAY: return 4;
    default: return 0;
  }
}

// "[TODAY]", "[TOMORROW]" and "[YESTERDAY]" given as a constant of a date-time field.
int date_variable_of(const Kesh::UString& text) {
  // The match is exact: "[today]" gives 0, and the caller then tries to parse it as a date-time.
  const std::string bytes = utf8_text(text);
  if (bytes == "[TODAY]") return 2;
  if (bytes == "[TOMORROW]") return 3;
  if (bytes == "[YESTERDAY]") return 4;
  return 0;
}

constexpr int DATE_TIME_KIND = 5;

void read_node(LoginSession& login, const AdQueryDefPtr& query, AdFilterNode* node,
               const Kesh::DomParser::Elem& expression, int depth);

}  // namespace

Kesh::UString tag_text(Kesh::XmlTag::Id tag) { return T::lookup(tag).to_string(); }

void raise_unexpected_tag(Kesh::XmlTag::Id tag) { refuse(message(MSG_UNEXPECTED_TAG, tag_text(tag))); }

Kesh::XmlTag::Id comp_op_to_tag(int comp_op) {
  if (comp_op < 0 || comp_op >= kCompOpCount) {
    raise_internal_error(utext("Unknown ad to id mapping"), nullptr);
  }
  return kCompOpTags[comp_op];
}

int tag_to_comp_op(Kesh::XmlTag::Id tag) {
  for (int op = 0; op < kCompOpCount; ++op) {
    if (kCompOpTags[op] == tag) {
      return op;
    }
  }
  // No return follows the loop, so an unknown tag depends on this call raising.
  raise_internal_error(utext("Unknown id to ad mapping"), nullptr);
}

bool is_comparison_tag(Kesh::XmlTag::Id tag) {
  for (T::Id known : kCompOpTags) {
    if (known == tag) {
      return true;
    }
  }
  return false;
}

// CTG_PROMPT is not in this set, which is why parse_comparison refuses a value that follows a
// prompt.
bool is_filter_value_tag(Kesh::XmlTag::Id tag) {
  return tag == T::CTG_CONSTANT_VALUE || tag == T::CTG_TODAY || tag == T::CTG_TOMORROW ||
         tag == T::CTG_USER || tag == T::CTG_YESTERDAY || tag == T::CTG_DATE_ONLY ||
         tag == T::CTG_DATE_TIME_TARGET;
}

void parse_filter_tree(LoginSession& login, const Kesh::DomParser::Elem& filtering,
                       const AdQueryDefPtr& query) {
  Kesh::DomParser::Elem children(filtering);
  bool top_read = false;
  for (Kesh::DomParser::Elem child = children.next_child(); !child.is_nil(); child = children.next_child()) {
    const T::Id tag = child.tag();
    if (tag != T::CTG_COMPARISON_EXPRESSION && tag != T::CTG_FILTERING_EXPRESSION) {
      raise_unexpected_tag(tag);
    }
    // The tag was checked first, so a second element of a foreign kind is reported as an
    // unexpected tag and not as a multiple top.
    if (top_read) {
      refuse(message(MSG_MULTIPLE_TOP));
    }
    top_read = true;
    if (tag == T::CTG_COMPARISON_EXPRESSION) {
      parse_comparison(login, query, nullptr, child);
    } else {
      AdFilterNode* node = nullptr;
      try {
        // The node must exist before its operator has been read. It starts with 2, the number
        // SetBoolOp takes for or, and read_node then sets the operator found in the XML. The last
        // argument is 1 for this top node and 0 for nested ones.
        node = query->BuildFilter(nullptr, 2, 1);
      } catch (const PaMsgException& e) {
        raise_internal_error(from_om_text(e.GetMessageText()), nullptr);
      }
      read_node(login, query, node, child, 1);
    }
  }
}

void parse_filter_node(LoginSession& login, const AdQueryDefPtr& query, AdFilterNode* node,
                       const Kesh::DomParser::Elem& expression) {
  // Counting starts again at 1, so the depth limit is measured from the given node.
  read_node(login, query, node, expression, 1);
}

namespace {

void read_node(LoginSession& login, const AdQueryDefPtr& query, AdFilterNode* node,
               const Kesh::DomParser::Elem& expression, int depth) {
  // Checked on entry, before any child is read. The outermost expression is depth 1, so level 64
  // is still read and level 65 is refused.
  if (depth > MAX_FILTER_DEPTH) {
    raise_unexpected_tag(T::CTG_FILTERING_EXPRESSION);
  }
  Kesh::DomParser::Elem children(expression);
  bool operator_read = false;
  for (Kesh::DomParser::Elem child = children.next_child(); !child.is_nil(); child = children.next_child()) {
    const T::Id tag = child.tag();
    if (tag == T::CTG_AND || tag == T::CTG_OR) {
      if (operator_read) {
        raise_unexpected_tag(tag);
      }
      operator_read = true;
      node->SetBoolOp(tag == T::CTG_AND ? 1 : 2);
    } else if (tag == T::CTG_FILTERING_EXPRESSION) {
      if (!operator_read) {
        raise_unexpected_tag(tag);
      }
      read_node(login, query, query->BuildFilter(node, 2, 0), child, depth + 1);
    } else if (tag == T::CTG_COMPARISON_EXPRESSION) {
      if (!operator_read) {
        raise_unexpected_tag(tag);
      }
      parse_comparison(login, query, node, child);
    } else {
      raise_unexpected_tag(tag);
    }
  }
  // Any child either sets the operator or raises, so this is reached without one only when the
  // expression has no child elements.
  if (!operator_read) {
    refuse(message(MSG_NO_BOOLEAN_OPERATOR));
  }
  if (node->NumChildren() == 0) {
    refuse(message(MSG_NO_SUB_EXPRESSIONS));
  }
}

}  // namespace

// Works as a small state machine on `last`: an operator may only come first, the field next, and
// after it either one prompt or a run of values. Elements of other kinds are skipped and leave the
// state alone. The field step creates the filter, and the later steps fill it.
void parse_comparison(LoginSession& login, const AdQueryDefPtr& query, AdFilterNode* parent,
                      const Kesh::DomParser::Elem& comparison) {
  // The last recognised child: 0 none, an operator tag, CTG_FIELD_PATH, CTG_PROMPT or a value tag.
  T::Id last = T::Id(0);
  T::Id operator_tag = T::CTG_IS_EQUAL;
  AdFieldFilter* filter = nullptr;
  Kesh::UString path_text;
  const int top = parent == nullptr ? 1 : 0;
  const auto field_done = [&] { return last == T::CTG_FIELD_PATH; };
  // A value tag also counts as a valid predecessor, so values can repeat: is-between on Effort
  // takes 1 and then 5.
  const auto after_value = [&] { return last == T::CTG_FIELD_PATH || is_filter_value_tag(last); };
  const auto date_time = [&] { return filter->GetFieldPath() && filter->GetDataKind() == DATE_TIME_KIND; };
  const auto add_variable = [&](T::Id element, int variable) {
    if (!filter->IsLegalQueryVar(variable)) {
      refuse(message(MSG_ILLEGAL_VARIABLE, local_name(element), path_text));
    }
    filter->AddVariable(variable);
  };

  Kesh::DomParser::Elem children(comparison);
  for (Kesh::DomParser::Elem child = children.next_child(); !child.is_nil(); child = children.next_child()) {
    const T::Id tag = child.tag();
    if (is_comparison_tag(tag)) {
      if (last != T::Id(0)) {
        raise_unexpected_tag(tag);
      }
      operator_tag = tag;
      last = tag;
    } else if (tag == T::CTG_FIELD_PATH || tag == T::CTG_UNIQUE_KEY_FIELD_PATH) {
      if (last != T::Id(0) && !is_comparison_tag(last)) {
        raise_unexpected_tag(tag);
      }
      const int op = tag_to_comp_op(operator_tag);
      if (tag == T::CTG_FIELD_PATH) {
        path_text = from_om_text(field_path_text(login, child));
        AdFieldPathPtr path;
        // An empty path text skips the lookup and leaves the path null, so it gets the same
        // refusal as a path that is illegal for filtering.
        if (!path_text.empty()) {
          path = query->GetPrimaryEntity()->GetFieldPath(om_text(path_text), 0);
        }
        if (!path || !query->IsFieldPathLegalForFilter(path)) {
          refuse(message(MSG_INVALID_FILTER_PATH, path_text));
        }
        // The object model judges here whether operator and field type fit: is-substring on the
        // number field Effort raises, and the client is told which operator and path clashed.
        try {
          filter = query->BuildFilter(parent, path, op, nullptr, top);
        } catch (const PaMsgException&) {
          refuse(message(MSG_INCOMPATIBLE_OPERATOR, local_name(operator_tag), path_text));
        }
      } else {
        try {
          filter = query->BuildUniqueKeyFilter(parent, 1, nullptr, top);
        } catch (const PaMsgException& e) {
          raise_internal_error(from_om_text(e.GetMessageText()), nullptr);
        }
        // The build call is not given the operator, so it is set afterwards: is-not-equal sets 2
        // and the SQL reads "id <>".
        filter->SetCompOp(op);
      }
      // Both kinds of path are recorded under one tag, so the checks for prompts and values need
      // to test only that one.
      last = T::CTG_FIELD_PATH;
    } else if (tag == T::CTG_PROMPT) {
      if (!field_done()) {
        raise_unexpected_tag(tag);
      }
      const Kesh::UString prompt = child.data();
      if (prompt.empty()) {
        refuse(message(MSG_EMPTY_PROMPT, path_text));
      }
      filter->SetPrompt(om_text(prompt));
      last = T::CTG_PROMPT;
    } else if (tag == T::CTG_CONSTANT_VALUE) {
      if (!after_value()) {
        raise_unexpected_tag(tag);
      }
      const Kesh::UString text = child.data();
      if (date_time()) {
        // The bracketed names are tried first because they are variables, not dates to parse.
        // Other text is read in the client's time zone, whereas CTG:date-only and
        // CTG:date-time-target are parsed without one.
        const int variable = date_variable_of(text);
        if (variable != 0) {
          add_variable(tag, variable);
        } else {
          filter->AddValue(om_text(parse_client_datetime(text, login.client_time_zone())));
        }
      } else {
        std::u16string error;
        if (!filter->IsStringValidForDataType(om_text(text), error)) {
          refuse(message(MSG_ILLEGAL_CONSTANT, text, path_text));
        }
        filter->AddValue(om_text(text));
      }
      last = T::CTG_CONSTANT_VALUE;
    } else if (variable_of(tag) != 0) {
      if (!after_value()) {
        raise_unexpected_tag(tag);
      }
      add_variable(tag, variable_of(tag));
      last = tag;
    } else if (tag == T::CTG_DATE_ONLY || tag == T::CTG_DATE_TIME_TARGET) {
      // The order of the tests matters: date_time() dereferences the filter, which is null until a
      // field has been read.
      if (!after_value() || !date_time()) {
        raise_unexpected_tag(tag);
      }
      filter->AddValue(om_text(parse_iso_datetime(child.data())));
      last = T::CTG_CONSTANT_VALUE;
    }
  }
  if (last == T::Id(0)) {
    refuse(message(MSG_NO_OPERATOR));
  }
  // Only an operator was read, so no filter was built. A comparison that ends with its field is
  // accepted, as is-null needs no value.
  if (is_comparison_tag(last)) {
    refuse(message(MSG_NO_FIELD_PATH));
  }
}

}  // namespace ZrRpc
