// Handler of make_resource (procedure 12): makes a folder, project, stream, activity or component of a
// project repository, or a branch, hyperlink or label type of a repository, under the parent the request
// names, and answers a reply that applies the request's remaining property values to the new object while it
// is encoded.
//
// Each creator takes the values it needs out of the request's values (the last occurrence of a property
// wins; every occurrence read counts as used, so the reply does not apply it again):
//
//   557 CTG:name, 1061 TEAM:display-name   the name (text)         1044 TEAM:comment   the comment (text)
//   1068 WQ:headline                       an activity's headline  109, 105, 108      project and stream
//   flags 168 WQ:root-directory-element          a component's root directory path (text) 93
//   WQ:instance-constraint              94 -> 2; 95, 96 -> 1; any other value: program message 50 739
//   CTG:vob-type-scope                 742 -> 0; 740 -> 1; any other: the type's "scope not supported" 82
//   WQ:has-shared-mastership            true -> master kind 1, otherwise 2
//
// A text value is a string (or the empty value), a flag a boolean and an enumeration a tag id; any other
// value type fails with the property-value-type exception (reason 61) before anything is made. The option
// word "acquire" sets the acquire flag of the type creators.
//
// A kind without a creator (a baseline, say) is refused before anything is made, with the implementation
// error "Unknown or unsupported Wiqmar core object type" (reason 40). The creators' own failures carry their
// program messages (37, 40 to 47, 49, 50, 54 to 57, 61 to 63, 70, 105) wrapped in message 73; the
// libraries check the rights of the identity in force (a refusal is reason 45).
#ifndef WQRPC_MAKE_RESOURCE_H
#define WQRPC_MAKE_RESOURCE_H

#include "server/tav/common/xdr_object.h"

namespace WqRpc {

using TavCommon::XdrObject;

bool make_resource(XdrObject* arguments, XdrObject** result);

}  // namespace WqRpc

#endif
