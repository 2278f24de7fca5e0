/*
 * Turns object-model texts into server strings and hands them to the plain virtual writers, so a
 * writer class that implements only those can take such texts too.
 */
#include "server/tav/zrrpc/props/fetch_prop_responses.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/value_conversions.h"

namespace ZrRpc {

FetchPropResponses::~FetchPropResponses() = default;

void FetchPropResponses::record_om_ustring(const std::u16string& value) {
  record_ustring(from_om_text(value));
}

void FetchPropResponses::record_om_cstring(const std::u16string& value) {
  record_cstring(from_om_text(value));
}

void FetchPropResponses::record_om_time_value(const std::u16string& core_time) {
  record_time_value(from_om_text(core_time));
}

void FetchPropResponses::record_om_record_name_selector(const std::u16string& record_type_name,
                                                        const std::u16string& record_name,
                                                        long record_type_id,
                                                        const std::u16string& record_id) {
  // The numeric record type id becomes decimal text, 42 giving "42", because the plain selector
  // writer takes four strings.
  record_record_name_selector(from_om_text(record_type_name), from_om_text(record_name),
                              to_ustring(record_type_id), from_om_text(record_id));
}

}  // namespace ZrRpc
