// Kesh::Selector: the text name of a resource of either product.
//
// A selector holds a namespace (the kind of object), for object-id selectors a resource type, the object's
// name, the provider domain and the repository. Names and repositories are paths of segments separated by
// "/", in which "%" escapes the delimiter characters; they are stored as given, escapes included.
#ifndef KESH_SELECTOR_H
#define KESH_SELECTOR_H

#include <cstdint>
#include <limits>
#include <vector>

#include "lib/pellutil/ustring.h"
#include "lib/pellutil/xmltag.h"

namespace Kesh {

class Selector {
 public:
  // The kind of object. namespace_string gives the text both renderings write and the parser reads; DEFAULT,
  // INVALID and NONE are never written. "repo" is the object-id namespace: the name is an object id and the
  // resource type says what kind of object it is.
  enum namespace_t : std::int32_t {
    NS_ACTION = 0,
    NS_ACTIVITY = 1,
    NS_ATTYPE = 2,
    NS_BASELINE = 3,
    NS_BRTYPE = 4,
    NS_COMPONENT = 5,
    NS_DBID = 6,
    NS_DBSET = 7,
    NS_DEFAULT = 8,
    NS_DOMAINSERVER = 9,
    NS_CHOICELIST = 10,
    NS_ELTYPE = 11,
    NS_FAST = 12,
    NS_FIELD = 13,
    NS_FILE = 14,
    NS_FOLDER = 15,
    NS_FORM = 16,
    NS_GROUP = 17,
    NS_HLINK = 18,
    NS_HLTYPE = 19,
    NS_HOOK = 20,
    NS_HTTP = 21,
    NS_HTTPS = 22,
    NS_INVALID = 23,
    NS_LBTYPE = 24,
    NS_LEGACYSERVER = 25,
    NS_NONE = 26,
    NS_OID = 27,
    NS_PNAME = 28,
    NS_IMPLICIT = 29,
    NS_POOL = 30,
    NS_PROJECT = 31,
    NS_PROJCONFIG = 32,
    NS_QUERY = 33,
    NS_RECORD = 34,
    NS_REGISTRYREGION = 35,
    NS_REPLICA = 36,
    NS_REPLICAUUID = 37,
    NS_REPO = 38,
    NS_RPTYPE = 39,
    NS_STREAM = 40,
    NS_TRTYPE = 41,
    NS_USER = 42,
    NS_USERDB = 43,
    NS_VIEWTAG = 44,
    NS_VIEWUUID = 45,
    NS_VOB = 46,
    NS_VOBTAG = 47,
    NS_VOBTAGASDIRECTORY = 48,
    NS_WORKSPACE = 49,
    NS_BRANCH = 50,
    NS_VOBUUID = 51,
  };

  enum provider_domain_t : std::int32_t {
    DOMAIN_WQ = 0,       // "wq", the version-control product
    DOMAIN_ZR = 1,       // "zr", the change-request product
    DOMAIN_INVALID = 2,  // "<invalid>"
    DOMAIN_NONE = 3,     // no domain, the empty text
  };

  static const UString NAMESPACE_FIELD_SEP;  // ":"
  static const UString REPO_FIELD_SEP;       // "@"
  static const UString SEGMENT_SEP;          // "/"
  static const UString OTHER_SEGMENT_SEP;    // "\"
  static const UString DOMAIN_FIELD_SEP;     // "."
  static const UString ESCAPE_CHAR;          // "%"
  // The delimiters encode_segment escapes, in the order it escapes them: "%", ":", "@", "/", "\".
  static const UString g_delimiters[];
  static const unsigned int g_delimiters_length;

  explicit Selector(namespace_t ns = NS_NONE, const UString& name = UString(),
                    provider_domain_t domain = DOMAIN_NONE, const UString& repository = UString());
  // An object-id selector: namespace "repo", the id as name, the resource type a tag of "RES:".
  Selector(XmlTag::Id type, const UString& id, provider_domain_t domain, const UString& repository);
  // Parses the domain-first form; a malformed text raises StateException.
  explicit Selector(const UString& text);
  Selector(const Selector& other) = default;
  Selector& operator=(const Selector& other) = default;
  ~Selector() = default;

  namespace_t nmspace() const { return nmspace_; }
  provider_domain_t provider_domain() const { return domain_; }
  XmlTag::Id resource_type() const { return resource_type_; }
  UString object_name() const { return name_; }
  UString repository_name() const { return repository_; }
  std::vector<UString> object_name_segments() const;
  std::vector<UString> repository_name_segments() const;

  bool is_nil() const;
  bool is_object_id_selector() const { return nmspace_ == NS_REPO; }
  bool is_object_name_selector() const;
  bool is_repository_nmspace() const;
  bool is_repository_type() const;

  // The canonical form: namespace[/type]:name@[domain.]repository.
  const UString& selector() const;
  // The domain-first form: [domain.]namespace[.type]:name@repository, which the text constructor reads.
  const UString& to_string_with_domain() const;

  Selector recompose_with_name(const UString& name) const;
  // One step up: the last name segment, else the last repository segment, else the resource type, the
  // namespace and the domain, in that order. The parent of the nil selector is nil.
  Selector parent() const;
  // The name extended by the segments of path; a namespace other than NS_NONE replaces the namespace.
  Selector child(const UString& path, namespace_t ns) const;

  static const UString& namespace_string(namespace_t ns);
  static const UString& provider_domain_string(provider_domain_t domain);
  static UString encode_segment(const UString& segment);
  // Whether the units hold none of the delimiters encode_segment escapes: such a segment is its own encoding.
  static bool is_plain_segment(const UChar* units, std::size_t count);
  static UString decode_string(const UString& text);
  static const UString& canonical_segment_sep();

 private:
  static UString replaceAll(const UString& text, const UString& from, const UString& to);
  static std::vector<UString> split_segments(const UString& text, const UString& separator);
  static UString join_segments(const std::vector<UString>& segments, const UString& separator,
                               std::size_t first = 0,
                               std::size_t count = std::numeric_limits<std::size_t>::max());
  void clear_caches();

  namespace_t nmspace_;
  provider_domain_t domain_;
  XmlTag::Id resource_type_;
  UString name_;
  UString repository_;
  mutable UString canonical_;
  mutable UString with_domain_;
};

}  // namespace Kesh

#endif  // KESH_SELECTOR_H
