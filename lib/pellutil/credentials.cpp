/*
 * Stores credentials in a binary file and loads them again, and answers group membership. Small
 * helpers write and read counts, raw bytes and identity records, and turn a failure into a
 * RuntimeException that names the file. Writing goes count, user, primary group, groups, and
 * leaves the texts out; reading follows the same order and may go on to the texts. OpenFile owns
 * the stream in between, so an exception from a helper still closes it.
 */
#include "lib/pellutil/credentials.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "lib/pellutil/duvirad.h"
#include "lib/pellutil/keshutil_catalog.h"
#include "lib/pellutil/runtime_exception.h"

namespace Kesh {

namespace {

// The GNU strerror_r may return a static text instead of filling the buffer, so its result is what
// gets copied.
std::string error_text(int err) {
  char buffer[256];
  return strerror_r(err, buffer, sizeof buffer);
}

[[noreturn]] void fail(keshutil_msg_t entry, const std::string& file_name, const std::string& reason) {
  RuntimeException::raise(UMessage(keshutil_catalog, entry, file_name.c_str(), reason.c_str()));
}

// Closes the file when the operation leaves early.
class OpenFile {
 public:
  explicit OpenFile(std::FILE* file) : file_(file) {}
  ~OpenFile() {
    if (file_ != nullptr) duvirad_unix_nt_fclose(file_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  std::FILE* get() const { return file_; }
  // Hands the file over for a close whose result counts.
  std::FILE* release() {
    std::FILE* f = file_;
    // Without this the destructor would close the stream a second time.
    file_ = nullptr;
    return f;
  }

 private:
  std::FILE* file_;
};

void write_bytes(std::FILE* file, const std::string& file_name, const void* data, size_t size) {
  if (size > 0 && std::fwrite(data, 1, size, file) != size)
    fail(KESHUTIL_MSG_FILE_WRITE, file_name, error_text(errno));
}

// Low byte first, whatever the host's byte order: 200 becomes c8 00.
void write_count(std::FILE* file, const std::string& file_name, std::uint16_t count) {
  const unsigned char bytes[2] = {static_cast<unsigned char>(count & 0xff),
                                  static_cast<unsigned char>(count >> 8)};
  write_bytes(file, file_name, bytes, 2);
}

void write_identity(std::FILE* file, const std::string& file_name, const Identity& identity) {
  if (identity.identity() == nullptr) {
    // A record without data still has its length and one type byte, three bytes in all, as
    // read_identity expects.
    write_count(file, file_name, 0);
    write_bytes(file, file_name, "", 1);
    return;
  }
  std::uint16_t length = identity.length() < 0 ? 0 : std::uint16_t(identity.length());
  write_count(file, file_name, length);
  // The type byte stands in front of the data, hence length + 1.
  write_bytes(file, file_name, identity.identity(), size_t(length) + 1);
}

void read_bytes(std::FILE* file, const std::string& file_name, void* data, size_t size) {
  // A short read without a stream error means the file ended; errno says nothing then.
  if (size > 0 && std::fread(data, 1, size, file) != size)
    fail(KESHUTIL_MSG_FILE_READ, file_name,
         std::ferror(file) ? error_text(errno) : std::string("unexpected end of file"));
}

std::uint16_t read_count(std::FILE* file, const std::string& file_name) {
  unsigned char bytes[2];
  read_bytes(file, file_name, bytes, 2);
  return std::uint16_t(bytes[0] | bytes[1] << 8);
}

Identity read_identity(std::FILE* file, const std::string& file_name) {
  std::uint16_t length = read_count(file, file_name);
  // The length goes on as a signed 16-bit number, where 32768 would turn negative.
  if (length > INT16_MAX)
    fail(KESHUTIL_MSG_FILE_READ, file_name, "identity of " + std::to_string(length) + " bytes");
  // The extra byte is for the type, so bytes[0] exists even when the length is 0.
  std::vector<identity_t> bytes(size_t(length) + 1);
  read_bytes(file, file_name, bytes.data(), bytes.size());
  return Identity(std::int16_t(length), bytes[0], bytes.data() + 1);
}

}  // namespace

bool Credentials::in_group_list(const Identity& identity) const {
  if (identity == primary_group) return true;
  for (const Identity& g : groups) {
    if (identity == g) return true;
  }
  return false;
}

void Credentials::write_to_file(const std::string& file_name) const {
  // Checked before the open, which empties an existing file; 65535 groups still fit.
  if (groups.size() > UINT16_MAX)
    fail(KESHUTIL_MSG_FILE_WRITE, file_name, std::to_string(groups.size()) + " groups");
  OpenFile file(duvirad_unix_nt_fopen(file_name.c_str(), "wb"));
  if (file.get() == nullptr) fail(KESHUTIL_MSG_FILE_OPEN, file_name, error_text(errno));
  write_count(file.get(), file_name, std::uint16_t(groups.size()));
  write_identity(file.get(), file_name, user);
  write_identity(file.get(), file_name, primary_group);
  for (const Identity& g : groups) write_identity(file.get(), file_name, g);
  // fclose flushes what is still buffered, so a full disk may show only here.
  if (duvirad_unix_nt_fclose(file.release()) != 0)
    fail(KESHUTIL_MSG_FILE_CLOSE, file_name, error_text(errno));
}

void Credentials::read_from_file(const std::string& file_name, bool read_texts) {
  OpenFile file(duvirad_unix_nt_fopen(file_name.c_str(), "rb"));
  if (file.get() == nullptr) fail(KESHUTIL_MSG_FILE_OPEN, file_name, error_text(errno));
  // Everything is read into locals first, so an exception leaves this object as it was.
  std::uint16_t count = read_count(file.get(), file_name);
  Identity new_user = read_identity(file.get(), file_name);
  Identity new_primary = read_identity(file.get(), file_name);
  group_list_t new_groups;
  new_groups.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) new_groups.push_back(read_identity(file.get(), file_name));
  UString new_text[3];
  if (read_texts) {
    new_text[0] = read_string(file_name, file.get());
    new_text[2] = read_string(file_name, file.get());
    new_text[1] = read_string(file_name, file.get());
  }
  user = new_user;
  primary_group = new_primary;
  groups = new_groups;
  if (read_texts) {
    for (int i = 0; i < 3; ++i) text[i] = new_text[i];
  }
}

UString Credentials::read_string(const std::string& file_name, std::FILE* file) {
  std::uint16_t size = read_count(file, file_name);
  std::string bytes(size, '\0');
  read_bytes(file, file_name, &bytes[0], size);
  return UString(Utf8String(bytes));
}

}  // namespace Kesh
