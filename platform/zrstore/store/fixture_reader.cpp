/*
 * Parses the XML text of a fixture into a FixtureInstallation, and stops with a FixtureError at
 * the first thing it does not accept. Control runs down the tree: read_fixture_text checks the
 * root, read_dbset and read_userdb hand each child element to the reader of its kind, and each
 * reader returns a filled struct by value. They all work through Element, which records the
 * attributes asked for and carries the path that error messages show. That makes order matter: a
 * reader asks for every attribute it knows, and only then calls done() or leaf_content(), which
 * refuse the rest. Names that refer to other things are copied as text and are not looked up here.
 */
#include "platform/zrstore/store/fixture_reader.h"

#include "platform/storecommon/store_text.h"
#include "platform/storecommon/xml_parser_setup.h"
#include "platform/zrstore/zr_types.h"

#include <xercesc/dom/DOM.hpp>

#include <fstream>
#include <initializer_list>
#include <memory>
#include <set>
#include <sstream>
#include <utility>

namespace zrstore {

namespace x = xercesc;

namespace {

// A null pointer becomes an empty string, since constructing a std::u16string from null is
// undefined. XMLCh has to be char16_t for this to compile.
std::u16string xstr(const XMLCh* text) { return text ? std::u16string(text) : std::u16string(); }

std::string narrow(const std::u16string& text) { return to_utf8(text); }

// One element being read: its attributes are taken one by one, and whatever is left over is an error, so
// that a misspelt attribute is reported rather than silently ignored.
class Element {
 public:
  // Keeps a bare pointer and owns nothing, so the DOM document must outlive every Element made
  // from it.
  Element(const x::DOMElement* element, std::string where) : element_(element), where_(std::move(where)) {}

  std::string name() const { return narrow(xstr(element_->getTagName())); }
  const std::string& where() const { return where_; }

  // Does not count as taking the attribute: one that is only tested with has() is still refused by
  // done(), so a reader must also fetch it.
  bool has(const char* attribute) const { return element_->hasAttribute(x_name(attribute).c_str()); }

  // The fallback stands in for a missing attribute only. One that is present but empty gives an
  // empty string: db-name="" does not fall back to the name.
  std::u16string text(const char* attribute, const std::u16string& fallback = std::u16string()) {
    taken_.insert(attribute);
    std::u16string key = x_name(attribute);
    // getAttribute answers an empty string for a missing attribute too, so this test is what tells
    // missing from empty.
    if (!element_->hasAttribute(key.c_str())) return fallback;
    return xstr(element_->getAttribute(key.c_str()));
  }

  // Missing and empty are refused with separate messages; a caller can rely on a non-empty answer.
  std::u16string required(const char* attribute) {
    if (!has(attribute)) fail(std::string("missing attribute '") + attribute + "'");
    std::u16string value = text(attribute);
    if (value.empty()) fail(std::string("empty attribute '") + attribute + "'");
    return value;
  }

  bool flag(const char* attribute, bool fallback) {
    if (!has(attribute)) {
      taken_.insert(attribute);
      return fallback;
    }
    // The match is exact: "True", "1" and an empty value all end in the failure below.
    std::u16string value = text(attribute);
    if (value == u"true") return true;
    if (value == u"false") return false;
    fail(std::string("attribute '") + attribute + "' must be true or false");
  }

  // Both bounds are inclusive. The fallback is returned without being checked against them.
  int number(const char* attribute, int fallback, int low, int high) {
    if (!has(attribute)) {
      taken_.insert(attribute);
      return fallback;
    }
    std::string value = narrow(text(attribute));
    size_t used = 0;
    long long parsed = 0;
    try {
      parsed = std::stoll(value, &used, 10);
    } catch (const std::exception&) {
      // stoll throws for text without a number and for one too large for long long. Zero
      // characters used then marks the failure, because parsed is still 0, which may well lie
      // within the range.
      used = 0;
    }
    // Comparing used with the length catches trailing characters: "7x" parses as 7 but uses 1 of 2
    // characters, so it is refused. The range test also makes the cast to int below lossless, as
    // low and high are ints themselves.
    if (used == 0 || used != value.size() || parsed < low || parsed > high)
      fail(std::string("attribute '") + attribute + "' must be a whole number from " + std::to_string(low) +
           " to " + std::to_string(high));
    return static_cast<int>(parsed);
  }

