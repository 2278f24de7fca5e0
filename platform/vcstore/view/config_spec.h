// The config-spec rule language of a view and its evaluation against a repository's model.
//
//   select <pattern> checkedout
//   select <pattern> latest <branch path>          e.g. latest /trunk/dev
//   select <pattern> label <label>
//   select <pattern> version <version id>          e.g. version /trunk/3
//     (each select rule may end with "newbranch <branch type>": a checkout through it first makes the branch)
//   load <scope>                                   a scope holding blanks inside double quotes
//   oxa / end oxa                                   around rules generated from a stream
//   # a comment
//
// Patterns match a path relative to the view root ("sample/src/a.c"): "*" any path, "<folder>/*" the
// folder's entries, "<folder>/..." the folder and its subtree, a pattern without "/" the last name (with
// "*" and "?"), any other the whole path. The first select rule that matches a path and selects a version
// of its element wins; rule indexes count the select rules from 0.
#ifndef VCSTORE_CONFIG_SPEC_H
#define VCSTORE_CONFIG_SPEC_H

#include "platform/vcstore/site/site_registry.h"

#include <memory>
#include <string>
#include <vector>

namespace vcstore {

struct ConfigRule {
  enum Kind { kCheckedOut, kLatest, kLabel, kVersion } kind = kLatest;
  std::string pattern;
  std::string arg;        // branch path, label or version id
  std::string newbranch;  // branch type made on checkout, or empty
  bool oxa = false;       // between "oxa" and "end oxa"
};

// The select rules of a spec in their order. A stream's spec holds a rule for each version of its foundation,
// thousands in a large view, and a request over a long item list copies its view's spec and looks a version
// up through it at every item: copies share the rules (a change to a shared list copies it first), and the
// rules that name one whole path or one last name are found through an index by that path or name, so that
// neither the copy nor the look-up grows with the number of such rules.
class ConfigRules {
 public:
  size_t size() const;
  bool empty() const { return size() == 0; }
  const ConfigRule& operator[](size_t at) const;
  void push_back(const ConfigRule& rule);
  // The indexes, in ascending order, of the rules whose pattern may match `path`: every rule with a
  // pattern of wildcards or of a folder's subtree, and those naming the path or its last name.
  void candidates(const std::string& path, std::vector<size_t>& out) const;

 private:
  struct Body;
  std::shared_ptr<Body> body_;
};

struct ConfigSpec {
  ConfigRules rules;
  std::vector<std::string> loads;
};

// Reads a config spec; VcsError 1072 naming the line for one it cannot read.
ConfigSpec parse_config_spec(const std::string& text);
// The same for a view's spec or a stream's rules as they are shared: found again by the text's object, never
// by comparing the text, which holds a rule a file in a stream's view.
ConfigSpec parse_config_spec(const SharedText& text);
inline ConfigSpec parse_config_spec(const char* text) { return parse_config_spec(std::string(text)); }
// What every writer of a view's config spec asks before the spec is stored: the whole text reads (each rule
// one of the forms above, each load rule's scope below the view root) and no load rule names the copy
// area's metadata folder. VcsError 1072 otherwise. A spec stored unread would fail every later use of the
// view: a request that brings one is refused with the old spec kept.
void check_config_spec(const std::string& text);

// The load rules of a view's config spec are the one record of what its copy area loads: every reader of the
// scopes and every writer of them goes through these two.
//
// The scopes of the load rules, in order and each once: paths below the view root with "/" separators and no
// leading, trailing or repeated ones, no "." names. Only the load rules are read (a spec whose other lines
// cannot be read still has its scopes); VcsError 1072 for a load rule that cannot be read or whose scope
// climbs out of the view root.
std::vector<std::string> config_spec_load_scopes(const std::string& text);
std::vector<std::string> config_spec_load_scopes(const SharedText& text);
inline std::vector<std::string> config_spec_load_scopes(const char* text) {
  return config_spec_load_scopes(std::string(text));
}
// The config spec with one load rule per scope not held yet, after its other lines, which stay as they are;
// with `replace` its load rules go first. A scope is written as given without trailing separators, inside
// double quotes when it holds a blank or a tab. VcsError 1072 for a scope no load rule can hold (a double
// quote, "#", a control character, nothing) or that climbs out of the view root.
std::string config_spec_with_load_rules(const std::string& text, const std::vector<std::string>& scopes,
                                        bool replace);
bool config_pattern_matches(const std::string& pattern, const std::string& path);
// The rule as the view shows it ("select * latest /trunk").
std::string format_config_rule(const ConfigRule& rule);

struct Selection {
  long long version = 0;  // 0: no rule selects a version
  int rule = -1;
};

// The version of `element` (at `path` in the view) the rules select for the view of that uuid.
Selection select_version(const VobRecord& vob, const ConfigSpec& spec, const std::string& path,
                         long long element, const std::string& view_uuid);

}  // namespace vcstore

#endif  // VCSTORE_CONFIG_SPEC_H
