/*
 * Stores an identity as one heap block, the type byte followed by the data bytes, and converts it
 * to and from text. Each object owns its block: copying duplicates it, the destructor frees it,
 * and one constructor adopts a ready-made block, which is how from_str hands over the bytes it has
 * decoded. Text that does not parse goes through refuse, which throws and does not come back.
 */
#include "lib/pellutil/identity.h"

#include <cstring>

#include "lib/pellutil/illegal_arg_exception.h"
#include "lib/pellutil/keshutil_catalog.h"

namespace Kesh {

namespace {

identity_t* copy_buffer(const identity_t* source, std::int16_t length) {
  if (source == nullptr) return nullptr;
  identity_t* copy = new identity_t[size_t(length) + 1];
  std::memcpy(copy, source, size_t(length) + 1);
  return copy;
}

// The four identity entries of the catalogue take two values, the argument name "str" and the
// offending text.
[[noreturn]] void refuse(keshutil_msg_t entry, const std::string& text) {
  IllegalArgException::raise(UMessage(keshutil_catalog, entry, "str", text.c_str()));
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

Identity::Identity() : buffer_(nullptr), length_(0) {}

Identity::Identity(std::int16_t length, type_t type, const void* data) : buffer_(nullptr), length_(0) {
  // A non-zero type gets past this even at length 0, so Identity(0, 3, nullptr) still has a
  // one-byte buffer to keep its type in.
  if (length <= 0 && type == 0) return;
  length_ = length < 0 ? 0 : length;
  buffer_ = new identity_t[size_t(length_) + 1];
  buffer_[0] = type;
  if (length_ > 0) std::memcpy(buffer_ + 1, data, size_t(length_));
}

Identity::Identity(std::int16_t length, identity_t* buffer) : buffer_(buffer), length_(length) {}

// A nobody is copied without a buffer even if the source has one, so identity() can be null in the
// copy only; the two still compare equal.
Identity::Identity(const Identity& other)
    : buffer_(other.is_nobody() ? nullptr : copy_buffer(other.buffer_, other.length_)),
      length_(other.length_) {}

Identity& Identity::operator=(const Identity& other) {
  if (this != &other) {
    // Copying before the delete means that a failed allocation leaves this object with its old
    // value.
    identity_t* copy = other.is_nobody() ? nullptr : copy_buffer(other.buffer_, other.length_);
    delete[] buffer_;
    buffer_ = copy;
    length_ = other.length_;
  }
  return *this;
}

Identity::~Identity() { delete[] buffer_; }

bool Identity::operator==(const Identity& other) const {
  // type() reads 0 without a buffer, so a default Identity equals one parsed from "0:00".
  if (length_ != other.length_ || type() != other.type()) return false;
  if (length_ <= 0) return true;
  if (buffer_ == nullptr || other.buffer_ == nullptr) return buffer_ == other.buffer_;
  return std::memcmp(bits(), other.bits(), size_t(length_)) == 0;
}

std::string Identity::str() const {
  static const char digits[] = "0123456789abcdef";
  std::string text = std::to_string(length_) + ":";
  if (buffer_ == nullptr) return text + "00";
  // The bound is inclusive because the type byte comes first: length 2 writes three pairs.
  for (int i = 0; i <= length_; ++i) {
    text += digits[buffer_[i] >> 4];
    text += digits[buffer_[i] & 0x0f];
  }
  return text;
}

Identity Identity::from_str(const std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) refuse(KESHUTIL_MSG_IDENTITY_LENGTH_FORMAT, text);
  // Only plain decimal digits, and only lengths the signed 16-bit length can hold.
  long length = 0;
  if (colon == 0) refuse(KESHUTIL_MSG_IDENTITY_LENGTH_STRING, text);
  for (size_t i = 0; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9') refuse(KESHUTIL_MSG_IDENTITY_LENGTH_STRING, text);
    length = length * 10 + (text[i] - '0');
    // Testing after each digit keeps the sum from overflowing: "70000" is refused at its fifth
    // digit, and no longer run of digits is ever added up.
    if (length > INT16_MAX) refuse(KESHUTIL_MSG_IDENTITY_LENGTH_STRING, text);
  }
  // The 3 stands for the colon and the two type digits: "2:01ab0c" has its colon at 1, so 1 + 4 +
  // 3 = 8 characters. The loop below relies on this to stay inside the text.
  if (text.size() != colon + 2 * size_t(length) + 3) refuse(KESHUTIL_MSG_IDENTITY_STRING_SIZE, text);
  identity_t* buffer = new identity_t[size_t(length) + 1];
  for (long i = 0; i <= length; ++i) {
    int high = hex_digit(text[colon + 1 + 2 * i]);
    int low = hex_digit(text[colon + 2 + 2 * i]);
    if (high < 0 || low < 0) {
      // No Identity owns the buffer yet and refuse throws, so it has to be freed first.
      delete[] buffer;
      refuse(KESHUTIL_MSG_IDENTITY_HEX, text);
    }
    buffer[i] = identity_t(high << 4 | low);
  }
  return Identity(std::int16_t(length), buffer);
}

}  // namespace Kesh
