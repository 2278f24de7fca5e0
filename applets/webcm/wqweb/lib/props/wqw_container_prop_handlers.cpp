// The handlers of the "stream", "project" and "project-folder" properties: the Oxa objects that hold others.
#include <string>

#include "applets/webcm/wqweb/lib/props/wqw_prop_handler_shapes.h"
#include "applets/webcm/wqweb/lib/props/wqw_prop_handlers.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/site/marlo_core_session.h"

namespace {

// The code IntegrationStream answers with null instead of passing it on as a failure.
constexpr int k_none = TBS_ST_NOT_FOUND;

// ---- stream

class FoundationBaselineList : public ArrayPropHandler<SUM_BaselineList> {
 public:
  using ArrayPropHandler::ArrayPropHandler;

 protected:
  // An array handler supplies two steps: fill gets the whole list from the library in one call,
  // and set_item writes one entry of it as a value. Codes from either go back unchanged.
  int fill(const WQW_Resource& resource, SUM_BaselineList& list) override {
    return object_as<SUM_Stream>(resource).foundation_baselines(list);
  }
  int set_item(const SUM_Baseline& entry, WQW_PropValue& value) override {
    return value.set_vob_object(entry);
  }
};

// The library answers through an int here, which is passed on as it is; the other yes-or-no
// handlers get a bool and turn it into 1 or 0.
class IsIntegrationStream : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  int get_value(WQW_PropValue& value) override {
    int answer = 0;
    // A nonzero code returns before the value is touched. The single-valued handlers below keep to
    // the same order: ask the library, return on failure, then set the value.
    if (int code = object_as<SUM_Stream>(context().resource).is_integration_stream(&answer)) return code;
    return value.set_boolean(answer);
  }
};

// Asks the library for the stream's read-only state; false is a real answer and is written as 0,
// not as null.
class IsReadOnly : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  int get_value(WQW_PropValue& value) override {
    bool answer = false;
    if (int code = object_as<SUM_Stream>(context().resource).is_read_only(&answer)) return code;
    return value.set_boolean(answer ? 1 : 0);
  }
};

// An integration stream has no parent: null.
class ParentStream : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  int get_value(WQW_PropValue& value) override {
    const SUM_Stream stream = object_as<SUM_Stream>(context().resource);
    int integration = 0;
    if (int code = stream.is_integration_stream(&integration)) return code;
    // Tested before the parent is asked for, so parent_stream is not called on an integration
    // stream and its null does not depend on an error code.
    if (integration != 0) return value.set_null();
    SUM_Stream parent;
    if (int code = stream.parent_stream(parent)) return code;
    return value.set_vob_object(parent);
  }
};

// The project is filled in by the library and then written as an object reference; a stream for
// which the look-up fails gives that code, not null.
class Project : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  int get_value(WQW_PropValue& value) override {
    SUM_Project project;
    if (int code = object_as<SUM_Stream>(context().resource).project(project)) return code;
    return value.set_vob_object(project);
  }
};

// Answers with the streams the library lists for this stream, as an array. StreamList below starts
// from a project and uses an iterator instead.
class SubstreamList : public ArrayPropHandler<SUM_StreamList> {
 public:
  using ArrayPropHandler::ArrayPropHandler;

 protected:
  int fill(const WQW_Resource& resource, SUM_StreamList& list) override {
    return object_as<SUM_Stream>(resource).streams(list, 0);
  }
  int set_item(const SUM_Stream& entry, WQW_PropValue& value) override { return value.set_vob_object(entry); }
};

// An iterator handler supplies make, which has the library create the iterator and return it
// through the pointer reference, and set_item, which writes one item. Views are written with
// set_view, while the other item types here use set_vob_object.
class ViewList : public IteratorPropHandler<SUM_View> {
 public:
  using IteratorPropHandler::IteratorPropHandler;

 protected:
  int make(const WQW_Resource& resource, SUM_ViewIter*& out) override {
    return object_as<SUM_Stream>(resource).views(out);
  }
  int set_item(const SUM_View& item, WQW_PropValue& value) override { return value.set_view(item); }
};

// ---- project

