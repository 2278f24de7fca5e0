/*
 * Parses, renders and rearranges selectors. One set of tables maps namespace and domain values to
 * their texts and back; the text constructor fills the fields from the domain-first form, and the
 * two renderers turn the fields into text and cache it. recompose_with_name, parent and child
 * leave their own selector alone: they change a copy and clear its caches, which would otherwise
 * still describe the original. Names and repositories are parsed and rendered with their escapes
 * in place.
 */
#include "lib/pellutil/selector.h"

#include <cstdint>
#include <map>

#include "lib/pellutil/illegal_arg_exception.h"
#include "lib/pellutil/keshutil_catalog.h"
#include "lib/pellutil/state_exception.h"
#include "lib/pellutil/umessage.h"

namespace Kesh {

namespace {

// Indexed by namespace_t, so the texts must stand in the order of the enumeration's values:
// "choicelist" is at 10 because NS_CHOICELIST is 10. The assertion below checks the count, not the
// order.
const UChar* const g_namespace_texts[] = {
    u"action",
    u"activity",
    u"attype",
    u"baseline",
    u"brtype",
    u"component",
    u"dbid",
    u"dbset",
    u"DEFAULT",
    u"domainserver",
    u"choicelist",
    u"eltype",
    u"fast",
    u"field",
    u"file",
    u"folder",
    u"form",
    u"group",
    u"hlink",
    u"hltype",
    u"hook",
    u"http",
    u"https",
    u"INVALID",
    u"lbtype",
    u"legacyserver",
    u"NONE",
    u"oid",
    u"pname",
    u"implicit",
    u"pool",
    u"project",
    u"projconfig",
    u"query",
    u"record",
    u"registryregion",
    u"replica",
    u"replicauuid",
    u"repo",
    u"rptype",
    u"stream",
    u"trtype",
    u"user",
    u"userdb",
    u"viewtag",
    u"viewuuid",
    u"vob",
    u"vobtag",
    u"vobtagasdirectory",
    u"workspace",
    u"branch",
    u"vobuuid",
};
static_assert(sizeof(g_namespace_texts) / sizeof(g_namespace_texts[0]) == Selector::NS_VOBUUID + 1,
              "one text per namespace");

const UChar* const g_domain_texts[] = {u"wq", u"zr", u"<invalid>", u""};

// The namespace and domain texts by value and by text. Built on first use, so selectors made while other
// libraries load find them ready.
struct Tables {
  std::vector<UString> namespace_texts;
  std::map<UString, Selector::namespace_t> namespaces_by_text;
  std::vector<UString> domain_texts;
  std::map<UString, Selector::provider_domain_t> domains_by_text;
  UString delimiters[5] = {UString(u"%"), UString(u":"), UString(u"@"), UString(u"/"), UString(u"\\")};
  UString escape = UString(u"%");
  UString colon = UString(u":");
  UString at = UString(u"@");
  UString slash = UString(u"/");
  UString dot = UString(u".");

