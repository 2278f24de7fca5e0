// A repository's version contents: one read-only file per distinct content, named by its SHA-256 under
// "contents/<first two digits>/<digits>" in the repository's storage. A content is written under a
// temporary name in the same folder, then renamed to its hash name, so that a reader never sees half of it.
#ifndef VCSTORE_CONTENT_STORE_H
#define VCSTORE_CONTENT_STORE_H

#include <string>

namespace vcstore {

struct StoredContent {
  std::string hash;  // 64 lower-case hexadecimal digits
  long long size = 0;
};

// Stores the file at `source` (read in one pass that hashes and copies): its hash and size. Storage
// failures are VcsError with the code of the system error.
StoredContent store_content_file(const std::string& storage, const std::string& source);
// Stores a text.
StoredContent store_content_bytes(const std::string& storage, const std::string& bytes);
// The absolute path of a stored content; VcsError 5 when its file is missing or not a real file.
std::string content_path(const std::string& storage, const std::string& hash);
// Reads a whole stored content (5 when missing).
std::string read_content(const std::string& storage, const std::string& hash);
// Removes the contents a process that no longer runs was writing when it ended: the number removed.
int sweep_half_stored_contents(const std::string& storage);

}  // namespace vcstore

#endif  // VCSTORE_CONTENT_STORE_H
