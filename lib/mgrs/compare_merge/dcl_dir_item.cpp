/*
 * Fills, reads and renames a directory entry, keeping the name from before the first rename until
 * it is restored.
 */
#include "lib/mgrs/compare_merge/dcl_dir_item.h"

void DCL_DirItem::set(const std::string& new_name, int new_kind, const std::string& new_user,
                      std::uint32_t time_low, std::int32_t time_high, const std::string& new_slink) {
  name = new_name;
  kind = new_kind;
  user = new_user;
  // The high half goes through an unsigned type so that a negative value is not shifted: high 1
  // and low 5 give 4294967301.
  time = static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(time_high)) << 32) |
                                   time_low);
  slink = new_slink;
}

void DCL_DirItem::get(std::string* out_name, int* out_kind, std::string* out_user, std::int64_t* out_time,
                      std::string* out_slink) const {
  // A caller passes null for each value it does not want.
  if (out_name != nullptr) *out_name = name;
  if (out_kind != nullptr) *out_kind = kind;
  if (out_user != nullptr) *out_user = user;
  if (out_time != nullptr) *out_time = time;
  if (out_slink != nullptr) *out_slink = slink;
}

void DCL_DirItem::rename(const std::string& new_name) {
  // Renaming a to b to c keeps a, so one restore undoes both.
  if (saved_name.empty()) saved_name = name;
  name = new_name;
}

void DCL_DirItem::restore_name() {
  if (saved_name.empty()) return;
  name = saved_name;
  saved_name.clear();
}