  Tables() {
    for (int v = 0; v <= Selector::NS_VOBUUID; ++v) {
      namespace_texts.emplace_back(g_namespace_texts[v]);
      namespaces_by_text.emplace(namespace_texts.back(), static_cast<Selector::namespace_t>(v));
    }
    for (int v = 0; v <= Selector::DOMAIN_NONE; ++v) {
      domain_texts.emplace_back(g_domain_texts[v]);
      domains_by_text.emplace(domain_texts.back(), static_cast<Selector::provider_domain_t>(v));
    }
  }
};

// The tables are never deleted, so they stay usable while static objects are destroyed at exit.
const Tables& tables() {
  static const Tables* t = new Tables;
  return *t;
}

[[noreturn]] void raise_invalid(const UString& text, const UString& reason) {
  StateException::raise(UMessage(keshutil_catalog, KESHUTIL_MSG_SELECTOR_INVALID, text, reason));
}

// The enumerations are closed; a value outside them (a number cast from the wire, say) is refused rather than
// used as an index.
[[noreturn]] void raise_illegal_value(const char* operation) {
  IllegalArgException::raise(UMessage(keshutil_catalog, KESHUTIL_MSG_ILLEGAL_VALUE, operation));
}

bool has_text_form(Selector::namespace_t ns) {
  return ns != Selector::NS_DEFAULT && ns != Selector::NS_INVALID && ns != Selector::NS_NONE;
}

bool is_written_domain(Selector::provider_domain_t domain) {
  return domain == Selector::DOMAIN_WQ || domain == Selector::DOMAIN_ZR;
}

}  // namespace

// The parser and the renderers read tables() instead of these constants, which are ready only once
// this file's static objects have been made.
const UString Selector::NAMESPACE_FIELD_SEP(u":");
const UString Selector::REPO_FIELD_SEP(u"@");
const UString Selector::SEGMENT_SEP(u"/");
const UString Selector::OTHER_SEGMENT_SEP(u"\\");
const UString Selector::DOMAIN_FIELD_SEP(u".");
const UString Selector::ESCAPE_CHAR(u"%");
const UString Selector::g_delimiters[] = {UString(u"%"), UString(u":"), UString(u"@"), UString(u"/"),
                                          UString(u"\\")};
const unsigned int Selector::g_delimiters_length = 5;

// Stores its arguments unchecked; a namespace outside the enumeration is refused only when the
// selector is rendered.
Selector::Selector(namespace_t ns, const UString& name, provider_domain_t domain, const UString& repository)
    : nmspace_(ns), domain_(domain), resource_type_(XmlTag::NIL_TAG), name_(name), repository_(repository) {}

Selector::Selector(XmlTag::Id type, const UString& id, provider_domain_t domain, const UString& repository)
    : nmspace_(NS_REPO), domain_(domain), resource_type_(type), name_(id), repository_(repository) {}

// For "zr.activity:a1@db" the prefix gives DOMAIN_ZR and NS_ACTIVITY, the name is "a1" and the
// repository "db". A prefix of one part is read as a domain, never as a namespace, and an empty
// prefix leaves both at their NONE values.
Selector::Selector(const UString& text)
    : nmspace_(NS_NONE), domain_(DOMAIN_NONE), resource_type_(XmlTag::NIL_TAG) {
  const Tables& t = tables();
  unsigned int colon = text.find(t.colon, 0);
  if (colon == UString::npos) raise_invalid(text, UString(u"missing namespace seperator: \":\""));

  std::vector<UString> prefix = split_segments(text.substr(0, colon), t.dot);
  if (prefix.size() > 0) {
    auto d = t.domains_by_text.find(prefix[0]);
    if (d == t.domains_by_text.end()) raise_invalid(text, UString(u"unknown provider domain: ") + prefix[0]);
    domain_ = d->second;
  }
  if (prefix.size() > 1) {
    auto n = t.namespaces_by_text.find(prefix[1]);
    if (n == t.namespaces_by_text.end()) raise_invalid(text, UString(u"unknown namespace: ") + prefix[1]);
    nmspace_ = n->second;
  }
  // Index of the first prefix part that must not be there: 2, or 3 once a resource type has been
  // read.
  std::size_t next = 2;
  if (prefix.size() > 2 && nmspace_ == NS_REPO) {
    // A resource type is named by its tag in "RES:"; a name that is not a static tag there was interned
    // by the look-up and is refused here.
    const XmlTag& type = XmlTag::lookup(XmlTag::NS_RES, prefix[2]);
    if (!type.is_predefined()) raise_invalid(text, UString(u"unknown resource type: ") + prefix[2]);
    resource_type_ = type.id();
    next = 3;
  }
  if (prefix.size() > next)
    raise_invalid(text, UString(u"extra segment before name and repository: ") + prefix[next]);

  unsigned int p = colon + 1;
  if (p >= text.length()) raise_invalid(text, UString(u"no name or repository segments"));
  // In these namespaces the whole rest is the repository, so an at-sign in it separates nothing
  // and the name stays empty.
  if (is_repository_nmspace()) {
    repository_ = text.substr(p, UString::npos);
    return;
  }
  unsigned int at = text.find(t.at, p);
  if (at == UString::npos) raise_invalid(text, UString(u"missing repository seperator: \"@\""));
  // Only a resource type that is itself a repository may go without a name, with "@" directly
  // after the colon.
  if (at == p && !is_repository_type())
    raise_invalid(text, UString(u"no name for non-repository resource type"));
  name_ = text.substr(p, at - p);
  if (at + 1 >= text.length()) raise_invalid(text, UString(u"no repository segment"));
  repository_ = text.substr(at + 1, UString::npos);
}

std::vector<UString> Selector::object_name_segments() const { return split_segments(name_, tables().slash); }

std::vector<UString> Selector::repository_name_segments() const {
  return split_segments(repository_, tables().slash);
}

bool Selector::is_nil() const {
  return (nmspace_ == NS_NONE || nmspace_ == NS_DEFAULT) && domain_ == DOMAIN_NONE &&
         resource_type_ == XmlTag::NIL_TAG && name_.empty() && repository_.empty();
}

bool Selector::is_object_name_selector() const {
  return nmspace_ != NS_FILE && nmspace_ != NS_HTTP && nmspace_ != NS_REPO;
}

bool Selector::is_repository_nmspace() const {
  return nmspace_ == NS_DBSET || nmspace_ == NS_USERDB || nmspace_ == NS_VOB;
}

bool Selector::is_repository_type() const {
  return resource_type_ == XmlTag::RES_ZR_DBSET || resource_type_ == XmlTag::RES_ZR_USERDB ||
         resource_type_ == XmlTag::RES_VOB;
}

const UString& Selector::selector() const {
  if (!canonical_.empty()) return canonical_;
  const Tables& t = tables();
  UString out;
  if (has_text_form(nmspace_)) {
    out += namespace_string(nmspace_);
    if (nmspace_ == NS_REPO && resource_type_ != XmlTag::NIL_TAG) {
      out += t.slash;
      out += XmlTag::lookup(resource_type_).simple_name();
    }
    out += t.colon;
  }
  out += name_;
  out += t.at;
  if (is_written_domain(domain_)) {
    out += provider_domain_string(domain_);
    out += t.dot;
  }
  out += repository_;
  canonical_ = out;
  return canonical_;
}

const UString& Selector::to_string_with_domain() const {
  if (!with_domain_.empty()) return with_domain_;
  const Tables& t = tables();
  bool write_ns = has_text_form(nmspace_);
  UString out;
  if (is_written_domain(domain_)) {
    out += provider_domain_string(domain_);
    // Without a namespace, the colon the parser looks for follows the domain directly, as in
    // "wq:a1@db".
    out += write_ns ? t.dot : t.colon;
  }
  if (write_ns) {
    out += namespace_string(nmspace_);
    if (nmspace_ == NS_REPO && resource_type_ != XmlTag::NIL_TAG) {
      out += t.dot;
      out += XmlTag::lookup(resource_type_).simple_name();
    }
    out += t.colon;
  }
  out += name_;
  if (!repository_.empty()) {
    // With an empty name the at-sign is written only in the "repo" namespace, where the parser
    // requires it. "wq.vob:/v" goes without, as the parser takes all after that colon as the
    // repository.
    if (!name_.empty() || nmspace_ == NS_REPO) out += t.at;
    out += repository_;
  }
  with_domain_ = out;
  return with_domain_;
}

// Needed on each copy whose fields are then changed, as copying a selector copies its cached texts
// too.
void Selector::clear_caches() {
  canonical_.clear();
  with_domain_.clear();
}

Selector Selector::recompose_with_name(const UString& name) const {
  Selector s(*this);
  s.name_ = name;
  s.clear_caches();
  return s;
}

// Each call changes one part only. The name "a/b" becomes "a", the next step empties it, and the
// one after that shortens the repository. Splitting and joining also drops empty segments, so
// "a//b/c" becomes "a/b".
Selector Selector::parent() const {
  const UString& sep = tables().slash;
  Selector s(*this);
  s.clear_caches();
  std::vector<UString> name = split_segments(name_, sep);
  std::vector<UString> repository = split_segments(repository_, sep);
  if (!name.empty())
    s.name_ = join_segments(name, sep, 0, name.size() - 1);
  else if (!repository.empty())
    s.repository_ = join_segments(repository, sep, 0, repository.size() - 1);
  else if (resource_type_ != XmlTag::NIL_TAG)
    s.resource_type_ = XmlTag::NIL_TAG;
  else if (nmspace_ != NS_NONE)
    s.nmspace_ = NS_NONE;
  else if (domain_ != DOMAIN_NONE)
    s.domain_ = DOMAIN_NONE;
  return s;
}

// The name "a" extended by "b/c" is "a/b/c". The path is split before it is appended, so leading,
// trailing or doubled separators leave no empty segment.
Selector Selector::child(const UString& path, namespace_t ns) const {
  const UString& sep = tables().slash;
  Selector s(*this);
  s.clear_caches();
  std::vector<UString> segments = split_segments(name_, sep);
  for (UString& segment : split_segments(path, sep)) segments.push_back(segment);
  s.name_ = join_segments(segments, sep);
  if (ns != NS_NONE) s.nmspace_ = ns;
  return s;
}

const UString& Selector::namespace_string(namespace_t ns) {
  const Tables& t = tables();
  if (ns < 0 || static_cast<std::size_t>(ns) >= t.namespace_texts.size())
    raise_illegal_value("Selector::namespace_string");
  return t.namespace_texts[ns];
}

const UString& Selector::provider_domain_string(provider_domain_t domain) {
  const Tables& t = tables();
  if (domain < 0 || static_cast<std::size_t>(domain) >= t.domain_texts.size())
    raise_illegal_value("Selector::provider_domain_string");
  return t.domain_texts[domain];
}

bool Selector::is_plain_segment(const UChar* units, std::size_t count) {
  // "%", "/" and ":" lie below 64 and are tested as bits of one word; "@" and "\\" lie above it.
  constexpr std::uint64_t kLowDelimiters =
      (std::uint64_t{1} << u'%') | (std::uint64_t{1} << u'/') | (std::uint64_t{1} << u':');
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned c = units[i];
    // The test against 64 also guards the shift, which is defined only for counts below the word's
    // 64 bits: "/" is 47 and takes the bit test, "@" is 64 and takes the comparison.
    if (c < 64 ? ((kLowDelimiters >> c) & 1) != 0 : (c == u'@' || c == u'\\')) return false;
  }
  return true;
}

