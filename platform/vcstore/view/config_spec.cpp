#include "platform/vcstore/view/config_spec.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/view/copy_area_confine.h"
#include "platform/vcstore/vob/vob_model.h"

#include <fnmatch.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace vcstore {
namespace {

std::string trimmed_pattern(std::string pattern) {
  for (char& c : pattern)
    if (c == '\\') c = '/';
  while (pattern.size() > 1 && pattern[0] == '/') pattern.erase(0, 1);
  return pattern;
}

// The rest of a rule line after its first word when it stands inside double quotes, which a path holding a
// blank or a tab needs: "load "src/my notes"".
bool quoted_argument(const std::string& line, std::string& out) {
  const size_t open = line.find('"');
  const size_t close = line.find_last_not_of(" \t");
  if (open == std::string::npos || close == std::string::npos || close <= open + 1 || line[close] != '"')
    return false;
  out = line.substr(open + 1, close - open - 1);
  return out.find('"') == std::string::npos;
}

// A scope as the readers of load rules take it: "/" separators, no leading, trailing or repeated ones, no "."
// names; 1072 for ".." or nothing.
std::string load_scope(const std::string& written) {
  std::string out, name;
  for (char c : written + "/") {
    if (c != '/' && c != '\\') {
      name += c;
      continue;
    }
    if (name == "..") throw VcsError(TBS_ST_INVALID, "a load rule climbs out of the view root");
    if (!name.empty() && name != ".") out += (out.empty() ? "" : "/") + name;
    name.clear();
  }
  if (out.empty()) throw VcsError(TBS_ST_INVALID, "a load rule without a scope");
  return out;
}

// What `read` makes of a config spec's text. A request over a long item list reads its view's spec again for
// every item, and the reading costs more than the rest of most look-ups; what the text says depends on the
// text alone: the last text this thread read is kept with what it says. A text that cannot be read is read
// (and refused) every time.
template <class Value, Value (*read)(const std::string&)>
Value read_once(const std::string& text) {
  struct Last {
    bool held = false;
    std::string text;
    Value value;
  };
  thread_local Last last;
  if (last.held && last.text == text) return last.value;
  Value value = read(text);
  last.held = false;
  last.text = text;
  last.value = value;
  last.held = true;
  return value;
}

// The same for a shared text, found by its object (SharedText::source) instead of by comparing the text: a
// stream's view holds a rule a file, and its record hands out one object while its spec is unchanged. The
// last few objects a thread read (a view's spec and its stream's rules) are kept, each with the reading.
template <class Value, Value (*read)(const std::string&)>
Value read_once(const SharedText& text) {
  if (text.source() == nullptr) return read_once<Value, read>(text.str());
  struct Kept {
    std::shared_ptr<const std::string> source;
    Value value;
  };
  constexpr size_t kKept = 4;
  thread_local std::vector<Kept> kept;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].source != text.source()) continue;
    std::rotate(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(i),
                kept.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return kept.front().value;
  }
  Value value = read(text.str());
  if (kept.size() == kKept) kept.pop_back();
  kept.insert(kept.begin(), Kept{text.source(), value});
  return value;
}

// The words of a rule line without its comment.
std::vector<std::string> rule_words(const std::string& line) {
  std::istringstream in(line.substr(0, line.find('#')));
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The scope a load rule names as written (its quotes removed); false for a line that is no load rule, 1072
// for a load rule that cannot be read.
bool load_rule_scope(std::string line, std::string& scope) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::vector<std::string> words = rule_words(line);
  if (words.empty() || words[0] != "load") return false;
  line.erase(std::min(line.find('#'), line.size()));
  if (words.size() == 2 && words[1].front() != '"') {
    scope = words[1];
    return true;
  }
  if (quoted_argument(line, scope)) return true;
  throw VcsError(TBS_ST_INVALID, "a load rule that cannot be read");
}

std::vector<std::string> read_load_scopes(const std::string& text) {
  std::vector<std::string> scopes;
  std::istringstream lines(text);
  std::string written;
  for (std::string line; std::getline(lines, line);) {
    if (!load_rule_scope(line, written)) continue;
    const std::string scope = load_scope(written);
    if (std::find(scopes.begin(), scopes.end(), scope) == scopes.end()) scopes.push_back(scope);
  }
  return scopes;
}

}  // namespace

