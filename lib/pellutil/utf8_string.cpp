#include "lib/pellutil/utf8_string.h"

#include <cstring>
#include <istream>
#include <ostream>

namespace Kesh {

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
  if (is >> token) {
    s = Utf8String(token);
  }
  return is;
}

}  // namespace Kesh
