/*
 * Turns a content text and a repository replica into stored bytes, either copied into a given file
 * or named by a path. Both entry points take the hash from the text and ask storage_of for the
 * repository's storage, from which content_path builds the location. The receiving call can keep
 * that lookup in a caller-owned cache, which ws_xfer_free_cache releases.
 */
#include "platform/vcstore/view/ws_xfer.h"

#include "platform/vcstore/base/file_io.h"
#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/vob_call.h"

#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

// Holds one repository, the last one looked up; a different replica overwrites it.
struct ws_xfer_cache_s {
  std::string replica;  // dotted text
  std::string storage;
  bool replicated = false;
};

namespace vcstore {
namespace {

const char kContentPrefix[] = "content:";

// The hash a content text names, or "" when it names none.
std::string content_hash(const char* text) {
  // The length leaves out the terminating NUL, so 8 characters are compared and "content:ab12"
  // gives "ab12". A bare "content:" gives "" and so counts as naming no hash.
  if (!text || std::strncmp(text, kContentPrefix, sizeof kContentPrefix - 1) != 0) return std::string();
  return text + sizeof kContentPrefix - 1;
}

bool has_word(const std::string& words, const char* word) {
  // Padding both sides makes only whole words match: "replicated" is not found in "unreplicated".
  std::string padded = " " + words + " ";
  return padded.find(std::string(" ") + word + " ") != std::string::npos;
}

// The storage of the repository of `replica` and whether it is replicated, remembered in the cache.
std::string storage_of(const tbs_uuid_t* replica, ws_xfer_cache_t* cache, bool* replicated = nullptr) {
  char text[TBS_UUID_STR_SIZE];
  std::string key = tbs_uuid_to_str(replica, text);
  if (cache && *cache && (*cache)->replica == key) {
    if (replicated) *replicated = (*cache)->replicated;
    return (*cache)->storage;
  }
  VobRecord vob;
  // Throws before the cache is touched, so a failed lookup leaves the earlier entry usable.
  if (!find_vob_by_replica(key, vob)) throw VcsError(TBS_ST_NOT_FOUND, "no repository of that replica");
  bool is_replicated = has_word(vob.kind_words, "replicated");
  if (cache) {
    if (!*cache) *cache = new ws_xfer_cache_s;
    (*cache)->replica = key;
    (*cache)->storage = vob.storage;
    (*cache)->replicated = is_replicated;
  }
  if (replicated) *replicated = is_replicated;
  return vob.storage;
}

// Copies `from` into the open descriptor `out`: in the kernel where it can, else through a buffer.
bool copy_into(int in, int out) {
  while (true) {
    // The null offset makes sendfile advance the position of `in` itself, so each round, and the
    // buffer loop below if it takes over, continues where the last one stopped.
    ssize_t n = ::sendfile(out, in, nullptr, 1 << 30);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    // These two codes mean that sendfile can't serve this pair of descriptors; other errors end
    // the copy.
    if (errno != EINVAL && errno != ENOSYS) return false;
    break;
  }
  std::vector<char> buffer(1 << 20);
  while (true) {
    ssize_t got = read_some(in, buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) return true;
    if (!write_all(out, buffer.data(), static_cast<size_t>(got))) return false;
  }
}

}  // namespace
}  // namespace vcstore

using namespace vcstore;

int ws_xfer_recvfile(int transfer, const tbs_uuid_t* replica, const char* text, const char* path,
                     ws_xfer_cache_t* cache) {
  if (!replica || !path) return TBS_ST_INVALID;
  return vcs_call("ws_xfer_recvfile", [&]() -> int {
    if (int code = fail_point("ws_xfer_recvfile")) return code;
    std::string hash = content_hash(text);
    if (!transfer || hash.empty()) return TBS_ST_NOT_FOUND;
    bool replicated = false;
    std::string storage = storage_of(replica, cache, &replicated);
    // Only a replicated repository's contents travel; this host's own store is read where it lies.
    if (!replicated) return TBS_ST_NOT_FOUND;
    std::string source = content_path(storage, hash);
    int in = -1, out = -1;
    std::string target = slash_path(path);
    if (int code = open_copy_pair(source.c_str(), target.c_str(), 0600, in, out)) return code;
    bool copied = copy_into(in, out);
    // Saved at once, because the close calls below may overwrite errno.
    int error = errno;
    ::close(in);
    // A write error may surface only on close, so a failure there turns a finished copy into a
    // failed one.
    if (::close(out) != 0 && copied) {
      copied = false;
      error = errno;
    }
    return copied ? 0 : tbs_errno2status(error ? error : EIO);
  });
}

void ws_xfer_free_cache(ws_xfer_cache_t* cache) {
  if (!cache) return;
  // Clearing the pointer as well lets the same variable be freed again or used for a new lookup.
  delete *cache;
  *cache = nullptr;
}

int ws_xlate_cltxt_pname(const tbs_uuid_t* replica, const char* text, char* path, size_t size) {
  if (!text || !path || size == 0) return TBS_ST_INVALID;
  // Leaves an empty string in the buffer if a later step fails before writing the path.
  path[0] = '\0';
  return vcs_call("ws_xlate_cltxt_pname", [&]() -> int {
    std::string hash = content_hash(text);
    std::string found;
    if (!hash.empty()) {
      // The replica is needed only for a content text; an absolute path is translated without it.
      if (!replica) return TBS_ST_INVALID;
      found = content_path(storage_of(replica, nullptr), hash);
    } else if (text[0] == '/' || text[0] == '\\') {
      found = slash_path(text);
    } else {
      return TBS_ST_NOT_FOUND;
    }
    return copy_text_out(found, size, path, TBS_ST_PATH_TOO_LONG);
  });
}
