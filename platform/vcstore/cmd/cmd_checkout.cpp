#include "platform/vcstore/cmd/cmd_checkout.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/cmd/checkout_in_change.h"
#include "platform/vcstore/cmd/cmd_change_batch.h"
#include "platform/vcstore/oxa/oxa_config.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_multi_commit.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/config_spec.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_confine.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/copy_area_write.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/name_in_hold.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vcstore {
namespace {

// An element named by a path in a copy area, with its view.
struct Target : AreaPath {
  VobRecord vob;
  long long element = 0;
  ObjectRow row;  // the element's
};

void find_target(const char* path, Target& t, AreaUse use) {
  open_area_path(path, t, use);
  if (t.rel.empty() || t.rel.find("/./") != std::string::npos)
    throw VcsError(TBS_ST_INVALID, "path outside the copy area's repositories");
  if (!resolve_area_path(t.rel, t.vob, t.element)) throw VcsError(TBS_ST_NOT_FOUND, "no such element");
  t.row = object_row(t.vob, t.element);
  if (t.row.mtype == kMtypeSymlink) throw VcsError(TBS_ST_INVALID, "a link has no versions");
}

// Whether the view holds one of the element's checkouts, `out`.
bool held_in_view(const Target& t, const std::vector<CheckoutRow>& checkouts, CheckoutRow& out) {
  for (const CheckoutRow& c : checkouts)
    if (c.view_uuid == t.view.uuid) {
      out = c;
      return true;
    }
  return false;
}

std::string loaded_version_oid(storecommon::SqliteDb& area, const std::string& rel) {
  SqliteStmt q(area.handle(), "SELECT version_oid FROM loaded WHERE path = ?1");
  q.bind_utf8(1, rel);
  return q.step() ? q.utf8(0) : std::string();
}

bool held_in_view(const Target& t, CheckoutRow& out) {
  return held_in_view(t, checkouts_of(t.vob, t.element), out);
}

// Changes the mode of a real file of the copy area (never through a link).
void set_file_mode(const std::string& path, int mode) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(fd, static_cast<mode_t>(mode));
  ::close(fd);
}

// The repositories a checkout or its cancellation changes: the element's, and the project repository of the
// activity's change set.
std::vector<std::string> changed_repositories(const VobRecord& r, const std::string& activity) {
  std::vector<std::string> storages{r.storage};
  VobRecord pvob;
  if (!activity.empty() && change_set_repository(activity, pvob)) storages.push_back(pvob.storage);
  return storages;
}

// A command holds its copy area's record (for its note) and the repositories it changes before it decides
// anything from what they store, in the batch's transactions inside a batch, else in its own: what another
// process changed while this one read or waited (a trigger's question, another chunk) is seen, and nothing
// changes it until the command's change lands.
void hold_stores(ChangeBatch* batch, std::optional<HeldStores>& own, storecommon::SqliteDb& area,
                 const std::vector<std::string>& storages) {
  if (batch) {
    batch->hold(&area, storages);
  } else {
    own.reset();
    own.emplace(&area, storages);
  }
}

// Whether the object is mastered by another replica of its repository.
bool mastered_elsewhere(const VobRecord& r, long long object) {
  ObjectRow row;
  if (!find_object_row(r, object, row) || !row.master) return false;
  SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT dbid FROM object WHERE wk = 21");
  return q.step() && q.int64(0) != row.master;
}

// A checkout refused because its branch is mastered elsewhere still tells the caller's callback the branch
// it would have started from (its answer changes nothing), so that the caller can name the branch type.
[[noreturn]] void refuse_not_mastered(cmd_checkout_args_t* args, const std::string& branch,
                                      const std::string& version_id, long long version, bool not_loaded,
                                      bool made_branch) {
  if (args->proc && !args->no_callback) {
    cmd_co_candidate_t candidate = {
        branch.c_str(),     version_id.c_str(), static_cast<vob_dbid_t>(version), 0,
        not_loaded ? 1 : 0, made_branch ? 1 : 0};
    std::string element = args->path;
    (void)args->proc(element.c_str(), args->proc_data, 1, &candidate, nullptr, nullptr, nullptr);
  }
  throw VcsError(TBS_ST_NOT_MASTERED, "mastered elsewhere");
}

