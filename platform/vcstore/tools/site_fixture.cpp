/*
 * Turns an XML description of a site into a FixtureSite and throws a FixtureError at the first
 * problem it finds. The file entry point loads the bytes and hands them on with the fixture's
 * folder; the text entry point parses them and gives the root element to read_site. There, Node
 * hands out attributes and child elements, RepositoryReader collects the types, elements,
 * hyperlinks and locks of one VOB, and read_oxa reads the objects of a project repository. Regions
 * and groups are read first, then users, then VOBs and views in document order, so most references
 * must point backwards. A VOB's admin, the master of a branch and the contents of version files
 * are settled later, once what they depend on has been read.
 */
#include "platform/vcstore/tools/site_fixture.h"

#include "platform/storecommon/xml_parser_setup.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_registry.h"

#include <unicode/unistr.h>
#include <xercesc/dom/DOM.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace vcstore {
namespace {

namespace x = xercesc;

// Null gives an empty string. The -1 length with the true flag tells ICU that the text ends at its
// NUL, so it must be terminated.
std::string utf8(const XMLCh* text) {
  if (!text) return std::string();
  std::string out;
  icu::UnicodeString(true, reinterpret_cast<const UChar*>(text), -1).toUTF8String(out);
  return out;
}

// Widens char by char without decoding, which is right for ASCII only. That is enough for the
// attribute names written as literals in this code.
std::u16string wide(const char* text) {
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

// One element being read: attributes are taken one by one and any left over is refused, so that a misspelt
// attribute is reported instead of ignored.
class Node {
 public:
  // The element is borrowed, so the DOM document must outlive the Node and the Nodes made by
  // children().
  Node(const x::DOMElement* element, std::string where) : element_(element), where_(std::move(where)) {}

  // The name counts as taken even when the attribute is absent. The fallback stands in for an
  // absent attribute only: count="" yields an empty string, not the default.
  std::string get(const char* name, const std::string& fallback = std::string()) {
    taken_.insert(name);
    std::u16string key = wide(name);
    const XMLCh* k = reinterpret_cast<const XMLCh*>(key.c_str());
    return element_->hasAttribute(k) ? utf8(element_->getAttribute(k)) : fallback;
  }

  // Does not mark the name as taken, so a caller must also get() the attribute before done(), or
  // it is refused as unexpected.
  bool has(const char* name) {
    std::u16string key = wide(name);
    return element_->hasAttribute(reinterpret_cast<const XMLCh*>(key.c_str()));
  }

  // An attribute that is present but empty is refused just like a missing one.
  std::string required(const char* name) {
    std::string value = get(name);
    if (value.empty()) fail(std::string("missing or empty attribute '") + name + "'");
    return value;
  }

  // The fallback is turned into text and takes the same path as a given value. A present but empty
  // attribute is neither "true" nor "false" and is refused.
  bool flag(const char* name, bool fallback) {
    std::string value = get(name, fallback ? "true" : "false");
    if (value != "true" && value != "false")
      fail(std::string("attribute '") + name + "' must be true or false");
    return value == "true";
  }

  std::vector<Node> children(std::initializer_list<const char*> allowed) {
    // Checking for leftovers here means a caller has to read all of the element's own attributes
    // before asking for its children.
    done();
    std::vector<Node> out;
    for (const x::DOMNode* n = element_->getFirstChild(); n; n = n->getNextSibling()) {
      if (n->getNodeType() == x::DOMNode::ELEMENT_NODE) {
        const auto* child = static_cast<const x::DOMElement*>(n);
        std::string name = utf8(child->getTagName());
        bool ok = false;
        for (const char* a : allowed) ok = ok || name == a;
        if (!ok) fail("unexpected element <" + name + ">");
        // The child's path ends in " / " and its tag name. Callers get the tag back by cutting
        // after the last space, which works because XML names hold no spaces; a change to this
        // format breaks each of those places.
        out.emplace_back(child, where_ + " / " + name);
      } else if (n->getNodeType() == x::DOMNode::TEXT_NODE) {
        // Blanks and line breaks between child elements are layout and are skipped; other text
        // there is an error.
        if (utf8(n->getNodeValue()).find_first_not_of(" \t\r\n") != std::string::npos)
          fail("unexpected text");
      } else if (n->getNodeType() != x::DOMNode::COMMENT_NODE) {
        // Comments are passed over, while remaining node kinds such as processing instructions are
        // refused.
        fail("unexpected content");
      }
    }
    return out;
  }

  // The text of an element that holds text only.
  std::string text() {
    done();
    for (const x::DOMNode* n = element_->getFirstChild(); n; n = n->getNextSibling())
      if (n->getNodeType() == x::DOMNode::ELEMENT_NODE) fail("unexpected element inside text");
    // The text is returned untrimmed, so line breaks next to the tags become part of a version's
    // contents or a config spec.
    return utf8(element_->getTextContent());
  }

  // Compares the attributes present with the names asked for so far, so it belongs after the last
  // get(). children() and text() call it themselves; an element read by attributes alone needs an
  // explicit call.
  void done() const {
    const x::DOMNamedNodeMap* attributes = element_->getAttributes();
    for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i) {
      std::string name = utf8(attributes->item(i)->getNodeName());
      if (!taken_.count(name)) fail("unexpected attribute '" + name + "'");
    }
  }

  // The message starts with the element's path, as in "site / vob / element: unknown branch 'x'".
  // Being noreturn, it lets callers use a looked-up iterator right after the check without an
  // else.
  [[noreturn]] void fail(const std::string& what) const { throw FixtureError(where_ + ": " + what); }
  const std::string& where() const { return where_; }

 private:
  const x::DOMElement* element_;
  std::string where_;
  // Names asked for, whether or not the element has them.
  std::set<std::string> taken_;
};

// Names become folder names and registry keys: letters, digits, ".", "_", "-".
std::string plain(Node& node, const char* attribute) {
  std::string value = node.required(attribute);
  try {
    // The check reports a bad name by throwing VcsError; it is turned into a FixtureError here so
    // that the message names the element and the attribute.
    check_view_tag(value);
  } catch (const VcsError&) {
    node.fail(std::string("attribute '") + attribute + "' must be letters, digits, '.', '_' or '-'");
  }
  return value;
}

// Checks and records in one step: insert() reports false for a name already in the set, so callers
// do not add the name themselves.
template <class T>
void unique(Node& node, std::set<std::string>& seen, const std::string& name, const T& what) {
  if (!seen.insert(name).second) node.fail(std::string(what) + " '" + name + "' given twice");
}

// Splits at whitespace. Leading, trailing and repeated blanks yield no empty words, and an empty
// text yields an empty list.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A path below a repository root or a copy-area root: names of letters, digits, ".", "_", "-", "+"
// separated by "/".
std::string relative_path(Node& node, const char* attribute) {
  std::string value = node.required(attribute);
  std::string name;
  // Runs one step past the end so that the last name is checked by the same branch as the others.
  // For "src/a.c" the check sees "src" at i = 3 and "a.c" at i = 7, the size of the text.
  for (size_t i = 0; i <= value.size(); ++i) {
    if (i == value.size() || value[i] == '/') {
      // An empty name comes from a leading, trailing or doubled slash. Refusing "." and ".." as
      // well keeps the path below its root and gives each place one spelling. The cast below is
      // needed because isalnum is undefined for negative char values.
      bool ok = !name.empty() && name != "." && name != "..";
      for (char c : name)
        ok = ok &&
             (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == '+');
      if (!ok) node.fail(std::string("attribute '") + attribute + "' must be names separated by '/'");
      name.clear();
    } else {
      name += value[i];
    }
  }
  return value;
}

// An absent or empty attribute gives the fallback unchecked; a value must lie in 0 to 0777.
int octal_mode(Node& node, const char* attribute, int fallback) {
  std::string text = node.get(attribute);
  if (text.empty()) return fallback;
  size_t used = 0;
  int mode = -1;
  try {
    // stoi stops at the first character that is not an octal digit, so `used` is compared with the
    // length afterwards. "0775" uses all 4 characters and gives 509; "0758" uses only 3 and is
    // refused.
    mode = std::stoi(text, &used, 8);
  } catch (const std::exception&) {
    // No digits or an overflow throws; a zero count sends that case into the common refusal below.
    used = 0;
  }
  if (used == 0 || used != text.size() || mode < 0 || mode > 0777)
    node.fail(std::string("attribute '") + attribute + "' must be octal");
  return mode;
}

// The bytes of a version given as a file beside the fixture: a relative path that stays in the fixture's
// folder, a real file of at most 16 MiB.
std::string version_file(const std::string& base, const std::string& file, const std::string& where) {
  // An empty base means there is no folder to resolve the name against.
  if (base.empty()) throw FixtureError(where + ": version files need a fixture file");
  // Looks for ".." as a whole name in each position: alone, at the start, in the middle and at the
  // end. "a/../b" is refused even though it would stay inside, while a name such as "..a" passes.
  if (file.empty() || file[0] == '/' || file.find('\\') != std::string::npos || file == ".." ||
      file.rfind("../", 0) == 0 || file.find("/../") != std::string::npos ||
      (file.size() >= 3 && file.compare(file.size() - 3, 3, "/..") == 0))
    throw FixtureError(where + ": attribute 'file' must be a path inside the fixture's folder");
  std::string path = base + "/" + file;
  struct stat st;
  // lstat does not follow a link in the last name, so a symbolic link is refused along with
  // folders and devices.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw FixtureError(where + ": '" + file + "' is not a file");
  // Tested before reading, so an oversized file is never loaded. A file of exactly 16777216 bytes
  // passes.
  if (st.st_size > (16 << 20)) throw FixtureError(where + ": '" + file + "' is larger than 16 MiB");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A failed open leaves `in` failed without end-of-file, which the test below reports. An empty
  // file sets the fail bit on `bytes` only and correctly gives an empty string.
  bytes << in.rdbuf();
  if (!in && !in.eof()) throw FixtureError(where + ": cannot read '" + file + "'");
  return bytes.str();
}

// Reads a repository's contents, checking every reference against what came before it.
class RepositoryReader {
 public:
  // Both arguments are kept by reference: the VOB must stay in place while the reader is used, and
  // the users must already be complete because they are looked up during reading.
  RepositoryReader(FixtureVob& vob, const std::map<std::string, bool>& users) : vob_(vob), users_(users) {}