// A change-request enabled project's user database, "/" and its name; null for a project not enabled.
class ZelvorUserDatabase : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  int get_value(WQW_PropValue& value) override {
    const SUM_Project project = object_as<SUM_Project>(context().resource);
    bool enabled = false;
    // The enabled test comes first, so a project without change requests gives null and is not
    // asked for a bound database.
    if (int code = SUM_Project::is_zr_enabled(project, &enabled, 1)) return code;
    if (!enabled) return value.set_null();
    SUM_ZREntityID entity;
    if (int code = project.bound_zr_entity_id(entity, 1)) return code;
    // A database named "USERS" becomes "/USERS". The joined string is a temporary that ends with
    // this statement, so its pointer is valid only during the set_string call.
    return value.set_string((std::string("/") + entity.user_database_name()).c_str());
  }
};

// Has three outcomes: a found stream is written as an object, a project without a default
// integration stream gives null, and another failure is returned as its code.
class IntegrationStream : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  int get_value(WQW_PropValue& value) override {
    SUM_Stream stream;
    const int code = object_as<SUM_Project>(context().resource).default_integration_stream(stream);
    // Must stand before the general test, which would otherwise return not-found as a failure of
    // the property.
    if (code == k_none) return value.set_null();
    if (code != 0) return code;
    return value.set_vob_object(stream);
  }
};

// Makes the same query with the same last argument as ZelvorUserDatabase, so a 0 here goes with a
// null there.
class IsZelvorEnabled : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  int get_value(WQW_PropValue& value) override {
    bool enabled = false;
    if (int code = SUM_Project::is_zr_enabled(object_as<SUM_Project>(context().resource), &enabled, 1)) {
      return code;
    }
    return value.set_boolean(enabled ? 1 : 0);
  }
};

// The query is a static function that takes the project as an argument and answers through a bool;
// a failed query returns its code and not 0 for "no".
class IsSingleStream : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  int get_value(WQW_PropValue& value) override {
    bool single = false;
    if (int code =
            SUM_Project::is_single_stream_project(object_as<SUM_Project>(context().resource), &single)) {
      return code;
    }
    return value.set_boolean(single ? 1 : 0);
  }
};

// Lists the components that mod_comps gives for the project, each written as an object reference.
class ModifiableComponentList : public ArrayPropHandler<SUM_ComponentList> {
 public:
  using ArrayPropHandler::ArrayPropHandler;

 protected:
  int fill(const WQW_Resource& resource, SUM_ComponentList& list) override {
    return object_as<SUM_Project>(resource).mod_comps(list);
  }
  int set_item(const SUM_Component& entry, WQW_PropValue& value) override {
    return value.set_vob_object(entry);
  }
};

// Unlike ParentFolder, there is no null case: a project whose folder cannot be had gives the
// library's code.
class ProjectFolder : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  int get_value(WQW_PropValue& value) override {
    SUM_Folder folder;
    if (int code = object_as<SUM_Project>(context().resource).folder(folder)) return code;
    return value.set_vob_object(folder);
  }
};

// Shares its list type and entry form with FoundationBaselineList, but the baselines come from a
// project and not from a stream.
class RecommendedBaselineList : public ArrayPropHandler<SUM_BaselineList> {
 public:
  using ArrayPropHandler::ArrayPropHandler;

 protected:
  int fill(const WQW_Resource& resource, SUM_BaselineList& list) override {
    return object_as<SUM_Project>(resource).rec_baselines(list);
  }
  int set_item(const SUM_Baseline& entry, WQW_PropValue& value) override {
    return value.set_vob_object(entry);
  }
};

// Walks the project's streams through an iterator; each one is written the same way as an entry of
// SubstreamList.
class StreamList : public IteratorPropHandler<SUM_Stream> {
 public:
  using IteratorPropHandler::IteratorPropHandler;

 protected:
  int make(const WQW_Resource& resource, SUM_StreamIter*& out) override {
    return object_as<SUM_Project>(resource).streams(out);
  }
  int set_item(const SUM_Stream& item, WQW_PropValue& value) override { return value.set_vob_object(item); }
};

// ---- project-folder

class IsRoot : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  int get_value(WQW_PropValue& value) override {
    bool root = false;
    if (int code = object_as<SUM_Folder>(context().resource).is_root(&root)) return code;
    return value.set_boolean(root ? 1 : 0);
  }
};

