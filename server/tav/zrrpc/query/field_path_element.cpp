/*
 * Translates field paths in both directions between dotted text and the element form. Reading
 * turns each step's definition into a selector, splits its name at the first slash, looks the
 * field up through the login's session and joins the current field names with dots. Writing goes
 * the other way, cutting the text at its dots and moving from record type to record type to find
 * the ids for each selector. Structural faults give an empty path, while definitions that cannot
 * be parsed or found are raised as bad requests.
 */
#include "server/tav/zrrpc/query/field_path_element.h"

#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/target_resource_arg.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <climits>

#include "lib/pellutil/selector.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"

namespace ZrRpc {

namespace {

constexpr int MSG_FIELD_DEF_NOT_FOUND = 76;
constexpr int MSG_MALFORMED_URI = 93;

// Field types whose next step lies in the referenced record type.
bool leads_to_record_type(int field_type) {
  return field_type == 5 || field_type == 6 || field_type == 7 || field_type == 10;
}

// The request fails with the not-found exception's message, carrying it as its cause.
[[noreturn]] void raise_bad_request(const ZRNotFoundException& not_found) {
  throw Kesh::TAVException(REASON_BAD_REQUEST, not_found.message(), nullptr, &not_found,
                           Kesh::TAVException::TAV_LOG_INFO);
}

[[noreturn]] void raise_malformed(const Kesh::UString& definition) {
  raise_bad_request(ZRNotFoundException(
      Kesh::UMessage(zrrpc_catalogue, MSG_MALFORMED_URI, Kesh::UMessage::Arg(definition)), nullptr));
}

// The range test comes before the cast because unsigned long can be wider than unsigned: with
// 32-bit ids, 4294967297 would otherwise become 1 and name a different record type or field.
unsigned to_id(const Kesh::UString& text, const Kesh::UString& definition) {
  bool ok = true;
  const unsigned long id = to_ulong(text, ok);
  if (!ok || id > UINT_MAX) {
    raise_malformed(definition);
  }
  return static_cast<unsigned>(id);
}

// The field a step's definition names, resolved in the login's session.
const AdFieldDef* step_field(LoginSession& login, const Kesh::UString& definition) {
  std::unique_ptr<Kesh::Selector> selector;
  try {
    selector.reset(new Kesh::Selector(definition));
  } catch (const Kesh::TAVException& parse_error) {
    ZRNotFoundException not_found(
        Kesh::UMessage(zrrpc_catalogue, MSG_FIELD_DEF_NOT_FOUND, Kesh::UMessage::Arg(definition)),
        &parse_error);
    // Here the outer message is the parser's own text, unlike in raise_bad_request, and the
    // not-found exception below it carries the parse error as its cause in turn.
    throw Kesh::TAVException(REASON_BAD_REQUEST, parse_error.message(), nullptr, &not_found,
                             Kesh::TAVException::TAV_LOG_INFO);
  }
  const Kesh::UString name = selector->object_name();
  const unsigned slash = name.find(utext("/"));
  // npos is tested first, since adding 1 to it would wrap to 0. The second test refuses a name
  // that ends in its slash, such as "Defect/" with slash 6 and length 7.
  if (slash == Kesh::UString::npos || slash + 1 >= name.length()) {
    raise_malformed(definition);
  }
  const Kesh::UString first = name.substr(0, slash);
  const Kesh::UString second = name.substr(slash + 1);
  std::unique_ptr<TargetResourceArg> reference;
  if (selector->is_object_id_selector()) {
    reference.reset(new TargetResourceArg(RT_FIELDDEF, to_id(first, definition), to_id(second, definition)));
  } else {
    reference.reset(new TargetResourceArg(RT_FIELDDEF, first, second));
  }
  try {
    return reference->field_def(login.ad_session());
  } catch (const ZRNotFoundException& not_found) {
    raise_bad_request(not_found);
  }
}

}  // namespace

std::u16string field_path_text(LoginSession& login, const Kesh::DomParser::Elem& element) {
  std::u16string path;
  Kesh::DomParser::Elem steps(element);
  for (Kesh::DomParser::Elem step = steps.next_child(); !step.is_nil(); step = steps.next_child()) {
    // One unusable child discards the steps gathered so far, but a bad definition earlier in the
    // order has already raised by then.
    if (step.tag() != Kesh::XmlTag::CTG_FIELD) {
      return std::u16string();
    }
    Kesh::DomParser::Elem definition = step.opt_child(Kesh::XmlTag::CTG_DEFINITION);
    if (definition.is_nil()) {
      return std::u16string();
    }
    // Each definition names its own record type, so a step is resolved without regard to the one
    // before it.
    const AdFieldDef* field = step_field(login, definition.data());
    if (!path.empty()) {
      path += u'.';
    }
    path += field->GetName();
  }
  return path;
}

void add_field_reference_elem(LoginSession& login, const AdEntityDef* record_type,
                              Kesh::XmlDoc::Elem& element, Kesh::UString path) {
  const Kesh::UString repository = login.repository_name();
  if (path.empty() || record_type == nullptr) {
    return;
  }
  const std::u16string dotted = om_text(path);
  const AdEntityDef* current = record_type;
  size_t start = 0;
  while (current != nullptr) {
    // For "Project.Name" the first round finds the dot at 7 and takes "Project", then start
    // becomes 8, no dot is found and "Name" is the last segment.
    const size_t dot = dotted.find(u'.', start);
    const std::u16string segment =
        dotted.substr(start, dot == std::u16string::npos ? std::u16string::npos : dot - start);
    const AdFieldDef* field = current->LookupFieldDef(segment);
    if (field == nullptr) {
      return;
    }
    // Both ids must be read before current moves on, because the selector pairs the field with the
    // record type that holds it.
    const Kesh::UString name = to_ustring(current->GetDbId()) + utext("/") + to_ustring(field->GetDbId());
    Kesh::XmlDoc::Elem& step = element.add_elem(Kesh::XmlTag::CTG_FIELD);
    step.add_elem(Kesh::XmlTag::CTG_DEFINITION,
                  Kesh::Selector(Kesh::XmlTag::RES_ZR_FIELD, name, Kesh::Selector::DOMAIN_ZR, repository)
                      .to_string_with_domain(),
                  true);
    step.add_elem(Kesh::XmlTag::TEAM_DISPLAY_NAME, from_om_text(segment), true);
    if (dot == std::u16string::npos) {
      return;
    }
    start = dot + 1;
    // After a field of another type current stays, so the next segment is looked up in the same
    // record type. A null referenced type ends the loop with the steps written so far kept.
    if (leads_to_record_type(field->GetFieldType())) {
      current = field->GetReferenceEntityDef();
    }
  }
}

}  // namespace ZrRpc
