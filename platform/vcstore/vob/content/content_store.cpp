#include "platform/vcstore/vob/content/content_store.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace vcstore {
namespace {

// A content is one of these digit strings; anything else never names a file.
bool is_hash(const std::string& hash) {
  if (hash.size() != 64) return false;
  for (char c : hash)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string contents_folder(const std::string& storage) { return absolute_path(storage) + "/contents"; }

[[noreturn]] void fail_errno(const char* what) { throw VcsError(tbs_errno2status(errno), what); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

struct DigestDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// A content being written is named ".incoming-<process id>-<six letters>": a process that ended while
// writing one leaves it, and the sweep knows it by its process.
constexpr char kIncoming[] = ".incoming-";

// Writes what `next` hands out (a chunk at a time, false at the end) into a new temporary file of the
// contents folder while hashing it, then renames it to its hash name and makes it read-only.
template <class Next>
StoredContent store(const std::string& storage, Next&& next) {
  std::string folder = contents_folder(storage);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail_errno("no contents folder");
  std::string temp = folder + "/" + kIncoming + std::to_string(::getpid()) + "-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  Fd out(::mkostemp(name.data(), O_CLOEXEC));
  if (out.get() < 0) fail_errno("no temporary content file");
  temp.assign(name.data());
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
  StoredContent result;
  try {
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
      throw VcsError(TBS_ST_ERROR, "no digest");
    const char* data = nullptr;
    size_t size = 0;
    while (next(data, size)) {
      EVP_DigestUpdate(ctx.get(), data, size);
      result.size += static_cast<long long>(size);
      for (size_t done = 0; done < size;) {
        ssize_t n = ::write(out.get(), data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail_errno("content write failed");
        done += static_cast<size_t>(n);
      }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &digest_size);
    static const char kHex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < digest_size; ++i) {
      result.hash += kHex[digest[i] >> 4];
      result.hash += kHex[digest[i] & 15];
    }
    if (::fchmod(out.get(), 0444) != 0) fail_errno("content mode");
    if (::close(out.release()) != 0) fail_errno("content write failed");
    std::string sub = folder + "/" + result.hash.substr(0, 2);
    if (::mkdir(sub.c_str(), 0700) != 0 && errno != EEXIST) fail_errno("no contents folder");
    if (::rename(temp.c_str(), (sub + "/" + result.hash).c_str()) != 0) fail_errno("content rename failed");
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  return result;
}

}  // namespace

StoredContent store_content_file(const std::string& storage, const std::string& source) {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) fail_errno("content source");
  struct stat st;
  if (::fstat(in.get(), &st) != 0) fail_errno("content source");
  if (!S_ISREG(st.st_mode)) throw VcsError(TBS_ST_INVALID, "content source is not a file");
  ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<char> buffer(1 << 20);
  return store(storage, [&](const char*& data, size_t& size) {
    for (;;) {
      ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail_errno("content source read failed");
      data = buffer.data();
      size = static_cast<size_t>(n);
      return n > 0;
    }
  });
}

StoredContent store_content_bytes(const std::string& storage, const std::string& bytes) {
  // A check-in of a file as it was checked out brings a text the repository holds already: its digest names
  // a file that is there, whole (a content takes its name only once written out), of the same size, and
  // nothing is written again.
  if (!bytes.empty()) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &digest_size, EVP_sha256(), nullptr) == 1) {
      static const char kHex[] = "0123456789abcdef";
      StoredContent held;
      for (unsigned int i = 0; i < digest_size; ++i) {
        held.hash += kHex[digest[i] >> 4];
        held.hash += kHex[digest[i] & 15];
      }
      held.size = static_cast<long long>(bytes.size());
      const std::string path = contents_folder(storage) + "/" + held.hash.substr(0, 2) + "/" + held.hash;
      struct stat st;
      if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          st.st_size == static_cast<off_t>(bytes.size()))
        return held;
    }
  }
  bool given = false;
  return store(storage, [&](const char*& data, size_t& size) {
    if (given || bytes.empty()) return false;
    given = true;
    data = bytes.data();
    size = bytes.size();
    return true;
  });
}

std::string content_path(const std::string& storage, const std::string& hash) {
  if (!is_hash(hash)) throw VcsError(TBS_ST_IO_ERROR, "no such content");
  std::string path = contents_folder(storage) + "/" + hash.substr(0, 2) + "/" + hash;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw VcsError(TBS_ST_IO_ERROR, "content missing");
  return path;
}

std::string read_content(const std::string& storage, const std::string& hash) {
  if (!is_hash(hash)) throw VcsError(TBS_ST_IO_ERROR, "no such content");
  const std::string path = contents_folder(storage) + "/" + hash.substr(0, 2) + "/" + hash;
  // The opened file is looked at, not its name first: one look, and the file read is the one looked at. A
  // fifo in the store's place does not hold the open up (O_NONBLOCK, which a regular file's reads ignore).
  Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (in.get() < 0) {
    const int error = errno;
    throw VcsError(TBS_ST_IO_ERROR,
                   error == ENOENT || error == ELOOP ? "content missing" : "content unreadable");
  }
  struct stat st;
  if (::fstat(in.get(), &st) != 0) throw VcsError(TBS_ST_IO_ERROR, "content unreadable");
  if (!S_ISREG(st.st_mode)) throw VcsError(TBS_ST_IO_ERROR, "content missing");
  // A stored content never changes, so its size is known before it is read: the text is made at that size
  // once and the file read straight into it, as much as the kernel hands out at a time. Grown a block at a
  // time, the text was copied again at every growth and fresh memory taken for every copy.
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  char more[4096];
  for (;;) {
    const bool inside = done < text.size();
    ssize_t n =
        inside ? ::read(in.get(), &text[done], text.size() - done) : ::read(in.get(), more, sizeof more);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw VcsError(TBS_ST_IO_ERROR, "content unreadable");
    if (n == 0) break;
    // Past the size the file had when it was opened, which a stored content never is, the rest is added on.
    if (!inside) text.append(more, static_cast<size_t>(n));
    done += static_cast<size_t>(n);
  }
  text.resize(done);
  return text;
}

int sweep_half_stored_contents(const std::string& storage) {
  const std::string folder = contents_folder(storage);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return 0;
  std::vector<std::string> gone;
  const size_t prefix = std::strlen(kIncoming);
  while (const dirent* entry = ::readdir(dir.get())) {
    const char* name = entry->d_name;
    if (std::strncmp(name, kIncoming, prefix) != 0) continue;
    char* end = nullptr;
    const long long pid = std::strtoll(name + prefix, &end, 10);
    // A name without its process (or of one that runs, perhaps under the same id again) is left alone.
    if (pid <= 0 || end == name + prefix || *end != '-') continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    gone.push_back(folder + "/" + name);
  }
  int removed = 0;
  for (const std::string& path : gone)
    if (::unlink(path.c_str()) == 0) ++removed;
  return removed;
}

}  // namespace vcstore