  // An attribute whose value is one of a fixed set of names.
  int choice(const char* attribute, std::initializer_list<std::pair<const char16_t*, int>> names,
             int fallback, bool is_required = false) {
    // With is_required set the fallback is never returned, so callers that demand the attribute
    // pass a plain 0 for it.
    if (!has(attribute)) {
      if (is_required) fail(std::string("missing attribute '") + attribute + "'");
      taken_.insert(attribute);
      return fallback;
    }
    std::u16string value = text(attribute);
    for (const auto& entry : names)
      if (value == entry.first) return entry.second;
    // fail() does not return, which is why the function can end here without an answer.
    fail(std::string("attribute '") + attribute + "' has the unknown value '" + narrow(value) + "'");
  }

  // The character content of the element (text and CDATA), for elements without child elements.
  std::u16string content() const { return xstr(element_->getTextContent()); }

  // For an element whose attributes have all been taken and whose only content is text: checks both and
  // answers the text.
  std::u16string leaf_content() {
    // Every attribute must have been asked for before this call; one fetched afterwards would
    // already have been refused here.
    done();
    // Called for its check alone: an empty list of allowed names refuses any child element.
    // Without it getTextContent would mix the text of nested elements into the answer.
    children({});
    return content();
  }

  // Builds the whole list before returning it, so an unexpected child is reported before any of
  // its siblings is read. Children come in document order; comments and processing instructions
  // are passed over.
  std::vector<Element> children(const std::vector<const char*>& allowed) const {
    std::vector<Element> result;
    for (const x::DOMNode* node = element_->getFirstChild(); node; node = node->getNextSibling()) {
      if (node->getNodeType() == x::DOMNode::ELEMENT_NODE) {
        const auto* child = static_cast<const x::DOMElement*>(node);
        std::string child_name = narrow(xstr(child->getTagName()));
        bool ok = false;
        for (const char* name : allowed) ok = ok || child_name == name;
        if (!ok) fail("unexpected element <" + child_name + ">");
        // The path grows by one step per level: a <user login="ann"> inside <dbset name="main">
        // reports as "installation / dbset 'main' / user 'ann'".
        result.emplace_back(child, where_ + " / " + child_name + describe(child));
      } else if (node->getNodeType() == x::DOMNode::TEXT_NODE ||
                 node->getNodeType() == x::DOMNode::CDATA_SECTION_NODE) {
        // Text between child elements may only be layout. With no child names allowed the element
        // is a leaf, and its text is left for content() to fetch.
        if (allowed.size() && !is_blank(xstr(node->getNodeValue()))) fail("unexpected text");
      }
    }
    return result;
  }

  // Call when every attribute that the element may carry has been taken.
  void done() const {
    // Only attributes present in the document are compared, so having asked for one that is absent
    // does no harm.
    const x::DOMNamedNodeMap* attributes = element_->getAttributes();
    for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i) {
      std::string name = narrow(xstr(attributes->item(i)->getNodeName()));
      if (!taken_.count(name)) fail("unexpected attribute '" + name + "'");
    }
  }

  // Declared noreturn so that flag(), number() and choice() may end in it without a return value.
  [[noreturn]] void fail(const std::string& what) const { throw FixtureError(where_ + ": " + what); }

 private:
  // Widens char by char, which is right only for ASCII names; the attribute names in this code are
  // all ASCII.
  static std::u16string x_name(const char* name) {
    return std::u16string(name, name + std::char_traits<char>::length(name));
  }

  // These four characters are the white space of XML. An empty text is blank; a no-break space is
  // not.
  static bool is_blank(const std::u16string& text) {
    for (char16_t c : text)
      if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') return false;
    return true;
  }

  // The first key present wins, so a record with a name is shown by it and one without by its
  // type. An element with none of the three adds nothing to the path.
  static std::string describe(const x::DOMElement* element) {
    for (const char16_t* key : {u"name", u"login", u"type"}) {
      if (element->hasAttribute(key)) return " '" + narrow(xstr(element->getAttribute(key))) + "'";
    }
    return std::string();
  }

