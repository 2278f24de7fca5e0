#include "platform/vcstore/oxa/oxa_config.h"

#include "platform/storecommon/sqlite_write_transactions.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/config_spec.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace vcstore {
namespace {

// "\sample" as the first names of a path in a view ("sample").
std::string tag_path(const std::string& tag) {
  std::string out;
  for (char c : tag) out += c == '\\' ? '/' : c;
  while (!out.empty() && out[0] == '/') out.erase(0, 1);
  return out;
}

VobRecord component_vob(const VobRecord& pvob, long long component, long long& root) {
  std::string tag;
  root = component_root(pvob, component, &tag);
  VobRecord elements;
  if (!find_vob_by_tag(tag, elements)) throw VcsError(TBS_ST_NOT_FOUND, "the component's repository is gone");
  return elements;
}

std::string trimmed(const std::string& line) {
  size_t a = line.find_first_not_of(" \t\r");
  size_t b = line.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : line.substr(a, b - a + 1);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The spec's "oxa" block (its lines, "oxa" and "end oxa" included) and the user's lines outside it.
void split_oxa(const std::string& spec, std::string& block, std::string& user) {
  bool inside = false;
  for (const std::string& line : lines_of(spec)) {
    std::string t = trimmed(line);
    if (t == "oxa") inside = true;
    if (inside)
      block += line + "\n";
    else
      user += line + "\n";
    if (t == "end oxa") inside = false;
  }
}

bool oxa_block_is(const std::string& generated, const std::string& spec) {
  std::string block, user;
  split_oxa(spec, block, user);
  return block == generated;
}

}  // namespace

namespace {

std::string generate_stream_rules(const VobRecord& pvob, long long stream);

// Whether this process's connection to the repository's metadata holds a change not yet committed.
bool in_write_transaction(const std::string& storage) {
  return storecommon::holds_write_transaction(vob_meta_db(storage).handle());
}

}  // namespace

SharedText stream_config_rules(const VobRecord& pvob, long long stream) {
  // The rules read every version of the stream's foundation (thousands in a large view), and every request
  // of a stream's view asks whether the view is in sync with them. They are made again only when one of
  // the repositories they read changed them: the key holds each one's counter of such changes (renames,
  // moves, removals, any change of the streams and baselines; site_db.h), read before the rules are made,
  // so that kept rules are at least as new as their key and a change by any process after the key was read
  // makes the next key differ. Rules made inside a change of this process's own to one of them are not kept:
  // the change may be taken back, and another process's change could then bring the counter to the same
  // value with other rules.
  struct Kept {
    std::string key;
    SharedText rules;
  };
  static auto* kept = new std::vector<Kept>();
  ensure_oxa(pvob);
  std::string key = home() + '\n' + pvob.storage + '\n' + pvob.tag + '\n' + std::to_string(stream) + ' ' +
                    std::to_string(rules_generation_of(pvob.storage));
  bool in_change = in_write_transaction(pvob.storage);
  for (long long b : foundation(pvob, stream)) {
    long long root = 0;
    const VobRecord elements = component_vob(pvob, baseline_row(pvob, b).component, root);
    key += '\n' + elements.storage + '\n' + elements.tag + '\n' +
           std::to_string(rules_generation_of(elements.storage));
    in_change = in_change || in_write_transaction(elements.storage);
  }
  for (size_t i = 0; i < kept->size(); ++i) {
    if ((*kept)[i].key != key) continue;
    std::rotate(kept->begin(), kept->begin() + static_cast<std::ptrdiff_t>(i),
                kept->begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return kept->front().rules;
  }
  SharedText rules = generate_stream_rules(pvob, stream);
  if (in_change) return rules;
  // The streams of the few views a process serves.
  constexpr size_t kKeptStreams = 4;
  if (kept->size() == kKeptStreams) kept->pop_back();
  kept->insert(kept->begin(), Kept{std::move(key), rules});
  return rules;
}

namespace {

std::string generate_stream_rules(const VobRecord& pvob, long long stream) {
  ensure_oxa(pvob);
  StreamRow s = stream_row(pvob, stream);
  std::string name = oxa_row(pvob, stream).name;
  std::vector<long long> baselines = s.integration ? recommended(pvob, stream) : foundation(pvob, stream);
  std::string text = "oxa\n";
  for (long long b : baselines)
    text += "# baseline baseline:" + oxa_row(pvob, b).name + "@" + pvob.tag + "\n";
  text += "select * checkedout\n";
  if (s.integration) return text + "select * latest /" + kMainBranchType + "\nend oxa\n";
  text += "select * latest /" + std::string(kMainBranchType) + "/" + name + "\n";
  for (long long b : foundation(pvob, stream)) {
    long long root = 0;
    VobRecord elements = component_vob(pvob, baseline_row(pvob, b).component, root);
    for (long long v : baseline_versions(pvob, b)) {
      VersionRow row = version_row(elements, v);
      std::string rel = element_path(elements, row.element);
      std::string path = tag_path(elements.tag) + (rel.empty() ? "" : "/" + rel);
      text += "select " + path + " version " + version_id(elements, v) + " newbranch " + name + "\n";
    }
  }
  return text + "select * latest /" + kMainBranchType + " newbranch " + name + "\nend oxa\n";
}

}  // namespace

std::string augment_config_spec(const std::string& generated, const std::string& spec) {
  std::string block, user;
  split_oxa(spec, block, user);
  return generated + user;
}

bool config_spec_in_sync(const SharedText& generated, const SharedText& spec) {
  if (generated.source() == nullptr || spec.source() == nullptr)
    return oxa_block_is(generated.str(), spec.str());
  struct Kept {
    std::shared_ptr<const std::string> generated, spec;
    bool answer = false;
  };
  // The views of the few streams a process serves.
  constexpr size_t kKept = 4;
  thread_local std::vector<Kept> kept;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].generated != generated.source() || kept[i].spec != spec.source()) continue;
    std::rotate(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(i),
                kept.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return kept.front().answer;
  }
  const bool answer = oxa_block_is(generated.str(), spec.str());
  if (kept.size() == kKept) kept.pop_back();
  kept.insert(kept.begin(), Kept{generated.source(), spec.source(), answer});
  return answer;
}

