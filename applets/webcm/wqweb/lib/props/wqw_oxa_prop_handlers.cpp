// The handlers of the "component", "baseline", "activity", "named-object" and "example" properties.
#include <cstring>

#include "applets/webcm/wqweb/lib/msgs/wqw_prop_msgs.h"
#include "applets/webcm/wqweb/lib/props/wqw_prop_handler_shapes.h"
#include "applets/webcm/wqweb/lib/props/wqw_prop_handlers.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/view/sum_string_list.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

// The status for something that does not exist. RootDirectoryElement and Stream answer it with a
// null value, so that absence is not reported as a failure.
constexpr int k_none = TBS_ST_NOT_FOUND;

// ---- component

class HasRootDirectoryElement : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  // Tells only whether there is a root directory element, without fetching it.
  // RootDirectoryElement does fetch it, and so has more ways to fail.
  int get_value(WQW_PropValue& value) override {
    bool has = false;
    if (int code = object_as<SUM_Component>(context().resource).has_crde(&has)) return code;
    return value.set_boolean(has ? 1 : 0);
  }
};

class InitialBaseline : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  int get_value(WQW_PropValue& value) override {
    SUM_Baseline baseline;
    if (int code = object_as<SUM_Component>(context().resource).initial_baseline(baseline)) return code;
    return value.set_vob_object(baseline);
  }
};

// A root directory element the library cannot reach is a failure with "wqw_prop" message 2 naming the
// component, so that the evaluation's exception carries it.
class RootDirectoryElement : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  // There are four outcomes: no such element gives null, another non-zero code is returned as it
  // is, an element that exists but is unavailable prints a message and fails, and otherwise the
  // element is the value.
  int get_value(WQW_PropValue& value) override {
    const SUM_Component component = object_as<SUM_Component>(context().resource);
    SUM_Element element;
    int unavailable = 0;
    const int code = component.crde(element, &unavailable);
    if (code == k_none) return value.set_null();
    if (code != 0) return code;
    // The library reports this case through the flag while its code is 0, so checking the code
    // alone would let an unusable element through.
    if (unavailable != 0) {
      SUM_String name;
      component.any_name(name);
      imsg_print(IMSG_KIND_ERROR, _wqw_prop_lib_msg_table_adr(), WQW_PROP_NO_ROOT_DIRECTORY, name.string());
      // This is the same code as k_none, but it is returned after the null test, so it reaches the
      // caller as a failure and not as a null value.
      return TBS_ST_NOT_FOUND;
    }
    return value.set_vob_object(element);
  }
};

// ---- baseline

class Component : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  // The value is the component as an object, not its name.
  int get_value(WQW_PropValue& value) override {
    SUM_Component component;
    if (int code = object_as<SUM_Baseline>(context().resource).component(component)) return code;
    return value.set_vob_object(component);
  }
};

class IsImport : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  // The flag is read only after a zero code, so its initial false never stands in for a failed
  // query.
  int get_value(WQW_PropValue& value) override {
    bool answer = false;
    if (int code = object_as<SUM_Baseline>(context().resource).is_import(&answer)) return code;
    return value.set_boolean(answer ? 1 : 0);
  }
};

class IsInitial : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  int get_value(WQW_PropValue& value) override {
    bool answer = false;
    if (int code = object_as<SUM_Baseline>(context().resource).is_initial(&answer)) return code;
    return value.set_boolean(answer ? 1 : 0);
  }
};

// "baseline:stream" and "activity:stream": the stream a baseline was made in (null for one of a
// component's main timeline), or the stream an activity belongs to. An activity is asked as an activity:
// read as a baseline it has no stream, and its property would always be null.
class Stream : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  // One class serves both property names, so it decides by the object's own kind and not by the
  // name asked for. Any kind other than "activity" is read as a baseline.
  int get_value(WQW_PropValue& value) override {
    const SUM_VobObject& object = context().resource.object();
    int kind = 0;
    if (int code = vob_obj_get_selector_kind(object.vob(), object.dbid(), &kind)) return code;
    SUM_Stream stream;
    const int code = std::strcmp(vob_utl_objsel_kind_to_str(kind), "activity") == 0
                         ? object_as<SUM_Activity>(context().resource).stream(stream)
                         : object_as<SUM_Baseline>(context().resource).stream(stream);
    // Both branches share this test, so an activity without a stream gives null just as a baseline
    // without one does.
    if (code == k_none) return value.set_null();
    if (code != 0) return code;
    return value.set_vob_object(stream);
  }
};

// ---- activity