  const x::DOMElement* element_;
  std::string where_;
  // Names asked for through the reading methods, present or not; done() measures the element's
  // attributes against it.
  std::set<std::string> taken_;
};

// A child element that names one thing by a single required attribute, gathered into a list.
struct NamedChild {
  const char* element;
  const char* attribute;
  // Points at a list of the caller's, which must stay in place until read_named_children returns.
  // Readers therefore fill a local struct first and copy it into its parent afterwards.
  std::vector<std::u16string>* into;
};

// Reads children that are all of the named kinds, in document order, each into its own list.
void read_named_children(const Element& e, std::initializer_list<NamedChild> kinds) {
  // The attributes of e itself are not checked here; the caller calls e.done() for them.
  std::vector<const char*> allowed;
  for (const NamedChild& kind : kinds) allowed.push_back(kind.element);
  for (Element& c : e.children(allowed)) {
    std::string name = c.name();
    // One of the kinds always matches, as children() has refused any other name. Order is kept
    // within each list, but how the kinds were interleaved is lost.
    for (const NamedChild& kind : kinds) {
      if (name == kind.element) {
        kind.into->push_back(c.required(kind.attribute));
        break;
      }
    }
    c.done();
  }
}

std::vector<unsigned char> bytes_of(const std::u16string& text) {
  std::string utf8 = to_utf8(text);
  return std::vector<unsigned char>(utf8.begin(), utf8.end());
}

// Answers 0 to 63, or -1 for a character outside the alphabet. '=' gives -1 as well, so the
// decoder has to deal with it before asking.
int base64_digit(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'+') return 62;
  if (c == u'/') return 63;
  return -1;
}

// Digits are shifted into bits six at a time and a byte is taken out whenever eight are waiting.
// For "TWE=" the digits are 19, 22 and 4: after the second, 12 bits wait and 0x4d goes out,
// leaving 4; after the third, 10 wait and 0x61 goes out, leaving 2, which are dropped. The result
// is the two bytes of "Ma".
std::vector<unsigned char> base64_decode(const std::u16string& text, const Element& where) {
  std::vector<unsigned char> out;
  unsigned bits = 0;
  int count = 0;
  bool padding = false;
  for (char16_t c : text) {
    // White space is skipped so that long content can be wrapped and indented in the fixture.
    if (c == u' ' || c == u'\n' || c == u'\r' || c == u'\t') continue;
    if (c == u'=') {
      padding = true;
      continue;
    }
    int digit = base64_digit(c);
    // A digit after '=' is refused, as padding can only stand at the end.
    if (digit < 0 || padding) where.fail("content is not valid base64");
    bits = (bits << 6) | static_cast<unsigned>(digit);
    count += 6;
    // At most 6 bits are left over from the digit before, so the count never passes 12 and one
    // byte per digit is enough.
    if (count >= 8) {
      count -= 8;
      // Bits already given out stay above the waiting ones, and the mask removes them. They
      // finally fall off the top of the unsigned value, where overflow is well defined.
      out.push_back(static_cast<unsigned char>((bits >> count) & 0xff));
    }
  }
  return out;
}

// Content of an attachment, report format or query: text as UTF-8, or base64 for binary content.
std::vector<unsigned char> read_content(Element& e) {
  // Refuses child elements before the text is fetched. Attributes are left to the caller, who must
  // call done() after this function, since "encoding" is only taken here. Plain text is kept as it
  // stands, line breaks and indentation included.
  e.children({});
  int encoding = e.choice("encoding", {{u"text", 0}, {u"base64", 1}}, 0);
  std::u16string content = e.content();
  return encoding == 1 ? base64_decode(content, e) : bytes_of(content);
}

// The words a fixture may use for a field's type, with their codes. This table and those below are
// initializer lists because Element::choice takes one; a word added here is accepted at once, and
// an unknown one is reported with the element's path.
const std::initializer_list<std::pair<const char16_t*, int>> kFieldTypes = {
    {u"short-string", zr_field_type::kShortString},
    {u"multiline-string", zr_field_type::kMultilineString},
    {u"int", zr_field_type::kInt},
    {u"date-time", zr_field_type::kDateTime},
    {u"reference", zr_field_type::kReference},
    {u"reference-list", zr_field_type::kReferenceList},
    {u"attachment-list", zr_field_type::kAttachmentList},
    {u"id", zr_field_type::kId},
    {u"state", zr_field_type::kState},
    {u"journal", zr_field_type::kJournal},
    {u"dbid", zr_field_type::kDbId},
    {u"statetype", zr_field_type::kStateType},
    {u"record-type", zr_field_type::kRecordType},
    {u"float", zr_field_type::kFloat}};

