// The code-page form of a tag an argument object carries, copied into the object's own 1024-byte buffer.
#ifndef WQRPC_MESSAGES_TAG_TEXT_H
#define WQRPC_MESSAGES_TAG_TEXT_H

#include "lib/pellutil/ustring.h"

namespace WqRpc {

// False for the empty tag. Else true and `out` pointing into `buffer`, or null when the tag holds a zero
// character or its code-page form exceeds 1023 bytes. A character the code page lacks raises the
// character-encoding exception.
bool tag_text(const Kesh::UString& tag, char (&buffer)[1024], const char*& out);

}  // namespace WqRpc

#endif
