#include "platform/vcstore/tools/site_fixture.h"

#include "platform/vcstore/site_registry.h"
#include "platform/vcstore/vcs_error.h"
#include "platform/zrstore/xml_parser_setup.h"

#include <unicode/unistr.h>
#include <xercesc/dom/DOM.hpp>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace vcstore {
namespace {

namespace x = xercesc;

std::string utf8(const XMLCh* text) {
  if (!text) return std::string();
  std::string out;
  icu::UnicodeString(true, reinterpret_cast<const UChar*>(text), -1).toUTF8String(out);
  return out;
}

std::u16string wide(const char* text) {
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

// One element being read: attributes are taken one by one and any left over is refused, so that a misspelt
// attribute is reported instead of ignored.
class Node {
 public:
  Node(const x::DOMElement* element, std::string where) : element_(element), where_(std::move(where)) {}

  std::string get(const char* name, const std::string& fallback = std::string()) {
    taken_.insert(name);
    std::u16string key = wide(name);
    const XMLCh* k = reinterpret_cast<const XMLCh*>(key.c_str());
    return element_->hasAttribute(k) ? utf8(element_->getAttribute(k)) : fallback;
  }

  std::string required(const char* name) {
    std::string value = get(name);
    if (value.empty()) fail(std::string("missing or empty attribute '") + name + "'");
    return value;
  }

  bool flag(const char* name, bool fallback) {
    std::string value = get(name, fallback ? "true" : "false");
    if (value != "true" && value != "false")
      fail(std::string("attribute '") + name + "' must be true or false");
    return value == "true";
  }

  std::vector<Node> children(std::initializer_list<const char*> allowed) {
    done();
    std::vector<Node> out;
    for (const x::DOMNode* n = element_->getFirstChild(); n; n = n->getNextSibling()) {
      if (n->getNodeType() == x::DOMNode::ELEMENT_NODE) {
        const auto* child = static_cast<const x::DOMElement*>(n);
        std::string name = utf8(child->getTagName());
        bool ok = false;
        for (const char* a : allowed) ok = ok || name == a;
        if (!ok) fail("unexpected element <" + name + ">");
        out.emplace_back(child, where_ + " / " + name);
      } else if (n->getNodeType() == x::DOMNode::TEXT_NODE) {
        if (utf8(n->getNodeValue()).find_first_not_of(" \t\r\n") != std::string::npos)
          fail("unexpected text");
      } else if (n->getNodeType() != x::DOMNode::COMMENT_NODE) {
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
    return utf8(element_->getTextContent());
  }

  void done() const {
    const x::DOMNamedNodeMap* attributes = element_->getAttributes();
    for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i) {
      std::string name = utf8(attributes->item(i)->getNodeName());
      if (!taken_.count(name)) fail("unexpected attribute '" + name + "'");
    }
  }

  [[noreturn]] void fail(const std::string& what) const { throw FixtureError(where_ + ": " + what); }
  const std::string& where() const { return where_; }

 private:
  const x::DOMElement* element_;
  std::string where_;
  std::set<std::string> taken_;
};

// Names become folder names and registry keys: letters, digits, ".", "_", "-".
std::string plain(Node& node, const char* attribute) {
  std::string value = node.required(attribute);
  try {
    check_view_tag(value);
  } catch (const VcsError&) {
    node.fail(std::string("attribute '") + attribute + "' must be letters, digits, '.', '_' or '-'");
  }
  return value;
}

template <class T>
void unique(Node& node, std::set<std::string>& seen, const std::string& name, const T& what) {
  if (!seen.insert(name).second) node.fail(std::string(what) + " '" + name + "' given twice");
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

FixtureSite read_site(Node root) {
  FixtureSite site;
  site.realm = plain(root, "realm");
  site.default_region = plain(root, "default-region");
  std::set<std::string> regions, groups, vob_tags, view_tags;
  std::map<std::string, bool> users;  // login -> active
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
  if (!regions.count(site.default_region)) root.fail("the default region is not one of the regions");
  for (Node& n : nodes) {
    if (n.where().substr(n.where().rfind(' ') + 1) != "user") continue;
    FixtureUser u;
    u.login = plain(n, "login");
    if (users.count(u.login)) n.fail("user '" + u.login + "' given twice");
    u.full_name = n.get("full-name", u.login);
    u.password = n.get("password");
    u.password_hash = n.get("password-hash");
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
    users[u.login] = u.active;
    site.users.push_back(std::move(u));
  }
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
      std::string vob_kind = n.get("kind", "plain");
      if (vob_kind != "plain" && vob_kind != "project") n.fail("attribute 'kind' must be plain or project");
      v.project = vob_kind == "project";
      v.owner = owner(n);
      v.group = n.get("group");
      if (!v.group.empty() && !groups.count(v.group)) n.fail("unknown group '" + v.group + "'");
      std::string mode = n.get("mode", "0775");
      size_t used = 0;
      try {
        v.mode = std::stoi(mode, &used, 8);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used == 0 || used != mode.size() || v.mode < 0 || v.mode > 0777)
        n.fail("attribute 'mode' must be octal");
      v.is_public = n.flag("public", true);
      v.replicated = n.flag("replicated", false);
      v.comment = n.get("comment");
      std::set<std::string> replica_names{"original"};
      for (Node& r : n.children({"replica"})) {
        FixtureReplica replica{plain(r, "name"), r.get("host")};
        unique(r, replica_names, replica.name, "replica");
        r.done();
        v.replicas.push_back(replica);
      }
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
      for (Node& c : n.children({"config-spec", "load"})) {
        if (c.where().substr(c.where().rfind(' ') + 1) == "load") {
          if (v.kind == "dynamic") c.fail("a dynamic view has no copy area to load");
          v.loads.push_back(c.required("scope"));
          c.done();
        } else {
          if (v.has_config_spec) c.fail("one config spec per view");
          v.has_config_spec = true;
          v.config_spec = c.text();
        }
      }
      site.views.push_back(std::move(v));
    }
  }
  return site;
}

}  // namespace

FixtureSite read_site_fixture_text(const std::string& text) {
  zrstore::XmlParserSetup parser;
  if (text.size() > zrstore::XmlParserSetup::kMaxDocumentBytes)
    throw FixtureError("the fixture is too large");
  x::DOMDocument* doc = parser.parse(text.data(), text.size(), "fixture");
  if (!doc) {
    std::string why;
    icu::UnicodeString(false, reinterpret_cast<const UChar*>(parser.failure().data()),
                       static_cast<int32_t>(parser.failure().size()))
        .toUTF8String(why);
    throw FixtureError("the fixture is not well-formed XML: " + why);
  }
  const x::DOMElement* root = doc->getDocumentElement();
  if (!root || utf8(root->getTagName()) != "site")
    throw FixtureError("the fixture's root element must be <site>");
  return read_site(Node(root, "site"));
}

FixtureSite read_site_fixture_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FixtureError("cannot read the fixture " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return read_site_fixture_text(text.str());
}

}  // namespace vcstore
