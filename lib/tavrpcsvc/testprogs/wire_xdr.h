// Test-side XDR, written apart from the runtime's own encoder: four-byte big-endian units, counted opaque
// data and strings padded to a multiple of four. The free functions append to any byte container (the
// runtime's tests build `Bytes`); `XdrWriter` and `XdrReader` work on std::string for the servers' tests.
#ifndef TAVRPCSVC_WIRE_XDR_H
#define TAVRPCSVC_WIRE_XDR_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace wire {

using Bytes = std::vector<uint8_t>;

template <class Buffer>
void put32(Buffer &b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    b.push_back(static_cast<typename Buffer::value_type>(v >> shift));
}

template <class Buffer>
void put_opaque(Buffer &b, const void *data, size_t n) {
  put32(b, static_cast<uint32_t>(n));
  const uint8_t *p = static_cast<const uint8_t *>(data);
  b.insert(b.end(), p, p + n);
  while (b.size() % 4) b.push_back(0);
}

template <class Buffer>
void put_string(Buffer &b, const std::string &s) {
  put_opaque(b, s.data(), s.size());
}

inline std::string to_string(const Bytes &b) { return std::string(b.begin(), b.end()); }
inline Bytes to_bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Builds XDR data in a string, one chained call a unit.
class XdrWriter {
 public:
  XdrWriter &u32(uint32_t value) {
    put32(bytes_, value);
    return *this;
  }
  XdrWriter &i32(int32_t value) { return u32(static_cast<uint32_t>(value)); }
  XdrWriter &boolean(bool value) { return u32(value ? 1 : 0); }
  XdrWriter &string(const std::string &text) {
    put_string(bytes_, text);
    return *this;
  }
  XdrWriter &raw(const std::string &bytes) {
    bytes_ += bytes;
    return *this;
  }
  const std::string &bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Reads XDR data; any read past the end sets failed() and yields 0 or an empty string.
class XdrReader {
 public:
  explicit XdrReader(std::string bytes) : bytes_(std::move(bytes)) {}
  explicit XdrReader(const Bytes &bytes) : bytes_(to_string(bytes)) {}
  uint32_t u32() {
    if (failed_ || bytes_.size() - pos_ < 4) return fail();
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes_[pos_ + i]);
    pos_ += 4;
    return value;
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  std::string string() {
    size_t size = u32();
    size_t padded = size + (4 - size % 4) % 4;
    if (failed_ || bytes_.size() - pos_ < padded) {
      fail();
      return std::string();
    }
    std::string text = bytes_.substr(pos_, size);
    pos_ += padded;
    return text;
  }
  Bytes opaque() { return to_bytes(string()); }
  std::string rest() const { return bytes_.substr(pos_); }
  size_t left() const { return bytes_.size() - pos_; }
  bool at_end() const { return pos_ == bytes_.size(); }
  bool failed() const { return failed_; }

 private:
  uint32_t fail() {
    failed_ = true;
    pos_ = bytes_.size();
    return 0;
  }

  std::string bytes_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// The same reader for code that wants a short record to stop the test: a read past the end throws.
class Reader {
 public:
  explicit Reader(const Bytes &b) : in_(b) {}
  uint32_t u32() { return checked(in_.u32()); }
  Bytes opaque() { return checked(in_.opaque()); }
  std::string string() { return checked(in_.string()); }
  size_t left() const { return in_.left(); }

 private:
  template <class T>
  T checked(T value) {
    if (in_.failed()) throw std::runtime_error("reply too short");
    return value;
  }

  XdrReader in_;
};

}  // namespace wire

#endif  // TAVRPCSVC_WIRE_XDR_H
