/*
 * Turns a word and an optional file name into a path under the home, makes the folder and copies
 * the path to the caller's buffer. The four path calls differ in their fixed base name and in the
 * parts they pass on to folder(), which does the work. It checks the parts before it touches the
 * disk.
 */
#include "platform/vcstore/base/tbs_product.h"

#include "platform/vcstore/base/file_io.h"
#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcstore_config.h"

#include <cstring>
#include <string>

namespace {

// A relative text without ".." segments; empty is fine.
bool safe_relative(const std::string& text) {
  if (!text.empty() && text[0] == '/') return false;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('/', pos);
    if (end == std::string::npos) end = text.size();
    // Only a whole segment counts: "a/../b" is refused, "a..b" is not.
    if (text.compare(pos, end - pos, "..") == 0 && end - pos == 2) return false;
    pos = end + 1;
  }
  return true;
}

int folder(const std::string& base, const char* word, const char* file, char* buf, size_t size) {
  std::string w = vcstore::slash_path(word);
  std::string f = vcstore::slash_path(file);
  if (!safe_relative(w) || !safe_relative(f)) return TBS_ST_INVALID;
  std::string dir = vcstore::home() + "/" + base + (w.empty() ? "" : "/" + w);
  // The folder is made before the buffer is checked, so it exists even when the answer is
  // TBS_ST_PATH_TOO_LONG.
  if (int code = vcstore::make_path(dir, 0700, true)) return code;
  std::string path = f.empty() ? dir : dir + "/" + f;
  // The extra byte is for the terminator.
  if (!buf || path.size() + 1 > size) {
    if (buf && size) buf[0] = '\0';
    return TBS_ST_PATH_TOO_LONG;
  }
  std::memcpy(buf, path.c_str(), path.size() + 1);
  return 0;
}

}  // namespace

extern "C" {

int tbs_product_dir(const char* word, char* buf, size_t size) {
  return folder("product", word, nullptr, buf, size);
}

int tbs_product_config_dir(const char* word, char* buf, size_t size) {
  return folder("config", word, nullptr, buf, size);
}

int tbs_product_log_dir(char* buf, size_t size) { return folder("log", nullptr, nullptr, buf, size); }

int ks_hostdata_dir(const char* word, const char* file, char* buf, size_t size) {
  return folder("hostdata", word, file, buf, size);
}

unsigned int tbs_product_comp_test(unsigned int mask) { return mask; }

}  // extern "C"
