/*
 * Keeps text as raw bytes in one std::string and copies, joins and streams them without looking at
 * their encoding; the free function utf8_well_formed does look at it, but nothing in the class
 * calls it.
 */
#include "lib/pellutil/utf8_string.h"

#include <unicode/ustring.h>

#include <climits>
#include <cstring>
#include <istream>
#include <ostream>

namespace Kesh {

bool utf8_well_formed(const char* bytes, std::size_t count) {
  std::size_t at = 0;
  while (at < count && static_cast<unsigned char>(bytes[at]) < 0x80) {
    ++at;
  }
  if (at == count) {
    return true;
  }
  // ICU takes the length as an int32_t, so a longer remainder is refused instead of being narrowed
  // by the cast.
  if (count - at > static_cast<std::size_t>(INT32_MAX)) {
    return false;
  }
  // Measuring the UTF-16 length reads every byte and stops at the first that is not UTF-8.
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  u_strFromUTF8(nullptr, 0, &units, bytes + at, static_cast<int32_t>(count - at), &status);
  // With no destination buffer, a valid remainder needs at least one unit and so reports overflow,
  // which counts as success here.
  return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

Utf8String::Utf8String() = default;

Utf8String::Utf8String(const std::string& bytes) : bytes_(bytes) {}

Utf8String::Utf8String(const Utf8String& other) = default;

Utf8String::~Utf8String() = default;

Utf8String& Utf8String::operator+=(const Utf8String& other) {
  bytes_ += other.bytes_;
  return *this;
}

Utf8String& Utf8String::assign(const Utf8String& other) {
  bytes_ = other.bytes_;
  return *this;
}

Utf8String& Utf8String::operator=(const Utf8String& other) {
  bytes_ = other.bytes_;
  return *this;
}

std::ostream& operator<<(std::ostream& os, const Utf8String& s) {
  return os.write(s.c_str(), static_cast<std::streamsize>(std::strlen(s.c_str())));
}

std::istream& operator>>(std::istream& is, Utf8String& s) {
  std::string token;
  // A failed read leaves s as it was.
  if (is >> token) {
    s = Utf8String(token);
  }
  return is;
}

}  // namespace Kesh
