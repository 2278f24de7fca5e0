// What the vob_, cmd_ and view_ entry points share: running a call on an open repository handle, texts
// and arrays taken from a caller's storage area, bounded text copies and object ids from their text.
#ifndef VCSTORE_VOB_CALL_H
#define VCSTORE_VOB_CALL_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/vob/vob_handle.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace vcstore {

// Runs `body` with the record of an open handle, under the site lock; the test aid may fail it first.
template <class Body>
int with_record(const char* name, vob_vob_h_t vobh, Body&& body) {
  return vcs_call(name, [&]() -> int {
    if (int code = fail_point(name)) return code;
    return body(vob_handle_record(vobh));
  });
}

// A copy of the text in the area (std::bad_alloc when it is exhausted).
char* area_text(stg_area_t area, const std::string& text);

// `n` zero-filled records from the area (at least one).
template <class T>
T* area_array(stg_area_t area, size_t n) {
  auto* out = static_cast<T*>(stg_alloc(area, sizeof(T) * (n ? n : 1)));
  if (!out) throw std::bad_alloc();
  std::memset(static_cast<void*>(out), 0, sizeof(T) * (n ? n : 1));
  return out;
}

// Copies the text into a buffer of `size` bytes: 0, or `cut_code` (the buffer then holds as much as fits).
int copy_text_out(const std::string& text, size_t size, char* out, int cut_code);

// A caller-given list of texts, bounded (at most 4096 entries) before anything is read: VcsError 1072 for
// a negative or larger count, a missing list or a missing entry.
std::vector<std::string> caller_list(const char* const* texts, int count);
// The id of a stored oid text; the null id for an empty or unreadable one.
void oid_from_text(const std::string& text, tbs_oid_t* oid);

struct CheckoutRow;
// A checkout record as the vob_ calls hand it out (in vob_obj.cpp; `out` is a vob_ckout_info_t of vob_obj.h).
void fill_checkout(const CheckoutRow& c, struct vob_ckout_info_s* out);

}  // namespace vcstore

#endif  // VCSTORE_VOB_CALL_H
