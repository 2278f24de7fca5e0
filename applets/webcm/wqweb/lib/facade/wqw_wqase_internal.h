// The facade's private side: what the files of WQW_WQase's methods share and nothing outside the facade
// uses (the trace class name, buffer sizes, path and text helpers, object-kind tests, and the look-ups of a
// view and its stream by the view's root).
#ifndef WQWEB_WQW_WQASE_INTERNAL_H
#define WQWEB_WQW_WQASE_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"

class SUM_Activity;
class SUM_NamedObject;
template <class T>
class SUM_ObjectList;
using SUM_ActivityList = SUM_ObjectList<SUM_Activity>;
class SUM_Stream;
class SUM_View;
typedef struct rgy_entry_s* rgy_entry_t;

namespace wqw_wqase_internal {

// The class name of the facade's trace scopes.
constexpr char k_class[] = "WQW_WQase";
// Buffers of path names, and of object names and selectors.
constexpr size_t k_path_size = 1024;
constexpr size_t k_name_size = 1024;
// The part that carries an operation's result.
constexpr char k_rpc_result[] = "RpcResult";
// Registry entries read in one step.
constexpr int k_batch = 50;

inline const char* text_or_empty(const char* text) { return text != nullptr ? text : ""; }

// The libraries' status for the current errno; the general error when errno is 0.
int status_from_errno();

bool is_separator(char c);
// True when a component of `path` (between either separator) is "..".
bool has_parent_component(const char* path);
// Every path separator of `path` made "/" in place; nothing for NULL.
void to_slashes(char* path);

// Kinds of repository objects as the metadata numbers them.
bool is_version_kind(uint32_t kind);
bool has_attributes(uint32_t kind);
bool has_hyperlinks(uint32_t kind);

// A text field of a registry entry; NULL when it cannot be read.
const char* entry_text(rgy_entry_t entry, int field);

// A missing or empty rpcargs: status 1001 and wqw_lib 146 naming "WQW_WQase", true.
bool refuse_missing_args(const char* rpcargs, WCM_Status& status);

// Status 0, then the view at the root (wqw_lib 15) or its stream (wqw_lib 19); false on failure.
bool view_from_viewroot(const char* root, SUM_View& view, WCM_Status& status);
bool stream_from_viewroot(const char* root, SUM_Stream& stream, WCM_Status& status);

// Names and titles of the activities into two pool arrays; `count` says how many pairs are complete.
void get_activity_names_titles(WCM_MemPool& pool, const SUM_ActivityList& list, char**& names, char**& titles,
                               int& count, WCM_Status& status);

// The name of an object for messages ("" when it cannot be read).
std::string any_name(const SUM_NamedObject& object);
std::string any_name(const SUM_View& view);

}  // namespace wqw_wqase_internal

#endif  // WQWEB_WQW_WQASE_INTERNAL_H
