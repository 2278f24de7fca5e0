/*
 * Shared writers that turn schema names, dbids and texts into recorded responses. The list writers
 * follow one pattern: an empty input records a typed empty value and returns, otherwise the items
 * are recorded between a start and an end call. write_schema_names reports whether it handled the
 * id, so a provider can call it first and go on to its own properties on false.
 */
#include "server/tav/zrrpc/props/schema_prop_writers.h"

#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/props_resource.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/ustring_text.h"

#include <algorithm>

#include "lib/pellutil/utf16_to_utf8.h"
#include "lib/pellutil/xmltag.h"

namespace ZrRpc {

std::set<int> with_base_props(std::initializer_list<int> ids) {
  // A temporary provider without a session is made just to read the base set. The set is copied
  // before the temporary goes away, and ids already in it are not added twice.
  std::set<int> props = PropsResource(nullptr).supported_props();
  props.insert(ids.begin(), ids.end());
  return props;
}

bool write_schema_names(FetchPropResponses& responses, int prop_id, const Kesh::UString& owner_name,
                        int owner_dbid, const Kesh::UString& name, int dbid) {
  // Ownership is decided by the owner's name alone, not by its dbid. Owner "Defect" with 5 and
  // definition "Init" with 9 give "Defect/Init" and "5/9"; with an empty owner name they give
  // "Init" and "9". The display name and dbid ignore the owner.
  const bool owned = !owner_name.empty();
  switch (prop_id) {
    case Kesh::XmlTag::TEAM_DISPLAY_NAME: responses.record_cstring(name); return true;
    case Kesh::XmlTag::CTG_OBJECT_NAME: {
      Kesh::UString text = owned ? owner_name : name;
      if (owned) {
        text += Kesh::UString(u"/");
        text += name;
      }
      responses.record_cstring(text);
      return true;
    }
    case Kesh::XmlTag::TEAMPVT_OBJECT_ID: {
      Kesh::UString text = to_ustring(owned ? owner_dbid : dbid);
      if (owned) {
        text += Kesh::UString(u"/");
        text += to_ustring(dbid);
      }
      responses.record_ustring(text);
      return true;
    }
    case Kesh::XmlTag::TEAMPVT_DBID: responses.record_int(dbid); return true;
    default: return false;
  }
}

void write_reference_list(FetchPropResponses& responses, int kind, int first_id,
                          const std::vector<int>& ids) {
  if (ids.empty()) {
    responses.record_empty(Kesh::XmlTag::MPT_RESOURCE_LIST);
    return;
  }
  responses.start_list_property_values(kind);
  for (int id : ids) {
    // The record type's dbid comes first and the definition's second, the reverse of nothing in
    // the list order: ids are written as given.
    responses.record_resource(kind, first_id, id, 0, 0);
  }
  responses.end_list_property_values();
}

void write_own_reference_list(FetchPropResponses& responses, int kind, const std::vector<int>& ids) {
  if (ids.empty()) {
    responses.record_empty(Kesh::XmlTag::MPT_RESOURCE_LIST);
    return;
  }
  responses.start_list_property_values(kind);
  for (int id : ids) {
    // The id takes the first place and the second stays 0, since these objects are not addressed
    // through a parent.
    responses.record_resource(kind, id, 0, 0, 0);
  }
  responses.end_list_property_values();
}

void write_text_list(FetchPropResponses& responses, const std::vector<Kesh::UString>& texts,
                     bool as_ustring) {
  if (texts.empty()) {
    responses.record_empty(Kesh::XmlTag::MPT_STRING_LIST);
    return;
  }
  responses.start_list_property_values(FVT_STRING);
  for (const Kesh::UString& text : texts) {
    if (as_ustring) {
      responses.record_ustring(text);
    } else {
      responses.record_cstring(text);
    }
  }
  responses.end_list_property_values();
}

// When there is no zero unit, find returns npos, the largest size value, and min falls back to the
// full length. For the units a, 0, b the result is min(1, 3), so only "a" is converted.
std::string om_utf8(const std::u16string& text) {
  // As utf8_text(Kesh::UString(text)): the text up to its first zero unit.
  return Kesh::utf16_to_utf8_string(text.data(), std::min(text.find(u'\0'), text.size()));
}

}  // namespace ZrRpc
