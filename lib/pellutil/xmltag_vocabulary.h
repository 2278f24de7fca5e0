// The static tag vocabulary: every property, element, resource type, value type and enumerated value that
// the servers and their clients exchange, with the id each has on the wire.
#ifndef KESH_XMLTAG_VOCABULARY_H
#define KESH_XMLTAG_VOCABULARY_H

#include <cstddef>

#include "lib/pellutil/xmltag.h"

namespace Kesh {

// One static tag: the abbreviation of its namespace ("TEAM:", empty for none), its local name and its id.
struct XmlTagDefinition {
  const UChar* abbreviation;
  const UChar* name;
  XmlTag::Id id;
};

// The 1141 definitions in id order, the nil tag first.
extern const XmlTagDefinition g_static_tag_definitions[];
extern const std::size_t g_num_static_tag_definitions;

}  // namespace Kesh

#endif  // KESH_XMLTAG_VOCABULARY_H