// Serves a field's own requiredness, where a missing word means optional, and the per-state
// behaviors, where the word must be given.
const std::initializer_list<std::pair<const char16_t*, int>> kRequiredness = {
    {u"mandatory", zr_requiredness::kMandatory},
    {u"optional", zr_requiredness::kOptional},
    {u"read-only", zr_requiredness::kReadOnly}};

const std::initializer_list<std::pair<const char16_t*, int>> kActionTypes = {
    {u"submit", zr_action_type::kSubmit},
    {u"modify", zr_action_type::kModify},
    {u"change-state", zr_action_type::kChangeState},
    {u"duplicate", zr_action_type::kDuplicate},
    {u"unduplicate", zr_action_type::kUnduplicate},
    {u"import", zr_action_type::kImport},
    {u"delete", zr_action_type::kDelete},
    {u"base", zr_action_type::kBase},
    {u"record-script-alias", zr_action_type::kRecordScriptAlias},
    {u"copy", zr_action_type::kCopy}};

const std::initializer_list<std::pair<const char16_t*, int>> kHookTriggers = {
    {u"named", zr_hook_trigger::kNamed},
    {u"field-value-changed", zr_hook_trigger::kFieldValueChanged},
    {u"field-validation", zr_hook_trigger::kFieldValidation},
    {u"field-default-value", zr_hook_trigger::kFieldDefaultValue},
    {u"action-initialization", zr_hook_trigger::kActionInitialization},
    {u"action-validation", zr_hook_trigger::kActionValidation},
    {u"action-commit", zr_hook_trigger::kActionCommit},
    {u"action-access-control", zr_hook_trigger::kActionAccessControl},
    {u"record-script-alias", zr_hook_trigger::kRecordScriptAlias},
    {u"field-choice-list", zr_hook_trigger::kFieldChoiceList}};

const std::initializer_list<std::pair<const char16_t*, int>> kHookBehaviors = {
    {u"set-value", zr_hook_behavior::kSetValue},
    {u"copy-value", zr_hook_behavior::kCopyValue},
    {u"set-current-user", zr_hook_behavior::kSetCurrentUser},
    {u"set-current-time", zr_hook_behavior::kSetCurrentTime},
    {u"clear-value", zr_hook_behavior::kClearValue},
    {u"require-value", zr_hook_behavior::kRequireValue},
    {u"refuse", zr_hook_behavior::kRefuse}};

const std::initializer_list<std::pair<const char16_t*, int>> kPermissions = {
    {u"no-access", zr_permission::kNoAccess},
    {u"read-only", zr_permission::kReadOnly},
    {u"read-write", zr_permission::kReadWrite},
    {u"read-limited", zr_permission::kReadLimited},
    {u"change", zr_permission::kChange}};

// A plain array rather than a list for choice(), because an attribute can name several privileges
// and their bits are combined.
const std::pair<const char16_t*, unsigned> kPrivileges[] = {
    {u"user-admin", zr_privilege::kUserAdmin},
    {u"schema-designer", zr_privilege::kSchemaDesigner},
    {u"public-folder-admin", zr_privilege::kPublicFolderAdmin},
    {u"sql-editor", zr_privilege::kSqlEditor},
    {u"dynamic-list-admin", zr_privilege::kDynamicListAdmin},
    {u"security-admin", zr_privilege::kSecurityAdmin},
    {u"all-users-visible", zr_privilege::kAllUsersVisible},
    {u"super-user", zr_privilege::kSuperUser},
    {u"multisite-admin", zr_privilege::kMultiSiteAdmin},
    {u"raw-sql-writer", zr_privilege::kRawSqlWriter},
    {u"app-builder", zr_privilege::kAppBuilder}};

// Splits the attribute at spaces and ORs the bits together, so the order of the words and repeated
// words make no difference. A missing or empty attribute gives 0.
unsigned read_privileges(Element& e) {
  std::u16string list = e.text("privileges");
  unsigned bits = 0;
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find(u' ', pos);
    if (end == std::u16string::npos) end = list.size();
    std::u16string word = list.substr(pos, end - pos);
    // After the last word pos is one past the size, which ends the loop. Two spaces in a row give
    // an empty word, skipped below.
    pos = end + 1;
    if (word.empty()) continue;
    bool known = false;
    for (const auto& entry : kPrivileges) {
      if (word == entry.first) {
        bits |= entry.second;
        known = true;
      }
    }
    if (!known) e.fail("unknown privilege '" + narrow(word) + "'");
  }
  return bits;
}