  // Dispatches on the tag name. Whatever is not a type, element, symlink or hyperlink is taken for
  // a lock, so the caller must filter other tags out first.
  void read(const std::string& what, Node& n) {
    if (what == "type") {
      read_type(n);
    } else if (what == "element" || what == "symlink") {
      read_element(n, what == "symlink");
    } else if (what == "hyperlink") {
      FixtureHyperlink h;
      h.type = known(n, "hyperlink", n.required("type"));
      h.from = end(n, "from");
      h.to_replica = n.get("to-replica");
      // The target is an element of this VOB, an object in another replica given by its dbid, or
      // nothing at all, since 'to' may be left out.
      if (h.to_replica.empty()) {
        if (!n.get("to").empty()) h.to = end(n, "to");
        // Reading the attribute here gives a message that explains the combination, instead of the
        // plain "unexpected attribute" from done().
        if (!n.get("to-dbid").empty()) n.fail("attribute 'to-dbid' goes with 'to-replica'");
      } else {
        if (!n.get("to").empty()) n.fail("give either 'to' or 'to-replica', not both");
        // The upper limit is the largest unsigned 32-bit number. With 'to-replica' given, the dbid
        // becomes required.
        h.to_dbid = number(n, "to-dbid", 1, 4294967295LL);
      }
      h.from_text = n.get("from-text");
      h.to_text = n.get("to-text");
      n.done();
      vob_.hyperlinks.push_back(h);
    } else {
      FixtureLock l;
      l.object = n.required("object");
      size_t colon = l.object.find(':');
      size_t ext = l.object.find("^^");
      // An object takes one of three forms: "src/a.c^^/trunk/dev" is a branch, "lbtype:REL1" is a
      // type and "src/a.c" is an element. The "^^" is tested first, so a colon in a branch
      // selector is not taken for a type prefix.
      if (ext != std::string::npos) {
        auto element = elements_.find(l.object.substr(0, ext));
        if (element == elements_.end() || !element->second.count(l.object.substr(ext + 2)))
          n.fail("unknown branch '" + l.object + "'");
      } else if (colon == std::string::npos) {
        if (!elements_.count(l.object)) n.fail("unknown element '" + l.object + "'");
      } else {
        // Translates a selector prefix into the kind word used in types_, so "lbtype:REL1" is
        // looked up as "label:REL1".
        static const std::map<std::string, std::string> kinds = {{"brtype", "branch"},
                                                                 {"lbtype", "label"},
                                                                 {"attype", "attribute"},
                                                                 {"hltype", "hyperlink"},
                                                                 {"eltype", "element"}};
        auto kind = kinds.find(l.object.substr(0, colon));
        if (kind == kinds.end()) n.fail("attribute 'object' must be an element path or a type selector");
        known(n, kind->second, l.object.substr(colon + 1));
      }
      l.by = user(n, n.required("by"));
      for (const std::string& u : words(n.get("exempt"))) l.exempt.push_back(user(n, u));
      l.obsolete = n.flag("obsolete", false);
      l.comment = n.get("comment");
      n.done();
      vob_.locks.push_back(l);
    }
  }

