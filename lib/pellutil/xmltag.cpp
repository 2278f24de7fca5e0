#include "lib/pellutil/xmltag.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/pellutil/critical_section.h"
#include "lib/pellutil/illegal_arg_exception.h"
#include "lib/pellutil/keshutil_catalog.h"
#include "lib/pellutil/state_exception.h"
#include "lib/pellutil/umessage.h"
#include "lib/pellutil/xmltag_vocabulary.h"

namespace Kesh {

const UString EMPTY_NS_PREFIX;

const char* const XmlTag::DEFAULT_NS_HOST = "tav.example.net";
const char* const XmlTag::NS_HOST_VARIABLE = "DUVIRAD_XMLNS_HOST";

namespace {

struct WellKnownNamespace {
  const UChar* abbreviation;
  const UChar* path;
};

// One row per well-known namespace, in NsId order; the URI is "http://", the host and the path.
const WellKnownNamespace g_wk_namespace_definitions[XmlTag::NUM_WELL_KNOWN_NS] = {
    {u"ACL:", u"/TEAM/ACL"},
    {u"ACT:", u"/TEAM/ACTTYPE"},
    {u"ATR:", u"/TEAM/ATTRS"},
    {u"AUTHMODE:", u"/TEAM/ZRAUTHMODE"},
    {u"WQ:", u"/TEAM/WQ"},
    {u"ZR:", u"/TEAM/ZR"},
    {u"CTG:", u"/TEAM/CTG"},
    {u"EVT:", u"/TEAM/EVENTS"},
    {u"FLD:", u"/TEAM/FIELDS"},
    {u"FRM:", u"/TEAM/FORM"},
    {u"FVT:", u"/TEAM/VALTYPE"},
    {u"GROUP_ACCESS:", u"/TEAM/FOLDER_ACLS/GROUP"},
    {u"MPN:", u"/TEAM/METAPROPERTY"},
    {u"MPT:", u"/TEAM/MPTYPE"},
    {u"NAMEDVAL:", u"/TEAM/NAMED_VALUE"},
    {u"PREF:", u"/TEAM/PREF"},
    {u"RES:", u"/TEAM/RESTYPE"},
    {u"TEAMPVT:", u"/TEAM/PVT"},
    {u"TEAM:", u"/TEAM"},
    {u"USER_ACCESS:", u"/TEAM/FOLDER_ACLS/USER"},
    {u"VENDOR:", u"/TEAM/ZRDBVENDOR"},
};

constexpr std::size_t RUNTIME_BLOCK_SIZE = 128;

// A host name as it may stand in a URI: ASCII letters, digits, hyphens and dots, at most 253 characters.
// Anything else would change what the namespace URIs say, so it is refused.
bool is_host_name(const char* host) {
  std::size_t n = std::strlen(host);
  if (n == 0 || n > 253 || host[0] == '.' || host[0] == '-') return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = host[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
  }
  return true;
}

std::string namespace_host() {
  const char* host = std::getenv(XmlTag::NS_HOST_VARIABLE);
  if (host == nullptr) return XmlTag::DEFAULT_NS_HOST;
  if (!is_host_name(host)) {
    std::fprintf(stderr, "%s does not name a host; the XML namespaces use %s\n", XmlTag::NS_HOST_VARIABLE,
                 XmlTag::DEFAULT_NS_HOST);
    return XmlTag::DEFAULT_NS_HOST;
  }
  return host;
}

// The internal error of the registry: the operation, the source line and the file, as the message has them.
[[noreturn]] void raise_internal_error(const char* operation, int line) {
  const char* file = std::strrchr(__FILE__, '/');
  StateException::raise(UMessage(keshutil_catalog, KESHUTIL_MSG_INTERNAL_ERROR, operation,
                                 std::to_string(line), file ? file + 1 : __FILE__));
}

[[noreturn]] void raise_illegal_value(const char* operation) {
  IllegalArgException::raise(UMessage(keshutil_catalog, KESHUTIL_MSG_ILLEGAL_VALUE, operation));
}

}  // namespace

struct XmlTag::Namespace {
  const UString* uri;
  NsId ns_id;
  // False for "ATR:", "FLD:" and every run-time namespace: all their names are interned at run time.
  bool has_static_tags;
  // Tags interned at run time under this namespace; guarded by the registry lock.
  std::unordered_map<UString, XmlTag*> runtime_tags;
  // The static tags, sorted by local name once all exist; read without a lock.
  std::vector<const XmlTag*> static_tags;
};

// The process-wide registry. It is built on first use (and at library load, see the end of this file), so
// every static tag exists before anyone can ask for one, and it is never destroyed: tags handed out stay
// valid until the process ends, also while other static objects are torn down.
struct XmlTag::Registry {
  UString wk_uris[NUM_WELL_KNOWN_NS];
  UString wk_abbreviations[NUM_WELL_KNOWN_NS];
  // The length of each abbreviation, so that a lookup compares units only where the lengths agree.
  unsigned wk_abbreviation_lengths[NUM_WELL_KNOWN_NS];
  Namespace* namespace_array[NUM_WELL_KNOWN_NS];
  const UString empty;