// Only the name and the type are demanded; the rest have defaults. A missing db-name takes the
// field's name as written.
FixtureField read_field(Element& e) {
  FixtureField f;
  f.name = e.required("name");
  f.db_name = e.text("db-name", f.name);
  f.type = e.choice("type", kFieldTypes, 0, true);
  f.references = e.text("references");
  // 1 << 30 is the upper bound for sizes and limits throughout these readers; it fits a 32-bit
  // int.
  f.max_length = e.number("max-length", 0, 0, 1 << 30);
  f.choice_list = e.text("choice-list");
  f.requiredness = e.choice("requiredness", kRequiredness, zr_requiredness::kOptional);
  f.unique_key = e.flag("unique-key", false);
  f.help_text = e.text("help");
  f.open_choices = e.choice("choice-type", {{u"closed", 0}, {u"open", 1}}, 0) == 1;
  f.choice_calc = e.choice("choice-calc", {{u"once", 1}, {u"each-access", 2}}, 1);
  f.back_reference = e.text("back-reference");
  e.done();
  for (Element& b : e.children({"behavior"})) {
    FixtureFieldBehavior behavior;
    behavior.state = b.required("state");
    // No default here: a behavior exists only to give the requiredness in one state, so leaving it
    // out is an error.
    behavior.requiredness = b.choice("requiredness", kRequiredness, 0, true);
    b.done();
    f.behaviors.push_back(behavior);
  }
  return f;
}

FixtureAction read_action(Element& e) {
  FixtureAction a;
  a.name = e.required("name");
  a.type = e.choice("type", kActionTypes, 0, true);
  a.to_state = e.text("to");
  a.system_only = e.flag("system-only", false);
  a.form = e.text("form");
  a.help_text = e.text("help");
  e.done();
  // <from state="..."/> fills the source states and <access group="..."/> the groups; the two may
  // be mixed in any order.
  read_named_children(e, {{"from", "state", &a.from_states}, {"access", "group", &a.groups}});
  return a;
}

FixtureHook read_hook(Element& e) {
  FixtureHook h;
  h.name = e.required("name");
  // A hook without a trigger counts as a named one, but its behavior has to be stated.
  h.trigger = e.choice("trigger", kHookTriggers, zr_hook_trigger::kNamed);
  h.field = e.text("field");
  h.action = e.text("action");
  h.behavior = e.choice("behavior", kHookBehaviors, 0, true);
  h.target_field = e.text("target-field");
  h.argument = e.text("argument");
  std::u16string languages = e.text("languages");
  size_t pos = 0;
  while (pos < languages.size()) {
    size_t end = languages.find(u' ', pos);
    if (end == std::u16string::npos) end = languages.size();
    std::u16string word = languages.substr(pos, end - pos);
    pos = end + 1;
    if (word.empty()) continue;
    // At most two digits per word keeps the value within 0 to 99, so the stoi below can neither
    // throw nor overflow. "12 7" gives 12 and 7; "-1" and "100" are refused.
    if (word.size() > 2 || word.find_first_not_of(u"0123456789") != std::u16string::npos)
      e.fail("attribute 'languages' must list small whole numbers");
    h.languages.push_back(std::stoi(narrow(word)));
  }
  e.done();
  // The returned list is ignored; the call is there to refuse child elements.
  e.children({});
  return h;
}

FixtureRecordType read_record_type(Element& e, bool family) {
  FixtureRecordType t;
  t.name = e.required("name");
  t.db_name = e.text("db-name", t.name);
  t.is_family = family;
  // For a family these three attributes are not asked for, so done() below refuses them on a
  // <record-family>.
  if (!family) {
    t.stateful = e.choice("kind", {{u"stateful", 1}, {u"stateless", 0}}, 1) == 1;
    t.submittable = e.flag("submittable", true);
    t.security_context = e.flag("security-context", false);
  } else {
    // Must be set by hand, because the struct starts out as stateful.
    t.stateful = false;
  }
  e.done();
  if (family) {
    read_named_children(e, {{"member", "record-type", &t.members}});
    return t;
  }
  // Each kind goes to a list of its own, in document order; the order between different kinds is
  // not kept.
  for (Element& c : e.children({"state", "field", "action", "form", "hook", "access"})) {
    std::string kind = c.name();
    if (kind == "state") {
      t.states.push_back(c.required("name"));
      c.done();
    } else if (kind == "field") {
      t.fields.push_back(read_field(c));
    } else if (kind == "action") {
      t.actions.push_back(read_action(c));
    } else if (kind == "form") {
      FixtureForm f;
      f.name = c.required("name");
      f.type = c.choice("type", {{u"record", zr_form_type::kRecord}, {u"submit", zr_form_type::kSubmit}},
                        zr_form_type::kRecord);
      // leaf_content() also closes the attributes, so name and type have to be read before it.
      f.layout = c.leaf_content();
      t.forms.push_back(f);
    } else if (kind == "hook") {
      t.hooks.push_back(read_hook(c));
    } else {
      // Only "access" can get here, since children() refuses unlisted names. A kind added to that
      // list needs its own branch above, or it would be read as an access entry.
      t.groups.push_back(c.required("group"));
      c.done();
    }
  }
  return t;
}

