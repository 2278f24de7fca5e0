/*
 * Decides whether a file changed across an operation by comparing its size, optionally its
 * modification time, and a CRC, with the cheap tests first. A stamp owns its path strings; the
 * set_stamp methods fill in the facts that contents_changed later compares with the file as it is
 * then. Stamping from a stored text postpones the reading of that text's CRC, so the text must
 * stay in place until a comparison needs it. Doubt counts as change: a stamp that holds nothing,
 * or a file that cannot be examined, answers true. The trigger query uses no stamp at all.
 */
#include "applets/webcm/wqweb/lib/facade/wqw_file_stamp.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/vob/types/vob_trigger.h"

namespace {

const char k_class[] = "WQW_FileStamp";

// Null becomes an empty string, so path_ is null only if strdup runs out of memory. The caller
// frees the result.
char* copy_path(const char* path) { return strdup(path != nullptr ? path : ""); }

// A copy of `path`, or null for none.
char* copy_text_path(const char* path) { return path != nullptr ? strdup(path) : nullptr; }

// Reads the facts of `path` into `info` for a stamp: false, the failure traced, when it cannot be examined.
bool examine(const char* path, unix_nt_stat64_t& info, WQW_Trace& trace) {
  if (path != nullptr && unix_nt_stati64(path, &info) == 0) return true;
  // Saved at once, since the trace calls below may overwrite errno before it is formatted.
  const int error = errno;
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
    trace.writeTrace("Setting filestamp for %s failed with (%d) %s", path != nullptr ? path : "", error,
                     std::strerror(error));
  }
  return false;
}

}  // namespace

WQW_FileStamp::WQW_FileStamp(const char* path)
    : path_(copy_path(path)), text_path_(nullptr), checksum_(0), info_(), check_times_(true), valid_(false) {}

WQW_FileStamp::~WQW_FileStamp() {
  std::free(path_);
  std::free(text_path_);
}

// A checksum still to be read is carried over too: the copy gets its own text_path_ and reads the
// text for itself.
WQW_FileStamp::WQW_FileStamp(const WQW_FileStamp& other)
    : path_(copy_path(other.path_)),
      text_path_(copy_text_path(other.text_path_)),
      checksum_(other.checksum_),
      info_(other.info_),
      check_times_(other.check_times_),
      valid_(other.valid_) {}

WQW_FileStamp& WQW_FileStamp::operator=(const WQW_FileStamp& other) {
  if (this != &other) {
    // Both strings are copied before the old ones are freed and the members replaced.
    char* path = copy_path(other.path_);
    char* text_path = copy_text_path(other.text_path_);
    std::free(path_);
    std::free(text_path_);
    path_ = path;
    text_path_ = text_path;
    checksum_ = other.checksum_;
    info_ = other.info_;
    check_times_ = other.check_times_;
    valid_ = other.valid_;
  }
  return *this;
}

// A failed read gives 0, which a real CRC can also be; contents_changed therefore accepts two
// zeros only for an empty file.
unsigned long WQW_FileStamp::get_checksum(const char* path) {
  uint32_t crc = 0;
  return fileutl_crc(path, &crc) == 0 ? crc : 0;
}

void WQW_FileStamp::set_stamp(const char* other_path) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_stamp");
  const char* examined = other_path != nullptr ? other_path : path_;
  // Another file has a modification time of its own, so times count only when the stamp's own file
  // was examined.
  check_times_ = other_path == nullptr;
  if (!examine(examined, info_, trace)) {
    valid_ = false;
    return;
  }
  // A text left from an earlier set_stamp_of_text would otherwise replace the checksum taken here
  // at the next comparison.
  std::free(text_path_);
  text_path_ = nullptr;
  checksum_ = get_checksum(examined);
  valid_ = true;
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
    trace.writeTrace("Setting filestamp from %s\n   Checksum: %d  Date: %d  Size: %d CheckTime: %d\n",
                     examined, static_cast<int>(checksum_), static_cast<int>(info_.mtime),
                     static_cast<int>(info_.size), check_times_ ? 1 : 0);
  }
}

