// Kesh::Identity: an opaque user or group identity, a type byte and a run of data bytes whose layout is the
// creator's business. Text form: the data length in decimal, ":", then two lower-case hexadecimal digits for
// the type byte and for each data byte ("2:01ab0c").
#ifndef KESH_IDENTITY_H
#define KESH_IDENTITY_H

#include <cstdint>
#include <string>

namespace Kesh {

// The stored bytes of an identity: the type byte followed by the data bytes.
typedef unsigned char identity_t;

class Identity {
 public:
  typedef unsigned char type_t;

  // Nobody, without a buffer.
  Identity();
  // Copies `length` data bytes after the type byte. A length of 0 or less with type 0 makes no buffer;
  // a negative length counts as 0.
  Identity(std::int16_t length, type_t type, const void* data);
  // Takes over a buffer of length + 1 bytes made with new identity_t[], without copying it.
  Identity(std::int16_t length, identity_t* buffer);
  Identity(const Identity& other);
  Identity& operator=(const Identity& other);
  ~Identity();

  // The number of data bytes, without the type byte.
  std::int16_t length() const { return length_; }
  // The raw buffer: the type byte and the data bytes; null without a buffer.
  const identity_t* identity() const { return buffer_; }
  // 0 without a buffer.
  type_t type() const { return buffer_ != nullptr ? buffer_[0] : 0; }
  // The data bytes after the type byte; null without a buffer.
  const unsigned char* bits() const { return buffer_ != nullptr ? buffer_ + 1 : nullptr; }
  // Length 0 and no buffer or a type byte of 0.
  bool is_nobody() const { return length_ == 0 && type() == 0; }

  // Equal lengths and type bytes, and for a length above 0 equal data bytes.
  bool operator==(const Identity& other) const;
  bool operator!=(const Identity& other) const { return !(*this == other); }

  std::string str() const;
  // Parses the text form; raises IllegalArgException with TXLSV0658E (no ":"), TXLSV0659E (a length that
  // is no decimal number, or above 32767, the most the 16-bit length can hold), TXLSV0660E (a text that
  // is not exactly as long as the length asks) or TXLSV0661E (a character that is not 0-9 or a-f).
  static Identity from_str(const std::string& text);

 private:
  identity_t* buffer_;
  std::int16_t length_;
};

}  // namespace Kesh

#endif  // KESH_IDENTITY_H
