/*
 * Implements the 16-byte identifier as a plain byte image that is copied unchanged to and from
 * Uuid and the two wire records. Generating, parsing and formatting are all passed on to Uuid, so
 * both types share one text form. Comparison, hashing and the nil test work directly on the stored
 * image.
 */
#include "lib/pellutil/oid.h"

#include <cstring>
#include <istream>
#include <ostream>
#include <type_traits>

#include "lib/pellutil/illegal_arg_exception.h"
#include "platform/tbs/tbs_types.h"

namespace Kesh {

// The constructors and conversions below copy raw bytes with memcpy, which is valid only while an
// Oid has no padding and no copy logic of its own.
static_assert(sizeof(Oid) == 16 && std::is_trivially_copyable<Oid>::value, "an Oid is its 16 bytes");

Oid::Oid() : bits_{} {}

Oid::Oid(const bits_t& image) : bits_(image) {}

Oid::Oid(const Uuid& uuid) { std::memcpy(&bits_, &uuid, sizeof bits_); }

Oid::Oid(const tbs_oid_s& record) { std::memcpy(&bits_, &record, sizeof bits_); }

Oid::Oid(const tbs_uuid_s& record) { std::memcpy(&bits_, &record, sizeof bits_); }

Oid& Oid::operator=(const bits_t& image) {
  bits_ = image;
  return *this;
}

Uuid Oid::uuid() const {
  Uuid id;
  std::memcpy(static_cast<void*>(&id), &bits_, sizeof bits_);
  return id;
}

Oid::operator tbs_oid_s() const {
  tbs_oid_s record;
  std::memcpy(&record, &bits_, sizeof record);
  return record;
}

Oid::operator tbs_uuid_s() const {
  tbs_uuid_s record;
  std::memcpy(&record, &bits_, sizeof record);
  return record;
}

Oid Oid::gen() { return Oid(Uuid::gen()); }

Oid Oid::from_string(const std::string& text) { return Oid(Uuid::from_string(text)); }

// The Unicode text is turned into UTF-8 first, so both overloads end in the same parser.
Oid Oid::from_string(const UString& text) { return from_string(text.utf8_str().std_str()); }

UString Oid::str(bool dense) const { return uuid().str(dense); }

std::string Oid::std_str(bool dense) const { return uuid().std_str(dense); }

bool Oid::is_nil() const {
  return bits_.word[0] == 0 && bits_.word[1] == 0 && bits_.word[2] == 0 && bits_.word[3] == 0;
}

bool Oid::operator==(const Oid& other) const { return std::memcmp(&bits_, &other.bits_, sizeof bits_) == 0; }

bool Oid::operator<(const Oid& other) const {
  // The first differing word decides. This is not byte order on a little-endian host: bytes 01 00
  // 00 00 read as 1 and sort before 00 01 00 00, which is 256, where memcmp would put them after.
  for (int i = 0; i < 4; ++i) {
    if (bits_.word[i] != other.bits_.word[i]) return bits_.word[i] < other.bits_.word[i];
  }
  return false;
}

std::int32_t Oid::hash() const {
  // Equal identifiers hash alike, but so do those with the same words in another order: 1, 2, 4, 8
  // and 8, 4, 2, 1 both give 15.
  return static_cast<std::int32_t>(bits_.word[0] ^ bits_.word[1] ^ bits_.word[2] ^ bits_.word[3]);
}

std::wostream& operator<<(std::wostream& os, const Oid& oid) { return os << oid.str(false); }

std::wistream& operator>>(std::wistream& is, Oid& oid) {
  UString word;
  is >> word;
  // Nothing is parsed if no word could be read.
  if (!(is.rdstate() & (std::ios::failbit | std::ios::badbit))) {
    try {
      // The assignment happens only once from_string has returned, so a refused word leaves the
      // target untouched.
      oid = Oid::from_string(word);
    } catch (const IllegalArgException&) {
      is.setstate(std::ios::failbit);
    }
  }
  return is;
}

}  // namespace Kesh
