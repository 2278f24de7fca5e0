/*
 * Interprets one sub-command inside the calling process: the exported entry point matches argv[1]
 * against a table of name patterns and passes the remaining arguments to that entry's handler. A
 * handler splits them with parse. Those that work on objects then run a body per operand through
 * for_operand, which resolves the operand first and calls the body with the object and its
 * repository's record. The handlers for repositories, views and config specs look up site records
 * instead, in one vcs_call for the whole run. Only cmd_label changes metadata, under a MetaChange
 * that must be committed. Errors printed by error() set a shared flag, so for_operand adds its
 * general message only when a body failed silently.
 */
#include "platform/vcstore/cmd/cmdsyn.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/clp.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vcstore {
namespace {

// ---- Output: every line goes through the message layer, plain, warning or error.

void print(int kind, const std::string& text) { imsg_print(kind, "%s", IMSG_NO_CATALOGUE, text.c_str()); }
// print passes the text as the argument of a "%s" format, so a percent sign in a path or comment
// is printed as it stands.
void line(const std::string& text) { print(IMSG_KIND_PLAIN, text + "\n"); }
void warning(const std::string& text) { print(IMSG_KIND_WARNING, text + "\n"); }
// Whether an error was printed since the flag was last cleared (one run at a time in a process).
bool g_error_printed = false;
// Bodies run by for_operand should report through here and not through imsg_print: only this sets
// the flag that keeps a second, general error from being printed.
void error(const std::string& text) {
  print(IMSG_KIND_ERROR, text + "\n");
  g_error_printed = true;
}
// Quotes inside the text are not escaped, so the result is for people to read and not for parsing
// back.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Formats seconds since the epoch in UTC, whatever the local time zone: 0 gives
// "1970-01-01T00:00:00Z". That form takes 20 characters, well within the buffer.
std::string date_text(long long seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc = {};
  gmtime_r(&t, &utc);
  char text[32] = "";
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// ---- Arguments

struct Args {
  // A flag given twice counts once, and a valued option given twice keeps its last value. Operands
  // keep their order and their duplicates.
  std::set<std::string> flags;
  std::map<std::string, std::string> values;
  std::vector<std::string> operands;
};

// Splits the sub-command's arguments: options (each of `flags` alone, each of `valued` with the next
// argument) and operands. False, with a usage error, for an option the sub-command does not know.
bool parse(const std::vector<std::string>& argv, const std::set<std::string>& flags,
           const std::set<std::string>& valued, const std::string& usage, Args& out) {
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // A lone "-" is an operand because of the length test. Options may stand between or after
    // operands, and there is no "--" to end them, so an operand that begins with "-" needs another
    // spelling, such as "./-x".
    if (a.size() > 1 && a[0] == '-') {
      if (flags.count(a)) {
        out.flags.insert(a);
        continue;
      }
      // The next argument is taken as the value even when it begins with "-". A valued option that
      // comes last has no value to take and falls through to the unrecognized-option error.
      if (valued.count(a) && i + 1 < argv.size()) {
        // The increment consumes the value: for {"-tag", "v1"} the map gets "-tag" = "v1", and the
        // loop goes on after "v1" without seeing it as an operand.
        out.values[a] = argv[++i];
        continue;
      }
      error("Unrecognized option " + quoted(a) + ".");
      error("Usage: " + usage);
      return false;
    }
    out.operands.push_back(a);
  }
  return true;
}

int usage_error(const std::string& usage) {
  error("Usage: " + usage);
  return TBS_ST_ERROR;
}

// Gives an empty string when the folder cannot be read; the callers that look for a copy area test
// for that before they search.
std::string current_folder() {
  char cwd[4096] = "";
  return fileutl_getcwd(cwd, sizeof cwd) == 0 ? slash_path(cwd) : std::string();
}

// A path operand made absolute from the current folder; a selector as it is.
bool is_selector(const std::string& operand) {
  // Only text that parses as a kind other than a path name is a selector. Text that does not parse
  // at all is treated as a path, so its error comes later, from resolving it.
  int kind = 0;
  char name[1024];
  char vob[1024];
  return vob_utl_parse_objsel(operand.c_str(), 0, &kind, sizeof name, name, sizeof vob, vob) == 0 &&
         kind != VOB_OBJSEL_PNAME;
}
// With the current folder "/w/v", "src/a.c" becomes "/w/v/src/a.c" and "." becomes "/w/v" itself,
// without a trailing "/.".
std::string absolute(const std::string& operand) {
  if (is_selector(operand)) return operand;
  const std::string path = slash_path(operand.c_str());
  if (!path.empty() && path[0] == '/') return path;
  const std::string cwd = current_folder();
  return path == "." ? cwd : cwd + "/" + path;
}

// One object an operand names, with the name the output gives it.
struct Target {
  vob_vob_h_t vob = nullptr;
  long long dbid = 0;
  int mtype = 0;
  std::string plain;  // a path without its version extension, or the object's selector
  // Decides how name_of writes names: by path when the operand was one, otherwise by selector.
  bool is_path = false;
};

bool is_version(int mtype) { return mtype == kMtypeFileVersion || mtype == kMtypeDirVersion; }
// A symbolic link counts as an element of its own, so element_of accepts it where it refuses, for
// example, a label type.
bool is_element(int mtype) {
  return mtype == kMtypeFileElement || mtype == kMtypeDirElement || mtype == kMtypeSymlink;
}

// The name of an object of the target's repository: versions as "<path>^^<version id>" when the operand
// was a path, other objects by their path or selector.
std::string name_of(const Target& t, const VobRecord& r, long long dbid) {
  // `dbid` may differ from the target's own object but must belong to the same repository. With
  // the plain path "/v/a.c" and a version id of "/main/3" the result is "/v/a.c^^/main/3".
  const ObjectRow row = object_row(r, dbid);
  if (t.is_path && is_version(row.mtype)) return t.plain + "^^" + version_id(r, dbid);
  // The plain path stands only for the object the operand named. Any other object that is not a
  // version gets its selector, since its path is not known here.
  if (t.is_path && dbid == t.dbid) return t.plain;
  char selector[1024] = "";
  vob_obj_get_selector(t.vob, static_cast<vob_dbid_t>(dbid), sizeof selector, selector);
  return selector;
}

// Resolves an operand; prints the error and answers its code when it names nothing.
int resolve(const std::string& operand, Target& t) {
  const std::string text = absolute(operand);
  vob_dbid_t dbid = 0;
  int code = vob_resolve_vob_obj(text.c_str(), 0, 0, &t.vob, &dbid);
  // The type is asked for only once the object is found, so the single check below covers a
  // failure of either call.
  if (code == 0) code = vob_obj_get_mtype(t.vob, dbid, &t.mtype);
  if (code != 0) {
    // The message shows the operand as the user typed it, not the absolute form that was looked
    // up.
    imsg_print(IMSG_KIND_ERROR, _tbs_cmsg_tbs_msg_table_adr(), 18, operand.c_str(), tbs_strerror(code));
    return code;
  }
  t.dbid = static_cast<long long>(dbid);
  t.is_path = !is_selector(text);
  // Without "^^", find gives npos and substr keeps the whole text; "/v/a.c^^/main/3" is cut to
  // "/v/a.c", ready for name_of to add another version id.
  t.plain = t.is_path ? text.substr(0, text.find("^^")) : text;
  return 0;
}

// Runs `body` for one operand under the site lock: its code, its failure printed with the operand.
int for_operand(const std::string& operand, const std::function<int(const Target&, const VobRecord&)>& body) {
  Target t;
  // resolve has already printed its error, so this returns without the general message below.
  if (int code = resolve(operand, t)) return code;
  // Cleared for each operand; otherwise an error printed for an earlier one would hide a silent
  // failure of this one.
  g_error_printed = false;
  const int code = vcs_call("cmdsyn_execv", [&]() -> int { return body(t, vob_handle_record(t.vob)); });
  // Covers bodies that fail with a code alone. In cmd_label, an unknown identity returns just a
  // code and gets this line, while "Not a version" has printed its own text and gets no second
  // one.
  if (code != 0 && !g_error_printed) error("Unable to handle " + quoted(operand) + ": " + tbs_strerror(code));
  return code;
}

// The repository the current folder lies in; 0 or the code (printed).
int current_vob(vob_vob_h_t* vob) {
  const std::string cwd = current_folder();
  const std::string root = cwd.empty() ? std::string() : find_copy_area_root(cwd, false);
  char tag[1024] = "";
  // What is left is the path inside the copy area, without leading slashes: root "/w/v" and folder
  // "/w/v/lib/src" give "lib/src", in which the repository's tag is then looked up as a prefix.
  std::string rest = root.empty() ? std::string() : cwd.substr(root.size());
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  // The order matters: the prefix lookup needs a copy area to have been found, and it fills `tag`,
  // which the last call turns into the handle.
  if (root.empty() ||
      vob_utl_lookup_vob_prefix(rest.c_str(), sizeof tag, tag, nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
                                nullptr, 0, nullptr) != 0 ||
      vob_ob_tag_to_vobh(tag, vob) != 0) {
    error("The current folder lies in no VOB.");
    return TBS_ST_NOT_FOUND;
  }
  return 0;
}

// The view whose copy area holds the current folder; false when none.
bool current_view(ViewRecord& view) {
  const std::string cwd = current_folder();
  const std::string root = cwd.empty() ? std::string() : find_copy_area_root(cwd, false);
  // False both outside a copy area and when the copy area's root matches no view; `view` is
  // meaningful only on true.
  return !root.empty() && find_view_by_root(root, view);
}

// Maps a version to its element and an element to itself, so commands accept either. Other kinds
// throw, so call it only inside vcs_call.
long long element_of(const VobRecord& r, long long dbid) {
  const ObjectRow row = object_row(r, dbid);
  if (is_version(row.mtype)) return version_row(r, dbid).element;
  if (is_element(row.mtype)) return dbid;
  throw VcsError(TBS_ST_INVALID, "not an element or version");
}

// Gives the versions on all branches, in ascending object id. The rows are copied out before the
// callers start queries of their own for each version.
std::vector<long long> versions_of(const VobRecord& r, long long element) {
  SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT dbid FROM version WHERE element = ?1 ORDER BY dbid");
  q.bind(1, element);
  std::vector<long long> out;
  while (q.step()) out.push_back(q.int64(0));
  return out;
}

// The separator goes only between names, and a version without labels gives an empty string, which
// callers use to leave out the label part.
std::string label_names(const VobRecord& r, long long version, const char* separator) {
  std::string out;
  for (long long label : labels_of(r, version))
    out += (out.empty() ? "" : separator) + object_row(r, label).name;
  return out;
}

void print_comment(const std::string& comment) {
  if (!comment.empty()) line("  " + quoted(comment));
}

// ---- The sub-commands

int cmd_describe(const std::vector<std::string>& argv) {
  const char* usage = "describe [-short] pname-or-selector ...";
  Args a;
  if (!parse(argv, {"-short"}, {}, usage, a)) return TBS_ST_ERROR;
  if (a.operands.empty()) return usage_error(usage);
  int result = 0;
  for (const std::string& operand : a.operands) {
    const int code = for_operand(operand, [&](const Target& t, const VobRecord& r) {
      const ObjectRow row = object_row(r, t.dbid);
      const std::string name = name_of(t, r, t.dbid);
      // The short form stops here, before the event, label and lock lookups.
      if (a.flags.count("-short")) {
        line(name);
        return 0;
      }
      line(std::string(mtype_text(row.mtype)) + " " + quoted(name));
      EventRow created;
      // The creation event is preferred; the checkout event is read only when there is none, so an
      // object recorded only by its checkout still shows a time and user.
      if (find_event(r, t.dbid, kEventCreate, created) || find_event(r, t.dbid, kEventCheckout, created)) {
        line("  created " + date_text(created.time) + " by " + created.user);
        print_comment(created.comment);
      }
      if (is_version(row.mtype)) {
        const std::string labels = label_names(r, t.dbid, ", ");
        if (!labels.empty()) line("  Labels: " + labels);
      }
      LockRow lock;
      if (find_lock(r, t.dbid, lock)) line("  Locked by " + lock.by + (lock.obsolete ? " (obsolete)" : ""));
      return 0;
    });
    // Success never resets the result, so a failure stays visible in the code even when later
    // operands succeed.
    if (code != 0) result = code;
  }
  return result;
}

int cmd_lshistory(const std::vector<std::string>& argv) {
  const char* usage = "lshistory [-short] pname ...";
  Args a;
  if (!parse(argv, {"-short"}, {}, usage, a)) return TBS_ST_ERROR;
  if (a.operands.empty()) return usage_error(usage);
  int result = 0;
  for (const std::string& operand : a.operands) {
    const int code = for_operand(operand, [&](const Target& t, const VobRecord& r) {
      const long long element = element_of(r, t.dbid);
      // name_of uses the plain path only for the target's own object. If the operand named a
      // version, the element's events would otherwise appear under a selector, so a copy of the
      // target points at the element instead.
      Target named = t;
      named.dbid = element;
      std::vector<std::pair<EventRow, long long>> events;
      std::vector<long long> objects = versions_of(r, element);
      // The element has events of its own besides those of its versions, so it joins the list of
      // objects to read.
      objects.insert(objects.begin(), element);
      for (long long object : objects)
        for (const EventRow& e : events_of(r, object)) events.emplace_back(e, object);
      // Events were gathered object by object; sorting by descending event id merges them into one
      // history with the latest id first. Ids are used rather than times, which can be equal
      // within one second.
      std::sort(events.begin(), events.end(),
                [](const std::pair<EventRow, long long>& x, const std::pair<EventRow, long long>& y) {
                  return x.first.id > y.first.id;
                });
      for (const auto& e : events) {
        const std::string name = name_of(named, r, e.second);
        // The short form still prints one line per event, so an object with three events is named
        // three times.
        if (a.flags.count("-short")) {
          line(name);
          continue;
        }
        line(date_text(e.first.time) + "  " + e.first.user + "  " + event_kind_text(e.first.kind) + " " +
             mtype_text(object_row(r, e.second).mtype) + " " + quoted(name));
        print_comment(e.first.comment);
      }
      return 0;
    });
    if (code != 0) result = code;
  }
  return result;
}

int cmd_lsvtree(const std::vector<std::string>& argv) {
  const char* usage = "lsvtree pname ...";
  Args a;
  if (!parse(argv, {}, {}, usage, a)) return TBS_ST_ERROR;
  if (a.operands.empty()) return usage_error(usage);
  int result = 0;
  for (const std::string& operand : a.operands) {
    const int code = for_operand(operand, [&](const Target& t, const VobRecord& r) {
      const long long element = element_of(r, t.dbid);
      // The versions come as a flat list in object id order, not indented by branch; the version
      // id in each name tells the branch. Naming any one version lists its whole element.
      for (long long version : versions_of(r, element)) {
        const std::string labels = label_names(r, version, ", ");
        line(name_of(t, r, version) + (labels.empty() ? "" : " (" + labels + ")"));
      }
      return 0;
    });
    if (code != 0) result = code;
  }
  return result;
}

void print_checkout(const VobRecord& r, vob_vob_h_t vob, const CheckoutRow& c) {
  ViewRecord view;
  char path[4096] = "";
  // A path can be given only through the view that holds the checkout. If that view is unknown, or
  // the element has no path in it, the element's bare name is printed instead.
  if (!find_view_by_uuid(c.view_uuid, view) ||
      vob_obj_to_pname(vob, static_cast<vob_dbid_t>(c.element), view.tag.c_str(), 0, 0, sizeof path, path) !=
          0) {
    std::snprintf(path, sizeof path, "%s", object_row(r, c.element).name.c_str());
  }
  EventRow event;
  const bool dated = find_event(r, c.version, kEventCheckout, event);
  // A full line reads, after time and user, like: checkout version "/v/a.c" from /main/3
  // (reserved) in view v1. Time and user are left out when there is no checkout event, and the
  // view when its record was not found.
  line((dated ? date_text(event.time) + "  " + event.user + "  " : std::string()) + "checkout version " +
       quoted(path) + " from " + version_id(r, c.pred) + (c.reserved ? " (reserved)" : " (unreserved)") +
       (view.tag.empty() ? std::string() : " in view " + view.tag));
  print_comment(c.comment);
}

int cmd_lscheckout(const std::vector<std::string>& argv) {
  const char* usage = "lscheckout [pname ...]";
  Args a;
  if (!parse(argv, {}, {}, usage, a)) return TBS_ST_ERROR;
  // Without operands, the checkouts of the whole repository around the current folder are listed,
  // whichever view holds them.
  if (a.operands.empty()) {
    vob_vob_h_t vob = nullptr;
    if (int code = current_vob(&vob)) return code;
    return vcs_call("cmdsyn_execv", [&]() -> int {
      const VobRecord& r = vob_handle_record(vob);
      SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT version FROM checkout ORDER BY version");
      std::vector<long long> versions;
      while (q.step()) versions.push_back(q.int64(0));
      for (long long version : versions) {
        CheckoutRow c;
        // The ids are collected first and each row is read again here; one that is no longer found
        // is passed over.
        if (find_checkout(r, version, c)) print_checkout(r, vob, c);
      }
      return 0;
    });
  }
  int result = 0;
  for (const std::string& operand : a.operands) {
    const int code = for_operand(operand, [&](const Target& t, const VobRecord& r) {
      // Goes through the element, so naming any version shows every checkout of that element, not
      // just one of the named version.
      for (const CheckoutRow& c : checkouts_of(r, element_of(r, t.dbid))) print_checkout(r, t.vob, c);
      return 0;
    });
    if (code != 0) result = code;
  }
  return result;
}

void print_lock(const VobRecord& r, vob_vob_h_t vob, long long object, bool short_form) {
  LockRow lock;
  // An object without a lock prints nothing and is not a failure, so `lslock` on an unlocked
  // operand is silent and returns 0.
  if (!find_lock(r, object, lock)) return;
  char selector[1024] = "";
  vob_obj_get_selector(vob, static_cast<vob_dbid_t>(object), sizeof selector, selector);
  if (short_form) {
    line(selector);
    return;
  }
  line(date_text(lock.time) + "  " + lock.by + "  lock " + mtype_text(object_row(r, object).mtype) + " " +
       quoted(selector) + (lock.obsolete ? " (obsolete)" : ""));
  print_comment(lock.comment);
  // These users are named in the lock as exempt from it; the line is left out when there are none.
  if (!lock.exempt.empty()) {
    std::string users;
    for (const std::string& u : lock.exempt) users += " " + u;
    line("  Locked except for users:" + users);
  }
}

int cmd_lslock(const std::vector<std::string>& argv) {
  const char* usage = "lslock [-short] [pname-or-selector ...]";
  Args a;
  if (!parse(argv, {"-short"}, {}, usage, a)) return TBS_ST_ERROR;
  const bool short_form = a.flags.count("-short") != 0;
  if (a.operands.empty()) {
    vob_vob_h_t vob = nullptr;
    if (int code = current_vob(&vob)) return code;
    return vcs_call("cmdsyn_execv", [&]() -> int {
      const VobRecord& r = vob_handle_record(vob);
      // Without operands, every locked object of the current folder's repository is listed,
      // obsolete ones included, in object id order.
      SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT object FROM lock ORDER BY object");
      std::vector<long long> objects;
      while (q.step()) objects.push_back(q.int64(0));
      for (long long object : objects) print_lock(r, vob, object, short_form);
      return 0;
    });
  }
  int result = 0;
  for (const std::string& operand : a.operands) {
    const int code = for_operand(operand, [&](const Target& t, const VobRecord& r) {
      print_lock(r, t.vob, t.dbid, short_form);
      return 0;
    });
    if (code != 0) result = code;
  }
  return result;
}

int cmd_lsvob(const std::vector<std::string>& argv) {
  const char* usage = "lsvob [-short] [vob-tag ...]";
  Args a;
  if (!parse(argv, {"-short"}, {}, usage, a)) return TBS_ST_ERROR;
  return vcs_call("cmdsyn_execv", [&]() -> int {
    const std::vector<VobRecord> vobs = all_vobs();
    std::set<std::string> wanted;
    int result = 0;
    for (const std::string& operand : a.operands) {
      VobRecord r;
      std::string tag;
      // A tag that checked_vob_tag rejects leaves `tag` empty, so a malformed tag is reported as
      // not found, like an unknown one, and the remaining operands are still handled.
      try {
        tag = checked_vob_tag(operand);
      } catch (const VcsError&) {
      }
      if (tag.empty() || !find_vob_by_tag(tag, r)) {
        imsg_print(IMSG_KIND_ERROR, _tbs_cmsg_tbs_msg_table_adr(), 18, operand.c_str(),
                   tbs_strerror(TBS_ST_NOT_FOUND));
        result = TBS_ST_NOT_FOUND;
        continue;
      }
      // The checked form is stored, not the operand, because it is compared with the stored tags
      // below. Two spellings of one tag collapse into one entry and one output line.
      wanted.insert(tag);
    }
    // Output follows the order of all_vobs, not that of the operands, and comes after all errors
    // about unknown tags.
    for (const VobRecord& r : vobs) {
      if (!a.operands.empty() && !wanted.count(r.tag)) continue;
      if (a.flags.count("-short")) {
        line(r.tag);
      } else {
        line("* " + r.tag + "  " + absolute_path(r.storage) + (r.is_public ? "  public" : "  private"));
      }
    }
    return result;
  });
}

int cmd_lsview(const std::vector<std::string>& argv) {
  const char* usage = "lsview [-short] [view-tag ...]";
  Args a;
  if (!parse(argv, {"-short"}, {}, usage, a)) return TBS_ST_ERROR;
  return vcs_call("cmdsyn_execv", [&]() -> int {
    SqliteStmt q(site_db().handle(), "SELECT tag FROM view ORDER BY tag");
    std::vector<std::string> tags;
    while (q.step()) tags.push_back(q.utf8(0));
    int result = 0;
    for (const std::string& operand : a.operands) {
      // View tags are compared exactly as typed, with no checked form as in cmd_lsvob. This pass
      // only reports unknown tags; the loop below does the printing, in tag order.
      if (std::find(tags.begin(), tags.end(), operand) == tags.end()) {
        imsg_print(IMSG_KIND_ERROR, _tbs_cmsg_tbs_msg_table_adr(), 18, operand.c_str(),
                   tbs_strerror(TBS_ST_NOT_FOUND));
        result = TBS_ST_NOT_FOUND;
      }
    }
    for (const std::string& tag : tags) {
      if (!a.operands.empty() && std::find(a.operands.begin(), a.operands.end(), tag) == a.operands.end())
        continue;
      ViewRecord view;
      // Each record is read after the list of tags, so a tag whose view is not found is passed
      // over.
      if (!find_view_by_tag(tag, view)) continue;
      if (a.flags.count("-short")) {
        line(tag);
      } else {
        line("  " + tag + "  " + (view.storage.empty() ? std::string("(no copy area)") : view.storage));
      }
    }
    return result;
  });
}

int cmd_catcs(const std::vector<std::string>& argv) {
  const char* usage = "catcs [-tag view-tag]";
  Args a;
  if (!parse(argv, {}, {"-tag"}, usage, a)) return TBS_ST_ERROR;
  if (!a.operands.empty()) return usage_error(usage);
  return vcs_call("cmdsyn_execv", [&]() -> int {
    ViewRecord view;
    const auto tag = a.values.find("-tag");
    // Both arms are true when no view was found: with -tag the named view is looked up, without it
    // the one around the current folder. The test inside picks the matching message.
    if (tag != a.values.end() ? !find_view_by_tag(tag->second, view) : !current_view(view)) {
      if (tag != a.values.end()) {
        imsg_print(IMSG_KIND_ERROR, _tbs_cmsg_tbs_msg_table_adr(), 18, tag->second.c_str(),
                   tbs_strerror(TBS_ST_NOT_FOUND));
      } else {
        error("The current folder lies in no view.");
      }
      return TBS_ST_NOT_FOUND;
    }
    // The config spec as it is stored, its last line ended or not.
    if (!view.config_spec.empty()) print(IMSG_KIND_PLAIN, view.config_spec);
    return 0;
  });
}

// mklabel and rmlabel: the label type of the version's repository, the rights of the identity in force.
int cmd_label(const std::vector<std::string>& argv, bool make) {
  const char* usage = make ? "mklabel [-replace] label-type pname ..." : "rmlabel label-type pname ...";
  Args a;
  if (!parse(argv, make ? std::set<std::string>{"-replace"} : std::set<std::string>{}, {}, usage, a))
    return TBS_ST_ERROR;
  // The first operand is the label type and at least one path must follow, hence two.
  if (a.operands.size() < 2) return usage_error(usage);
  const std::string label = a.operands[0];
  int result = 0;
  for (size_t i = 1; i < a.operands.size(); ++i) {
    const int code = for_operand(a.operands[i], [&](const Target& t, const VobRecord& r) -> int {
      // Identity and kind are checked before the repository is held, so an operand refused here
      // never holds it. No text is printed for the identity; for_operand supplies it from the
      // code.
      if (!current_identity().known) return TBS_ST_PERMISSION_DENIED;
      if (!is_version(t.mtype)) {
        error("Not a version: " + quoted(a.operands[i]) + ".");
        return TBS_ST_INVALID;
      }
      // The repository is held before the label is looked at: where it is, and whether the version may
      // change, stay so until the change lands.
      MetaChange change(r);
      const long long type = find_type(r, kMtypeLabelType, label);
      if (type == 0) {
        error("Label type " + quoted(label) + " not found in VOB " + quoted(r.tag) + ".");
        return TBS_ST_NOT_FOUND;
      }
      // Both ends must be changeable, the version and the label type, so a lock on the type alone
      // is enough to stop the change. Neither call returns a code to test; a refusal leaves the
      // body as an exception.
      check_changeable(r, t.dbid);
      check_changeable(r, type);
      const std::string name = name_of(t, r, t.dbid);
      const long long element = version_row(r, t.dbid).element;
      // The version of this element that carries the label now, or 0. Removal and move both rest
      // on a label type being on at most one version of an element.
      const long long labelled = labelled_version(r, element, type);
      if (!make) {
        // Also true for 0, when no version has the label. Without this test the delete below,
        // which goes by element and type, would take the label off a different version than the
        // one named.
        if (labelled != t.dbid) {
          error("Version " + quoted(name) + " has no label " + quoted(label) + ".");
          return TBS_ST_NOT_FOUND;
        }
        SqliteStmt q(vob_meta_db(r.storage).handle(), "DELETE FROM label WHERE element = ?1 AND type = ?2");
        q.bind(1, element).bind(2, type).run();
        // The success line follows the commit, so it is never printed for a change that did not
        // land. The returns before this point leave without committing.
        change.commit();
        line("Removed label " + quoted(label) + " from " + quoted(name) + ".");
        return 0;
      }
      // The wanted state already holds, so this is a warning with result 0, and nothing is written
      // or committed.
      if (labelled == t.dbid) {
        warning("Version " + quoted(name) + " already has label " + quoted(label) + ".");
        return 0;
      }
      // If the label is on /main/2 and the operand is /main/3, it moves only with -replace;
      // otherwise the message names /main/2 and nothing changes.
      if (labelled != 0 && !a.flags.count("-replace")) {
        error("Label " + quoted(label) + " is already on version " + version_id(r, labelled) +
              " of the element; " + "use -replace to move it.");
        return TBS_ST_ERROR;
      }
      set_label(r, t.dbid, type);
      change.commit();
      // `labelled` was read before set_label, so it still holds the previous version and can tell
      // a move from a first labelling.
      line((labelled != 0 ? "Moved label " : "Created label ") + quoted(label) + " on " + quoted(name) +
           (labelled != 0 ? " from version " + version_id(r, labelled) + "." : "."));
      return 0;
    });
    if (code != 0) result = code;
  }
  return result;
}

int cmd_pwv(const std::vector<std::string>& argv) {
  Args a;
  if (!parse(argv, {}, {}, "pwv", a)) return TBS_ST_ERROR;
  return vcs_call("cmdsyn_execv", [&]() -> int {
    ViewRecord view;
    // The condition runs first and fills `view` before its tag is read. Having no view is an
    // answer here and returns 0, unlike in cmd_catcs.
    line("Working directory view: " + (current_view(view) ? view.tag : std::string("** NONE **")));
    return 0;
  });
}

// The sub-commands by the patterns of their names (clp_match: the text before a bracket and any leading
// part of the bracketed text).
const struct {
  // "lsc[heckout]" accepts "lsc", "lsch" and so on, but not "lsco", since "o" does not begin
  // "heckout"; that is why "lsco" has an entry of its own. The first matching entry wins, so new
  // patterns must not overlap earlier ones.
  const char* pattern;
  // A plain function pointer; the lambdas for mklabel and rmlabel capture nothing and so convert
  // to it, which lets both share cmd_label.
  int (*run)(const std::vector<std::string>&);
} k_commands[] = {
    {"des[cribe]", cmd_describe},
    {"lsh[istory]", cmd_lshistory},
    {"lsvt[ree]", cmd_lsvtree},
    {"lsc[heckout]", cmd_lscheckout},
    {"lsco", cmd_lscheckout},
    {"lslock", cmd_lslock},
    {"lsvob", cmd_lsvob},
    {"lsview", cmd_lsview},
    {"catcs", cmd_catcs},
    {"mklabel", [](const std::vector<std::string>& argv) { return cmd_label(argv, true); }},
    {"rmlabel", [](const std::vector<std::string>& argv) { return cmd_label(argv, false); }},
    {"pwv", cmd_pwv},
};

}  // namespace
}  // namespace vcstore

int cmdsyn_execv(int argc, const char* const* argv, stg_area_t) {
  using namespace vcstore;
  // `argc` is tested first, so argv[1] is read only when the caller says it exists.
  if (argc < 2 || argv == nullptr || argv[1] == nullptr) {
    error("Usage: <sub-command> [options] [operands]");
    return TBS_ST_ERROR;
  }
  std::vector<std::string> args;
  // A null argument becomes an empty string, which parse takes as an operand, so the positions of
  // the others do not shift.
  for (int i = 2; i < argc; ++i) args.push_back(argv[i] != nullptr ? argv[i] : "");
  for (const auto& command : k_commands) {
    if (clp_match(command.pattern, argv[1]) == 1) return command.run(args);
  }
  error("Unrecognized command: " + quoted(argv[1]));
  return TBS_ST_ERROR;
}
