/*
 * Stores text as UTF-16 in an ICU UnicodeString and converts at the edges: wide input is checked
 * code point by code point, and narrow bytes go through ICU's UTF-8 routines or a converter. The
 * editing, search and middle-compare operations pin their positions into range first, while
 * indexing and substr test them as unsigned. A conversion in a named character set resolves the
 * name, then uses the one converter the object keeps open; copies and assignments do not share it.
 * The resolved name of the native set is state common to all objects, and a mutex guards its
 * update.
 */
#include "lib/pellutil/ustring.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cwchar>
#include <istream>
#include <mutex>
#include <ostream>
#include <vector>

#include <unicode/uobject.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "platform/nativecs/native_charset.h"

namespace Kesh {

std::string UString::s_def_charset;

namespace {

// What operator[] answers outside the text. U+FFFF can also be stored as a real unit, so a caller
// who must tell the two apart has to check the length.
const UChar kNoUnit = 0xFFFF;
const UChar32 kReplacement = 0xFFFD;

// The storage works with signed 32-bit positions; an unsigned value of 2^31 or more reads as negative.
int32_t as_signed(unsigned int v) { return static_cast<int32_t>(v); }

// Example with length 5: 2 stays 2, 99 becomes 5, and npos reads as -1 and becomes 0.
int32_t pin_pos(unsigned int pos, int32_t length) {
  int32_t p = as_signed(pos);
  if (p < 0) {
    return 0;
  }
  return p > length ? length : p;
}

// pos must already be pinned to 0..length, so that length - pos is never negative. Comparing n
// with that difference avoids the sum pos + n, which could overflow. With length 5 and pos 3, a
// len of 99 gives 2 and npos gives 0.
int32_t pin_len(int32_t pos, unsigned int len, int32_t length) {
  int32_t n = as_signed(len);
  if (n < 0) {
    return 0;
  }
  return n > length - pos ? length - pos : n;
}

// ICU's searches answer -1 when nothing matches.
unsigned int found(int32_t index) { return index < 0 ? UString::npos : static_cast<unsigned int>(index); }

// wchar_t may be signed, hence the test for values below zero. Surrogates are refused as well,
// since one alone is no character in UTF-32: 0xD800 and 0x110000 both give U+FFFD.
UChar32 valid_code_point(wchar_t w) {
  UChar32 c = static_cast<UChar32>(w);
  if (c < 0 || c > 0x10FFFF || U_IS_SURROGATE(c)) {
    return kReplacement;
  }
  return c;
}

// Takes exactly n wide characters, zeros included. out can grow by more than n units, because a
// code point above U+FFFF is stored as two.
void append_utf32(icu::UnicodeString& out, const wchar_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    out.append(valid_code_point(p[i]));
  }
}

icu::UnicodeString from_utf32(const wchar_t* p) {
  icu::UnicodeString s;
  if (p != nullptr) {
    append_utf32(s, p, std::wcslen(p));
  }
  return s;
}

// A null pointer gives an empty text, as in from_utf32, so the constructors and assignments built
// on these two need no check of their own.
icu::UnicodeString from_utf16(const UChar* p) {
  if (p == nullptr) {
    return icu::UnicodeString();
  }
  return icu::UnicodeString(p, u_strlen(p));
}

// UTF-16 up to the first zero unit as UTF-32; an unpaired surrogate becomes U+FFFD.
std::wstring to_utf32(const icu::UnicodeString& s) {
  std::wstring out;
  const int32_t n = s.length();
  for (int32_t i = 0; i < n;) {
    // char32At joins a surrogate pair into one code point and hands back an unpaired surrogate as
    // it is. U16_LENGTH then steps over what was read: U+1F600 at index 0 moves i to 2.
    UChar32 c = s.char32At(i);
    if (c == 0) {
      break;
    }
    i += U16_LENGTH(c);
    out.push_back(static_cast<wchar_t>(U_IS_SURROGATE(c) ? kReplacement : c));
  }
  return out;
}

// operator< tests for exactly -1, so a comparison result has to be reduced to its sign.
int sign_of(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Built on first use, which the language makes thread-safe, so it does not depend on the order in
// which static objects are initialised.
std::mutex& default_charset_mutex() {
  static std::mutex m;
  return m;
}

// ICU takes lengths as int32_t. A larger size is cut to INT32_MAX instead of wrapping to a
// negative number, which ICU would read as "zero-terminated" or reject.
int32_t capped(std::size_t n) {
  return n > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
}

}  // namespace

// ---- construction
// ---------------------------------------------------------------------------------------------

void UString::initialize() { converter_ = nullptr; }

UString::UString() { initialize(); }

// Takes the text but not the converter: two objects holding the same pointer would both close it.
// The copy opens its own when it first needs one.
UString::UString(const UString& other) : text_(other.text_) { initialize(); }

UString::UString(const wchar_t* text) : text_(from_utf32(text)) { initialize(); }

UString::UString(const UChar* text) : text_(from_utf16(text)) { initialize(); }

// unsigned short and UChar are distinct types, so the units are copied one at a time and the
// pointer is not reinterpreted.
UString::UString(const unsigned short* text) {
  initialize();
  if (text != nullptr) {
    for (const unsigned short* p = text; *p != 0; ++p) {
      text_.append(static_cast<UChar>(*p));
    }
  }
}

UString::UString(const std::wstring& text) : text_(from_utf32(text.c_str())) { initialize(); }

UString::UString(const std::u16string& text) : text_(from_utf16(text.c_str())) { initialize(); }

// The text is one unit long for any byte, even when the mask leaves zero.
UString::UString(char c) : text_(static_cast<UChar>(c & 0x7F)) { initialize(); }

UString::UString(const Utf8String& bytes) {
  initialize();
  utf8_assign(bytes);
}

// initialize must come before assign, which may reach prepare_converter and read converter_. A
// null pointer or an unknown character set leaves the text empty.
UString::UString(const char* bytes, const char* charset) {
  initialize();
  if (bytes != nullptr) {
    assign(std::string(bytes), charset);
  }
}

UString::~UString() {
  if (converter_ != nullptr) {
    ucnv_close(converter_);
  }
}

// ---- size and element access
// ----------------------------------------------------------------------------------

unsigned int UString::length() const { return static_cast<unsigned int>(text_.length()); }

bool UString::empty() const { return text_.isEmpty(); }

unsigned int UString::capacity() const { return static_cast<unsigned int>(text_.getCapacity()); }

// Only ever grows the storage. A request of 2^31 or more reads as negative and so does nothing.
void UString::reserve(unsigned int n) {
  const int32_t want = as_signed(n);
  if (want <= text_.getCapacity()) {
    return;
  }
  // The length must be read before getBuffer(want), which opens the storage for writing and leaves
  // the string without a usable length until releaseBuffer sets it again.
  const int32_t len = text_.length();
  if (text_.getBuffer(want) != nullptr) {
    text_.releaseBuffer(len);
  }
}

// The index is compared as unsigned, so npos is out of range here, whereas set_at and the editing
// operations take it as 0.
UChar UString::operator[](unsigned int i) const {
  return i < length() ? text_.charAt(static_cast<int32_t>(i)) : kNoUnit;
}

// Overwrites and never grows the text. On "abc", index 99 changes the last unit and npos, read as
// -1, changes the first; an empty text stays empty.
void UString::set_at(unsigned int i, UChar c) {
  const int32_t len = text_.length();
  if (len == 0) {
    return;
  }
  int32_t p = as_signed(i);
  if (p < 0) {
    p = 0;
  } else if (p >= len) {
    p = len - 1;
  }
  text_.setCharAt(p, c);
}

// Writes the terminating zero behind the text, which may move the storage; this is why a const
// operation needs text_ to be mutable. The empty literal spares callers a null pointer.
const UChar* UString::c_str() const {
  const UChar* p = text_.getTerminatedBuffer();
  return p != nullptr ? p : u"";
}

const UChar* UString::data() const {
  const UChar* p = text_.getBuffer();
  return p != nullptr ? p : u"";
}

// ---- assignment and appending
// ---------------------------------------------------------------------------------

UString& UString::operator=(const UString& other) { return assign(other); }

UString& UString::operator=(const wchar_t* text) {
  text_.remove();
  text_ = from_utf32(text);
  return *this;
}

UString& UString::operator=(const UChar* text) {
  text_.remove();
  text_ = from_utf16(text);
  return *this;
}

// Without the self test, remove() would empty the source before it is copied. Only the text is
// taken over, and this object keeps its own cached converter.
UString& UString::assign(const UString& other) {
  if (this != &other) {
    text_.remove();
    text_ = other.text_;
  }
  return *this;
}

// A count of 0 does not mean an empty text: it goes to operator=, which reads up to the
// terminating zero and turns null into an empty text.
UString& UString::assign(const wchar_t* p, unsigned int n) {
  if (n == 0 || p == nullptr) {
    return *this = p;
  }
  text_.remove();
  append_utf32(text_, p, n);
  return *this;
}

// The text is not cleared first, because p may point into this string's own units: on "abcde",
// s.assign(s.c_str() + 1, 3) leaves "bcd".
UString& UString::assign(const UChar* p, unsigned int n) {
  if (n == 0 || p == nullptr) {
    return *this = p;
  }
  text_.setTo(p, capped(n));
  return *this;
}

UString& UString::append(const UString& s) {
  text_.append(s.text_);
  return *this;
}

UString& UString::append(const wchar_t* text) {
  if (text != nullptr) {
    append_utf32(text_, text, std::wcslen(text));
  }
  return *this;
}

UString& UString::append(const UChar* text) {
  if (text != nullptr) {
    text_.append(text, u_strlen(text));
  }
  return *this;
}

UString& UString::append(wchar_t c) {
  text_.append(valid_code_point(c));
  return *this;
}

// Appends the unit unchecked, so a surrogate pair can be added in two calls. append(wchar_t) takes
// a whole code point and replaces an invalid one.
void UString::push_back(UChar c) { text_.append(c); }

UString& UString::operator+=(const UString& s) { return append(s); }

UString& UString::operator+=(const wchar_t* text) { return append(text); }

UString& UString::operator+=(const UChar* text) { return append(text); }

// The type of the character selects the treatment: L'x' is a code point that gets validated, u'x'
// a raw UTF-16 unit, and 'x' a byte masked to 7 bits.
UString& UString::operator+=(wchar_t c) { return append(c); }

UString& UString::operator+=(UChar c) {
  text_.append(c);
  return *this;
}

UString& UString::operator+=(char c) {
  text_.append(static_cast<UChar>(c & 0x7F));
  return *this;
}

// ---- editing
// --------------------------------------------------------------------------------------------------

UString& UString::insert(unsigned int pos, const UString& s) {
  text_.insert(pin_pos(pos, text_.length()), s.text_);
  return *this;
}

// The temporary UString is a copy made before the text changes. Null becomes an empty text and
// inserts nothing.
UString& UString::insert(unsigned int pos, const wchar_t* text) { return insert(pos, UString(text)); }

UString& UString::insert(unsigned int pos, const UChar* text) { return insert(pos, UString(text)); }

UString& UString::insert(unsigned int pos, UChar c) {
  text_.insert(pin_pos(pos, text_.length()), c);
  return *this;
}

// A len of npos pins to 0, which makes this a plain insertion: "abcde" with replace(2, npos, "XY")
// becomes "abXYcde". erase treats the same value as "to the end".
UString& UString::replace(unsigned int pos, unsigned int len, const UString& s) {
  const int32_t p = pin_pos(pos, text_.length());
  text_.replace(p, pin_len(p, len, text_.length()), s.text_);
  return *this;
}

UString& UString::replace(unsigned int pos, unsigned int len, const wchar_t* text) {
  return replace(pos, len, UString(text));
}

UString& UString::replace(unsigned int pos, unsigned int len, const UChar* text) {
  return replace(pos, len, UString(text));
}

UString& UString::erase(unsigned int pos, unsigned int len) {
  const int32_t p = pin_pos(pos, text_.length());
  // npos has to be caught before pin_len, which would read it as -1 and remove nothing. Other
  // lengths of 2^31 or more do take that path and remove nothing.
  if (len == npos) {
    text_.truncate(p);
  } else {
    text_.remove(p, pin_len(p, len, text_.length()));
  }
  return *this;
}

void UString::clear() { text_.remove(); }

UString& UString::trim() {
  text_.trim();
  return *this;
}

// ---- search
// ---------------------------------------------------------------------------------------------------

unsigned int UString::find(UChar c, unsigned int start) const {
  // A start past the end pins to the length, which leaves an empty range and gives npos.
  return found(text_.indexOf(c, pin_pos(start, text_.length())));
}

unsigned int UString::find(const UString& s, unsigned int start) const {
  // An empty needle is never found, whatever the start; find_last keeps the same rule.
  if (s.empty()) {
    return npos;
  }
  return found(text_.indexOf(s.text_, pin_pos(start, text_.length())));
}

unsigned int UString::find(const wchar_t* text, unsigned int start) const {
  return find(UString(text), start);
}

unsigned int UString::find(const UChar* text, unsigned int start) const { return find(UString(text), start); }

// start is the left edge of the searched range, not the right edge as in std::string::rfind. In
// "xaxa", looking for x from 0 gives 2 and from 3 gives npos.
unsigned int UString::find_last(UChar c, unsigned int start) const {
  return found(text_.lastIndexOf(c, pin_pos(start, text_.length())));
}

unsigned int UString::find_last(const UString& s, unsigned int start) const {
  if (s.empty()) {
    return npos;
  }
  return found(text_.lastIndexOf(s.text_, pin_pos(start, text_.length())));
}

unsigned int UString::find_last(const wchar_t* text, unsigned int start) const {
  return find_last(UString(text), start);
}

unsigned int UString::find_last(const UChar* text, unsigned int start) const {
  return find_last(UString(text), start);
}

unsigned int UString::find_first_of(UChar c, unsigned int start) const { return find(c, start); }

// Compares unit by unit, so a character outside the BMP in the set matches on either of its two
// surrogates. An empty set matches nothing.
unsigned int UString::find_first_of(const UString& set, unsigned int start) const {
  const int32_t len = text_.length();
  const int32_t n = set.text_.length();
  for (int32_t i = pin_pos(start, len); i < len; ++i) {
    const UChar u = text_.charAt(i);
    for (int32_t k = 0; k < n; ++k) {
      if (set.text_.charAt(k) == u) {
        return static_cast<unsigned int>(i);
      }
    }
  }
  return npos;
}

unsigned int UString::find_first_of(const wchar_t* set, unsigned int start) const {
  return find_first_of(UString(set), start);
}

unsigned int UString::find_first_of(const UChar* set, unsigned int start) const {
  return find_first_of(UString(set), start);
}

// ---- comparison
// -----------------------------------------------------------------------------------------------

int UString::compare(const UString& other) const { return sign_of(text_.compare(other.text_)); }

// On "abcde", pos 1 and len 99 compare "bcde" with other, and pos npos starts at 0.
int UString::compare(unsigned int pos, unsigned int len, const UString& other) const {
  const int32_t p = pin_pos(pos, text_.length());
  return sign_of(text_.compare(p, pin_len(p, len, text_.length()), other.text_));
}

int UString::compare(const wchar_t* text) const { return compare(UString(text)); }

int UString::compare(const UChar* text) const { return compare(UString(text)); }

// std::hash<Kesh::UString> returns this value, so it must depend on the text alone, or equal keys
// would land in different buckets.
UString::operator unsigned int() const { return static_cast<unsigned int>(text_.hashCode()); }

UString UString::substr(unsigned int pos, unsigned int len) const {
  UString r;
  const unsigned int total = length();
  // pos is compared as unsigned, so npos gives an empty result and not the start of the text. It
  // also keeps total - pos from wrapping below: "abcde" with pos 3 and len 100 gives "de".
  if (pos >= total) {
    return r;
  }
  const unsigned int n = std::min(len, total - pos);
  r.text_.setTo(text_, static_cast<int32_t>(pos), static_cast<int32_t>(n));
  return r;
}

// ---- UTF-8
// ----------------------------------------------------------------------------------------------------

Utf8String UString::utf8_str() const {
  const int32_t n = text_.length();
  if (n == 0) {
    return Utf8String();
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  // A measuring pass: with no buffer ICU only reports the size, and the overflow error is the
  // expected outcome. Any other failure, such as an unpaired surrogate, gives an empty result.
  u_strToUTF8(nullptr, 0, &needed, text_.getBuffer(), n, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    return Utf8String();
  }
  std::vector<char> buf(static_cast<std::size_t>(needed) + 1, '\0');
  // ICU functions return at once when handed a failed status, so the overflow from measuring has
  // to be cleared before the real conversion.
  status = U_ZERO_ERROR;
  u_strToUTF8(buf.data(), needed + 1, &needed, text_.getBuffer(), n, &status);
  if (U_FAILURE(status)) {
    return Utf8String();
  }
  return Utf8String(std::string(buf.data()));
}

UString& UString::utf8_assign(const Utf8String& bytes) {
  if (bytes.empty()) {
    text_.remove();
    return *this;
  }
  const int32_t n = capped(bytes.size());
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  u_strFromUTF8(nullptr, 0, &needed, bytes.data(), n, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    text_.remove();
    return *this;
  }
  std::vector<UChar> buf(static_cast<std::size_t>(needed) + 1, 0);
  status = U_ZERO_ERROR;
  u_strFromUTF8(buf.data(), needed + 1, &needed, bytes.data(), n, &status);
  if (U_FAILURE(status)) {
    text_.remove();
  } else {
    // The length is passed explicitly, so decoded zero bytes stay in the text.
    text_.setTo(buf.data(), needed);
  }
  return *this;
}

// bytes is not read when count is 0; otherwise it must point to count readable bytes.
UString& UString::utf8_assign(const char* bytes, unsigned int count) {
  if (count == 0) {
    text_.remove();
    return *this;
  }
  if (count >= static_cast<unsigned int>(INT32_MAX)) {
    return utf8_assign(Utf8String(std::string(bytes, count)));
  }
  // UTF-8 never takes fewer bytes than UTF-16 takes units, so `count` units always hold the result: one
  // conversion, with no measuring pass and no intermediate buffer. The leading ASCII bytes (often all of
  // them) are widened directly; ICU converts the rest, which begins on a character of its own.
  const int32_t n = static_cast<int32_t>(count);
  // From here until releaseBuffer the string is open for writing, so each path that got a buffer
  // must end in a release with the final length.
  UChar* out = text_.getBuffer(n);
  if (out == nullptr) {
    return utf8_assign(Utf8String(std::string(bytes, count)));
  }
  int32_t ascii = 0;
  // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass as
  // ASCII.
  while (ascii < n && static_cast<unsigned char>(bytes[ascii]) < 0x80) {
    out[ascii] = static_cast<UChar>(bytes[ascii]);
    ++ascii;
  }
  if (ascii == n) {
    text_.releaseBuffer(n);
    return *this;
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t written = 0;
  u_strFromUTF8(out + ascii, n - ascii, &written, bytes + ascii, n - ascii, &status);
  // Releasing with 0 also drops the ASCII already written, so "a\xFF" leaves an empty text, as the
  // Utf8String form does. For "p\xC3\xA9", ascii is 1 and written is 1, giving length 2.
  text_.releaseBuffer(U_FAILURE(status) ? 0 : ascii + written);
  return *this;
}

// ---- other character sets
// -------------------------------------------------------------------------------------

std::string UString::default_charset() {
  // Guards the two function statics below and s_def_charset. The result is returned by value, so
  // it is copied while the lock is still held.
  std::lock_guard<std::mutex> guard(default_charset_mutex());
  // The project's one native character set, read afresh so that a changed setting takes effect, under the
  // name of ICU's converter for it: opened by an alias ICU calls ambiguous (windows-1252, Shift_JIS), a
  // converter leaves a warning that would mark every conversion of the native set as failed. A name ICU does
  // not know stays as it is, and every conversion then fails as for any unknown set.
  static std::string setting;
  static std::string resolved;
  const std::string name = duvirad_native_charset();
  // The name is looked up again only when the setting differs from the last one. The test on
  // resolved makes the first call do the lookup.
  if (name != setting || resolved.empty()) {
    setting = name;
    resolved = duvirad_converter_name(name);
    if (resolved.empty()) {
      resolved = name;
    }
  }
  s_def_charset = resolved;
  return s_def_charset;
}

std::string UString::eval_charset(const char* name) {
  if (name == nullptr) {
    return std::string();
  }
  // Matched exactly; a name in any other case goes on to ICU as written.
  if (std::string(name) == "DEFAULT") {
    return default_charset();
  }
  return name;
}

namespace {

// A from-Unicode callback: ICU's substitution, noting in the context (a bool) that a character was lost.
void substitute_noting_loss(const void* context, UConverterFromUnicodeArgs* args, const UChar* units,
                            int32_t length, UChar32 code_point, UConverterCallbackReason reason,
                            UErrorCode* error) {
  // ICU also calls the callback for events such as a reset or close of the converter, where no
  // character is lost.
  if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR) {
    *static_cast<bool*>(const_cast<void*>(context)) = true;
  }
  // ICU's callback interprets its context as an option of its own, so it must get null and not the
  // bool.
  UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, code_point, reason, error);
}

}  // namespace

// On return converter_ is open for name, or null if ICU could not open it. The comparison uses the
// converter's own name, so one opened by an alias such as "latin1" is closed and reopened on the
// next call with that alias.
void UString::prepare_converter(const std::string& name, UErrorCode& status) const {
  if (converter_ != nullptr) {
    const char* own = ucnv_getName(converter_, &status);
    if (own == nullptr || ucnv_compareNames(own, name.c_str()) != 0) {
      ucnv_close(converter_);
      converter_ = nullptr;
    }
  }
  if (converter_ == nullptr) {
    converter_ = ucnv_open(name.c_str(), &status);
  }
}

std::string UString::std_str(const char* charset, bool& failed) const {
  failed = false;
  const int32_t n = text_.length();
  // Returns before the character set is looked at, so an empty text succeeds even with an unknown
  // name.
  if (n == 0) {
    return std::string();
  }
  if (charset != nullptr && std::string(charset) == "UTF-8") {
    std::string bytes = utf8_str().std_str();
    // utf8_str answers nothing for a text holding an unpaired surrogate.
    failed = bytes.empty();
    return bytes;
  }
  // One status serves the name query, the opening and the conversion, so a warning from opening the
  // converter (an ambiguous alias) marks the result as failed too.
  UErrorCode status = U_ZERO_ERROR;
  prepare_converter(eval_charset(charset), status);
  if (converter_ == nullptr) {
    return std::string();
  }
  const std::size_t cap = static_cast<std::size_t>(n) * ucnv_getMaxCharSize(converter_) + 1;
  // The byte beyond cap stays zero whatever ICU writes, so reading the result up to its first zero
  // cannot run past the buffer. For four units in a one-byte set, cap is 5 and the buffer 6.
  std::vector<char> buf(cap + 1, '\0');
  // ICU's substitution reports nothing: the callback notes each character the set cannot hold (or an
  // unpaired surrogate), so that the loss is a failure and never a substitute byte taken as the text.
  bool lost = false;
  UConverterFromUCallback previous = nullptr;
  const void* previous_context = nullptr;
  ucnv_setFromUCallBack(converter_, substitute_noting_loss, &lost, &previous, &previous_context, &status);
  ucnv_fromUChars(converter_, buf.data(), capped(cap), text_.getBuffer(), n, &status);
  // The cached converter outlives this call and lost does not, so the old callback must be put
  // back. A status of its own is needed because ICU would skip the restore if the conversion had
  // failed.
  UErrorCode restore = U_ZERO_ERROR;
  ucnv_setFromUCallBack(converter_, previous, previous_context, nullptr, nullptr, &restore);
  failed = status != U_ZERO_ERROR || lost;
  // Cut at the first zero byte: "A" in UTF-16BE begins with 0x00 and gives an empty string.
  return std::string(buf.data());
}

UString& UString::assign(const std::string& bytes, const char* charset) {
  if (bytes.empty()) {
    text_.remove();
    return *this;
  }
  if (charset != nullptr && std::string(charset) == "UTF-8") {
    return utf8_assign(Utf8String(bytes));
  }
  UErrorCode status = U_ZERO_ERROR;
  prepare_converter(eval_charset(charset), status);
  // An unknown character set leaves the old text in place, unlike invalid UTF-8, which empties it.
  if (converter_ == nullptr) {
    return *this;
  }
  // Two units for each input byte: the four bytes of one GB18030 character get room for 8 units
  // and need 2.
  const int32_t cap = capped(bytes.size() * 2);
  std::vector<UChar> buf(static_cast<std::size_t>(cap), 0);
  int32_t n = ucnv_toUChars(converter_, buf.data(), cap, bytes.data(), capped(bytes.size()), &status);
  // On overflow ICU answers the length it would have needed; only what fits was written.
  n = std::max(0, std::min(n, cap));
  text_.remove();
  text_.setTo(buf.data(), n);
  return *this;
}

// ---- allocation
// -----------------------------------------------------------------------------------------------

void* UString::operator new(std::size_t size) noexcept { return icu::UMemory::operator new(size); }

// Being noexcept, these operators may answer null, and the new expression then yields null without
// running a constructor.
void* UString::operator new[](std::size_t size) noexcept { return icu::UMemory::operator new[](size); }

// The class's own operator new hides the global placement form, so it has to be declared again for
// construction in given storage.
void* UString::operator new(std::size_t, void* where) noexcept { return where; }

void UString::operator delete(void* p) noexcept { icu::UMemory::operator delete(p); }

void UString::operator delete[](void* p) noexcept { icu::UMemory::operator delete[](p); }

// Pairs with placement new and runs if the constructor throws; the storage belongs to the caller,
// so nothing is freed.
void UString::operator delete(void*, void*) noexcept {}

// ---- free operators
// -------------------------------------------------------------------------------------------

bool operator<(const UString& a, const UString& b) { return a.compare(b) == -1; }

// Texts of different lengths never compare equal, so their units are not compared at all.
bool operator==(const UString& a, const UString& b) { return a.length() == b.length() && a.compare(b) == 0; }

bool operator!=(const UString& a, const UString& b) { return !(a == b); }

UString operator+(const UString& a, const UString& b) {
  UString r(a);
  return r.append(b);
}

UString operator+(const UString& a, const wchar_t* b) {
  UString r(a);
  return r.append(b);
}

UString operator+(const wchar_t* a, const UString& b) {
  UString r(a);
  return r.append(b);
}

UString operator+(const UString& a, const UChar* b) {
  UString r(a);
  return r.append(b);
}

UString operator+(const UChar* a, const UString& b) {
  UString r(a);
  return r.append(b);
}

std::ostream& operator<<(std::ostream& os, const UString& s) { return os << s.utf8_str(); }

std::wostream& operator<<(std::wostream& os, const UString& s) {
  // Passing c_str() without a length cuts the text at its first zero unit.
  const std::wstring w = to_utf32(icu::UnicodeString(s.c_str()));
  return os.write(w.data(), static_cast<std::streamsize>(w.size()));
}

std::istream& operator>>(std::istream& is, UString& s) {
  std::string token;
  // When no token can be read, s keeps its text. A token of invalid UTF-8 empties s without
  // marking the stream as failed.
  if (is >> token) {
    s.utf8_assign(Utf8String(token));
  }
  return is;
}

std::wistream& operator>>(std::wistream& is, UString& s) {
  std::wstring token;
  if (is >> token) {
    s = UString(token);
  }
  return is;
}

}  // namespace Kesh
