/*
 * Converts ids between their record and their text forms, and compares them. Writers first spread
 * the record into 32 hex digits; the dense form is those digits, and the dotted form regroups
 * them. Readers all end in one parser, which tries each pattern in turn and builds the fields from
 * the digit values. The object id calls work on the uuid inside the record, and a null pointer to
 * an id that is read from counts as the null id.
 */
#include "platform/vcstore/base/tbs_uuid.h"

#include "platform/vcstore/base/tbs_status.h"

#include <cstring>

namespace {

// Fills the places from right to left, lowest four bits first, then moves the caller's pointer
// past them: 0x4567 with 4 digits gives "4567", and 0x2 with 2 digits gives "02". No zero byte is
// written.
void put_hex(uint32_t value, int digits, char*& out) {
  static const char k_digits[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[i] = k_digits[value & 15];
  out += digits;
}

// The 32 digits of the record in field order, and a zero byte. Written digit by digit: batched look-ups
// format an id per object, where a formatted print cost more than the look-up.
void digits_of(const tbs_uuid_t& u, char* out) {
  put_hex(u.time_low, 8, out);
  put_hex(u.time_mid, 4, out);
  put_hex(u.time_hi_and_version, 4, out);
  put_hex(u.clock_seq_hi_and_reserved, 2, out);
  put_hex(u.clock_seq_low, 2, out);
  for (uint8_t byte : u.node) put_hex(byte, 2, out);
  *out = '\0';
}

// The value of each hex digit, -1 for any other byte: ids are read by the thousand in a listing.
struct HexDigits {
  // Explicitly signed, since plain char may be unsigned and could not then hold the -1.
  signed char value[256];
  HexDigits() {
    for (int c = 0; c < 256; ++c) {
      value[c] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                 : -1);
    }
  }
};

int hex(char c) {
  static const HexDigits digits;
  // Without the cast a byte above 127 would be a negative index wherever char is signed.
  return digits.value[static_cast<unsigned char>(c)];
}

// Reads a text against a pattern in which 'x' stands for a hex digit and any other character for itself;
// collects the values of the 32 digits.
bool match(const char* text, const char* pattern, char* digits) {
  // A text that is too short stops at its own zero byte, which is neither a hex digit nor a
  // separator, so nothing beyond its end is read.
  size_t n = 0;
  for (; *pattern; ++pattern, ++text) {
    if (*pattern == 'x') {
      const int value = hex(*text);
      if (value < 0) return false;
      digits[n++] = static_cast<char>(value);
    } else if (*text != *pattern) {
      return false;
    }
  }
  return *text == '\0' && n == 32;
}

// Works on digit values, not characters: 0, 1, 2, 3 give 0x0123. A count above 8 would overflow
// the 32 bits.
uint32_t take(const char* digits, size_t from, size_t count) {
  uint32_t v = 0;
  for (size_t i = from; i < from + count; ++i) v = v * 16 + static_cast<uint32_t>(digits[i]);
  return v;
}

int parse(const char* text, tbs_uuid_t* out) {
  static const char* const kForms[] = {
      "xxxxxxxx.xxxxxxxx.xxxx.xx:xx:xx:xx:xx:xx",
      "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
      "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx",
  };
  // The record is cleared right after this check, so every later refusal leaves the null value in
  // it and never a half-read id.
  if (!out) return TBS_ST_INVALID;
  *out = TBS_UUID_NULL;
  if (!text) return TBS_ST_INVALID;
  char d[33] = {};
  // At most one form can match, as their lengths differ (40, 32 and 36). Values left in d by a
  // failed try do no harm: a match writes all 32 again.
  for (const char* form : kForms) {
    if (!match(text, form, d)) continue;
    out->time_low = take(d, 0, 8);
    out->time_mid = static_cast<uint16_t>(take(d, 8, 4));
    out->time_hi_and_version = static_cast<uint16_t>(take(d, 12, 4));
    out->clock_seq_hi_and_reserved = static_cast<uint8_t>(take(d, 16, 2));
    out->clock_seq_low = static_cast<uint8_t>(take(d, 18, 2));
    // Node byte i comes from digits 20 + 2i and the one after it, so the last byte uses digits 30
    // and 31.
    for (size_t i = 0; i < 6; ++i) out->node[i] = static_cast<uint8_t>(take(d, 20 + 2 * i, 2));
    return 0;
  }
  return TBS_ST_INVALID;
}

// Compares instead of subtracting, because the difference of two unsigned 32-bit fields can wrap
// and give the wrong sign.
template <typename T>
int compare(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

extern "C" {

// A const at this level is local to its file unless declared extern before; the declarations in
// the header give these two external linkage.
const tbs_uuid_t TBS_UUID_NULL = {};
const tbs_oid_t TBS_OID_NULL = {};

char* tbs_uuid_to_dstr(const tbs_uuid_t* uuid, char* buf) {
  digits_of(uuid ? *uuid : TBS_UUID_NULL, buf);
  return buf;
}

char* tbs_uuid_to_str(const tbs_uuid_t* uuid, char* buf) {
  char d[33];
  digits_of(uuid ? *uuid : TBS_UUID_NULL, d);
  // "xxxxxxxx.xxxxxxxx.xxxx.xx:xx:xx:xx:xx:xx": the digits in groups of 8, 8, 4 and six of 2.
  static const int k_groups[] = {8, 8, 4, 2, 2, 2, 2, 2, 2};
  static const char k_after[] = "...:::::";
  char* out = buf;
  const char* in = d;
  for (size_t g = 0; g < sizeof k_groups / sizeof k_groups[0]; ++g) {
    std::memcpy(out, in, static_cast<size_t>(k_groups[g]));
    out += k_groups[g];
    in += k_groups[g];
    // Nine groups need eight separators; the bound leaves out the array's zero byte, so nothing
    // follows the last group.
    if (g < sizeof k_after - 1) *out++ = k_after[g];
  }
  *out = '\0';
  return buf;
}

char* tbs_oid_to_str(const tbs_oid_t* oid, char* buf) {
  return tbs_uuid_to_str(oid ? &oid->obj_uuid : nullptr, buf);
}
char* tbs_oid_to_dstr(const tbs_oid_t* oid, char* buf) {
  return tbs_uuid_to_dstr(oid ? &oid->obj_uuid : nullptr, buf);
}

int tbs_str_to_uuid(const char* text, tbs_uuid_t* uuid) { return parse(text, uuid); }
int tbs_uuid_from_str(const char* text, tbs_uuid_t* uuid) { return parse(text, uuid); }
int tbs_dstr_to_uuid(const char* text, tbs_uuid_t* uuid) { return parse(text, uuid); }
int tbs_str_to_oid(const char* text, tbs_oid_t* oid) {
  // A null record is caught here, before the address of its member is formed.
  return oid ? parse(text, &oid->obj_uuid) : TBS_ST_INVALID;
}
int tbs_dstr_to_oid(const char* text, tbs_oid_t* oid) { return tbs_str_to_oid(text, oid); }

void tbs_uuid_to_oid(const tbs_uuid_t* uuid, tbs_oid_t* oid) {
  if (oid) oid->obj_uuid = uuid ? *uuid : TBS_UUID_NULL;
}

void tbs_oid_to_uuid(const tbs_oid_t* oid, tbs_uuid_t* uuid) {
  if (uuid) *uuid = oid ? oid->obj_uuid : TBS_UUID_NULL;
}

// Copying through object ids turns a null pointer into the null id, so null equals TBS_UUID_NULL.
int tbs_uuid_eq(const tbs_uuid_t* a, const tbs_uuid_t* b) {
  tbs_oid_t x, y;
  tbs_uuid_to_oid(a, &x);
  tbs_uuid_to_oid(b, &y);
  return tbs_oid_cmp(&x, &y) == 0 ? 1 : 0;
}

int tbs_oid_eq(const tbs_oid_t* a, const tbs_oid_t* b) { return tbs_oid_cmp(a, b) == 0 ? 1 : 0; }

int tbs_oid_cmp(const tbs_oid_t* a, const tbs_oid_t* b) {
  const tbs_uuid_t& x = a ? a->obj_uuid : TBS_UUID_NULL;
  const tbs_uuid_t& y = b ? b->obj_uuid : TBS_UUID_NULL;
  if (int c = compare(x.time_low, y.time_low)) return c;
  if (int c = compare(x.time_mid, y.time_mid)) return c;
  if (int c = compare(x.time_hi_and_version, y.time_hi_and_version)) return c;
  if (int c = compare(x.clock_seq_hi_and_reserved, y.clock_seq_hi_and_reserved)) return c;
  if (int c = compare(x.clock_seq_low, y.clock_seq_low)) return c;
  // The node is compared last, as unsigned bytes from the first on; memcmp may answer any number,
  // so its sign is reduced to -1, 0 or 1.
  return std::memcmp(x.node, y.node, sizeof x.node) < 0 ? -1
                                                        : (std::memcmp(x.node, y.node, sizeof x.node) > 0);
}

}  // extern "C"
