/*
 * Keeps one process-wide table from property name to factory and makes handlers from it. The
 * registration functions store into that table through the static register_handler; create_handler
 * runs them on first use, then looks the name up and calls its factory. names_ and factories_ run
 * in parallel: the index of a name is the index of its factory.
 */
#include "applets/webcm/wqweb/lib/props/wqw_prop_handler.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/props/wqw_prop_error.h"
#include "applets/webcm/wqweb/lib/props/wqw_prop_handlers.h"

namespace {

WQW_PropRegistry& process_registry() {
  // Allocated once and not deleted, so it stays usable while static objects are destroyed at exit.
  static WQW_PropRegistry* registry = new WQW_PropRegistry;
  return *registry;
}

int (*const k_registrations[])() = {
    register_activity_handlers, register_baseline_handlers,     register_component_handlers,
    register_example_handlers,  register_named_object_handlers, register_project_folder_handlers,
    register_project_handlers,  register_stream_handlers,       register_type_object_handlers,
    register_version_handlers,  register_view_handlers,         register_vob_object_handlers,
    register_vob_handlers,
};

}  // namespace

WQW_PropHandler::~WQW_PropHandler() = default;

int WQW_PropRegistry::register_handler(const char* name, wqw_prop_factory_t factory) {
  const char* text = name != nullptr ? name : "";
  // A full table refuses the name rather than writing past its last slot.
  if (names_.count() >= k_slots || index_of(text) >= 0) return WQW_PROP_INTERNAL_ERROR();
  // The slot is taken from the count before append raises it; the other way round the factory
  // would sit one past its name.
  factories_[names_.count()] = factory;
  names_.append(SUM_String(text));
  return 0;
}

int WQW_PropRegistry::index_of(const char* name) const {
  for (int i = 0; i < names_.count(); ++i) {
    if (std::strcmp(names_.at(i).string(), name != nullptr ? name : "") == 0) return i;
  }
  return -1;
}

wqw_prop_factory_t WQW_PropRegistry::factory_of(const char* name) const {
  const int i = index_of(name);
  return i >= 0 ? factories_[i] : nullptr;
}

int WQW_PropHandler::register_handler(const char* name, wqw_prop_factory_t factory) {
  return process_registry().register_handler(name, factory);
}

WQW_PropHandler* WQW_PropHandler::create_handler(const WQW_PropContext& context) {
  WQW_PropRegistry& registry = process_registry();
  if (!registry.initialised) {
    for (int (*registration)() : k_registrations) {
      if (registration() != 0) return nullptr;
    }
    // Set after the whole loop, so a failed registration leaves the next call to run the functions
    // again.
    registry.initialised = true;
  }
  wqw_prop_factory_t factory = registry.factory_of(context.name.string());
  return factory != nullptr ? factory(context) : nullptr;
}