// `later` for a checkout inside a caller's change (checkout_in_change.h), else null.
int checkout(cmd_checkout_args_t* args, LaterSteps* later) {
  Target t;
  find_target(args->path, t, AreaUse::change);
  const VobRecord& r = t.vob;
  const ObjectRow& e = t.row;
  require_write(e.owner, e.group, e.mode);
  CheckoutRow mine;
  if (held_in_view(t, mine)) throw VcsError(TBS_ST_INVALID, "checked out in the view already");
  // The triggers before the checkout may ask a question and wait for its answer: with nothing held (inside a
  // caller's change, the caller asked them before it held anything).
  run_triggers(r, VOB_TRTYPE_ON_CHECKOUT, VOB_TRTYPE_PRE, t.element, std::string(),
               later ? TriggerPart::act : TriggerPart::all);
  storecommon::SqliteDb& area = ws_area_db(t.area.get());
  ChangeBatch* batch = open_change_batch();
  std::optional<HeldStores> held;
  hold_stores(batch, held, area, changed_repositories(r, t.view.activity));
  // Everything below is decided from what the held databases store now, read afresh: nothing another
  // process does changes it until this checkout lands. The name first: another user may have moved or
  // removed it while the triggers waited.
  confirm_area_name(t.rel, r, t.element);
  const std::vector<CheckoutRow> checkouts = checkouts_of(r, t.element);
  if (held_in_view(t, checkouts, mine)) throw VcsError(TBS_ST_INVALID, "checked out in the view already");
  std::string loaded_oid = loaded_version_oid(area, t.rel);
  if (loaded_oid.empty() && !args->unloaded_ok)
    throw VcsError(TBS_ST_NOT_FOUND, "not loaded in the copy area");
  ConfigSpec spec = view_config_spec(t.view);
  Selection sel = select_version(r, spec, t.rel, t.element, t.view.uuid);
  long long loaded = loaded_oid.empty() ? 0 : dbid_of_oid(r, loaded_oid);
  long long start = sel.version ? sel.version : loaded;
  if (!start) throw VcsError(TBS_ST_NOT_FOUND, "no version selected");
  long long branch = version_row(r, start).branch;
  bool made_branch = false;
  const ConfigRule* rule = sel.rule >= 0 ? &spec.rules[static_cast<size_t>(sel.rule)] : nullptr;
  if (rule && !rule->newbranch.empty()) {
    long long brtype = find_type(r, kMtypeBranchType, rule->newbranch);
    if (!brtype) throw VcsError(TBS_ST_NOT_FOUND, "no such branch type");
    std::string path = branch_path(r, branch);
    long long existing = branch_by_path(r, t.element, path + "/" + rule->newbranch);
    if (existing) {
      branch = existing;
    } else {
      check_changeable(r, start);
      // No replica makes a branch of a type another replica masters.
      if (mastered_elsewhere(r, brtype))
        refuse_not_mastered(args, path + "/" + rule->newbranch, version_id(r, start), start, start != loaded,
                            true);
      branch = make_branch(r, start, brtype);
      made_branch = true;
    }
  }
  long long latest = latest_version(r, branch);
  long long chosen = latest;
  if (loaded && loaded != latest && version_row(r, loaded).branch == branch) {
    std::string bpath = branch_path(r, branch);
    std::vector<std::string> ids{version_id(r, latest), version_id(r, loaded)};
    std::vector<cmd_co_candidate_t> candidates(2);
    candidates[0] = {
        bpath.c_str(),      ids[0].c_str(), static_cast<vob_dbid_t>(latest), args->no_callback ? 1 : 0, 1,
        made_branch ? 1 : 0};
    candidates[1] = {bpath.c_str(), ids[1].c_str(), static_cast<vob_dbid_t>(loaded), 0, 0, 0};
    int answer = -2;
    if (args->proc && !args->no_callback) {
      std::string element = args->path;
      answer = args->proc(element.c_str(), args->proc_data, 2, candidates.data(), nullptr, nullptr, nullptr);
    }
    if (answer == -1) throw VcsError(TBS_ST_ERROR, "checkout cancelled");
    if (answer >= 0 && answer < 2)
      chosen = static_cast<long long>(candidates[static_cast<size_t>(answer)].version);
    else if (answer != -2)
      throw VcsError(TBS_ST_INVALID, "no such candidate");
  }
  bool reserved = args->reserved != 0;
  try {
    check_changeable(r, chosen);
  } catch (const VcsError& error) {
    if (error.code() == TBS_ST_NOT_MASTERED && !args->nmaster_ok)
      refuse_not_mastered(args, branch_path(r, branch), version_id(r, chosen), chosen, chosen != loaded,
                          made_branch);
    if (error.code() != TBS_ST_NOT_MASTERED) throw;
    reserved = false;
  }
  for (const CheckoutRow& c : checkouts)
    if (c.branch == branch && c.reserved && reserved) {
      if (!args->unreserved_ok) throw VcsError(TBS_ST_CHECKOUTS_IN_THE_WAY, "reserved elsewhere");
      reserved = false;
    }
  SqliteDb& db = vob_meta_db(r.storage);
  int mtype = e.mtype == kMtypeDirElement ? kMtypeDirVersion : kMtypeFileVersion;
  const std::string file = t.root + "/" + t.rel;
  // The file takes the text of the version checked out once the repository holds the checkout, and never
  // before: a check-in of the file as it is stores the text the checkout started from.
  std::unique_ptr<StagedAreaFile> text;
  if (mtype == kMtypeFileVersion && !later) {
    struct stat st;
    const bool present = ::lstat(file.c_str(), &st) == 0;
    if (present && S_ISDIR(st.st_mode)) throw VcsError(TBS_ST_AREA_MISMATCH, "a folder is in the way");
    // The name was looked at just now: staging does not look again. A file that is missing (a web view's
    // copy handed to its client) is written in place once the checkout landed.
    if (chosen != loaded || !present || !S_ISREG(st.st_mode))
      text.reset(new StagedAreaFile(
          area, t.root, t.rel, r.storage, version_row(r, chosen).content, 0644, e.oid, AfterChange::checkout,
          nullptr, batch ? &batch->folders() : nullptr, present ? NameSeen::no_folder : NameSeen::nothing,
          batch ? &batch->texts() : nullptr));
  }
  // A savepoint: a caller may hold the checkout inside a larger change (an element made and checked in).
  SqliteDb::Savepoint tx(db);
  SqliteStmt obj(db.handle(),
                 "INSERT INTO object (oid, mtype, name, type, owner, grp, mode) VALUES (?1, ?2, "
                 "'CHECKEDOUT', 0, ?3, ?4, ?5)");
  Identity me = current_identity();
  obj.bind_utf8(1, new_uuid_text()).bind(2, mtype).bind_utf8(3, me.known ? me.login : e.owner);
  obj.bind_utf8(4, me.known ? me.primary_group : e.group).bind(5, e.mode).run();
  long long version = db.last_insert_id();
  SqliteStmt co(
      db.handle(),
      "INSERT INTO checkout (version, element, branch, pred, view_uuid, reserved, activity, comment) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  co.bind(1, version).bind(2, t.element).bind(3, branch).bind(4, chosen).bind_utf8(5, t.view.uuid);
  co.bind(6, reserved ? 1 : 0)
      .bind_utf8(7, t.view.activity)
      .bind_utf8(8, args->comment ? args->comment : "")
      .run();
  add_event(r, version, kEventCheckout, args->comment ? args->comment : "");
  change_set_checkout(t.view.activity, r.tag, version);
  tx.release();
  if (held) held->release();
  args->version = static_cast<vob_dbid_t>(version);
  args->got_reserved = reserved ? 1 : 0;
  args->written = text ? static_cast<vob_dbid_t>(chosen) : 0;
  if (later) {
    // The caller's file is what its change stores: nothing rewrites it. A question waits for the change to
    // land.
    run_triggers(r, VOB_TRTYPE_ON_CHECKOUT, VOB_TRTYPE_POST, t.element, std::string(), TriggerPart::act);
    later->trigger([vob = r, element = t.element] {
      run_triggers(vob, VOB_TRTYPE_ON_CHECKOUT, VOB_TRTYPE_POST, element, std::string(), TriggerPart::decide);
    });
    return 0;
  }
  // A file whose text stays takes its new mode once the checkout landed; the triggers after the checkout
  // see the file as the checkout left it.
  const bool is_file = mtype == kMtypeFileVersion;
  const bool mode_only = !text && is_file;
  std::function<void()> after = [vob = r, element = t.element, file, mode_only, is_file] {
    if (mode_only) set_file_mode(file, 0644);
    run_triggers(vob, VOB_TRTYPE_ON_CHECKOUT, VOB_TRTYPE_POST, element, is_file ? file : std::string());
  };
  if (batch) {
    batch->take(std::move(text), std::move(after));
    return 0;
  }
  if (text) text->place();
  after();
  return 0;
}

// Ends a checkout; the merge arrows that point at it move to the version checked in (none: they go).
void drop_checkout(const VobRecord& r, long long version, long long checked_in = 0) {
  SqliteDb& db = vob_meta_db(r.storage);
  SqliteStmt q(db.handle(), "DELETE FROM checkout WHERE version = ?1");
  q.bind(1, version).run();
  if (checked_in) {
    SqliteStmt move(db.handle(), "UPDATE hyperlink SET to_obj = ?2 WHERE to_obj = ?1");
    move.bind(1, version).bind(2, checked_in).run();
  } else {
    std::vector<long long> arrows;
    SqliteStmt find(db.handle(), "SELECT dbid FROM hyperlink WHERE to_obj = ?1");
    find.bind(1, version);
    while (find.step()) arrows.push_back(find.int64(0));
    for (long long arrow : arrows) {
      SqliteStmt link(db.handle(), "DELETE FROM hyperlink WHERE dbid = ?1");
      link.bind(1, arrow).run();
      SqliteStmt object(db.handle(), "DELETE FROM object WHERE dbid = ?1");
      object.bind(1, arrow).run();
    }
  }
}

// Reads the copy area's file of a checked-out element (a real file only).
std::string read_area_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw VcsError(tbs_errno2status(errno), "no file to check in");
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw VcsError(TBS_ST_INVALID, "not a file");
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw VcsError(TBS_ST_IO_ERROR, "file unreadable");
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// The path a command names its element by: a version extension ("^^" and what follows) is dropped, so that
// an element the view cannot see, named "<path>^^<version id>", is found by its path.
std::string element_form(const char* path) {
  std::string text = path ? path : "";
  const size_t ext = text.find(TBS_VERSION_EXT);
  if (ext != std::string::npos) text.resize(ext);
  return text;
}

// The version id a path names after "^^" (empty without one).
std::string version_extension(const char* path) {
  const std::string text = path ? path : "";
  const size_t ext = text.find(TBS_VERSION_EXT);
  return ext == std::string::npos ? std::string() : text.substr(ext + 2);
}

// The checkout a version id "<branch path>/CHECKEDOUT" names among those of the element whose view the
// registry no longer has (left by a view removed before views took their checkouts with them): on that
// branch, the reserved one, else the first made.
bool orphaned_checkout(const Target& t, const std::string& id, CheckoutRow& out) {
  const long long branch = checkout_branch(t.vob, t.element, id);
  if (!branch) return false;
  bool found = false;
  for (const CheckoutRow& c : checkouts_of(t.vob, t.element)) {
    ViewRecord view;
    if (c.branch != branch || find_view_by_uuid(c.view_uuid, view)) continue;
    if (!found || (c.reserved && !out.reserved)) out = c;
    found = true;
  }
  return found;
}

// Cancels the view's checkout of the element at `args->path`, or, for an administrator, the checkout its
// version extension names whose view is gone: that one belongs to no view whose owner could cancel it.
int uncheckout(cmd_checkin_args_t* args) {
  Target t;
  const std::string plain = element_form(args->path);
  find_target(plain.c_str(), t, AreaUse::change);
  const VobRecord& r = t.vob;
  const std::string named = version_extension(args->path);
  CheckoutRow c;
  const bool own = held_in_view(t, c);
  if (!own) {
    if (!orphaned_checkout(t, named, c)) throw VcsError(TBS_ST_NOT_FOUND, "not checked out in the view");
    if (!current_identity().administrator) {
      imsg_print(
          IMSG_KIND_ERROR,
          "The checkout of \"%s\" belongs to a view that was removed: only an administrator may cancel "
          "it.\n",
          IMSG_NO_CATALOGUE, args->path);
      throw VcsError(TBS_ST_PERMISSION_DENIED, "permission denied");
    }
  }
  const ObjectRow& e = t.row;
  require_write(e.owner, e.group, e.mode);
  storecommon::SqliteDb& area = ws_area_db(t.area.get());
  ChangeBatch* batch = open_change_batch();
  std::optional<HeldStores> held;
  std::vector<std::string> storages = changed_repositories(r, c.activity);
  hold_stores(batch, held, area, storages);
  // The checkout as the held repository stores it now (another process may have ended it, or the view
  // checked the element out again meanwhile, for another activity).
  auto found_again = [&] {
    if (own) return held_in_view(t, c);
    CheckoutRow again;
    return orphaned_checkout(t, named, again) && again.version == c.version;
  };
  if (!found_again()) throw VcsError(TBS_ST_NOT_FOUND, "not checked out in the view");
  auto all_held = [&] {
    for (const std::string& storage : changed_repositories(r, c.activity))
      if (std::find(storages.begin(), storages.end(), storage) == storages.end()) return false;
    return true;
  };
  if (!all_held()) {
    const std::vector<std::string> more = changed_repositories(r, c.activity);
    storages.insert(storages.end(), more.begin(), more.end());
    hold_stores(batch, held, area, storages);
    if (!found_again()) throw VcsError(TBS_ST_NOT_FOUND, "not checked out in the view");
    if (!all_held()) throw VcsError(TBS_ST_ERROR, "the checkout changed while it was cancelled");
  }
  confirm_area_name(t.rel, r, t.element);
  // Locks hold; a checkout of a branch another replica masters (unreserved) may still be cancelled here.
  try {
    check_changeable(r, c.version);
  } catch (const VcsError& error) {
    if (error.code() != TBS_ST_NOT_MASTERED) throw;
  }
  // The loaded version's text replaces the checkout's once the repository dropped the checkout, or the file
  // goes then for a caller that takes it away: a checkout still held keeps its file. A removed view's
  // checkout has no file here.
  std::unique_ptr<StagedAreaFile> text;
  args->removed = own && (args->flags & CMD_CHECKIN_REMOVE_FILE) ? 1 : 0;
  if (own && e.mtype == kMtypeFileElement && args->removed) {
    text.reset(new StagedAreaFile(area, t.root, t.rel, e.oid, AfterChange::no_checkout));
  } else if (own && e.mtype == kMtypeFileElement) {
    std::string loaded = loaded_version_oid(area, t.rel);
    long long back = loaded.empty() ? c.pred : dbid_of_oid(r, loaded);
    text.reset(new StagedAreaFile(area, t.root, t.rel, r.storage,
                                  version_row(r, back ? back : c.pred).content, 0444, e.oid,
                                  AfterChange::no_checkout));
  }
  {
    // A savepoint: inside a batch the change is the command's own part of the batch's transaction.
    SqliteDb::Savepoint tx(vob_meta_db(r.storage));
    cancel_checkout(r, c);
    tx.release();
  }
  if (held) held->release();
  if (batch)
    batch->take(std::move(text), nullptr);
  else if (text)
    text->place();
  return 0;
}

// The copy areas a command works in, each opened once (a command of several paths may name one area many
// times); `open` answers the area holding the path and the path below its root.
class AreaCache {
 public:
  std::shared_ptr<AreaPath> open(const char* path, std::string& rel) {
    const std::string slashed = slash_path(path);
    for (const auto& area : areas_) {
      const std::string& root = area->root;
      if (slashed.size() > root.size() && slashed.compare(0, root.size(), root) == 0 &&
          slashed[root.size()] == '/') {
        // As opening the area would: no link on the way may lead out of it.
        if (path_leaves_copy_area(slashed, root)) throw VcsError(TBS_ST_INVALID, "path leaves the copy area");
        rel = area_relative(root, path);
        return area;
      }
    }
    auto area = std::make_shared<AreaPath>();
    open_area_path(path, *area, AreaUse::change);
    rel = area->rel;
    areas_.push_back(area);
    return area;
  }

 private:
  std::vector<std::shared_ptr<AreaPath>> areas_;
};

// One path of a check-in: everything that may refuse it is found out before anything changes.
struct CheckinItem {
  std::shared_ptr<AreaPath> area;
  std::string rel;
  VobRecord vob;
  long long element = 0;
  CheckoutRow c;
  ObjectRow e;
  std::string file;
  std::string source;  // the file whose bytes are checked in: `file`, or the caller's contents file
  StoredContent content;
  std::vector<std::string> names;  // a folder's
  long long time = 0;
  long long version = 0;                 // the new version
  std::optional<std::string> bytes;      // a file's text as planning read it, while kept (CheckinTexts)
  std::unique_ptr<StagedAreaFile> text;  // a file's checked-in text, read-only, staged with its note
};

// What a check-in keeps of the texts it read while planning, so that staging does not read each one again
// from the content store: texts while their sum stays within kKeptBytes, the rest read back when staged.
class CheckinTexts {
 public:
  void keep(CheckinItem& item, std::string&& bytes) {
    if (bytes.size() > kKeptBytes - kept_) return;
    kept_ += bytes.size();
    item.bytes = std::move(bytes);
  }

 private:
  static constexpr size_t kKeptBytes = 64u << 20;
  size_t kept_ = 0;
};

// `contents`: the file holding the text to check in, or null for the copy area's file. `triggers`: the
// triggers before the check-in that run here (the others ran before a caller's change).
void plan_checkin(const char* path, const char* contents, int flags, AreaCache& areas, CheckinTexts& texts,
                  CheckinItem& item, TriggerPart triggers = TriggerPart::all) {
  item.area = areas.open(path, item.rel);
  const AreaPath& area = *item.area;
  if (item.rel.empty() || item.rel.find("/./") != std::string::npos)
    throw VcsError(TBS_ST_INVALID, "path outside the copy area's repositories");
  if (!resolve_area_path(item.rel, item.vob, item.element))
    throw VcsError(TBS_ST_NOT_FOUND, "no such element");
  const VobRecord& r = item.vob;
  item.e = object_row(r, item.element);
  if (item.e.mtype == kMtypeSymlink) throw VcsError(TBS_ST_INVALID, "a link has no versions");
  bool held = false;
  const std::vector<CheckoutRow> checkouts = checkouts_of(r, item.element);
  for (const CheckoutRow& c : checkouts) {
    if (c.view_uuid == area.view.uuid) {
      item.c = c;
      held = true;
    }
  }
  if (!held) throw VcsError(TBS_ST_NOT_FOUND, "not checked out in the view");
  require_write(item.e.owner, item.e.group, item.e.mode);
  check_changeable(r, item.c.version);
  item.file = area.root + "/" + item.rel;
  item.source = contents != nullptr ? slash_path(contents) : item.file;
  long long latest = latest_version(r, item.c.branch);
  if (latest != item.c.pred) throw VcsError(TBS_ST_CHECKOUTS_IN_THE_WAY, "the branch moved on; merge first");
  for (const CheckoutRow& other : checkouts)
    if (other.branch == item.c.branch && other.reserved && other.version != item.c.version)
      throw VcsError(TBS_ST_CHECKOUTS_IN_THE_WAY, "reserved elsewhere");
  run_triggers(r, VOB_TRTYPE_ON_CHECKIN, VOB_TRTYPE_PRE, item.element, std::string(), triggers);
  item.time = site_now();
  if (item.e.mtype == kMtypeFileElement) {
    std::string bytes = read_area_file(item.source);
    item.content = store_content_bytes(r.storage, bytes);
    if ((flags & CMD_CHECKIN_SWITCHES) && !(flags & CMD_CHECKIN_IDENTICAL) &&
        item.content.hash == version_row(r, item.c.pred).content) {
      imsg_print(IMSG_KIND_ERROR, "\"%s\" is identical to its predecessor; it is not checked in.\n",
                 IMSG_NO_CATALOGUE, path);
      throw VcsError(TBS_ST_ERROR, "identical to its predecessor");
    }
    if (flags & CMD_CHECKIN_PTIME) {
      struct stat st;
      if (::lstat(item.source.c_str(), &st) != 0) throw VcsError(tbs_errno2status(errno), "no file");
      item.time = static_cast<long long>(st.st_mtime);
    }
    texts.keep(item, std::move(bytes));
  } else {
    for (long long child : children(r, item.element)) item.names.push_back(object_row(r, child).name);
  }
}

// Whether a check-in of the items removes their files for a caller that takes them away: not where a trigger
// may run a program, which may change a file the caller would then be sent.
bool removes_files(int flags, const std::vector<CheckinItem*>& items) {
  if (!(flags & CMD_CHECKIN_REMOVE_FILE)) return false;
  for (const CheckinItem* item : items)
    if (triggers_watch(item->vob, VOB_TRTYPE_ON_CHECKIN)) return false;
  return true;
}

// A file's checked-in text is staged read-only with its note before the repository changes: it takes the
// file's name once the copy area's record followed, or at the next opening when the process ends between.
// Where the caller takes the file away the note says so instead, and nothing is staged.
void stage_checkin(CheckinItem& item, AreaFolders& folders, bool remove) {
  if (item.e.mtype != kMtypeFileElement) return;
  if (remove) {
    item.text.reset(new StagedAreaFile(ws_area_db(item.area->area.get()), item.area->root, item.rel,
                                       item.e.oid, AfterChange::checked_in, &folders));
    item.bytes.reset();
    return;
  }
  item.text.reset(new StagedAreaFile(ws_area_db(item.area->area.get()), item.area->root, item.rel,
                                     item.vob.storage, item.content.hash, 0444, item.e.oid,
                                     AfterChange::checked_in, item.bytes ? &*item.bytes : nullptr, &folders));
  item.bytes.reset();
}

// Planning decided before the repository was held, and its triggers may have waited for an answer: another
// process may have moved the name, checked in on the branch, cancelled the checkout or reserved the branch
// meanwhile. Every decision that depends on what is stored is made again here, inside the transaction that
// writes the version, so that the version written has the predecessor the checkout started from and checked.
void confirm_checkin(const CheckinItem& item) {
  const VobRecord& r = item.vob;
  confirm_area_name(item.rel, r, item.element);
  bool held = false;
  const std::vector<CheckoutRow> checkouts = checkouts_of(r, item.element);
  for (const CheckoutRow& c : checkouts)
    if (c.version == item.c.version && c.view_uuid == item.area->view.uuid) held = true;
  if (!held) throw VcsError(TBS_ST_NOT_FOUND, "not checked out in the view");
  check_changeable(r, item.c.version);
  if (latest_version(r, item.c.branch) != item.c.pred)
    throw VcsError(TBS_ST_CHECKOUTS_IN_THE_WAY, "the branch moved on; merge first");
  for (const CheckoutRow& other : checkouts)
    if (other.branch == item.c.branch && other.reserved && other.version != item.c.version)
      throw VcsError(TBS_ST_CHECKOUTS_IN_THE_WAY, "reserved elsewhere");
}

// The repository changes of one path; the caller holds the transactions.
void write_checkin(CheckinItem& item, const char* comment) {
  const VobRecord& r = item.vob;
  confirm_checkin(item);
  item.version = add_version(r, item.c.branch, item.content.hash, item.content.size, item.names, item.time);
  add_event(r, item.version, kEventModify, comment ? comment : item.c.comment);
  drop_checkout(r, item.c.version, item.version);
  change_set_checkin(item.c.activity, r.tag, item.c.version, item.version);
}

// The copy areas' records follow the check-in: the new versions are the loaded ones (each area's records in
// one change, its view's rules read once).
void record_checkin(const std::vector<CheckinItem*>& items) {
  std::vector<AreaPath*> done;
  for (CheckinItem* first : items) {
    AreaPath* area = first->area.get();
    if (std::find(done.begin(), done.end(), area) != done.end()) continue;
    done.push_back(area);
    const ConfigSpec spec = view_config_spec(area->view);
    storecommon::SqliteDb& db = ws_area_db(area->area.get());
    // A savepoint: inside a caller's change the record's transaction is the caller's.
    SqliteDb::Savepoint tx(db);
    for (CheckinItem* item : items) {
      if (item->area.get() != area) continue;
      const VobRecord& r = item->vob;
      const Selection sel = select_version(r, spec, item->rel, item->element, area->view.uuid);
      record_loaded_in_area(db, item->rel, item->e.mtype, item->e.oid, object_row(r, item->version).oid,
                            sel.rule, item->content.size, item->time, item->content.hash);
    }
    tx.release();
  }
}

// The files follow the recorded check-in: read-only again, the checked-in text in place (or the file gone for
// a caller that takes it away).
void place_checkin(const std::vector<CheckinItem*>& items, bool removed) {
  // The notes of the placed files go in one change of each copy area's record, after the last file took
  // its name: a note that outlives a file placed already writes the same text again at the next opening.
  std::vector<storecommon::SqliteDb*> areas;
  std::vector<std::unique_ptr<SqliteDb::Savepoint>> forgotten;
  for (CheckinItem* item : items) {
    storecommon::SqliteDb* db = &ws_area_db(item->area->area.get());
    if (std::find(areas.begin(), areas.end(), db) != areas.end()) continue;
    areas.push_back(db);
    forgotten.push_back(std::make_unique<SqliteDb::Savepoint>(*db));
  }
  for (CheckinItem* item : items) {
    if (item->text && removed) {
      item->text->place();
    } else if (item->text) {
      // The file keeps the time of the text checked in: the staged copy takes the name with the time the file
      // (or the caller's contents file) had.
      struct stat st;
      const bool timed = ::lstat(item->source.c_str(), &st) == 0;
      item->text->place();
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      if (timed) ::utimensat(AT_FDCWD, item->file.c_str(), times, AT_SYMLINK_NOFOLLOW);
    } else if (item->e.mtype == kMtypeFileElement) {
      set_file_mode(item->file, 0444);
    }
  }
  for (auto it = forgotten.rbegin(); it != forgotten.rend(); ++it) (*it)->release();
}

void run_checkin_triggers(const std::vector<CheckinItem*>& items) {
  for (CheckinItem* item : items)
    run_triggers(item->vob, VOB_TRTYPE_ON_CHECKIN, VOB_TRTYPE_POST, item->element, std::string());
}

// The copy areas follow the landed check-in, then the triggers after it run. The check-in stands whatever
// the copy areas meet (a view removed meanwhile, say): such a failure is a warning, the notes left for the
// areas' next opening.
void finish_checkin(const std::vector<CheckinItem*>& items, bool removed) {
  after_change("cmd_checkin", [&] {
    record_checkin(items);
    place_checkin(items, removed);
  });
  run_checkin_triggers(items);
}

// `later` for a check-in inside a caller's change (checkout_in_change.h), else null.
int checkin(cmd_checkin_args_t* args, LaterSteps* later) {
  AreaCache areas;
  CheckinTexts texts;
  // Shared with the steps that wait for a caller's change to land.
  auto item = std::make_shared<CheckinItem>();
  plan_checkin(args->path, args->contents ? args->contents[0] : nullptr, args->flags, areas, texts, *item,
               later ? TriggerPart::act : TriggerPart::all);
  const std::vector<CheckinItem*> items{item.get()};
  const bool remove = removes_files(args->flags, items);
  AreaFolders folders;
  stage_checkin(*item, folders, remove);
  {
    // The element's repository and the project repository of its activity's change set change as one.
    std::vector<std::string> storages{item->vob.storage};
    VobRecord pvob;
    if (change_set_repository(item->c.activity, pvob)) storages.push_back(pvob.storage);
    MultiCommit changes;
    hold_in_order(changes, storages);
    write_checkin(*item, args->comment);
    changes.commit(site_db());
  }
  args->version = static_cast<vob_dbid_t>(item->version);
  args->removed = remove ? 1 : 0;
  if (later) {
    // The record follows inside the caller's change; the file once it landed.
    record_checkin(items);
    later->follow([item, remove] { place_checkin({item.get()}, remove); });
    later->trigger([item] { run_checkin_triggers({item.get()}); });
    return 0;
  }
  finish_checkin(items, remove);
  return 0;
}

// Every path is planned first; then each repository and project repository involved takes the changes in a
// transaction of its own, all committed once every path is written, as one change of several repositories
// (site_multi_commit.h): a failure before the commits leaves nothing changed, a process that ends during them
// leaves the change for the next opening to finish.
int checkin_atomic(cmd_checkin_args_t* args) {
  if (!args->paths || args->path_count < 1) throw VcsError(TBS_ST_INVALID, "no paths");
  // Every path meets the repositories' trigger types as the check-in starts, each read once.
  struct HeldTriggerTypes {
    HeldTriggerTypes() { hold_trigger_types(); }
    ~HeldTriggerTypes() { release_trigger_types(); }
  } held_trigger_types;
  AreaCache areas;
  CheckinTexts texts;
  std::vector<std::unique_ptr<CheckinItem>> items;
  for (int i = 0; i < args->path_count; ++i) {
    if (!args->paths[i]) throw VcsError(TBS_ST_INVALID, "no path");
    items.push_back(std::make_unique<CheckinItem>());
    plan_checkin(args->paths[i], args->contents ? args->contents[i] : nullptr, args->flags, areas, texts,
                 *items.back());
  }
  std::vector<CheckinItem*> planned;
  for (auto& item : items) planned.push_back(item.get());
  const bool remove = removes_files(args->flags, planned);
  std::vector<std::string> storages;
  auto involve = [&](const std::string& storage) {
    if (std::find(storages.begin(), storages.end(), storage) == storages.end()) storages.push_back(storage);
  };
  {
    // Every file's note lands in one change of its copy area's record, before any repository changes.
    std::vector<SqliteDb*> areas_noted;
    std::vector<std::unique_ptr<SqliteDb::Savepoint>> notes;
    for (const auto& item : items) {
      SqliteDb& area = ws_area_db(item->area->area.get());
      if (std::find(areas_noted.begin(), areas_noted.end(), &area) != areas_noted.end()) continue;
      areas_noted.push_back(&area);
      notes.push_back(std::make_unique<SqliteDb::Savepoint>(area));
    }
    AreaFolders folders;
    for (const auto& item : items) {
      stage_checkin(*item, folders, remove);
      involve(item->vob.storage);
      VobRecord pvob;
      if (change_set_repository(item->c.activity, pvob)) involve(pvob.storage);
    }
    for (auto it = notes.rbegin(); it != notes.rend(); ++it) (*it)->release();
  }
  MultiCommit changes;
  hold_in_order(changes, storages);
  for (auto& item : items) {
    if (int code = fail_point("cmd_checkin.item")) throw VcsError(code, "test aid");
    write_checkin(*item, args->comment);
  }
  changes.commit(site_db());
  finish_checkin(planned, remove);
  args->version = static_cast<vob_dbid_t>(items.back()->version);
  args->removed = remove ? 1 : 0;
  return 0;
}

int resolve_checkout(const char* path, vob_vob_h_t* vob, vob_dbid_t* version) {
  Target t;
  const std::string plain = element_form(path);
  find_target(plain.c_str(), t, AreaUse::read);
  CheckoutRow c;
  if (!held_in_view(t, c)) return TBS_ST_NOT_FOUND;
  if (vob) *vob = vob_handle_of(t.vob);
  if (version) *version = static_cast<vob_dbid_t>(c.version);
  return 0;
}

}  // namespace