 private:
  void read_type(Node& n) {
    FixtureType t;
    t.kind = n.required("kind");
    if (t.kind != "branch" && t.kind != "label" && t.kind != "attribute" && t.kind != "hyperlink" &&
        t.kind != "element")
      n.fail("attribute 'kind' must be branch, label, attribute, hyperlink or element");
    t.name = plain(n, "name");
    // The kind is part of the key, so a label and a branch type may share a name. The built-in
    // types are in the set from the start, and declaring one again is refused.
    if (!types_.insert(t.kind + ":" + t.name).second) n.fail(t.kind + " type '" + t.name + "' given twice");
    static const std::map<std::string, int> value_kinds = {
        {"integer", 1}, {"real", 2}, {"time", 3}, {"text", 4}, {"opaque", 5}};
    std::string value_kind = n.get("value-kind", "text");
    auto found = value_kinds.find(value_kind);
    if (found == value_kinds.end())
      n.fail("attribute 'value-kind' must be integer, real, time, text or opaque");
    t.value_kind = found->second;
    std::string merge = n.get("merge", "0");
    if (merge.size() != 1 || merge[0] < '0' || merge[0] > '3') n.fail("attribute 'merge' must be 0 to 3");
    t.merge = merge[0] - '0';
    t.name_rule = n.get("name-rule", "");
    if (!t.name_rule.empty() && t.kind != "element") n.fail("only element types take a 'name-rule'");
    static const std::map<std::string, int> scopes = {{"none", 0}, {"global", 1}, {"local", 2}};
    auto scope = scopes.find(n.get("scope", "none"));
    if (scope == scopes.end()) n.fail("attribute 'scope' must be none, global or local");
    t.globalness = scope->second;
    t.shared_mastership = n.flag("shared-mastership", false);
    // -1 records that 'occurs' was not given, which stays distinct from an explicit "none".
    static const std::map<std::string, int> occurrences = {
        {"", -1}, {"none", 0}, {"element", 1}, {"branch", 2}, {"version", 3}};
    auto occurs = occurrences.find(n.get("occurs"));
    if (occurs == occurrences.end()) n.fail("attribute 'occurs' must be none, element, branch or version");
    t.occurs = occurs->second;
    // number() insists on a value, so it is called only when there is one; otherwise the dbid
    // keeps the initial value of FixtureType.
    if (!n.get("dbid").empty()) t.dbid = number(n, "dbid", 1, 4294967295LL);
    t.master = n.get("master", "");
    // The replicas are added to the VOB as the walk reaches them, so only those standing before
    // this type are found.
    if (!t.master.empty() && std::none_of(vob_.replicas.begin(), vob_.replicas.end(),
                                          [&](const FixtureReplica& r) { return r.name == t.master; }))
      n.fail("attribute 'master' must name an earlier replica of the VOB");
    // Keeps default="" apart from no default at all. The get() that follows is also what marks the
    // attribute as taken.
    t.has_default = n.has("default");
    t.default_value = n.get("default");
    if (t.has_default && t.kind != "attribute") n.fail("only attribute types take a 'default'");
    n.done();
    vob_.types.push_back(t);
  }