std::vector<std::string> config_spec_load_scopes(const std::string& text) {
  return read_once<std::vector<std::string>, read_load_scopes>(text);
}

std::vector<std::string> config_spec_load_scopes(const SharedText& text) {
  return read_once<std::vector<std::string>, read_load_scopes>(text);
}

std::string config_spec_with_load_rules(const std::string& text, const std::vector<std::string>& scopes,
                                        bool replace) {
  std::string out;
  std::vector<std::string> held;
  std::istringstream lines(text);
  std::string written;
  for (std::string line; std::getline(lines, line);) {
    if (load_rule_scope(line, written)) {
      if (replace) continue;
      held.push_back(load_scope(written));
    }
    out += line + "\n";
  }
  for (const std::string& given : scopes) {
    std::string scope = given;
    while (!scope.empty() && (scope.back() == '/' || scope.back() == '\\')) scope.pop_back();
    for (unsigned char c : scope)
      if ((c < 0x20 && c != '\t') || c == 0x7f || c == '"' || c == '#')
        throw VcsError(TBS_ST_INVALID, "a scope no load rule can hold");
    const std::string key = load_scope(scope);
    if (std::find(held.begin(), held.end(), key) != held.end()) continue;
    held.push_back(key);
    const bool quoted = scope.find_first_of(" \t") != std::string::npos;
    out += "load " + (quoted ? "\"" + scope + "\"" : scope) + "\n";
  }
  return out;
}

namespace {

ConfigSpec read_config_spec(const std::string& text) {
  ConfigSpec spec;
  std::istringstream lines(text);
  bool in_oxa = false;
  int number = 0;
  std::string argument;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) continue;
    auto bad = [&]() { return VcsError(TBS_ST_INVALID, "config spec line " + std::to_string(number)); };
    if (words[0] == "oxa" && words.size() == 1) {
      if (in_oxa) throw bad();
      in_oxa = true;
    } else if (words[0] == "end" && words.size() == 2 && words[1] == "oxa") {
      if (!in_oxa) throw bad();
      in_oxa = false;
    } else if (words[0] == "load") {
      try {
        if (load_rule_scope(line, argument)) spec.loads.push_back(load_scope(argument));
      } catch (const VcsError&) {
        throw bad();
      }
    } else if (words[0] == "select" && words.size() >= 3) {
      ConfigRule rule;
      rule.pattern = trimmed_pattern(words[1]);
      rule.oxa = in_oxa;
      size_t next = 3;
      if (words[2] == "checkedout") {
        rule.kind = ConfigRule::kCheckedOut;
      } else if (words.size() >= 4 &&
                 (words[2] == "latest" || words[2] == "label" || words[2] == "version")) {
        rule.kind = words[2] == "latest"  ? ConfigRule::kLatest
                    : words[2] == "label" ? ConfigRule::kLabel
                                          : ConfigRule::kVersion;
        rule.arg = words[3];
        for (char& c : rule.arg)
          if (c == '\\') c = '/';
        next = 4;
      } else {
        throw bad();
      }
      if (words.size() == next + 2 && words[next] == "newbranch") {
        rule.newbranch = words[next + 1];
      } else if (words.size() != next) {
        throw bad();
      }
      spec.rules.push_back(rule);
    } else {
      throw bad();
    }
  }
  if (in_oxa) throw VcsError(TBS_ST_INVALID, "config spec: \"oxa\" without \"end oxa\"");
  return spec;
}

}  // namespace

ConfigSpec parse_config_spec(const std::string& text) {
  return read_once<ConfigSpec, read_config_spec>(text);
}

ConfigSpec parse_config_spec(const SharedText& text) { return read_once<ConfigSpec, read_config_spec>(text); }

void check_config_spec(const std::string& text) {
  for (const std::string& scope : parse_config_spec(text).loads)
    if (names_area_metadata(scope))
      throw VcsError(TBS_ST_INVALID, "a load rule names the copy area's metadata");
}

