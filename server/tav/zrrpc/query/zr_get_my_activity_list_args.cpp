// ZrGetMyActivityListArgs: finding or synthesizing the activity query of zr_get_my_activity_list.
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/query/execute_query_args.h"
#include "server/tav/zrrpc/query/field_path_element.h"
#include "server/tav/zrrpc/query/workspace_buckets.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/keshxml/xml_doc.h"
#include "lib/pellutil/selector.h"
#include "lib/pellutil/umessage.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

constexpr int MSG_INVALID_PARAMETERS = 108;

const char16_t kPersonalQuery[] = u"OXACustomQuery1";
const char16_t kPublicQuery[] = u"OXASystemQueries/OXACustomQuery1";
const char16_t kActivityFamily[] = u"All_OXA_Activities";
const char16_t kProjectField[] = u"oxa_project";
const char16_t kStreamField[] = u"oxa_stream_object";

std::string document_text(const Kesh::XmlDoc::Elem& root) {
  Kesh::XmlDoc doc(root);
  return doc.byte_array();
}

// The value carries no field name, so the order of the calls is what ties each value to its
// prompt.
void add_param(Kesh::XmlDoc::Elem& parameters, const Kesh::UString& value) {
  parameters.add_elem(T::CTG_PARAM).add_elem(T::CTG_CONSTANT_VALUE, value);
}

// Walks the filter tree depth first and numbers from 1 the field filters that have a prompt; the
// others do not advance the count. A tree with a fixed Owner filter, then prompts on oxa_project
// and oxa_stream_object, ends with count 2, project 1 and stream 2. A field prompted twice keeps
// its last position.
void count_filter(const AdFilterNode* node, int& count, int& project_position, int& stream_position) {
  if (node == nullptr) {
    return;
  }
  if (node->IsFieldFilter()) {
    const AdFieldFilter* filter = static_cast<const AdFieldFilter*>(node);
    if (filter->GetPrompt().empty()) {
      return;
    }
    ++count;
    // A prompt whose field cannot be resolved gets an empty name: it takes a position but matches
    // neither field.
    const AdFieldDef* field = filter->GetFieldPath() ? filter->GetFieldPath()->GetFieldDef() : nullptr;
    const std::u16string name = field ? field->GetDbName() : std::u16string();
    if (name == kProjectField) {
      project_position = count;
    } else if (name == kStreamField) {
      stream_position = count;
    }
    return;
  }
  for (int i = 0; i < node->NumChildren(); ++i) {
    count_filter(node->GetChild(i), count, project_position, stream_position);
  }
}

}  // namespace

// Prefers the personal query to the public one and builds its own only when neither is found. Each
// outcome sets bucket_, has_def_ and the request together: a bucket with parameters alone, or no
// bucket with a full definition.
void ZrGetMyActivityListArgs::prepare_query() {
  AdSessionPtr session = ad_session();
  AdBucketPtr found;
  find_bucket_by_path(session, personal_top_folder_name(session) + utext("/") + from_om_text(kPersonalQuery),
                      found);
  if (!found) {
    find_bucket_by_path(session, public_top_folder_name(session) + utext("/") + from_om_text(kPublicQuery),
                        found);
  }
  if (found) {
    bucket_ = found;
    has_def_ = false;
    use_stored_query(found);
  } else {
    bucket_ = AdBucketPtr();
    has_def_ = true;
    synthesize_query();
  }
}

void ZrGetMyActivityListArgs::count_prompts(const AdBucketPtr& bucket, int& count, int& project_position,
                                            int& stream_position) {
  // Reset here because count_filter only increments; -1 then means that no prompt was found for
  // the field. A bucket without a query definition reports 0 prompts.
  count = 0;
  project_position = -1;
  stream_position = -1;
  AdQueryDefPtr query;
  bucket_query_def(bucket, query);
  if (query) {
    count_filter(query->GetTopFilterNode(), count, project_position, stream_position);
  }
}

// Sends parameter values alone, since the bucket holds the filter. They follow the order of the
// stored prompts, and a query without prompts gets an empty parameters element.
void ZrGetMyActivityListArgs::use_stored_query(const AdBucketPtr& bucket) {
  int count = 0;
  int project_position = -1;
  int stream_position = -1;
  count_prompts(bucket, count, project_position, stream_position);
  Kesh::XmlDoc::Elem root(T::CTG_EXECUTE_QUERY);
  Kesh::XmlDoc::Elem& parameters = root.add_elem(T::CTG_PARAMETERS);
  if (count > 0) {
    // Accepts one prompt on either field, or one on each. A single prompt on another field leaves
    // both positions at -1 and throws; two prompts on oxa_project give project 2 and stream -1 and
    // throw too.
    if (count > 2 || (project_position == -1 && stream_position == -1) ||
        (count == 2 && (project_position == -1 || stream_position == -1))) {
      throw ZRInternalErrorException(
          Kesh::UMessage(zrrpc_catalogue, MSG_INVALID_PARAMETERS,
                         Kesh::UMessage::Arg(bucket_path_name(ad_session(), bucket))));
    }
    // Positions start at 1, so above 0 means present. With stream 1 and project 2 this test fails
    // and the other branch adds stream_ before project_. After the check above, that branch is
    // reached only with a stream prompt.
    if (project_position > 0 && (stream_position == -1 || project_position < stream_position)) {
      add_param(parameters, project_);
      if (stream_position > 0) {
        add_param(parameters, stream_);
      }
    } else {
      add_param(parameters, stream_);
      if (project_position > 0) {
        add_param(parameters, project_);
      }
    }
  }
  set_request(document_text(root));
}

