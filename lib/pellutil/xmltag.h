// Kesh::XmlTag: interned names of XML elements and attributes, and the registry of XML namespaces.
//
// A tag is a namespace, a local name and a numeric id. The ids of the static vocabulary are the property
// ids of both servers on the wire, so they never change; names met at run time are interned on first
// sight and keep their id until the process ends. Neither run-time tags nor run-time namespaces are ever
// freed, so every reference the look-ups return stays valid for the life of the process.
//
// Tags, names and URIs returned by reference are shared by all threads: read or copy them, but call
// c_str() only on a copy, since it writes into the string.
#ifndef KESH_XMLTAG_H
#define KESH_XMLTAG_H

#include <cstdint>

#include "lib/pellutil/ustring.h"

namespace Kesh {

class XmlDoc;
class DomParser;
class SaxParser;

// The prefix value that makes XmlTag::format declare the tag's namespace instead of writing a prefix.
extern const UString EMPTY_NS_PREFIX;

class XmlTag {
 public:
  // Ids of the static vocabulary (listed in xmltag_ids.inc). Ids from FIRST_RUNTIME_ID upward are handed out
  // at run time.
  enum Id : std::int32_t {
#include "lib/pellutil/xmltag_ids.inc"
  };
  static constexpr Id MAX_PREDEFINED_ID = static_cast<Id>(1152);
  static constexpr Id FIRST_RUNTIME_ID = static_cast<Id>(1153);

  // Namespace ids: 0 to 20 are the well-known namespaces, 21 and above are made at run time in order
  // of creation, NO_NS stands for "no namespace".
  enum NsId : std::int32_t {
    NO_NS = -1,
    NS_ACL = 0,
    NS_ACT = 1,
    NS_ATR = 2,
    NS_AUTHMODE = 3,
    NS_WQ = 4,
    NS_ZR = 5,
    NS_CTG = 6,
    NS_EVT = 7,
    NS_FLD = 8,
    NS_FRM = 9,
    NS_FVT = 10,
    NS_GROUP_ACCESS = 11,
    NS_MPN = 12,
    NS_MPT = 13,
    NS_NAMEDVAL = 14,
    NS_PREF = 15,
    NS_RES = 16,
    NS_TEAMPVT = 17,
    NS_TEAM = 18,
    NS_USER_ACCESS = 19,
    NS_VENDOR = 20,
    NUM_WELL_KNOWN_NS = 21,
  };

  // The kind of markup format() writes.
  enum Format : std::int32_t { START_TAG = 0, END_TAG = 1, EMPTY_TAG = 2 };

  // A namespace of the registry; owned by it and never freed.
  struct Namespace;

  XmlTag(const XmlTag& other);
  XmlTag& operator=(const XmlTag& other);
  ~XmlTag();

  Id id() const { return id_; }
  bool is_nil() const { return id_ == NIL_TAG; }
  bool is_predefined() const { return id_ <= MAX_PREDEFINED_ID; }
  const UString& simple_name() const { return name_; }
  NsId ns_id() const;
  // The namespace URI, or an empty text for a tag without a namespace.
  const UString& ns() const;
  bool is_well_known_namespace() const;
  // "<nil-tag>" for the nil tag, otherwise the namespace URI, "/" and the local name; a tag without a
  // namespace gives its local name alone.
  UString to_string() const;
  // Markup for the tag: with a prefix, prefix:name; with EMPTY_NS_PREFIX, the local name and (except for
  // an end tag) a default-namespace declaration of the tag's URI.
  UString format(Format fmt, const UString& prefix) const;

  bool operator==(const XmlTag& other) const;
  bool operator!=(const XmlTag& other) const { return !(*this == other); }
  bool operator<(const XmlTag& other) const;

  // The tag with that id; the reference stays valid until the process ends.
  static const XmlTag& lookup(Id id);
  // The tag with that namespace and local name, interned if new.
  static const XmlTag& lookup(NsId ns, const UString& name);
  // The same by namespace URI; a URI not seen before becomes a run-time namespace.
  static const XmlTag& lookup(const UString& uri, const UString& name);
  static UString format(Format fmt, Id id, const UString& prefix);

  static const UString& ns_URI(NsId ns);
  static const UString& ns_abbreviation(NsId ns);
  // The NsId whose abbreviation (with its colon, "TEAM:") equals the text, or NO_NS.
  static NsId ns_lookup_abbreviation(const UString& abbreviation);
  static bool is_well_known_namespace(const UString& uri);

  // The one host name in the URIs of the well-known namespaces ("http://", the host, "/TEAM..."). It is read
  // once, before the first tag exists, from the environment variable NS_HOST_VARIABLE when that holds a
  // host name, and is DEFAULT_NS_HOST otherwise.
  static const char* const DEFAULT_NS_HOST;
  static const char* const NS_HOST_VARIABLE;

 private:
  friend class XmlDoc;
  friend class DomParser;
  friend class SaxParser;
  struct Registry;
  static Registry& registry();

  // A look-up key: no namespace, empty name, id 0.
  XmlTag();
  // A look-up key for the namespace of that URI, made a run-time namespace when it is new.
  XmlTag(const UString& uri, const UString& name);

  // The interning look-up: the registered tag of the key's namespace and name, interned if new.
  static const XmlTag& lookup(XmlTag& key);

  Namespace* ns_;
  UString name_;
  Id id_;
};

}  // namespace Kesh

#endif  // KESH_XMLTAG_H
