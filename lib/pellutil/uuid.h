// Kesh::Uuid: a universally unique identifier of 16 bytes in the standard record layout (a 32-bit field, two
// 16-bit fields, eight bytes), the numeric fields in the host's byte order. New values come from the kernel's
// random source, so they cannot be guessed from earlier ones.
//
// Text forms, lower-case hexadecimal: dense (32 digits), dotted ("xxxxxxxx.xxxxxxxx.xxxx.xx:xx:xx:xx:xx:xx",
// the output form) and dashed (8-4-4-4-12, only read).
#ifndef KESH_UUID_H
#define KESH_UUID_H

#include <cstdint>
#include <string>

#include "lib/pellutil/ustring.h"

struct tbs_uuid_s;
struct tbs_oid_s;

namespace Kesh {

class Uuid {
 public:
  // The nil identifier: sixteen zero bytes.
  Uuid();
  Uuid(const tbs_uuid_s& record);
  Uuid(const tbs_oid_s& record);
  Uuid(const Uuid& other) = default;
  Uuid& operator=(const Uuid& other) = default;

  operator tbs_uuid_s() const;
  operator tbs_oid_s() const;

  // A new identifier; raises RuntimeException (TXLSV0651E) when the random source fails.
  static Uuid gen();
  // Reads the dotted, dashed or dense form, in this order of trial, as a formatted scan does: white space
  // before a field is skipped, hexadecimal digits of either case are taken up to the field's width (a byte
  // field keeps its low 8 bits) and whatever follows the last field is ignored. Raises IllegalArgException
  // (TXLSV0657E) when no form yields all eleven fields.
  static Uuid from_string(const std::string& text);

  // The dense form when `dense` is true, the dotted form otherwise.
  UString str(bool dense = false) const;
  std::string std_str(bool dense = false) const;
  UString dense_str() const { return str(true); }

  bool is_nil() const;
  bool operator==(const Uuid& other) const;
  bool operator!=(const Uuid& other) const { return !(*this == other); }

 private:
  std::uint32_t data1_;
  std::uint16_t data2_;
  std::uint16_t data3_;
  std::uint8_t data4_[8];
};

}  // namespace Kesh

#endif  // KESH_UUID_H
