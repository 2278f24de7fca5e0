// Kesh::UString: the system's one string type, UTF-16 text over ICU's UnicodeString.
//
// Positions and lengths are unsigned 32-bit code-unit counts; npos (all bits set) means "not found" when a
// search returns it and "the rest of the text" as the length of erase and substr. The editing operations read
// their positions and lengths as signed 32-bit numbers and pin them: a value of 2^31 or more (npos included)
// counts as 0, a position past the end as the end, and a length reaching past the end as the rest of the
// text.
//
// Wide characters: wchar_t is 32 bits on this platform, so every wchar_t entry point takes or gives UTF-32
// and converts at the boundary (invalid code points become U+FFFD); UTF-16 units are UChar (char16_t), and
// the operations on one unit (operator[], set_at, push_back, insert, find ...) take UChar.
//
// One object must not be used by two threads at once, not even through its const operations: c_str writes the
// terminating zero and std_str caches a converter.
#ifndef KESH_USTRING_H
#define KESH_USTRING_H

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include "lib/pellutil/utf8_string.h"

namespace Kesh {

class UString {
 public:
  static const unsigned int npos = 0xFFFFFFFFu;

  // The native character set (DUVIRAD_NATIVE_CHARSET, default UTF-8) as "DEFAULT" last resolved it; empty
  // until then.
  static std::string s_def_charset;

  UString();
  UString(const UString& other);
  UString(const wchar_t* text);         // UTF-32, up to its terminating zero
  UString(const UChar* text);           // UTF-16, up to its terminating zero
  UString(const unsigned short* text);  // UTF-16 units held as unsigned short
  UString(const std::wstring& text);    // UTF-32, stops at the first zero
  UString(const std::u16string& text);  // UTF-16, stops at the first zero unit
  // Keeps only the low 7 bits of the byte: 0xE9 gives U+0069, 0x80 gives U+0000.
  explicit UString(char c);
  UString(const Utf8String& bytes);
  // Zero-terminated bytes in the named character set ("UTF-8", "DEFAULT" or any ICU converter name).
  UString(const char* bytes, const char* charset);
  ~UString();

  // size
  unsigned int length() const;
  unsigned int size() const { return length(); }
  bool empty() const;
  unsigned int capacity() const;
  void reserve(unsigned int n);

  // element access
  UChar operator[](unsigned int i) const;  // 0xFFFF when i is not below the length
  void set_at(unsigned int i, UChar c);
  const UChar* c_str() const;  // valid until the next change of the string
  const UChar* data() const;   // the length() units, not terminated; valid until the next change

  // assignment
  UString& operator=(const UString& other);
  UString& operator=(const wchar_t* text);
  UString& operator=(const UChar* text);
  UString& assign(const UString& other);
  UString& assign(const wchar_t* p, unsigned int n);  // n == 0: up to the terminating zero
  UString& assign(const UChar* p, unsigned int n);    // n == 0: up to the terminating zero
  // Narrow bytes (zero bytes included) in the named character set; see std_str for the names.
  UString& assign(const std::string& bytes, const char* charset);

  // appending
  UString& append(const UString& s);
  UString& append(const wchar_t* text);
  UString& append(const UChar* text);
  UString& append(wchar_t c);  // one code point (two units outside the BMP)
  void push_back(UChar c);
  UString& operator+=(const UString& s);
  UString& operator+=(const wchar_t* text);
  UString& operator+=(const UChar* text);
  UString& operator+=(wchar_t c);
  UString& operator+=(UChar c);
  UString& operator+=(char c);  // the byte ANDed with 0x7F

  // editing (positions and lengths pinned, see above)
  UString& insert(unsigned int pos, const UString& s);
  UString& insert(unsigned int pos, const wchar_t* text);
  UString& insert(unsigned int pos, const UChar* text);
  UString& insert(unsigned int pos, UChar c);
  UString& replace(unsigned int pos, unsigned int len, const UString& s);
  UString& replace(unsigned int pos, unsigned int len, const wchar_t* text);
  UString& replace(unsigned int pos, unsigned int len, const UChar* text);
  UString& erase(unsigned int pos = 0, unsigned int len = npos);  // len npos: to the end
  void clear();
  UString& trim();  // leading and trailing Unicode white space