FixtureRecord read_record(Element& e) {
  FixtureRecord r;
  r.type = e.required("type");
  r.name = e.text("name");
  r.state = e.text("state");
  r.duplicate_of = e.text("duplicate-of");
  e.done();
  for (Element& c : e.children({"value", "attachment", "history"})) {
    std::string kind = c.name();
    if (kind == "value") {
      FixtureValue v;
      v.field = c.required("field");
      // Presence of the attribute decides, not its text: record="" fails in required() instead of
      // turning into a plain value.
      if (c.has("record")) {
        v.record = c.required("record");
        v.is_reference = true;
      }
      // Read for references too, because this call checks the attributes and child elements; the
      // text itself is kept only for plain values.
      std::u16string text = c.leaf_content();
      if (!v.is_reference) v.text = text;
      r.values.push_back(v);
    } else if (kind == "attachment") {
      FixtureAttachment a;
      a.field = c.required("field");
      a.file_name = c.required("name");
      a.description = c.text("description");
      a.content = read_content(c);
      // Has to follow read_content(), which takes the "encoding" attribute.
      c.done();
      r.attachments.push_back(a);
    } else {
      // What is left is a history entry. Action, user and time are demanded, while the states may
      // be missing and are then empty.
      FixtureHistory h;
      h.action = c.required("action");
      h.user = c.required("user");
      h.time = c.required("time");
      h.from_state = c.text("from");
      h.to_state = c.text("to");
      c.done();
      r.history.push_back(h);
    }
  }
  return r;
}

// Folders nest at most this deep; the workspace is walked by recursion.
constexpr int kMaxFolderDepth = 64;

FixtureBucket read_bucket(Element& e, int depth = 0) {
  // Top folders are at depth 0, so 64 levels, 0 to 63, are accepted. Items count as a level too: a
  // query inside a folder at depth 63 would be at depth 64 and is refused. Checking first bounds
  // the recursion.
  if (depth >= kMaxFolderDepth)
    e.fail("workspace folders nest deeper than " + std::to_string(kMaxFolderDepth));
  FixtureBucket b;
  std::string kind = e.name();
  b.name = e.required("name");
  if (kind == "folder") {
    b.type = zr_bucket_type::kFolder;
    // Without "top" the folder type is 0, an ordinary folder.
    b.folder_type =
        e.choice("top", {{u"public", zr_folder_type::kPublic}, {u"personal", zr_folder_type::kPersonal}}, 0);
    b.owner = e.text("owner");
    e.done();
    for (Element& c :
         e.children({"folder", "query", "chart", "report", "report-format", "deleted-item", "permission"})) {
      if (c.name() == "permission") {
        FixturePermission p;
        p.group = c.required("group");
        p.kind = c.choice("kind", kPermissions, 0, true);
        c.done();
        b.permissions.push_back(p);
      } else {
        // Folders and items go through the same function and share one list, so their order among
        // each other is kept. Permissions take the other branch and do not add a level.
        b.children.push_back(read_bucket(c, depth + 1));
      }
    }
    return b;
  }
  // The callers pass on only element names from their own lists, so for anything but a folder
  // exactly one of these tests holds.
  if (kind == "query") b.type = zr_bucket_type::kQuery;
  if (kind == "chart") b.type = zr_bucket_type::kChart;
  if (kind == "report") b.type = zr_bucket_type::kReport;
  if (kind == "report-format") b.type = zr_bucket_type::kReportFormat;
  if (kind == "deleted-item") b.type = zr_bucket_type::kDeleted;
  b.record_type = e.text("record-type");
  // Asked for on queries only, which makes done() refuse it on a chart, report or other item.
  if (kind == "query") b.startup_for = e.text("startup-for");
  b.content = read_content(e);
  e.done();
  return b;
}

