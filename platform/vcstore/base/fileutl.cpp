/*
 * Carries out C-style file and path calls with POSIX system calls and gives system errors back as
 * status codes. Disk calls such as fileutl_stat and fileutl_rm turn their path with slash_path
 * first, while the text calls compare paths through segments, which takes either separator.
 * Several calls begin with a fail_point, whose nonzero code is answered before anything is done. A
 * copy into a copy area passes through enclosing_copy_area, a staged file and a rename. Backward
 * reading keeps its state in a fileutl_bw_s from fileutl_bw_start to fileutl_bw_stop, and its FILE
 * must stay open in between.
 */
#include "platform/vcstore/base/fileutl.h"

#include "platform/vcstore/base/area_staging.h"
#include "platform/vcstore/base/file_io.h"
#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/view/copy_area.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/envsettings/temporary_folder.h"

namespace {

// A link is seen here only when the mode came from lstat; stat gives the mode of the link's
// target.
fileutl_type_t type_of(mode_t mode) {
  if (S_ISREG(mode)) return FILEUTL_TYPE_REGULAR;
  if (S_ISDIR(mode)) return FILEUTL_TYPE_DIRECTORY;
  if (S_ISLNK(mode)) return FILEUTL_TYPE_SYMLINK;
  return FILEUTL_TYPE_OTHER;
}

// Copies `text` into `out` of `size` bytes, cut to fit; true when it fitted.
bool bounded_fit(char* out, const std::string& text, size_t size) {
  // With no room nothing can be written, not even the terminator, so only an empty text with a
  // buffer counts as fitting.
  if (!out || size == 0) return text.empty() && out;
  // The terminator needs a byte of its own: "name" into 4 bytes takes 3, leaves "nam" and answers
  // false, while 5 bytes hold it whole.
  size_t take = text.size() < size ? text.size() : size - 1;
  std::memcpy(out, text.data(), take);
  out[take] = '\0';
  return take == text.size();
}

// For errors found here and not by a system call: errno is set by hand, so that the caller finds
// it beside the code.
int fail(int err) {
  errno = err;
  return tbs_errno2status(err);
}

}  // namespace

extern "C" {

int fileutl_stat(const char* path, int follow, fileutl_stat_t* st) {
  if (int code = vcstore::fail_point("fileutl_stat")) return code;
  if (!path || !*path || !st) return fail(EINVAL);
  std::string p = vcstore::slash_path(path);
  struct stat info {};
  int rc = follow ? stat(p.c_str(), &info) : lstat(p.c_str(), &info);
  // `st` is filled only after the call succeeded; on a failure the caller's record keeps what it
  // held.
  if (rc != 0) return tbs_errno2status(errno);
  st->type = type_of(info.st_mode);
  // 07777 keeps the set-user-id, set-group-id and sticky bits beside the nine permission bits; the
  // file type bits are dropped, as `type` carries them.
  st->mode = static_cast<uint32_t>(info.st_mode & 07777);
  st->nlink = static_cast<uint64_t>(info.st_nlink);
  st->size = static_cast<int64_t>(info.st_size);
  st->atime = static_cast<int64_t>(info.st_atime);
  st->mtime = static_cast<int64_t>(info.st_mtime);
  st->ctime = static_cast<int64_t>(info.st_ctime);
  st->uid = static_cast<uint32_t>(info.st_uid);
  st->gid = static_cast<uint32_t>(info.st_gid);
  st->dev = static_cast<uint64_t>(info.st_dev);
  st->ino = static_cast<uint64_t>(info.st_ino);
  return 0;
}

int fileutl_mkpath(const char* path, mode_t mode, int flags) {
  if (int code = vcstore::fail_point("fileutl_mkpath")) return code;
  if (!path || !*path) return fail(EINVAL);
  // Only the value 1 itself includes the last segment; other values make just the parents.
  return vcstore::make_path(vcstore::slash_path(path), mode, flags == 1);
}

}  // extern "C"

// ---- files ---------------------------------------------------------------------------------------------

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