// The change set's versions; when the library could not list them all, one version designating nothing
// follows them (it becomes an exception element).
class ChangeSetVersionList : public ArrayPropHandler<SUM_VersionList> {
 public:
  using ArrayPropHandler::ArrayPropHandler;

 protected:
  int fill(const WQW_Resource& resource, SUM_VersionList& list) override {
    int incomplete = 0;
    const int code = object_as<SUM_Activity>(resource).change_set(list, &incomplete);
    // The marker is appended after the library has filled the list, so it comes last: three
    // versions listed with the flag set make a list of four, the fourth an empty SUM_Version. The
    // code is returned unchanged, so an incomplete list is not in itself a failure.
    if (incomplete != 0) list.append(SUM_Version());
    return code;
  }
  // The empty marker version gets no special treatment here; it goes through the same call as the
  // real ones.
  int set_item(const SUM_Version& entry, WQW_PropValue& value) override {
    return value.set_vob_object(entry);
  }
};

class Headline : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  // Reads the object as SUM_ActivityBase, where the change set and stream need SUM_Activity. The
  // headline is what the library calls the title.
  int get_value(WQW_PropValue& value) override {
    SUM_String title;
    if (int code = object_as<SUM_ActivityBase>(context().resource).title(title)) return code;
    return value.set_string(title.string());
  }
};

// ---- named-object

class NamePropHandler : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  // Gives the name as the library returns it; no repository or type prefix is added here.
  int get_value(WQW_PropValue& value) override {
    SUM_String name;
    if (int code = object_as<SUM_NamedObject>(context().resource).name(name)) return code;
    return value.set_string(name.string());
  }
};

// ---- example: fixed values of any resource.

class Example : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  // Reads nothing from the resource, so it gives the same answer for whatever resource it is asked
  // of.
  int get_value(WQW_PropValue& value) override {
    return value.set_string("this is an example of a single-valued string property");
  }
};

class ExampleList : public ArrayPropHandler<SUM_StringList> {
 public:
  using ArrayPropHandler::ArrayPropHandler;

 protected:
  // The parameter is unnamed because the resource plays no part. The five strings are appended in
  // the order written and the result is always 0, which shows the list-valued shape without any
  // repository data.
  int fill(const WQW_Resource&, SUM_StringList& list) override {
    for (const char* text :
         {"prop value #1", "prop value #2", "prop value #3", "prop value #4", "prop value #5"})
      list.append(SUM_String(text));
    return 0;
  }
  int set_item(const SUM_String& entry, WQW_PropValue& value) override {
    return value.set_string(entry.string());
  }
};

}  // namespace

// Stream is registered here and again for baselines; removing one registration leaves the other
// property working.
int register_activity_handlers() {
  WQW_PropHandler::register_handler("activity:change-set-version-list",
                                    wqw_new_prop_handler<ChangeSetVersionList>);
  WQW_PropHandler::register_handler("activity:headline", wqw_new_prop_handler<Headline>);
  WQW_PropHandler::register_handler("activity:stream", wqw_new_prop_handler<Stream>);
  return 0;
}

// The entry for "baseline:stream" uses the same class as "activity:stream", so a change to Stream
// affects both properties.
int register_baseline_handlers() {
  WQW_PropHandler::register_handler("baseline:component", wqw_new_prop_handler<Component>);
  WQW_PropHandler::register_handler("baseline:is-import", wqw_new_prop_handler<IsImport>);
  WQW_PropHandler::register_handler("baseline:is-initial", wqw_new_prop_handler<IsInitial>);
  WQW_PropHandler::register_handler("baseline:stream", wqw_new_prop_handler<Stream>);
  return 0;
}

// The first and last names concern the same element: one asks whether it exists, the other asks
// for it.
int register_component_handlers() {
  WQW_PropHandler::register_handler("component:has-root-directory-element",
                                    wqw_new_prop_handler<HasRootDirectoryElement>);
  WQW_PropHandler::register_handler("component:initial-baseline", wqw_new_prop_handler<InitialBaseline>);
  WQW_PropHandler::register_handler("component:root-directory-element",
                                    wqw_new_prop_handler<RootDirectoryElement>);
  return 0;
}

// The two entries cover both handler shapes used in these handlers, a single value and a list.
int register_example_handlers() {
  WQW_PropHandler::register_handler("example:example", wqw_new_prop_handler<Example>);
  WQW_PropHandler::register_handler("example:list-valued-example", wqw_new_prop_handler<ExampleList>);
  return 0;
}

// The one handler here serves any resource whose object can be read as a SUM_NamedObject, so types
// with names need no name property of their own.
int register_named_object_handlers() {
  WQW_PropHandler::register_handler("named-object:name", wqw_new_prop_handler<NamePropHandler>);
  return 0;
}
