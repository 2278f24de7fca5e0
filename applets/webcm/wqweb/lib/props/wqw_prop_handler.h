// The property handlers of the general-properties request. A property name ("vob:tag", "stream:project", 54
// in all, lower case with hyphens, case counts) selects one handler class through the process-wide
// registry; create_handler makes a fresh handler for one evaluation, over a context: the property name, the
// resource it is asked of and the name-resolver view (null when the request named none). The name is the
// only key: a handler asked of a resource of another kind fails when it reads what the resource lacks.
//
// Single-valued handlers answer one value (get_value); list-valued ones are walked:
//   fetch (resource) -> while has_next: next_value ...   (status: the last read's)
//
// The registry fills itself at the first create_handler, running the 13 registration functions of
// wqw_prop_handlers.h in their order; it holds at most 1024 names, and a name once (the first registration
// of a name stays). Neither is guarded: one request runs at a time in a process.
#ifndef WQWEB_PROPS_WQW_PROP_HANDLER_H
#define WQWEB_PROPS_WQW_PROP_HANDLER_H

#include <new>

#include "applets/webcm/wqweb/lib/props/wqw_resource.h"
#include "platform/vcstore/view/sum_string_list.h"

class WQW_PropValue;

struct WQW_PropContext {
  SUM_String name;
  WQW_Resource resource;
  SUM_View name_resolver_view;
};

class WQW_PropHandler;
typedef WQW_PropHandler* (*wqw_prop_factory_t)(const WQW_PropContext& context);

class WQW_PropHandler {
 public:
  explicit WQW_PropHandler(const WQW_PropContext& context) : context_(context) {}
  virtual bool is_list() const = 0;
  virtual ~WQW_PropHandler();
  WQW_PropHandler(const WQW_PropHandler&) = delete;
  WQW_PropHandler& operator=(const WQW_PropHandler&) = delete;

  const WQW_PropContext& context() const { return context_; }

  // Registers in the process's registry: 0; 1072 (an internal error) for a full registry or a name already
  // there.
  static int register_handler(const char* name, wqw_prop_factory_t factory);
  // A new handler for the context's property name (the caller deletes it), or NULL for a name without one
  // or a registry that could not be filled.
  static WQW_PropHandler* create_handler(const WQW_PropContext& context);

 private:
  WQW_PropContext context_;
};

class WQW_SingleValuedPropHandler : public WQW_PropHandler {
 public:
  using WQW_PropHandler::WQW_PropHandler;
  bool is_list() const override { return false; }
  virtual int get_value(WQW_PropValue& value) = 0;
};

class WQW_ListValuedPropHandler : public WQW_PropHandler {
 public:
  using WQW_PropHandler::WQW_PropHandler;
  bool is_list() const override { return true; }
  virtual int fetch(const WQW_Resource& resource) = 0;
  virtual int status() = 0;
  virtual bool has_next() = 0;
  virtual int next_value(WQW_PropValue& value) = 0;
};

// A registry of property names and their factories: the process has one (WQW_PropHandler's); tests make
// their own.
class WQW_PropRegistry {
 public:
  static constexpr int k_slots = 1024;

  int register_handler(const char* name, wqw_prop_factory_t factory);
  // The factory of the name (exact comparison), or NULL.
  wqw_prop_factory_t factory_of(const char* name) const;
  const SUM_StringList& names() const { return names_; }

  bool initialised = false;

 private:
  int index_of(const char* name) const;

  SUM_StringList names_;
  wqw_prop_factory_t factories_[k_slots] = {};
};

// The factory of a handler class: the class made over the context.
template <class Handler>
WQW_PropHandler* wqw_new_prop_handler(const WQW_PropContext& context) {
  return new (std::nothrow) Handler(context);
}

#endif  // WQWEB_PROPS_WQW_PROP_HANDLER_H