// The path's segments, without empty ones.
std::vector<std::string> segments(const char* path) {
  // "/a//b/" and "a\b" both give {a, b}. Whether the path began with a separator is lost, so
  // callers that care compare the first characters themselves.
  std::vector<std::string> out;
  std::string seg;
  for (const char* p = path; *p; ++p) {
    if (is_sep(*p)) {
      if (!seg.empty()) out.push_back(seg);
      seg.clear();
    } else {
      seg += *p;
    }
  }
  // The last segment has no separator behind it to push it.
  if (!seg.empty()) out.push_back(seg);
  return out;
}

// Compares whole segments, so "/w/ab" is not taken for a folder above "/w/abc". A path counts as
// its own parent here.
bool equal_or_parent(const char* parent, const char* path) {
  if (!parent || !path || !*parent) return false;
  // Keeps "a" from matching "/a", which segments would make equal.
  if (is_sep(parent[0]) != is_sep(path[0])) return false;
  std::vector<std::string> a = segments(parent), b = segments(path);
  // A longer path cannot be the parent, and the check keeps b[i] below in range.
  if (a.size() > b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The root of the copy area an absolute path lies in: the nearest folder above it that holds a copy area's
// metadata folder; empty when none does.
std::string enclosing_copy_area(const std::string& path) {
  // A relative path has no area here, so fileutl_cp writes it in place.
  if (path.empty() || path[0] != '/') return std::string();
  std::string folder = path;
  for (;;) {
    const size_t slash = folder.rfind('/');
    // The root itself is not examined. "/w/src/a.c" tries "/w/src", then "/w", and ends when the
    // slash found is the first character.
    if (slash == 0 || slash == std::string::npos) return std::string();
    folder.resize(slash);
    struct stat info {};
    // lstat is used so that a link with the metadata folder's name does not mark an area.
    if (lstat((folder + "/" + vcstore::kAreaFolder).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      return folder;
  }
}

// Shared by both public temporary file calls. The caller owns the FILE answered and the file on
// disk: closing the one does not remove the other.
FILE* make_tmpfile(const char* folder, const char* prefix, const char* suffix, char* name, size_t size) {
  // The test aid names the prefix too, so that a test can refuse one caller's files alone.
  const std::string fail_name = std::string("fileutl_tmpfile_ext.") + (prefix && *prefix ? prefix : "tmp");
  if (vcstore::fail_point(fail_name.c_str()) != 0) return nullptr;
  char tmpdir[1024];
  std::string dir;
  if (folder && *folder) {
    dir = vcstore::slash_path(folder);
  } else {
    if (fileutl_get_tmpdir(0, tmpdir, sizeof tmpdir, 0) != 0) return nullptr;
    dir = tmpdir;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Folder "/t", no prefix and suffix ".gz" give "/t/tmpXXXXXX.gz". The root gets no second slash.
  std::string pattern = dir + (dir == "/" ? "" : "/") + (prefix && *prefix ? prefix : "tmp") + "XXXXXX" +
                        (suffix ? suffix : "");
  // Checked before the file is made, so a name that does not fit leaves no file behind. The extra
  // byte is the terminator.
  if (!name || pattern.size() + 1 > size) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  // mkstemps writes the chosen characters over the six X's, so it needs a writable, terminated
  // copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkstemps makes the file exclusively with mode 0600.
  int fd = mkstemps(buf.data(), suffix ? static_cast<int>(std::strlen(suffix)) : 0);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "w+b");
  if (!file) {
    // close and unlink may change errno, so the reason fdopen failed is kept over them.
    int err = errno;
    close(fd);
    unlink(buf.data());
    errno = err;
    return nullptr;
  }
  // `buf` holds the terminator too, so the name arrives complete.
  std::memcpy(name, buf.data(), buf.size());
  return file;
}

}  // namespace

extern "C" {

// A link whose target is gone answers 0 with `follow` and 1 without. Other lookup failures, such
// as a folder that may not be searched, also answer 0.
int fileutl_exists(const char* path, int follow) {
  if (!path || !*path) return 0;
  std::string p = vcstore::slash_path(path);
  struct stat info {};
  return (follow ? stat(p.c_str(), &info) : lstat(p.c_str(), &info)) == 0 ? 1 : 0;
}

int fileutl_rm(const char* path, int flags) {
  if (int code = vcstore::fail_point("fileutl_rm")) return code;
  if (!path || !*path) return fail(EINVAL);
  std::string p = vcstore::slash_path(path);
  if (unlink(p.c_str()) == 0) return 0;
  // Only ENOENT is forgiven; a path that runs through a regular file fails with ENOTDIR and is
  // still reported.
  if (errno == ENOENT && (flags & FILEUTL_RM_QUIET)) return 0;
  return tbs_errno2status(errno);
}

// rename cannot move between file systems: that fails with EXDEV and is reported, as there is no
// copying to fall back on.
int fileutl_rename(const char* from, const char* to) {
  if (int code = vcstore::fail_point("fileutl_rename")) return code;
  if (!from || !*from || !to || !*to) return fail(EINVAL);
  return rename(vcstore::slash_path(from).c_str(), vcstore::slash_path(to).c_str()) == 0
             ? 0
             : tbs_errno2status(errno);
}

int fileutl_cp(const char* from, const char* to, size_t buffer_size) {
  if (int code = vcstore::fail_point("fileutl_cp")) return code;
  // 0 becomes 4096, 8192 stays, and 2 MiB becomes 1 MiB, so the read buffer is never empty.
  size_t chunk = buffer_size < 4096 ? 4096 : (buffer_size > (1u << 20) ? (1u << 20) : buffer_size);
  // A file of a copy area is replaced whole: the copy is staged in the area's metadata folder and renamed
  // over it, so that it holds its old bytes or all the new ones whatever point the process ends at. A file
  // there keeps its permission bits, as a copy into it in place keeps them.
  const std::string area = to ? enclosing_copy_area(vcstore::slash_path(to)) : std::string();
  std::string staged;
  // Held at function level so that it lives past the block that fills it, until the staged file
  // has been renamed or removed.
  std::optional<vcstore::StagingUse> staging;
  // Stays -1 for a new file or a copy outside an area; the fchmod below is then skipped.
  int mode = -1;
  if (!area.empty()) {
    struct stat there {};
    if (lstat(vcstore::slash_path(to).c_str(), &there) == 0) {
      // A rename would quietly replace the link itself, so a link is refused here to keep the rule
      // that holds outside an area.
      if (S_ISLNK(there.st_mode)) return fail(ELOOP);
      if (S_ISDIR(there.st_mode)) return fail(EISDIR);
      // A file the copy in place could not open for writing stays refused.
      if (access(vcstore::slash_path(to).c_str(), W_OK) != 0) return tbs_errno2status(errno);
      mode = static_cast<int>(there.st_mode & 0777);
    }
    staging.emplace(area);
    staged = staging->new_path();
  }
  int in, out;
  if (int code = vcstore::open_copy_pair(from, staged.empty() ? to : staged.c_str(), mode, in, out))
    return code;
  std::vector<char> buf(chunk);
  int code = 0;
  for (;;) {
    ssize_t got = vcstore::read_some(in, buf.data(), buf.size());
    if (got <= 0) {
      // A read failure only leaves the loop, so that the descriptors and the staged file are still
      // dealt with below.
      if (got < 0) code = tbs_errno2status(errno);
      break;
    }
    vcstore::count_file_change();
    if (!vcstore::write_all(out, buf.data(), static_cast<size_t>(got))) {
      code = tbs_errno2status(errno);
      break;
    }
  }
  // Set on the open descriptor before the rename, so the file does not appear under its final name
  // with other bits.
  if (code == 0 && mode >= 0 && fchmod(out, static_cast<mode_t>(mode)) != 0) code = tbs_errno2status(errno);
  int err = errno;
  close(in);
  // Some file systems report a failed write only at close, so its result decides whether the
  // rename below may happen.
  if (close(out) != 0 && code == 0) code = tbs_errno2status(errno);
  if (!staged.empty()) {
    // Runs only after every step before it succeeded; after a failure the staged file is removed
    // and `to` keeps its old bytes.
    if (code == 0 && rename(staged.c_str(), vcstore::slash_path(to).c_str()) != 0)
      code = tbs_errno2status(errno);
    if (code != 0) unlink(staged.c_str());
  }
  errno = err;
  return code;
}

// Follows links. `*crc` is written only when the whole file was read, so a failure leaves the
// caller's value alone.
int fileutl_crc(const char* path, uint32_t* crc) {
  if (int code = vcstore::fail_point("fileutl_crc")) return code;
  if (!path || !*path || !crc) return fail(EINVAL);
  int fd = open(vcstore::slash_path(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tbs_errno2status(errno);
  // zlib's starting value; an empty file therefore answers 0 as its checksum.
  uLong value = crc32(0L, Z_NULL, 0);
  // One buffer per thread, left as it is: zeroing and freeing 64 KiB at every call cost more than the
  // checksum of most files.
  thread_local std::vector<unsigned char> buf;
  if (buf.empty()) buf.resize(65536);
  int code = 0;
  for (;;) {
    ssize_t got = vcstore::read_some(fd, buf.data(), buf.size());
    if (got <= 0) {
      if (got < 0) code = tbs_errno2status(errno);
      break;
    }
    // Feeding the earlier value back in makes the result the same however the bytes are split into
    // chunks.
    value = crc32(value, buf.data(), static_cast<uInt>(got));
  }
  close(fd);
  if (code == 0) *crc = static_cast<uint32_t>(value);
  return code;
}

int fileutl_chk_large_file_overflow(int64_t size, const char* path) {
  (void)path;
  return size > INT64_C(0xFFFFFFFF) ? TBS_ST_FILE_TOO_LARGE : 0;
}

int fileutl_get_tmpdir(int flags, char* buf, size_t size, int reserved) {
  (void)flags;
  (void)reserved;
  std::string dir = vcstore::slash_path(envsettings::temporary_folder().c_str());
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // A folder that does not fit is refused whole, without writing a cut path that would name
  // another folder.
  if (!buf || dir.size() + 1 > size) return fail(ENAMETOOLONG);
  std::memcpy(buf, dir.c_str(), dir.size() + 1);
  return 0;
}

int fileutl_getcwd(char* buf, size_t size) {
  if (!buf || size == 0) return fail(EINVAL);
  if (!getcwd(buf, size)) {
    // The buffer's contents are undefined after a failed getcwd, so it is emptied. One that is too
    // small fails with ERANGE.
    int err = errno;
    buf[0] = '\0';
    return fail(err);
  }
  return 0;
}

FILE* fileutl_tmpfile_ext(const char* folder, const char* prefix, const char* suffix, char* name,
                          size_t size) {
  return make_tmpfile(folder, prefix, suffix, name, size);
}

// Same as the other form, since the file is opened with "w+b" for both and POSIX gives the "b" no
// effect.
FILE* fileutl_tmpfile_ext_binary(const char* folder, const char* prefix, const char* suffix, char* name,
                                 size_t size) {
  return make_tmpfile(folder, prefix, suffix, name, size);
}

// ---- backward reading -----------------------------------------------------------------------------------

}  // extern "C"

// Invariant: `data` holds the file's bytes from pos - data.size() up to `pos`, and both change
// together when a line is given out.
struct fileutl_bw_s {
  // Borrowed: the reader seeks in it but does not close it.
  FILE* file;
  int64_t pos;             // file offset of the first byte not yet handed out
  std::vector<char> data;  // bytes before `pos` already read, ending at `pos`
};

namespace {

constexpr size_t kBackChunk = 8192;

// Reads the chunk before what `data` holds; false on a read failure.
bool read_back(fileutl_bw_s* r, int64_t data_start) {
  // Stops at the start of the file: from 10000 the first read covers 1808 to 10000 and the next
  // one 0 to 1808.
  int64_t from =
      data_start > static_cast<int64_t>(kBackChunk) ? data_start - static_cast<int64_t>(kBackChunk) : 0;
  size_t n = static_cast<size_t>(data_start - from);
  std::vector<char> chunk(n);
  if (fseeko(r->file, static_cast<off_t>(from), SEEK_SET) != 0) return false;
  // A short read is a failure too, for instance when the file was cut after the reader started.
  if (n && fread(chunk.data(), 1, n, r->file) != n) return false;
  // Put in front, so the bytes stay in file order and still end at `pos`, which does not move
  // here.
  r->data.insert(r->data.begin(), chunk.begin(), chunk.end());
  return true;
}

}  // namespace

extern "C" {

fileutl_bw_t fileutl_bw_start(FILE* file, int from_end) {
  if (!file) {
    errno = EINVAL;
    return nullptr;
  }
  off_t pos = 0;
  if (from_end) {
    if (fseeko(file, 0, SEEK_END) != 0) return nullptr;
  }
  // With `from_end` 0 this is where the caller left the file; bytes from there on are not given
  // out.
  pos = ftello(file);
  if (pos < 0) return nullptr;
  // Answers null when memory runs out, without throwing through the C interface.
  return new (std::nothrow) fileutl_bw_s{file, static_cast<int64_t>(pos), {}};
}

char* fileutl_bw_fgets(char* buf, size_t size, fileutl_bw_t reader, int* at_start) {
  if (at_start) *at_start = 0;
  // Below 2 there is no room for one byte and the terminator, so a call could make no progress.
  if (!reader || !buf || size < 2) {
    errno = EINVAL;
    return nullptr;
  }
  int64_t data_start = reader->pos - static_cast<int64_t>(reader->data.size());
  // Everything was given out. `*at_start` 1 tells this end apart from a failure, which leaves it
  // 0.
  if (reader->pos == 0) {
    if (at_start) *at_start = 1;
    return nullptr;
  }
  // The line ends at `pos`; it starts after the line feed before its last byte. Read back until that line
  // feed, the start of the file, or enough bytes for the buffer are in hand.
  for (;;) {
    size_t end = reader->data.size();
    // With "a\nbb\n" in hand, `end` is 5 and the search runs down from 4, passing over the final
    // line feed. It stops at start 2, which gives "bb\n".
    size_t search_end = end > 0 ? end - 1 : 0;  // the line's own last byte may be its line feed
    size_t start = search_end;
    bool found = false;
    while (start > 0) {
      if (reader->data[start - 1] == '\n') {
        found = true;
        break;
      }
      --start;
    }
    if (found || data_start == 0 || end - start >= size - 1) {
      // A line too long for the buffer gives its tail first: 8 bytes with `size` 4 come as the
      // last 3, then 3, then 2.
      size_t take = end - start < size - 1 ? end - start : size - 1;
      std::memcpy(buf, reader->data.data() + end - take, take);
      buf[take] = '\0';
      // The bytes given out are dropped and `pos` falls by the same count, so the start of `data`
      // keeps its place in the file.
      reader->data.resize(end - take);
      reader->pos -= static_cast<int64_t>(take);
      return buf;
    }
    // After a failed read `data` and `pos` are unchanged.
    if (!read_back(reader, data_start)) return nullptr;
    data_start = reader->pos - static_cast<int64_t>(reader->data.size());
  }
}

// The FILE stays open and remains the caller's to close. A null reader is fine, as delete ignores
// it.
void fileutl_bw_stop(fileutl_bw_t reader) { delete reader; }

// ---- path texts -----------------------------------------------------------------------------------------

int fileutl_strip_leaf(const char* path, char* folder, size_t folder_size, char* leaf, size_t leaf_size) {
  std::string p = vcstore::slash_path(path);
  size_t last = p.rfind('/');
  std::string dir, name;
  if (last == std::string::npos) {
    name = p;
  } else {
    dir = p.substr(0, last);
    // Nothing follows a trailing separator, so "/a/b/" has the folder "/a/b" and an empty leaf.
    name = p.substr(last + 1);
    if (dir.empty()) dir = "/";
  }
  bool fits = true;
  // The copy stands before `&& fits`, so the leaf is still written when the folder was cut. Either
  // buffer may be null to leave that part out.
  if (folder) fits = bounded_fit(folder, dir, folder_size) && fits;
  if (leaf) fits = bounded_fit(leaf, name, leaf_size) && fits;
  return fits ? 0 : TBS_ST_PATH_TOO_LONG;
}

int fileutl_is_drive_style(const char* path) {
  // path[1] is read only after path[0] proved to be a letter, so an empty text is not read past
  // its end.
  return path && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':'
             ? 1
             : 0;
}

int fileutl_is_abspn(const char* path) {
  if (!path) return 0;
  if (is_sep(path[0])) return 1;
  // "C:src" is not absolute, as no separator follows the colon.
  return fileutl_is_drive_style(path) && is_sep(path[2]) ? 1 : 0;
}

int fileutl_is_root_pn(const char* path) {
  if (!path || !*path) return 0;
  const char* rest = fileutl_is_drive_style(path) ? path + 2 : path;
  // A bare "C:" counts as a root, although fileutl_is_abspn does not call it absolute.
  if (rest != path && !*rest) return 1;
  if (!is_sep(*rest)) return 0;
  while (*rest && is_sep(*rest)) ++rest;
  return *rest ? 0 : 1;
}

int fileutl_match_trailing_sep(const char* path) {
  size_t n = path ? std::strlen(path) : 0;
  return n > 0 && is_sep(path[n - 1]) ? 1 : 0;
}

char* fileutl_find_pname_sep_left(const char* path) {
  for (const char* p = path; p && *p; ++p)
    if (is_sep(*p)) return const_cast<char*>(p);
  return nullptr;
}

int fileutl_pname_equal(const char* a, const char* b) {
  if (!a || !b) return 0;
  // Case counts. Two empty texts are equal, but "" and "/" are not, since only one begins with a
  // separator.
  return is_sep(a[0]) == is_sep(b[0]) && segments(a) == segments(b) ? 1 : 0;
}

int fileutl_pname_equal_or_parent(const char* parent, const char* path) {
  return equal_or_parent(parent, path) ? 1 : 0;
}

// List order decides, not closeness: with "/w" before "/w/src", a file in "/w/src" answers 0.
int fileutl_pname_scoped_by_list(const char* const* scopes, int count, const char* path) {
  for (int i = 0; scopes && i < count; ++i)
    if (equal_or_parent(scopes[i], path)) return i;
  return -1;
}

// lstat only proves that the path exists. The text answered is the caller's own with "/"
// separators: links in it are not resolved and a relative path stays relative.
int fileutl_get_true_pname(const char* path, char* buf, size_t size) {
  if (!path || !*path) return fail(EINVAL);
  std::string p = vcstore::slash_path(path);
  struct stat info {};
  if (lstat(p.c_str(), &info) != 0) return tbs_errno2status(errno);
  return bounded_fit(buf, p, size) ? 0 : TBS_ST_PATH_TOO_LONG;
}

int fileutl_is_localhost(const char* host) {
  if (!host || !*host) return 0;
  // Zero-filled and offered one byte less, so the name is terminated even if gethostname cuts it.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  std::string full = name;
  // Without a dot, find gives npos and substr keeps the whole name.
  std::string shortname = full.substr(0, full.find('.'));
  for (const std::string& mine : {std::string("localhost"), full, shortname})
    if (!mine.empty() && strcasecmp(mine.c_str(), host) == 0) return 1;
  return 0;
}

// Works on the text alone, without looking at the disk. "/w/a/b" from "/w/c/d" shares one segment,
// climbs two and gives "../../a/b".
int fileutl_make_rel_pn(char* buf, size_t size, const char* target, const char* from, int, int, int) {
  if (!target || !from) return fail(EINVAL);
  if (is_sep(target[0]) != is_sep(from[0])) return TBS_ST_INVALID;
  std::vector<std::string> t = segments(target), f = segments(from);
  size_t common = 0;
  while (common < t.size() && common < f.size() && t[common] == f[common]) ++common;
  std::string rel;
  for (size_t i = common; i < f.size(); ++i) rel += rel.empty() ? ".." : "/..";
  for (size_t i = common; i < t.size(); ++i) rel += (rel.empty() ? "" : "/") + t[i];
  // Both name the same folder, and an empty text would not be a usable path.
  if (rel.empty()) rel = ".";
  return bounded_fit(buf, rel, size) ? 0 : TBS_ST_PATH_TOO_LONG;
}

// Works on the text alone, so a ".." after a link drops the link's name and does not go to the
// parent of its target.
int fileutl_remove_embedded_dots(const char* path, char* out, size_t size) {
  if (!path) return fail(EINVAL);
  std::vector<std::string> kept;
  for (const std::string& seg : segments(path)) {
    if (seg == ".") continue;
    if (seg == "..") {
      // This holds for absolute paths too: "/.." is refused here, where the system would stay at
      // the root.
      if (kept.empty()) {
        if (out && size) out[0] = '\0';
        return TBS_ST_INVALID;
      }
      kept.pop_back();
      continue;
    }
    kept.push_back(seg);
  }
  // A relative path whose segments cancel out, such as "a/..", gives an empty text and still
  // answers 0.
  std::string result = is_sep(path[0]) ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) result += (i ? "/" : "") + kept[i];
  return bounded_fit(out, result, size) ? 0 : TBS_ST_PATH_TOO_LONG;
}

}  // extern "C"