UString Selector::encode_segment(const UString& segment) {
  // A segment without any delimiter (most names) is its own encoding.
  if (is_plain_segment(segment.data(), segment.length())) return segment;
  const Tables& t = tables();
  UString out = segment;
  // "%" must stay first in the list: later passes add "%" themselves, and escaping it after them
  // would double those. "b%c:d" becomes "b%%c:d" and then "b%%c%:d".
  for (const UString& d : t.delimiters) out = replaceAll(out, d, t.escape + d);
  // A doubled at-sign stays as it is.
  return replaceAll(out, UString(u"%@%@"), UString(u"@@"));
}

UString Selector::decode_string(const UString& text) {
  const Tables& t = tables();
  UString out = text;
  for (const UString& d : t.delimiters) out = replaceAll(out, t.escape + d, d);
  return out;
}

const UString& Selector::canonical_segment_sep() { return tables().slash; }

// The search goes on after the inserted text, so turning "%" into "%%" ends instead of matching
// its own output. An empty pattern leaves the text unchanged.
UString Selector::replaceAll(const UString& text, const UString& from, const UString& to) {
  UString out = text;
  if (from.empty()) return out;
  unsigned int pos = out.find(from, 0);
  while (pos != UString::npos) {
    out.replace(pos, from.length(), to);
    pos = out.find(from, pos + to.length());
  }
  return out;
}

