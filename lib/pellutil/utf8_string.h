// Kesh::Utf8String: text already encoded as UTF-8 bytes. It never checks that its bytes are valid UTF-8.
#ifndef KESH_UTF8_STRING_H
#define KESH_UTF8_STRING_H

#include <cstddef>
#include <iosfwd>
#include <string>

namespace Kesh {

class Utf8String {
 public:
  Utf8String();
  Utf8String(const std::string& bytes);
  Utf8String(const Utf8String& other);
  ~Utf8String();

  std::string std_str() const { return bytes_; }
  const char* c_str() const { return bytes_.c_str(); }
  const char* data() const { return bytes_.c_str(); }
  unsigned int size() const { return static_cast<unsigned int>(bytes_.size()); }
  bool empty() const { return bytes_.empty(); }
  void erase() { bytes_.clear(); }
  void clear() { bytes_.clear(); }

  Utf8String& operator+=(const Utf8String& other);
  Utf8String& assign(const Utf8String& other);
  Utf8String& operator=(const Utf8String& other);

 private:
  std::string bytes_;
};

// True when the `count` bytes are well-formed UTF-8, as UString::utf8_assign takes them (no encoded
// surrogate, no overlong form, nothing past U+10FFFF), checked without converting them.
bool utf8_well_formed(const char* bytes, std::size_t count);

// Writes the bytes up to the first zero byte.
std::ostream& operator<<(std::ostream& os, const Utf8String& s);
// Reads one white-space-delimited token of bytes.
std::istream& operator>>(std::istream& is, Utf8String& s);

}  // namespace Kesh

#endif  // KESH_UTF8_STRING_H
