// The handlers of the "vob-object", "view", "version" and "type-object" properties.
#include <cstdint>
#include <cstring>

#include "applets/webcm/wqweb/lib/props/wqw_prop_handler_shapes.h"
#include "applets/webcm/wqweb/lib/props/wqw_prop_handlers.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "platform/vcstore/vob/types/vob_type.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

// The status that means a view has no stream. ViewStream turns it into a null value; other
// non-zero codes stay failures.
constexpr int k_no_stream = TBS_ST_NOT_FOUND;

// ---- vob-object: any object of a repository.

class Comment : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  // A failed read returns its code before the value is touched, so a comment that could not be
  // read is never passed off as an empty one. The other handlers here that read through the
  // library keep the same order: read, return on failure, then set the value.
  int get_value(WQW_PropValue& value) override {
    SUM_String text;
    if (int code = context().resource.object().description(text)) return code;
    return value.set_string(text.string());
  }
};

class CreationDate : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  // The time is handed on as the library gave it, in 64 bits; it is not formatted or converted
  // here, and set_date marks the value as a date instead of a string.
  int get_value(WQW_PropValue& value) override {
    int64_t time = 0;
    if (int code = context().resource.object().creation_time(&time)) return code;
    return value.set_date(time);
  }
};

class Oid : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  int get_value(WQW_PropValue& value) override {
    SUM_Oid oid;
    if (int code = context().resource.object().oid(oid)) return code;
    return value.set_oid(oid);
  }
};

class Vob : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  // The object holds only a repository handle. A SUM_Vob is built from it first, so that the value
  // stands for the repository itself, and that step can fail on its own.
  int get_value(WQW_PropValue& value) override {
    SUM_Vob vob;
    if (int code = SUM_Vob::construct_from_handle(context().resource.object().vob(), vob)) return code;
    return value.set_vob(vob);
  }
};

// ---- view

class ViewTag : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  // The view handlers read the resource's view(), where the vob-object and type-object handlers
  // read its object().
  int get_value(WQW_PropValue& value) override {
    SUM_String tag;
    if (int code = context().resource.view().tag(tag, 0)) return code;
    return value.set_string(tag.string());
  }
};

class ViewStream : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  int get_value(WQW_PropValue& value) override {
    SUM_Stream stream;
    const int code = context().resource.view().stream(stream);
    // This test has to come before the general one: below it, a view without a stream would fail
    // the property instead of giving null.
    if (code == k_no_stream) return value.set_null();
    if (code != 0) return code;
    return value.set_vob_object(stream);
  }
};

class ViewConfigSpec : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  // The whole config spec becomes one string value; it is not split into rules or lines.
  int get_value(WQW_PropValue& value) override {
    SUM_String spec;
    if (int code = context().resource.view().config_spec(spec)) return code;
    return value.set_string(spec.string());
  }
};

// ---- version

class Element : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  int get_value(WQW_PropValue& value) override {
    SUM_Element element;
    if (int code = object_as<SUM_Version>(context().resource).element(element)) return code;
    return value.set_vob_object(element);
  }
};

class VersionId : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  // The id is written by a call that takes the raw handle and database id, so both are drawn from
  // the object. The buffer's size goes along as the limit for the text, terminator included.
  int get_value(WQW_PropValue& value) override {
    const SUM_VobObject& object = context().resource.object();
    char text[1024];
    if (int code = vob_ver_get_idstr(object.vob(), object.dbid(), sizeof text, text)) return code;
    return value.set_string(text);
  }
};

// The version's path in the name-resolver view: its element's path there relative to the view's root (not
// the server's folder of the view), without version-extended naming.
class ViewRelativePath : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  // The name-resolver view comes from the request through the evaluation's context, not from the
  // resource, so the same version can have different paths in different requests. The two flags
  // are combined to ask for a plain name below the view's root.
  int get_value(WQW_PropValue& value) override {
    SUM_String path;
    if (int code = object_as<SUM_Version>(context().resource)
                       .pathname(context().name_resolver_view, kPnamePlain | kPnameViewRelative, path)) {
      return code;
    }
    char text[2048];
    // One byte is needed for the terminator: a path of 2047 characters just fits in the 2048
    // bytes, and one of 2048 is refused. The copy below relies on this check, as it moves length
    // plus one bytes.
    if (path.length() >= sizeof text) return TBS_ST_PATH_TOO_LONG;
    std::memcpy(text, path.string(), path.length() + 1);
    // Stripping edits the text in place, which is why the path was copied into a local buffer
    // first.
    tbs_strip_ver_ext_chars(text);
    return value.set_path(text);
  }
};

// ---- type-object: element, branch, attribute, hyperlink, trigger and label types.

class HasSharedMastership : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  // Only the shared kind gives 1; any other kind the library reports gives 0, and a failed query
  // gives neither.
  int get_value(WQW_PropValue& value) override {
    const SUM_VobObject& object = context().resource.object();
    int kind = 0;
    if (int code = vob_type_get_master_kind(object.vob(), object.dbid(), &kind)) return code;
    return value.set_boolean(kind == VOB_TYPE_MASTER_SHARED ? 1 : 0);
  }
};

class Scope : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  int get_value(WQW_PropValue& value) override {
    const SUM_VobObject& object = context().resource.object();
    int globalness = 0;
    if (int code = vob_type_get_globalness(object.vob(), object.dbid(), &globalness)) return code;
    switch (globalness) {
      case VOB_TYPE_SCOPE_NONE: return value.set_string("none");
      case VOB_TYPE_SCOPE_GLOBAL: return value.set_string("global");
      case VOB_TYPE_SCOPE_LOCAL: return value.set_string("local");
      // A scope added to the library later would fail the property here until it is given a name,
      // instead of being reported under a wrong one.
      default: return TBS_ST_INVALID;
    }
  }
};

}  // namespace

// Each registration ties a property name to a function that makes its handler. The name must match
// what clients send in "property:name" to the letter.
int register_type_object_handlers() {
  WQW_PropHandler::register_handler("type-object:has-shared-mastership",
                                    wqw_new_prop_handler<HasSharedMastership>);
  WQW_PropHandler::register_handler("type-object:scope", wqw_new_prop_handler<Scope>);
  return 0;
}

int register_version_handlers() {
  WQW_PropHandler::register_handler("version:element", wqw_new_prop_handler<Element>);
  WQW_PropHandler::register_handler("version:version-id", wqw_new_prop_handler<VersionId>);
  WQW_PropHandler::register_handler("version:view-relative-path", wqw_new_prop_handler<ViewRelativePath>);
  return 0;
}

int register_view_handlers() {
  WQW_PropHandler::register_handler("view:tag", wqw_new_prop_handler<ViewTag>);
  WQW_PropHandler::register_handler("view:stream", wqw_new_prop_handler<ViewStream>);
  WQW_PropHandler::register_handler("view:config-spec", wqw_new_prop_handler<ViewConfigSpec>);
  return 0;
}

// These names carry the "vob-object" prefix because their handlers use only calls common to
// repository objects, with no conversion to a narrower type.
int register_vob_object_handlers() {
  WQW_PropHandler::register_handler("vob-object:comment", wqw_new_prop_handler<Comment>);
  WQW_PropHandler::register_handler("vob-object:creation-date", wqw_new_prop_handler<CreationDate>);
  WQW_PropHandler::register_handler("vob-object:oid", wqw_new_prop_handler<Oid>);
  WQW_PropHandler::register_handler("vob-object:vob", wqw_new_prop_handler<Vob>);
  return 0;
}