// Splits at separators not directly preceded by "%" and skips empty segments: "/a//b/" gives "a"
// and "b", while "a%/b/c" gives "a%/b" and "c", with the escape kept.
std::vector<UString> Selector::split_segments(const UString& text, const UString& separator) {
  std::vector<UString> segments;
  if (text.empty() || separator.empty()) return segments;
  const UString& escape = tables().escape;
  unsigned int start = 0;
  unsigned int search = 0;
  for (;;) {
    unsigned int pos = text.find(separator, search);
    if (pos == UString::npos) break;
    search = pos + separator.length();
    if (pos > 0 && text[pos - 1] == escape[0]) continue;
    if (pos > start) segments.push_back(text.substr(start, pos - start));
    start = search;
  }
  if (start < text.length()) segments.push_back(text.substr(start, UString::npos));
  return segments;
}

// Stops at the end of the vector, so the default count means all segments from first on. A count
// of 0 gives an empty text, which is how parent removes a sole segment.
UString Selector::join_segments(const std::vector<UString>& segments, const UString& separator,
                                std::size_t first, std::size_t count) {
  UString out;
  for (std::size_t i = first, n = 0; i < segments.size() && n < count; ++i, ++n) {
    if (n > 0) out += separator;
    out += segments[i];
  }
  return out;
}

}  // namespace Kesh