  std::vector<XmlTag> static_tag_storage;
  const XmlTag* static_tags[MAX_PREDEFINED_ID + 1] = {};

  // Guarded by lock. Every namespace sorted by URI (its length is the next free NsId); the run-time
  // namespaces in order of creation; the run-time tags in blocks of RUNTIME_BLOCK_SIZE, by id; the next id
  // to hand out.
  CriticalSectionLock lock;
  std::vector<Namespace*> sorted_namespace_vector;
  std::vector<Namespace*> nsid_to_namespace_map;
  std::vector<XmlTag**> runtime_blocks;
  std::int32_t num_defined_tags = FIRST_RUNTIME_ID;

  Registry();
  void create_wk_namespaces(const UString& host);
  void define_static_tag(const XmlTagDefinition& def);
  NsId abbreviation_to_ns(const UString& abbreviation) const;
  std::vector<Namespace*>::iterator find_sorted(const UString& uri);
};

XmlTag::Registry::Registry() {
  create_wk_namespaces(UString(namespace_host().c_str(), "UTF-8"));
  static_tag_storage.reserve(g_num_static_tag_definitions);
  for (std::size_t i = 0; i < g_num_static_tag_definitions; ++i)
    define_static_tag(g_static_tag_definitions[i]);
  for (Namespace* ns : namespace_array) {
    if (ns->has_static_tags)
      std::sort(ns->static_tags.begin(), ns->static_tags.end(),
                [](const XmlTag* a, const XmlTag* b) { return a->name_ < b->name_; });
  }
}

void XmlTag::Registry::create_wk_namespaces(const UString& host) {
  UString base = UString(u"http://") + host;
  for (int i = 0; i < NUM_WELL_KNOWN_NS; ++i) {
    wk_abbreviations[i] = UString(g_wk_namespace_definitions[i].abbreviation);
    wk_abbreviation_lengths[i] = wk_abbreviations[i].length();
    wk_uris[i] = base + UString(g_wk_namespace_definitions[i].path);
    Namespace* ns = new Namespace;
    ns->uri = &wk_uris[i];
    ns->ns_id = static_cast<NsId>(i);
    ns->has_static_tags = i != NS_ATR && i != NS_FLD;
    namespace_array[i] = ns;
  }
  sorted_namespace_vector.assign(namespace_array, namespace_array + NUM_WELL_KNOWN_NS);
  std::sort(sorted_namespace_vector.begin(), sorted_namespace_vector.end(),
            [](const Namespace* a, const Namespace* b) { return *a->uri < *b->uri; });
}

void XmlTag::Registry::define_static_tag(const XmlTagDefinition& def) {
  XmlTag tag;
  tag.name_ = UString(def.name);
  tag.id_ = def.id;
  NsId ns = abbreviation_to_ns(UString(def.abbreviation));
  tag.ns_ = (tag.name_.empty() || ns == NO_NS) ? nullptr : namespace_array[ns];
  if (def.id < 0 || def.id > MAX_PREDEFINED_ID || static_tags[def.id] != nullptr)
    raise_internal_error("XmlTag::XmlTag", __LINE__);
  static_tag_storage.push_back(tag);
  const XmlTag* stored = &static_tag_storage.back();
  static_tags[def.id] = stored;
  if (stored->ns_ != nullptr) stored->ns_->static_tags.push_back(stored);
}

XmlTag::NsId XmlTag::Registry::abbreviation_to_ns(const UString& abbreviation) const {
  // Equal texts have equal lengths and equal units: the units are compared, in place, only where the
  // lengths agree. No abbreviation is empty.
  const unsigned length = abbreviation.length();
  if (length == 0) return NO_NS;
  const UChar* units = abbreviation.data();
  for (int i = 0; i < NUM_WELL_KNOWN_NS; ++i) {
    if (wk_abbreviation_lengths[i] == length &&
        std::memcmp(wk_abbreviations[i].data(), units, length * sizeof(UChar)) == 0)
      return static_cast<NsId>(i);
  }
  return NO_NS;
}

std::vector<XmlTag::Namespace*>::iterator XmlTag::Registry::find_sorted(const UString& uri) {
  return std::lower_bound(sorted_namespace_vector.begin(), sorted_namespace_vector.end(), uri,
                          [](const Namespace* ns, const UString& u) { return *ns->uri < u; });
}

XmlTag::Registry& XmlTag::registry() {
  static Registry* r = new Registry;
  return *r;
}

// ---- tags

XmlTag::XmlTag() : ns_(nullptr), id_(NIL_TAG) {}

XmlTag::XmlTag(const XmlTag& other) = default;
XmlTag& XmlTag::operator=(const XmlTag& other) = default;
XmlTag::~XmlTag() = default;

XmlTag::XmlTag(const UString& uri, const UString& name) : ns_(nullptr), name_(name), id_(NIL_TAG) {
  Registry& r = registry();
  CriticalSection guard(r.lock);
  auto it = r.find_sorted(uri);
  if (it != r.sorted_namespace_vector.end() && *(*it)->uri == uri) {
    ns_ = *it;
    return;
  }
  Namespace* ns = new Namespace;
  ns->uri = new UString(uri);
  ns->ns_id = static_cast<NsId>(r.sorted_namespace_vector.size());
  ns->has_static_tags = false;
  r.nsid_to_namespace_map.push_back(ns);
  r.sorted_namespace_vector.insert(it, ns);
  ns_ = ns;
}

XmlTag::NsId XmlTag::ns_id() const { return ns_ ? ns_->ns_id : NO_NS; }

const UString& XmlTag::ns() const { return ns_ ? *ns_->uri : registry().empty; }

bool XmlTag::is_well_known_namespace() const { return ns_ != nullptr && ns_->ns_id < NUM_WELL_KNOWN_NS; }

UString XmlTag::to_string() const {
  if (is_nil()) return UString(u"<nil-tag>");
  if (ns_ == nullptr) return name_;
  return *ns_->uri + UString(u"/") + name_;
}

UString XmlTag::format(Format fmt, const UString& prefix) const {
  UString out(u"<");
  if (fmt == END_TAG) out += u"/";
  if (!prefix.empty()) {
    out += prefix;
    out += u":";
  }
  out += name_;
  if (prefix.empty() && fmt != END_TAG) {
    out += u" xmlns=\"";
    out += ns();
    out += u"\"";
  }
  out += fmt == EMPTY_TAG ? u"/>" : u">";
  return out;
}

bool XmlTag::operator==(const XmlTag& other) const {
  return this == &other || (ns_ == other.ns_ && name_ == other.name_);
}

bool XmlTag::operator<(const XmlTag& other) const {
  if (this == &other) return false;
  if (ns_ != other.ns_) return std::less<const Namespace*>()(ns_, other.ns_);
  return name_ < other.name_;
}

// ---- look-ups

const XmlTag& XmlTag::lookup(XmlTag& key) {
  Namespace* ns = key.ns_;
  if (ns->has_static_tags) {
    auto it = std::lower_bound(ns->static_tags.begin(), ns->static_tags.end(), key.name_,
                               [](const XmlTag* t, const UString& name) { return t->name_ < name; });
    if (it != ns->static_tags.end() && (*it)->name_ == key.name_) return **it;
  }
  Registry& r = registry();
  CriticalSection guard(r.lock);
  auto found = ns->runtime_tags.find(key.name_);
  if (found != ns->runtime_tags.end()) return *found->second;
  // Interned tags are never freed: their references must stay valid for the life of the process.
  key.id_ = static_cast<Id>(r.num_defined_tags++);
  XmlTag* tag = new XmlTag(key);
  std::size_t index = static_cast<std::size_t>(tag->id_ - FIRST_RUNTIME_ID);
  if (index / RUNTIME_BLOCK_SIZE == r.runtime_blocks.size())
    r.runtime_blocks.push_back(new XmlTag*[RUNTIME_BLOCK_SIZE]());
  r.runtime_blocks[index / RUNTIME_BLOCK_SIZE][index % RUNTIME_BLOCK_SIZE] = tag;
  ns->runtime_tags.emplace(tag->name_, tag);
  return *tag;
}

const XmlTag& XmlTag::lookup(Id id) {
  Registry& r = registry();
  if (id < 0) IllegalArgException::raise(UMessage(keshutil_catalog, KESHUTIL_MSG_XMLTAG_ILLEGAL_ID));
  if (id <= MAX_PREDEFINED_ID) {
    const XmlTag* tag = r.static_tags[id];
    if (tag == nullptr) raise_internal_error("XmlTag::lookup", __LINE__);
    return *tag;
  }
  CriticalSection guard(r.lock);
  if (id >= r.num_defined_tags)
    IllegalArgException::raise(UMessage(keshutil_catalog, KESHUTIL_MSG_XMLTAG_ILLEGAL_ID));
  std::size_t index = static_cast<std::size_t>(id - FIRST_RUNTIME_ID);
  return *r.runtime_blocks[index / RUNTIME_BLOCK_SIZE][index % RUNTIME_BLOCK_SIZE];
}

const XmlTag& XmlTag::lookup(NsId ns, const UString& name) {
  Registry& r = registry();
  XmlTag key;
  key.name_ = name;
  if (ns >= 0 && ns < NUM_WELL_KNOWN_NS) {
    key.ns_ = r.namespace_array[ns];
  } else {
    CriticalSection guard(r.lock);
    if (ns < 0 || static_cast<std::size_t>(ns) >= r.sorted_namespace_vector.size())
      IllegalArgException::raise(UMessage(keshutil_catalog, KESHUTIL_MSG_XMLTAG_ILLEGAL_NS));
    key.ns_ = r.nsid_to_namespace_map[ns - NUM_WELL_KNOWN_NS];
  }
  return lookup(key);
}

const XmlTag& XmlTag::lookup(const UString& uri, const UString& name) {
  XmlTag key(uri, name);
  return lookup(key);
}

UString XmlTag::format(Format fmt, Id id, const UString& prefix) { return lookup(id).format(fmt, prefix); }

const UString& XmlTag::ns_URI(NsId ns) {
  Registry& r = registry();
  if (ns < 0) raise_illegal_value("XmlTag::ns_URI");
  if (ns < NUM_WELL_KNOWN_NS) return r.wk_uris[ns];
  CriticalSection guard(r.lock);
  if (static_cast<std::size_t>(ns) >= r.sorted_namespace_vector.size()) raise_illegal_value("XmlTag::ns_URI");
  return *r.nsid_to_namespace_map[ns - NUM_WELL_KNOWN_NS]->uri;
}

const UString& XmlTag::ns_abbreviation(NsId ns) {
  if (ns < 0 || ns >= NUM_WELL_KNOWN_NS) raise_illegal_value("XmlTag::ns_abbreviation");
  return registry().wk_abbreviations[ns];
}

XmlTag::NsId XmlTag::ns_lookup_abbreviation(const UString& abbreviation) {
  return registry().abbreviation_to_ns(abbreviation);
}

bool XmlTag::is_well_known_namespace(const UString& uri) {
  Registry& r = registry();
  CriticalSection guard(r.lock);
  auto it = r.find_sorted(uri);
  return it != r.sorted_namespace_vector.end() && *(*it)->uri == uri && (*it)->ns_id < NUM_WELL_KNOWN_NS;
}

namespace {
// Builds the registry while the library loads, before any caller can ask for a tag.
[[maybe_unused]] const bool g_registry_loaded = (XmlTag::lookup(XmlTag::NIL_TAG), true);
}  // namespace

}  // namespace Kesh
