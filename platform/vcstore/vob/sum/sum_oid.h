// The SUM_ object model's object id: the 16-byte id of a repository object. A default-made id is the null id.
#ifndef VCSTORE_SUM_OID_H
#define VCSTORE_SUM_OID_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/base/tbs_uuid.h"

#include <cstring>

class SUM_String;

class SUM_Oid {
 public:
  SUM_Oid() { std::memset(bytes_, 0, sizeof bytes_); }
  explicit SUM_Oid(const unsigned char (&bytes)[16]) { std::memcpy(bytes_, bytes, sizeof bytes_); }
  // The dense text form: 32 lower-case hex digits, the fields time_low, time_mid, time_hi, the two clock
  // bytes and the six node bytes in that order, as tbs_oid_to_dstr writes it
  // ("0f1e2d3c4b5a69788796a5b4c3d2e1f0"). Clients rebuild this text: platform/vcstore/README.md gives it.
  // Answers 0.
  int dstring(SUM_String& out) const;

  bool is_null() const {
    for (unsigned char b : bytes_) {
      if (b != 0) {
        return false;
      }
    }
    return true;
  }
  const unsigned char* bytes() const { return bytes_; }
  bool operator==(const SUM_Oid& other) const {
    return std::memcmp(bytes_, other.bytes_, sizeof bytes_) == 0;
  }
  bool operator!=(const SUM_Oid& other) const { return !(*this == other); }
  // The dotted text form, as tbs_oid_to_str writes it (sum_vob_object.cpp): 0.
  int string(SUM_String& out) const;

  explicit SUM_Oid(const tbs_oid_t& oid) { std::memcpy(bytes_, &oid, sizeof bytes_); }
  // The id of a text in one of the uuid forms: 0, or 1072 (the id is then null).
  static int construct_from_string(const char* text, SUM_Oid& out) {
    tbs_oid_t oid;
    const int code = text ? tbs_str_to_oid(text, &oid) : 1072;
    out = code == 0 ? SUM_Oid(oid) : SUM_Oid();
    return code;
  }
  tbs_oid_t oid() const {
    tbs_oid_t out;
    std::memcpy(&out, bytes_, sizeof bytes_);
    return out;
  }

 private:
  unsigned char bytes_[16];
};

#endif  // VCSTORE_SUM_OID_H