  void read_element(Node& n, bool symlink) {
    FixtureElement e;
    e.path = relative_path(n, "path");
    if (elements_.count(e.path)) n.fail("element '" + e.path + "' given twice");
    size_t slash = e.path.rfind('/');
    // Only directory elements enter folders_, so nothing can be placed below a file or a symlink.
    // A path without a slash sits at the root and needs no entry.
    if (slash != std::string::npos && !folders_.count(e.path.substr(0, slash)))
      n.fail("the folder of '" + e.path + "' is not an earlier directory element");
    e.symlink = symlink;
    if (symlink) {
      e.target = n.required("target");
      n.done();
      // A symlink is registered with no branches: its path can be named, but a "^^" reference to
      // it finds no version.
      elements_[e.path] = {};
      vob_.elements.push_back(e);
      return;
    }
    std::string kind = n.get("kind", "file");
    if (kind != "file" && kind != "directory") n.fail("attribute 'kind' must be file or directory");
    e.directory = kind == "directory";
    std::string owner = n.get("owner");
    // user() refuses an empty login, so an absent owner has to bypass it.
    e.owner = owner.empty() ? std::string() : user(n, owner);
    e.group = n.get("group");
    e.mode = octal_mode(n, "mode", 0);
    std::map<std::string, int>& versions = elements_[e.path];  // branch path -> last version number
    // The trunk exists at version 0 without being declared, so a branch may spring from "/trunk/0"
    // before the first version is given.
    versions["/trunk"] = 0;
    for (Node& c : n.children({"branch", "version", "attribute"})) {
      std::string what = c.where().substr(c.where().rfind(' ') + 1);
      if (what == "attribute") {
        e.attributes.push_back(attribute(c));
      } else if (what == "branch") {
        // Branches and versions share one list of steps, which preserves their order in the
        // document.
        FixtureElement::Step step;
        step.is_branch = true;
        step.branch.name = known(c, "branch", c.required("name"));
        step.branch.from = c.required("from");
        step.branch.master = c.get("master");
        // Only the spelling is checked here. The replica may stand later in the VOB, so read_site
        // looks the name up after the whole VOB has been read.
        if (!step.branch.master.empty()) plain(c, "master");
        // For from="/trunk/2" and name="dev" this returns "/trunk" and the new branch becomes
        // "/trunk/dev", starting at version 0.
        std::string from_branch = existing_version(c, versions, step.branch.from);
        std::string path = from_branch + "/" + step.branch.name;
        if (versions.count(path)) c.fail("branch '" + path + "' given twice");
        versions[path] = 0;
        c.done();
        e.steps.push_back(step);
      } else {
        FixtureElement::Step step;
        step.version.branch = c.get("branch", "/trunk");
        auto branch = versions.find(step.version.branch);
        if (branch == versions.end()) c.fail("unknown branch '" + step.version.branch + "'");
        step.version.comment = c.get("comment");
        const std::string count = c.get("count", "1");
        // The length limit comes before stoi so that the number fits an int; 100000 itself has six
        // digits.
        if (count.empty() || count.size() > 6 || count.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(count) < 1 || std::stoi(count) > 100000)
          c.fail("attribute 'count' must be 1 to 100000");
        step.version.count = std::stoi(count);
        // One step can stand for several versions: with count="3" a branch at version 2 moves to
        // 5, and later references up to 5 are accepted.
        branch->second += step.version.count;
        // Has to be read before children(), which refuses attributes nobody has asked for yet.
        std::string file = c.get("file");
        bool has_contents = false;
        for (Node& v : c.children({"contents", "label", "attribute"})) {
          std::string part = v.where().substr(v.where().rfind(' ') + 1);
          if (part == "contents") {
            if (has_contents) v.fail("one <contents> per version");
            has_contents = true;
            step.version.contents = v.text();
          } else if (part == "label") {
            step.version.labels.push_back(known(v, "label", v.required("name")));
            v.done();
          } else {
            step.version.attributes.push_back(attribute(v));
          }
        }
        if (!file.empty()) {
          if (has_contents) c.fail("give either <contents> or 'file', not both");
          // Records where the contents belong, to be loaded after the walk. The two sizes are the
          // positions that this step and this element get when they are pushed below. Positions
          // are used because the element is still a local copy and vectors move their items as
          // they grow.
          files_.push_back({vob_.elements.size(), e.steps.size(), file, c.where()});
        }
        if (e.directory && (!file.empty() || has_contents)) c.fail("a folder version has no contents");
        e.steps.push_back(step);
      }
    }
    // Registered only for directories, which lets later elements name this path as their folder.
    if (e.directory) folders_.insert(e.path);
    vob_.elements.push_back(e);
  }

  // The branch of an existing version id ("/trunk/dev/2" -> "/trunk/dev").
  std::string existing_version(Node& n, const std::map<std::string, int>& versions, const std::string& id) {
    size_t slash = id.rfind('/');
    std::string number = slash == std::string::npos ? std::string() : id.substr(slash + 1);
    auto branch = slash == std::string::npos ? versions.end() : versions.find(id.substr(0, slash));
    // Version 0 up to the branch's last number exists. For "/trunk/dev/2" the branch "/trunk/dev"
    // must have reached at least 2. The length test before stoi keeps the number within int.
    if (branch == versions.end() || number.empty() || number.size() > 6 ||
        number.find_first_not_of("0123456789") != std::string::npos || std::stoi(number) > branch->second)
      n.fail("unknown version '" + id + "'");
    return branch->first;
  }

  FixtureAttribute attribute(Node& n) {
    FixtureAttribute a{known(n, "attribute", n.required("name")), n.get("value")};
    n.done();
    return a;
  }