// Attributes are closed before the children are read, so a misspelt one here is reported ahead of
// any mistake deeper down.
FixtureUserDb read_userdb(Element& e) {
  FixtureUserDb u;
  u.name = e.required("name");
  u.description = e.text("description");
  u.visible = e.flag("visible", true);
  u.is_test = e.flag("test", false);
  u.feature_level = e.number("feature-level", 7, 1, 100);
  u.action_oplog = e.flag("action-oplog", false);
  u.locked = e.flag("locked", false);
  u.text_search = e.flag("text-search", false);
  u.folder_security = e.flag("folder-security", false);
  u.hard_query_limit = e.number("hard-query-limit", 0, 0, 1 << 30);
  u.soft_query_limit = e.number("soft-query-limit", 0, 0, 1 << 30);
  u.default_record_type = e.text("default-record-type");
  u.schema_rev = e.number("schema-rev", 1, 1, 1 << 30);
  e.done();
  for (Element& c : e.children({"list", "record-type", "record-family", "package", "record", "workspace",
                                "oplog-entry", "preference"})) {
    std::string kind = c.name();
    if (kind == "list") {
      FixtureList l;
      l.name = c.required("name");
      c.done();
      // Values are element content, so spaces around them are kept and an empty value is possible.
      for (Element& v : c.children({"value"})) l.values.push_back(v.leaf_content());
      u.lists.push_back(l);
    } else if (kind == "record-type" || kind == "record-family") {
      // Both kinds go into one list, which keeps the fixture's order; is_family tells them apart
      // afterwards.
      u.record_types.push_back(read_record_type(c, kind == "record-family"));
    } else if (kind == "package") {
      FixturePackage p;
      p.name = c.required("name");
      p.revision = c.required("revision");
      c.done();
      read_named_children(c, {{"record-type", "name", &p.record_types}});
      u.packages.push_back(p);
    } else if (kind == "record") {
      u.records.push_back(read_record(c));
    } else if (kind == "workspace") {
      // <workspace> carries no attributes and holds only folders. Folders from a second
      // <workspace> are added to the same list.
      c.done();
      for (Element& f : c.children({"folder"})) u.workspace.push_back(read_bucket(f));
    } else if (kind == "preference") {
      FixturePreference p;
      p.user = c.required("user");
      p.number = c.number("bucket", 0, 0, 1 << 30);
      p.text = c.leaf_content();
      u.preferences.push_back(p);
    } else {
      // The remaining kind is "oplog-entry". Its text is an attribute and its XML the element
      // content, which must therefore be escaped or in CDATA, as child elements are refused.
      FixtureOplogEntry o;
      o.time = c.required("time");
      o.user = c.required("user");
      o.text = c.required("text");
      o.xml = c.leaf_content();
      u.oplog.push_back(o);
    }
  }
  return u;
}

FixtureUser read_user(Element& e) {
  FixtureUser u;
  u.login = e.required("login");
  // Equal answers mean both or neither are given, and either is an error. An empty password=""
  // counts as given.
  if (e.has("password") == e.has("password-hash"))
    e.fail("give exactly one of 'password' and 'password-hash'");
  u.password = e.text("password");
  u.password_hash = narrow(e.text("password-hash"));
  u.full_name = e.text("full-name");
  u.email = e.text("email");
  u.phone = e.text("phone");
  u.misc_info = e.text("misc-info");
  u.active = e.flag("active", true);
  u.privileges = read_privileges(e);
  u.subscribe_all = e.flag("subscribe-all", false);
  // Without the attribute the user has mode 2, the store's own password.
  u.auth_mode = e.choice("authentication", {{u"none", 0}, {u"ldap", 1}, {u"zr", 2}}, 2);
  u.master_replica = e.text("master-replica");
  u.restricted = e.flag("restricted", false);
  e.done();
  read_named_children(e, {{"subscription", "userdb", &u.subscriptions}});
  return u;
}