void cancel_checkout(const VobRecord& r, const CheckoutRow& c) {
  drop_checkout(r, c.version);
  add_event(r, c.element, kEventModify, "uncheckout");
  change_set_uncheckout(c.activity, r.tag, c.version);
}

void LaterSteps::run(const char* name) {
  std::exception_ptr refused;
  for (const Step& step : steps_) {
    if (step.follows) {
      after_change(name, step.body);
    } else if (!refused) {
      try {
        step.body();
      } catch (...) {
        refused = std::current_exception();
      }
    }
  }
  if (refused) std::rethrow_exception(refused);
}

int checkout_in_change(cmd_checkout_args_t* args, LaterSteps& later) {
  if (!args || args->kind != CMD_CHECKOUT_KIND) return TBS_ST_INVALID;
  return vcs_call("cmd_checkout", [&]() -> int { return checkout(args, &later); });
}

int checkin_in_change(cmd_checkin_args_t* args, LaterSteps& later) {
  if (!args || args->kind != CMD_CHECKIN_KIND || (args->flags & CMD_CHECKIN_ATOMIC)) return TBS_ST_INVALID;
  return vcs_call("cmd_checkin", [&]() -> int { return checkin(args, &later); });
}

}  // namespace vcstore

using namespace vcstore;

int cmd_checkout(cmd_checkout_args_t* args) {
  if (!args || args->kind != CMD_CHECKOUT_KIND) return TBS_ST_INVALID;
  return vcs_call("cmd_checkout", [&]() -> int {
    if (int code = fail_point("cmd_checkout")) return code;
    return checkout(args, nullptr);
  });
}

int cmd_checkin(cmd_checkin_args_t* args) {
  if (!args || args->kind != CMD_CHECKIN_KIND) return TBS_ST_INVALID;
  return vcs_call("cmd_checkin", [&]() -> int {
    if (int code = fail_point("cmd_checkin")) return code;
    return (args->flags & CMD_CHECKIN_ATOMIC) ? checkin_atomic(args) : checkin(args, nullptr);
  });
}

int cmd_uncheckout(cmd_checkin_args_t* args) {
  if (!args || args->kind != CMD_UNCHECKOUT_KIND) return TBS_ST_INVALID;
  return vcs_call("cmd_uncheckout", [&]() -> int {
    if (int code = fail_point("cmd_uncheckout")) return code;
    return uncheckout(args);
  });
}

int cmd_resolve_checkout(const char* path, int, int, vob_vob_h_t* vob, vob_dbid_t* version) {
  if (!path) return TBS_ST_INVALID;
  return vcs_call("cmd_resolve_checkout", [&]() -> int {
    if (int code = fail_point("cmd_resolve_checkout")) return code;
    return resolve_checkout(path, vob, version);
  });
}
