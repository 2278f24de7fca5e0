// Kesh::Oid: the 16-byte identifier the servers hand out as object handles. Its dense text keys the handle
// registry and the state-item table, and its bytes travel as the handle on the wire, so new values come from
// the kernel's random source and cannot be guessed. It holds the same bytes as the equal Kesh::Uuid, seen as
// four 32-bit words (bytes 0-3, 4-7, 8-11, 12-15, each in the host's byte order) for order and hashing.
#ifndef KESH_OID_H
#define KESH_OID_H

#include <cstdint>
#include <iosfwd>
#include <string>

#include "lib/pellutil/ustring.h"
#include "lib/pellutil/uuid.h"

struct tbs_uuid_s;
struct tbs_oid_s;

namespace Kesh {

class Oid {
 public:
  // The raw image of an identifier. The accessors below share its name, so the type is written
  // `struct Oid::bits` or, more simply, `Oid::bits_t`.
  struct bits {
    std::uint32_t word[4];
  };
  typedef struct bits bits_t;

  // The nil identifier.
  Oid();
  Oid(const bits_t& image);
  Oid(const Uuid& uuid);
  Oid(const tbs_oid_s& record);
  Oid(const tbs_uuid_s& record);
  Oid(const Oid& other) = default;
  Oid& operator=(const Oid& other) = default;
  Oid& operator=(const bits_t& image);

  // The 16 raw bytes.
  const bits_t& bits() const { return bits_; }
  bits_t& bits() { return bits_; }

  Uuid uuid() const;
  operator tbs_oid_s() const;
  operator tbs_uuid_s() const;

  // A new identifier (see Uuid::gen).
  static Oid gen();
  // Any of the three text forms (see Uuid::from_string); the Unicode overloads read the UTF-8 form of the
  // text. from_dense_string is the same operation under a second name.
  static Oid from_string(const std::string& text);
  static Oid from_string(const UString& text);
  static Oid from_dense_string(const std::string& text) { return from_string(text); }
  static Oid from_dense_string(const UString& text) { return from_string(text); }

  UString str(bool dense = false) const;
  std::string std_str(bool dense = false) const;
  UString dense_str() const { return str(true); }
  std::string dense_std_str() const { return std_str(true); }

  bool is_nil() const;
  bool operator==(const Oid& other) const;
  bool operator!=(const Oid& other) const { return !(*this == other); }
  // Word 0, then 1, 2 and 3, each as an unsigned number.
  bool operator<(const Oid& other) const;
  // The four words XORed together.
  std::int32_t hash() const;

 private:
  bits_t bits_;
};

// Writes the dotted form.
std::wostream& operator<<(std::wostream& os, const Oid& oid);
// Reads one word and parses it; a word that is no identifier sets the fail bit and leaves the target as it
// was.
std::wistream& operator>>(std::wistream& is, Oid& oid);

}  // namespace Kesh

#endif  // KESH_OID_H
