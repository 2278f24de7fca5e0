/*
 * Small helpers for the entry points that check or copy texts crossing the C boundary, reporting
 * failure by a code, an exception or a null id.
 */
#include "platform/vcstore/vob/vob_call.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"

namespace vcstore {

char* area_text(stg_area_t area, const std::string& text) {
  char* out = stg_area_strdup(area, text.c_str());
  if (!out) throw std::bad_alloc();
  return out;
}

int copy_text_out(const std::string& text, size_t size, char* out, int cut_code) {
  if (!out || size == 0) return TBS_ST_INVALID;
  // The terminator needs a byte too: "abcd" with size 4 gives "abc" and `cut_code`, with size 5 it
  // fits.
  if (text.size() >= size) {
    std::memcpy(out, text.data(), size - 1);
    out[size - 1] = '\0';
    return cut_code;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}

void oid_from_text(const std::string& text, tbs_oid_t* oid) {
  if (text.empty() || tbs_str_to_oid(text.c_str(), oid) != 0) *oid = TBS_OID_NULL;
}

std::vector<std::string> caller_list(const char* const* texts, int count) {
  constexpr int kMaxList = 4096;
  // The count is checked before the list is read; a null list passes only with count 0.
  if (count < 0 || count > kMaxList || (count && !texts)) throw VcsError(TBS_ST_INVALID, "bad list");
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    if (!texts[i]) throw VcsError(TBS_ST_INVALID, "bad list entry");
    out.push_back(texts[i]);
  }
  return out;
}

}  // namespace vcstore
