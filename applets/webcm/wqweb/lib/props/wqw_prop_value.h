// WQW_PropValue: one value of a property as the general-properties request writes it, a type text and a
// value text (both empty when made). Every setter sets both and answers a status:
//   set_null "null", ""              set_string "string", the text     set_boolean "boolean", "true"/"false"
//   set_long "long", decimal         set_date "date", the time value in decimal
//   set_oid "oid", the oid's text    set_path "path", the path with "/" separators
//   set_resource, set_vob, set_view, set_vob_object: the resource type's name and its selector; a selector
//   that cannot be made is answered with the type text already set; an object whose kind has no resource
//   type is 1001 with nothing set ("wqw_prop" message 1 printed when its kind names no type).
#ifndef WQWEB_PROPS_WQW_PROP_VALUE_H
#define WQWEB_PROPS_WQW_PROP_VALUE_H

#include <cstdint>

#include "platform/vcstore/vob/sum/sum_vob_object.h"

class WQW_Resource;

class WQW_PropValue {
 public:
  int set_null();
  int set_string(const char* text);
  int set_boolean(int flag);
  int set_long(int32_t value);
  int set_date(int64_t time);
  int set_oid(const SUM_Oid& oid);
  int set_path(const char* path);
  int set_resource(const WQW_Resource& resource);
  int set_vob(const SUM_Vob& vob);
  int set_view(const SUM_View& view);
  int set_vob_object(const SUM_VobObject& object);
  // The list header's: "list", "".
  int set_list();

  const SUM_String& type() const { return type_; }
  const SUM_String& value() const { return value_; }

 private:
  SUM_String type_;
  SUM_String value_;
};

#endif  // WQWEB_PROPS_WQW_PROP_VALUE_H
