/*
 * Keeps one session as a table of keyed strings and turns it into a line of text and back. Keys
 * and values enter through set(), whose checks let line() write them without any escaping. read()
 * splits a line with the command line parser, hands each pair to set() and then clears the
 * modified flag, so that a flag found later means a change made in memory. The password goes its
 * own way: line() seals it and read() opens it.
 */
#include "applets/webcm/wqweb/lib/session/wcm_session_record.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/session/wcm_session_key.h"
#include "platform/vcstore/base/clp.h"

namespace {

const char* const k_unique = "-unique";
// The longest password kept.
constexpr size_t k_max_unique = 255;

bool is_credential_key(const char* key) {
  return std::strcmp(key, "-username") == 0 || std::strcmp(key, "-domain") == 0 ||
         std::strcmp(key, k_unique) == 0;
}

// A session number: a positive decimal that fits 31 bits, else 0.
int32_t session_number(const std::string& text) {
  // Ten digits at most keep atoll within its range. "2147483648" passes this test but is one above
  // 0x7FFFFFFF, so it becomes 0 below.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  const long long n = std::atoll(text.c_str());
  return n > 0 && n <= 0x7FFFFFFF ? static_cast<int32_t>(n) : 0;
}

}  // namespace

WCM_SessionRecord::WCM_SessionRecord(WCM_MemPool& pool)
    : number(0), credential(false), modified(false), deleted(false), keys_(nullptr), pool_(&pool) {
  keys_ = hash_str_create(23, sizeof(const char*), 0);
  // The table can be null when its creation fails, which is why the methods test keys_ before they
  // use it.
  if (keys_ != nullptr) hash_set_order(keys_, 23, sizeof(const char*), 0);
}

WCM_SessionRecord::~WCM_SessionRecord() {
  if (keys_ != nullptr) hash_delete_ht(keys_);
}

bool WCM_SessionRecord::set(const char* key, const char* value) {
  // line() writes the key without quotation marks, so a blank inside it would split it into two
  // words on reading.
  if (keys_ == nullptr || key == nullptr || key[0] != '-' || std::strpbrk(key, " \t\"\r\n") != nullptr)
    return false;
  if (value == nullptr) value = "";
  if (std::strpbrk(value, "\"\r\n") != nullptr) return false;
  if (std::strcmp(key, k_unique) == 0 && std::strlen(value) > k_max_unique) return false;
  const char* old = get(key);
  // Returning here keeps modified as it was and takes no new pool memory for an equal value.
  if (old != nullptr && std::strcmp(old, value) == 0) return true;
  void* slot = nullptr;
  if (hash_str_enter(keys_, key, nullptr, &slot) < 0) return false;
  *static_cast<const char**>(slot) = pool_->strdup(value);
  modified = true;
  return true;
}

const char* WCM_SessionRecord::get(const char* key) const {
  void* slot = nullptr;
  if (keys_ == nullptr || key == nullptr || !hash_str_lookup(keys_, key, nullptr, &slot)) return nullptr;
  return *static_cast<const char**>(slot);
}

void WCM_SessionRecord::remove(const char* key, bool mark) {
  if (keys_ != nullptr && hash_str_free(keys_, key) && mark) modified = true;
}

std::string WCM_SessionRecord::line(const WCM_SessionKey& key) const {
  std::string text = "-session " + std::to_string(number);
  hash_scan_t scan = nullptr;
  const char* name = nullptr;
  void* slot = nullptr;
  while (keys_ != nullptr && hash_str_next(keys_, &scan, &name, &slot)) {
    std::string value = *static_cast<const char**>(slot);
    // An empty value counts as absent: a key set to "" is missing from the line and so from the
    // next read.
    if (value.empty()) continue;
    // The password is never written as it is: sealed, so that no reader of the file recovers it.
    if (std::strcmp(name, k_unique) == 0) value = key.seal(value);
    if (value.empty()) continue;
    text += std::string(" ") + name + " \"" + value + "\"";
  }
  return text;
}

std::string WCM_SessionRecord::read(const char* text, const WCM_SessionKey& key) {
  clp_hdl_t hdl = nullptr;
  // The text returned is the parser call's name; WCM_SessionStore::load() compares it to choose
  // its message.
  if (clp_create_hdl_using_string(text, nullptr, &hdl) != 0) return "clp_create_hdl_using_string";
  std::vector<std::string> tokens;
  const char* arg = nullptr;
  while (clp_get_next_arg(hdl, &arg)) tokens.push_back(arg);
  clp_destroy_hdl(hdl);

  std::string problem;
  bool numbered = false;
  for (size_t i = 0; i < tokens.size() && problem.empty(); ++i) {
    const std::string& token = tokens[i];
    if (token == "-session") {
      if (numbered) {
        problem = "nested sessions in session data";
      } else if (i + 1 >= tokens.size() || (number = session_number(tokens[i + 1])) == 0) {
        problem = "missing session number in session data";
      } else {
        ++i;
        numbered = true;
      }
      continue;
    }
    if (!numbered) {
      problem = "missing -session keyword in session data";
      continue;
    }
    std::string name = token == "-password" ? k_unique : token;
    std::string value = "1";
    // A word beginning with "-" is the next key, not a value: "-flag -username" gives both keys
    // the value "1".
    if (i + 1 < tokens.size() && tokens[i + 1][0] != '-') value = tokens[++i];
    if (name == k_unique) {
      std::string plain;
      // Skipping here also passes over the credential flag, so a password that does not open
      // cannot by itself make this the credential session.
      if (!key.open(value, plain)) continue;
      value = plain;
    }
    set(name.c_str(), value.c_str());
    if (is_credential_key(name.c_str())) credential = true;
  }
  if (problem.empty() && !numbered) problem = "missing -session keyword in session data";
  // The set() calls above marked the record modified; without this reset merge() would take a
  // freshly read record for a local change.
  modified = false;
  return problem;
}