bool config_pattern_matches(const std::string& pattern, const std::string& path) {
  if (pattern == "*") return true;
  if (pattern.size() >= 4 && pattern.compare(pattern.size() - 4, 4, "/...") == 0) {
    std::string folder = pattern.substr(0, pattern.size() - 4);
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
  }
  if (pattern.find('/') == std::string::npos) {
    size_t slash = path.rfind('/');
    return fnmatch(pattern.c_str(), path.c_str() + (slash == std::string::npos ? 0 : slash + 1), 0) == 0;
  }
  return fnmatch(pattern.c_str(), path.c_str(), FNM_PATHNAME) == 0;
}

struct ConfigRules::Body {
  std::vector<ConfigRule> rules;
  // The rules whose pattern is matched as a pattern, and those whose pattern names one whole path (holding
  // a "/") or one last name, by that text: a pattern without wildcards matches that text alone.
  std::vector<size_t> matched;
  std::unordered_map<std::string, std::vector<size_t>> by_path, by_name;
};

size_t ConfigRules::size() const { return body_ ? body_->rules.size() : 0; }

const ConfigRule& ConfigRules::operator[](size_t at) const { return body_->rules[at]; }

void ConfigRules::push_back(const ConfigRule& rule) {
  if (!body_)
    body_ = std::make_shared<Body>();
  else if (body_.use_count() > 1)
    body_ = std::make_shared<Body>(*body_);
  const size_t at = body_->rules.size();
  body_->rules.push_back(rule);
  const std::string& pattern = rule.pattern;
  const bool folder_tree = pattern.size() >= 4 && pattern.compare(pattern.size() - 4, 4, "/...") == 0;
  if (pattern.empty() || folder_tree || pattern.find_first_of("*?[\\") != std::string::npos)
    body_->matched.push_back(at);
  else if (pattern.find('/') != std::string::npos)
    body_->by_path[pattern].push_back(at);
  else
    body_->by_name[pattern].push_back(at);
}

void ConfigRules::candidates(const std::string& path, std::vector<size_t>& out) const {
  out.clear();
  if (!body_) return;
  out = body_->matched;
  auto named = body_->by_path.find(path);
  if (named != body_->by_path.end()) out.insert(out.end(), named->second.begin(), named->second.end());
  const size_t slash = path.rfind('/');
  named = body_->by_name.find(path.substr(slash == std::string::npos ? 0 : slash + 1));
  if (named != body_->by_name.end()) out.insert(out.end(), named->second.begin(), named->second.end());
  std::sort(out.begin(), out.end());
}

std::string format_config_rule(const ConfigRule& rule) {
  static const char* const kinds[] = {"checkedout", "latest", "label", "version"};
  std::string text = "select " + rule.pattern + " " + kinds[rule.kind];
  if (rule.kind != ConfigRule::kCheckedOut) text += " " + rule.arg;
  if (!rule.newbranch.empty()) text += " newbranch " + rule.newbranch;
  return text;
}

Selection select_version(const VobRecord& vob, const ConfigSpec& spec, const std::string& path,
                         long long element, const std::string& view_uuid) {
  std::vector<size_t> candidates;
  spec.rules.candidates(path, candidates);
  for (size_t i : candidates) {
    const ConfigRule& rule = spec.rules[i];
    if (!config_pattern_matches(rule.pattern, path)) continue;
    long long found = 0;
    switch (rule.kind) {
      case ConfigRule::kCheckedOut:
        for (const CheckoutRow& c : checkouts_of(vob, element))
          if (c.view_uuid == view_uuid) found = c.version;
        break;
      case ConfigRule::kLatest: {
        long long branch = branch_by_path(vob, element, rule.arg);
        if (branch) found = latest_version(vob, branch);
        break;
      }
      case ConfigRule::kLabel: {
        long long type = find_type(vob, kMtypeLabelType, rule.arg);
        if (type) found = labelled_version(vob, element, type);
        break;
      }
      case ConfigRule::kVersion: found = version_by_id(vob, element, rule.arg); break;
    }
    if (found) return {found, static_cast<int>(i)};
  }
  return {};
}

}  // namespace vcstore