  // Takes "src/a.c" for the element itself or "src/a.c^^/trunk/2" for one version. Without "^^",
  // substr(0, npos) yields the whole text as the path. The reference is returned as written.
  std::string end(Node& n, const char* attribute) {
    std::string value = n.required(attribute);
    size_t ext = value.find("^^");
    std::string path = value.substr(0, ext);
    auto element = elements_.find(path);
    if (element == elements_.end()) n.fail("unknown element '" + path + "'");
    if (ext != std::string::npos) existing_version(n, element->second, value.substr(ext + 2));
    return value;
  }

  // A decimal attribute within [low, high].
  long long number(Node& n, const char* attribute, long long low, long long high) {
    const std::string text = n.required(attribute);
    long long value = -1;
    // Ten digits always fit a long long, so stoll cannot overflow. For other text the value stays
    // -1, which is below the lower bound of 1 that callers pass, and so meets the same refusal.
    if (text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos)
      value = std::stoll(text);
    if (value < low || value > high)
      n.fail(std::string("attribute '") + attribute + "' must be a number from " + std::to_string(low) +
             " to " + std::to_string(high));
    return value;
  }

  // Returns the name unchanged, so a check can be written inside an assignment.
  std::string known(Node& n, const std::string& kind, const std::string& name) {
    if (!types_.count(kind + ":" + name)) n.fail("unknown " + kind + " type '" + name + "'");
    return name;
  }

  // Only asks whether the login exists; an inactive user is accepted here, unlike as the owner of
  // a VOB or view.
  std::string user(Node& n, const std::string& login) {
    if (!users_.count(login)) n.fail("unknown user '" + login + "'");
    return login;
  }

 public:
  // Index of the element in the VOB and of the step in that element, the file name as given, and
  // the path of the <version> for error messages.
  struct FileRef {
    size_t element, step;
    std::string file, where;
  };
  // Public because read_site loads these files once the elements are complete.
  std::vector<FileRef> files_;