void WQW_FileStamp::set_stamp_of_text(const char* text_path) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_stamp_of_text");
  // Cleared before the examination, so that a failure leaves no pending text from an earlier
  // stamp.
  std::free(text_path_);
  text_path_ = nullptr;
  check_times_ = false;
  checksum_ = 0;
  if (!examine(text_path, info_, trace)) {
    valid_ = false;
    return;
  }
  // A non-null text_path_ marks checksum_ as still to be read; the 0 set above is only a
  // placeholder.
  text_path_ = strdup(text_path);
  valid_ = true;
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
    trace.writeTrace("Setting filestamp from %s\n   Date: %d  Size: %d CheckTime: 0\n", text_path,
                     static_cast<int>(info_.mtime), static_cast<int>(info_.size));
  }
}

bool WQW_FileStamp::contents_changed() const {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "contents_changed");
  if (!valid_) {
    return true;
  }
  const bool tracing = trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2);
  unix_nt_stat64_t now;
  if (path_ == nullptr || unix_nt_stati64(path_, &now) != 0) {
    const int error = errno;
    if (tracing) {
      trace.writeTrace("Checking filestamp for %s failed with (%d) %s", path_ != nullptr ? path_ : "", error,
                       std::strerror(error));
    }
    return true;
  }
  const char* times = check_times_ ? "(check times)" : "(ignore times)";
  const uint32_t size_before = static_cast<uint32_t>(info_.size);
  const uint32_t size_after = static_cast<uint32_t>(now.size);
  // A difference here saves reading either file, and a pending text_path_ stays pending. A stamp
  // of 5 bytes against a file of 6 ends here.
  if ((check_times_ && now.mtime != info_.mtime) || size_before != size_after) {
    if (tracing) {
      trace.writeTrace(
          "Contents changed %s\n   CheckTime %s Date: %d (before) %d (after) Size: %d (before) %d (after)\n",
          path_, times, static_cast<int>(info_.mtime), static_cast<int>(now.mtime),
          static_cast<int>(size_before), static_cast<int>(size_after));
    }
    return true;
  }
  // The method is const, yet this step writes mutable members, so calls on one stamp from several
  // threads need a lock outside.
  if (text_path_ != nullptr) {
    // The text stamped does not change: its checksum is read once, when first needed.
    checksum_ = get_checksum(text_path_);
    std::free(text_path_);
    text_path_ = nullptr;
  }
  const unsigned long checksum = get_checksum(path_);
  // Two zeros may mean that neither file could be read. With size 0 they give false, with size 5
  // they give true.
  if (checksum != checksum_ || (checksum == 0 && checksum_ == 0 && size_before != 0)) {
    if (tracing) {
      trace.writeTrace(
          "Contents changed %s\n   CheckTime %s Date: %d (before) %d (after)  Size: %d (before) %d (after) "
          "CheckSum %d (before) %d (after)\n",
          path_, times, static_cast<int>(info_.mtime), static_cast<int>(now.mtime),
          static_cast<int>(size_before), static_cast<int>(size_after), static_cast<int>(checksum_),
          static_cast<int>(checksum));
    }
    return true;
  }
  return false;
}

// Stops at the first matching type. With both switches false no type can match, and true then
// comes only from a failed lookup.
bool WQW_FileStamp::maybe_modifying_triggers(vob_vob_h_t vob, stg_area_t area, bool after_checkout,
                                             bool before_checkin) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "maybe_modifying_triggers");
  vob_dbid_t* types = nullptr;
  char** names = nullptr;
  int count = 0;
  if (cmd_utl_get_types(area, vob, 17, 0, &types, &names, &count) != 0) {
    return true;
  }
  for (int i = 0; i < count; ++i) {
    vob_trtype_info_t info;
    if (vob_trtype_get_info(vob, types[i], area, &info) != 0) {
      return true;
    }
    // Flag bit and kind must match within the same type, for a moment the caller asked about.
    // Flags 0x200 with kind 2 match under after_checkout; flags 0x200 with kind 1 match under
    // neither switch.
    if ((after_checkout && (info.flags & 0x200u) != 0 && info.kind == 2) ||
        (before_checkin && (info.flags & 0x1000u) != 0 && info.kind == 1)) {
      if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
        trace.writeTrace("Found post-checkout trigger\n");
      }
      return true;
    }
  }
  return false;
}