  // search; start is read as signed: negative counts as 0, past the end as the end
  unsigned int find(UChar c, unsigned int start = 0) const;
  unsigned int find(const UString& s, unsigned int start = 0) const;
  unsigned int find(const wchar_t* text, unsigned int start = 0) const;
  unsigned int find(const UChar* text, unsigned int start = 0) const;
  // The last occurrence inside the range from start to the end of the text.
  unsigned int find_last(UChar c, unsigned int start = 0) const;
  unsigned int find_last(const UString& s, unsigned int start = 0) const;
  unsigned int find_last(const wchar_t* text, unsigned int start = 0) const;
  unsigned int find_last(const UChar* text, unsigned int start = 0) const;
  unsigned int find_first_of(UChar c, unsigned int start = 0) const;
  unsigned int find_first_of(const UString& set, unsigned int start = 0) const;
  unsigned int find_first_of(const wchar_t* set, unsigned int start = 0) const;
  unsigned int find_first_of(const UChar* set, unsigned int start = 0) const;

  // comparison by code-unit order: -1, 0 or 1
  int compare(const UString& other) const;
  // Units from pos, at most len of them (both pinned, so len npos compares an empty range), with all of
  // other.
  int compare(unsigned int pos, unsigned int len, const UString& other) const;
  int compare(const wchar_t* text) const;
  int compare(const UChar* text) const;

  // The text's hash code (that of ICU's UnicodeString); the hash of string keys.
  explicit operator unsigned int() const;

  UString substr(unsigned int pos, unsigned int len = npos) const;

  // UTF-8: empty for a text holding an unpaired surrogate; stops before a U+0000.
  Utf8String utf8_str() const;
  // Invalid UTF-8 leaves the string empty.
  UString& utf8_assign(const Utf8String& bytes);
  // The same for `count` bytes at `bytes` (zero bytes included), decoded in one pass straight into the
  // string's own storage.
  UString& utf8_assign(const char* bytes, unsigned int count);

  // Narrow bytes in a character set: "UTF-8" (exactly) converts directly, "DEFAULT" (exactly) names the
  // platform's default converter, any other name goes to ICU unchanged. failed is set when a character the
  // set cannot hold (or an unpaired surrogate) was met, the result then holding the set's substitute in its
  // place, and when ICU reported any other non-zero status (warnings included); an unknown character set
  // gives an empty result with failed false.
  std::string std_str(const char* charset, bool& failed) const;

  // Heap instances come from ICU's allocator.
  static void* operator new(std::size_t size) noexcept;
  static void* operator new[](std::size_t size) noexcept;
  static void* operator new(std::size_t size, void* where) noexcept;
  static void operator delete(void* p) noexcept;
  static void operator delete[](void* p) noexcept;
  static void operator delete(void* p, void* where) noexcept;

 private:
  void initialize();
  static std::string default_charset();
  static std::string eval_charset(const char* name);
  // Keeps the cached converter when it serves name, otherwise closes it and opens one for name.
  void prepare_converter(const std::string& name, UErrorCode& status) const;

  mutable icu::UnicodeString text_;
  mutable UConverter* converter_;
};

bool operator<(const UString& a, const UString& b);
bool operator==(const UString& a, const UString& b);
bool operator!=(const UString& a, const UString& b);

UString operator+(const UString& a, const UString& b);
UString operator+(const UString& a, const wchar_t* b);
UString operator+(const wchar_t* a, const UString& b);
UString operator+(const UString& a, const UChar* b);
UString operator+(const UChar* a, const UString& b);

// Writes the UTF-8 form up to its first zero byte.
std::ostream& operator<<(std::ostream& os, const UString& s);
// Writes the text as UTF-32 up to its first zero unit.
std::wostream& operator<<(std::wostream& os, const UString& s);
// Reads one white-space-delimited token of bytes and decodes it as UTF-8.
std::istream& operator>>(std::istream& is, UString& s);
// Reads one white-space-delimited wide token (UTF-32).
std::wistream& operator>>(std::wistream& is, UString& s);

}  // namespace Kesh

namespace std {
template <>
struct hash<Kesh::UString> {
  size_t operator()(const Kesh::UString& s) const { return static_cast<unsigned int>(s); }
};
}  // namespace std

#endif  // KESH_USTRING_H
