/*
 * Creates projects, streams, activities, components, folders and branch, hyperlink or label types,
 * and answers with the new object. make_resource picks a creator by the resource type; the creator
 * takes the parent from the target, reads the request's values through the read helpers, calls the
 * libraries and hands the new object with its property provider to reply. Library results go into
 * a WqStatus, and the code after a raise counts on raise not returning, so a creator goes on only
 * after success. Values are marked used as they are read, before the whole list goes on to the
 * reply.
 */
#include "server/tav/wqrpc/make_resource.h"

#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/cmd/sumcmd.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/sum/sum_event_info.h"
#include "platform/vcstore/vob/sum/sum_type_objects.h"
#include "platform/vcstore/vob/types/vob_brtype.h"
#include "platform/vcstore/vob/types/vob_hltype.h"
#include "platform/vcstore/vob/types/vob_lbtype.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"
#include "platform/vcstore/vob/types/vob_type.h"
#include "server/tav/tavrpc/props/prop_value.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/messages/changes/make_resource_args.h"
#include "server/tav/wqrpc/messages/changes/make_resource_resp.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/procedure_glue.h"
#include "server/tav/wqrpc/props/types/branch_type_props.h"
#include "server/tav/wqrpc/props/types/hyperlink_type_props.h"
#include "server/tav/wqrpc/props/types/label_type_props.h"
#include "server/tav/wqrpc/props/oxa/oxa_activity_props.h"
#include "server/tav/wqrpc/props/oxa/oxa_component_props.h"
#include "server/tav/wqrpc/props/oxa/oxa_folder_props.h"
#include "server/tav/wqrpc/props/oxa/oxa_project_props.h"
#include "server/tav/wqrpc/props/oxa/oxa_stream_props.h"
#include "server/tav/wqrpc/props/provider_support.h"
#include "server/tav/wqrpc/wq_status.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include "lib/pellutil/xmltag.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace WqRpc {

