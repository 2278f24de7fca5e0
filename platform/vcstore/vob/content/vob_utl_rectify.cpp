/*
 * Makes a checked-out folder hold the entries of a saved listing. The listing is read and parsed
 * in full, each oid is turned into an element, and the checkout and write right are checked, all
 * before the metadata change starts, so a bad listing alters nothing. Inside the change the
 * folder's name and checkout are confirmed again, children that do not match go out, and the
 * listed elements are then placed. Failures travel as VcsError up to the entry point at the end.
 */
#include "platform/vcstore/vob/content/vob_utl_rectify.h"

#include "platform/vcstore/base/file_io.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/name_in_hold.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_namespace.h"

#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vcstore {
namespace {

// 16 MiB, or 16777216 bytes; a listing of just that size is still accepted.
const size_t kMaxListing = size_t(16) << 20;

std::string read_listing(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw VcsError(TBS_ST_IO_ERROR, "listing not opened");
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = read_some(fd, buffer, sizeof buffer)) != 0;) {
    // The size is tested before the append, so the text never grows past the limit. A negative
    // count is caught first, before the cast could turn it into a huge length.
    if (n < 0 || text.size() + static_cast<size_t>(n) > kMaxListing) {
      ::close(fd);
      throw VcsError(n < 0 ? TBS_ST_IO_ERROR : TBS_ST_FILE_TOO_LARGE, "listing unreadable");
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// Reads "<len>:<bytes> " at `at` of one line ending at `end`.
std::string field(const std::string& text, size_t& at, size_t end) {
  size_t digits = 0, length = 0;
  // Nine digits at most keep the length below 1000000000, so the multiplication cannot overflow.
  while (at < end && text[at] >= '0' && text[at] <= '9' && digits < 9) {
    length = length * 10 + static_cast<size_t>(text[at++] - '0');
    ++digits;
  }
  // The order matters: once `at` is known to be below `end`, end - at - 1 cannot wrap around. For
  // "5:hello " starting at 0, `at` stands at 1 here, moves to 7 past the bytes, and ends at 8 past
  // the blank.
  if (digits == 0 || at >= end || text[at] != ':' || length > end - at - 1)
    throw VcsError(TBS_ST_INVALID, "listing unreadable");
  std::string value = text.substr(at + 1, length);
  at += 1 + length;
  if (at >= end || text[at] != ' ') throw VcsError(TBS_ST_INVALID, "listing unreadable");
  ++at;
  return value;
}

// The entries of a listing: name and element oid.
std::vector<std::pair<std::string, std::string>> parse_listing(const std::string& text) {
  const std::string head = "DDIFF_Format: 1\n";
  if (text.compare(0, head.size(), head) != 0) throw VcsError(TBS_ST_INVALID, "not a listing");
  std::vector<std::pair<std::string, std::string>> entries;
  size_t at = head.size();
  bool header = true;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) throw VcsError(TBS_ST_INVALID, "listing unreadable");
    if (header) {
      field(text, at, end);
      header = false;
    } else {
      std::string name = field(text, at, end), oid = field(text, at, end);
      // Kind, link target, time and user are read only to check the line's form; the element
      // itself tells the rest.
      for (int i = 0; i < 4; ++i) field(text, at, end);
      entries.emplace_back(name, oid);
    }
    // Bytes left over after the last field make the line invalid, so a line with a seventh field
    // is refused.
    if (at != end) throw VcsError(TBS_ST_INVALID, "listing unreadable");
    at = end + 1;
  }
  return entries;
}

int rectify(const char* listing, const char* dir, const char* view_tag) {
  std::vector<std::pair<std::string, std::string>> entries = parse_listing(read_listing(listing));
  AreaPath at;
  open_area_path(dir, at, AreaUse::change);
  // A null tag is refused here, since the entry point lets it through.
  if (!view_tag || at.view.tag != view_tag) throw VcsError(TBS_ST_INVALID, "the folder is not in that view");
  VobRecord r;
  long long folder = 0;
  if (!resolve_area_path(at.rel, r, folder) || object_row(r, folder).mtype != kMtypeDirElement)
    throw VcsError(TBS_ST_NOT_FOUND, "no such folder");
  // Run twice, once to refuse early and once inside the change. A checkout held by another view
  // does not count.
  auto require_checkout = [&] {
    bool checked_out = false;
    for (const CheckoutRow& c : checkouts_of(r, folder))
      checked_out = checked_out || c.view_uuid == at.view.uuid;
    if (checked_out) return;
    imsg_print(IMSG_KIND_ERROR, "\"%s\" is not checked out in the view.\n", IMSG_NO_CATALOGUE, dir);
    throw VcsError(TBS_ST_ERROR, "not checked out");
  };
  require_checkout();
  ObjectRow f = object_row(r, folder);
  require_write(f.owner, f.group, f.mode);
  // Name and element are compared as a pair. If the folder has element 7 as "a.c" and the listing
  // calls it "b.c", the pair ("a.c", 7) is not wanted: the element is orphaned first and then
  // placed again as "b.c".
  std::set<std::pair<std::string, long long>> wanted;
  std::vector<std::pair<std::string, long long>> placed;
  for (const auto& e : entries) {
    long long element = dbid_of_oid(r, e.second);
    ObjectRow row;
    if (!element || !find_object_row(r, element, row) ||
        (row.mtype != kMtypeDirElement && row.mtype != kMtypeFileElement && row.mtype != kMtypeSymlink))
      throw VcsError(TBS_ST_NOT_FOUND, "no element with that oid");
    wanted.insert({e.first, element});
    placed.emplace_back(e.first, element);
  }
  // Any throw from here to commit() rolls the whole change back.
  MetaChange change(r);
  // The folder's name and the view's checkout of it are looked at again inside the change: another user may
  // have moved the folder meanwhile, or the view's other client cancelled the checkout.
  confirm_area_name(at.rel, r, folder);
  require_checkout();
  // Unwanted children leave before the renames, so a listed name held by another element is free
  // when its turn comes.
  for (long long child : visible_children(r, folder))
    if (!wanted.count({object_row(r, child).name, child})) orphan_element(r, child);
  for (const auto& p : placed) rename_element(r, p.second, folder, p.first);
  change.commit();
  return 0;
}

}  // namespace
}  // namespace vcstore

using namespace vcstore;

int vob_utl_rectify_dir(stg_area_t, const char* listing, const char* dir, const char* view_tag) {
  if (!listing || !dir) return TBS_ST_INVALID;
  return vcs_call("vob_utl_rectify_dir", [&]() -> int {
    // An injected failure returns before the listing is read.
    if (int code = fail_point("vob_utl_rectify_dir")) return code;
    return rectify(listing, dir, view_tag);
  });
}