void config_spec_user_text(const std::string& spec, std::string& version_rules, std::string& load_rules) {
  std::string block, user;
  split_oxa(spec, block, user);
  version_rules.clear();
  load_rules.clear();
  for (const std::string& line : lines_of(user)) {
    size_t start = line.find_first_not_of(" \t");
    bool load = start != std::string::npos && line.compare(start, 4, "load") == 0;
    (load ? load_rules : version_rules) += line + "\n";
  }
}

std::vector<long long> stream_component_versions(const VobRecord& pvob, long long stream,
                                                 long long component) {
  long long root = 0;
  VobRecord elements = component_vob(pvob, component, root);
  ConfigSpec spec = parse_config_spec(stream_config_rules(pvob, stream));
  std::vector<long long> out;
  std::set<long long> met;
  std::vector<std::pair<long long, std::string>> todo{{root, std::string()}};
  while (!todo.empty()) {
    auto [element, rel] = todo.back();
    todo.pop_back();
    if (!met.insert(element).second) throw VcsError(TBS_ST_ERROR, "an element met twice");
    std::string path = tag_path(elements.tag) + (rel.empty() ? "" : "/" + rel);
    Selection sel = select_version(elements, spec, path, element, std::string());
    if (!sel.version) continue;
    out.push_back(sel.version);
    if (object_row(elements, element).mtype != kMtypeDirElement) continue;
    for (long long child : visible_children(elements, element)) {
      std::string name = object_row(elements, child).name;
      todo.push_back({child, rel.empty() ? name : rel + "/" + name});
    }
  }
  return out;
}

namespace {

// The repository and activity a selector names; false when it names none.
bool activity_of_selector(const std::string& selector, VobRecord& pvob, long long& activity) {
  vob_vob_h_t vobh = nullptr;
  vob_dbid_t dbid = 0;
  if (selector.empty() || cmd_resolve_general(selector.c_str(), 0, 0, 0, &vobh, &dbid, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr))
    return false;
  pvob = vob_handle_record(vobh);
  OxaRow row;
  if (!find_oxa_row(pvob, static_cast<long long>(dbid), row) || row.kind != kOxaActivity) return false;
  activity = row.dbid;
  return true;
}

void remove_from_change_set(const VobRecord& pvob, long long activity, const std::string& vob_tag,
                            long long version) {
  SqliteStmt q(vob_meta_db(pvob.storage).handle(),
               "DELETE FROM change_set WHERE activity = ?1 AND vob = ?2 AND version = ?3");
  q.bind(1, activity).bind_utf8(2, vob_tag).bind(3, version).run();
}

}  // namespace

void change_set_checkout(const std::string& activity, const std::string& vob_tag, long long version) {
  VobRecord pvob;
  long long a = 0;
  if (activity_of_selector(activity, pvob, a)) add_to_change_set(pvob, a, vob_tag, version);
}

void change_set_checkin(const std::string& activity, const std::string& vob_tag, long long checkout,
                        long long version) {
  VobRecord pvob;
  long long a = 0;
  if (!activity_of_selector(activity, pvob, a)) return;
  remove_from_change_set(pvob, a, vob_tag, checkout);
  add_to_change_set(pvob, a, vob_tag, version);
}

void change_set_uncheckout(const std::string& activity, const std::string& vob_tag, long long checkout) {
  VobRecord pvob;
  long long a = 0;
  if (activity_of_selector(activity, pvob, a)) remove_from_change_set(pvob, a, vob_tag, checkout);
}

bool change_set_repository(const std::string& activity, VobRecord& pvob) {
  long long a = 0;
  return activity_of_selector(activity, pvob, a);
}

bool stream_of_selector(const std::string& selector, VobRecord& pvob, long long& stream) {
  vob_vob_h_t vobh = nullptr;
  vob_dbid_t dbid = 0;
  if (cmd_resolve_general(selector.c_str(), 0, 0, 0, &vobh, &dbid, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr))
    return false;
  pvob = vob_handle_record(vobh);
  OxaRow row;
  if (!find_oxa_row(pvob, static_cast<long long>(dbid), row) || row.kind != kOxaStream) return false;
  stream = row.dbid;
  return true;
}

}  // namespace vcstore