namespace {

using TavRpc::BasePropValue;
using Values = std::vector<BasePropValue*>;
using Kesh::XmlTag;

// The value-type codes a creator expects.
constexpr int kStringValue = 100001;
constexpr int kEnumValue = 100003;
constexpr int kBooleanValue = 100006;

// The object kind of a stream selector.
constexpr int kStreamSelectorKind = 36;

// Paths and texts the libraries take in buffers of these sizes.
constexpr size_t kPathBytes = 1024;
constexpr size_t kLeafBytes = 256;

Kesh::UMessage program_message(int index) { return Kesh::UMessage(wqrpc_catalogue, index); }

// The argument is in the server code page, as read_text leaves it, and is converted back to
// Unicode for the message.
Kesh::UMessage program_message(int index, const std::string& argument) {
  return Kesh::UMessage(wqrpc_catalogue, index, Kesh::UMessage::Arg(ustring_from_native(argument.c_str())));
}

// A null entry in the values matches nothing, so the readers below pass over it.
bool matches(const BasePropValue* value, std::initializer_list<int32_t> ids) {
  if (value == nullptr) return false;
  for (int32_t id : ids) {
    if (value->prop_id() == id) return true;
  }
  return false;
}

// Each value of the ids, in order, as a PropValue<T>; another class fails the call naming `expected`. Every
// value read is marked used; the last one is the result. False when the request has none.
template <class T>
bool read_value(const Values& values, std::initializer_list<int32_t> ids, int expected, T& out) {
  // out is written only for a match, so a value the caller set beforehand serves as the default.
  // With two matching values, say true and then false, both are marked used and out ends as false.
  bool found = false;
  for (BasePropValue* value : values) {
    if (!matches(value, ids)) continue;
    auto* typed = dynamic_cast<TavRpc::PropValue<T>*>(value);
    if (typed == nullptr) TavRpc::PropertyValueTypeException::raise(expected);
    value->mark_used();
    out = typed->value();
    found = true;
  }
  return found;
}

// A text in the server code page: the empty value gives the empty text. A text holding a NUL has no
// code-page form the libraries could take whole (they would make the object under the text before the NUL),
// so it fails as a text the code page cannot hold.
bool read_text(const Values& values, std::initializer_list<int32_t> ids, std::string& out) {
  bool found = false;
  for (BasePropValue* value : values) {
    if (!matches(value, ids)) continue;
    std::string text;
    // An empty value is accepted whatever its class; the class check applies to the others only.
    if (!value->is_empty_value()) {
      auto* typed = dynamic_cast<TavRpc::PropValue<Kesh::UString>*>(value);
      if (typed == nullptr) TavRpc::PropertyValueTypeException::raise(kStringValue);
      if (typed->value().find(static_cast<UChar>(0)) != Kesh::UString::npos)
        throw TavRpc::CharacterEncodingErrorException(typed->value());
      // The converted text belongs to native, so it is copied into text before native goes out of
      // scope.
      NativeString native(typed->value());
      text = native.get() != nullptr ? native.get() : "";
    }
    value->mark_used();
    out = text;
    found = true;
  }
  return found;
}

// Both ids are read in one pass, so the one standing later in the request wins, whichever it is: a
// CTG_NAME of a followed by a TEAM_DISPLAY_NAME of b gives b.
void read_name(const Values& values, std::string& out) {
  read_text(values, {XmlTag::CTG_NAME, XmlTag::TEAM_DISPLAY_NAME}, out);
}

void read_comment(const Values& values, std::string& out) { read_text(values, {XmlTag::TEAM_COMMENT}, out); }

// An absent flag counts as false; a value of another class raises through read_value.
bool read_flag(const Values& values, int32_t id) {
  bool flag = false;
  read_value(values, {id}, kBooleanValue, flag);
  return flag;
}

// The settings of a new type, before the request's values change them.
struct TypeSettings {
  // 1 stands for the constraints element and none, 2 for branch, as read_constraint sets them.
  int constraint = 1;
  int scope = 0;
  int mastership = VOB_TYPE_MASTER_BY_TYPE;
  bool acquire = false;
  std::string name;
  std::string comment;
};

// The messages of one type creator.
struct TypeMessages {
  const char* label;
  int parent_not_vob;
  int scope_unsupported;
  int missing_name;
  int create_failed;
  // Whether the create_failed message gets the type's name as its argument; otherwise it gets an
  // empty text.
  bool name_in_failure;
};

// An absent constraint leaves the default of 1. Element and none come to the same number, and an
// unknown tag ends the call. The status is set to 0 before that raise, as no library call has
// failed.
void read_constraint(WqStatus& status, const Values& values, TypeSettings& settings) {
  TavRpc::tavrpc_xml_tag_id_t tag = 0;
  if (!read_value(values, {XmlTag::WQ_INSTANCE_CONSTRAINT}, kEnumValue, tag)) return;
  switch (tag) {
    case XmlTag::WQ_INSTANCE_CONSTRAINT_BRANCH: settings.constraint = 2; break;
    case XmlTag::WQ_INSTANCE_CONSTRAINT_ELEMENT:
    case XmlTag::WQ_INSTANCE_CONSTRAINT_NONE: settings.constraint = 1; break;
    default: status.status = 0; status.raise(__FILE__, __LINE__, program_message(MSG_CONSTRAINT_UNSUPPORTED));
  }
}

// Works like read_constraint, but takes the message for an unknown scope from the table of the
// kind, as all three kinds share this reader.
void read_scope(WqStatus& status, const Values& values, const TypeMessages& messages,
                TypeSettings& settings) {
  TavRpc::tavrpc_xml_tag_id_t tag = 0;
  if (!read_value(values, {XmlTag::CTG_VOB_TYPE_SCOPE}, kEnumValue, tag)) return;
  switch (tag) {
    case XmlTag::CTG_VOB_TYPE_SCOPE_NONE: settings.scope = 0; break;
    case XmlTag::CTG_VOB_TYPE_SCOPE_GLOBAL: settings.scope = 1; break;
    default: status.status = 0; status.raise(__FILE__, __LINE__, program_message(messages.scope_unsupported));
  }
}

// An absent value and an explicit false both give mastership by type; a value that is not a
// boolean still raises.
void read_mastership(const Values& values, TypeSettings& settings) {
  bool shared = false;
  if (read_value(values, {XmlTag::WQ_HAS_SHARED_MASTERSHIP}, kBooleanValue, shared) && shared)
    settings.mastership = VOB_TYPE_MASTER_SHARED;
  else
    settings.mastership = VOB_TYPE_MASTER_BY_TYPE;
}

bool has_acquire_option(const MakeResourceArgs& args) {
  for (const Kesh::UString& option : args.options()) {
    if (option == Kesh::UString(L"acquire")) return true;
  }
  return false;
}

// The reply over the new object and its provider (taken).
XdrObject* reply(MakeResourceArgs& args, const SUM_NamedObject& created, TavRpc::PropsResource* provider) {
  // owned frees the provider if building the reply throws; it is released only once the reply
  // exists and has taken the provider over.
  std::unique_ptr<TavRpc::PropsResource> owned(provider);
  auto* made = new MakeResourceResp(created, owned.get(), &args.values(), args.register_callback());
  owned.release();
  return made;
}

SUM_Vob vob_of_handle(WqStatus& status, vob_vob_h_t handle) {
  SUM_Vob vob;
  status.status = SUM_Vob::construct_from_handle(handle, vob);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  return vob;
}

XdrObject* make_project(MakeResourceArgs& args) {
  WqStatus status("WqRpc::make_project");
  SUM_Folder folder;
  // A repository as the parent stands for its root folder; any other target type is taken as a
  // folder.
  if (args.type() == ARG_VOB) {
    const SUM_Vob vob = vob_of_handle(status, args.target().vob());
    status.status = SUM_Folder::root_folder(vob, folder);
    if (status.status != 0) status.raise(__FILE__, __LINE__);
  } else {
    args.target().folder(folder, false);
  }
  std::string name, comment;
  read_name(args.values(), name);
  read_comment(args.values(), comment);
  const bool single_stream = read_flag(args.values(), XmlTag::WQ_IS_SINGLE_STREAM);
  SUM_Project project;
  status.status =
      SUM_Project::create(name.c_str(), nullptr, folder, nullptr, comment.c_str(), single_stream, project);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  return reply(args, project, new OxaProjectProps(project));
}

// Goes a different way from the other creators: it builds the selector of the stream to be, runs
// the mkstream command on it and then looks the new stream up by the same selector, since the
// command gives back a status and no object. The parent may be a project or another stream.
XdrObject* make_stream(MakeResourceArgs& args) {
  WqStatus status("WqRpc::make_stream");
  SUM_VobObject parent;
  SUM_Project project;
  SUM_Stream parent_stream;
  if (args.type() == ARG_PROJECT) {
    args.target().project(project, false);
    // Held as a general object as well, so that selector and repository are fetched the same way
    // for both kinds of parent.
    parent = project;
  } else {
    args.target().stream(parent_stream, false);
    parent = parent_stream;
  }
  std::string name, comment;
  read_name(args.values(), name);
  read_comment(args.values(), comment);
  const bool integration = read_flag(args.values(), XmlTag::WQ_IS_INTEGRATION_STREAM);
  const bool read_only = read_flag(args.values(), XmlTag::WQ_IS_READ_ONLY);
  SUM_String parent_selector;
  status.status = parent.selector(parent_selector);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  if (name.empty()) {
    status.status = 0;
    status.raise(__FILE__, __LINE__);
  }
  // The new stream is placed in the repository of its parent, whose tag completes the selector.
  const SUM_Vob vob = vob_of_handle(status, parent.vob());
  SUM_String tag;
  status.status = vob.tag(tag);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  char selector[kPathBytes] = {};
  status.status =
      vob_utl_create_objsel(kStreamSelectorKind, name.c_str(), tag.string(), sizeof selector, selector);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  // The command names the project of the new stream beside its parent stream.
  SUM_String project_selector = parent_selector;
  if (args.type() != ARG_PROJECT) {
    status.status = parent_stream.project(project);
    if (status.status != 0) status.raise(__FILE__, __LINE__);
    status.status = project.selector(project_selector);
    if (status.status != 0) status.raise(__FILE__, __LINE__);
  }
  PropertyArea area;
  const char* names[1] = {selector};
  // record holds plain pointers into area, selector, comment and the selector strings, so these
  // locals have to live until sumcmd_mkstream returns. The braces zero the fields that are not set
  // below.
  sumcmd_mkstream_args_t record{};
  record.kind = SUMCMD_MKSTREAM_KIND;
  record.area = area.get();
  record.names = names;
  record.count = 1;
  record.project = project_selector.string();
  // A stream directly under a project has no parent stream to name.
  record.parent = args.type() == ARG_PROJECT ? nullptr : parent_selector.string();
  record.integration = integration ? 1 : 0;
  record.read_only = read_only ? 1 : 0;
  record.comment = comment.c_str();
  status.status = sumcmd_mkstream(&record);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  SUM_Stream stream;
  status.status = SUM_Stream::construct_from_selector(selector, vob, 0, stream);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  return reply(args, stream, new OxaStreamProps(stream, SUM_Component()));
}

// The project is fetched to ask whether it is zr-enabled, which rules out creating an activity
// here. This is settled before the values are read, so a refused request has made nothing.
XdrObject* make_activity(MakeResourceArgs& args) {
  WqStatus status("WqRpc::make_activity");
  SUM_Stream stream;
  args.target().stream(stream, false);
  SUM_Project project;
  status.status = stream.project(project);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  bool zr_enabled = false;
  status.status = SUM_Project::is_zr_enabled(project, &zr_enabled, 1);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  if (zr_enabled) status.raise(__FILE__, __LINE__, program_message(MSG_ACTIVITY_IN_ZR_PROJECT));
  std::string name, headline, comment;
  read_name(args.values(), name);
  read_text(args.values(), {XmlTag::WQ_HEADLINE}, headline);
  read_comment(args.values(), comment);
  SUM_Activity activity;
  status.status = stream.create_activity(name.c_str(), headline.c_str(), nullptr, comment.c_str(), activity);
  if (status.status != 0) status.raise(__FILE__, __LINE__, program_message(MSG_MAKE_ACTIVITY_FAILED, name));
  return reply(args, activity, new OxaActivityProps(activity));
}

enum class TypeKind { Branch, Hyperlink, Label };

// Takes the three kinds of type along one path: check the parent, read the settings, create,
// translate the oid, wrap. The name is checked after all values are read, so a request with an
// unknown scope and no name fails on the scope.
XdrObject* make_type(MakeResourceArgs& args, TypeKind kind) {
  static const TypeMessages kBranch = {"WqRpc::make_brtype",         MSG_BRTYPE_PARENT_NOT_VOB,
                                       MSG_BRTYPE_SCOPE_UNSUPPORTED, MSG_BRTYPE_MISSING_NAME,
                                       MSG_MAKE_BRTYPE_FAILED,       false};
  static const TypeMessages kHyperlink = {"WqRpc::make_hltype",         MSG_HLTYPE_PARENT_NOT_VOB,
                                          MSG_HLTYPE_SCOPE_UNSUPPORTED, MSG_HLTYPE_MISSING_NAME,
                                          MSG_MAKE_HLTYPE_FAILED,       true};
  static const TypeMessages kLabel = {"WqRpc::make_lbtype",         MSG_LBTYPE_PARENT_NOT_VOB,
                                      MSG_LBTYPE_SCOPE_UNSUPPORTED, MSG_LBTYPE_MISSING_NAME,
                                      MSG_MAKE_LBTYPE_FAILED,       true};
  const TypeMessages& messages = kind == TypeKind::Branch      ? kBranch
                                 : kind == TypeKind::Hyperlink ? kHyperlink
                                                               : kLabel;
  WqStatus status(messages.label);
  if (args.type() != ARG_VOB) {
    status.status = 0;
    status.raise(__FILE__, __LINE__, program_message(messages.parent_not_vob));
  }
  TypeSettings settings;
  settings.acquire = has_acquire_option(args);
  const Values& values = args.values();
  // Branch types take no mastership and hyperlink types no constraint; such a value in the request
  // is left unread and so is not marked used here.
  if (kind != TypeKind::Branch) read_mastership(values, settings);
  if (kind != TypeKind::Hyperlink) read_constraint(status, values, settings);
  read_scope(status, values, messages, settings);
  read_name(values, settings.name);
  read_comment(values, settings.comment);
  if (settings.name.empty()) {
    status.status = 0;
    status.raise(__FILE__, __LINE__, program_message(messages.missing_name));
  }
  const SUM_Vob vob = vob_of_handle(status, args.target().vob());
  // The event carries the comment into the create call and must stay alive until that returns. A
  // constructor returns no status, so it is asked for separately.
  SUM_EventInfo event(settings.comment.c_str(), vob, 0);
  status.status = event.status();
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  tbs_oid_t oid = TBS_OID_NULL;
  const int acquire = settings.acquire ? 1 : 0;
  switch (kind) {
    case TypeKind::Branch:
      status.status = vob_brtype_create(vob.handle(), settings.name.c_str(), settings.constraint,
                                        settings.scope, acquire, 0, event.info(), &oid);
      break;
    case TypeKind::Hyperlink:
      status.status = vob_hltype_create(vob.handle(), settings.name.c_str(), 0, 0, settings.scope, acquire,
                                        settings.mastership, 0, 0, 0, event.info(), &oid);
      break;
    case TypeKind::Label:
      status.status = vob_lbtype_create(vob.handle(), settings.name.c_str(), settings.constraint,
                                        settings.scope, acquire, settings.mastership, 0, event.info(), &oid);
      break;
  }
  if (status.status != 0) {
    // The library's status is kept for this raise, beside the program message; for a branch type
    // the name is left out.
    status.raise(
        __FILE__, __LINE__,
        program_message(messages.create_failed, messages.name_in_failure ? settings.name : std::string()));
  }
  vob_dbid_t dbid = 0;
  // The create calls give back an oid, but the type objects below are built from a dbid.
  status.status = vob_obj_oid_to_dbid(vob.handle(), &oid, &dbid);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  switch (kind) {
    case TypeKind::Branch: {
      const SUM_BranchType type(vob.handle(), dbid);
      return reply(args, type, new BranchTypeProps(type));
    }
    case TypeKind::Hyperlink: {
      const SUM_NamedObject type(vob.handle(), dbid);
      return reply(args, type, new HyperlinkTypeProps(type));
    }
    // Leaves the switch for the code below it, so that the function ends in a return whatever the
    // kind.
    case TypeKind::Label: break;
  }
  const SUM_LabelType type(vob.handle(), dbid);
  return reply(args, type, new LabelTypeProps(type));
}

// Resolves a path to a repository and the element it names: a library status.
int resolve_element(const char* path, vob_vob_h_t& vob, vob_dbid_t& element) {
  vob_dbid_t dbid = 0;
  int mtype = 0;
  return cmd_resolve_general(path, 1, 1, 0, &vob, &dbid, &element, &mtype, nullptr, nullptr, nullptr,
                             nullptr);
}

// The root directory is absent, or an existing element held in root, or, for a directory that does
// not exist yet, a text in path_text. At most one of root and path_text is filled, and both stay
// empty when the request gives none.
XdrObject* make_component(MakeResourceArgs& args) {
  WqStatus status("make_component");
  const SUM_Vob pvob = vob_of_handle(status, args.target().vob());
  std::string root_path, name, comment;
  const bool has_root = read_text(args.values(), {XmlTag::WQ_ROOT_DIRECTORY_ELEMENT}, root_path);
  read_name(args.values(), name);
  read_comment(args.values(), comment);
  bool is_pvob = false;
  status.status = pvob.is_sum_pvob(&is_pvob);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  // A target that is no pvob is refused before the root path is looked up.
  if (!is_pvob) {
    status.status = 0;
    status.raise(__FILE__, __LINE__, program_message(MSG_COMPONENT_PARENT_NOT_PVOB));
  }
  SUM_Element root;
  char path_text[kPathBytes] = {};
  char second_text[kLeafBytes] = {};
  if (has_root && !root_path.empty()) {
    // A path the libraries' buffers cannot hold names nothing; no library call sees it.
    if (root_path.size() >= kPathBytes) {
      // The closing NUL needs room too: a path of 1023 bytes goes on, one of 1024 ends here.
      status.status = 0;
      status.raise(__FILE__, __LINE__, program_message(MSG_COMPONENT_ROOT_UNRESOLVED));
    }
    vob_vob_h_t vob = nullptr;
    vob_dbid_t element = 0;
    status.status = resolve_element(root_path.c_str(), vob, element);
    // Status 1002 is handled as not found and leads to the parent directory; any other failure
    // ends the call with the library's status.
    if (status.status == 0) {
      root = SUM_Element(vob, element);
    } else if (status.status == 1002) {
      // The directory does not exist yet: it is named by the tag of its parent's repository and its name.
      char parent[kPathBytes] = {};
      char leaf[kLeafBytes] = {};
      vob_vob_h_t parent_vob = nullptr;
      vob_dbid_t parent_element = 0;
      // For \views\v\sample\docs, with docs not there yet, the parent is \views\v\sample and the
      // leaf docs; if that parent lies in the repository tagged \sample, path_text becomes
      // \sample\docs.
      status.status = fileutl_strip_leaf(root_path.c_str(), parent, sizeof parent, leaf, sizeof leaf);
      if (status.status == 0) {
        // A bare name has no parent part; its parent is the current directory.
        if (parent[0] == '\0') strutl_cpy_buf(parent, ".", sizeof parent);
        status.status = resolve_element(parent, parent_vob, parent_element);
      }
      if (status.status != 0)
        status.raise(__FILE__, __LINE__, program_message(MSG_COMPONENT_ROOT_UNRESOLVED));
      SUM_String tag;
      status.status = vob_of_handle(status, parent_vob).tag(tag);
      if (status.status != 0) status.raise(__FILE__, __LINE__);
      // Each step runs only if the one before succeeded, so the first failing status is the one
      // raised.
      status.status = strutl_cpy_buf(path_text, tag.string(), sizeof path_text);
      if (status.status == 0) status.status = strutl_concat(path_text, "\\", sizeof path_text);
      if (status.status == 0) status.status = strutl_concat(path_text, leaf, sizeof path_text);
      if (status.status != 0) status.raise(__FILE__, __LINE__);
    } else {
      status.raise(__FILE__, __LINE__, program_message(MSG_COMPONENT_ROOT_UNRESOLVED));
    }
  }
  SUM_Component component;
  status.status =
      SUM_Component::create(pvob, name.c_str(), root, path_text, second_text, comment.c_str(), component);
  if (status.status != 0) status.raise(__FILE__, __LINE__, program_message(MSG_MAKE_COMPONENT_FAILED, name));
  return reply(args, component, new OxaComponentProps(component));
}

// Takes a folder and nothing else as the parent, unlike make_project, where a repository stands
// for its root folder.
XdrObject* make_folder(MakeResourceArgs& args) {
  WqStatus status("WqRpc::make_folder");
  if (args.type() != ARG_FOLDER) {
    status.status = 0;
    status.raise(__FILE__, __LINE__, program_message(MSG_FOLDER_PARENT_NOT_FOLDER));
  }
  SUM_Folder parent;
  args.target().folder(parent, false);
  std::string name, comment;
  read_name(args.values(), name);
  read_comment(args.values(), comment);
  SUM_Folder folder;
  status.status = SUM_Folder::create(name.c_str(), nullptr, parent, nullptr, comment.c_str(), folder);
  if (status.status != 0) status.raise(__FILE__, __LINE__, program_message(MSG_MAKE_FOLDER_FAILED, name));
  return reply(args, folder, new OxaFolderProps(folder));
}

}  // namespace

// *result is set only after the creator has returned, so it stays untouched when one throws.
// Failures leave as exceptions, and a normal return gives true.
bool make_resource(XdrObject* arguments, XdrObject** result) {
  WqStatus status("WqRpc::make_resource");
  MakeResourceArgs* args = checked_args_cast<MakeResourceArgs>(arguments, "MakeResourceArgs");
  switch (args->resource_type()) {
    case ARG_PROJECT: *result = make_project(*args); break;
    case ARG_STREAM: *result = make_stream(*args); break;
    case ARG_ACTIVITY: *result = make_activity(*args); break;
    case ARG_BRANCH_TYPE: *result = make_type(*args, TypeKind::Branch); break;
    case ARG_COMPONENT: *result = make_component(*args); break;
    case ARG_FOLDER: *result = make_folder(*args); break;
    case ARG_HYPERLINK_TYPE: *result = make_type(*args, TypeKind::Hyperlink); break;
    case ARG_LABEL_TYPE: *result = make_type(*args, TypeKind::Label); break;
    default:
      // No creator: nothing is made.
      TavRpc::ImplementationErrorException::raise(
          Kesh::UString(L"Unknown or unsupported Wiqmar core object type"));
  }
  return true;
}

}  // namespace WqRpc