FixtureDbSet read_dbset(Element& e) {
  FixtureDbSet d;
  d.name = e.required("name");
  d.description = e.text("description");
  // Unlike a user's password, the secret may be left out altogether; then both fields stay empty.
  if (e.has("sso-secret") && e.has("sso-secret-hash"))
    e.fail("give at most one of 'sso-secret' and 'sso-secret-hash'");
  d.sso_secret = e.text("sso-secret");
  d.sso_secret_hash = narrow(e.text("sso-secret-hash"));
  d.vendor = e.choice(
      "vendor", {{u"sql-server", 1}, {u"ms-access", 2}, {u"sql-anywhere", 3}, {u"oracle", 4}, {u"norvex", 5}},
      1);
  d.server = e.text("server");
  d.connect_options = e.text("connect-options");
  d.ldap_map = e.choice(
      "ldap-login-property",
      {{u"none", 0}, {u"login-name", 1}, {u"full-name", 2}, {u"email", 3}, {u"phone", 4}, {u"misc-info", 5}},
      0);
  // "Everyone" applies only when the attribute is missing; an empty attribute gives an empty name.
  d.everyone_group = e.text("everyone-group", u"Everyone");
  d.local_replica = e.text("local-replica");
  e.done();
  for (Element& c : e.children({"userdb", "user", "group", "replica", "mail-setting"})) {
    std::string kind = c.name();
    if (kind == "mail-setting") {
      d.mail_settings.push_back(c.leaf_content());
    } else if (kind == "userdb") {
      d.userdbs.push_back(read_userdb(c));
    } else if (kind == "user") {
      d.users.push_back(read_user(c));
    } else if (kind == "group") {
      FixtureGroup g;
      g.name = c.required("name");
      g.active = c.flag("active", true);
      g.subscribe_all = c.flag("subscribe-all", false);
      c.done();
      read_named_children(c, {{"member", "user", &g.members}, {"subscription", "userdb", &g.subscriptions}});
      d.groups.push_back(g);
    } else {
      // The remaining kind is "replica"; its host may be left out.
      FixtureReplica r;
      r.name = c.required("name");
      r.host = c.text("host");
      c.done();
      d.replicas.push_back(r);
    }
  }
  return d;
}

}  // namespace

FixtureInstallation read_fixture_text(const std::string& xml_utf8) {
  XmlParserSetup parser;
  parser.read_as_operator_file();
  x::DOMDocument* document = parser.parse(xml_utf8.data(), xml_utf8.size(), "fixture");
  // Tested before the null document, so that a reference to an outside resource is reported as
  // such and not as malformed XML.
  if (!parser.refused_resource().empty())
    throw FixtureError("the fixture refers to an outside resource: " + narrow(parser.refused_resource()));
  if (!document) throw FixtureError("fixture is not well-formed XML: " + narrow(parser.failure()));
  if (!document || !document->getDocumentElement()) throw FixtureError("fixture has no root element");

  // The Elements below point into the document, while everything put into the result is a copy, so
  // the returned installation does not depend on the parser.
  Element root(document->getDocumentElement(), "installation");
  if (root.name() != "installation") root.fail("the root element must be <installation>");
  root.done();
  FixtureInstallation installation;
  bool has_product_info = false;
  for (Element& d : root.children({"dbset", "product-info"})) {
    if (d.name() == "dbset") {
      installation.dbsets.push_back(read_dbset(d));
      continue;
    }
    // A second one would append every name again and break the one entry per name.
    if (has_product_info) d.fail("a second <product-info>");
    has_product_info = true;
    for (const char* name : kProductInfoNames) {
      // A missing attribute still gets an entry, with an empty value, so positions match the table
      // of names. Without any <product-info> the list stays empty.
      const std::u16string value = d.text(name);
      const bool is_version = std::string(name).rfind("obj-model-version-", 0) == 0;
      // Nine digits at most, so the largest value, 999999999, fits a 32-bit int. An empty value
      // passes, as it contains no wrong character.
      if (is_version && (value.size() > 9 || value.find_first_not_of(u"0123456789") != std::u16string::npos))
        d.fail(std::string("attribute '") + name + "' must be a whole number");
      installation.product_info.emplace_back(from_utf8(name), value);
    }
    // The text is ignored; this refuses child elements and attributes outside the table, once all
    // names have been asked for.
    d.leaf_content();
  }
  return installation;
}

FixtureInstallation read_fixture_file(const std::string& path) {
  // Binary mode hands the parser the bytes exactly as stored, without line-end translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FixtureError("cannot read the fixture " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return read_fixture_text(text.str());
}

}  // namespace zrstore