// record_type must not be null. A family without members is looked up itself, and an unknown field
// leaves the path element empty instead of failing.
void ZrGetMyActivityListArgs::add_field_path(Kesh::XmlDoc::Elem& parent, const std::u16string& field,
                                             const AdEntityDef* record_type) {
  Kesh::XmlDoc::Elem& path = parent.add_elem(T::CTG_FIELD_PATH);
  // A family's fields are those of its first member.
  const AdEntityDef* owner = record_type;
  if (record_type->IsFamily() && !record_type->GetFamilyMembers().empty()) {
    owner = record_type->GetFamilyMembers().front();
  }
  const AdFieldDef* definition = owner->LookupFieldDef(field);
  if (definition != nullptr) {
    add_field_reference_elem(login_session(), owner, path, from_om_text(definition->GetName()));
  }
}

// The filter built here is: Owner is the user, AND am_statetype is Active or Ready, AND, for
// project and stream alike, the field equals the prompted value or is null.
void ZrGetMyActivityListArgs::synthesize_query() {
  AdSessionPtr session = ad_session();
  const AdEntityDef* record_type = nullptr;
  try {
    record_type = LookupEntityDefOrFamily(session, kActivityFamily);
  } catch (const PaMsgException& e) {
    // A store that failed cannot tell whether the type exists: its failure is the answer.
    const PaMessage* first = e.GetExcpMsg().First();
    if (first != nullptr && first->GetID() == zr_msg::kStoreFailure) {
      throw;
    }
    record_type = nullptr;
  }
  // record_type is dereferenced right after this block, so raise_internal_error has to throw.
  if (record_type == nullptr) {
    raise_internal_error(utext("Could not find \"") + from_om_text(kActivityFamily) + utext("\" record type"),
                         nullptr);
  }
  const Kesh::Selector selector(T::RES_ZR_RECTYPE, to_ustring(record_type->GetDbId()),
                                Kesh::Selector::DOMAIN_ZR, login_session().repository_name());
  Kesh::XmlDoc::Elem root(T::CTG_EXECUTE_QUERY);
  Kesh::XmlDoc::Elem& definition = root.add_elem(T::CTG_DEFINITION);
  definition.add_elem(T::CTG_PRIMARY_RECORD_TYPE).add_elem(T::TEAM_HREF, selector.to_string_with_domain());
  Kesh::XmlDoc::Elem& display = definition.add_elem(T::CTG_DISPLAY_FIELDS);
  for (const char16_t* column : {u"id", u"Headline", u"orln_mastership"}) {
    add_field_path(display.add_elem(T::CTG_COLUMN), column, record_type);
  }
  Kesh::XmlDoc::Elem& top = definition.add_elem(T::CTG_FILTERING).add_elem(T::CTG_FILTERING_EXPRESSION);
  top.add_elem(T::CTG_AND);
  Kesh::XmlDoc::Elem& owner = top.add_elem(T::CTG_COMPARISON_EXPRESSION);
  owner.add_elem(T::CTG_IS_EQUAL);
  add_field_path(owner, u"Owner", record_type);
  owner.add_elem(T::CTG_USER);
  Kesh::XmlDoc::Elem& states = top.add_elem(T::CTG_FILTERING_EXPRESSION);
  states.add_elem(T::CTG_OR);
  for (const char16_t* state : {u"Active", u"Ready"}) {
    Kesh::XmlDoc::Elem& comparison = states.add_elem(T::CTG_COMPARISON_EXPRESSION);
    comparison.add_elem(T::CTG_IS_EQUAL);
    add_field_path(comparison, u"am_statetype", record_type);
    comparison.add_elem(T::CTG_CONSTANT_VALUE, from_om_text(state));
  }
  // The null alternative keeps activities with no project or stream in the result. The order of
  // this loop makes project the first prompt and stream the second.
  for (const char16_t* field : {kProjectField, kStreamField}) {
    Kesh::XmlDoc::Elem& either = top.add_elem(T::CTG_FILTERING_EXPRESSION);
    either.add_elem(T::CTG_OR);
    Kesh::XmlDoc::Elem& equal = either.add_elem(T::CTG_COMPARISON_EXPRESSION);
    equal.add_elem(T::CTG_IS_EQUAL);
    add_field_path(equal, field, record_type);
    equal.add_elem(T::CTG_PROMPT, utext("Enter ") + from_om_text(field));
    Kesh::XmlDoc::Elem& empty = either.add_elem(T::CTG_COMPARISON_EXPRESSION);
    empty.add_elem(T::CTG_IS_NULL);
    add_field_path(empty, field, record_type);
  }
  // Same order as the prompts of the loop above; swapping the two would compare the project with
  // the stream value.
  Kesh::XmlDoc::Elem& parameters = root.add_elem(T::CTG_PARAMETERS);
  add_param(parameters, project_);
  add_param(parameters, stream_);
  set_request(document_text(root));
}

}  // namespace ZrRpc
