#include "platform/vcstore/cmd/cmd_merge.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/file_io.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/copy_area_write.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/content/line_merge.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/name_in_hold.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_namespace.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vcstore {
namespace {

// Fails the merge with a message the caller's message capture receives.
[[noreturn]] void refuse(int code, const std::string& text) {
  imsg_print(IMSG_KIND_ERROR, "%s\n", IMSG_NO_CATALOGUE, text.c_str());
  throw VcsError(code, text);
}

// A version named by a path or selector.
struct NamedVersion {
  VobRecord vob;
  long long version = 0;
};

NamedVersion resolve_version(const char* name) {
  vob_vob_h_t vobh = nullptr;
  vob_dbid_t dbid = 0;
  if (!name || !*name || vob_resolve_vob_obj(name, 0, 0, &vobh, &dbid) != 0)
    refuse(TBS_ST_NOT_FOUND, std::string("\"") + (name ? name : "") + "\" names no version");
  NamedVersion out;
  out.vob = vob_handle_record(vobh);
  out.version = static_cast<long long>(dbid);
  int mtype = object_row(out.vob, out.version).mtype;
  if (mtype != kMtypeFileVersion && mtype != kMtypeDirVersion)
    refuse(TBS_ST_NOT_FOUND, std::string("\"") + name + "\" names no version");
  return out;
}

// The receiving side: a checkout of the element in the copy area's view, or (for an arrow alone) any
// version.
struct MergeTarget : AreaPath {
  VobRecord vob;
  long long element = 0;
  long long version = 0;  // the checkout, or the version named
  long long pred = 0;     // what the checkout started from (the version itself when no checkout)
  bool checked_out = false;
};

void find_merge_target(const char* to, bool no_data, MergeTarget& t) {
  if (!to || !*to) refuse(TBS_ST_INVALID, "no version to merge into");
  bool in_area = false;
  try {
    open_area_path(to, t, AreaUse::read);
    in_area = std::string(to).find("^^") == std::string::npos && resolve_area_path(t.rel, t.vob, t.element);
  } catch (const VcsError&) {
    in_area = false;
  }
  if (in_area) {
    for (const CheckoutRow& c : checkouts_of(t.vob, t.element))
      if (c.view_uuid == t.view.uuid) {
        // Merging into the view's checkout changes its file: a change of the view.
        ws_area_for_change(t.area.get());
        t.version = c.version;
        t.pred = c.pred;
        t.checked_out = true;
        return;
      }
  }
  if (!no_data) refuse(TBS_ST_ERROR, std::string("\"") + to + "\" is not checked out in its view");
  NamedVersion v = resolve_version(to);
  t.vob = v.vob;
  t.version = t.pred = v.version;
  t.element = version_row(v.vob, v.version).element;
}

std::string read_real_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw VcsError(tbs_errno2status(errno), "the checkout's file cannot be read");
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = read_some(fd, buffer, sizeof buffer);
    if (n < 0) {
      ::close(fd);
      throw VcsError(TBS_ST_IO_ERROR, "the checkout's file cannot be read");
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// Replaces the copy area's file by the merged text, keeping it writable for the checkout: staged whole in
// the area's metadata folder and renamed over the file, so that no half-written or stray copy is ever left
// among the view's files.
void write_merged(const MergeTarget& t, const std::string& text) {
  write_area_text(t.root, t.rel, text, 0644);
}

std::string version_text(const VobRecord& r, long long version) {
  VersionRow v = version_row(r, version);
  return v.content.empty() ? std::string() : read_content(r.storage, v.content);
}

// The checkout's new text once `from` is merged into it, or nothing where it keeps its text. `contents`: the
// file standing for the checkout's file (null: the checkout's file itself), which is given the merged text.
std::optional<std::string> merge_file(const MergeTarget& t, long long base, long long from, bool trivial,
                                      const char* contents) {
  std::string path = t.root + "/" + t.rel;
  std::string base_text = version_text(t.vob, base), from_text = version_text(t.vob, from);
  const std::string source = contents != nullptr ? slash_path(contents) : path;
  std::string to_text = read_real_file(source);
  std::string result = to_text;
  if (to_text == base_text) {
    result = from_text;
  } else if (from_text != base_text && from_text != to_text) {
    if (trivial) refuse(TBS_ST_ERROR, "\"" + path + "\" needs more than a trivial merge");
    Merge3Result merged = merge3(base_text, from_text, to_text);
    if (merged.conflict)
      refuse(TBS_ST_ERROR, "\"" + path + "\": the changes of both sides overlap at line " +
                               std::to_string(merged.conflict_line) + "; merge it by hand");
    result = merged.text;
  }
  if (contents == nullptr) {
    if (result == to_text) return std::nullopt;
    return result;
  }
  std::ofstream out(source, std::ios::binary | std::ios::trunc);
  out << result;
  out.close();
  if (!out) throw VcsError(TBS_ST_IO_ERROR, "the merged text cannot be written");
  return result;
}

// A folder's names: its version's list, or for the checkout the names the folder holds now.
std::vector<std::string> names_of(const VobRecord& r, long long version, const MergeTarget& t) {
  if (version == t.version && t.checked_out) return folder_names(r, t.element);
  std::vector<std::string> names = version_row(r, version).names;
  std::sort(names.begin(), names.end());
  return names;
}

void merge_folder(const MergeTarget& t, long long base, long long from,
                  const std::function<void()>& confirm) {
  const VobRecord& r = t.vob;
  MetaChange change(r);
  confirm();
  std::vector<std::string> base_names = names_of(r, base, t), from_names = names_of(r, from, t);
  std::set<std::string> in_base(base_names.begin(), base_names.end()),
      in_from(from_names.begin(), from_names.end());
  for (const std::string& name : base_names)
    if (!in_from.count(name))
      if (long long child = find_child(r, t.element, name)) orphan_element(r, child);
  long long lost = lost_found_folder(r);
  for (const std::string& name : from_names) {
    if (in_base.count(name) || find_child(r, t.element, name)) continue;
    long long child = find_child(r, lost, name);
    if (!child) refuse(TBS_ST_ERROR, "\"" + name + "\" of the merged folder version cannot be found");
    rename_element(r, child, t.element, name);
  }
  change.commit();
}

int merge(cmd_merge_args_t* args) {
  if (args->from_count != 1 || !args->from) refuse(TBS_ST_INVALID, "one version to merge from");
  MergeTarget t;
  find_merge_target(args->to, args->no_data != 0, t);
  NamedVersion from = resolve_version(args->from[0]);
  const VobRecord& r = t.vob;
  if (from.vob.storage != r.storage || version_row(r, from.version).element != t.element)
    refuse(TBS_ST_INVALID, "the versions are not of one element");
  ObjectRow e = object_row(r, t.element);
  require_write(e.owner, e.group, e.mode);
  check_changeable(r, t.version);
  long long base = 0;
  if (args->base && *args->base) {
    NamedVersion b = resolve_version(args->base);
    if (b.vob.storage != r.storage || version_row(r, b.version).element != t.element)
      refuse(TBS_ST_INVALID, "the base is not a version of the element");
    base = b.version;
  }
  // Inside each change of the repository: the names still reach what was found (another user may have moved
  // them meanwhile), and the view still holds its checkout.
  auto confirm = [&] {
    if (t.checked_out) {
      confirm_area_name(t.rel, r, t.element);
      bool held = false;
      for (const CheckoutRow& c : checkouts_of(r, t.element))
        held = held || (c.view_uuid == t.view.uuid && c.version == t.version);
      if (!held) refuse(TBS_ST_NOT_FOUND, std::string("\"") + args->to + "\" is not checked out in its view");
    } else {
      confirm_name(args->to, r, t.version);
    }
    confirm_name(args->from[0], r, from.version);
  };
  // A file's merged text takes the checkout's file once the arrow stands: a merge refused on the way leaves
  // the file as it was.
  std::optional<std::string> merged;
  if (!args->no_data) {
    if (!base) base = common_ancestor(r, from.version, t.pred);
    if (e.mtype == kMtypeDirElement)
      merge_folder(t, base, from.version, confirm);
    else
      merged = merge_file(t, base, from.version, args->trivial != 0, args->contents);
  }
  if (!args->no_arrow) {
    long long merge_type = find_type(r, kMtypeHyperlinkType, "Merge");
    MetaChange change(r);
    confirm();
    long long arrow = add_hyperlink(r, merge_type, from.version, t.version, "", "");
    add_event(r, arrow, kEventCreate, args->comment_mode == 5 && args->comment ? args->comment : "");
    change.commit();
  }
  if (merged) write_merged(t, *merged);
  return 0;
}

}  // namespace
}  // namespace vcstore

using namespace vcstore;

int cmd_merge(cmd_merge_args_t* args) {
  if (!args || args->kind != CMD_MERGE_KIND) return TBS_ST_INVALID;
  return vcs_call("cmd_merge", [&]() -> int {
    if (int code = fail_point("cmd_merge")) return code;
    return merge(args);
  });
}
