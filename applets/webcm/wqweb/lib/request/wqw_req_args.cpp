/*
 * Converts single argument values between their text form and the types the operations use. The
 * generator calls the encoding half, and the decoding half takes values such as the parser hands
 * out. The functions share no state: results go into the caller's buffer, into the value itself or
 * into a constant text. The path conversions report a path that does not fit by returning such a
 * text, while decode_fh reports through its status and the message layer.
 */
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"

namespace {

const char* const k_too_small = "buffer-too-small";

// The libraries' catalogue texts decode_fh prints.
enum { k_tbs_msg_error_in = 46, k_tbs_msg_unable_to_convert = 47 };

// The result may be the buffer, the path itself or the constant above, so the caller must keep
// both the path and the buffer alive while using it.
const char* translate(const char* path, const char* from, char to, char* buffer) {
  int changed = 0;
  if (strutl_xlate_pname_sep(path, from, to, buffer, WQW_PNAME_BUFFER_SIZE, &changed) != 0)
    return k_too_small;
  return changed > 0 ? buffer : path;
}

}  // namespace

bool text_is_true(const char* value) { return value != nullptr && std::strcmp(value, "1") == 0; }
const char* bool_text(bool value) { return value ? "1" : "0"; }
// strtol's reading (leading blanks, one sign, the digits that follow; 0 without digits). A value beyond the
// type's range stands at its nearest end, so that a bound checked afterwards sees a value too large rather
// than the wrapped rest of one.
int text_to_int(const char* value) {
  // "4294967297" gives INT_MAX here, where a plain cast to a 32-bit int could give 1.
  const long n = text_to_long(value);
  return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
}
long text_to_long(const char* value) { return value != nullptr ? std::strtol(value, nullptr, 10) : 0; }

char* unescape_newlines(char* value) {
  for (char* at = std::strstr(value, "%0A"); at != nullptr; at = std::strstr(value, "%0A")) {
    *at = '\n';
    // The count includes the terminator, so the text stays closed as it shrinks: "a%0Ab" goes from
    // five characters to three.
    std::memmove(at + 1, at + 3, std::strlen(at + 3) + 1);
  }
  return value;
}

const char* pname_to_slashes(const char* path, char* buffer) { return translate(path, "\\", '/', buffer); }
const char* pname_to_backslashes(const char* path, char* buffer) {
  return translate(path, "/", '\\', buffer);
}

const char* pname_to_backslashes_in_place(char* path) {
  char work[WQW_PNAME_BUFFER_SIZE];
  const size_t length = std::strlen(path);
  // The room offered is the text with its terminator, capped at the work buffer, so 1023
  // characters is the longest path that fits.
  const size_t size = length + 1 < sizeof work ? length + 1 : sizeof work;
  int changed = 0;
  if (strutl_xlate_pname_sep(path, "/", '\\', work, size, &changed) != 0) return k_too_small;
  // One separator character replaces another, so the length stays the same and the result fits
  // back into the caller's storage.
  if (changed > 0) std::memcpy(path, work, length + 1);
  return path;
}

char* encode_fh(const view_fhandle_s* handle, char* buffer) {
  char uuid[TBS_UUID_DSTR_SIZE];
  // 32 digits and five times a comma with 8 digits make 77 characters, 78 with the terminator,
  // within the 80 of WQW_FH_TEXT_SIZE.
  std::snprintf(buffer, WQW_FH_TEXT_SIZE, "%32s,%lx,%lx,%lx,%lx,%lx",
                tbs_uuid_to_dstr(&handle->vob_uuid, uuid), static_cast<unsigned long>(handle->words[0]),
                static_cast<unsigned long>(handle->words[1]), static_cast<unsigned long>(handle->words[2]),
                static_cast<unsigned long>(handle->words[3]), static_cast<unsigned long>(handle->words[4]));
  return buffer;
}

void decode_fh(const char* text, view_fhandle_s* handle, WCM_Status& status) {
  status.set_ok();
  std::memset(handle, 0, sizeof *handle);
  char uuid[33] = "";
  unsigned long w[5] = {0, 0, 0, 0, 0};
  // "%32s" does not stop at a comma, only after 32 characters or at a blank. A uuid of 31 digits
  // would swallow the comma behind it, the comma in the format would then not match, and the count
  // would stay at 1.
  const int fields = std::sscanf(text, "%32s,%lx,%lx,%lx,%lx,%lx", uuid, &w[0], &w[1], &w[2], &w[3], &w[4]);
  bool words_fit = true;
  // Checked before the narrowing below, which would silently drop the upper bits of a larger word.
  for (unsigned long word : w) words_fit = words_fit && word <= 0xFFFFFFFFUL;
  if (fields < 6 || !words_fit) {
    imsg_print(IMSG_KIND_ERROR, _tbs_cmsg_tbs_msg_table_adr(), k_tbs_msg_error_in, "decode_fh", text);
    status.set_status(WCM_STATUS_ERROR);
    return;
  }
  for (int i = 0; i < 5; ++i) handle->words[i] = static_cast<uint32_t>(w[i]);
  const int rc = tbs_str_to_uuid(uuid, &handle->vob_uuid);
  status.set_status(rc);
  if (rc != 0) {
    imsg_print(IMSG_KIND_ERROR, _tbs_cmsg_tbs_msg_table_adr(), k_tbs_msg_unable_to_convert,
               "tbs_uuid_from_str", uuid, tbs_strerror(rc));
  }
}
