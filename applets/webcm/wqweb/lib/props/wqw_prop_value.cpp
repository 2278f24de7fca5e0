/*
 * Turns typed C++ values into the two texts, type and value, that a property carries. The plain
 * setters format their argument directly, while those for repositories, views and repository
 * objects wrap it in a WQW_Resource and end in set_resource, which takes the type's name and asks
 * for the selector.
 */
#include "applets/webcm/wqweb/lib/props/wqw_prop_value.h"

#include <string>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/props/wqw_resource.h"
#include "platform/vcstore/base/tbs_status.h"

int WQW_PropValue::set_null() {
  type_ = SUM_String("null");
  value_ = SUM_String("");
  return 0;
}

int WQW_PropValue::set_string(const char* text) {
  type_ = SUM_String("string");
  value_ = SUM_String(text);
  return 0;
}

int WQW_PropValue::set_boolean(int flag) {
  type_ = SUM_String("boolean");
  value_ = SUM_String(flag != 0 ? "true" : "false");
  return 0;
}

int WQW_PropValue::set_long(int32_t value) {
  type_ = SUM_String("long");
  value_ = SUM_String(std::to_string(value).c_str());
  return 0;
}

int WQW_PropValue::set_date(int64_t time) {
  type_ = SUM_String("date");
  value_ = SUM_String(std::to_string(time).c_str());
  return 0;
}

int WQW_PropValue::set_oid(const SUM_Oid& oid) {
  type_ = SUM_String("oid");
  SUM_String text;
  // The value is assigned even when the oid cannot be turned into text, so the status must be
  // checked before the value is used.
  const int code = oid.string(text);
  value_ = text;
  return code;
}

int WQW_PropValue::set_path(const char* path) {
  type_ = SUM_String("path");
  std::string text(path != nullptr ? path : "");
  // The conversion edits its argument in place, so it gets a copy, which has room for the original
  // length and a terminator.
  WQW_WQase::convert_pname_to_global(&text[0]);
  value_ = SUM_String(text.c_str());
  return 0;
}

int WQW_PropValue::set_resource(const WQW_Resource& resource) {
  type_ = resource.type() != nullptr ? resource.type()->name() : SUM_String("");
  // Clearing first keeps an earlier setter's value from standing beside the new type when the
  // selector fails.
  value_ = SUM_String("");
  SUM_String selector;
  if (int code = resource.to_selector(selector)) return code;
  value_ = selector;
  return 0;
}

int WQW_PropValue::set_vob(const SUM_Vob& vob) { return set_resource(WQW_Resource(vob)); }

int WQW_PropValue::set_view(const SUM_View& view) { return set_resource(WQW_Resource(view)); }

int WQW_PropValue::set_vob_object(const SUM_VobObject& object) {
  const WQW_ResourceType* type = WQW_ResourceType::for_vob_object(object);
  if (type == nullptr) return TBS_ST_ERROR;
  return set_resource(WQW_Resource(object, type));
}

int WQW_PropValue::set_list() {
  type_ = SUM_String("list");
  value_ = SUM_String("");
  return 0;
}
