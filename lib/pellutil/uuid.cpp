/*
 * Converts a 16-byte identifier to and from the tbs records and text, and draws new ones. Records
 * and generated bytes are copied over the whole object, so its layout must match theirs exactly.
 * Text is built and scanned field by field from the numeric values, and from_string accepts both
 * forms that std_str writes.
 */
#include "lib/pellutil/uuid.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "lib/pellutil/duvirad.h"
#include "lib/pellutil/illegal_arg_exception.h"
#include "lib/pellutil/keshutil_catalog.h"
#include "lib/pellutil/runtime_exception.h"
#include "platform/tbs/tbs_types.h"

namespace Kesh {

static_assert(sizeof(Uuid) == 16 && std::is_trivially_copyable<Uuid>::value, "a Uuid is its 16 bytes");
static_assert(sizeof(tbs_uuid_s) == 16 && sizeof(tbs_oid_s) == 16, "the core records are 16 bytes");

namespace {

// Appends `digits` lower-case hex digits of the value, leading zeros kept. Handles are looked up by this
// text on every call, so it is built without printf.
void put_hex(std::string& text, std::uint32_t value, int digits) {
  static const char k_digits[] = "0123456789abcdef";
  // Takes the highest digit first: 0x89ab with 4 digits is shifted by 12, 8, 4 and 0 and gives
  // 89ab.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) text += k_digits[(value >> shift) & 0xf];
}

// The scanning forms take every byte field as a short, of which the low 8 bits are kept.
const char* const k_scan_formats[] = {
    "%08x.%04hx%04hx.%02hx%02hx.%02hx:%02hx:%02hx:%02hx:%02hx:%02hx",
    "%08x-%04hx-%04hx-%02hx%02hx-%02hx%02hx%02hx%02hx%02hx%02hx",
    "%08x%04hx%04hx%02hx%02hx%02hx%02hx%02hx%02hx%02hx%02hx",
};

}  // namespace

Uuid::Uuid() : data1_(0), data2_(0), data3_(0), data4_{} {}

Uuid::Uuid(const tbs_uuid_s& record) { std::memcpy(this, &record, sizeof *this); }

Uuid::Uuid(const tbs_oid_s& record) { std::memcpy(this, &record, sizeof *this); }

Uuid::operator tbs_uuid_s() const {
  tbs_uuid_s record;
  std::memcpy(&record, this, sizeof record);
  return record;
}

Uuid::operator tbs_oid_s() const {
  tbs_oid_s record;
  std::memcpy(&record, this, sizeof record);
  return record;
}

Uuid Uuid::gen() {
  unsigned char bytes[16];
  int rc = duvirad_tbs_uuid_gen(bytes);
  if (rc != 0) RuntimeException::raise(UMessage(keshutil_catalog, KESHUTIL_MSG_UUID_CREATE, rc));
  Uuid id;
  std::memcpy(&id, bytes, sizeof id);
  return id;
}

Uuid Uuid::from_string(const std::string& text) {
  // Dashed must be tried before dense: a scan width counts a minus sign, so the dense format would
  // also fill eleven fields from dashed text, reading -89a and then b, and yield a wrong value.
  for (const char* format : k_scan_formats) {
    unsigned int d1 = 0;
    unsigned short d2 = 0, d3 = 0, b[8] = {};
    int fields = std::sscanf(text.c_str(), format, &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
                             &b[6], &b[7]);
    // A partial match does not count: 30 dense digits fill only ten fields.
    if (fields == 11) {
      Uuid id;
      id.data1_ = d1;
      id.data2_ = d2;
      id.data3_ = d3;
      // A sign and one digit also fit the width: -1 scans as 0xffff and is kept as 0xff.
      for (int i = 0; i < 8; ++i) id.data4_[i] = static_cast<std::uint8_t>(b[i] & 0xff);
      return id;
    }
  }
  IllegalArgException::raise(
      UMessage(keshutil_catalog, KESHUTIL_MSG_OID_FORMAT, text.c_str(), UString(Utf8String(text))));
}

std::string Uuid::std_str(bool dense) const {
  // Dense: 32 digits; dotted: "%08x.%04x%04x.%02x%02x.%02x:%02x:%02x:%02x:%02x:%02x".
  std::string text;
  // The longer, dotted form takes exactly 40 characters: 32 digits, three dots and five colons.
  text.reserve(40);
  put_hex(text, data1_, 8);
  if (!dense) text += '.';
  put_hex(text, data2_, 4);
  put_hex(text, data3_, 4);
  if (!dense) text += '.';
  for (int i = 0; i < 8; ++i) {
    // The dot stands before the third byte and colons before the fourth to eighth, as in
    // 0011.22:33.
    if (!dense && i == 2) text += '.';
    if (!dense && i > 2) text += ':';
    put_hex(text, data4_[i], 2);
  }
  return text;
}

UString Uuid::str(bool dense) const { return UString(Utf8String(std_str(dense))); }

bool Uuid::is_nil() const { return *this == Uuid(); }

bool Uuid::operator==(const Uuid& other) const {
  return data1_ == other.data1_ && data2_ == other.data2_ && data3_ == other.data3_ &&
         std::memcmp(data4_, other.data4_, sizeof data4_) == 0;
}

}  // namespace Kesh
