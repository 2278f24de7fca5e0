// What the schema providers (record types, fields, actions, hooks, dynamic lists) write alike: the names
// and ids of a definition, lists of references and of texts, and their supported-property sets.
//
// A definition that belongs to a record type is named "<record type>/<definition>" and identified as
// "<record type dbid>/<definition dbid>"; a record type or a dynamic list by its own name and dbid.
#ifndef ZRRPC_SCHEMA_PROP_WRITERS_H
#define ZRRPC_SCHEMA_PROP_WRITERS_H

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "lib/pellutil/ustring.h"

namespace ZrRpc {

class FetchPropResponses;

// Resource kinds of the references the schema providers write.
enum SchemaReference {
  REF_RECORD_TYPE = 31,
  REF_FIELD = 34,
  REF_ACTION = 39,
  REF_FORM = 40,
  REF_HOOK = 41,
  REF_DYNAMIC_LIST = 42,
};

// The base's supported ids together with `ids`.
std::set<int> with_base_props(std::initializer_list<int> ids);

// Writes display name, object name, object id and dbid of a definition; `owner_name` empty for a record
// type or a dynamic list (its own name and dbid alone). Answers false for any other property.
bool write_schema_names(FetchPropResponses& responses, int prop_id, const Kesh::UString& owner_name,
                        int owner_dbid, const Kesh::UString& name, int dbid);

// References of one kind under one record type: a list, or the empty resource list when there are none.
void write_reference_list(FetchPropResponses& responses, int kind, int first_id, const std::vector<int>& ids);
// References of one kind by their own id (record types, dynamic lists).
void write_own_reference_list(FetchPropResponses& responses, int kind, const std::vector<int>& ids);
// A list of texts (element type string), or the empty string list when there are none. `as_ustring` picks
// record_ustring for the items, else record_cstring.
void write_text_list(FetchPropResponses& responses, const std::vector<Kesh::UString>& texts, bool as_ustring);

// An object-model text as UTF-8, for traces.
std::string om_utf8(const std::u16string& text);

}  // namespace ZrRpc

#endif