// The root folder has no parent: null.
class ParentFolder : public WQW_SingleValuedPropHandler {
 public:
  using WQW_SingleValuedPropHandler::WQW_SingleValuedPropHandler;
  int get_value(WQW_PropValue& value) override {
    const SUM_Folder folder = object_as<SUM_Folder>(context().resource);
    bool root = false;
    if (int code = folder.is_root(&root)) return code;
    // The root is answered before parent_folder is called, so a failure code from that call
    // concerns a folder that should have a parent.
    if (root) return value.set_null();
    SUM_Folder parent;
    if (int code = folder.parent_folder(parent)) return code;
    return value.set_vob_object(parent);
  }
};

// Gives the projects that the library's iterator yields for this folder; its subfolders are a
// separate property, handled by the next class.
class ProjectList : public IteratorPropHandler<SUM_Project> {
 public:
  using IteratorPropHandler::IteratorPropHandler;

 protected:
  int make(const WQW_Resource& resource, SUM_ProjectIter*& out) override {
    return object_as<SUM_Folder>(resource).projects(out);
  }
  int set_item(const SUM_Project& item, WQW_PropValue& value) override { return value.set_vob_object(item); }
};

// Items are folders themselves and are written as object references, not expanded into their own
// contents.
class SubfolderList : public IteratorPropHandler<SUM_Folder> {
 public:
  using IteratorPropHandler::IteratorPropHandler;

 protected:
  int make(const WQW_Resource& resource, SUM_FolderIter*& out) override {
    return object_as<SUM_Folder>(resource).subfolders(out);
  }
  int set_item(const SUM_Folder& item, WQW_PropValue& value) override { return value.set_vob_object(item); }
};

}  // namespace

// The handler classes are private to this file, so the three register functions are the only way
// to reach them. Each name is the resource type, a colon and the property. The maker function is
// passed without being called, so no handler is created here.
int register_project_folder_handlers() {
  WQW_PropHandler::register_handler("project-folder:is-root", wqw_new_prop_handler<IsRoot>);
  WQW_PropHandler::register_handler("project-folder:parent-folder", wqw_new_prop_handler<ParentFolder>);
  WQW_PropHandler::register_handler("project-folder:project-list", wqw_new_prop_handler<ProjectList>);
  WQW_PropHandler::register_handler("project-folder:subfolder-list", wqw_new_prop_handler<SubfolderList>);
  return 0;
}

// These handlers read their resource as a SUM_Project, so they belong under "project:" names only.
// Registration has to come before a property is looked up by name.
int register_project_handlers() {
  WQW_PropHandler::register_handler("project:zelvor-user-database", wqw_new_prop_handler<ZelvorUserDatabase>);
  WQW_PropHandler::register_handler("project:integration-stream", wqw_new_prop_handler<IntegrationStream>);
  WQW_PropHandler::register_handler("project:is-zelvor-enabled", wqw_new_prop_handler<IsZelvorEnabled>);
  WQW_PropHandler::register_handler("project:is-single-stream", wqw_new_prop_handler<IsSingleStream>);
  WQW_PropHandler::register_handler("project:modifiable-component-list",
                                    wqw_new_prop_handler<ModifiableComponentList>);
  WQW_PropHandler::register_handler("project:project-folder", wqw_new_prop_handler<ProjectFolder>);
  WQW_PropHandler::register_handler("project:recommended-baseline-list",
                                    wqw_new_prop_handler<RecommendedBaselineList>);
  WQW_PropHandler::register_handler("project:stream-list", wqw_new_prop_handler<StreamList>);
  return 0;
}

// These handlers read their resource as a SUM_Stream. Mind the similar names:
// "stream:substream-list" takes SubstreamList, while StreamList expects a project. The result is a
// constant 0.
int register_stream_handlers() {
  WQW_PropHandler::register_handler("stream:foundation-baseline-list",
                                    wqw_new_prop_handler<FoundationBaselineList>);
  WQW_PropHandler::register_handler("stream:is-integration-stream",
                                    wqw_new_prop_handler<IsIntegrationStream>);
  WQW_PropHandler::register_handler("stream:is-read-only", wqw_new_prop_handler<IsReadOnly>);
  WQW_PropHandler::register_handler("stream:parent-stream", wqw_new_prop_handler<ParentStream>);
  WQW_PropHandler::register_handler("stream:project", wqw_new_prop_handler<Project>);
  WQW_PropHandler::register_handler("stream:substream-list", wqw_new_prop_handler<SubstreamList>);
  WQW_PropHandler::register_handler("stream:view-list", wqw_new_prop_handler<ViewList>);
  return 0;
}
