// The text forms both servers share on the wire and in traces: a string as an XDR byte count and its UTF-8
// bytes, a one-byte boolean as an XDR boolean, and the UTF-8 bytes of a string for narrow outputs.
//
// Every wire operation returns a truth value: non-zero for success, 0 for failure.
#ifndef TAVCOMMON_TEXT_XDR_H
#define TAVCOMMON_TEXT_XDR_H

#include <cstddef>
#include <string>

#include "lib/pellutil/ustring.h"
#include "lib/tavrpcsvc/xdr/xdr.h"
#include "server/tav/common/xdr_block_reader.h"

namespace TavCommon {

// A string as a byte count and its UTF-8 bytes, zero-padded to a multiple of four. Decoding replaces the
// target's contents; a count larger than the bytes left fails without changing the target, and bytes holding
// a zero or not UTF-8 fail the decode, so the call is undecodable rather than acting on a cut or emptied
// text. Readers that look at the count before they take the text read the text with xdr_ustring_bytes
// (xdr_block_reader.h).
bool_t xdr_ustring(XDR* xdrs, Kesh::UString* text);

// A string as xdr_ustring reads and writes it, kept as its UTF-8 bytes, for texts that are read as bytes (XML
// documents): decoding takes the bytes out of the record once and refuses what xdr_ustring refuses, without
// making a UTF-16 copy; encoding writes the bytes up to a first zero byte.
bool_t xdr_utf8_text(XDR* xdrs, std::string* bytes);

// Encodes a string as xdr_ustring does (its UString::utf8_str bytes), straight from its UTF-16 units.
bool_t xdr_put_ustring(XDR* xdrs, const Kesh::UString& text);
// Encodes `count` UTF-16 units as xdr_put_ustring encodes a string holding them.
bool_t xdr_put_utf16(XDR* xdrs, const char16_t* units, std::size_t count);
// Encodes the units before the first U+0000 of `count` units (all of them when there is none) as
// xdr_put_utf16 encodes them.
bool_t xdr_put_utf16_before_zero(XDR* xdrs, const char16_t* units, std::size_t count);

// Encodes well-formed UTF-8 bytes as xdr_put_ustring encodes the string they spell; a string made of them
// ends at their first zero byte, and so does the encoded text.
bool_t xdr_put_utf8_before_zero(XDR* xdrs, const char* bytes, std::size_t count);

// A one-byte boolean as an XDR boolean: encoding writes 1 for true; decoding stores true exactly when the
// wire value is 1.
bool_t xdr_byte_bool(XDR* xdrs, bool* value);

inline std::string utf8_text(const Kesh::UString& text) { return text.utf8_str().std_str(); }

}  // namespace TavCommon

#endif