 private:
  FixtureVob& vob_;
  const std::map<std::string, bool>& users_;
  // Keys are "<kind>:<name>". The entries present at the start can be used without a <type>
  // element.
  std::set<std::string> types_{"hyperlink:Merge",  "hyperlink:Change", "hyperlink:IncludeGuard",
                               "branch:trunk",     "element:file",     "element:text_file",
                               "element:directory"};
  // Element path -> branch path -> last version number; this is what each version reference is
  // checked against.
  std::map<std::string, std::map<std::string, int>> elements_;
  std::set<std::string> folders_;
};

// An Oxa object of a project repository; every name it refers to must have come before it.
template <class Owner>
FixtureOxa read_oxa(Node& r, const std::string& kind, std::map<std::string, std::set<std::string>>& names,
                    Owner&& owner, const std::set<std::string>& vob_tags, const std::string& vob_owner) {
  // The fields of FixtureOxa are shared between kinds: `parent`, for example, holds a project, a
  // stream, a folder or a VOB tag depending on the kind.
  FixtureOxa o;
  o.kind = kind;
  auto known = [&](const std::string& k, const std::string& name) {
    if (!names[k].count(name)) r.fail("unknown " + k + " '" + name + "'");
    return name;
  };
  // Hides the free function of the same name and, unlike it, checks each word against the names of
  // kind `k`.
  auto words = [&](const char* attribute, const std::string& k) {
    std::vector<std::string> out;
    std::istringstream in(r.get(attribute));
    for (std::string w; in >> w;) out.push_back(known(k, w));
    return out;
  };
  if (kind == "promotion-levels") {
    std::istringstream in(r.required("levels"));
    std::set<std::string> levels;
    for (std::string w; in >> w;) {
      if (w.size() > 255 || w.find_first_of(",@:\\/") != std::string::npos)
        r.fail("promotion level '" + w + "' is not a plain name");
      if (!levels.insert(w).second) r.fail("promotion level '" + w + "' given twice");
      o.refs.push_back(w);
    }
    // An attribute of blanks alone passes required(), so the list can still be empty at this
    // point.
    if (o.refs.empty()) r.fail("attribute 'levels' names no level");
    o.promotion_level = r.get("default");
    if (!o.promotion_level.empty() && !levels.count(o.promotion_level))
      r.fail("the default '" + o.promotion_level + "' is none of the levels");
    if (!names[kind].empty()) r.fail("one promotion-levels per repository");
    // Stores the levels themselves under this kind, not a name of the object. A baseline's
    // 'promotion-level' is later looked up in this set, and a set with entries shows that a second
    // list is one too many.
    names[kind] = levels;
    r.done();
    return o;
  }
  if (kind == "change-set") {
    o.name = known("activity", r.required("activity"));
    try {
      o.parent = checked_vob_tag(r.required("vob"));
    } catch (const VcsError&) {
      r.fail("attribute 'vob' must be a VOB tag");
    }
    // `vob_tags` holds the VOBs read so far. Whether the path before "^^" exists is checked by
    // read_site, which has the elements at hand.
    if (!vob_tags.count(o.parent)) r.fail("unknown VOB '" + o.parent + "' (it must come before)");
    o.title = r.required("version");
    if (o.title.find("^^") == std::string::npos) r.fail("attribute 'version' must be 'path^^<version id>'");
    r.done();
    return o;
  }
  if (kind == "policy") {
    o.parent = known("project", r.required("project"));
    o.number = std::atoi(r.required("number").c_str());
    o.flag = r.flag("enabled", true);
    r.done();
    return o;
  }
  o.name = plain(r, "name");
  // The VOB's owner steps in when none is given; a given one must be an active user.
  o.owner = r.get("owner").empty() ? vob_owner : owner(r);
  if (kind == "component") {
    o.parent = r.required("root");
    std::string tag;
    try {
      tag = checked_vob_tag(o.parent);
    } catch (const VcsError&) {
      r.fail("attribute 'root' must be a VOB tag");
    }
    // The tag of the repository being read is already in the set, so a component may be rooted in
    // it.
    if (!vob_tags.count(tag)) r.fail("unknown VOB '" + o.parent + "' (it must come before)");
    o.parent = tag;
    // Each component brings its first baseline with it: after component "core", a stream can name
    // "core_INITIAL" in its foundation without a <baseline> element.
    names["baseline"].insert(o.name + "_INITIAL");
  } else if (kind == "folder") {
    o.parent = known("folder", r.get("parent", "RootFolder"));
  } else if (kind == "project") {
    o.parent = known("folder", r.get("folder", "RootFolder"));
    o.refs = words("components", "component");
    std::string status = r.get("zr-status", "0");
    if (status != "0" && status != "1" && status != "2") r.fail("attribute 'zr-status' must be 0, 1 or 2");
    o.number = status[0] - '0';
    o.flag = r.flag("single-stream", false);
    o.level = r.get("rec-level");
    o.template_text = r.get("baseline-template");
    o.userdb = r.get("userdb");
    o.dbset = r.get("dbset");
    if (!o.userdb.empty() && o.number == 0) r.fail("only a change-request enabled project takes a 'userdb'");
  } else if (kind == "stream") {
    o.parent = known("project", r.required("project"));
    o.flag = r.flag("integration", false);
    o.refs = words("foundation", "baseline");
  } else if (kind == "baseline") {
    o.parent = known("stream", r.required("stream"));
    o.refs = words("components", "component");
    if (o.refs.empty()) r.fail("a baseline needs components");
    o.level = r.get("level", "full");
    if (o.level != "full" && o.level != "incremental")
      r.fail("attribute 'level' must be full or incremental");
    o.promotion_level = r.get("promotion-level");
    if (!o.promotion_level.empty()) known("promotion-levels", o.promotion_level);
  } else {
    // The remaining kind is an activity, the only one in the caller's list without a branch above.
    o.parent = known("stream", r.required("stream"));
    o.title = r.get("title");
    o.record = r.get("record");
    o.record_type = r.get("record-type");
    o.userdb = r.get("userdb");
    o.dbset = r.get("dbset");
    if (!o.record.empty() && (o.record_type.empty() || o.userdb.empty()))
      r.fail("a bound record needs 'record-type' and 'userdb'");
  }
  r.done();
  // The name is added last, so an object cannot refer to itself: a folder with its own name as
  // parent is refused as unknown.
  if (!names[kind].insert(o.name).second) r.fail(kind + " '" + o.name + "' given twice");
  return o;
}

// A VOB tag attribute in the backslash form (`fallback` when the attribute is absent).
std::string registry_tag(Node& n, const char* name, const std::string& fallback) {
  std::string text = n.get(name, fallback);
  // An empty tag goes back unchecked so that the caller can tell that none was given.
  if (text.empty()) return text;
  try {
    return checked_vob_tag(text);
  } catch (const VcsError&) {
    n.fail(std::string("attribute '") + name +
           "' must be '\\' and names of letters, digits, '.', '_' or '-'");
  }
  return text;
}

FixtureSite read_site(Node root, const std::string& base) {
  FixtureSite site;
  site.realm = plain(root, "realm");
  site.default_region = plain(root, "default-region");
  std::set<std::string> regions, groups, vob_tags, view_tags;
  std::set<std::string>
      registry_tags;                  // "<region> <tag>" of every VOB tag entry, so that none is given twice
  std::map<std::string, bool> users;  // login -> active
  // The site's own attributes are read above because children() refuses unread ones. The nodes are
  // kept in a list, since the passes below go over them more than once.
  std::vector<Node> nodes = root.children({"region", "group", "user", "vob", "view"});
  // Regions, groups and users first, so that repositories and views may name any of them.
  for (Node& n : nodes) {
    std::string kind = n.where().substr(n.where().rfind(' ') + 1);
    if (kind == "region") {
      std::string name = plain(n, "name");
      unique(n, regions, name, "region");
      site.regions.emplace_back(name, n.get("comment"));
      n.done();
    } else if (kind == "group") {
      std::string name = plain(n, "name");
      unique(n, groups, name, "group");
      site.groups.push_back(name);
      n.done();
    }
  }
  // Can be decided only after the pass, since the default region may stand anywhere among the
  // children.
  if (!regions.count(site.default_region)) root.fail("the default region is not one of the regions");
  // Users take a pass of their own because the groups they name may stand after them in the
  // document.
  for (Node& n : nodes) {
    if (n.where().substr(n.where().rfind(' ') + 1) != "user") continue;
    FixtureUser u;
    u.login = plain(n, "login");
    if (users.count(u.login)) n.fail("user '" + u.login + "' given twice");
    u.full_name = n.get("full-name", u.login);
    u.password = n.get("password");
    u.password_hash = n.get("password-hash");
    // The two tests are equal both when neither attribute is given and when both are, so one
    // comparison refuses both cases.
    if (u.password.empty() == u.password_hash.empty())
      n.fail("give exactly one of 'password' and 'password-hash'");
    u.group = n.required("group");
    u.groups = words(n.get("groups"));
    for (const std::string& g : u.groups)
      if (!groups.count(g)) n.fail("unknown group '" + g + "'");
    if (!groups.count(u.group)) n.fail("unknown group '" + u.group + "'");
    u.active = n.flag("active", true);
    u.administrator = n.flag("administrator", false);
    n.done();
    // Filled before the move below, after which `u` no longer holds its login.
    users[u.login] = u.active;
    site.users.push_back(std::move(u));
  }
  // Shared by VOBs, views and Oxa objects: the owner must be a known user and also an active one.
  auto owner = [&](Node& n) {
    std::string login = n.required("owner");
    auto found = users.find(login);
    if (found == users.end()) n.fail("unknown user '" + login + "'");
    if (!found->second) n.fail("user '" + login + "' is not active");
    return login;
  };
  for (Node& n : nodes) {
    std::string kind = n.where().substr(n.where().rfind(' ') + 1);
    if (kind == "vob") {
      FixtureVob v;
      try {
        v.tag = checked_vob_tag(n.required("tag"));
      } catch (const VcsError&) {
        n.fail("attribute 'tag' must be '\\' and names of letters, digits, '.', '_' or '-'");
      }
      unique(n, vob_tags, v.tag, "VOB tag");
      v.region = n.get("region", site.default_region);
      if (!regions.count(v.region)) n.fail("unknown region '" + v.region + "'");
      // The same set takes the main tag, the extra tags and the replica tags, so a clash between
      // any of these in one region is caught.
      if (!registry_tags.insert(v.region + " " + v.tag).second)
        n.fail("region '" + v.region + "' has the tag '" + v.tag + "' twice");
      v.admin = n.get("admin");
      v.atomic_checkin = n.flag("atomic-checkin", false);
      std::string vob_kind = n.get("kind", "plain");
      if (vob_kind != "plain" && vob_kind != "project") n.fail("attribute 'kind' must be plain or project");
      v.project = vob_kind == "project";
      v.owner = owner(n);
      v.group = n.get("group");
      if (!v.group.empty() && !groups.count(v.group)) n.fail("unknown group '" + v.group + "'");
      std::string mode = n.get("mode", "0775");
      size_t used = 0;
      try {
        // Follows the rule of octal_mode, except that a present but empty 'mode' is refused here
        // instead of falling back.
        v.mode = std::stoi(mode, &used, 8);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used == 0 || used != mode.size() || v.mode < 0 || v.mode > 0777)
        n.fail("attribute 'mode' must be octal");
      v.is_public = n.flag("public", true);
      v.replicated = n.flag("replicated", false);
      v.comment = n.get("comment");
      // "original" is taken from the start: a branch may name it as its master, and a <replica> of
      // that name is refused as given twice.
      std::set<std::string> replica_names{"original"};
      RepositoryReader contents(v, users);
      // Made anew for each VOB, so projects, streams and baselines of one repository are unknown
      // in the next. RootFolder exists without being declared.
      std::map<std::string, std::set<std::string>> oxa_names{{"folder", {"RootFolder"}}};
      for (Node& r : n.children({"replica", "tag", "type", "element", "symlink", "hyperlink", "lock",
                                 "component", "folder", "project", "policy", "stream", "baseline", "activity",
                                 "change-set", "promotion-levels"})) {
        std::string what = r.where().substr(r.where().rfind(' ') + 1);
        if (what == "tag") {
          FixtureVobTag t{r.required("region"), v.tag, r.get("comment")};
          if (!regions.count(t.region)) r.fail("unknown region '" + t.region + "'");
          // Without a name, the entry gives the VOB's own tag to a further region; in the VOB's
          // main region that would be a duplicate.
          t.tag = registry_tag(r, "name", v.tag);
          if (!registry_tags.insert(t.region + " " + t.tag).second)
            r.fail("region '" + t.region + "' has the tag '" + t.tag + "' twice");
          r.done();
          v.tags.push_back(t);
          continue;
        }
        if (what != "replica" && what != "type" && what != "element" && what != "symlink" &&
            what != "hyperlink" && what != "lock") {
          if (!v.project) r.fail("Oxa objects belong in a project repository");
          v.oxa.push_back(read_oxa(r, what, oxa_names, owner, vob_tags, v.owner));
          if (what == "change-set") {
            const FixtureOxa& entry = v.oxa.back();
            const std::string path = entry.title.substr(0, entry.title.find("^^"));
            bool found = false;
            // The VOB being read joins site.vobs only when it is finished, so the search covers
            // the VOBs before it. Symlinks do not count as elements here.
            for (const FixtureVob& earlier : site.vobs)
              for (const FixtureElement& e : earlier.elements)
                found = found || (earlier.tag == entry.parent && e.path == path && !e.symlink);
            if (!found) r.fail("unknown element '" + path + "' in " + entry.parent);
          }
          continue;
        }
        if (what != "replica") {
          contents.read(what, r);
          continue;
        }
        FixtureReplica replica;
        replica.name = plain(r, "name");
        replica.host = r.get("host");
        unique(r, replica_names, replica.name, "replica");
        replica.deleted = r.flag("deleted", false);
        replica.region = r.get("region");
        replica.tag = registry_tag(r, "tag", "");
        // The emptiness of the two differs exactly when one is given without the other.
        if (replica.tag.empty() != replica.region.empty()) r.fail("give both 'tag' and 'region', or neither");
        if (!replica.region.empty()) {
          if (!regions.count(replica.region)) r.fail("unknown region '" + replica.region + "'");
          if (!registry_tags.insert(replica.region + " " + replica.tag).second)
            r.fail("region '" + replica.region + "' has the tag '" + replica.tag + "' twice");
          // The default path comes from the last part of the tag: "\design" gives
          // "/vobs\design.vbs", and the loop below makes it "/vobs/design.vbs". A given
          // 'host-path' has its backslashes turned as well.
          replica.host_path =
              r.get("host-path", "/vobs" + replica.tag.substr(replica.tag.rfind('\\')) + ".vbs");
          for (char& c : replica.host_path)
            if (c == '\\') c = '/';
        }
        r.done();
        v.replicas.push_back(replica);
      }
      // The elements are in their final positions now, so the recorded indexes fit. This must run
      // before `v` is moved into the site.
      for (const RepositoryReader::FileRef& f : contents.files_)
        v.elements[f.element].steps[f.step].version.contents = version_file(base, f.file, f.where);
      // Waits until all children are read, because a replica may stand after the element whose
      // branch it masters.
      for (const FixtureElement& e : v.elements)
        for (const FixtureElement::Step& step : e.steps)
          if (step.is_branch && !step.branch.master.empty() && !replica_names.count(step.branch.master))
            n.fail("element '" + e.path + "': unknown replica '" + step.branch.master + "'");
      // Having a replica overrides replicated="false".
      if (!v.replicas.empty()) v.replicated = true;
      site.vobs.push_back(std::move(v));
    } else if (kind == "view") {
      FixtureView v;
      v.tag = plain(n, "tag");
      unique(n, view_tags, v.tag, "view tag");
      v.owner = owner(n);
      v.kind = n.get("kind", "web");
      if (v.kind != "web" && v.kind != "snapshot" && v.kind != "dynamic")
        n.fail("attribute 'kind' must be web, snapshot or dynamic");
      v.stream = n.get("stream");
      v.activity = n.get("activity");
      for (Node& c : n.children({"config-spec", "load", "checkout", "event"})) {
        if (c.where().substr(c.where().rfind(' ') + 1) == "event") {
          FixtureViewEvent e;
          const std::string kind_text = c.required("kind");
          if (kind_text.size() != 1 || kind_text[0] < '0' || kind_text[0] > '6')
            c.fail("attribute 'kind' must be 0 to 6");
          e.kind = kind_text[0] - '0';
          const std::string offset = c.get("offset", "0");
          char* end = nullptr;
          // strtoll leaves `end` at the first character it cannot use, so "12x" is refused and
          // "-3600" is accepted. The limit of 12 characters keeps accepted values far inside the
          // range of long long.
          e.offset = std::strtoll(offset.c_str(), &end, 10);
          if (offset.empty() || *end != '\0' || offset.size() > 12)
            c.fail("attribute 'offset' must be a number");
          e.user = c.get("user", v.owner);
          if (!users.count(e.user)) c.fail("unknown user '" + e.user + "'");
          c.done();
          v.events.push_back(e);
        } else if (c.where().substr(c.where().rfind(' ') + 1) == "checkout") {
          if (v.kind == "dynamic") c.fail("a dynamic view has no copy area to check out in");
          FixtureCheckout co;
          co.path = relative_path(c, "path");
          co.reserved = c.flag("reserved", true);
          co.comment = c.get("comment");
          c.done();
          v.checkouts.push_back(co);
        } else if (c.where().substr(c.where().rfind(' ') + 1) == "load") {
          if (v.kind == "dynamic") c.fail("a dynamic view has no copy area to load");
          v.loads.push_back(c.required("scope"));
          c.done();
        } else {
          if (v.has_config_spec) c.fail("one config spec per view");
          // Keeps an empty config spec apart from none, and catches a second one.
          v.has_config_spec = true;
          v.config_spec = c.text();
        }
      }
      site.views.push_back(std::move(v));
    }
  }
  // An administrative repository may come after the repositories it administers.
  for (FixtureVob& v : site.vobs) {
    if (v.admin.empty()) continue;
    std::string tag;
    try {
      tag = checked_vob_tag(v.admin);
    } catch (const VcsError&) {
    }
    if (tag.empty() || !vob_tags.count(tag) || tag == v.tag)
      throw FixtureError("site / vob " + v.tag + ": attribute 'admin' must name another VOB of the site");
    // Replaces the text as written with the form checked_vob_tag returned, so it compares equal to
    // the stored tag of the other VOB.
    v.admin = tag;
  }
  return site;
}

}  // namespace

