#include "server/tav/common/xdr_block_reader.h"

#include <memory>
#include <new>

#include "lib/pellutil/utf8_string.h"

namespace TavCommon {

namespace {

// Strings up to this many bytes are decoded without touching the heap: names and locales are short.
constexpr unsigned kStackStringBytes = 1024;
// Larger enum blocks are read one by one: the byte count stays well within an unsigned.
constexpr unsigned kMostBlockWords = 1u << 20;

// The text of `count` wire bytes, or false when they hold a zero byte or are not UTF-8. Every request text
// of both servers is read here (xdr_ustring, xdr_ustring_bytes and CountedTextReader) or by the same rule
// (xdr_utf8_text_bytes), and a read that fails makes the call undecodable before anything runs. A library
// reads a request text as a zero-terminated string, and the conversion would leave an ill-formed one empty,
// so either would change something other than what the client named: the request is refused whole instead,
// never cut or emptied.
bool assign_request_text(Kesh::UString* text, const char* bytes, unsigned count) {
  if (count == 0) {
    text->utf8_assign(bytes, 0);
    return true;
  }
  if (std::memchr(bytes, 0, count) != nullptr) {
    return false;
  }
  // Well-formed UTF-8 without a zero byte never converts to nothing; the conversion empties what it refuses.
  return !text->utf8_assign(bytes, count).empty();
}

// A count the record cannot hold is refused before anything is allocated for it.
bool record_holds(XDR* xdrs, unsigned count) {
  long long remaining = XDR_REMAINING(xdrs);
  long long padded = (static_cast<long long>(count) + 3) & ~3LL;
  return remaining < 0 || padded <= remaining;
}

}  // namespace

const char* xdr_bytes_in_place(XDR* xdrs, unsigned count) {
  return reinterpret_cast<const char*>(XDR_INLINE(xdrs, ks_xdr_rndup(count)));
}

bool_t xdr_read_opaque(XDR* xdrs, char* out, unsigned count) {
  if (const char* in_place = xdr_bytes_in_place(xdrs, count)) {
    std::memcpy(out, in_place, count);
    return 1;
  }
  return xdr_opaque(xdrs, out, count);
}

bool_t xdr_ustring_bytes(XDR* xdrs, unsigned count, Kesh::UString* text) {
  if (!record_holds(xdrs, count)) {
    return 0;
  }
  if (count <= kStackStringBytes) {
    if (const char* in_place = xdr_bytes_in_place(xdrs, count)) {
      return assign_request_text(text, in_place, count);
    }
    char buffer[kStackStringBytes];
    if (!xdr_opaque(xdrs, buffer, count)) {
      return 0;
    }
    return assign_request_text(text, buffer, count);
  }
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[count]);
  if (!buffer || !xdr_opaque(xdrs, buffer.get(), count)) {
    return 0;
  }
  return assign_request_text(text, buffer.get(), count);
}

bool_t xdr_utf8_text_bytes(XDR* xdrs, unsigned count, std::string* bytes) {
  if (!record_holds(xdrs, count)) {
    return 0;
  }
  bytes->resize(count);
  if (count > 0 && !xdr_read_opaque(xdrs, &(*bytes)[0], count)) {
    return 0;
  }
  // The rule of assign_request_text, without the conversion.
  return std::memchr(bytes->data(), 0, count) == nullptr && Kesh::utf8_well_formed(bytes->data(), count);
}

EnumBlockReader::EnumBlockReader(XDR* xdrs, unsigned words) : xdrs_(xdrs) {
  if (words > 0 && words <= kMostBlockWords) {
    next_ = XDR_INLINE(xdrs, words * BYTES_PER_XDR_UNIT);
    end_ = next_ != nullptr ? next_ + words : nullptr;
  }
}

bool_t CountedTextReader::read_count(unsigned* count) {
  if (has_count_ahead_) {
    has_count_ahead_ = false;
    *count = count_ahead_;
    return 1;
  }
  return xdr_u_int(xdrs_, count);
}

const char* CountedTextReader::take_in_place(unsigned count, bool another_follows) {
  if (another_follows) {
    const unsigned padded = ks_xdr_rndup(count);
    if (const int32_t* in_place = XDR_INLINE(xdrs_, padded + BYTES_PER_XDR_UNIT)) {
      const char* bytes = reinterpret_cast<const char*>(in_place);
      uint32_t word = 0;
      std::memcpy(&word, bytes + padded, sizeof word);
      count_ahead_ = ntohl(word);
      has_count_ahead_ = true;
      return bytes;
    }
  }
  return xdr_bytes_in_place(xdrs_, count);
}

bool_t CountedTextReader::read(Kesh::UString* text, bool another_follows) {
  unsigned count = 0;
  if (!read_count(&count)) {
    return 0;
  }
  const char* bytes = count <= kMostInPlaceBytes ? take_in_place(count, another_follows) : nullptr;
  if (bytes == nullptr) {
    return xdr_ustring_bytes(xdrs_, count, text);
  }
  return assign_request_text(text, bytes, count);
}

bool_t CountedTextReader::read_repeated(Kesh::UString* text, bool* same) {
  *same = false;
  unsigned count = 0;
  if (!read_count(&count)) {
    return 0;
  }
  const char* bytes = count <= kMostRepeatedBytes ? take_in_place(count, true) : nullptr;
  if (bytes == nullptr) {
    repeated_known_ = false;
    return xdr_ustring_bytes(xdrs_, count, text);
  }
  *same = repeated_known_ && repeated_.size() == count && std::memcmp(repeated_.data(), bytes, count) == 0;
  if (!*same) {
    repeated_known_ = false;
    if (!assign_request_text(text, bytes, count)) {
      return 0;
    }
    repeated_.assign(bytes, count);
    repeated_known_ = true;
  }
  return 1;
}

}  // namespace TavCommon