FixtureSite read_site_fixture_text(const std::string& text, const std::string& base) {
  // Stays alive until the function returns, since the Nodes point into the parsed document. The
  // resulting FixtureSite holds its own copies of the text.
  storecommon::XmlParserSetup parser;
  parser.read_as_operator_file();
  // Tested before parsing, so an oversized text never reaches the parser.
  if (text.size() > storecommon::XmlParserSetup::kMaxDocumentBytes)
    throw FixtureError("the fixture is too large");
  x::DOMDocument* doc = parser.parse(text.data(), text.size(), "fixture");
  if (!doc) {
    std::string why;
    // The failure text comes with an explicit length, so the first argument is false: ICU is not
    // to expect a NUL there.
    icu::UnicodeString(false, reinterpret_cast<const UChar*>(parser.failure().data()),
                       static_cast<int32_t>(parser.failure().size()))
        .toUTF8String(why);
    throw FixtureError("the fixture is not well-formed XML: " + why);
  }
  const x::DOMElement* root = doc->getDocumentElement();
  if (!root || utf8(root->getTagName()) != "site")
    throw FixtureError("the fixture's root element must be <site>");
  return read_site(Node(root, "site"), base);
}

FixtureSite read_site_fixture_file(const std::string& path) {
  // Opened as binary so that the parser gets the bytes unchanged.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FixtureError("cannot read the fixture " + path);
  std::ostringstream text;
  text << in.rdbuf();
  // Version files are found relative to the fixture: "fixtures/site.xml" gives the base
  // "fixtures", and a bare "site.xml" gives ".".
  size_t slash = path.rfind('/');
  return read_site_fixture_text(text.str(),
                                slash == std::string::npos ? std::string(".") : path.substr(0, slash));
}

}  // namespace vcstore
